#include "windows/Unit1.h"

#include "core/terminal.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"
#include "windows/copy_box.h"
#include "windows/layer_views.h"
#include "windows/popup_menu_view.h"
#include "windows/status_label.h"
#include "windows/status_labels.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include <bit>

namespace {

constexpr int kStatusTick = 15;

struct LabelPlace {
    int left;
    int width;
    const char* hint;
};

// The status row, left to right.
constexpr std::array<LabelPlace, 8> kStatusRow = {{
    {0, 182, "last character sent to screen"},
    {196, 35, "time since last character received from serial port"},
    {245, 35, "time since last keypress"},
    {294, 35, "%age of serial ring buffer in use"},
    {336, 70, "online/offline status"},
    {413, 70, "logging to file status"},
    {490, 70, "number of characters queued in paste buffer"},
    {574, 49, nullptr},
}};

QFont StatusFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    return font;
}

void SetBackground(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, colour);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
}

} // namespace

TForm1::TForm1(Terminal& terminal, QWidget* parent, QSize screenArea)
    : QWidget(parent), terminal_(terminal), screenArea_(screenArea)
{
    setObjectName(QStringLiteral("Form1"));
    // A border that resizes, with system menu, minimise and maximise boxes:
    // the screen grows with the window.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    CreateStatusRow();

    Image1 = new TextLayerView(terminal_.Text(), terminal_.View(), this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image2 = new GfxLayerView(terminal_.Gfx(), this);
    Image2->setObjectName(QStringLiteral("Image2"));
    ScrollBar1 = new HistoryBar([this] { HistoryScrolled(ScrollBar1->maximum()); }, this);
    ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
    ScrollBar1->setRange(0, 0);
    ScrollBar1->setPageStep(kRows);
    connect(ScrollBar1, &QScrollBar::valueChanged, this, &TForm1::HistoryScrolled);
    Cursor = new CursorBlock(Qt::red, this);
    Cursor->setObjectName(QStringLiteral("Cursor"));
    // Presses on the cursor block report the cursor's own cell.
    Cursor->installEventFilter(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setReadOnly(true);
    // While the copy view has the focus its keys still come here first.
    Memo1->installEventFilter(this);
    Hint = new QLabel(FirstRunHint::Text(), this);
    Hint->setObjectName(QStringLiteral("Hint"));
    Hint->setTextFormat(Qt::PlainText);
    Hint->setAlignment(Qt::AlignCenter);
    {
        QPalette palette = Hint->palette();
        palette.setColor(QPalette::WindowText, QColor(0x90, 0x90, 0x90)); // quiet on the black screen
        Hint->setPalette(palette);
    }
    // Clicks and the wheel go through it to the window, as over the screen.
    Hint->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    Cursor->setMouseTracking(true);
    Memo1->viewport()->setMouseTracking(true);
    for (QLabel* label : labels_)
        label->setMouseTracking(true);
    statusLabels_ = std::make_unique<StatusLabels>(
        labels_, this, Cursor, Image1, [this] { return Form2 && Form2->isVisible(); },
        [this](const QString& text) {
            if (Form2)
                Form2->SetStatusText(text);
        },
        [this] {
            ApplyMinimumSize();
            PlaceHistoryLabel();
        });

    auto makeTimer = [this](const char* name, int interval, bool enabled) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QString::fromLatin1(name));
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(interval);
        if (enabled)
            timer->start();
        return timer;
    };
    Timer1 = makeTimer("Timer1", kStatusTick, true);
    Timer2 = makeTimer("Timer2", 45, true);
    Timer3 = makeTimer("Timer3", PastePump::kIdleInterval, true);
    Timer5 = makeTimer("Timer5", 0, false);
    Timer6 = makeTimer("Timer6", 0, false);
    Timer5->setSingleShot(true);
    Timer6->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    connect(Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
    connect(Timer5, &QTimer::timeout, this, &TForm1::Timer5Timer);
    connect(Timer6, &QTimer::timeout, this, &TForm1::Timer6Timer);
    terminal_.Events.Received = [this](bool intoEmptyRing) { LinkReceived(intoEmptyRing); };
    terminal_.Events.Failed = [this] { LinkFailed(); };
    menu_ = std::make_unique<PopupMenuView>(this, [this](const MenuRow& item) { MenuCommand(item); });
    PopupMenu1 = menu_->Menu();

    FormCreate();
}

TForm1::~TForm1()
{
    terminal_.Events = {};
}

void TForm1::CreateStatusRow()
{
    QLabel** named[8] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7, &Label8};
    const QFont font = StatusFont();
    const int height = QFontMetrics(font).height();
    for (size_t i = 0; i < kStatusRow.size(); ++i) {
        auto* label = new StatusLabel(this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(kStatusRow[i].left, 0, kStatusRow[i].width, height);
        if (kStatusRow[i].hint)
            label->setToolTip(QString::fromLatin1(kStatusRow[i].hint));
        *named[i] = label;
        labels_[i] = label;
    }
    Label9 = new StatusLabel(this);
    Label9->setObjectName(QStringLiteral("Label9"));
    Label9->setFont(font);
    Label9->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label9->setToolTip(QStringLiteral("rows back from the live screen"));
    Label9->hide();
    labels_[8] = Label9;
    Label5->setText(QStringLiteral("online"));
    Label6->setText(QStringLiteral("logging"));
}

QAction* TForm1::Item(MenuId id) const
{
    return menu_->Action(id);
}

void TForm1::PopupMenu1Popup()
{
    menu_->Apply(terminal_.MenuNow());
}

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    SyncFirstRunHint(); // gone before the menu shows
    if (terminal_.CopyViewShown())
        return; // the menu is detached while the copy view is shown
    PopupMenu1Popup();
    PopupMenu1->exec(event->globalPos());
}

void TForm1::MenuCommand(const MenuRow& item)
{
    using Clear = Terminal::ClearCommand;
    switch (item.command) {
    case MenuCommand::ConnectOrDisconnect: Item1Click(); break;
    case MenuCommand::LogOrStopLogging: terminal_.Item2Click(); break;
    case MenuCommand::PasteClipboard: terminal_.Item3Click(PasteSource::Clipboard); break;
    case MenuCommand::PasteTextFile: terminal_.Item3Click(PasteSource::TextFile); break;
    case MenuCommand::CancelPaste: terminal_.Item3Click(PasteSource::Cancel); break;
    case MenuCommand::PresetFont: Item4Click(PresetItem(item.value)); break;
    case MenuCommand::ManualFont: Item4Click(FontItem::Manual); break;
    case MenuCommand::FontColour: terminal_.Item5Click(item.value); break;
    case MenuCommand::Dimming: terminal_.Item6Click(item.value); break;
    case MenuCommand::ClearGfx: terminal_.Item7Click(Clear::GfxLayer); break;
    case MenuCommand::ClearText: terminal_.Item7Click(Clear::TextLayer); break;
    case MenuCommand::ClearRing: terminal_.Item7Click(Clear::RingBuffer); break;
    case MenuCommand::SelectAndCopy: Item8Click(); break;
    case MenuCommand::CommandWindow: Item9Click(); break;
    case MenuCommand::LineDataBits:
    case MenuCommand::LineParity:
    case MenuCommand::LineStopBits:
    case MenuCommand::LineFlow:
    case MenuCommand::LineDtr:
    case MenuCommand::LineRts:
    case MenuCommand::LineKeepDtr: terminal_.LineItemClick(item); break;
    case MenuCommand::ToggleReconnect: terminal_.ReconnectClick(); break;
    case MenuCommand::Zoom:
        terminal_.ZoomClick(item.value);
        ApplyZoom();
        break;
    case MenuCommand::ClearHistory: terminal_.Item7Click(Clear::History); break;
    case MenuCommand::SaveHistory: terminal_.SaveHistoryClick(); break;
    case MenuCommand::None: break;
    }
    RepaintChanged();
    AfterInput();
}

void TForm1::Item1Click()
{
    if (!Form3)
        return;
    // Shift as it is at this moment, not as it was when the menu opened.
    const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    terminal_.Item1Click(shift, *Form3);
}

void TForm1::Item4Click(FontItem item)
{
    if (terminal_.Item4Click(item))
        ApplyZoom(); // the window follows the new cell size
}

void TForm1::Item8Click()
{
    const CopyViewContent snapshot = terminal_.OpenCopyView();
    CopyView::Open(*Memo1, terminal_.Font(), snapshot.text, zoom_);
    copyViewOpen_ = true;
}

void TForm1::Item9Click()
{
    if (!Form2)
        return;
    Form2->Item9Click();
    // The command window is for watching: the keys stay with the terminal.
    activateWindow();
    setFocus();
}

void TForm1::AttachForms(TForm2* form2, TForm3* form3)
{
    Form2 = form2;
    Form3 = form3;
}

QRect TForm1::AvailableArea() const
{
    if (!screenArea_.isEmpty())
        return QRect(QPoint(0, 0), screenArea_);
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    return shown ? shown->availableGeometry() : QRect();
}

void TForm1::FormCreate()
{
    setWindowTitle(QStringLiteral("Tarnwick"));
    // The layers get the screen below the status row and beside the scroll bar.
    const QSize area = AvailableArea().size();
    const QSize layerRoom =
        area.isEmpty() ? QSize() : area - QSize(ScrollBar1->sizeHint().width(), Label1->height() + 2);
    terminal_.Start(QApplication::applicationDirPath(), layerRoom);
    // The watch owns its one-shot: the quiet time after the last device report.
    Timer4 = &terminal_.Timer4();
    Timer4->setObjectName(QStringLiteral("Timer4"));
    ApplyZoom();

    Memo1->setToolTip(QStringLiteral("Select the text you want to copy using the mouse,\n"
                                     "then press control-C to copy it to the clipboard.\n"
                                     "When finished, press ENTER to exit this view."));
    SetBackground(Label5, Qt::green); // lime
    SetBackground(Label6, Qt::yellow);
    SetBackground(Label7, Qt::cyan); // aqua
    Label2->hide();
    Label3->hide();
    Label5->hide();
    Label6->hide();
    Label7->hide();

    Memo1->setEnabled(false);
    Memo1->hide();
    Memo1->lower();
    Image1->raise();
    Image2->raise();
    Hint->raise();
    Cursor->raise();
    Image2->setVisible(terminal_.Gfx().Visible);
    SyncFirstRunHint();
}

// The window for a zoom: the layers at that zoom, the bar beside them, the
// status row above.
static QSize WindowSizeFor(int zoom, const TextLayer& text, int top, int barWidth)
{
    return {text.Width() * zoom + barWidth, top + text.Height() * zoom};
}

void TForm1::ApplyZoom()
{
    const TextLayer& text = terminal_.Text();
    const int top = Label1->height() + 2;
    const int bar = ScrollBar1->sizeHint().width();
    const int rowRight = statusLabels_->RowRight();
    ApplyMinimumSize();
    if (!isMaximized() && !isFullScreen()) {
        // As much of the stored zoom as the screen has room for, frame and all.
        const QRect area = AvailableArea();
        const QSize frame = frameGeometry().size() - geometry().size();
        int fits = 1;
        while (fits < terminal_.Display().Zoom && area.isValid()) {
            const QSize next = WindowSizeFor(fits + 1, text, top, bar) + frame;
            if (next.width() > area.width() || next.height() > area.height())
                break;
            ++fits;
        }
        const QSize wanted = WindowSizeFor(fits, text, top, bar);
        resize(std::max(wanted.width(), rowRight), wanted.height());
    }
    PlaceLayers();
}

void TForm1::ApplyMinimumSize()
{
    // The screen at zoom 1 and the whole status row.
    const QSize smallest = WindowSizeFor(1, terminal_.Text(), Label1->height() + 2, ScrollBar1->sizeHint().width());
    setMinimumSize(std::max(smallest.width(), statusLabels_->RowRight()), smallest.height());
}

void TForm1::ConnectAtStart(const StartTarget& target)
{
    terminal_.ConnectAtStart(target);
    RepaintChanged();
    SyncFirstRunHint();
}

void TForm1::PlaceLayers()
{
    const int top = Label1->height() + 2;
    const TextLayer& text = terminal_.Text();
    const int bar = ScrollBar1->sizeHint().width();
    // The largest whole zoom that fits, the layers and bar centred on black.
    const int room = height() - top;
    zoom_ = std::max(1, std::min((width() - bar) / text.Width(), room / text.Height()));
    const int width = text.Width() * zoom_;
    const int height = text.Height() * zoom_;
    const int left = std::max(0, (this->width() - width - bar) / 2);
    const int y = top + std::max(0, (room - height) / 2);
    Image1->SetZoom(zoom_);
    Image2->SetZoom(zoom_);
    Image1->setGeometry(left, y, width, height);
    Image2->setGeometry(left, y, width, height);
    Memo1->setGeometry(left, y, width, height);
    ScrollBar1->setGeometry(left + width, y, bar, height);
    Cursor->setGeometry(left, y, text.CellWidth() * zoom_, text.CellHeight() * zoom_);
    Hint->setGeometry(left, y, width, height);
    PlaceHistoryLabel();
    terminal_.StatusRow().Forget(); // the next refresh places everything anew
    if (copyViewOpen_)
        CopyView::Open(*Memo1, terminal_.Font(), Memo1->toPlainText(), zoom_);
    Image1->update();
    Image2->update();
    update();
}

void TForm1::PlaceHistoryLabel()
{
    const int left = statusLabels_->RowRight() + 1;
    Label9->setGeometry(left, 0, std::max(0, width() - left - 1), Label1->height());
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceLayers();
}

void TForm1::paintEvent(QPaintEvent*)
{
    // Around the layers: black, as far as the window reaches.
    QPainter painter(this);
    const int top = Label1->height() + 2;
    painter.fillRect(0, top, width(), height() - top, Qt::black);
}

QPointF TForm1::LayerPoint(QPointF windowPoint) const
{
    return (windowPoint - QPointF(Image1->pos())) / zoom_;
}

void TForm1::HistoryScrolled(int value)
{
    terminal_.View().ScrollTo(ScrollBar1->maximum() - value);
    ComposeFrame(); // the cursor block and the label follow at once
}

void TForm1::SyncHistoryBar()
{
    const int count = terminal_.Text().History().Count();
    const int value = count - terminal_.View().LinesBack();
    if (ScrollBar1->maximum() == count && ScrollBar1->value() == value)
        return;
    const QSignalBlocker quiet(ScrollBar1);
    ScrollBar1->ShowRange(count, value);
}

void TForm1::Timer1Timer()
{
    // The status line first, as ever, but not more often than a frame: its
    // labels and what the drains changed go to the screen together. A tick
    // a millisecond or two early still counts as the frame's.
    constexpr int kEarly = 2;
    const int frameDelay = terminal_.Pacing().FrameDelay();
    if (frameDelay <= kEarly)
        ComposeFrame();
    else if (!Timer6->isActive())
        Timer6->start(frameDelay); // the refresh comes with the frame
    terminal_.SerialPoll();
    terminal_.NetworkPoll();
    terminal_.BreakTiming();
    SyncTimers();
    const int interval = terminal_.Timer1Interval();
    if (Timer1->interval() != interval)
        Timer1->setInterval(interval);
    SyncFirstRunHint();
}

void TForm1::Timer2Timer()
{
    terminal_.Timer2Timer();
    if (!terminal_.DrainPending())
        Timer2->stop(); // until bytes, a fill or a message give it work again
    AfterDrain();
}

void TForm1::Timer5Timer()
{
    terminal_.Timer2Timer();
    AfterDrain();
}

void TForm1::Timer6Timer()
{
    ComposeFrame();
}

void TForm1::ComposeFrame()
{
    const bool layers = LayersChanged();
    terminal_.RefreshStatus(*statusLabels_);
    const bool written = statusLabels_->TakeWritten();
    bool heavy = false;
    const bool repainted = RepaintLayers(heavy);
    if (written || repainted)
        terminal_.Pacing().Composed(heavy, layers || repainted);
}

bool TForm1::LayersChanged() const { return terminal_.Text().HasDirtyRows() || terminal_.Gfx().HasDamage(); }

void TForm1::AfterDrain()
{
    // The overlay shown or hidden at once (it changes rarely); its pixels
    // and the text's wait for the frame.
    if (Image2->isVisible() != OverlayShown())
        RepaintChanged();
    else
        RepaintInFrame();
    Wake();
    SyncTimers();
    if (Form2)
        Form2->SyncTrace();
}

void TForm1::LinkReceived(bool intoEmptyRing)
{
    // Never the drain itself inside the read event: a timer of its own, at
    // most one such drain each few milliseconds.
    if (intoEmptyRing && !Timer5->isActive())
        Timer5->start(terminal_.Pacing().SoonDrainDelay());
    Wake();
    SyncTimers();
}

void TForm1::LinkFailed()
{
    Wake();
    SyncTimers();
}

void TForm1::AfterInput()
{
    RefreshSoon();
    SyncTimers();
    SyncFirstRunHint();
}

void TForm1::RefreshSoon()
{
    if (Timer1->remainingTime() > kStatusTick)
        Timer1->start(kStatusTick);
}

void TForm1::Wake()
{
    // Only ever sooner: the status line may now change before the tick it
    // was waiting for.
    const int needed = terminal_.Timer1Interval();
    if (Timer1->remainingTime() > needed)
        Timer1->start(needed);
}

void TForm1::SyncTimers()
{
    if (terminal_.DrainPending() && !Timer2->isActive())
        Timer2->start();
    if (terminal_.Paste().PastePos != 0 && !Timer3->isActive())
        Timer3->start();
}

void TForm1::Timer3Timer()
{
    const int interval = terminal_.Timer3Timer();
    if (Timer3->interval() != interval)
        Timer3->setInterval(interval);
    if (terminal_.Paste().PastePos == 0 && interval == PastePump::kIdleInterval)
        Timer3->stop(); // until the next paste starts
    Wake();
    SyncTimers();
}

void TForm1::WMDeviceChange()
{
    terminal_.WMDeviceChange();
}

void TForm1::RepaintChanged()
{
    bool heavy = false;
    if (RepaintLayers(heavy))
        terminal_.Pacing().Composed(heavy, true);
}

bool TForm1::OverlayShown() const
{
    // The overlay belongs to the live screen: hidden while the window looks back.
    return terminal_.Gfx().Visible && terminal_.View().Live();
}

bool TForm1::RepaintLayers(bool& heavy)
{
    const uint32_t rows = terminal_.View().TakeDirtyRows();
    Image1->UpdateRows(rows);
    const QRect damage = terminal_.Gfx().TakeDamage();
    if (!damage.isEmpty())
        Image2->UpdateLayerRect(damage);
    bool changed = rows != 0 || !damage.isEmpty();
    if (Image2->isVisible() != OverlayShown()) {
        Image2->setVisible(OverlayShown());
        changed = true;
    }
    SyncHistoryBar();
    Timer6->stop();
    // Most of the screen: half its rows, or a quarter of the overlay.
    const QRect overlay = terminal_.Gfx().Image().rect();
    heavy = std::popcount(rows) >= TextLayer::kRows / 2 ||
            int64_t{damage.width()} * damage.height() * 4 >= int64_t{overlay.width()} * overlay.height();
    return changed;
}

void TForm1::RepaintInFrame()
{
    DrainPacing& pacing = terminal_.Pacing();
    const int delay = LayersChanged() ? pacing.LayersFrameDelay() : pacing.FrameDelay();
    if (delay == 0) {
        ComposeFrame();
        return;
    }
    // Timer1 composes the frame instead if it comes first; due together,
    // they fire in one wake and the second finds the frame done.
    if (!Timer6->isActive() || Timer6->remainingTime() > delay)
        Timer6->start(delay);
}

bool TForm1::KeyEvent(QKeyEvent* event, bool press)
{
    const bool taken = press ? terminal_.KeyPress(*event) : terminal_.KeyRelease(*event);
    if (!taken) {
        SyncFirstRunHint(); // any key ends it
        return false;
    }
    RepaintChanged();
    SyncCopyView();
    if (Form2)
        Form2->SyncTrace(); // Alt+Enter's divider
    AfterInput();
    return true;
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    if (!KeyEvent(event, true))
        QWidget::keyPressEvent(event);
}

void TForm1::keyReleaseEvent(QKeyEvent* event)
{
    if (!KeyEvent(event, false))
        QWidget::keyReleaseEvent(event);
}

void TForm1::mousePressEvent(QMouseEvent* event)
{
    const QPointF at = LayerPoint(event->position());
    terminal_.MousePress(false, event->button(), at.x(), at.y(), QPoint());
    AfterInput();
    QWidget::mousePressEvent(event);
}

void TForm1::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = LayerPoint(event->position());
    terminal_.MouseMove(false, at.x(), at.y(), QPoint());
    RefreshSoon();
}

void TForm1::wheelEvent(QWheelEvent* event)
{
    terminal_.MouseWheel(event->angleDelta().y());
    AfterInput();
    event->ignore();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == Memo1 && (type == QEvent::KeyPress || type == QEvent::KeyRelease))
        return KeyEvent(static_cast<QKeyEvent*>(event), type == QEvent::KeyPress);
    // The cursor block reports its own cell and keeps the event: a press or
    // move it let through would reach the window as well and be counted a
    // second time there, from the window's coordinates. The second press of
    // a double click comes as a double-click event alone.
    if (watched == Cursor && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
        const auto* press = static_cast<QMouseEvent*>(event);
        terminal_.MousePress(true, press->button(), press->position().x(), press->position().y(), Image1->pos());
        AfterInput();
        return true;
    }
    if (watched == Cursor && type == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        terminal_.MouseMove(true, move->position().x(), move->position().y(), Image1->pos());
        RefreshSoon();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::SyncFirstRunHint()
{
    const bool shown = terminal_.FirstRunHintShown();
    if (Hint->isHidden() == shown)
        Hint->setVisible(shown);
}

void TForm1::SyncCopyView()
{
    if (copyViewOpen_ == terminal_.CopyViewShown())
        return;
    copyViewOpen_ = terminal_.CopyViewShown();
    if (!copyViewOpen_) {
        // Leaving the view: the menu comes back, the snapshot goes.
        CopyView::Close(*Memo1);
        setFocus();
    }
}

bool TForm1::focusNextPrevChild(bool)
{
    return false; // Tab belongs to the remote side, never to focus navigation
}

void TForm1::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    terminal_.Close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
    // Closing the main window ends the program, whatever else is open.
    QApplication::quit();
}
