/*
 * Builds the main window around a Terminal and passes events between the two. Repeating timers
 * drive it: one refreshes the status row and polls the serial side, one runs the terminal's
 * periodic step and repaints, one steps the paste. Keys, mouse events and menu choices go to
 * handler objects or the terminal, and RepaintChanged then passes what changed in the text and
 * graphics layers on to their views. The constructor creates the widgets and timers before
 * FormCreate starts the terminal and places the layers. AttachForms comes later, so code that
 * needs the other forms tests for them first.
 */
#include "core/Unit1.h"

#include "core/Unit2.h"
#include "core/popup_menu.h"
#include "core/status_labels.h"
#include "input/qt_keys.h"
#include "core/terminal.h"
#include "platform/clock.h"
#include "link/Unit3.h"
#include "link/connection_control.h"
#include "screen/copy_view.h"
#include "screen/layer_views.h"

#include <QApplication>
#include <QGuiApplication>
#include <QActionGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

namespace {

// Position and width in pixels of one status label. A null hint means that the label gets no
// tooltip.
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

// Sized in pixels, not points, because the labels have fixed pixel widths and the text must not
// grow with the screen's resolution setting.
QFont StatusFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    return font;
}

// Changes a copy of the label's palette and sets it back. Without auto-fill the label would stay
// transparent and the colour would not show.
void SetBackground(QLabel* label, const QColor& colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, colour);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
}

} // namespace

// The child widgets must all exist before FormCreate runs, since it places, hides and stacks them.
// The timers are started before that, but a timeout is delivered only by an event loop.
TForm1::TForm1(Terminal& terminal, QWidget* parent)
    : QWidget(parent), terminal_(terminal), keyboard_(terminal), mouse_(terminal), displayMenu_(terminal)
{
    setObjectName(QStringLiteral("Form1"));
    // A single fixed border with system menu and minimise box, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    CreateStatusRow();

    Image1 = new TextLayerView(terminal_.Text, this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image2 = new GfxLayerView(terminal_.Gfx, this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Cursor = new QLabel(this);
    Cursor->setObjectName(QStringLiteral("Cursor"));
    // Presses on the cursor block report the cursor's own cell.
    Cursor->installEventFilter(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setReadOnly(true);
    // While the copy view has the focus its keys still come here first.
    Memo1->installEventFilter(this);
    // A plain QWidget accepts no focus by default, and without focus keyPressEvent would never be
    // called.
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, a widget gets move events only while a button is held. Children do not
    // inherit the setting, so it is set on them one by one.
    setMouseTracking(true);
    Cursor->setMouseTracking(true);
    Memo1->viewport()->setMouseTracking(true);
    for (QLabel* label : labels_)
        label->setMouseTracking(true);
    // The callbacks look at Form2 when they are called, not now, because AttachForms sets it only
    // after construction.
    statusLabels_ = std::make_unique<StatusLabels>(
        labels_, this, Cursor, Image1, [this] { return Form2 && Form2->isVisible(); },
        [this](const QString& text) {
            if (Form2)
                Form2->SetStatusText(text);
        });

    // The timers are children of the form, which deletes them. The precise type avoids the
    // deviation of up to 5 percent that Qt's default coarse timers allow.
    auto makeTimer = [this](const char* name, int interval, bool enabled) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QString::fromLatin1(name));
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(interval);
        if (enabled)
            timer->start();
        return timer;
    };
    Timer1 = makeTimer("Timer1", 15, true);
    Timer2 = makeTimer("Timer2", 45, true);
    Timer3 = makeTimer("Timer3", 100, true);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    connect(Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
    CreatePopupMenu();

    // Last, because it uses the labels, layers and copy view created above.
    FormCreate();
}

TForm1::~TForm1() = default;

// Creates the labels from kStatusRow and stores each pointer twice: in its named member and, at
// the same index, in labels_. Entry 0 becomes Label1, entry 7 Label8, so the table's order must
// match the list below.
void TForm1::CreateStatusRow()
{
    QLabel** named[8] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7, &Label8};
    const QFont font = StatusFont();
    const int height = QFontMetrics(font).height();
    for (size_t i = 0; i < kStatusRow.size(); ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        label->setFont(font);
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(kStatusRow[i].left, 0, kStatusRow[i].width, height);
        if (kStatusRow[i].hint)
            label->setToolTip(QString::fromLatin1(kStatusRow[i].hint));
        *named[i] = label;
        labels_[i] = label;
    }
    Label5->setText(QStringLiteral("online"));
    Label6->setText(QStringLiteral("logging"));
}

void TForm1::CreatePopupMenu()
{
    PopupMenu1 = BuildPopupMenu(this, menuItems_, [this](const QString& item) { MenuCommand(item); });
}

// Returns null for an unknown name. PopupMenu1Popup uses the result without a test, so the names
// it asks for must be in menuItems_, spelled exactly: the lookup is case-sensitive and "item1B"
// starts with a small letter.
QAction* TForm1::MenuItem(const QString& name) const
{
    const auto it = menuItems_.find(name);
    return it == menuItems_.end() ? nullptr : it->second;
}

// Brings the menu in line with the present state just before it opens; nothing here keeps it
// current between openings.
void TForm1::PopupMenu1Popup()
{
    const PopupMenuState state =
        PopupMenuRules(terminal_.Status.LinkState, terminal_.Log.Logging, terminal_.Paste.PastePos);
    MenuItem(QStringLiteral("Item1A"))->setVisible(state.connectVisible);
    MenuItem(QStringLiteral("item1B"))->setVisible(state.disconnectVisible);
    MenuItem(QStringLiteral("item1B"))->setEnabled(state.disconnectEnabled);
    MenuItem(QStringLiteral("Item2A"))->setVisible(state.logVisible);
    MenuItem(QStringLiteral("Item2B"))->setVisible(state.stopLogVisible);
    MenuItem(QStringLiteral("Item3A"))->setVisible(state.pasteVisible);
    MenuItem(QStringLiteral("Item3B"))->setVisible(state.cancelPasteVisible);

    // The three radio groups, in menu order.
    static const std::array<const char*, 3> kFontItems = {"Item4A", "Item4B", "Item4C"};
    static const std::array<const char*, 7> kColourItems = {"Item5A", "Item5B", "Item5C", "Item5D",
                                                            "Item5E", "Item5F", "Item5G"};
    static const std::array<const char*, 3> kDimItems = {"Item6A", "Item6B", "Item6C"};
    auto read = [this](const auto& names, auto& marks) {
        for (size_t i = 0; i < names.size(); ++i)
            marks[i] = MenuItem(QString::fromLatin1(names[i]))->isChecked();
    };
    // Puts the marks on one radio group. The policy is loosened for each item and restored at
    // once, so the group is exclusive again when the operator clicks.
    auto apply = [this](const auto& names, const auto& marks) {
        for (size_t i = 0; i < names.size(); ++i) {
            QAction* item = MenuItem(QString::fromLatin1(names[i]));
            // An exclusive group refuses to uncheck its checked item directly.
            item->actionGroup()->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
            item->setChecked(marks[i]);
            item->actionGroup()->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
        }
    };
    // The marks now shown are read first because Marks takes them as an input beside the
    // terminal's state.
    DisplayMarks previous;
    read(kFontItems, previous.font);
    read(kColourItems, previous.colour);
    read(kDimItems, previous.dimming);
    const DisplayMarks marks = Marks(terminal_, previous);
    apply(kFontItems, marks.font);
    apply(kColourItems, marks.colour);
    apply(kDimItems, marks.dimming);
}

void TForm1::contextMenuEvent(QContextMenuEvent* event)
{
    if (terminal_.CopyViewShown)
        return; // the menu is detached while the copy view is shown
    // Must come before exec(), which shows the menu and returns only once it has closed.
    PopupMenu1Popup();
    PopupMenu1->exec(event->globalPos());
}

// Runs the command that belongs to a menu item's name. The table is built once; its entries are
// plain function pointers that capture nothing, so the form and the terminal are handed in on each
// call.
void TForm1::MenuCommand(const QString& item)
{
    using Clear = Terminal::ClearCommand;
    using Command = void (*)(TForm1&, Terminal&);
    // Each command item and what it runs.
    static const std::map<QString, Command> kCommands = {
        {QStringLiteral("Item1A"), [](TForm1& f, Terminal&) { f.Item1Click(); }},
        {QStringLiteral("item1B"), [](TForm1& f, Terminal&) { f.Item1Click(); }},
        {QStringLiteral("Item2A"), [](TForm1&, Terminal& t) { t.Item2Click(); }},
        {QStringLiteral("Item2B"), [](TForm1&, Terminal& t) { t.Item2Click(); }},
        {QStringLiteral("Item3A1"), [](TForm1&, Terminal& t) { t.Item3Click(PasteSource::Clipboard); }},
        {QStringLiteral("Item3A2"), [](TForm1&, Terminal& t) { t.Item3Click(PasteSource::TextFile); }},
        {QStringLiteral("Item3B"), [](TForm1&, Terminal& t) { t.Item3Click(PasteSource::Cancel); }},
        {QStringLiteral("Item4A"), [](TForm1& f, Terminal&) { f.Item4Click(FontItem::Preset9); }},
        {QStringLiteral("Item4B"), [](TForm1& f, Terminal&) { f.Item4Click(FontItem::Preset12); }},
        {QStringLiteral("Item4C"), [](TForm1& f, Terminal&) { f.Item4Click(FontItem::Preset14); }},
        {QStringLiteral("Item4D"), [](TForm1& f, Terminal&) { f.Item4Click(FontItem::Manual); }},
        {QStringLiteral("Item5A"), [](TForm1& f, Terminal&) { f.displayMenu_.Item5Click(1); }},
        {QStringLiteral("Item5B"), [](TForm1& f, Terminal&) { f.displayMenu_.Item5Click(2); }},
        {QStringLiteral("Item5C"), [](TForm1& f, Terminal&) { f.displayMenu_.Item5Click(3); }},
        {QStringLiteral("Item5D"), [](TForm1& f, Terminal&) { f.displayMenu_.Item5Click(4); }},
        {QStringLiteral("Item5E"), [](TForm1& f, Terminal&) { f.displayMenu_.Item5Click(5); }},
        {QStringLiteral("Item5F"), [](TForm1& f, Terminal&) { f.displayMenu_.Item5Click(6); }},
        {QStringLiteral("Item5G"), [](TForm1& f, Terminal&) { f.displayMenu_.Item5Click(7); }},
        {QStringLiteral("Item6A"), [](TForm1& f, Terminal&) { f.displayMenu_.Item6Click(0); }},
        {QStringLiteral("Item6B"), [](TForm1& f, Terminal&) { f.displayMenu_.Item6Click(1); }},
        {QStringLiteral("Item6C"), [](TForm1& f, Terminal&) { f.displayMenu_.Item6Click(2); }},
        {QStringLiteral("Item7A"), [](TForm1&, Terminal& t) { t.Item7Click(Clear::GfxLayer); }},
        {QStringLiteral("Item7B"), [](TForm1&, Terminal& t) { t.Item7Click(Clear::TextLayer); }},
        {QStringLiteral("Item7C"), [](TForm1&, Terminal& t) { t.Item7Click(Clear::RingBuffer); }},
        {QStringLiteral("Item8"), [](TForm1& f, Terminal&) { f.Item8Click(); }},
        {QStringLiteral("Item9"), [](TForm1& f, Terminal&) { f.Item9Click(); }},
    };
    // A name without an entry runs nothing, but the repaint below still follows.
    if (const auto it = kCommands.find(item); it != kCommands.end())
        it->second(*this, terminal_);
    // Shows a command's effect on the layers at once instead of at the next Timer2 tick.
    RepaintChanged();
}

// Serves both the connect and the disconnect item. Until AttachForms has created connection_ it
// does nothing.
void TForm1::Item1Click()
{
    if (!connection_)
        return;
    // Shift as it is at this moment, not as it was when the menu opened.
    const bool shift = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
    connection_->Item1Click(shift);
}

// A false result means that no new cell size has to be followed, so the window keeps its geometry.
void TForm1::Item4Click(FontItem item)
{
    if (displayMenu_.Item4Click(item))
        PlaceLayers(); // the window follows the new cell size
}

void TForm1::Item8Click()
{
    CopyView::Open(*Memo1, terminal_);
    // SyncCopyView compares this flag with terminal_.CopyViewShown to notice when the view has
    // been left.
    copyViewOpen_ = true;
}

void TForm1::Item9Click()
{
    if (Form2)
        Form2->Item9Click();
}

// form3 must not be null, as it is dereferenced here. form2 may be null, since its users test it.
void TForm1::AttachForms(TForm2* form2, TForm3* form3)
{
    Form2 = form2;
    Form3 = form3;
    connection_ = std::make_unique<ConnectionControl>(terminal_.Status, terminal_.settings, terminal_.dialogs,
                                                      terminal_.Serial, terminal_.Network, *Form3);
}

// PlaceLayers comes after Start so that it measures the text layer as Start leaves it.
void TForm1::FormCreate()
{
    setWindowTitle(QStringLiteral("Tarnwick"));
    terminal_.StartFolder = QApplication::applicationDirPath();
    terminal_.Start();
    // The watch owns its one-shot: the quiet time after the last device report.
    Timer4 = &terminal_.Watch->Timer4;
    Timer4->setObjectName(QStringLiteral("Timer4"));
    PlaceLayers();

    Memo1->setToolTip(QStringLiteral("Select the text you want to copy using the mouse,\n"
                                     "then press control-C to copy it to the clipboard.\n"
                                     "When finished, press ENTER to exit this view."));
    SetBackground(Label5, Qt::green); // lime
    SetBackground(Label6, Qt::yellow);
    SetBackground(Label7, Qt::cyan); // aqua
    // Labels 1, 4 and 8 stay visible; these five start hidden.
    Label2->hide();
    Label3->hide();
    Label5->hide();
    Label6->hide();
    Label7->hide();

    // Disabled as well as hidden, so the copy view cannot take the focus or keys before it is
    // opened.
    Memo1->setEnabled(false);
    Memo1->hide();
    Memo1->lower();
    // Each raise() puts its widget on top, so the order of the calls is the stacking order: text,
    // graphics above it, the cursor above both.
    Image1->raise();
    Image2->raise();
    Cursor->raise();
    Image2->setVisible(terminal_.Gfx.Visible);
}

// Fits the layers, the cursor and the window to the current cell size. It runs at start and again
// after a font change. The three layers share one rectangle, which starts two pixels below the
// status row.
void TForm1::PlaceLayers()
{
    const int top = Label1->height() + 2;
    const int width = terminal_.Text.Width();
    const int height = terminal_.Text.Height();
    Image1->setGeometry(0, top, width, height);
    Image2->setGeometry(0, top, width, height);
    Memo1->setGeometry(0, top, width, height);
    Cursor->setGeometry(0, top, terminal_.Text.CellWidth(), terminal_.Text.CellHeight());
    SetBackground(Cursor, Qt::red);
    statusLine_.Forget(); // the next refresh places everything anew
    // The last label ends at 574 + 49 = 623. A text layer 640 wide therefore gives a window of
    // 640, while one 600 wide gives 623, so the status row is never cut off.
    const int lastLabelRight = kStatusRow.back().left + kStatusRow.back().width;
    setFixedSize(std::max(width, lastLabelRight), top + height);
    // The whole of both views is redrawn, because after a change of cell size the changed rows
    // alone would not be enough.
    Image1->update();
    Image2->update();
}

// The status row is refreshed before the poll, so what this poll brings in appears there one tick
// later, about 15 ms.
void TForm1::Timer1Timer()
{
    statusLine_.Refresh(terminal_, mouse_, keyboard_, *statusLabels_);
    terminal_.SerialPoll();
    terminal_.BreakTiming();
}

// The repaint follows the terminal's step, so changes made in this tick reach the screen in the
// same tick.
void TForm1::Timer2Timer()
{
    terminal_.Timer2Timer();
    RepaintChanged();
    if (Form2)
        Form2->SyncTrace();
}

// The paste step returns the interval to use from now on. It is set only when it differs, because
// setting it on a running timer restarts the timer.
void TForm1::Timer3Timer()
{
    const int interval = terminal_.Paste.Timer3Timer();
    if (Timer3->interval() != interval)
        Timer3->setInterval(interval);
}

void TForm1::WMDeviceChange()
{
    if (terminal_.Watch)
        terminal_.Watch->WMDeviceChange();
}

// Passes the changed rows and the damaged rectangle to the views, so that only those parts are
// redrawn.
void TForm1::RepaintChanged()
{
    Image1->UpdateRows(terminal_.Text.TakeDirtyRows());
    const QRect damage = terminal_.Gfx.TakeDamage();
    if (!damage.isEmpty())
        Image2->update(damage);
    // isVisible() is also false while the main window itself is hidden; setVisible(true) then
    // merely repeats the request.
    if (Image2->isVisible() != terminal_.Gfx.Visible)
        Image2->setVisible(terminal_.Gfx.Visible);
}

// Common path for keys that reach the form and keys caught on their way to Memo1. A key may have
// ended the copy view, hence SyncCopyView after a key that was taken.
bool TForm1::KeyEvent(QKeyEvent* event, bool press)
{
    const bool taken = press ? HandleKeyPress(keyboard_, *event) : HandleKeyRelease(keyboard_, *event);
    if (taken) {
        RepaintChanged();
        SyncCopyView();
        if (Form2)
            Form2->SyncTrace(); // Alt+Enter's divider
    }
    // False lets the key go on, to QWidget from the form's own handlers or to Memo1 from the event
    // filter.
    return taken;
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

// The position is relative to the form, so the text layer's origin goes with it. The first
// argument is false here and true for presses on the cursor block, whose positions are relative to
// that block.
void TForm1::mousePressEvent(QMouseEvent* event)
{
    mouse_.FormMouseDown(false, event->button(), event->position().x(), event->position().y(), Image1->x(),
                         Image1->y());
    QWidget::mousePressEvent(event);
}

void TForm1::mouseMoveEvent(QMouseEvent* event)
{
    mouse_.FormMouseMove(false, event->position().x(), event->position().y(), Image1->x(), Image1->y());
}

void TForm1::wheelEvent(QWheelEvent* event)
{
    // Qt gives the angle in eighths of a degree, so one notch of a common wheel is 120, positive
    // when turned away from the user.
    mouse_.FormMouseWheel(event->angleDelta().y());
    event->ignore();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Returning true stops the event here and Memo1 never sees the key; false lets Memo1 handle
    // it.
    if (watched == Memo1 && (type == QEvent::KeyPress || type == QEvent::KeyRelease))
        return KeyEvent(static_cast<QKeyEvent*>(event), type == QEvent::KeyPress);
    if (watched == Cursor && type == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        mouse_.FormMouseDown(true, press->button(), press->position().x(), press->position().y(), Image1->x(),
                             Image1->y());
        return false;
    }
    if (watched == Cursor && type == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        mouse_.FormMouseMove(true, move->position().x(), move->position().y(), Image1->x(), Image1->y());
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

// Acts only when the flag and the terminal disagree. After Item8Click the flag is true; once
// CopyViewShown turns false, the next key taken or other call gets past this test, and the view is
// closed once.
void TForm1::SyncCopyView()
{
    if (copyViewOpen_ == terminal_.CopyViewShown)
        return;
    copyViewOpen_ = terminal_.CopyViewShown;
    if (!copyViewOpen_) {
        // Leaving the view: the menu comes back, the snapshot goes.
        CopyView::Close(*Memo1);
        // The form takes the focus back so that keys arrive at keyPressEvent again.
        setFocus();
    }
}

// QWidget tries this for Tab and Shift+Tab before it calls keyPressEvent. A true result would use
// up the key there.
bool TForm1::focusNextPrevChild(bool)
{
    return false; // Tab belongs to the remote side, never to focus navigation
}

// The flag makes a repeated close harmless: the terminal is closed and the pause taken only once.
void TForm1::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    terminal_.Close();
    terminal_.clock.Sleep(200);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // The terminal is closed before quit() is called, while the application is still running.
    FormClose();
    event->accept();
    // Closing the main window ends the program, whatever else is open.
    QApplication::quit();
}
