/*
 * Drives the mouse input of a terminal with pixel positions, buttons and wheel steps, and checks
 * both the cell it stores and the bytes that reach the remote end. The first tests run without a
 * connected remote and read the stored cell or the static encoder directly. The later ones connect
 * a remote end over a serial or a network link, let it choose a mode with escape sequences, and
 * compare what one action sends. Clicks and moves are built from cell numbers and the text layer's
 * current cell size, so the expectations hold for whatever font is in use. The rig's state lasts
 * through a test, so a mode, a held button or the last cell carries over from one step to the
 * next.
 */
#include "input/mouse.h"

#include "support/remote_end.h"
#include "support/terminal_rig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kLeft = 4;  // the text layer's place in the window
constexpr int kTop = 15;

class MouseTest : public ::testing::Test, protected TerminalRig {
protected:
    // Bound once to the mouse object inside the rig's terminal, which works because base classes
    // are constructed before this member.
    Mouse& mouse = Parts(terminal).MouseInput();

    double W() const { return Parts(terminal).Text().CellWidth(); }
    double H() const { return Parts(terminal).Text().CellHeight(); }
};

TEST_F(MouseTest, NoCellIsKnownBeforeTheFirstEvent)
{
    EXPECT_EQ(mouse.MouseColumn, -1);
    EXPECT_EQ(mouse.MouseRow, -1);
}

TEST_F(MouseTest, MovesStoreTheCellTruncatedTowardZeroWhateverTheLink)
{
    struct Row {
        double cellsRight, cellsDown; // from the text layer's corner, in cells
        int column, row;
    };
    // The expected values fit adding one cell first and truncating after: -0.5 becomes 0.5 and
    // gives 0, where truncating first and then adding would give 1. Likewise -1.5 becomes -0.5 and
    // gives 0, where rounding down would give -1.
    const Row rows[] = {
        {0, 0, 1, 1},
        {0.99, 0.99, 1, 1},
        {1, 1, 2, 2},
        {79.5, 23.5, 80, 24},
        {80, 24, 81, 25},    // just past the grid
        {-0.5, -0.5, 0, 0},  // up to a cell before the grid gives 0
        {-1.5, -1.9, 0, 0},  // truncation toward zero, not down
        {-2.5, -3.5, -1, -2},
    };
    for (const Row& r : rows) {
        mouse.Move(false, kLeft + r.cellsRight * W(), kTop + r.cellsDown * H(), kLeft, kTop);
        EXPECT_EQ(mouse.MouseColumn, r.column) << r.cellsRight;
        EXPECT_EQ(mouse.MouseRow, r.row) << r.cellsDown;
    }
}

TEST_F(MouseTest, TheCursorBlockGivesTheCursorCellAndColumn80DuringAPendingWrap)
{
    Parts(terminal).Text().SetCursor(12, 7);
    // With the first argument true the pixel position plays no part: the cell comes from the
    // cursor, here column 12, row 7.
    mouse.Move(true, 3, 4, kLeft, kTop);
    EXPECT_EQ(mouse.MouseColumn, 12);
    EXPECT_EQ(mouse.MouseRow, 7);

    // Column 81 is how the text layer holds a cursor whose wrap is pending after column 80 was
    // written. The grid has no such cell, so the mouse must give 80.
    Parts(terminal).Text().CursorColumn = 81;
    Parts(terminal).Text().CursorRow = 24;
    mouse.Move(true, 0, 0, kLeft, kTop);
    EXPECT_EQ(mouse.MouseColumn, 80);
    EXPECT_EQ(mouse.MouseRow, 24);
}

TEST_F(MouseTest, BrokenCoordinatesGiveACellAndNoCrash)
{
    // Values this large don't fit an int, and converting them unchecked is undefined in C++. Just
    // the side of the grid they land on is pinned, not the exact cell.
    mouse.Move(false, 1e300, -1e300, kLeft, kTop);
    EXPECT_GT(mouse.MouseColumn, 80);
    EXPECT_LT(mouse.MouseRow, 1);
    mouse.Move(false, std::nan(""), 0, kLeft, kTop);
    // NaN ends as column 0, which lies outside the grid, so it can't pass for a real cell.
    EXPECT_EQ(mouse.MouseColumn, 0);
}

TEST_F(MouseTest, AClickOfflineChangesNothing)
{
    // Reporting is switched on so that being offline is what stops the click. The cell stays -1,
    // so a refused press must return before it stores anything.
    Parts(terminal).Vt().MouseReporting = true;
    mouse.Press(false, Qt::LeftButton, kLeft + 5 * W(), kTop + 5 * H(), kLeft, kTop);
    EXPECT_EQ(mouse.MouseColumn, -1);
    EXPECT_EQ(mouse.MouseRow, -1);
}

TEST(MouseReport, EachModeEncodesTheCellItsOwnWay)
{
    // Mode 0 adds 32 to the button, column and row and sends each as one byte: button 0 is a
    // space, cell 1 is '!' (33), and 80 and 24 become 112 and 56.
    EXPECT_EQ(Mouse::Report(0, 1, 1), "\x1b[M !!");
    EXPECT_EQ(Mouse::Report(0, 80, 24), std::string({27, 91, 77, 32, 112, 56}));
    EXPECT_EQ(Mouse::Report(1, 80, 24), "\x1b[<0;80;24M");
    // Mode 2 writes decimal numbers but keeps the 32 added to the button, while mode 1 sends the
    // bare button and marks a press with the final M.
    EXPECT_EQ(Mouse::Report(2, 80, 24), "\x1b[32;80;24M");
    EXPECT_EQ(Mouse::Report(1, 3, 9), "\x1b[<0;3;9M");
    EXPECT_EQ(Mouse::Report(3, 1, 1), "");
}

// --- online: what reaches the remote computer

class MouseOnlineTest : public MouseTest, public ::testing::WithParamInterface<Link> {
protected:
    RemoteEnd remote{terminal};

    // A fatal failure here makes the test framework skip the test body, so no test runs against a
    // link that failed to connect.
    void SetUp() override { ASSERT_TRUE(remote.Connect(GetParam())); }
    std::string Sent(const std::function<void()>& action) { return remote.SentBy(action); }
    // A press at the middle of a cell, or at a pixel offset from the layer's corner.
    std::string ClickCell(int column, int row, Qt::MouseButton button = Qt::LeftButton)
    {
        return Sent([&] {
            // Half a cell back from the far edge is the middle, clear of rounding at the borders:
            // column 5 lies 4.5 cells in. Column 0 gives half a cell left of the grid, which is
            // stored as 0.
            mouse.Press(false, button, kLeft + (column - 0.5) * W(), kTop + (row - 0.5) * H(), kLeft, kTop);
        });
    }
};

TEST_P(MouseOnlineTest, LeftClicksAreReportedInTheModeTheRemoteSideChose)
{
    struct Mode {
        const char* sequences;
        std::string topLeft;
        std::string lastCell;
    };
    const Mode modes[] = {
        {"\x1b[?9h\x1b[?1006l", "\x1b[M !!", std::string({27, 91, 77, 32, 112, 56})},
        {"\x1b[?9h\x1b[?1006h", "\x1b[<0;1;1M", "\x1b[<0;80;24M"},
        {"\x1b[?9h\x1b[?1015h", "\x1b[32;1;1M", "\x1b[32;80;24M"},
    };
    for (const Mode& mode : modes) {
        // All rows share one terminal, so each must undo or override the encoding left by the row
        // before it.
        remote.Send(mode.sequences);
        EXPECT_EQ(Sent([&] { mouse.Press(false, Qt::LeftButton, kLeft, kTop, kLeft, kTop); }), mode.topLeft);
        EXPECT_EQ(ClickCell(80, 24), mode.lastCell);
        EXPECT_EQ(mouse.MouseColumn, 80);
        EXPECT_EQ(mouse.MouseRow, 24);
    }
}

TEST_P(MouseOnlineTest, AClickOnTheCursorBlockReportsTheCursorCellAndColumn80DuringAPendingWrap)
{
    // The cursor sequence names the row first, so 7;12 is column 12, row 7, while the report gives
    // the column first.
    remote.Send("\x1b[?9h\x1b[?1006h\x1b[7;12H");
    EXPECT_EQ(Sent([&] { mouse.Press(true, Qt::LeftButton, 1, 1, kLeft, kTop); }), "\x1b[<0;12;7M");
    remote.Send("\x1b[3;1H" + std::string(80, 'w')); // a full line: the wrap is pending
    ASSERT_EQ(Parts(terminal).Text().CursorColumn, 81);
    EXPECT_EQ(Sent([&] { mouse.Press(true, Qt::LeftButton, 1, 1, kLeft, kTop); }), "\x1b[<0;80;3M");
}

TEST_P(MouseOnlineTest, OtherButtonsReportingOffAndClicksOutsideTheGridSendNothing)
{
    EXPECT_EQ(ClickCell(5, 5), "") << "reporting is off";
    // Reporting and button are checked before the cell is stored, so these clicks leave it at -1.
    // The grid check comes after, so the outside clicks below do update it.
    EXPECT_EQ(mouse.MouseColumn, -1);

    remote.Send("\x1b[?9h");
    EXPECT_EQ(ClickCell(5, 5, Qt::RightButton), "");
    EXPECT_EQ(ClickCell(5, 5, Qt::MiddleButton), "");
    EXPECT_EQ(mouse.MouseColumn, -1) << "another button changes nothing";

    // One step past each of the four edges of the 80 by 24 grid, then a point beyond two of them
    // at once.
    const std::pair<int, int> outside[] = {{0, 5}, {81, 5}, {5, 0}, {5, 25}, {90, 30}};
    for (const auto& [column, row] : outside) {
        EXPECT_EQ(ClickCell(column, row), "") << column << "," << row;
        EXPECT_EQ(mouse.MouseColumn, column);
        EXPECT_EQ(mouse.MouseRow, row);
    }

    // The cell is stored before the encoder is asked, and the encoder returns an empty string for
    // a mode it doesn't know.
    Parts(terminal).Vt().MouseMode = 7;
    EXPECT_EQ(ClickCell(5, 5), "") << "an unknown mode";
    EXPECT_EQ(mouse.MouseColumn, 5);
}

TEST_P(MouseOnlineTest, MovesSendNothing)
{
    remote.Send("\x1b[?9h");
    EXPECT_EQ(Sent([&] { mouse.Move(false, kLeft + 3 * W(), kTop + 3 * H(), kLeft, kTop); }), "");
    EXPECT_EQ(mouse.MouseColumn, 4);
}

TEST_P(MouseOnlineTest, TheWheelSendsCursorUpOrDownOncePerEventWhateverReporting)
{
    EXPECT_EQ(Sent([&] { mouse.Wheel(120); }), "\x1b[A");
    // Only the sign counts: three notches of 120 in one event still send a single arrow.
    EXPECT_EQ(Sent([&] { mouse.Wheel(-360); }), "\x1b[B");
    EXPECT_EQ(Sent([&] { mouse.Wheel(1); }), "\x1b[A");
    EXPECT_EQ(Sent([&] { mouse.Wheel(0); }), "");
}

TEST_P(MouseOnlineTest, DuringAPasteClicksChangeNothingAndTheWheelSendsNothing)
{
    remote.Send("\x1b[?9h");
    QGuiApplication::clipboard()->setText(QStringLiteral("LIST\n"));
    terminal.Paste(PasteSource::Clipboard);
    // A nonzero position means the paste is still under way; without this check the silence below
    // could have another cause.
    ASSERT_NE(Parts(terminal).Paste().PastePos, 0);
    EXPECT_EQ(ClickCell(5, 5), "");
    EXPECT_EQ(mouse.MouseColumn, -1);
    EXPECT_EQ(Sent([&] { mouse.Wheel(120); }), "");
}

TEST_P(MouseOnlineTest, OfflineTheWheelSendsNothing)
{
    // Kept so the action can put back the value of whichever link this run uses.
    const int32_t online = Parts(terminal).Status().LinkState;
    EXPECT_EQ(Sent([&] {
                  Parts(terminal).Status().LinkState = Offline;
                  mouse.Wheel(120);
                  mouse.Wheel(-120);
                  Parts(terminal).Status().LinkState = online; // for the marker only
              }),
              "");
}

// --- the modes that report releases and motion, through the window's entries

class MouseTrackingTest : public MouseOnlineTest {
protected:
    QPointF At(int column, int row) const { return {kLeft + (column - 0.5) * W(), kTop + (row - 0.5) * H()}; }
    std::string Press(int column, int row, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        return Sent([&] { terminal.MousePress(false, button, At(column, row).x(), At(column, row).y(), {kLeft, kTop}, mods); });
    }
    std::string Release(int column, int row, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        return Sent([&] { terminal.MouseRelease(false, button, At(column, row).x(), At(column, row).y(), {kLeft, kTop}, mods); });
    }
    std::string Move(int column, int row)
    {
        return Sent([&] { terminal.MouseMove(false, At(column, row).x(), At(column, row).y(), {kLeft, kTop}); });
    }
    std::string Wheel(int delta, bool shift = false)
    {
        // The wheel passes no position, so its reports use the last stored cell.
        return Sent([&] { terminal.MouseWheel(delta, shift); });
    }
};

// One gesture in each mode, SGR encoded: a Ctrl+left drag, a move with no
// button, a Shift+Alt middle click, the right button, the wheel.
TEST_P(MouseTrackingTest, EachModeReportsItsEventsWithTheButtonsAndModifierBits)
{
    struct Case {
        const char* mode;
        const char* drag;   // the motion with the left button held
        const char* hover;  // the motion with no button
    };
    // 48 is 32 for motion plus 16 for Ctrl plus 0 for the left button. Move passes no modifiers,
    // so the Ctrl bit is the one remembered from the press. 35 is 32 plus 3, which stands for no
    // button.
    const Case cases[] = {
        {"\x1b[?1000h", "", ""},
        {"\x1b[?1002h", "\x1b[<48;5;3M", ""},
        {"\x1b[?1003h", "\x1b[<48;5;3M", "\x1b[<35;6;4M"},
    };
    remote.Send("\x1b[?1006h");
    for (const Case& c : cases) {
        // Skips the escape character and the bracket so the trace is readable, as in "?1000h".
        SCOPED_TRACE(c.mode + 2);
        remote.Send(c.mode);
        EXPECT_EQ(Press(2, 3, Qt::LeftButton, Qt::ControlModifier), "\x1b[<16;2;3M");
        EXPECT_EQ(Move(2, 3), "") << "a motion inside the pressed cell";
        EXPECT_EQ(Move(5, 3), c.drag);
        EXPECT_EQ(Release(5, 3, Qt::LeftButton, Qt::ControlModifier), "\x1b[<16;5;3m");
        EXPECT_EQ(Move(6, 4), c.hover);
        // 13 is button 1 plus 4 for Shift plus 8 for Alt. In this encoding a release keeps the
        // button number and ends in a small m.
        EXPECT_EQ(Press(1, 1, Qt::MiddleButton, Qt::ShiftModifier | Qt::AltModifier), "\x1b[<13;1;1M");
        EXPECT_EQ(Release(1, 1, Qt::MiddleButton, Qt::ShiftModifier | Qt::AltModifier), "\x1b[<13;1;1m");
        EXPECT_EQ(Press(1, 1, Qt::RightButton), "") << "the right button is the menu's";
        EXPECT_EQ(Release(1, 1, Qt::RightButton), "");
        EXPECT_EQ(Wheel(120), "\x1b[<64;1;1M");
        EXPECT_EQ(Wheel(-120), "\x1b[<65;1;1M");
        EXPECT_EQ(Wheel(120, true), "") << "Shift+wheel moves the history";
    }
}

TEST_P(MouseTrackingTest, X10AndUrxvtTellAReleaseAsButtonThreeWithTheModifiersThen)
{
    remote.Send("\x1b[?1002h");
    EXPECT_EQ(Press(2, 3, Qt::LeftButton, Qt::ControlModifier), std::string("\x1b[M") + char(32 + 16) + char(34) + char(35));
    EXPECT_EQ(Move(5, 3), std::string("\x1b[M") + char(32 + 48) + char(37) + char(35));
    // Ctrl was held at the press but not at the release, so the code is a plain 3 without the 16.
    EXPECT_EQ(Release(5, 3, Qt::LeftButton), std::string("\x1b[M") + char(32 + 3) + char(37) + char(35));
    EXPECT_EQ(Wheel(-120), std::string("\x1b[M") + char(32 + 65) + char(37) + char(35));

    remote.Send("\x1b[?1015h");
    EXPECT_EQ(Press(80, 24, Qt::MiddleButton), "\x1b[33;80;24M");
    EXPECT_EQ(Move(79, 24), "\x1b[65;79;24M");
    // 39 is 32 plus 3 for a release plus 4 for Shift, which was not held at the press; the middle
    // button itself is not told.
    EXPECT_EQ(Release(79, 24, Qt::MiddleButton, Qt::ShiftModifier), "\x1b[39;79;24M");
    EXPECT_EQ(Wheel(120), "\x1b[96;79;24M");
}

TEST_P(MouseTrackingTest, ReleasesEndOnlyAReportedPressAndAreToldAtTheNearestCell)
{
    remote.Send("\x1b[?1006;1000h"); // two modes in one sequence
    EXPECT_EQ(Release(3, 3, Qt::LeftButton), "") << "no press was reported";
    EXPECT_EQ(Press(3, 3, Qt::LeftButton), "\x1b[<0;3;3M");
    EXPECT_EQ(Release(3, 3, Qt::MiddleButton), "") << "another button";
    // The middle release above left the left press open, so this one still ends it. Column 90 is
    // pulled back to 80 and row 0 up to 1.
    EXPECT_EQ(Release(90, 0, Qt::LeftButton), "\x1b[<0;80;1m") << "let go outside the window";
    EXPECT_EQ(Release(3, 3, Qt::LeftButton), "") << "told once";

    EXPECT_EQ(Press(3, 3, Qt::LeftButton), "\x1b[<0;3;3M");
    QGuiApplication::clipboard()->setText(QStringLiteral("LIST\n"));
    terminal.Paste(PasteSource::Clipboard);
    EXPECT_EQ(Release(3, 3, Qt::LeftButton), "") << "a paste owns the line";
    terminal.Paste(PasteSource::Cancel);
    // The release swallowed during the paste also cleared the held button, so cancelling the paste
    // doesn't bring a late report.
    EXPECT_EQ(Release(3, 3, Qt::LeftButton), "") << "the release went with the paste";

    remote.Send("\x1b[?1000l");
    EXPECT_EQ(Press(3, 3, Qt::LeftButton), "") << "reporting ended";
    EXPECT_EQ(Wheel(120), "\x1b[A") << "the wheel is the arrows again";
}

TEST_P(MouseTrackingTest, QuestionNineStillReportsBareLeftPressesAndTheWheelAsArrows)
{
    remote.Send("\x1b[?9h\x1b[?1006h");
    // In this mode modifiers are dropped: Ctrl would make the button 16, but 0 is sent.
    EXPECT_EQ(Press(2, 2, Qt::LeftButton, Qt::ControlModifier), "\x1b[<0;2;2M");
    EXPECT_EQ(Move(4, 4), "");
    EXPECT_EQ(Release(4, 4, Qt::LeftButton), "");
    EXPECT_EQ(Press(2, 2, Qt::MiddleButton), "");
    EXPECT_EQ(Wheel(120), "\x1b[A");
}

TEST_P(MouseTrackingTest, FocusIsToldWhileTheRemoteSideAsks)
{
    auto focus = [&](bool in) { return Sent([&] { terminal.FocusChanged(in); }); };
    EXPECT_EQ(focus(false), "");
    remote.Send("\x1b[?1004h");
    EXPECT_EQ(focus(false), "\x1b[O");
    EXPECT_EQ(focus(true), "\x1b[I");
    remote.Send("\x1b[?1004l");
    EXPECT_EQ(focus(true), "");
}

// Tests written for the base fixture are not inherited by this suite, so each fixture needs its
// own instantiation to run over both links.
INSTANTIATE_TEST_SUITE_P(BothLinks, MouseTrackingTest, ::testing::Values(Link::Serial, Link::Network), LinkName);

INSTANTIATE_TEST_SUITE_P(BothLinks, MouseOnlineTest, ::testing::Values(Link::Serial, Link::Network), LinkName);

} // namespace
