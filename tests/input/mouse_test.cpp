#include "input/mouse.h"

#include "core/terminal.h"
#include "support/fake_clock.h"
#include "support/recording_beep.h"
#include "support/scripted_dialogs.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kLeft = 4;  // the text layer's place in the window
constexpr int kTop = 15;

class MouseTest : public ::testing::Test {
protected:
    FakeClock clock;
    ScriptedDialogs dialogs;
    RecordingBeep beep;
    TempSettings settings;
    Terminal terminal{{clock, dialogs, beep, settings.Store()}};
    Mouse mouse{terminal};

    void SetUp() override { terminal.Start(); }
    double W() const { return terminal.Text.CellWidth(); }
    double H() const { return terminal.Text.CellHeight(); }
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
        mouse.FormMouseMove(false, kLeft + r.cellsRight * W(), kTop + r.cellsDown * H(), kLeft, kTop);
        EXPECT_EQ(mouse.MouseColumn, r.column) << r.cellsRight;
        EXPECT_EQ(mouse.MouseRow, r.row) << r.cellsDown;
    }
}

TEST_F(MouseTest, TheCursorBlockGivesTheCursorCellAndColumn80DuringAPendingWrap)
{
    terminal.Text.SetCursor(12, 7);
    mouse.FormMouseMove(true, 3, 4, kLeft, kTop);
    EXPECT_EQ(mouse.MouseColumn, 12);
    EXPECT_EQ(mouse.MouseRow, 7);

    terminal.Text.CursorColumn = 81;
    terminal.Text.CursorRow = 24;
    mouse.FormMouseMove(true, 0, 0, kLeft, kTop);
    EXPECT_EQ(mouse.MouseColumn, 80);
    EXPECT_EQ(mouse.MouseRow, 24);
}

TEST_F(MouseTest, BrokenCoordinatesGiveACellAndNoCrash)
{
    mouse.FormMouseMove(false, 1e300, -1e300, kLeft, kTop);
    EXPECT_GT(mouse.MouseColumn, 80);
    EXPECT_LT(mouse.MouseRow, 1);
    mouse.FormMouseMove(false, std::nan(""), 0, kLeft, kTop);
    EXPECT_EQ(mouse.MouseColumn, 0);
}

TEST_F(MouseTest, AClickOfflineChangesNothing)
{
    terminal.Vt.MouseReporting = true;
    mouse.FormMouseDown(false, Qt::LeftButton, kLeft + 5 * W(), kTop + 5 * H(), kLeft, kTop);
    EXPECT_EQ(mouse.MouseColumn, -1);
    EXPECT_EQ(mouse.MouseRow, -1);
}

TEST(MouseReport, EachModeEncodesTheCellItsOwnWay)
{
    EXPECT_EQ(Mouse::Report(0, 1, 1), "\x1b[M !!");
    EXPECT_EQ(Mouse::Report(0, 80, 24), std::string({27, 91, 77, 32, 112, 56}));
    EXPECT_EQ(Mouse::Report(1, 80, 24), "\x1b[<0;80;24M");
    EXPECT_EQ(Mouse::Report(2, 80, 24), "\x1b[32;80;24M");
    EXPECT_EQ(Mouse::Report(1, 3, 9), "\x1b[<0;3;9M");
    EXPECT_EQ(Mouse::Report(3, 1, 1), "");
}

} // namespace
