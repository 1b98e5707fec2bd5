// The history: which scrolls put rows into it, its bound, and the view over
// it as the window paints and copies it, with the live screen going on below.
#include "screen/history_view.h"

#include "base/palette.h"
#include "screen/copy_text.h"
#include "screen/text_layer.h"
#include "support/recording_beep.h"
#include "support/scripted_dialogs.h"
#include "support/terminal_rig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class HistoryTest : public ::testing::Test {
protected:
    HistoryTest() { layer.History().SetCapacity(100); }

    CellFont font;
    RecordingBeep beep;
    ScriptedDialogs dialogs;
    TextLayer layer{font, beep, dialogs};
    HistoryView view{layer};

    void Feed(std::string_view bytes)
    {
        for (const char c : bytes)
            layer.PutChar(static_cast<uint8_t>(c));
    }
    // Lines "L1" ... "Ln", each ended by CR LF.
    void Lines(int from, int to)
    {
        for (int i = from; i <= to; ++i)
            Feed("L" + std::to_string(i) + "\r\n");
    }
    std::string HistoryLine(int index) const
    {
        const HistoryRow& row = layer.History().Row(index);
        std::string line(row.chars.begin(), row.chars.end());
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        return line;
    }
    std::string ViewRow(int row) const
    {
        std::string line;
        for (int column = 1; column <= kColumns; ++column)
            line += static_cast<char>(view.ShownChar(column, row));
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        return line;
    }
};

TEST_F(HistoryTest, OnlyFullWidthScrollsFromTheTopRowEnterTheHistory)
{
    struct Case {
        const char* name;
        int top, bottom;             // margins for the scroll
        int x1, x2;                  // columns scrolled
        int direction;
        int pushed;                  // rows that enter the history
    };
    const Case cases[] = {
        {"the whole screen up", 1, 24, 1, 80, 1, 1},
        {"a region from row 1 with a lower bottom margin", 1, 12, 1, 80, 1, 1},
        {"a region lower down", 5, 24, 1, 80, 1, 0},
        {"part of the width from row 1", 1, 24, 1, 40, 1, 0},
        {"down", 1, 24, 1, 80, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layer.History().SetCapacity(100);
        layer.DrawCell(1, 1, 'T');
        layer.DrawCell(2, c.top, 'M');
        layer.ScrollText(c.x1, c.top, c.x2, c.bottom, c.direction);
        EXPECT_EQ(layer.History().Count(), c.pushed);
        if (c.pushed) {
            EXPECT_EQ(HistoryLine(0), "TM");
        }
    }
}

TEST_F(HistoryTest, ClearsAndLineFeedsBelowTheRegionPushNothing)
{
    Feed("text\r\n");
    layer.ClearText(1, 1, 80, 24);
    layer.ClearText(1, 1, 80, 1);
    EXPECT_EQ(layer.History().Count(), 0);
    layer.TopMargin = 5;
    layer.BottomMargin = 20;
    layer.SetCursor(1, 20);
    Feed("\n\n\n");
    EXPECT_EQ(layer.History().Count(), 0) << "a region that does not start at row 1 keeps its rows";
    layer.TopMargin = 1;
    layer.SetCursor(1, 20);
    Feed("\n");
    EXPECT_EQ(layer.History().Count(), 1) << "the top margin at row 1, the bottom margin anywhere";
}

TEST_F(HistoryTest, TheBoundDropsTheOldestRow)
{
    layer.History().SetCapacity(30);
    Lines(1, 23 + 40); // 23 line feeds reach row 24; L1..L40 scroll off the top
    ASSERT_EQ(layer.History().Count(), 30);
    EXPECT_EQ(HistoryLine(0), "L11");
    EXPECT_EQ(HistoryLine(29), "L40");
    EXPECT_EQ(layer.History().Pushed(), 40u);
    EXPECT_EQ(ScreenRow(layer, 1), "L41") << "the live screen is as it always was";
}

TEST_F(HistoryTest, CapacityEdges)
{
    const struct {
        const char* name;
        int asked;
        int kept;
    } cases[] = {{"zero keeps none", 0, 0}, {"one", 1, 1}, {"the largest", 100000, 100000},
                 {"above the largest", 100001, 100000}, {"negative", -5, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layer.History().SetCapacity(c.asked);
        layer.ClearText(1, 1, 80, 24);
        layer.SetCursor(1, 1);
        EXPECT_EQ(layer.History().Capacity(), c.kept);
        Lines(1, 26); // three rows leave the top
        EXPECT_EQ(layer.History().Count(), std::min(c.kept, 3));
    }
}

TEST_F(HistoryTest, AFullHistoryOfTheLargestSizeStaysUnderFortyMegabytes)
{
    // The costliest row there is: 80 characters, each in a pen of its own
    // (pushed as the screen would, without painting 8 million cells first).
    Scrollback& history = layer.History();
    history.SetCapacity(Scrollback::kMaxLines);
    std::array<CellChar, 80> chars{};
    std::array<CellPen, 80> pens{};
    for (int i = 0; i < Scrollback::kMaxLines + 500; ++i) {
        for (int column = 1; column <= 80; ++column) {
            chars[column - 1] = static_cast<uint8_t>(33 + (column + i) % 90);
            pens[column - 1] = MakeCellPen(8 | ((column + i) % 8), (column / 8 + i) % 8, column % 2, column % 2 == 0);
        }
        history.Push(chars.data(), pens.data(), 80);
    }
    ASSERT_EQ(layer.History().Count(), Scrollback::kMaxLines);
    EXPECT_LT(layer.History().BytesHeld(), 40u * 1000 * 1000) << layer.History().BytesHeld();
    // The oldest row held is still the one pushed 100000 rows ago, cell for cell.
    const HistoryRow oldest = layer.History().Row(0);
    const int i = 500; // the 500 rows pushed before it were dropped
    EXPECT_EQ(oldest.chars[9], static_cast<uint8_t>(33 + (10 + i) % 90));
    EXPECT_EQ(oldest.pens[9], MakeCellPen(8 | ((10 + i) % 8), (10 / 8 + i) % 8, false, true));
    EXPECT_EQ(oldest.pens[10], MakeCellPen(8 | ((11 + i) % 8), (11 / 8 + i) % 8, true, false));
    layer.History().Clear();
    EXPECT_LT(layer.History().BytesHeld(), 1000u * 1000) << "a cleared history gives its rows back";
}

TEST_F(HistoryTest, RowsOfShortLinesTakeLittle)
{
    layer.History().SetCapacity(Scrollback::kMaxLines);
    for (int i = 0; i < Scrollback::kMaxLines + 500; ++i)
        Feed("x\r\n");
    EXPECT_EQ(layer.History().Count(), Scrollback::kMaxLines);
    EXPECT_LT(layer.History().BytesHeld(), 2u * 1000 * 1000) << layer.History().BytesHeld();
}

TEST_F(HistoryTest, ScrolledBackRowsArePaintedExactlyAsTheyWere)
{
    // Colours, reverse video, bold and underline, and bytes above 127.
    Feed("\x1b"); // an ESC reaches PutChar only as text; the pen is set directly
    layer.Attr.CurrentFg = 2;
    Feed("green ");
    layer.Attr.ReverseAttr = true;
    Feed("reverse ");
    layer.Attr = layer.DefaultPen();
    layer.Attr.FontStyle = StyleBold | StyleUnderline;
    Feed("\xb0\xb1\xb2\xdb bold\r\n");
    layer.Attr = layer.DefaultPen();
    const QImage before = layer.RowStrip(1).copy();
    Lines(1, 23); // row 1 leaves the screen
    ASSERT_EQ(layer.History().Count(), 1);
    layer.DimOption = 1; // a later choice does not repaint what was shown
    view.ScrollTo(1);
    EXPECT_EQ(view.LinesBack(), 1);
    EXPECT_EQ(view.RowStrip(1), before);
    EXPECT_EQ(&view.RowStrip(2), &layer.RowStrip(1)) << "the live rows below are the screen's own strips";
}

TEST_F(HistoryTest, TheViewStaysPutWhileRowsArriveAndGoesBackToLive)
{
    Lines(1, 60); // L1..L37 in the history
    view.ScrollTo(10);
    view.TakeDirtyRows();
    const std::string top = ViewRow(1);
    EXPECT_EQ(top, "L28");
    Lines(61, 65);
    EXPECT_EQ(ViewRow(1), top) << "new rows do not move the view";
    EXPECT_EQ(view.LinesBack(), 15);
    EXPECT_EQ(view.TakeDirtyRows() & 0xFFu, 0u) << "rows of the history that stayed are not repainted";
    EXPECT_EQ(ScreenRow(layer, 1), "L43") << "the live screen moved on underneath";
    view.ReturnToLive();
    EXPECT_TRUE(view.Live());
    EXPECT_EQ(ViewRow(1), "L43");
    EXPECT_EQ(view.TakeDirtyRows(), (1u << 24) - 1);
}

TEST_F(HistoryTest, TheViewIsHeldToTheHistoryThereIs)
{
    Lines(1, 30);
    view.ScrollTo(1000);
    EXPECT_EQ(view.LinesBack(), 7);
    EXPECT_EQ(ViewRow(1), "L1");
    view.ScrollTo(-3);
    EXPECT_TRUE(view.Live());
    // A history that drops the rows the view looks at holds the view to its oldest.
    layer.History().SetCapacity(10);
    Lines(31, 50);
    view.ScrollTo(10);
    Lines(51, 55);
    EXPECT_EQ(view.LinesBack(), 10);
    layer.History().Clear();
    EXPECT_TRUE(view.Live());
}

TEST_F(HistoryTest, CopyTakesTheRowsTheViewShows)
{
    Lines(1, 40); // L1..L17 in the history
    view.ScrollTo(3);
    const CopyViewContent shown = CopyViewText(view, font);
    const QStringList lines = shown.text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 24);
    EXPECT_EQ(lines[0], QStringLiteral("L15"));
    EXPECT_EQ(lines[3], QStringLiteral("L18")) << "the live screen's first row follows the history";
    EXPECT_EQ(CopyViewText(layer, font).text.split(QLatin1Char('\n'))[0], QStringLiteral("L18"));
}

TEST_F(HistoryTest, HistoryTextGoesThroughTheCharacterSetWithLfLineEnds)
{
    layer.History().SetCapacity(5);
    Feed("caf\x82 \xb0\xdb x\xff\r\n");
    layer.DrawCell(8, 1, 0x01); // a control byte in a cell reads as a blank
    for (int i = 0; i < 23; ++i)
        Feed("\r\n");
    Feed("last");
    const QByteArray text = HistoryText(layer, font);
    const QString expected = QStringLiteral("caf\u00e9 \u2591\u2588 x\u00a0\n") + QString(23, QLatin1Char('\n')) +
                             QStringLiteral("last\n");
    EXPECT_EQ(QString::fromUtf8(text), expected);
    EXPECT_FALSE(text.contains('\r'));
}

} // namespace
