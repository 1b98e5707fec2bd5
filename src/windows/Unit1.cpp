#include "windows/Unit1.h"

#include "core/terminal.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"
#include "windows/byte_monitor_window.h"
#include "windows/transfer_window.h"
#include "windows/copy_box.h"
#include "windows/layer_views.h"
#include "windows/popup_menu_view.h"
#include "windows/qt_dialogs.h"
#include "windows/replay_bar.h"
#include "windows/status_label.h"
#include "windows/status_labels.h"

#include <QApplication>
#include <QGuiApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMessageBox>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include <bit>

namespace {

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

    Image1 = new TextLayerView(terminal_.Layers(), this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image2 = new GfxLayerView(terminal_.Layers(), this);
    Image2->setObjectName(QStringLiteral("Image2"));
    HistoryScroller = new HistoryBar([this] { HistoryScrolled(HistoryScroller->maximum()); }, this);
    HistoryScroller->setObjectName(QStringLiteral("HistoryScroller"));
    HistoryScroller->setRange(0, 0);
    HistoryScroller->setPageStep(kRows);
    connect(HistoryScroller, &QScrollBar::valueChanged, this, &TForm1::HistoryScrolled);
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

    terminal_.ShowStatusOn(statusLabels_.get());
    CreateTimers();
    terminal_.OnPlan = [this](const WindowPlan& plan) { Apply(plan); };
    menu_ = std::make_unique<PopupMenuView>(this, [this](const MenuRow& item) { MenuCommand(item); });
    PopupMenu1 = menu_->Menu();
    ReplayPanel = new ReplayBar(this, [this](ReplayCommand command, uint64_t value) {
        Apply(terminal_.RunReplayCommand(command, value));
    });

    FormCreate();
}

TForm1::~TForm1()
{
    terminal_.OnPlan = {};
    terminal_.ShowStatusOn(nullptr);
}

void TForm1::CreateTimers()
{
    for (const WindowTimerRow& row : kWindowTimers) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QString::fromLatin1(row.objectName));
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(!row.periodic);
        timer->setInterval(row.interval);
        if (row.periodic)
            timer->start();
        connect(timer, &QTimer::timeout, this, [this, job = row.job] { TimerFired(job); });
        timers_[IndexOf(row.job)] = timer;
    }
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
    HistoryLabel = new StatusLabel(this);
    HistoryLabel->setObjectName(QStringLiteral("HistoryLabel"));
    HistoryLabel->setFont(font);
    HistoryLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    HistoryLabel->setToolTip(QStringLiteral("rows back from the live screen"));
    HistoryLabel->hide();
    labels_[8] = HistoryLabel;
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
    SyncFirstRunHint(terminal_.FirstRunHintShown()); // gone before the menu shows
    if (terminal_.CopyViewShown())
        return; // the menu is detached while the copy view is shown
    PopupMenu1Popup();
    PopupMenu1->exec(event->globalPos());
}

void TForm1::MenuCommand(const MenuRow& item)
{
    // Shift as it is at this moment, not as it was when the menu opened.
    const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    Apply(terminal_.RunMenuCommand(item, {.shiftDown = shift, .connectDialog = Form3}));
}

void TForm1::OpenCopyView(const CopyViewContent& snapshot)
{
    CopyView::Open(*Memo1, terminal_.Layers().Font(), snapshot.text, zoom_);
    copyViewOpen_ = true;
}

void TForm1::ShowCommandWindow()
{
    if (!Form2)
        return;
    Form2->Item9Click();
    // The command window is for watching: the keys stay with the terminal.
    activateWindow();
    setFocus();
}

void TForm1::ShowByteMonitor()
{
    if (!MonitorWindow)
        MonitorWindow = new ByteMonitorWindow(terminal_, this);
    MonitorWindow->Open();
    // Watched, like the command window: the keys stay with the terminal.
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
        area.isEmpty() ? QSize() : area - QSize(HistoryScroller->sizeHint().width(), Label1->height() + 2);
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
    Image2->setVisible(terminal_.Layers().OverlayShown());
    SyncFirstRunHint(terminal_.FirstRunHintShown());
}

// The window for a zoom: the layers at that zoom, the bar beside them, the
// status row above.
static QSize WindowSizeFor(int zoom, const ShownLayers& text, int top, int barWidth)
{
    return {text.Width() * zoom + barWidth, top + text.Height() * zoom};
}

void TForm1::ApplyZoom()
{
    const ShownLayers& text = terminal_.Layers();
    const int top = Label1->height() + 2;
    const int bar = HistoryScroller->sizeHint().width();
    const int rowRight = statusLabels_->RowRight();
    ApplyMinimumSize();
    if (!isMaximized() && !isFullScreen()) {
        // As much of the stored zoom as the screen has room for, frame and all.
        const QRect area = AvailableArea();
        const QSize frame = frameGeometry().size() - geometry().size();
        int fits = 1;
        while (fits < terminal_.StoredZoom() && area.isValid()) {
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
    const QSize smallest =
        WindowSizeFor(1, terminal_.Layers(), Label1->height() + 2, HistoryScroller->sizeHint().width());
    setMinimumSize(std::max(smallest.width(), statusLabels_->RowRight()), smallest.height());
}

void TForm1::ConnectAtStart(const StartTarget& target)
{
    Apply(terminal_.ConnectAtStart(target));
}

void TForm1::PlaceLayers()
{
    const int top = Label1->height() + 2;
    const ShownLayers& text = terminal_.Layers();
    const int bar = HistoryScroller->sizeHint().width();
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
    HistoryScroller->setGeometry(left + width, y, bar, height);
    Cursor->setGeometry(left, y, text.CellWidth() * zoom_, text.CellHeight() * zoom_);
    Hint->setGeometry(left, y, width, height);
    PlaceHistoryLabel();
    terminal_.ForgetShownStatus(); // the next refresh places everything anew
    if (copyViewOpen_)
        CopyView::Open(*Memo1, terminal_.Layers().Font(), Memo1->toPlainText(), zoom_);
    Image1->update();
    Image2->update();
    update();
}

void TForm1::PlaceHistoryLabel()
{
    const int left = statusLabels_->RowRight() + 1;
    HistoryLabel->setGeometry(left, 0, std::max(0, width() - left - 1), Label1->height());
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
    Apply(terminal_.ScrollHistoryTo(HistoryScroller->maximum() - value));
}

void TForm1::SyncHistoryBar(int count, int linesBack)
{
    const int value = count - linesBack;
    if (HistoryScroller->maximum() == count && HistoryScroller->value() == value)
        return;
    const QSignalBlocker quiet(HistoryScroller);
    HistoryScroller->ShowRange(count, value);
}

void TForm1::TimerFired(WindowTimer job)
{
    Apply(terminal_.TimerFired(job));
}

void TForm1::WMDeviceChange()
{
    Apply(terminal_.DeviceChanged());
}

void TForm1::Apply(const WindowPlan& plan)
{
    ApplyTimers(plan);
    if (plan.repaint)
        ShowRepaint(*plan.repaint);
    if (plan.layersResized)
        ApplyZoom();
    if (plan.openCopyView)
        OpenCopyView(*plan.openCopyView);
    SyncCopyView(plan.copyViewShown);
    SyncFirstRunHint(plan.firstRunHint);
    ReplayPanel->Show(plan.replay);
    SyncTransferWindow(plan.transferRunning);
    if (Form2)
        Form2->SyncTrace();
    if (plan.showCommandWindow)
        ShowCommandWindow();
    if (plan.showByteMonitor)
        ShowByteMonitor();
    if (MonitorWindow)
        MonitorWindow->Sync();
    if (plan.zmodemQuestionWithdrawn)
        CloseZmodemQuestion();
    if (plan.zmodemQuestion)
        AskZmodemQuestion(*plan.zmodemQuestion);
    // Last: nothing above waits for the operator.
    if (plan.message)
        ShowMessage(*plan.message);
}

void TForm1::SyncTransferWindow(bool running)
{
    const std::optional<TransferFigures> figures = running ? terminal_.TransferShown() : std::nullopt;
    if (!figures) {
        // Later: the plan may come from the window's own Cancel.
        if (transferWindow_)
            std::exchange(transferWindow_, nullptr)->deleteLater();
        return;
    }
    if (!transferWindow_)
        transferWindow_ = new TransferWindow([this] { CancelTransfer(); }, this);
    transferWindow_->Show(*figures);
}

void TForm1::CancelTransfer()
{
    Apply(terminal_.CancelTransfer());
}

void TForm1::ApplyTimers(const WindowPlan& plan)
{
    for (size_t i = 0; i < kWindowTimerCount; ++i) {
        const TimerOrder& order = plan.timers[i];
        switch (order.kind) {
        case TimerOrder::Kind::Keep: break;
        case TimerOrder::Kind::Start: timers_[i]->start(order.ms); break;
        case TimerOrder::Kind::Stop: timers_[i]->stop(); break;
        }
    }
}

void TForm1::ShowRepaint(const LayerRepaint& repaint)
{
    Image1->UpdateRows(repaint.rows);
    if (!repaint.damage.isEmpty())
        Image2->UpdateLayerRect(repaint.damage);
    if (Image2->isVisible() != repaint.overlayShown)
        Image2->setVisible(repaint.overlayShown);
    SyncHistoryBar(repaint.historyCount, repaint.linesBack);
}

void TForm1::ShowMessage(const ParkedMessage& message)
{
    // Open, not exec: the event loop goes on underneath, and with it the
    // drain and every timer. The model sends the next message only once
    // this one is closed.
    QMessageBox* box = NewMessageBox(message.text, MsgType::Error, MsgButtons::Ok, message.help, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QDialog::finished, this, [this] { Apply(terminal_.MessageClosed()); });
    box->open();
}

void TForm1::AskZmodemQuestion(const ParkedMessage& question)
{
    CloseZmodemQuestion();
    QMessageBox* box = NewMessageBox(question.text, MsgType::Confirmation, MsgButtons::YesNo, question.help, this);
    box->setObjectName(QStringLiteral("ZmodemQuestion"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // Only a click answers it. A key meant for the board must not: no
    // default button, no button that takes the focus or has a shortcut, and
    // the window keeps the focus; a key that reaches the box all the same
    // goes on to the terminal.
    box->setDefaultButton(static_cast<QPushButton*>(nullptr));
    box->setFocusPolicy(Qt::NoFocus);
    for (QAbstractButton* button : box->buttons()) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setText(button->text().remove(QLatin1Char('&'))); // no underlined letter promising one
        button->setShortcut(QKeySequence());
        if (auto* push = qobject_cast<QPushButton*>(button))
            push->setAutoDefault(false);
    }
    box->installEventFilter(this);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    zmodemBox_ = box;
    connect(box, &QDialog::finished, this, [this, box] {
        if (zmodemBox_ != box)
            return; // withdrawn: no answer to give
        zmodemBox_ = nullptr;
        QAbstractButton* clicked = box->clickedButton();
        Apply(terminal_.ZmodemAnswered(clicked && box->standardButton(clicked) == QMessageBox::Yes));
    });
    const bool wasActive = isActiveWindow();
    box->show();
    if (wasActive)
        activateWindow(); // for a window system that activates the box all the same
}

void TForm1::CloseZmodemQuestion()
{
    if (QMessageBox* box = std::exchange(zmodemBox_, nullptr))
        box->done(QMessageBox::No);
}

bool TForm1::KeyEvent(QKeyEvent* event, bool press)
{
    const Terminal::KeyPlan key = terminal_.Key(*event, press);
    Apply(key.plan);
    return key.taken;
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
    Apply(terminal_.MousePress(false, event->button(), at.x(), at.y(), QPoint(), event->modifiers()));
    QWidget::mousePressEvent(event);
}

void TForm1::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF at = LayerPoint(event->position());
    Apply(terminal_.MouseRelease(false, event->button(), at.x(), at.y(), QPoint(), event->modifiers()));
    QWidget::mouseReleaseEvent(event);
}

void TForm1::focusInEvent(QFocusEvent* event)
{
    Apply(terminal_.FocusChanged(true));
    QWidget::focusInEvent(event);
}

void TForm1::focusOutEvent(QFocusEvent* event)
{
    Apply(terminal_.FocusChanged(false));
    QWidget::focusOutEvent(event);
}

void TForm1::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF at = LayerPoint(event->position());
    Apply(terminal_.MouseMove(false, at.x(), at.y(), QPoint()));
}

void TForm1::wheelEvent(QWheelEvent* event)
{
    // Some systems turn a wheel with Shift held into a sideways one.
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const QPoint turn = event->angleDelta();
    Apply(terminal_.MouseWheel(shift && turn.y() == 0 ? turn.x() : turn.y(), shift));
    event->ignore();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == Memo1 && (type == QEvent::KeyPress || type == QEvent::KeyRelease))
        return KeyEvent(static_cast<QKeyEvent*>(event), type == QEvent::KeyPress);
    if (watched == zmodemBox_ && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
        KeyEvent(static_cast<QKeyEvent*>(event), type == QEvent::KeyPress);
        return true; // never an answer
    }
    // The cursor block reports its own cell and keeps the event: a press or
    // move it let through would reach the window as well and be counted a
    // second time there, from the window's coordinates. The second press of
    // a double click comes as a double-click event alone.
    if (watched == Cursor && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
        const auto* press = static_cast<QMouseEvent*>(event);
        Apply(terminal_.MousePress(true, press->button(), press->position().x(), press->position().y(),
                                   Image1->pos(), press->modifiers()));
        return true;
    }
    if (watched == Cursor && type == QEvent::MouseButtonRelease) {
        const auto* release = static_cast<QMouseEvent*>(event);
        Apply(terminal_.MouseRelease(true, release->button(), release->position().x(), release->position().y(),
                                     Image1->pos(), release->modifiers()));
        return true;
    }
    if (watched == Cursor && type == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        Apply(terminal_.MouseMove(true, move->position().x(), move->position().y(), Image1->pos()));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::SyncFirstRunHint(bool shown)
{
    if (Hint->isHidden() == shown)
        Hint->setVisible(shown);
}

void TForm1::SyncCopyView(bool shown)
{
    if (copyViewOpen_ == shown)
        return;
    copyViewOpen_ = shown;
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
    CloseZmodemQuestion(); // unanswered: the program ends
    terminal_.Close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
    // Closing the main window ends the program, whatever else is open.
    QApplication::quit();
}
