/*
 * Shows the bytes recorded by the terminal's monitor as scrolling lines of hex and printable text,
 * in a window with controls to pause, clear, search and save. New data reaches the screen through
 * Sync, which starts a one-shot timer; RefreshNow then has the view compare the monitor's version
 * and line range with those it last showed, and repaint just what differs. Lines and bytes are
 * addressed by running 64-bit indexes, turned into rows and scroll bar values at the last moment.
 * The pause button's checked state is itself the pause flag, tested before a refresh is scheduled
 * and again before it is done.
 */
#include "windows/byte_monitor_window.h"

#include "core/terminal.h"
#include "link/byte_entry.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kFontPixels = 12;
// Where a bytes line's parts begin, in characters: "  000010  " then 16
// times "1B " then a blank, then the printable form.
constexpr int kHexColumn = 10;
// With 16 bytes a line this is 10 + 48 + 1 = 59. PaintMark places its marks by these two columns,
// so they must agree with the text LineText builds.
constexpr int kPrintableColumn = kHexColumn + ByteMonitor::kBytesPerLine * 3 + 1;

// Each way its own colour, on the terminal's black; headers a shade
// darker than their bytes, events apart from both.
const QColor kReceived(0x60, 0xE0, 0x60);
const QColor kReceivedHeader(0x30, 0xA0, 0x30);
const QColor kSent(0xFF, 0xC0, 0x40);
const QColor kSentHeader(0xC0, 0x88, 0x20);
const QColor kEvent(0x70, 0xC0, 0xFF);
const QColor kBackground(Qt::black);
const QColor kMark(0x50, 0x50, 0xA0);

// Events are settled first, so the row's direction is read just for headers and bytes.
QColor ColourOf(const ByteMonitor::Line& line)
{
    if (line.kind == ByteMonitor::LineKind::Event)
        return kEvent;
    const bool received = line.row->way == LinkTap::Way::Received;
    if (line.kind == ByteMonitor::LineKind::Header)
        return received ? kReceivedHeader : kSentHeader;
    return received ? kReceived : kSent;
}

} // namespace

MonitorView::MonitorView(const ByteMonitor& monitor, QWidget* parent) : QAbstractScrollArea(parent), monitor_(monitor)
{
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(kFontPixels);
    setFont(fixed);
    viewport()->setFont(fixed);
    const QFontMetrics metrics(fixed);
    // At least 1, because LinesShown and paintEvent divide by the line height.
    lineHeight_ = std::max(1, metrics.height());
    charWidth_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    ascent_ = metrics.ascent();
    // A line is drawn as a run of cached glyphs: at line rate a refresh
    // shows a whole new page, and shaping each line's text again is what
    // would cost most.
    raw_ = QRawFont::fromFont(fixed);
    for (char16_t c = 32; c < 127; ++c) {
        const QList<quint32> index = raw_.glyphIndexesForString(QString(QChar(c)));
        // Glyph 0 stands for a character the font cannot draw singly; DrawLine then falls back to
        // ordinary text for the whole line.
        glyphs_[c] = index.size() == 1 ? index[0] : 0;
    }
    viewport()->setAutoFillBackground(false);
    // Qt no longer clears the viewport before painting, so paintEvent has to fill the whole area
    // it is given.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(1);
}

// Whole lines only: a viewport 100 pixels high with 15-pixel lines gives 6, and the 10 pixels left
// show part of a seventh. That is why repaints below reach to LinesShown() + 1.
int MonitorView::LinesShown() const { return std::max(1, viewport()->height() / lineHeight_); }

// The rows run from fromRow up to, but not including, toRow.
QRect MonitorView::RowsRect(int fromRow, int toRow) const
{
    return QRect(0, fromRow * lineHeight_, viewport()->width(), (toRow - fromRow) * lineHeight_);
}

// Clips to the viewport, adds the area to the record in repainted_ and leaves the painting to a
// later paint event.
void MonitorView::Repaint(const QRect& rect)
{
    const QRect shown = rect & viewport()->rect();
    if (shown.isEmpty())
        return;
    repainted_ |= shown;
    viewport()->update(shown);
}

// Brings the view up to the monitor's present state. Callers that changed something other than the
// monitor's content must first set shownVersion_ to a value it does not have, or the version test
// returns at once.
void MonitorView::Refresh()
{
    const uint64_t first = monitor_.FirstLine();
    const uint64_t end = monitor_.EndLine();
    const uint64_t version = monitor_.Version();
    if (version == shownVersion_)
        return;
    const uint64_t oldTop = top_;
    const uint64_t shown = static_cast<uint64_t>(LinesShown());
    if (following_)
        top_ = end > shown ? std::max(first, end - shown) : first;
    // A view that is not following keeps its line index, but is pushed forward once the monitor
    // has dropped that line.
    top_ = std::clamp(top_, first, std::max(first, end));
    // The end went back, or all that was held last time is gone: no pixels on screen can be
    // reused.
    const bool cleared = end < shownEnd_ || first > shownEnd_;
    const uint64_t rows = static_cast<uint64_t>(LinesShown());
    if (!cleared && top_ > oldTop && top_ - oldTop < rows) {
        // Following a stream: the lines still shown move up as pixels, and
        // only the lines that came (and the one that may have grown) are
        // painted; laying out text is what costs.
        const int moved = static_cast<int>(top_ - oldTop);
        viewport()->scroll(0, -moved * lineHeight_);
        // scroll() schedules the uncovered strip by itself, so it is just recorded here.
        repainted_ |= RowsRect(LinesShown() - moved, LinesShown() + 1);
        Repaint(RowsRect(std::max(0, RowOf(std::max(shownEnd_, first + 1) - 1)), LinesShown() + 1));
    } else if (top_ != oldTop || cleared) {
        Repaint(viewport()->rect()); // a jump: every line is another
    } else if (end != shownEnd_ || version != shownVersion_) {
        // The last line held may have grown, and new lines follow it.
        const int from = std::max(0, RowOf(std::max(shownEnd_, first + 1) - 1));
        const int to = std::min(LinesShown() + 1, RowOf(end) + 1);
        if (from < to)
            Repaint(RowsRect(from, to));
        if (first > shownFirst_ && RowOf(first) > 0) // lines dropped at the top
            Repaint(RowsRect(0, RowOf(first)));
    }
    shownFirst_ = first;
    shownEnd_ = end;
    shownVersion_ = version;
    SyncScrollBar();
}

void MonitorView::SyncScrollBar()
{
    const uint64_t first = monitor_.FirstLine();
    const uint64_t end = monitor_.EndLine();
    const int count = static_cast<int>(std::min<uint64_t>(end - first, INT32_MAX));
    // Moving the bar calls scrollContentsBy; the flag keeps that from being taken for the
    // operator's scrolling and changing top_ or following_.
    settingBar_ = true;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, std::max(0, count - LinesShown()));
    bar->setPageStep(LinesShown());
    bar->setValue(static_cast<int>(top_ - first));
    QScrollBar* across = horizontalScrollBar();
    // A full bytes line and one blank: 59 + 16 + 1 = 76 characters.
    across->setRange(0, std::max(0, (kPrintableColumn + ByteMonitor::kBytesPerLine + 1) * charWidth_ -
                                        viewport()->width()));
    across->setPageStep(viewport()->width());
    settingBar_ = false;
}

// Takes a scroll by the operator. No pixels are moved here: the horizontal offset is read from its
// bar at painting, and a vertical move sets top_ and repaints everything.
void MonitorView::scrollContentsBy(int dx, int dy)
{
    if (dx != 0)
        Repaint(viewport()->rect());
    if (settingBar_ || dy == 0)
        return;
    top_ = monitor_.FirstLine() + static_cast<uint64_t>(verticalScrollBar()->value());
    // Scrolling up stops the following; reaching the bottom again resumes it.
    following_ = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    Repaint(viewport()->rect());
}

void MonitorView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The number of rows may have changed though the monitor has not, so Refresh must not stop at
    // its version test.
    shownVersion_ = ~uint64_t{0};
    Refresh();
    SyncScrollBar();
}

void MonitorView::SetTime(MonitorTime time)
{
    // The time format is applied when a line's text is made at painting, so a repaint is enough.
    time_ = time;
    Repaint(viewport()->rect());
}

void MonitorView::SetFollowing(bool on)
{
    following_ = on;
    // Following may be switched on with no new bytes since the last refresh, and the view must
    // still jump to the end.
    shownVersion_ = ~uint64_t{0};
    Refresh();
}

// Marks `length` bytes from the running byte index `index` and brings their first line into view.
// Following ends, or the next bytes to arrive would carry the match away.
void MonitorView::ShowFound(uint64_t index, size_t length)
{
    found_ = {index, length};
    following_ = false;
    if (const auto line = monitor_.LineOfByte(index)) {
        const uint64_t shown = static_cast<uint64_t>(LinesShown());
        if (*line < top_ || *line >= top_ + shown)
            top_ = std::max(monitor_.FirstLine(), *line - std::min<uint64_t>(*line, shown / 2));
    }
    SyncScrollBar();
    Repaint(viewport()->rect());
}

// Must run before the line's text is drawn, which goes on top of the mark.
void MonitorView::PaintMark(QPainter& painter, const ByteMonitor::Line& line, int y) const
{
    if (!found_ || line.kind != ByteMonitor::LineKind::Bytes)
        return;
    // The part of the match on this line; a match may run over several. Bytes 30 to 33 mark places
    // 14 and 15 of a line holding 16 to 31, then places 0 and 1 of the next. Without overlap the
    // loop does not run.
    const uint64_t from = std::max(found_->first, line.first);
    const uint64_t to = std::min<uint64_t>(found_->first + found_->second, line.first + line.count);
    const int x0 = -horizontalScrollBar()->value();
    for (uint64_t at = from; at < to; ++at) {
        const int place = static_cast<int>(at - line.first);
        painter.fillRect(x0 + (kHexColumn + place * 3) * charWidth_, y, 2 * charWidth_, lineHeight_, kMark);
        painter.fillRect(x0 + (kPrintableColumn + place) * charWidth_, y, charWidth_, lineHeight_, kMark);
    }
}

// `at` is the left end of the baseline. Characters are set charWidth_ apart, the same grid
// PaintMark uses.
void MonitorView::DrawLine(QPainter& painter, QPointF at, const QString& text)
{
    if (!raw_.isValid()) {
        painter.drawText(at, text);
        return;
    }
    indexes_.clear();
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 32 || c >= 127 || glyphs_[c] == 0) {
            painter.drawText(at, text); // a name with letters beyond ASCII: laid out as text
            return;
        }
        indexes_.push_back(glyphs_[c]);
    }
    // Positions depend on the place in the line alone, so the list grows to the longest line met
    // and is reused.
    while (positions_.size() < indexes_.size())
        positions_.push_back(QPointF(static_cast<qreal>(positions_.size()) * charWidth_, 0));
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(indexes_);
    run.setPositions(positions_.first(indexes_.size()));
    painter.drawGlyphRun(at, run);
}

void MonitorView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    painter.fillRect(area, kBackground);
    const int fromRow = area.top() / lineHeight_;
    // bottom() is the last pixel inside the area, hence the + 1: pixels 30 to 59 with 15-pixel
    // lines are rows 2 and 3, and toRow is 4.
    const int toRow = area.bottom() / lineHeight_ + 1;
    const int x = -horizontalScrollBar()->value();
    for (int row = fromRow; row < toRow; ++row) {
        const std::optional<ByteMonitor::Line> line = monitor_.LineAt(top_ + static_cast<uint64_t>(row));
        // Past the last line the background already painted stays.
        if (!line)
            continue;
        const int y = row * lineHeight_;
        PaintMark(painter, *line, y);
        painter.setPen(ColourOf(*line));
        DrawLine(painter, QPointF(x, y + ascent_), monitor_.LineText(*line, time_));
    }
}

ByteMonitorWindow::ByteMonitorWindow(Terminal& terminal, QWidget* mainWindow)
    : QWidget(mainWindow, Qt::Window), terminal_(terminal), mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("ByteMonitor"));
    setWindowTitle(QStringLiteral("byte monitor"));
    // Closing it hides it; the main window's close ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);

    PauseButton = new QPushButton(QStringLiteral("pause"), this);
    PauseButton->setObjectName(QStringLiteral("PauseButton"));
    PauseButton->setCheckable(true);
    PauseButton->setToolTip(QStringLiteral("hold the view still; the monitor goes on recording"));
    ClearButton = new QPushButton(QStringLiteral("clear"), this);
    ClearButton->setObjectName(QStringLiteral("ClearButton"));
    FindEdit = new QLineEdit(this);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    FindEdit->setPlaceholderText(QStringLiteral("hex (1B 5B) or text (OK\\r)"));
    FindButton = new QPushButton(QStringLiteral("find"), this);
    FindButton->setObjectName(QStringLiteral("FindButton"));
    SaveButton = new QPushButton(QStringLiteral("save as text"), this);
    SaveButton->setObjectName(QStringLiteral("SaveButton"));
    TimeChoice = new QComboBox(this);
    TimeChoice->setObjectName(QStringLiteral("TimeChoice"));
    TimeChoice->addItems({QStringLiteral("wall clock"), QStringLiteral("since connect")});
    GapBox = new QSpinBox(this);
    GapBox->setObjectName(QStringLiteral("GapBox"));
    GapBox->setRange(1, 60000);
    // Set before valueChanged is connected below, so filling in the present gap does not send it
    // back to the terminal.
    GapBox->setValue(static_cast<int>(terminal_.Monitor().BurstGapMs));
    GapBox->setSuffix(QStringLiteral(" ms"));
    GapBox->setToolTip(QStringLiteral("a burst ends after a gap longer than this"));
    Summary = new QLabel(this);
    Summary->setObjectName(QStringLiteral("Summary"));
    View = new MonitorView(terminal_.Monitor(), this);
    View->setObjectName(QStringLiteral("View"));
    RefreshTimer = new QTimer(this);
    RefreshTimer->setObjectName(QStringLiteral("RefreshTimer"));
    // One shot for each start: with no new bytes the timer stays idle.
    RefreshTimer->setSingleShot(true);
    RefreshTimer->setTimerType(Qt::CoarseTimer);

    auto* tools = new QHBoxLayout;
    tools->addWidget(PauseButton);
    tools->addWidget(ClearButton);
    tools->addWidget(SaveButton);
    tools->addStretch(1);
    tools->addWidget(TimeChoice);
    tools->addWidget(new QLabel(QStringLiteral("burst gap"), this));
    tools->addWidget(GapBox);
    auto* finding = new QHBoxLayout;
    finding->addWidget(FindEdit, 1);
    finding->addWidget(FindButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(tools);
    layout->addLayout(finding);
    layout->addWidget(View, 1);
    layout->addWidget(Summary);

    connect(RefreshTimer, &QTimer::timeout, this, &ByteMonitorWindow::RefreshNow);
    connect(PauseButton, &QPushButton::toggled, this, &ByteMonitorWindow::Pause);
    connect(ClearButton, &QPushButton::clicked, this, [this] {
        terminal_.ClearMonitor();
        findStatus_.clear();
        RefreshNow();
    });
    connect(FindButton, &QPushButton::clicked, this, &ByteMonitorWindow::Find);
    connect(FindEdit, &QLineEdit::returnPressed, this, &ByteMonitorWindow::Find);
    // The text is saved with the time format the view is showing.
    connect(SaveButton, &QPushButton::clicked, this, [this] { terminal_.SaveMonitorText(View->Time()); });
    connect(TimeChoice, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index 1 is the second item added to TimeChoice above.
        View->SetTime(index == 1 ? MonitorTime::SinceConnect : MonitorTime::WallClock);
    });
    connect(GapBox, &QSpinBox::valueChanged, this,
            [this](int ms) { terminal_.SetMonitorBurstGap(static_cast<uint32_t>(ms)); });

    const QFontMetrics metrics(View->font());
    resize(metrics.horizontalAdvance(QLatin1Char('0')) * 96, metrics.height() * 30);
}

void ByteMonitorWindow::CentreOnMainWindow()
{
    // At the size it shows at: the layout may widen it to its controls.
    layout()->activate();
    QRect frame = frameGeometry();
    frame.moveCenter(mainWindow_ ? mainWindow_->frameGeometry().center() : QPoint());
    // A main window near the screen's edge would push part of it off: it
    // stays on the main window's screen, as near the centre as it fits.
    if (const QScreen* screen = mainWindow_ ? mainWindow_->screen() : nullptr) {
        const QRect area = screen->availableGeometry();
        // right() is the last pixel inside, hence the + 1. On a screen 1920 wide, a frame 800 wide
        // at 1500 moves to 1120. The left and top limits are applied last, so a window larger than
        // the screen keeps its top left corner visible.
        frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
        frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    }
    move(frame.topLeft());
}

void ByteMonitorWindow::Open()
{
    // The first time over the main window; then where the operator left
    // it, unless that place is on no screen any longer.
    if (!placed_ || !QGuiApplication::screenAt(frameGeometry().center()))
        CentreOnMainWindow();
    placed_ = true;
    show();
    raise();
    // Sync ignores a hidden window, so whatever was recorded meanwhile is fetched now.
    RefreshNow();
}

// May be called for every arrival. A timer already running is left alone: restarting it would put
// the refresh off for as long as bytes kept coming, while this way a steady stream is shown about
// once every kRefreshMs.
void ByteMonitorWindow::Sync()
{
    if (isVisible() && !PauseButton->isChecked() && terminal_.Monitor().Version() != shownVersion_ &&
        !RefreshTimer->isActive())
        RefreshTimer->start(kRefreshMs);
}

void ByteMonitorWindow::RefreshNow()
{
    // This refresh covers the one that was waiting.
    RefreshTimer->stop();
    // Leaves before shownVersion_ is updated. A timer started just before the pause ends here too.
    if (PauseButton->isChecked())
        return;
    View->Refresh();
    shownVersion_ = terminal_.Monitor().Version();
    QString text = terminal_.Monitor().Summary();
    if (!findStatus_.isEmpty())
        text += QStringLiteral("   ") + findStatus_;
    if (Summary->text() != text)
        Summary->setText(text);
}

// Pausing needs no action, as Sync and RefreshNow look at the button. Resuming goes to the newest
// line, even if the operator had scrolled elsewhere.
void ByteMonitorWindow::Pause(bool paused)
{
    if (!paused) {
        View->SetFollowing(true);
        RefreshNow();
    }
}

// Searches forward and shows the result at once, also while paused. Input that cannot be read
// leaves the last match remembered, so correcting it back to the same bytes goes on from there.
void ByteMonitorWindow::Find()
{
    // Typed text is found as the bytes it would be in Latin-1: the monitor
    // shows bytes, whatever the display font.
    const ByteEntry wanted = ReadByteEntry(FindEdit->text(), Latin1ByteOf);
    if (!wanted.ok()) {
        findStatus_ = QStringLiteral("find: ") + wanted.error;
    } else if (wanted.bytes.empty()) {
        findStatus_.clear();
    } else {
        // Find again goes on after the last match; new bytes start at the top.
        const ByteMonitor& monitor = terminal_.Monitor();
        const bool again = foundAt_ && wanted.bytes == lastFound_;
        // One past the start of the last match, so overlapping ones are found: 41 41 in 41 41 41
        // matches at 0, then at 1. After a search finds nothing foundAt_ is empty, and the next
        // one begins at the first held byte again.
        const uint64_t from = again ? *foundAt_ + 1 : monitor.FirstHeld();
        lastFound_ = wanted.bytes;
        foundAt_ = monitor.Find(wanted.bytes, from);
        if (foundAt_) {
            View->ShowFound(*foundAt_, wanted.bytes.size());
            // Counted from the first byte still held: index 5000 with 4096 the first held reads
            // 904.
            findStatus_ = QStringLiteral("found at byte %1").arg(*foundAt_ - monitor.FirstHeld());
        } else {
            findStatus_ = QStringLiteral("not found");
        }
    }
    // Written here directly because RefreshNow does nothing while paused.
    Summary->setText(terminal_.Monitor().Summary() + QStringLiteral("   ") + findStatus_);
}

// The window and its state are kept, and Open shows it again in the same place.
void ByteMonitorWindow::closeEvent(QCloseEvent* event)
{
    hide();
    event->accept();
}
