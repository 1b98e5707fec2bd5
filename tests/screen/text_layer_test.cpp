#include "base/link_status.h"
#include "link/log_file.h"
#include "base/palette.h"
#include "screen/text_layer.h"
#include "support/fake_clock.h"
#include "support/recording_beep.h"
#include "support/scripted_dialogs.h"
#include "support/terminal_rig.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

class TextLayerTest : public ::testing::Test {
protected:
    CellFont font;
    RecordingBeep beep;
    ScriptedDialogs dialogs;
    // Declared last because members are built in declaration order and the layer is handed the
    // other three; it is also destroyed before them.
    TextLayer layer{font, beep, dialogs};

    // Goes through PutChar, so the bytes move the cursor, wrap and act as controls. The cast keeps
    // a byte such as 0xC8 at 200 where char is signed. A view made from a plain literal ends at
    // its first NUL, so the tests that need byte 0 call PutChar themselves.
    void Feed(std::string_view bytes)
    {
        for (const char c : bytes)
            layer.PutChar(static_cast<uint8_t>(c));
    }
    // All 80 characters: the tests look at trailing blanks too.
    std::string Row(int row) const { return ScreenRow(layer, row, false); }
    // Fills every row with its own letter, A on row 1 ... X on row 24.
    void FillRows()
    {
        // Cells are addressed column first, then row, and are drawn in whatever pen is current, so
        // tests that need a coloured background set it after this call.
        for (int r = 1; r <= 24; ++r)
            for (int c = 1; c <= 80; ++c)
                layer.DrawCell(c, r, static_cast<uint8_t>('A' + r - 1));
    }
    // The colour of the top-left pixel of a cell.
    QRgb CellCorner(int column, int row) const
    {
        // Cells count from 1 and pixels from 0, hence the minus ones. At the default 8 by 12 cell,
        // column 3 of row 2 starts at pixel (16, 12).
        return layer.Pixel((column - 1) * layer.CellWidth(), (row - 1) * layer.CellHeight());
    }
    // Whether any pixel of a cell differs from `colour`.
    bool CellHasOther(int column, int row, QRgb colour) const
    {
        // False means the whole cell is one flat colour, which is how the tests prove a blank. The
        // palette entry is masked because Pixel gives the colour without its alpha byte.
        for (int y = 0; y < layer.CellHeight(); ++y)
            for (int x = 0; x < layer.CellWidth(); ++x)
                if (layer.Pixel((column - 1) * layer.CellWidth() + x, (row - 1) * layer.CellHeight() + y) !=
                    (colour & 0xFFFFFF))
                    return true;
        return false;
    }
};

TEST_F(TextLayerTest, StartsBlackAndBlankAtTheDesignedCellSize)
{
    // 80 columns of 8 pixels and 24 rows of 12.
    EXPECT_EQ(layer.Width(), 640);
    EXPECT_EQ(layer.Height(), 288);
    EXPECT_EQ(layer.Compose().size(), QSize(640, 288));
    EXPECT_EQ(Row(1), std::string(80, ' '));
    EXPECT_FALSE(CellHasOther(1, 1, Palette[0]));
}

TEST_F(TextLayerTest, EightyBytesLeaveThePendingWrapColumnAndTheNextWraps)
{
    // The 80th byte fills column 80 and parks the cursor at 81 on the same row. The move to the
    // next row waits for the next shown byte, so a full line does not by itself cost an extra row.
    Feed(std::string(80, 'x'));
    EXPECT_EQ(layer.CursorColumn, 81);
    EXPECT_EQ(layer.CursorRow, 1);
    Feed("y");
    EXPECT_EQ(layer.ScreenChars(1, 2), 'y');
    EXPECT_EQ(layer.CursorColumn, 2);
    EXPECT_EQ(layer.CursorRow, 2);
}

TEST_F(TextLayerTest, PendingWrapIsLeftByCrBsAndSetCursorAndKeptByLf)
{
    struct Case {
        const char* name;
        std::string bytes;
        int column;
        int row;
    };
    const Case cases[] = {
        {"CR", "\r", 1, 5},
        {"BS", "\b", 80, 5},
        {"LF keeps the column", "\n", 81, 6},
    };
    for (const auto& c : cases) {
        // Each case starts again from row 5, because the line feed case leaves the cursor a row
        // lower.
        layer.SetCursor(1, 5);
        Feed(std::string(80, 'x'));
        ASSERT_EQ(layer.CursorColumn, 81);
        Feed(c.bytes);
        EXPECT_EQ(layer.CursorColumn, c.column) << c.name;
        EXPECT_EQ(layer.CursorRow, c.row) << c.name;
    }
    // The column is clamped to 80 while -1 keeps the row, so a positioning call cannot set up a
    // pending wrap.
    layer.SetCursor(81, -1);
    EXPECT_EQ(layer.CursorColumn, 80) << "SetCursor never produces column 81";
}

TEST_F(TextLayerTest, LineFeedOnTheBottomMarginScrollsOnlyTheRegionAndBlanksItsLastRow)
{
    FillRows();
    layer.TopMargin = 5;
    layer.BottomMargin = 20;
    // Set after the rows are filled, so the new background can show up only in the row that the
    // scroll blanks.
    layer.Attr.CurrentBg = 4;
    layer.SetCursor(7, 20);
    Feed("\n");
    EXPECT_EQ(layer.CursorRow, 20);
    EXPECT_EQ(layer.CursorColumn, 7);
    // Rows 5 to 20 hold E to T. One step up puts F on row 5 and T on row 19, drops E and blanks
    // row 20, while D on row 4 and U on row 21 stay.
    EXPECT_EQ(Row(4), std::string(80, 'D')) << "above the region untouched";
    EXPECT_EQ(Row(5), std::string(80, 'F')) << "the region moved up one row";
    EXPECT_EQ(Row(19), std::string(80, 'T'));
    EXPECT_EQ(Row(20), std::string(80, ' '));
    EXPECT_EQ(Row(21), std::string(80, 'U')) << "below the region untouched";
    // The pixels moved with the bytes: row 5 now shows what row 6 showed.
    EXPECT_FALSE(CellHasOther(1, 20, Palette[4])) << "blank row in the current background";
    EXPECT_FALSE(CellHasOther(80, 20, Palette[4]));
}

TEST_F(TextLayerTest, ScrolledPixelsAreTheRowBelowsPixels)
{
    FillRows();
    const QImage before = layer.Compose();
    layer.SetCursor(1, 24);
    Feed("\n");
    const QImage after = layer.Compose();
    const int h = layer.CellHeight();
    // Row r afterwards must equal row r + 1 before, pixel for pixel. Row 24 has no row below to
    // compare with, so the loop stops at 23 and the blank is checked on its own.
    for (int row = 1; row < 24; ++row)
        EXPECT_EQ(after.copy(0, (row - 1) * h, 640, h), before.copy(0, row * h, 640, h)) << row;
    EXPECT_FALSE(CellHasOther(40, 24, Palette[0]));
}

TEST_F(TextLayerTest, BelowTheRegionLineFeedsStopAtRow24WithoutScrolling)
{
    FillRows();
    layer.TopMargin = 5;
    layer.BottomMargin = 20;
    // The cursor starts below the bottom margin, so it never meets the row that triggers a scroll.
    // Four line feeds take it from 22 to 23 to 24 and then leave it there.
    layer.SetCursor(1, 22);
    Feed("\n");
    EXPECT_EQ(layer.CursorRow, 23);
    Feed("\n\n\n");
    EXPECT_EQ(layer.CursorRow, 24);
    for (int r = 1; r <= 24; ++r)
        EXPECT_EQ(Row(r), std::string(80, static_cast<char>('A' + r - 1)));
}

TEST_F(TextLayerTest, WrapOnTheBottomRowScrolls)
{
    layer.SetCursor(1, 24);
    Feed(std::string(80, 'a'));
    // The wrap out of row 24 has no row to go to, so it scrolls the full row of a's up to 23 and
    // puts the b in column 1 of the fresh row.
    Feed("b");
    EXPECT_EQ(layer.CursorRow, 24);
    EXPECT_EQ(Row(23), std::string(80, 'a'));
    EXPECT_EQ(layer.ScreenChars(1, 24), 'b');
}

TEST_F(TextLayerTest, BackspaceAndTabMoveByTheirRules)
{
    struct Case {
        const char* name;
        int startColumn;
        std::string bytes;
        int column;
        int firstPainted; // first column painted with a space, 0 for none
        int lastPainted;
    };
    // Tab stops lie at 1, 9, 17 and so on up to 73, and a tab paints spaces from the cursor up to
    // the column before the next stop. From 12 that is columns 12 to 16, ending at 17. From 73 or
    // 80 the next stop would be 81, which is the pending wrap column. Backspace moves without
    // erasing.
    const Case cases[] = {
        {"BS at column 1 stays", 1, "\b", 1, 0, 0},
        {"BS moves one left", 5, "\b", 4, 0, 0},
        {"BS from the pending wrap", 81, "\b", 80, 0, 0},
        {"TAB from column 1 paints eight", 1, "\t", 9, 1, 8},
        {"TAB from a stop paints to the next", 9, "\t", 17, 9, 16},
        {"TAB between stops paints to the next", 12, "\t", 17, 12, 16},
        {"TAB at column 80 paints it and waits to wrap", 80, "\t", 81, 80, 80},
        {"TAB at the last stop paints to 80", 73, "\t", 81, 73, 80},
    };
    for (const auto& c : cases) {
        // Filling the row with z lets a painted space be told from a cell that was left alone.
        for (int col = 1; col <= 80; ++col)
            layer.DrawCell(col, 3, 'z');
        // The fields are set directly because SetCursor would clamp the start column of 81 to 80.
        layer.CursorRow = 3;
        layer.CursorColumn = c.startColumn;
        SCOPED_TRACE(c.name);
        Feed(c.bytes);
        EXPECT_EQ(layer.CursorColumn, c.column);
        EXPECT_EQ(layer.CursorRow, 3);
        for (int col = 1; col <= 80; ++col) {
            // All 80 columns are checked, so a tab that paints too far fails as surely as one that
            // paints too little. A firstPainted of 0 makes this false for the whole row.
            const bool painted = c.firstPainted && col >= c.firstPainted && col <= c.lastPainted;
            EXPECT_EQ(layer.ScreenChars(col, 3), painted ? ' ' : 'z') << "col " << col;
        }
    }
}

TEST_F(TextLayerTest, TabFromThePendingWrapColumnWrapsThenPaintsEight)
{
    layer.SetCursor(1, 24);
    Feed(std::string(80, 'q'));
    // The tab first takes the pending wrap, which scrolls on row 24, and then paints columns 1 to
    // 8 of the new row, ending at column 9.
    Feed("\t");
    EXPECT_EQ(layer.CursorRow, 24);
    EXPECT_EQ(layer.CursorColumn, 9);
    EXPECT_EQ(Row(23), std::string(80, 'q')) << "wrapped and scrolled like a printable byte";
}

TEST_F(TextLayerTest, TabSpacesShowTheCurrentBackground)
{
    layer.Attr.CurrentBg = 1;
    Feed("\t");
    for (int col = 1; col <= 8; ++col)
        EXPECT_FALSE(CellHasOther(col, 1, Palette[1])) << col;
    // The cursor lands on column 9 without painting it, so that cell keeps the black it started
    // with.
    EXPECT_FALSE(CellHasOther(9, 1, Palette[0]));
}

TEST_F(TextLayerTest, SilentControlBytesChangeOnlyLastChar)
{
    for (const uint8_t ch : std::initializer_list<uint8_t>{7, 11, 12, 0, 6, 14, 27, 16, 31}) {
        layer.SetCursor(10, 10);
        // Reset after SetCursor, which sets the mark itself; in the other order the check below
        // would fail for every byte.
        layer.CursorActivity = 0;
        const QImage before = layer.Compose();
        layer.PutChar(ch);
        EXPECT_EQ(layer.LastChar, ch);
        EXPECT_EQ(layer.CursorColumn, 10) << int(ch);
        EXPECT_EQ(layer.CursorRow, 10) << int(ch);
        EXPECT_EQ(layer.CursorActivity, 0) << int(ch);
        EXPECT_EQ(layer.Compose(), before) << int(ch);
    }
    // Nine bytes went in and exactly one tone came out.
    ASSERT_EQ(beep.tones.size(), 1u);
    EXPECT_EQ(beep.tones[0], std::make_pair(440u, 250u));
}

TEST_F(TextLayerTest, ShownBytesSetTheActivityMark)
{
    for (const uint8_t ch : std::initializer_list<uint8_t>{8, 9, 10, 13, 32, 65, 200, 255}) {
        layer.CursorActivity = 0;
        // The first byte is a backspace at column 1, which moves nothing and still sets the mark.
        // The mark therefore follows the kind of byte, not whether the cursor moved.
        layer.PutChar(ch);
        EXPECT_EQ(layer.CursorActivity, 1) << int(ch);
    }
}

TEST_F(TextLayerTest, SetCursorClampsAndKeepsMinusOne)
{
    layer.SetCursor(0, 30);
    EXPECT_EQ(layer.CursorColumn, 1);
    EXPECT_EQ(layer.CursorRow, 24);
    layer.SetCursor(40, 2);
    layer.CursorActivity = 0;
    layer.SetCursor(-1, 5);
    EXPECT_EQ(layer.CursorColumn, 40);
    EXPECT_EQ(layer.CursorRow, 5);
    layer.CursorActivity = 0;
    // Keeping both coordinates moves nothing, yet it still counts as cursor activity.
    layer.SetCursor(-1, -1);
    EXPECT_EQ(layer.CursorActivity, 1);
    // Just -1 means keep. Any other value out of range is clamped, so the row here becomes 1 and
    // does not stay at 5.
    layer.SetCursor(1000000, -1000000);
    EXPECT_EQ(layer.CursorColumn, 80);
    EXPECT_EQ(layer.CursorRow, 1);
}

TEST_F(TextLayerTest, ClearTextTakesCornersInEitherOrderAndClipsToTheGrid)
{
    FillRows();
    layer.ClearText(80, 24, 1, 1);
    for (int r = 1; r <= 24; ++r)
        EXPECT_EQ(Row(r), std::string(80, ' '));
    FillRows();
    // The corners sort to columns -5 to 3 and rows -7 to 2, and clipping leaves columns 1 to 3 of
    // rows 1 and 2.
    layer.ClearText(-5, 2, 3, -7);
    EXPECT_EQ(Row(1).substr(0, 4), "   A");
    EXPECT_EQ(Row(2).substr(0, 4), "   B");
    EXPECT_EQ(Row(3).substr(0, 4), "CCCC");
    // Clamping the corners instead of clipping the rectangle would turn this into cell (80, 24)
    // and erase its X.
    layer.ClearText(100, 100, 90, 90); // wholly outside: nothing
    EXPECT_EQ(Row(24), std::string(80, 'X'));
}

TEST_F(TextLayerTest, InvalidScrollDirectionShowsTheMessageAndChangesNothing)
{
    FillRows();
    const QImage before = layer.Compose();
    for (const int direction : {0, 2, -2}) {
        layer.ScrollText(1, 1, 80, 24, direction);
        EXPECT_EQ(layer.Compose(), before);
        EXPECT_EQ(Row(1), std::string(80, 'A'));
    }
    // One message for each refused call. A direction of 2 is refused like 0, not treated as a
    // scroll by two rows.
    ASSERT_EQ(dialogs.messages.size(), 3u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("invalid scroll value (+1,-1 required)"));
}

TEST_F(TextLayerTest, ScrollDownAndPartialWidthScrollMoveTheRightCells)
{
    FillRows();
    // Down by one in rows 3 to 6: C, D and E move to rows 4 to 6, the F of row 6 is lost and row 3
    // is blanked.
    layer.ScrollText(1, 3, 80, 6, -1);
    EXPECT_EQ(Row(2), std::string(80, 'B'));
    EXPECT_EQ(Row(3), std::string(80, ' '));
    EXPECT_EQ(Row(4), std::string(80, 'C'));
    EXPECT_EQ(Row(6), std::string(80, 'E'));
    EXPECT_EQ(Row(7), std::string(80, 'G'));

    FillRows();
    // Just columns 11 to 20 of rows 3 to 5 move up, so each row becomes ten letters of its own,
    // ten from the row below and sixty of its own. The last row of the block gets blanks in the
    // middle.
    layer.ScrollText(11, 3, 20, 5, 1);
    EXPECT_EQ(Row(3), std::string(10, 'C') + std::string(10, 'D') + std::string(60, 'C'));
    EXPECT_EQ(Row(4), std::string(10, 'D') + std::string(10, 'E') + std::string(60, 'D'));
    EXPECT_EQ(Row(5), std::string(10, 'E') + std::string(10, ' ') + std::string(60, 'E'));

    FillRows();
    layer.ScrollText(1, 7, 80, 7, 1); // one row: only blanked
    EXPECT_EQ(Row(7), std::string(80, ' '));
    EXPECT_EQ(Row(8), std::string(80, 'H'));
}

TEST_F(TextLayerTest, ColourRuleForEachDimmingMode)
{
    struct Case {
        const char* name;
        int dimOption;
        Pen pen;
        uint8_t glyph;
        uint8_t box;
    };
    // The bright half of the palette is the normal index plus 8. Mode 0 brightens text unless it
    // is dim, mode 1 brightens dim text as well, and mode 2 also brightens the background, except
    // black, which stays 0. Reverse swaps the finished pair: in the last case text 1 becomes 9 and
    // background 3 becomes 11, giving glyph 11 on box 9.
    const Case cases[] = {
        {"enabled: plain text is bright", 0, {.CurrentFg = 7}, 15, 0},
        {"enabled: dim text is normal", 0, {.CurrentFg = 7, .DimAttr = true}, 7, 0},
        {"enabled: a background stays normal", 0, {.CurrentFg = 1, .CurrentBg = 4}, 9, 4},
        {"bright #1: dim text is bright too", 1, {.CurrentFg = 2, .DimAttr = true}, 10, 0},
        {"bright #1: a background stays normal", 1, {.CurrentFg = 3, .CurrentBg = 5}, 11, 5},
        {"bright #2: a background is bright", 2, {.CurrentFg = 6, .CurrentBg = 4}, 14, 12},
        {"bright #2: dim text is bright", 2, {.CurrentFg = 6, .DimAttr = true}, 14, 0},
        {"reverse swaps dim text and black", 0, {.CurrentFg = 2, .DimAttr = true, .ReverseAttr = true}, 0, 2},
        {"reverse under bright #2", 2, {.CurrentFg = 1, .CurrentBg = 3, .ReverseAttr = true}, 11, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layer.DimOption = c.dimOption;
        // The whole pen is replaced, so no attribute carries over from the case before.
        layer.Attr = c.pen;
        const auto [glyph, box] = layer.CellColours();
        EXPECT_EQ(glyph, c.glyph);
        EXPECT_EQ(box, c.box);
    }
}

TEST_F(TextLayerTest, BrightTwoPaintsBrightBackgroundButClearsInTheNormalHalf)
{
    layer.DimOption = 2;
    layer.Attr.CurrentBg = 4;
    // The same background 4 is painted as 12 by a drawn cell but as 4 by a clear or by the blank
    // row of a scroll. Sharing one colour lookup between these paths would break that.
    layer.DrawCell(1, 1, ' ');
    layer.ClearText(2, 1, 2, 1);
    EXPECT_FALSE(CellHasOther(1, 1, Palette[12]));
    EXPECT_FALSE(CellHasOther(2, 1, Palette[4]));
    layer.SetCursor(1, 24);
    Feed("\n");
    EXPECT_FALSE(CellHasOther(1, 24, Palette[4])) << "the scroll's blank row uses the normal half";

    layer.Attr.CurrentBg = 0;
    layer.DrawCell(3, 1, ' ');
    layer.ClearText(4, 1, 4, 1);
    EXPECT_FALSE(CellHasOther(3, 1, Palette[0]));
    EXPECT_FALSE(CellHasOther(4, 1, Palette[0]));
}

TEST_F(TextLayerTest, DimReverseGreenIsBlackGlyphOnDarkGreen)
{
    layer.Attr.DimAttr = true;
    layer.Attr.ReverseAttr = true;
    layer.Attr.CurrentFg = 2;
    layer.Attr.CurrentBg = 0;
    layer.DrawCell(1, 1, 'W');
    // Counts are used because the glyph's exact shape belongs to the font. At least as many green
    // pixels as black ones shows that green is the box and black the letter, not the other way
    // round.
    int green = 0, black = 0, other = 0;
    for (int y = 0; y < layer.CellHeight(); ++y)
        for (int x = 0; x < layer.CellWidth(); ++x) {
            const QRgb p = layer.Pixel(x, y);
            if (p == (Palette[2] & 0xFFFFFF))
                ++green;
            else if (p == 0)
                ++black;
            else
                ++other;
        }
    EXPECT_GT(green, 0);
    EXPECT_GT(black, 0) << "the glyph shows in black";
    EXPECT_GE(green, black);
    (void)other; // antialiased edges may blend
}

TEST_F(TextLayerTest, PrintableGlyphPaintsForegroundInsideItsCellOnly)
{
    layer.DrawCell(5, 5, 'H');
    EXPECT_TRUE(CellHasOther(5, 5, Palette[0]));
    // The neighbours on all four sides must stay flat black: a glyph may not spill over the edge
    // of its cell.
    EXPECT_FALSE(CellHasOther(4, 5, Palette[0]));
    EXPECT_FALSE(CellHasOther(6, 5, Palette[0]));
    EXPECT_FALSE(CellHasOther(5, 4, Palette[0]));
    EXPECT_FALSE(CellHasOther(5, 6, Palette[0]));
}

TEST_F(TextLayerTest, DrawCellOutsideTheGridStoresNothingAndPaintsNothingInside)
{
    const QImage before = layer.Compose();
    // One step past each edge of the grid (columns 0 and 81, rows 0 and 25), then a point far
    // outside. The picture covers every cell's pixels, and the row check covers the stored bytes
    // of row 1.
    layer.DrawCell(0, 1, 'A');
    layer.DrawCell(81, 1, 'A');
    layer.DrawCell(1, 0, 'A');
    layer.DrawCell(1, 25, 'A');
    layer.DrawCell(-1000000, 1000000, 'A');
    EXPECT_EQ(layer.Compose(), before);
    EXPECT_EQ(Row(1), std::string(80, ' '));
}

TEST_F(TextLayerTest, FontStyleChangesThePaintedGlyph)
{
    layer.DrawCell(1, 1, 'E');
    // The letter stays the same in all three cells, so any difference between the pictures comes
    // from the style.
    layer.Attr.FontStyle = StyleBold;
    layer.DrawCell(2, 1, 'E');
    layer.Attr.FontStyle = StyleUnderline;
    layer.DrawCell(3, 1, 'E');
    const QImage image = layer.Compose();
    const int w = layer.CellWidth(), h = layer.CellHeight();
    EXPECT_NE(image.copy(0, 0, w, h), image.copy(w, 0, w, h));
    EXPECT_NE(image.copy(0, 0, w, h), image.copy(2 * w, 0, w, h));
}

TEST_F(TextLayerTest, PresetFontsGiveTheirLayerSizes)
{
    // Divided by 80 and 24 these give cells of 8 by 12, 12 by 16 and 10 by 18. The 14-point layer
    // is narrower than the 12-point one, so the width cannot be worked out from the point size.
    const std::tuple<int, int, int> presets[] = {{9, 640, 288}, {12, 960, 384}, {14, 800, 432}};
    for (const auto& [points, width, height] : presets) {
        font.SetPreset(points);
        // Choosing a preset changes the font alone; the layer takes its new size here.
        layer.Rebuild();
        EXPECT_EQ(layer.Width(), width);
        EXPECT_EQ(layer.Height(), height);
        EXPECT_EQ(layer.Compose().size(), QSize(width, height));
        layer.DrawCell(80, 24, '#');
        EXPECT_EQ(layer.ScreenChars(80, 24), '#');
    }
}

TEST_F(TextLayerTest, FixedWidthCellsCentreTheGlyphOnAFilledBox)
{
    font.SetManual(QStringLiteral("DejaVu Sans Mono"), CellFont::kOemCharset, 10, 24);
    layer.Rebuild();
    layer.Attr.CurrentBg = 1;
    layer.DrawCell(2, 1, 'i');
    // Cell 2 covers x from w to 2w - 1. The letter is much narrower than the 24-pixel cell, so
    // both edge columns should show the plain box.
    const int w = layer.CellWidth();
    ASSERT_EQ(w, 24);
    // The box fills the cell: its first and last columns are background.
    for (int y = 0; y < layer.CellHeight(); ++y) {
        EXPECT_EQ(layer.Pixel(w, y), Palette[1] & 0xFFFFFF);
        EXPECT_EQ(layer.Pixel(2 * w - 1, y), Palette[1] & 0xFFFFFF);
    }
    EXPECT_TRUE(CellHasOther(2, 1, Palette[1]));
    EXPECT_FALSE(CellHasOther(1, 1, Palette[0]));
    EXPECT_FALSE(CellHasOther(3, 1, Palette[0]));
}

// The presets paint a cell when its pixels are first looked at; the same
// glyphs at a fixed cell width paint at once. Whatever happens in between
// (attributes, clears and scrolls of whole and partial width, looks in the
// middle), both give the same pixels.
TEST(TextLayerPainting, CellsPaintedWhenLookedAtShowWhatPaintingAtOnceShows)
{
    for (const int points : {9, 12, 14}) {
        CellFont deferredFont, atOnceFont;
        deferredFont.SetPreset(points);
        // The fixed width is copied from the preset, so both layers have cells of the same size
        // and their pictures can be compared directly.
        atOnceFont.SetManual(QStringLiteral("Terminal"), CellFont::kOemCharset, points, deferredFont.CellWidth());
        // These two checks make sure the layers really take different painting paths; if both
        // fonts sized themselves alike, the comparison would prove nothing.
        ASSERT_TRUE(deferredFont.AutoSize());
        ASSERT_FALSE(atOnceFont.AutoSize());
        RecordingBeep beep;
        ScriptedDialogs dialogs;
        TextLayer deferred(deferredFont, beep, dialogs), atOnce(atOnceFont, beep, dialogs);
        std::mt19937 rng(static_cast<uint32_t>(points));
        const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        for (int step = 0; step < 6000; ++step) {
            // Rolled once per step, outside the loop over the layers, so both take the same
            // branch. Out of 100, 70 steps draw a cell, 12 clear, 15 scroll and 3 look at a pixel.
            const int what = pick(0, 99);
            for (TextLayer* layer : {&deferred, &atOnce}) {
                // The same draw of the dice for both layers.
                std::mt19937 same(static_cast<uint32_t>(step));
                // The generator behind this is seeded with the step number anew for each layer, so
                // both get the same arguments. Drawing them from the outer generator would give
                // the second layer different ones.
                const auto roll = [&same](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(same); };
                if (what < 70) {
                    const int bold = roll(0, 3) == 0 ? StyleBold : 0;
                    const int underline = roll(0, 3) == 0 ? StyleUnderline : 0;
                    layer->Attr = {.CurrentFg = roll(0, 7), .CurrentBg = roll(0, 7),
                                   .FontStyle = static_cast<FontStyles>(bold | underline),
                                   .DimAttr = roll(0, 1) == 1, .ReverseAttr = roll(0, 4) == 0};
                    layer->DimOption = roll(0, 2);
                    layer->DrawCell(roll(1, 80), roll(1, 24), static_cast<uint8_t>(roll(0, 255)));
                } else if (what < 82) {
                    layer->Attr.CurrentBg = roll(0, 7);
                    const bool whole = roll(0, 1);
                    layer->ClearText(whole ? 1 : roll(1, 80), roll(1, 24), whole ? 80 : roll(1, 80), roll(1, 24));
                } else if (what < 97) {
                    layer->Attr.CurrentBg = roll(0, 7);
                    const bool whole = roll(0, 1);
                    layer->ScrollText(whole ? 1 : roll(1, 80), roll(1, 24), whole ? 80 : roll(1, 80), roll(1, 24),
                                      roll(0, 1) ? 1 : -1);
                } else {
                    const int x = roll(0, layer->Width() - 1), y = roll(0, layer->Height() - 1);
                    (void)layer->Pixel(x, y); // a look: that strip is painted now
                }
            }
            // Compose has to paint whatever is still waiting, so comparing after every step would
            // leave nothing deferred. Once in 500 steps lets draws, clears and scrolls pile up
            // first, with 12 comparisons for each size.
            if (step % 500 == 499) {
                ASSERT_EQ(deferred.Compose(), atOnce.Compose()) << points << " points, step " << step;
            }
        }
    }
}

TEST_F(TextLayerTest, ALookAfterTheFontChangedBeforeTheLayerWasRebuiltPaintsNothingAmiss)
{
    // With a preset font this cell is only noted, not yet painted, which is the state the font
    // change has to catch.
    layer.DrawCell(80, 24, 'x');
    font.SetPreset(14); // wider cells: the strips are the 9-point ones until Rebuild
    // Pixel (632, 276) is the corner of cell (80, 24) at the old 8 by 12 size, which the layer
    // keeps until it is rebuilt.
    EXPECT_EQ(layer.Pixel(79 * 8, 23 * 12), 0u) << "the waiting cell is dropped, not painted past the strip";
    layer.Rebuild();
    // 0xDB is the full block of code page 437, so even the corner pixel of the cell, now at (790,
    // 414), shows the text colour.
    layer.DrawCell(80, 24, 0xDB);
    EXPECT_EQ(layer.Pixel(79 * 10, 23 * 18), Palette[15] & 0xFFFFFF);
}

// A rebuild keeps the strips that are already at the font's size; what
// they showed must not show through, nor survive a size and back.
TEST_F(TextLayerTest, ARebuildLeavesEveryPixelBlankWhateverTheStripsShowed)
{
    QImage blank(layer.Width(), layer.Height(), QImage::Format_RGB32);
    blank.fill(Palette[0]);
    FillRows();
    // Proves the letters are visible, and also forces the waiting cells to be painted, so the
    // strips really hold something the rebuild has to remove.
    ASSERT_NE(layer.Compose(), blank);
    layer.Rebuild();
    EXPECT_EQ(layer.Compose(), blank) << "at the same size";
    EXPECT_EQ(layer.ScreenChars(1, 1), kSpace);

    FillRows();
    font.SetPreset(12);
    layer.Rebuild();
    FillRows();
    // Paints the strips at the 12-point size before going back; without this look the cells could
    // still be waiting and nothing would be there to show through.
    layer.Compose();
    font.SetPreset(9);
    layer.Rebuild();
    EXPECT_EQ(layer.Compose(), blank) << "at another size and back";
}

TEST_F(TextLayerTest, DirtyRowsReportWhatChanged)
{
    // Throws away whatever was marked while the layer was being built.
    layer.TakeDirtyRows();
    Feed("ab");
    // Row r is bit r - 1, so two letters on row 1 give the value 1. Taking the rows also clears
    // them, which is why the second call returns 0.
    EXPECT_EQ(layer.TakeDirtyRows(), 1u);
    EXPECT_EQ(layer.TakeDirtyRows(), 0u);
    layer.SetCursor(1, 24);
    Feed("\n");
    EXPECT_EQ(layer.TakeDirtyRows(), (1u << 24) - 1) << "a full scroll repaints every row";
}

TEST(TextLayerLog, ShownBytesAreLoggedAndControlBytesAreNot)
{
    CellFont font;
    RecordingBeep beep;
    ScriptedDialogs dialogs;
    TextLayer layer(font, beep, dialogs);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    PendingError parked;
    FakeClock clock;
    LogFile log(parked, clock);
    layer.SetShownSink(&log);
    ASSERT_TRUE(log.Start(path));
    // The shown bytes are A, B, CR, LF, tab, backspace and 200, which is 0xC8. The bytes 7, 27, 12
    // and 0 leave no trace in the file.
    for (const int ch : {65, 66, 13, 10, 7, 27, 9, 8, 12, 0, 200})
        layer.PutChar(static_cast<uint8_t>(ch));
    // The file is read while the log is still open, so the bytes have to reach it without waiting
    // for the log to be closed.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("AB\r\n\t\b\xC8"));
}

// CSI ? 5 h as the text layer paints it: every cell's colours change
// places, the default background shows as the default text colour, and
// turning it off gives back the pixels there were.
TEST_F(TextLayerTest, TheReverseScreenPaintsEveryCellInReverseVideo)
{
    Feed("A");
    layer.Attr.CurrentFg = 1; // red text on blue
    layer.Attr.CurrentBg = 4;
    Feed("B");
    const QImage before = layer.Compose();
    layer.SetReverseScreen(true);
    const QRgb text = Palette[15] & 0xFFFFFF, black = Palette[0] & 0xFFFFFF;
    EXPECT_EQ(CellCorner(1, 1), text) << "A's box takes the text colour";
    EXPECT_TRUE(CellHasOther(1, 1, Palette[15])) << "its glyph the background's";
    EXPECT_EQ(CellCorner(3, 1), text) << "a blank of the default background";
    EXPECT_EQ(CellCorner(80, 24), text);
    EXPECT_EQ(CellCorner(2, 1), Palette[9] & 0xFFFFFF) << "B's box is its own text colour, red";
    EXPECT_NE(CellCorner(2, 1), black);
    // Back to the default pen first, otherwise the clear would use background 4 and row 24 would
    // not show the default text colour.
    layer.Attr = layer.DefaultPen();
    layer.ClearText(1, 24, 80, 24);
    EXPECT_EQ(CellCorner(1, 24), text) << "a clear while reversed";
    layer.SetReverseScreen(false);
    // Row 24 was blank in the default background when the first picture was taken, so clearing it
    // again makes the whole picture comparable.
    layer.ClearText(1, 24, 80, 24);
    EXPECT_EQ(layer.Compose(), before);
}

// ---- "characters: UTF-8"

class TextLayerUtf8 : public TextLayerTest {
protected:
    // Runs for each test on a freshly built layer, so the switch cannot leak into the tests of the
    // base fixture.
    void SetUp() override { layer.SetUtf8(true); }
    // The pixels of one cell, as a picture to compare.
    QImage CellImage(int column, int row) const
    {
        return layer.Compose().copy((column - 1) * layer.CellWidth(), (row - 1) * layer.CellHeight(),
                                    layer.CellWidth(), layer.CellHeight());
    }
};

TEST_F(TextLayerUtf8, CharactersTheCodePageHasAreItsBytesOthersCellsOfTheirOwn)
{
    // The literal is split before the A because a hex escape takes every hex digit that follows
    // it. The twelve bytes make five characters of one cell each, which leaves the cursor at
    // column 6.
    Feed("\xE2\x94\x80\xC3\xA9\xE2\x82\xAC\xE2\x95\xAD" "A");
    EXPECT_EQ(layer.ScreenChars(1, 1), 0xC4u) << "a box line: code page 437's byte, its ruled glyph";
    EXPECT_EQ(layer.ScreenChars(2, 1), 0x82u) << "e acute";
    EXPECT_EQ(layer.ScreenChars(3, 1), CodePointCell(0x20AC)) << "the euro sign, which code page 437 lacks";
    EXPECT_EQ(layer.ScreenChars(4, 1), CodePointCell(0x256D)) << "a rounded corner";
    EXPECT_EQ(layer.ScreenChars(5, 1), CellChar{'A'});
    EXPECT_EQ(layer.CursorColumn, 6);
    EXPECT_TRUE(CellHasOther(3, 1, Palette[0])) << "the euro drawn from the face";
    // The rounded corner is ruled as the square one is, so that it meets its neighbours.
    layer.DrawCell(6, 1, 0xDA);
    EXPECT_EQ(CellImage(4, 1), CellImage(6, 1));
}

TEST_F(TextLayerUtf8, WideCharactersTakeTwoCellsAndNeverStraddleTheRowEnd)
{
    Feed("\xE4\xB8\xAD" "x");
    EXPECT_EQ(layer.ScreenChars(1, 1), CodePointCell(0x4E2D));
    // The second cell repeats the code point with the right-half flag, so either half can be
    // traced to its partner when one of them is overwritten.
    EXPECT_EQ(layer.ScreenChars(2, 1), CodePointCell(0x4E2D) | kRightHalfCell);
    EXPECT_EQ(layer.ScreenChars(3, 1), CellChar{'x'});
    EXPECT_EQ(layer.CursorColumn, 4);

    // With one column left, a blank fills column 80 and the character goes to columns 1 and 2 of
    // row 3, leaving the cursor at column 3.
    layer.SetCursor(80, 2);
    Feed("\xE4\xB8\xAD");
    EXPECT_EQ(layer.ScreenChars(80, 2), CellChar{' '});
    EXPECT_EQ(layer.ScreenChars(1, 3), CodePointCell(0x4E2D)) << "no room in column 80: on the next row";
    EXPECT_EQ(layer.CursorColumn, 3);

    layer.SetCursor(2, 1);
    Feed("y");
    EXPECT_EQ(layer.ScreenChars(1, 1), CellChar{' '}) << "half a wide character written over loses the other half";
    EXPECT_EQ(layer.ScreenChars(2, 1), CellChar{'y'});
}

TEST_F(TextLayerUtf8, CombiningMarksJoinTheCellBeforeAndAreNotDrawn)
{
    Feed("e");
    // Taken before the mark arrives, as the reference for the pictures compared below.
    const QImage plain = CellImage(1, 1);
    Feed("\xCC\x81" "f");
    // The mark turns a cell that was already written into a cluster cell, whose base character has
    // to be looked up in the layer's table.
    const CellChar cell = layer.ScreenChars(1, 1);
    ASSERT_TRUE(cell & kClusterCell);
    EXPECT_EQ(layer.Clusters().BaseOf(cell), CellChar{'e'});
    EXPECT_EQ(layer.ScreenChars(2, 1), CellChar{'f'}) << "the mark took no cell";
    EXPECT_EQ(CellImage(1, 1), plain);
    layer.RowStrip(1); // painted again from its cells: still the plain e
    layer.DrawCell(1, 1, cell);
    EXPECT_EQ(CellImage(1, 1), plain);
}

TEST_F(TextLayerUtf8, EachBadByteIsOneReplacementGlyphAndKeepsItsByte)
{
    // E2 94 is cut short by the A, C0 cannot lead a sequence, AF is a continuation byte on its own
    // and FF is never valid. Seven bytes therefore fill seven cells, and the letters that broke in
    // are still shown.
    Feed("\xE2\x94" "A\xC0\xAF" "B\xFF");
    const CellChar expected[] = {kBadByteCell | 0xE2, kBadByteCell | 0x94, 'A', kBadByteCell | 0xC0,
                                 kBadByteCell | 0xAF, 'B', kBadByteCell | 0xFF};
    for (int column = 1; column <= 7; ++column)
        EXPECT_EQ(layer.ScreenChars(column, 1), expected[column - 1]) << column;
    EXPECT_EQ(CellImage(1, 1), CellImage(7, 1)) << "every bad byte looks the same";
    EXPECT_TRUE(CellHasOther(1, 1, Palette[0]));
    // A sequence cut short by a control byte: the control still acts.
    Feed("\xC3\r");
    EXPECT_EQ(layer.ScreenChars(8, 1), kBadByteCell | 0xC3);
    EXPECT_EQ(layer.CursorColumn, 1);
}

TEST_F(TextLayerUtf8, TheLogKeepsTheBytesAsTheyCame)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    PendingError parked;
    FakeClock clock;
    LogFile log(parked, clock);
    layer.SetShownSink(&log);
    ASSERT_TRUE(log.Start(path));
    // Holds a two-byte and a three-byte character, a combining mark, and a sequence cut short by
    // FF. The file must match byte for byte, so the log cannot be rebuilt from the cells or the
    // decoded characters.
    const std::string bytes = "a\xC3\xA9\xE4\xB8\xAD\xCC\x81\xE2\x94\xFF\r\n";
    Feed(bytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), bytes);
}

TEST_F(TextLayerUtf8, CodePage437ReadsEachByteAsBefore)
{
    // Undoes the fixture's setup. The same two bytes that make one e acute in UTF-8 now fill two
    // cells with their own values.
    layer.SetUtf8(false);
    Feed("\xC3\xA9");
    EXPECT_EQ(layer.ScreenChars(1, 1), 0xC3u);
    EXPECT_EQ(layer.ScreenChars(2, 1), 0xA9u);
}

} // namespace
