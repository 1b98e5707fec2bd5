/*
 * Drives the main window without a real operator, mostly on a headless platform: a test fixture
 * creates the window over a terminal rig with a settable clock, scripted dialogs and its own
 * settings store. Received bytes go into the terminal's ring, a direct call of the drain tick
 * draws them, and a call of the status tick after a clock step refreshes cursor, labels and serial
 * input. Checks then read window geometry, grabbed pixels and the terminal's own state. Derived
 * fixtures add a screen of chosen size, synthetic mouse and wheel events, or a pseudo-terminal
 * whose far end shows what the window sent. Settings a test depends on at start-up must be stored
 * before the window is created.
 */
#include "windows/Unit1.h"
#include "windows/Unit2.h"
#include "windows/Unit3.h"
#include "windows/layer_views.h"
#include "support/pty_pair.h"
#include "support/terminal_rig.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <QActionGroup>
#include <QTextBlock>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QClipboard>
#include <QHostAddress>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace {

// The window starts the terminal itself.
class MainWindow : public ::testing::Test, protected TerminalRig {
protected:
    MainWindow() : TerminalRig({.started = false}) {}

    // Empty until a test creates it. As a member of the derived fixture it is destroyed before the
    // rig in the base class, so the window goes before the terminal it was given.
    std::unique_ptr<TForm1> form;

    // Called by each test rather than from SetUp, so that a test can first store a font, a zoom or
    // a serial line for the window to find when it is built.
    void Create()
    {
        form = std::make_unique<TForm1>(terminal);
        form->show();
    }
    // Received and drained by the window's own tick, which also repaints.
    void Receive(std::string_view bytes)
    {
        // The bytes skip the serial poll, so no link needs to be open. The drain is called
        // directly instead of waiting 45 ms for its timer, and everything is on the layers when
        // this returns.
        PutInRing(Parts(terminal).Ring(), bytes);
        form->Timer2Timer();
    }
    // Timer1's tick, a tick's time after the last one, as the timer brings it.
    void Tick()
    {
        // The clock moves before the tick, by the status timer's own 15 ms interval, because code
        // that compares times would otherwise see no time pass between two ticks.
        clock.Advance(15);
        form->Timer1Timer();
    }
    // Where the text and graphics layers begin below the status row. Pixel checks on a grab of the
    // whole window add this to a layer's y, so layer row 200 is window row Top() + 200.
    int Top() const { return form->Label1->height() + 2; }
    // The history's scroll bar stands beside the layers.
    int Bar() const { return form->HistoryScroller->width(); }
};

TEST_F(MainWindow, StartsWithABlackScreenUnderTheStatusRowAndTheCursorHome)
{
    // At the default 9-point font a cell is 8 by 12 pixels, so 80 columns by 24 rows give layers
    // of 640 by 288.
    Create();
    EXPECT_EQ(form->Image1->geometry(), QRect(0, Top(), 640, 288));
    EXPECT_EQ(form->Image2->geometry(), QRect(0, Top(), 640, 288));
    EXPECT_EQ(form->size(), QSize(640 + Bar(), Top() + 288));
    EXPECT_EQ(form->Cursor->geometry(), QRect(0, Top(), 8, 12));
    EXPECT_EQ(form->Cursor->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_FALSE(form->Image2->isVisible()) << "the overlay waits for the first graphics command";
    EXPECT_FALSE(form->Memo1->isVisible());
    EXPECT_FALSE(form->Memo1->isEnabled());
    EXPECT_TRUE(form->Timer(WindowTimer::StatusTick)->isActive());
    EXPECT_EQ(form->Timer(WindowTimer::StatusTick)->interval(), 15);
    EXPECT_EQ(form->Timer(WindowTimer::DrainTick)->interval(), 45);
    EXPECT_EQ(form->Timer(WindowTimer::PasteStep)->interval(), 100);
    EXPECT_EQ(form->Timer4->interval(), 200);
    EXPECT_FALSE(form->Timer4->isActive());
    // The grab renders the window with its child widgets into an image. The point (100, 100) of
    // the layers lies outside the 8 by 12 cursor cell at the home position, and (3, 5) lies inside
    // it.
    const QImage shot = form->grab().toImage();
    EXPECT_EQ(shot.pixelColor(100, Top() + 100), QColor(Qt::black));
    EXPECT_EQ(shot.pixelColor(3, Top() + 5), QColor(Qt::red)) << "the cursor block";
}

// The block paints its own colour: every pixel of its cell is red over the
// text, wherever the cursor goes, and the cell it left shows its text again.
TEST_F(MainWindow, TheCursorBlockCoversItsWholeCellInRedWhereverItMoves)
{
    // The screen is filled with letters first, so that a block that let the text show through, or
    // left part of itself behind, would change the count of red pixels.
    Create();
    std::string screen = "\x1b[2J";
    // The last row gets 79 letters instead of 80. The bottom right cell stays blank, so filling it
    // cannot wrap and push the screen up a row.
    for (int row = 1; row <= 24; ++row)
        screen += "\x1b[" + std::to_string(row) + ";1H" + std::string(row == 24 ? 79 : 80, 'M');
    Receive(screen);
    // Counts the exactly red pixels of one 8 by 12 cell. A cell fully covered by the block gives
    // 96 and a cell without it gives 0, since the text on this screen is not red.
    const auto redPixels = [](const QImage& shot, QPoint topLeft) {
        int red = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 8; ++x)
                red += shot.pixelColor(topLeft + QPoint(x, y)) == QColor(Qt::red);
        return red;
    };
    // A default QPoint is (0, 0), which isNull() reports as true, so the first round has no
    // earlier cell to check. Later values have a y of at least Top(), so they are not taken for
    // null.
    QPoint left;
    uint32_t second = 10000;
    // The cells include the bottom right corner and two neighbours. Going from column 40 to 41
    // shows that the block neither spills into the next cell nor leaves an edge in the last one.
    // Column 80, row 24 is pixel (632, Top() + 276).
    for (const auto& [column, row] : {std::pair{2, 1}, std::pair{80, 24}, std::pair{40, 12}, std::pair{41, 12}}) {
        SCOPED_TRACE(std::to_string(column) + "," + std::to_string(row));
        Receive("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
        second += 1000;
        // Each round starts on a whole second, 11000 first, and the tick adds 15 ms. That leaves
        // the time well inside the half second in which the blinking block is shown.
        clock.Set(second); // the first half of a second: the block is on
        Tick();
        const QPoint cell((column - 1) * 8, Top() + (row - 1) * 12);
        ASSERT_EQ(form->Cursor->pos(), cell);
        const QImage shot = form->grab().toImage();
        EXPECT_EQ(redPixels(shot, cell), 8 * 12);
        if (!left.isNull()) {
            EXPECT_EQ(redPixels(shot, left), 0) << "the cell the block left";
        }
        left = cell;
    }
}

TEST_F(MainWindow, AStoredTwelvePointFontGivesTheLargerScreen)
{
    // Stored before the window exists, as the font is read while it starts. Cells of 12 by 16
    // pixels make 80 by 24 of them 960 by 384.
    settings.Store().WriteInteger(QStringLiteral("FontSize"), 12);
    Create();
    EXPECT_EQ(form->Image1->size(), QSize(960, 384));
    EXPECT_EQ(form->size(), QSize(960 + Bar(), Top() + 384));
    EXPECT_EQ(form->Cursor->size(), QSize(12, 16));
}

TEST_F(MainWindow, ReceivedTextAndGraphicsShowOnTheWindow)
{
    Create();
    // The literal before ARC is split because a hex escape takes in every hex digit that follows,
    // and A is one. INK sets the colour for the command after it. The arc's box runs from (220,
    // 60) to (420, 260), so its top is at x = (220 + 420) / 2 = 320, y = 60, the point checked
    // last.
    Receive("\x1b[2J\x1b[1;1H\x1b[32mGREEN\x1b[0m white\r\n"
            "\x10INK,255,255,0,1\r\n\x10LINE 0,200,639,200\r\n"
            "\x10INK,0,128,255,2\r\n\x10" "ARC 220,60,420,260,0,270\r\n");
    EXPECT_TRUE(form->Image2->isVisible());
    const QImage shot = form->grab().toImage();
    shot.save(QStringLiteral("/tmp/tarnwick-main-window.png"));
    EXPECT_EQ(shot.pixelColor(320, Top() + 200), QColor(255, 255, 0)) << "the line covers the text layer";
    EXPECT_EQ(shot.pixelColor(320, Top() + 150), QColor(Qt::black)) << "black overlay pixels are transparent";
    // Which pixels a glyph sets depends on the font, so the search takes the first bright green
    // one in the five 8-pixel cells of the word, x from 0 to 39.
    bool green = false;
    for (int x = 0; x < 40 && !green; ++x)
        for (int y = 0; y < 12 && !green; ++y)
            green = shot.pixelColor(x, Top() + y) == QColor(0, 255, 0);
    EXPECT_TRUE(green) << "bright green text in row 1";
    EXPECT_EQ(shot.pixelColor(320, Top() + 60), QColor(0, 128, 255)) << "the top of the arc";
}

TEST_F(MainWindow, ThePopupMenuHasEveryItemInOrder)
{
    Create();
    // Each item sits in its submenu, under its object name.
    for (const MenuRow& row : PopupMenuTable()) {
        // A row without a parent belongs to the popup menu itself, the others to the submenu of
        // their parent's item. Finding the item through its id and then in that menu ties the
        // table, the object names and the built menus together.
        QAction* action = form->Item(row.id);
        ASSERT_NE(action, nullptr) << row.name;
        EXPECT_EQ(action->objectName(), QString::fromLatin1(row.name));
        QMenu* home = row.parent ? form->Item(*row.parent)->menu() : form->PopupMenu1;
        EXPECT_TRUE(home->actions().contains(action)) << row.name;
    }
    EXPECT_EQ(form->Item(MenuId::Connect)->text(), QStringLiteral("CONNECT"));
    EXPECT_EQ(form->Item(MenuId::Connect)->toolTip(), QStringLiteral("connect to remote system"));
    EXPECT_EQ(form->Item(MenuId::Font9pt)->text(), QStringLiteral("Terminal   9pt  (640 x 288)"));
    EXPECT_TRUE(form->Item(MenuId::ColourRed)->actionGroup()->isExclusive());
    EXPECT_FALSE(form->Item(MenuId::FontManual)->isCheckable()) << "manual is outside the radio group";

    // The handler that runs before the menu opens is called directly. It sets what is visible and
    // enabled from the terminal's state, so no menu has to be shown, but it must be called again
    // after each change of state.
    form->PopupMenu1Popup();
    EXPECT_TRUE(form->Item(MenuId::Connect)->isVisible());
    EXPECT_FALSE(form->Item(MenuId::Disconnect)->isVisible());
    EXPECT_FALSE(form->Item(MenuId::StopLog)->isVisible());
    EXPECT_FALSE(form->Item(MenuId::CancelPaste)->isVisible());
    // In the checking state DISCONNECT takes the place of CONNECT but cannot be chosen yet. The
    // state is set by hand, with no port behind it, and is put back to Offline at the end.
    Parts(terminal).Status().LinkState = SerialCheck;
    form->PopupMenu1Popup();
    EXPECT_FALSE(form->Item(MenuId::Connect)->isVisible());
    EXPECT_TRUE(form->Item(MenuId::Disconnect)->isVisible());
    EXPECT_FALSE(form->Item(MenuId::Disconnect)->isEnabled());
    Parts(terminal).Status().LinkState = Offline;
}

TEST_F(MainWindow, ClearCommandsFromTheMenu)
{
    Create();
    // Four letters leave the cursor at column 5. The plot command draws on the other layer and
    // does not move it, which the checks on the text cursor below depend on.
    Receive("text\x10PLOT,5,5\r\n");
    ASSERT_TRUE(form->Image2->isVisible());
    form->Item(MenuId::ClearGfx)->trigger();
    EXPECT_FALSE(form->Image2->isVisible());
    EXPECT_EQ(Parts(terminal).Gfx().Pixel(5, 5), 0u);
    Receive("\x10PLOT,6,6\r\n");
    EXPECT_TRUE(form->Image2->isVisible()) << "the next command shows the overlay again";

    form->Item(MenuId::ClearText)->trigger();
    EXPECT_EQ(Parts(terminal).Text().ScreenChars(1, 1), ' ');
    EXPECT_EQ(Parts(terminal).Text().CursorColumn, 5) << "the cursor does not move";

    // The bytes are put in the ring without a drain, so they are still waiting when the ring is
    // cleared. Had any survived, the next drain would draw a z at column 5 of row 1 where the test
    // expects the a of the new text.
    PutInRing(Parts(terminal).Ring(), std::string(1000, 'z'));
    form->Item(MenuId::ClearRing)->trigger();
    EXPECT_TRUE(Parts(terminal).Ring().Empty());
    Receive("after");
    EXPECT_EQ(Parts(terminal).Text().ScreenChars(5, 1), 'a');
}

TEST_F(MainWindow, TheCommandWindowOpensFromTheMenuAndListsSequences)
{
    Create();
    TForm2 form2(Parts(terminal).Trace());
    TForm3 form3;
    form->AttachForms(&form2, &form3);
    form->Item(MenuId::CommandWindow)->trigger();
    EXPECT_TRUE(form2.isVisible());
    // Three sequences arrive in one read and each gets a numbered line of its own. The status
    // request with 7 is listed as FAIL, which shows that sequences the terminal does not carry out
    // are listed too.
    Receive("\x1b[2J\x1b[7n\x10LINE 1,1,5,5\r\n");
    ASSERT_EQ(form2.RichEdit1->document()->blockCount(), 3);
    EXPECT_EQ(form2.RichEdit1->document()->findBlockByNumber(0).text(), QStringLiteral("000001  PASS: <ESC>[2J"));
    EXPECT_EQ(form2.RichEdit1->document()->findBlockByNumber(1).text(), QStringLiteral("000002  FAIL: <ESC>[7n"));
    EXPECT_EQ(form2.RichEdit1->document()->findBlockByNumber(2).text(),
              QStringLiteral("000003  PASS: <DLE>LINE 1,1,5,5"));
    form2.grab().save(QStringLiteral("/tmp/tarnwick-command-window.png"));
}

} // namespace

namespace {

TEST_F(MainWindow, PresetFontsResizeTheWindowAndMarkTheirItem)
{
    Create();
    using enum MenuId;
    // The window starts at 9 points, so each choice in this order is a real change and the last
    // one shrinks the window again. The cells are 12 by 16, 10 by 18 and 8 by 12 pixels, times 80
    // columns and 24 rows.
    const std::tuple<MenuId, QSize> presets[] = {
        {Font12pt, QSize(960, 384)}, {Font14pt, QSize(800, 432)}, {Font9pt, QSize(640, 288)}};
    for (const auto& [item, size] : presets) {
        SCOPED_TRACE(MenuRowOf(item).name);
        form->Item(item)->trigger();
        EXPECT_EQ(form->Image1->size(), size);
        EXPECT_EQ(form->size(), QSize(size.width() + Bar(), Top() + size.height()));
        form->PopupMenu1Popup();
        // All three marks are checked after each choice, so a preset that keeps its mark when
        // another is chosen is caught as well as one that fails to get it.
        for (const MenuId other : {Font9pt, Font12pt, Font14pt})
            EXPECT_EQ(form->Item(other)->isChecked(), other == item) << MenuRowOf(other).name;
    }
}

TEST_F(MainWindow, AManualFontUnmarksEveryPresetAndColourAndDimmingAreMarked)
{
    Create();
    form->Item(MenuId::Font12pt)->trigger();
    // The answers are queued before the trigger because the dialogs run inside it: the font, then
    // the width typed as 11, then the Yes. The width typed is the cell width used, so the layer
    // becomes 11 * 80 = 880 pixels wide.
    dialogs.fontAnswers.push_back(QFont(QStringLiteral("DejaVu Sans Mono"), 10));
    dialogs.inputAnswers.push_back(QStringLiteral("11"));
    dialogs.messageAnswers.push_back(MsgResult::Yes);
    form->Item(MenuId::FontManual)->trigger();
    EXPECT_EQ(form->Image1->width(), 11 * 80);
    form->PopupMenu1Popup();
    for (const MenuId preset : {MenuId::Font9pt, MenuId::Font12pt, MenuId::Font14pt})
        EXPECT_FALSE(form->Item(preset)->isChecked()) << MenuRowOf(preset).name;

    form->Item(MenuId::ColourBlue)->trigger();
    form->Item(MenuId::DimBright2)->trigger();
    form->PopupMenu1Popup();
    EXPECT_TRUE(form->Item(MenuId::ColourBlue)->isChecked());
    EXPECT_FALSE(form->Item(MenuId::ColourWhite)->isChecked());
    EXPECT_TRUE(form->Item(MenuId::DimBright2)->isChecked());
    // The menu's choices reach the text layer itself: blue is colour 4 of the ANSI order, and the
    // second dimming item gives option 2.
    EXPECT_EQ(Parts(terminal).Text().DefaultFg, 4);
    EXPECT_EQ(Parts(terminal).Text().DimOption, 2);
}

TEST_F(MainWindow, TheCopyViewShowsASnapshotAndOnlyEnterOrEscapeLeaveIt)
{
    Create();
    // The high bytes are code page 437: C4 is a horizontal line, B3 a vertical one and 82 an e
    // with an acute accent. The copy view has to give them as Unicode, so that pasted text reads
    // as the screen does.
    Receive("first row\r\n\xc4\xc4\xb3 caf\x82");
    form->Item(MenuId::SelectAndCopy)->trigger();
    ASSERT_TRUE(form->Memo1->isVisible());
    EXPECT_TRUE(terminal.CopyViewShown());
    const QString snapshot = form->Memo1->toPlainText();
    EXPECT_TRUE(snapshot.startsWith(QStringLiteral("first row\n\u2500\u2500\u2502 caf\u00e9\n")));
    // The 24 rows are joined by line feeds, which makes 23 of them and none after the last row.
    // Blank rows count too.
    EXPECT_EQ(snapshot.count(QLatin1Char('\n')), 23);

    Receive("more text");
    EXPECT_EQ(form->Memo1->toPlainText(), snapshot) << "the view does not follow the screen";

    // The events go straight to the view, which takes the keys while it is open. Press and release
    // are sent separately because the view closes on a release, not on a press.
    QKeyEvent pressX(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QKeyEvent releaseX(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(form->Memo1, &pressX);
    QApplication::sendEvent(form->Memo1, &releaseX);
    EXPECT_TRUE(form->Memo1->isVisible()) << "other keys leave the view open";
    EXPECT_EQ(Parts(terminal).Text().ScreenChars(1, 3), ' ') << "and are not echoed";

    QKeyEvent pressEnter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QKeyEvent releaseEnter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(form->Memo1, &pressEnter);
    QApplication::sendEvent(form->Memo1, &releaseEnter);
    EXPECT_FALSE(form->Memo1->isVisible());
    EXPECT_FALSE(terminal.CopyViewShown());
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
    // Row 2 held 8 characters and the text that arrived while the view was open added 9, so the
    // cursor stands at 18. An echoed Enter would have taken it back to column 1.
    EXPECT_EQ(Parts(terminal).Text().CursorColumn, 18) << "the Enter that closed the view was not echoed";
}

TEST_F(MainWindow, TheSerialLineSubmenuHasFourRadioGroupsAndThreeCheckItemsMarkedFromTheStoredLine)
{
    // The stored text names the data bits, parity and stop bit and switches DTR off. What it
    // leaves out takes its default, here no flow control and RTS on, as the marks below show.
    settings.Store().WriteString(QStringLiteral("SerialLine"), QStringLiteral("7E1:dtr=off"));
    Create();
    using enum MenuId;
    QMenu* line = form->Item(LineMenu)->menu();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(form->Item(LineMenu)->text(), QStringLiteral("serial line"));
    QStringList captions;
    for (QAction* action : line->actions())
        if (!action->isSeparator())
            captions << action->text();
    EXPECT_EQ(captions, (QStringList{"7 data bits", "8 data bits", "no parity", "even parity", "odd parity",
                                     "1 stop bit", "2 stop bits", "no flow control", "RTS/CTS", "XON/XOFF", "DTR on",
                                     "RTS on", "keep DTR after disconnect", "CTS", "DSR", "DCD", "RI"}));
    // One item of each group stands for the group. The groups have to be separate objects as well,
    // since a shared one would clear the data bits when a parity is chosen.
    for (const MenuId id : {LineData7, LineParityNone, LineStop1, LineFlowNone})
        EXPECT_TRUE(form->Item(id)->actionGroup()->isExclusive()) << MenuRowOf(id).name;
    EXPECT_NE(form->Item(LineData7)->actionGroup(), form->Item(LineParityNone)->actionGroup());
    EXPECT_NE(form->Item(LineStop1)->actionGroup(), form->Item(LineFlowNone)->actionGroup());
    for (const MenuId id : {LineDtrOn, LineRtsOn, LineKeepDtr}) {
        EXPECT_TRUE(form->Item(id)->isCheckable()) << MenuRowOf(id).name;
        EXPECT_EQ(form->Item(id)->actionGroup(), nullptr) << MenuRowOf(id).name;
    }

    form->PopupMenu1Popup();
    // Collects the marked items of this submenu in table order, so a whole expected list can be
    // compared at once and a mark too many fails like one that is missing.
    auto marked = [&] {
        std::vector<MenuId> ids;
        for (const MenuRow& row : PopupMenuTable())
            if (row.parent == LineMenu && form->Item(row.id)->isChecked())
                ids.push_back(row.id);
        return ids;
    };
    EXPECT_EQ(marked(), (std::vector{LineData7, LineParityEven, LineStop1, LineFlowNone, LineRtsOn}));

    // Each radio choice replaces its neighbour in the same group alone: 8 data bits leave even
    // parity and the one stop bit as they were, and RTS/CTS takes the place of no flow control.
    form->Item(LineData8)->trigger();
    form->Item(LineFlowRtsCts)->trigger();
    form->Item(LineDtrOn)->trigger();
    form->Item(LineKeepDtr)->trigger();
    form->PopupMenu1Popup();
    EXPECT_EQ(marked(),
              (std::vector{LineData8, LineParityEven, LineStop1, LineFlowRtsCts, LineDtrOn, LineRtsOn, LineKeepDtr}));
    EXPECT_FALSE(form->Item(LineRtsOn)->isEnabled()) << "RTS/CTS drives RTS";
    // The whole line is written back as one text. Keeping DTR after a disconnect becomes
    // hupcl=off, and RTS has no entry of its own while RTS/CTS drives it, although its item stays
    // marked.
    EXPECT_EQ(settings.Store().ReadString(QStringLiteral("SerialLine")),
              QStringLiteral("8E1:rtscts:dtr=on:hupcl=off"));
}

TEST_F(MainWindow, TheLinkLabelShowsTheLineInForceAndSaysWhenTheRemoteSideHoldsTheOutput)
{
    PtyPair pty;
    Create();
    // Both positions are taken before the link opens, while the label has its resting width. The
    // growth and the return to the old layout are measured against them.
    const int designedRight = form->width();
    const int logLabelLeft = form->Label6->x();
    ASSERT_TRUE(Parts(terminal).Connection().OpenSerialTarget(pty.Name() + QStringLiteral(":9600:8N2:xonxoff")));
    Tick();
    EXPECT_TRUE(form->Label5->isVisible());
    EXPECT_EQ(form->Label5->text(), QStringLiteral("online 8N2 XON/XOFF"));
    EXPECT_EQ(form->Label5->toolTip(), QStringLiteral("online/offline status: 8N2 XON/XOFF"));
    // The label is 70 pixels wide at rest, the width it goes back to after the disconnect. What it
    // gains beyond that is how far the label beside it has to move.
    const int growth = form->Label5->width() - 70;
    EXPECT_GE(form->Label5->width(), form->Label5->sizeHint().width()) << "the whole text shows";
    EXPECT_EQ(form->Label6->x(), logLabelLeft + growth) << "the labels to its right move along";
    EXPECT_GE(form->width(), form->Label8->x() + 49);
    EXPECT_GE(form->width(), designedRight);

    // The line's flow control takes the XOFF out of the input, so it is not counted as queued. The
    // m sent behind it is: once that one byte is there, the XOFF before it has been handled and
    // the output is held.
    pty.Send({0x13, 'm'}); // XOFF
    ASSERT_TRUE(pty.WaitQueued(1));
    Tick();
    // The key gives the terminal a byte to send while the output is held. The tick after it is
    // what brings the hold into the tooltip.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(form.get(), &press);
    Tick();
    EXPECT_EQ(form->Label5->toolTip(), QStringLiteral("online/offline status: 8N2 XON/XOFF; output held by the remote side"));
    Receive("\x1b[2J\x1b[1;1Hstill drawn");
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "still drawn") << "the window goes on while its output waits";

    // As with the XOFF, the byte waited for is the letter behind the control byte. After the
    // release the held x has to come out at the far end, neither lost nor needing another key.
    pty.Send({0x11, 'n'}); // XON
    ASSERT_TRUE(pty.WaitQueued(1));
    Tick();
    Tick();
    const auto sent = pty.Take(1);
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "x");
    EXPECT_EQ(form->Label5->toolTip(), QStringLiteral("online/offline status: 8N2 XON/XOFF"));
    form->grab().save(QStringLiteral("/tmp/tarnwick-line-label.png"));

    TForm3 connectDialog;
    form->AttachForms(nullptr, &connectDialog);
    form->Item(MenuId::Disconnect)->trigger(); // DISCONNECT
    Tick();
    EXPECT_FALSE(form->Label5->isVisible());
    // The hidden label is reset too: a plain text, the resting width and the neighbour at its old
    // place, so the next link does not start from this one's layout.
    EXPECT_EQ(form->Label5->text(), QStringLiteral("online"));
    EXPECT_EQ(form->Label5->width(), 70);
    EXPECT_EQ(form->Label6->x(), logLabelLeft);
}

} // namespace

namespace {

// ----- the hint on how to begin

// Pixels where the window shows something the text layer does not hold,
// the cursor block aside.
int HintPixels(TForm1& form)
{
    // The window's image holds the hint and the cursor block over the text, while the layer's own
    // image holds the text alone, so pixels that differ outside the cursor come from the hint. It
    // assumes an overlay that is hidden or draws nothing, as graphics would differ as well. Layer
    // point (x, y) is window point at + (x, y).
    const QImage shot = form.grab().toImage();
    const QImage layer = form.Image1->grab().toImage();
    const QPoint at = form.Image1->pos();
    const QRect cursor = form.Cursor->geometry();
    int differ = 0;
    for (int y = 0; y < layer.height(); ++y)
        for (int x = 0; x < layer.width(); ++x)
            if (!cursor.contains(at.x() + x, at.y() + y))
                differ += shot.pixel(at.x() + x, at.y() + y) != layer.pixel(x, y);
    return differ;
}

TEST_F(MainWindow, TheFirstRunHintShowsOverTheEmptyScreenAndIsNoPartOfIt)
{
    Create();
    ASSERT_TRUE(form->Hint->isVisible());
    EXPECT_TRUE(form->Hint->text().contains(QStringLiteral("Right-click")));
    EXPECT_TRUE(form->Hint->text().contains(QStringLiteral("CONNECT")));
    EXPECT_TRUE(form->Hint->text().contains(QStringLiteral("tarnwick ttyUSB0:115200")));
    EXPECT_EQ(form->Hint->geometry(), form->Image1->geometry()) << "over the screen, centred in it";
    // The hint covers the whole screen area, so it has to let the mouse through. Otherwise it
    // would take the very right click it asks for.
    EXPECT_TRUE(form->Hint->testAttribute(Qt::WA_TransparentForMouseEvents));
    form->grab().save(QStringLiteral("/tmp/tarnwick-first-run-hint.png"));
    // The exact number depends on the font the platform has, so the check asks for clearly more
    // than a few stray pixels.
    EXPECT_GT(HintPixels(*form), 100) << "the window shows it";
    for (int row = 1; row <= TextLayer::kRows; ++row)
        EXPECT_EQ(ScreenRow(Parts(terminal).Text(), row), "") << "nor in ScreenChars, row " << row;
    // A sample of the layer is enough, as a hint drawn into it would cover many pixels. It starts
    // at y = 20, below the first text row, which ends at y = 11.
    const QImage layer = form->Image1->grab().toImage();
    for (int y = 20; y < layer.height(); y += 7)
        for (int x = 0; x < layer.width(); x += 5)
            ASSERT_EQ(layer.pixelColor(x, y), QColor(Qt::black)) << "the text layer stays blank at " << x << "," << y;
}

TEST_F(MainWindow, TheFirstRunHintGoesAtTheFirstRightClick)
{
    Create();
    ASSERT_TRUE(form->Hint->isVisible());
    // A left click is no way to the menu.
    QTest::mouseClick(form.get(), Qt::LeftButton, Qt::NoModifier, QPoint(200, Top() + 100));
    EXPECT_TRUE(form->Hint->isVisible());
    // The close is queued before the click and runs from the event loop once the menu is up, so
    // the open menu does not wait for an operator.
    QTimer::singleShot(0, form->PopupMenu1, [this] { form->PopupMenu1->close(); });
    QTest::mouseClick(form.get(), Qt::RightButton, Qt::NoModifier, QPoint(200, Top() + 100));
    EXPECT_FALSE(form->Hint->isVisible());
    EXPECT_EQ(HintPixels(*form), 0);
    // The status tick runs while the window is still offline with an empty screen, the same state
    // in which the hint was shown at first. Being dismissed has to outweigh that.
    form->Timer1Timer();
    EXPECT_FALSE(form->Hint->isVisible()) << "and stays gone";
}

TEST_F(MainWindow, TheFirstRunHintGoesAtTheFirstKeyBeforeItsEchoIsShown)
{
    Create();
    QTest::keyClick(form.get(), Qt::Key_H, Qt::NoModifier);
    EXPECT_FALSE(form->Hint->isVisible());
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "h") << "offline, the key is echoed";
}

TEST_F(MainWindow, TheFirstRunHintGoesAtAConnectAndNeverCoversTheRemoteSide)
{
    Create();
    // Port 0 lets the system pick a free one, so runs side by side do not collide. The test does
    // not accept the connection: the system completes it for a listening socket, which is all the
    // window needs to be online.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    TForm2 form2(Parts(terminal).Trace());
    TForm3 form3;
    form->AttachForms(&form2, &form3);
    // Queued before CONNECT is triggered, because the dialog holds the caller until it is closed.
    // The function runs inside the dialog's event loop, fills in the address with the port chosen
    // above and presses the button.
    QTimer::singleShot(0, &form3, [&] {
        form3.Label2Click();
        form3.Edit1->setText(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
        form3.Button3->click();
    });
    form->Item(MenuId::Connect)->trigger();
    ASSERT_EQ(Parts(terminal).Status().LinkState, NetworkOnline);
    EXPECT_FALSE(form->Hint->isVisible());
    Receive("READY\r\n");
    EXPECT_EQ(HintPixels(*form), 0);
    // The state is set directly, without a disconnect, to bring back the offline window with a
    // tick after it. The hint has to depend on having been connected, not on the state of the
    // moment.
    Parts(terminal).Status().LinkState = Offline; // the far end gone, or DISCONNECT
    form->Timer1Timer();
    EXPECT_FALSE(form->Hint->isVisible()) << "once connected, never again this run";
}

// ----- the command line's target, connected once the window shows

TEST_F(MainWindow, AStartUpTargetConnectsTheWindowAndTheStatusRowShowsIt)
{
    PtyPair pty;
    Create();
    TForm3 form3;
    form->AttachForms(nullptr, &form3);
    // The target goes in as text with its speed, the way the command line gives it. The connect
    // dialog is attached, so a start that fell back to asking would show it, and the check on its
    // visibility would fail.
    form->ConnectAtStart({.kind = StartTarget::Kind::Serial, .text = pty.Name() + QStringLiteral(":9600")});
    ASSERT_EQ(Parts(terminal).Status().LinkState, SerialOnline);
    EXPECT_FALSE(form->Hint->isVisible()) << "connected: the hint on how to begin is gone";
    EXPECT_FALSE(form3.isVisible());
    // The order matters: the bytes have to be queued on the line before the status tick polls it
    // into the ring, and the drain tick then draws what the ring holds.
    pty.Send({'R', 'E', 'A', 'D', 'Y'});
    ASSERT_TRUE(pty.WaitQueued(5));
    Tick();
    form->Timer2Timer();
    EXPECT_TRUE(form->Label5->isVisible());
    // The target names a speed but no line format, so the label keeps its plain text. A format
    // such as 8N2 would be shown behind it.
    EXPECT_EQ(form->Label5->text(), QStringLiteral("online"));
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "READY");
    form->PopupMenu1Popup();
    EXPECT_TRUE(form->Item(MenuId::Disconnect)->isVisible()) << "the menu offers DISCONNECT";
    EXPECT_FALSE(form->Item(MenuId::Connect)->isVisible());
}

TEST_F(MainWindow, AStartUpConnectThatFailsShowsItsMessageAndLeavesTheWindowOfflineWithoutTheDialog)
{
    Create();
    TForm3 form3;
    // The dialog asks for the list of ports as it opens, so replacing that function tells whether
    // it was opened at all, even if it has been closed again by the time of the checks.
    bool dialogShown = false;
    // Were it shown, it would be closed at once, so that the test ends.
    form3.PortsPresent = [&] {
        dialogShown = true;
        QTimer::singleShot(0, &form3, [&] { form3.reject(); });
        return std::vector<SerialPortEntry>{};
    };
    form->AttachForms(nullptr, &form3);
    form->ConnectAtStart({.kind = StartTarget::Kind::Serial, .text = QStringLiteral("/dev/tarnwick-no-such-port")});
    EXPECT_EQ(Parts(terminal).Status().LinkState, Offline);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(QStringLiteral("Serial I/O error: CreateFile failed")));
    // Both ticks run several times, as something left over from the failed start, a second message
    // or a dialog put off until later, would come up on one of them.
    for (int tick = 0; tick < 3; ++tick) {
        form->Timer1Timer();
        form->Timer2Timer();
    }
    EXPECT_FALSE(dialogShown) << "no connect dialog after the message";
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.inputs.empty()) << "nor the Shift box";
    EXPECT_FALSE(form->Label5->isVisible()) << "offline";
    EXPECT_FALSE(form->Hint->isVisible()) << "beside the error, the hint would repeat the form that failed";
    form->PopupMenu1Popup();
    EXPECT_TRUE(form->Item(MenuId::Connect)->isVisible()) << "the menu offers CONNECT";
}

// ----- the menu and its Alt shortcuts

TEST_F(MainWindow, EachMenuItemWithAnAltShortcutShowsItBesideItsUnchangedCaption)
{
    Create();
    for (const MenuRow& row : PopupMenuTable()) {
        SCOPED_TRACE(row.name);
        QAction* action = form->Item(row.id);
        // Separators and rows without a caption have no text to compare, but they still go through
        // the shortcut check below, which expects none from them.
        if (row.caption && row.kind != ItemKind::Separator) {
            EXPECT_EQ(action->text(), QString::fromUtf8(row.caption));
        }
        if (!row.altKey) {
            EXPECT_TRUE(action->shortcut().isEmpty());
            continue;
        }
        EXPECT_EQ(action->shortcut().toString(), QStringLiteral("Alt+%1").arg(QLatin1Char(row.altKey)));
        EXPECT_TRUE(action->isShortcutVisibleInContextMenu());
    }
    // Log and StopLog are two items for the two states of one function. The shortcut belongs to
    // the stopping one, so that pressing it with no log running cannot ask for a file.
    EXPECT_EQ(form->Item(MenuId::StopLog)->shortcut().toString(), QStringLiteral("Alt+L"));
    EXPECT_EQ(form->Item(MenuId::CancelPaste)->shortcut().toString(), QStringLiteral("Alt+Z"));
    EXPECT_TRUE(form->Item(MenuId::Log)->shortcut().isEmpty()) << "Alt+L never starts a log";

    // The menu as the operator sees it: captions, and the shortcuts beside.
    form->PopupMenu1Popup();
    // A menu lays out its items when it is shown, so it is opened and the events are processed
    // before its width and the place of an item are read.
    QMenu* clear = form->Item(MenuId::ClearMenu)->menu();
    clear->popup(QPoint(0, 0));
    QApplication::processEvents();
    clear->grab().save(QStringLiteral("/tmp/tarnwick-menu-shortcuts.png"));
    const QRect item = clear->actionGeometry(form->Item(MenuId::ClearGfx));
    EXPECT_GT(clear->width(), QFontMetrics(clear->font()).horizontalAdvance(QStringLiteral("GFX layer   Alt+C")))
        << "there is room for the shortcut column";
    EXPECT_FALSE(item.isEmpty());
    clear->close();
}

TEST_F(MainWindow, AnAltShortcutStillActsOnItsReleaseNotThroughTheMenu)
{
    Create();
    QTemporaryDir dir;
    ASSERT_TRUE(Parts(terminal).Log().Start(dir.filePath(QStringLiteral("log.txt"))));
    // A shortcut handled by Qt's menu action would act on the press. The log still running after
    // the press shows that the window's own key handling has it, which acts on the release.
    QTest::keyPress(form.get(), Qt::Key_L, Qt::AltModifier);
    EXPECT_TRUE(Parts(terminal).Log().Logging) << "a press does nothing: the key acts when it is let go";
    QTest::keyRelease(form.get(), Qt::Key_L, Qt::AltModifier);
    EXPECT_FALSE(Parts(terminal).Log().Logging);

    // Once only: the menu's item was not triggered besides.
    int triggered = 0;
    // The counter is connected after the first round and a second log is started, so it sees one
    // complete press and release. An action that fired as well would count here, or would find the
    // log stopped and ask for a new file.
    QObject::connect(form->Item(MenuId::StopLog), &QAction::triggered, [&] { ++triggered; });
    ASSERT_TRUE(Parts(terminal).Log().Start(dir.filePath(QStringLiteral("log2.txt"))));
    QTest::keyClick(form.get(), Qt::Key_L, Qt::AltModifier);
    EXPECT_FALSE(Parts(terminal).Log().Logging);
    EXPECT_EQ(triggered, 0);
    EXPECT_TRUE(dialogs.fileOptions.empty()) << "and no dialog asked for a new log";
}

// Each shortcut the menu shows does what its item does: once by the item,
// once by the key on a window of its own.
TEST(MainWindowShortcuts, TheShortcutBesideAnItemDoesWhatTheItemDoes)
{
    // The before function brings about a state in which done is false, and done tells from the
    // terminal's state that the item has acted. The same pair serves the menu item and the key, so
    // both are held to one result.
    struct Case {
        MenuId item;
        std::function<void(Terminal&, const QString& folder)> before;
        std::function<bool(Terminal&)> done;
    };
    using enum MenuId;
    // A paste position of 1 is the start of the buffer and 0 means that no paste is running. The
    // clipboard's carriage return and line feed are a single carriage return in the paste buffer,
    // so RUN is 4 bytes there.
    const Case cases[] = {
        {StopLog, [](Terminal& t, const QString& folder) { Parts(t).Log().Start(folder + QStringLiteral("/log.txt")); },
         [](Terminal& t) { return !Parts(t).Log().Logging; }},
        {PasteClipboard, [](Terminal&, const QString&) { QGuiApplication::clipboard()->setText(QStringLiteral("RUN\r\n")); },
         [](Terminal& t) { return Parts(t).Paste().PastePos == 1 && Parts(t).Paste().PasteBuffer == "RUN\r"; }},
        {CancelPaste,
         [](Terminal& t, const QString&) {
             QGuiApplication::clipboard()->setText(QStringLiteral("LIST\r\n"));
             t.Paste(PasteSource::Clipboard);
         },
         [](Terminal& t) { return Parts(t).Paste().PastePos == 0; }},
        {ClearGfx, [](Terminal& t, const QString&) { Receive(t, "\x10PLOT,5,5\r\n"); },
         [](Terminal& t) { return !Parts(t).Gfx().Visible && Parts(t).Gfx().Pixel(5, 5) == 0u; }},
        {ClearText, [](Terminal& t, const QString&) { Receive(t, "abc"); },
         [](Terminal& t) { return ScreenRow(Parts(t).Text(), 1).empty(); }},
        {ClearRing, [](Terminal& t, const QString&) { PutInRing(Parts(t).Ring(), "waiting"); },
         [](Terminal& t) { return Parts(t).Ring().Empty(); }},
        {SendBreak, [](Terminal&, const QString&) {}, [](Terminal& t) { return Parts(t).BreakElapsed() == 0; }},
    };
    std::set<MenuId> covered;
    for (const Case& c : cases) {
        const MenuRow& row = MenuRowOf(c.item);
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.altKey, 0);
        covered.insert(c.item);
        for (const bool byKey : {false, true}) {
            SCOPED_TRACE(byKey ? "by the key" : "by the item");
            // The folder is declared first and so is removed last, after the window and the
            // terminal that may still have a log file open in it.
            QTemporaryDir dir;
            TerminalRig rig({.started = false});
            TForm1 form(rig.terminal);
            form.show();
            c.before(rig.terminal, dir.path());
            // Without this check a case whose state already counted as done would pass with
            // neither the item nor the key doing anything.
            ASSERT_FALSE(c.done(rig.terminal));
            // The table holds the shortcut as a capital letter. Qt numbers its letter keys by the
            // same codes, so the letter can be used as the key directly.
            if (byKey)
                QTest::keyClick(&form, static_cast<Qt::Key>(row.altKey), Qt::AltModifier);
            else
                form.Item(c.item)->trigger();
            EXPECT_TRUE(c.done(rig.terminal));
        }
    }
    // Keeps the cases complete: a row given a shortcut later fails here by its name until a case
    // for it is added above.
    for (const MenuRow& row : PopupMenuTable()) {
        if (row.altKey) {
            EXPECT_TRUE(covered.count(row.id)) << row.name << " shows a shortcut no case tries";
        }
    }
    // The clipboard belongs to the whole program, so text left in it could be pasted by a test
    // that runs later.
    QGuiApplication::clipboard()->clear();
}

// ----- the command window

TEST_F(MainWindow, OpeningTheCommandWindowLeavesTheKeysWithTheMainWindow)
{
    Create();
    form->activateWindow();
    QApplication::processEvents();
    TForm2 form2(Parts(terminal).Trace());
    TForm3 form3;
    form->AttachForms(&form2, &form3);
    form->Item(MenuId::CommandWindow)->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(form2.isVisible());
    EXPECT_EQ(QApplication::activeWindow(), form.get());
    // The key goes to whichever widget has the focus, with the main window as the fallback. If the
    // command window had taken the focus, the x would end up there and the terminal's first row
    // would stay empty.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : form.get(), Qt::Key_X);
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "x") << "a key typed now reaches the terminal";
}

} // namespace

// The window that grows: the layers at a whole zoom, centred on black, with
// the history's scroll bar beside them; looking back through the history;
// the link label while a lost adapter is waited for.
namespace {

class GrowingWindow : public MainWindow {
protected:
    // Created with a screen of this size; the offscreen one is small.
    void CreateOn(QSize screen)
    {
        form = std::make_unique<TForm1>(terminal, nullptr, screen);
        form->show();
    }
    std::string Listing(int lines)
    {
        // Each line is numbered and ends in a carriage return and line feed, so a row read back
        // from the history can be told from its neighbours and the cursor ends on an empty row.
        std::string text;
        for (int i = 1; i <= lines; ++i)
            text += std::to_string(i) + " PRINT \"LINE " + std::to_string(i) + "\"\r\n";
        return text;
    }
    void Wheel(QWidget* over, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // A delta of 120 is one notch of a common wheel, positive away from the operator. The
        // event is sent straight to the given widget and handled before the call returns, so
        // results can be read at once.
        QWheelEvent wheel(QPointF(2, 2), QPointF(over->mapToGlobal(QPoint(2, 2))), QPoint(), QPoint(0, delta),
                          Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &wheel);
    }
    void Press(QWidget* on, QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        // Qt's press event names the button both as the cause and among the buttons held, while
        // the release names it as the cause alone. Both go to the same widget, as the mouse grab
        // of a real press would have it.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), QPointF(on->mapToGlobal(at)), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(on, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), QPointF(on->mapToGlobal(at)), button,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(on, &release);
    }
    void Move(QPoint at)
    {
        // Sent to the window itself with no button held, in window coordinates, so the window has
        // to take off the layers' position and the zoom to arrive at a cell.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(form->mapToGlobal(at)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(form.get(), &move);
    }
    QPoint MouseCell() { return {Parts(terminal).MouseInput().MouseColumn, Parts(terminal).MouseInput().MouseRow}; }
};

TEST_F(GrowingWindow, ZoomItemsSizeTheWindowAndEveryLayerPixelBecomesABlock)
{
    CreateOn({4000, 3000});
    Receive("\x1b[31mRED\x1b[0m text\r\n\x10INK,255,255,0,1\r\x10PLOT,100,100\r");
    // The order makes every choice a change and ends with the way back to the original size. At x3
    // the layers are 1920 by 864, for which the 4000 by 3000 screen has room.
    for (const int zoom : {2, 3, 1}) {
        SCOPED_TRACE(zoom);
        form->Item(zoom == 1 ? MenuId::Zoom1 : zoom == 2 ? MenuId::Zoom2 : MenuId::Zoom3)->trigger();
        EXPECT_EQ(form->Zoom(), zoom);
        EXPECT_EQ(form->size(), QSize(640 * zoom + Bar(), Top() + 288 * zoom));
        EXPECT_EQ(form->Image1->geometry(), QRect(0, Top(), 640 * zoom, 288 * zoom));
        EXPECT_EQ(form->Image2->geometry(), form->Image1->geometry());
        EXPECT_EQ(form->HistoryScroller->geometry(), QRect(640 * zoom, Top(), Bar(), 288 * zoom));
        EXPECT_EQ(form->Cursor->size(), QSize(8 * zoom, 12 * zoom));
        EXPECT_EQ(form->Label1->height() + 2, Top()) << "the status row keeps its size";
        EXPECT_EQ(settings.Store().ReadInteger(QStringLiteral("Zoom")), zoom);
        form->PopupMenu1Popup();
        EXPECT_TRUE(form->Item(zoom == 1 ? MenuId::Zoom1 : zoom == 2 ? MenuId::Zoom2 : MenuId::Zoom3)
                        ->isChecked());
        const QImage shot = form->grab().toImage();
        // The terminal's text layer keeps its own size and serves as the reference: layer pixel
        // (x, y) has to fill the whole block that starts at (x * zoom, y * zoom). The mask drops
        // the alpha byte, as the layer's pixel holds the colour alone. The first cell, where the
        // cursor block starts out, is left out.
        const TextLayer& text = Parts(terminal).Text();
        // Every layer pixel of the first cells is a ZxZ block of one colour, no smoothing.
        for (int y = 0; y < 12; ++y)
            for (int x = 8; x < 40; ++x)
                for (int dy = 0; dy < zoom; ++dy)
                    for (int dx = 0; dx < zoom; ++dx)
                        ASSERT_EQ(shot.pixel(x * zoom + dx, Top() + y * zoom + dy) & 0xFFFFFF, text.Pixel(x, y))
                            << x << "," << y;
        // The last pixel in the top row of the block is checked, so a plot drawn as a single pixel
        // would fail. For zoom 3 that is x = 302, y = Top() + 300.
        EXPECT_EQ(shot.pixelColor(100 * zoom + zoom - 1, Top() + 100 * zoom), QColor(255, 255, 0))
            << "the overlay at the same zoom";
        EXPECT_EQ(Parts(terminal).Gfx().GfxWidth(), 640) << "the remote side's layer keeps its size";
    }
}

TEST_F(GrowingWindow, TheZoomUsedIsWhatTheScreenHasRoomForAndTheStoredOneStays)
{
    // At x3 the layers alone would be 1920 pixels wide on a screen of 1400, while x2 needs 1280
    // and the bar. The zoom in use is worked out again for each font, and the stored 3 stays as
    // the wish.
    settings.Store().WriteInteger(QStringLiteral("Zoom"), 3);
    CreateOn({1400, 900});
    EXPECT_EQ(form->Zoom(), 2) << "x3 would not fit a 1400x900 screen";
    EXPECT_EQ(form->size(), QSize(1280 + Bar(), Top() + 576));
    EXPECT_EQ(Parts(terminal).Display().Zoom, 3);
    form->Item(MenuId::Font12pt)->trigger(); // 960x384 cells: x2 no longer fits
    EXPECT_EQ(form->Zoom(), 1);
    EXPECT_EQ(form->size(), QSize(960 + Bar(), Top() + 384));
    form->Item(MenuId::Font9pt)->trigger();
    EXPECT_EQ(form->Zoom(), 2) << "the stored zoom comes back where it fits";
}

TEST_F(GrowingWindow, AResizedWindowCentresTheLargestZoomThatFitsOnBlack)
{
    CreateOn({4000, 3000});
    // Below the status row there is room for 951 / 288 = 3 whole zooms, and 2001 pixels hold 1920
    // and the bar. Of the 87 rows left over, 43 go above the layers, as the half is rounded down.
    const QSize odd(2001, Top() + 951);
    form->resize(odd);
    EXPECT_EQ(form->Zoom(), 3);
    const int left = (2001 - 1920 - Bar()) / 2;
    const int top = Top() + (951 - 864) / 2;
    EXPECT_EQ(form->Image1->geometry(), QRect(left, top, 1920, 864)) << "centred";
    EXPECT_EQ(form->HistoryScroller->geometry(), QRect(left + 1920, top, Bar(), 864)) << "the bar beside the screen";
    const QImage shot = form->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, Top() + 2), QColor(Qt::black)) << "black around the layers";
    EXPECT_EQ(shot.pixelColor(2000, odd.height() - 2), QColor(Qt::black));
    // The height would allow x3, but with the bar taken off the width is 1279, one less than two
    // times 640. The smaller of the two limits decides.
    form->resize(1279 + Bar(), Top() + 1000);
    EXPECT_EQ(form->Zoom(), 1) << "one pixel short of x2";
    EXPECT_EQ(form->minimumSize(), QSize(640 + Bar(), Top() + 288));
}

TEST_F(GrowingWindow, AMaximisedWindowStaysMaximisedAndOnlyItsZoomIsRecomputed)
{
    CreateOn({4000, 3000});
    form->setWindowState(Qt::WindowMaximized);
    QApplication::processEvents();
    ASSERT_TRUE(form->isMaximized());
    const QSize maximised = form->size();
    // The size of a maximised window is up to the platform, so the expected zoom is worked out
    // from what it gave. The lower bound of 1 covers a screen too small even for one whole zoom.
    const int zoom = std::max(1, std::min((maximised.width() - Bar()) / 640, (maximised.height() - Top()) / 288));
    EXPECT_EQ(form->Zoom(), zoom);
    EXPECT_EQ(form->Image1->geometry(), QRect((maximised.width() - 640 * zoom - Bar()) / 2,
                                              Top() + (maximised.height() - Top() - 288 * zoom) / 2, 640 * zoom,
                                              288 * zoom));
    // While maximised, a zoom item has to store its choice without resizing the window. If it
    // resized, the window would no longer fill the screen.
    form->Item(MenuId::Zoom3)->trigger();
    EXPECT_TRUE(form->isMaximized());
    EXPECT_EQ(form->size(), maximised);
    EXPECT_EQ(form->Zoom(), zoom);
    EXPECT_EQ(Parts(terminal).Display().Zoom, 3) << "stored for when the window is no longer maximised";
    form->Item(MenuId::Font9pt)->trigger(); // a font choice: still maximised
    EXPECT_TRUE(form->isMaximized());
    EXPECT_EQ(form->size(), maximised);
}

TEST_F(GrowingWindow, MouseCellsFollowTheZoom)
{
    CreateOn({4000, 3000});
    // A zoom of 0 marks the cases that come about by size. A default QSize is invalid and so
    // counts as empty, which tells the maximised case from the one with a size of its own.
    const struct {
        const char* name;
        int zoom;
        QSize size; // for neither a zoom item nor maximised: resized to this
    } cases[] = {{"x2", 2, {}}, {"x3", 3, {}}, {"maximised", 0, {}}, {"an odd size", 0, QSize(1999, 1001)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.zoom) {
            form->Item(c.zoom == 2 ? MenuId::Zoom2 : MenuId::Zoom3)->trigger();
        } else if (c.size.isEmpty()) {
            form->setWindowState(Qt::WindowMaximized);
            QApplication::processEvents();
        } else {
            // The case before leaves the window maximised, so that state is taken off first and
            // the resize then applies to a normal window.
            form->setWindowState(Qt::WindowNoState);
            form->resize(c.size);
        }
        const int z = form->Zoom();
        // At a size that is no whole zoom the layers are centred, so cells are counted from the
        // layer's corner and not from that of the window.
        const QPoint origin = form->Image1->pos();
        // The points sit on both sides of a cell's edge, where a rounding slip would show, and at
        // the last pixel of the last cell. At zoom 2 the last point is 643 pixels in: 643 / 16 =
        // 40, which is column 41 counted from 1.
        const struct {
            QPoint at;
            QPoint cell;
        } points[] = {
            {origin, {1, 1}},
            {origin + QPoint(8 * z - 1, 12 * z - 1), {1, 1}},
            {origin + QPoint(8 * z, 12 * z), {2, 2}},
            {origin + QPoint(640 * z - 1, 288 * z - 1), {80, 24}},
            {origin + QPoint(8 * z * 40 + 3, 12 * z * 10 + 5), {41, 11}},
        };
        for (const auto& p : points) {
            Move(p.at);
            EXPECT_EQ(MouseCell(), p.cell) << p.at.x() << "," << p.at.y();
        }
    }
}

// Counts the paint events a widget gets.
class PaintCounter final : public QObject {
public:
    // Watches the widget through an event filter, so the widget needs no change and stays owned by
    // the window.
    explicit PaintCounter(QWidget* watched) { watched->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Returning false passes the event on. The widget still paints, and the counting does not
        // alter what is being counted.
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Text scrolling past grows the history with every frame, mostly by less
// than a pixel of the slider: the bar is repainted when its look changes,
// and what it shows is always what a bar freshly painted would show.
TEST_F(GrowingWindow, TheHistoryBarIsRepaintedOnlyWhenWhatItShowsChanges)
{
    CreateOn({4000, 3000});
    // After three thousand lines a further line is a tiny part of the bar's range, so the five
    // that follow leave the slider on the same pixels.
    for (int part = 0; part < 3; ++part) {
        Receive(Listing(1000));
        Tick();
    }
    QApplication::processEvents();
    // The bar as the screen shows it, against the bar painted afresh now.
    const auto shown = [&] {
        // Reads the pixels already on the screen and asks for no repaint. A bar that skipped a
        // repaint it needed would therefore show its old look here and differ from the fresh one.
        const QRect place = form->HistoryScroller->geometry();
        return form->screen()->grabWindow(form->winId(), place.x(), place.y(), place.width(), place.height()).toImage();
    };
    // Grabbing the widget makes it paint itself anew. The format is converted because two QImages
    // of different formats do not compare as equal.
    const auto fresh = [&] { return form->HistoryScroller->grab().toImage().convertToFormat(shown().format()); };
    PaintCounter counter(form->HistoryScroller);
    for (int line = 0; line < 5; ++line) {
        Receive("one more line\r\n");
        Tick();
        QApplication::processEvents();
    }
    EXPECT_EQ(form->HistoryScroller->maximum(), Parts(terminal).Text().History().Count()) << "the range follows";
    // Read before fresh() is called below, as its grab paints the bar too and would be counted by
    // the filter.
    EXPECT_EQ(counter.paints, 0) << "the slider stayed where it was";
    EXPECT_EQ(shown(), fresh());

    form->HistoryScroller->setValue(0); // dragged to the top
    QApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    EXPECT_EQ(shown(), fresh());
    // Taken after the last fresh(), whose own painting is in the count by now, so an increase from
    // here on comes from moving the bar.
    const int paints = counter.paints;
    form->HistoryScroller->setValue(form->HistoryScroller->maximum());
    QApplication::processEvents();
    EXPECT_GT(counter.paints, paints) << "back at the end";
    EXPECT_EQ(shown(), fresh());
}

TEST_F(GrowingWindow, AListingScrolledBackToItsStartAndBackToLive)
{
    CreateOn({4000, 3000});
    // The line drawn at the end makes the overlay visible, so that its disappearance in the
    // history view and its return can be seen.
    Receive(Listing(200) + "\x10INK,255,0,0,1\r\n\x10LINE 0,0,639,287\r\n");
    const int history = Parts(terminal).Text().History().Count();
    // The 200 lines and the empty row the cursor stands on make 201 rows. The screen shows the
    // last 24, 23 of them lines, and the other 177 have gone into the history.
    ASSERT_EQ(history, 200 - 23);
    EXPECT_EQ(form->HistoryScroller->maximum(), history);
    // The bar's value counts from the oldest row and the view counts back from the live screen, so
    // value and rows back add up to the history's length.
    EXPECT_EQ(form->HistoryScroller->value(), history) << "live at the bar's end";
    const QImage live = form->Image1->grab().toImage();

    form->HistoryScroller->setValue(0); // dragged to the top
    EXPECT_EQ(Parts(terminal).View().LinesBack(), history);
    form->Timer1Timer();
    EXPECT_TRUE(form->HistoryLabel->isVisible());
    EXPECT_EQ(form->HistoryLabel->text(), QStringLiteral("-177"));
    EXPECT_FALSE(form->Cursor->isVisible()) << "the cursor block belongs to the live screen";
    EXPECT_FALSE(form->Image2->isVisible()) << "so does the overlay";
    EXPECT_GE(form->HistoryLabel->x(), form->Label8->x() + form->Label8->width()) << "a place of its own";
    QApplication::processEvents();
    QImage back = form->grab().toImage();
    back.save(QStringLiteral("/tmp/tarnwick-history-start.png"));
    // The first row now shows line 1 painted as the screen painted it: the
    // same strip the terminal paints for a live row holding those bytes.
    TextLayer& text = Parts(terminal).Text();
    // A strip of one row, 640 by 12 pixels, is painted from the characters and pens kept with the
    // oldest history row. The layer's top 12 pixel rows must match it exactly, colours included.
    QImage expected(text.Width(), text.CellHeight(), QImage::Format_RGB32);
    const HistoryRow& first = text.History().Row(0);
    text.PaintRow(first.chars.data(), first.pens.data(), expected);
    EXPECT_EQ(form->Image1->grab().toImage().copy(0, 0, 640, 12).convertToFormat(QImage::Format_RGB32), expected);
    EXPECT_EQ(form->Memo1->isVisible(), false);
    form->Item(MenuId::SelectAndCopy)->trigger();
    EXPECT_TRUE(form->Memo1->toPlainText().startsWith(QStringLiteral("1 PRINT \"LINE 1\"\n2 PRINT")));
    QKeyEvent pressEsc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent releaseEsc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form->Memo1, &pressEsc);
    QApplication::sendEvent(form->Memo1, &releaseEsc);
    ASSERT_FALSE(form->Memo1->isVisible());

    // Closing the copy view has to leave the place in the history as it was. The cursor is read as
    // well, since the rows arriving next scroll the screen only if it stands on the last row.
    EXPECT_EQ(Parts(terminal).View().LinesBack(), history);
    EXPECT_EQ(Parts(terminal).Text().CursorRow, 24);
    EXPECT_EQ(Parts(terminal).Text().CursorColumn, 1);
    EXPECT_EQ(Parts(terminal).Text().History().Count(), history) << Parts(terminal).Text().History().Pushed();
    // The view holds on to the rows it shows. Three new rows make the history and the distance to
    // the live screen both grow by 3, and the bar's value, counted from the oldest row, stays 0.
    Receive(Listing(3));
    EXPECT_EQ(Parts(terminal).Text().History().Count(), history + 3);
    EXPECT_EQ(Parts(terminal).View().LinesBack(), history + 3) << "arriving rows do not move the view";
    EXPECT_EQ(form->HistoryScroller->value(), 0);

    Wheel(form->HistoryScroller, -120); // toward the operator: newer rows
    EXPECT_LT(Parts(terminal).View().LinesBack(), history + 3);
    EXPECT_GT(Parts(terminal).View().LinesBack(), 0);
    Wheel(form.get(), 120); // over the screen the wheel still belongs to the remote side
    EXPECT_FALSE(Parts(terminal).View().Live());
    // How far one notch over the bar goes is the bar's own matter, so the position is taken here
    // and the following steps are measured from it.
    const int rowsBack = Parts(terminal).View().LinesBack();
    Wheel(form.get(), -120, Qt::ShiftModifier); // with Shift, the history's
    // One notch with Shift over the screen moves 3 rows and Shift+PageDown a screenful of 24, so
    // after both the view is 27 rows nearer to the live screen.
    EXPECT_EQ(Parts(terminal).View().LinesBack(), rowsBack - 3);
    EXPECT_EQ(form->HistoryScroller->value(), history + 3 - (rowsBack - 3)) << "the bar follows at once";
    QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::ShiftModifier);
    QApplication::sendEvent(form.get(), &pageDown);
    EXPECT_EQ(Parts(terminal).View().LinesBack(), rowsBack - 3 - 24);
    QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ShiftModifier);
    QApplication::sendEvent(form.get(), &end);
    EXPECT_TRUE(Parts(terminal).View().Live());
    // Back to the oldest row first, so that the click on the lower end has a distance to cover.
    form->HistoryScroller->setValue(0);

    // A click on the bar's lower end: live again.
    Press(form->HistoryScroller, QPoint(Bar() / 2, form->HistoryScroller->height() - 3));
    EXPECT_TRUE(Parts(terminal).View().Live());
    form->Timer1Timer();
    EXPECT_FALSE(form->HistoryLabel->isVisible());
    EXPECT_TRUE(form->Image2->isVisible());
    QApplication::processEvents();
    EXPECT_NE(form->Image1->grab().toImage(), live) << "three more lines arrived meanwhile";

    // Back again, then the first typed key returns, and is still typed.
    form->HistoryScroller->setValue(5);
    ASSERT_FALSE(Parts(terminal).View().Live());
    // The cursor's cell is noted before the key. Offline the key is echoed there, so finding the k
    // in that cell shows that the key which ended the look back was not swallowed.
    const QPoint cursor(Parts(terminal).Text().CursorColumn, Parts(terminal).Text().CursorRow);
    QKeyEvent pressK(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, QStringLiteral("k"));
    QApplication::sendEvent(form.get(), &pressK);
    EXPECT_TRUE(Parts(terminal).View().Live());
    EXPECT_EQ(Parts(terminal).Text().ScreenChars(cursor.x(), cursor.y()), 'k');
    EXPECT_EQ(form->HistoryScroller->value(), form->HistoryScroller->maximum());
}

TEST_F(GrowingWindow, TheLinkLabelSaysWhichAdapterIsWaitedFor)
{
    CreateOn({4000, 3000});
    TForm3 form3;
    form->AttachForms(nullptr, &form3);
    PtyPair pty;
    adapters.PlugIn(pty.Name(), {QStringLiteral("0403"), QStringLiteral("6001"), QStringLiteral("X1"), {}});
    form->Item(MenuId::Reconnect)->trigger();
    form->PopupMenu1Popup();
    EXPECT_TRUE(form->Item(MenuId::Reconnect)->isChecked());
    // The port is opened directly, past the connect command, so the adapter to wait for is noted
    // by hand. It was put in the adapter table first, where its identity is found by the port's
    // name.
    Parts(terminal).Serial().SerialOpen(pty.Name(), QStringLiteral("baud=9600 parity=n data=8 stop=1"));
    Parts(terminal).Reconnect().Remember();
    Tick();
    EXPECT_EQ(form->Label5->text(), QStringLiteral("online"));
    // A pulled adapter shows in two places: the line hangs up, so reads fail, and its entry leaves
    // the adapter table. Both are done before the next tick, so the window sees a port that is
    // really gone.
    pty.CloseMaster();
    adapters.Unplug(pty.Name());
    Tick(); // the read fails
    Tick(); // the wait starts; the label follows on the next refresh
    Tick();
    ASSERT_TRUE(Parts(terminal).Reconnect().Waiting());
    EXPECT_TRUE(form->Label5->isVisible());
    EXPECT_EQ(form->Label5->text(), QStringLiteral("waiting for ") + pty.Name());
    EXPECT_GE(form->Label5->width(), form->Label5->sizeHint().width()) << "the whole text shows";
    form->grab().toImage().save(QStringLiteral("/tmp/tarnwick-waiting.png"));
    form->PopupMenu1Popup();
    EXPECT_FALSE(form->Item(MenuId::Connect)->isVisible());
    EXPECT_TRUE(form->Item(MenuId::Disconnect)->isVisible());
    // Unlike in the checking state, DISCONNECT can be chosen during the wait, as it is the
    // operator's way to give the adapter up.
    EXPECT_TRUE(form->Item(MenuId::Disconnect)->isEnabled());
    form->Item(MenuId::Disconnect)->trigger();
    EXPECT_FALSE(Parts(terminal).Reconnect().Waiting());
    Tick();
    EXPECT_FALSE(form->Label5->isVisible());
    EXPECT_EQ(form->Label5->text(), QStringLiteral("online"));
}

} // namespace

namespace {

// The window online over a pseudo-terminal standing in for the adapter, so
// that what the operator's mouse and keys send is what the remote computer
// reads at the far end.
class MainWindowOnline : public MainWindow {
protected:
    PtyPair pty;

    void CreateOnline()
    {
        // The window comes first, as it starts the terminal, and the port is opened on it
        // afterwards without the connect dialog.
        Create();
        Parts(terminal).Serial().SerialOpen(pty.Name(), QStringLiteral("baud=115200 parity=n data=8 stop=1"));
        ASSERT_EQ(Parts(terminal).Status().LinkState, SerialOnline);
    }
    // Everything sent so far: a marker sent after it says where it ends, so
    // nothing waits for bytes that might still come.
    std::string Sent()
    {
        // The marker takes the same way out as the reports and so arrives behind them. Reading
        // goes one byte at a time and stops at the marker, so an expected report must not contain
        // a bar. Coordinates fit that rule: column 80 is sent as character 112, a p, at most.
        terminal.SendToRemote("|");
        std::string got;
        while (got.empty() || got.back() != '|') {
            const auto more = pty.Take(1, 2000);
            if (more.empty())
                break;
            got += static_cast<char>(more.front());
        }
        EXPECT_FALSE(got.empty()) << "the marker never arrived";
        if (!got.empty())
            got.pop_back();
        return got;
    }
    // The cursor block at a cell, shown as the status tick shows it.
    void CursorBlockAt(int column, int row)
    {
        Receive("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
        // The time is set after the move and before the tick, because the tick is what places the
        // block and decides from the clock whether it shows.
        clock.Set(10000); // the first half of a second: the block is on
        Tick();
        ASSERT_TRUE(form->Cursor->isVisible());
        ASSERT_EQ(form->Cursor->pos(), QPoint((column - 1) * 8, Top() + (row - 1) * 12));
    }
    // The point in the window at the middle of a cell.
    QPoint CellCentre(int column, int row) const { return {(column - 1) * 8 + 4, Top() + (row - 1) * 12 + 6}; }
};

TEST_F(MainWindowOnline, APressOnTheCursorBlockIsReportedOnce)
{
    CreateOnline();
    struct Case {
        const char* name;
        const char* modes;
        const char* report;
    };
    // The first form sends button, column and row as characters with 32 added: 10 becomes 42, a
    // star, and 5 becomes 37, a percent sign. The second writes plain decimals, the third decimals
    // with 32 added to the button alone. The modes are not reset between the cases, so each
    // encoding has to take over from the one before.
    const Case cases[] = {
        {"X10", "\x1b[?9h", "\x1b[M *%"},
        {"SGR", "\x1b[?9h\x1b[?1006h", "\x1b[<0;10;5M"},
        {"URXVT", "\x1b[?9h\x1b[?1015h", "\x1b[32;10;5M"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Receive(c.modes);
        CursorBlockAt(10, 5);
        // The block is a widget of its own lying over the text, so the press reaches it and not
        // the window. It has to be passed on with the block's cell, and once: handled by both
        // widgets, it would show up twice. In mode 9 the release adds nothing.
        QTest::mousePress(form->Cursor, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        QTest::mouseRelease(form->Cursor, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
        EXPECT_EQ(Sent(), c.report);
    }
}

TEST_F(MainWindowOnline, APressOnTheTextLayerIsReportedOnce)
{
    CreateOnline();
    Receive("\x1b[?9h");
    QTest::mousePress(form.get(), Qt::LeftButton, Qt::NoModifier, CellCentre(1, 1));
    QTest::mouseRelease(form.get(), Qt::LeftButton, Qt::NoModifier, CellCentre(1, 1));
    // The corners give the limits of the encoding: cell (1, 1) is sent as two exclamation marks,
    // character 33, and cell (80, 24) as p and 8, characters 112 and 56.
    EXPECT_EQ(Sent(), "\x1b[M !!");
    QTest::mousePress(form.get(), Qt::LeftButton, Qt::NoModifier, CellCentre(80, 24));
    QTest::mouseRelease(form.get(), Qt::LeftButton, Qt::NoModifier, CellCentre(80, 24));
    EXPECT_EQ(Sent(), "\x1b[M p8");
}

TEST_F(MainWindowOnline, InTheButtonModesAReleaseIsReportedFromTheTextLayerAndTheCursorBlock)
{
    CreateOnline();
    Receive("\x1b[?1006;1000h");
    QTest::mousePress(form.get(), Qt::LeftButton, Qt::ControlModifier, CellCentre(3, 2));
    QTest::mouseRelease(form.get(), Qt::LeftButton, Qt::ControlModifier, CellCentre(3, 2));
    // Control adds 16 to the button number, and the final letter tells a press, capital M, from a
    // release, small m. The middle button on the block below is number 1.
    EXPECT_EQ(Sent(), "\x1b[<16;3;2M\x1b[<16;3;2m");
    CursorBlockAt(10, 5);
    QTest::mouseClick(form->Cursor, Qt::MiddleButton, Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(Sent(), "\x1b[<1;10;5M\x1b[<1;10;5m");
}

TEST_F(MainWindowOnline, FocusInAndOutAreToldWhileTheRemoteSideAsks)
{
    CreateOnline();
    Receive("\x1b[?1004h");
    // The focus events are sent by hand, as a headless platform has no other window to give the
    // focus to. Leaving is reported with O and coming back with I, and after the mode is reset the
    // same event must send nothing.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(form.get(), &out);
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(form.get(), &in);
    EXPECT_EQ(Sent(), "\x1b[O\x1b[I");
    Receive("\x1b[?1004l");
    QApplication::sendEvent(form.get(), &out);
    EXPECT_EQ(Sent(), "");
}

TEST_F(MainWindowOnline, EachPressOfADoubleClickIsReportedOnce)
{
    // Through the window system, as a real double click comes: press,
    // release, press with a double-click event after it, release.
    CreateOnline();
    Receive("\x1b[?9h");
    CursorBlockAt(10, 5);
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier, CellCentre(3, 2));
    // Column 3 and row 2 become characters 35 and 34, a hash and a quotation mark. There are two
    // reports, one for each press; the double-click event that comes on top must not make a third.
    EXPECT_EQ(Sent(), "\x1b[M #\"\x1b[M #\"");
    QTest::mouseDClick(form->windowHandle(), Qt::LeftButton, Qt::NoModifier, CellCentre(10, 5));
    EXPECT_EQ(Sent(), "\x1b[M *%\x1b[M *%") << "on the cursor block";
}

TEST_F(MainWindowOnline, OtherButtonsOnTheCursorBlockSendNothing)
{
    CreateOnline();
    Receive("\x1b[?9h");
    CursorBlockAt(10, 5);
    QTest::mouseClick(form->Cursor, Qt::MiddleButton, Qt::NoModifier, QPoint(3, 3));
    QTest::mouseClick(form->Cursor, Qt::RightButton, Qt::NoModifier, QPoint(3, 3));
    // The middle button is reported from the block in mode 1000, but not in mode 9, so the block
    // must not pass on each button regardless of the mode.
    EXPECT_EQ(Sent(), "");
}

TEST_F(MainWindowOnline, ARightClickOnTheCursorBlockStillOpensThePopupMenu)
{
    CreateOnline();
    Receive("\x1b[?9h");
    CursorBlockAt(10, 5);
    bool opened = false;
    // Queued before the click, it runs once the menu is open. It notes that the menu is visible
    // before closing it, as afterwards nothing would show that it had opened.
    QTimer::singleShot(0, [&] {
        opened = form->PopupMenu1->isVisible();
        form->PopupMenu1->close();
    });
    QTest::mouseClick(form->windowHandle(), Qt::RightButton, Qt::NoModifier, CellCentre(10, 5));
    EXPECT_TRUE(opened);
    EXPECT_EQ(Sent(), "");
}

} // namespace

namespace {

// Keys typed the way the window system delivers them: to the open popup menu
// while one is open, else to the widget that has the focus.
void Type(TForm1& form, Qt::Key key)
{
    QTest::keyClick(form.windowHandle(), key);
}

TEST_F(MainWindowOnline, SelectAndCopyChosenWithTheKeyboardStaysOpen)
{
    CreateOnline();
    Receive("READY");
    struct Case {
        const char* name;
        std::function<void()> openMenu;
    };
    const Case cases[] = {
        {"a right click", [&] { QTest::mouseClick(form->windowHandle(), Qt::RightButton, Qt::NoModifier, CellCentre(40, 12)); }},
        // What the window system makes of the Menu key.
        {"the Menu key",
         [&] {
             QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(0, 0), form->mapToGlobal(QPoint(0, 0)));
             QApplication::sendEvent(form.get(), &menuKey);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool reached = false;
        // Runs from the event loop while the menu is open and steps down to the item. The limit of
        // 30 steps ends the search if the item cannot be reached, and Escape then closes the menu,
        // so the test fails instead of hanging.
        QTimer::singleShot(0, [&] {
            QMenu* menu = form->PopupMenu1;
            for (int step = 0; step < 30 && menu->activeAction() != form->Item(MenuId::SelectAndCopy); ++step)
                Type(*form, Qt::Key_Down);
            reached = menu->activeAction() == form->Item(MenuId::SelectAndCopy);
            // Return chooses the item on its press; its release comes after.
            Type(*form, reached ? Qt::Key_Return : Qt::Key_Escape);
        });
        c.openMenu();
        ASSERT_TRUE(reached) << "the menu reaches \"select and copy\" with the arrow keys";
        // The press of Return closes the menu and opens the view, so its release arrives at the
        // view. As the view closes on a release of Return, it has to tell this one, whose press it
        // did not get, from one of its own.
        EXPECT_TRUE(form->Memo1->isVisible()) << "the release of the Return that chose the item";
        EXPECT_TRUE(terminal.CopyViewShown());
        EXPECT_TRUE(form->Memo1->toPlainText().startsWith(QStringLiteral("READY")));

        Type(*form, Qt::Key_Return);
        EXPECT_FALSE(form->Memo1->isVisible()) << "a Return pressed in the view closes it";
        EXPECT_FALSE(terminal.CopyViewShown());
        EXPECT_EQ(Sent(), "") << "neither Return reached the remote side";
    }
}

TEST_F(MainWindowOnline, EscapeInTheCopyViewsContextMenuClosesOnlyTheMenu)
{
    CreateOnline();
    form->Item(MenuId::SelectAndCopy)->trigger();
    ASSERT_TRUE(form->Memo1->isVisible());
    bool menuOpened = false;
    // Looks for whichever popup is open, as this menu is the text view's own and the window keeps
    // no pointer to it. The Escape is typed while the menu is up, so the menu gets it first.
    QTimer::singleShot(0, [&] {
        menuOpened = QApplication::activePopupWidget() != nullptr;
        Type(*form, Qt::Key_Escape);
    });
    // The view's geometry is given in its parent's coordinates, which are those of the window, so
    // its centre can be used for a click on the window.
    const QPoint inMemo = form->Memo1->geometry().center();
    QTest::mouseClick(form->windowHandle(), Qt::RightButton, Qt::NoModifier, inMemo);
    ASSERT_TRUE(menuOpened) << "the view's own context menu";
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_TRUE(form->Memo1->isVisible()) << "the Escape closed the context menu alone";
    EXPECT_TRUE(terminal.CopyViewShown());

    Type(*form, Qt::Key_Escape);
    EXPECT_FALSE(form->Memo1->isVisible()) << "the next Escape closes the view";
    EXPECT_EQ(Sent(), "") << "and goes nowhere else";
    Type(*form, Qt::Key_Escape);
    EXPECT_EQ(Sent(), "\x1b") << "with the view closed, Escape is the remote side's";
}

TEST_F(MainWindowOnline, OnlyTheReleaseOfAKeyPressedInTheViewClosesIt)
{
    CreateOnline();
    form->Item(MenuId::SelectAndCopy)->trigger();
    ASSERT_TRUE(form->Memo1->isVisible());
    // Releases whose presses went elsewhere, as after a menu or a dialog.
    QTest::keyRelease(form->windowHandle(), Qt::Key_Escape);
    // This is the Enter of the number pad, a different key to Qt than Return, and it closes the
    // view under the same rule.
    QTest::keyRelease(form->windowHandle(), Qt::Key_Enter);
    EXPECT_TRUE(form->Memo1->isVisible());
    QTest::keyPress(form->windowHandle(), Qt::Key_Enter);
    EXPECT_TRUE(form->Memo1->isVisible()) << "the view closes on the release";
    QTest::keyRelease(form->windowHandle(), Qt::Key_Enter);
    EXPECT_FALSE(form->Memo1->isVisible());
    EXPECT_EQ(Sent(), "");
}

} // namespace

namespace {

// Start-up against a screen of the test's size: the room the window has is
// the screen's available area, whatever the headless platform reports.
class MainWindowOnAScreen : public MainWindow {
protected:
    void CreateOn(QSize screen)
    {
        form = std::make_unique<TForm1>(terminal, nullptr, screen);
        form->show();
    }
    // A font size of -1 stands for a manual font, described by the second value. A preset stores
    // its points there and a plain word as the description.
    void Store(int fontSize, const QString& fontInfo)
    {
        settings.Store().WriteInteger(QStringLiteral("FontSize"), fontSize);
        settings.Store().WriteString(QStringLiteral("FontInfo"), fontInfo);
    }
};

TEST_F(MainWindowOnAScreen, AStoredManualFontThatDoesNotFitOpensAtNinePointsAndStaysStored)
{
    // A layer height of 0 marks the cases in which the manual font is kept. Its height depends on
    // the font, so those check the width and that the window fits the screen.
    struct Case {
        const char* name;
        QSize screen;
        const char* fontInfo;
        QSize layers;
    };
    // The window is the layers and the history's scroll bar beside them.
    const int bar = QScrollBar(Qt::Vertical).sizeHint().width();
    // The last number of the description is the cell width: 48 makes layers of 3840 pixels and 11
    // makes 880. The bar counts as part of the window, so 880 and the bar just fit, while one
    // pixel less brings the 9-point preset.
    const Case cases[] = {
        {"the largest manual font on 1280x1024", {1280, 1024}, "\"DejaVu Sans Mono\", 0, 48, 48", {640, 288}},
        {"880 pixels wide on an 800 pixel screen", {800, 600}, "\"DejaVu Sans Mono\", 0, 10, 11", {640, 288}},
        {"the same font on 1280x1024 fits", {1280, 1024}, "\"DejaVu Sans Mono\", 0, 10, 11", {880, 0}},
        {"exactly as wide as the screen fits", {880 + bar, 1024}, "\"DejaVu Sans Mono\", 0, 10, 11", {880, 0}},
        {"a pixel too wide falls back", {880 + bar - 1, 1024}, "\"DejaVu Sans Mono\", 0, 10, 11", {640, 288}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old window goes before the font is changed and a new window is made on the same
        // terminal. The case's values are stored after the font has been set back, so they are
        // what the new window finds.
        form.reset();
        terminal.ApplyFontChoice(FontItem::Preset9); // the designed font again, as at a fresh start
        Store(-1, QString::fromLatin1(c.fontInfo));
        CreateOn(c.screen);
        EXPECT_EQ(form->Image1->width(), c.layers.width());
        if (c.layers.height() > 0) {
            EXPECT_EQ(form->Image1->size(), c.layers);
            EXPECT_TRUE(Parts(terminal).Font().AutoSize()) << "the 9-point preset";
            EXPECT_EQ(Parts(terminal).Font().PointSize(), 9);
        } else {
            EXPECT_FALSE(Parts(terminal).Font().AutoSize()) << "the manual font";
            EXPECT_LE(form->height(), c.screen.height());
        }
        EXPECT_LE(form->width(), c.screen.width());
        // Read through a newly opened store, so the check sees what was really kept and would
        // notice a fallback that had written the 9-point preset over the operator's choice.
        const auto stored = settings.Reopen();
        EXPECT_EQ(stored->ReadInteger(QStringLiteral("FontSize")), -1) << "the stored choice is left as it is";
        EXPECT_EQ(stored->ReadString(QStringLiteral("FontInfo")), QString::fromLatin1(c.fontInfo));
    }
}

TEST_F(MainWindowOnAScreen, ThePresetsOpenAsTheyAreOnAnyScreen)
{
    const std::tuple<int, QSize> presets[] = {{9, {640, 288}}, {12, {960, 384}}, {14, {800, 432}}};
    for (const auto& [points, layers] : presets) {
        SCOPED_TRACE(points);
        form.reset();
        Store(points, QStringLiteral("auto"));
        // The screen is smaller than each of the presets, so falling back would show for 12 and 14
        // points. The fallback applies to manual fonts, and a preset opens at its full size even
        // where it does not fit.
        CreateOn({320, 200});
        EXPECT_EQ(form->Image1->size(), layers);
        EXPECT_EQ(Parts(terminal).Font().PointSize(), points);
    }
}

} // namespace
