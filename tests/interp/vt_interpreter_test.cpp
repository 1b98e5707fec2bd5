// The VT filter against a real text layer: what reaches the screen state,
// which bytes pass on, what is sent back and what the command window lists.
#include "interp/vt_interpreter.h"

#include "base/command_trace.h"
#include "base/sinks.h"
#include "support/recording_sender.h"
#include "support/recording_beep.h"
#include "support/scripted_dialogs.h"
#include "support/terminal_rig.h"
#include "screen/cell_font.h"
#include "screen/text_layer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Counts the sequences the interpreter reports as acted on.
class CountingSink final : public SequenceSink {
public:
    void SequenceActedOn() override { ++acted; }
    int acted = 0;
};

std::string Trace(const char* marker, std::string_view text, int number)
{
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%.6d  ", number);
    return std::string(prefix) + marker + "<ESC>" + std::string(text);
}

class VtInterpreterTest : public ::testing::Test {
protected:
    VtInterpreterTest() : layer(font, beep, dialogs), vt(layer, trace, sender, acted)
    {
        layer.Rebuild();
        layer.ClearText(1, 1, 80, 24);
        layer.SetCursor(1, 1);
        trace.Shown = true;
    }

    // Feeds the bytes one call each and returns everything that passed on.
    std::string Feed(std::string_view bytes)
    {
        std::string passed;
        for (char c : bytes) {
            ShortString out;
            out.Assign("stale"); // every call must set it
            vt.VtInterpreter(static_cast<uint8_t>(c), out);
            outputs.emplace_back(out.View());
            passed += out.View();
        }
        return passed;
    }

    // Paints a letter per row ('a' on row 1 ...) across all 80 columns.
    void FillScreen()
    {
        for (int row = 1; row <= 24; ++row)
            for (int col = 1; col <= 80; ++col)
                layer.DrawCell(col, row, static_cast<uint8_t>('a' + row - 1));
    }

    // All 80 characters: the tests look at trailing blanks too.
    std::string Row(int row) const { return ScreenRow(layer, row, false); }

    void SetMargins(int top, int bottom)
    {
        layer.TopMargin = top;
        layer.BottomMargin = bottom;
    }

    CellFont font;
    RecordingBeep beep;
    ScriptedDialogs dialogs;
    TextLayer layer;
    CommandTrace trace;
    RecordingSender sender;
    CountingSink acted;
    VtSequenceInterpreter vt;
    std::vector<std::string> outputs; // one entry per call
};

// --- parameter text ---------------------------------------------------------

TEST(VtParams, CountValueAndSingleParam)
{
    struct Case {
        std::string_view text;
        int count;
        std::vector<int> values; // ParamValue(1), (2) ...
        bool singleOk;
        int single;
    };
    const Case cases[] = {
        {"", 0, {0, 0}, true, 0},
        {"5", 1, {5, 0}, true, 5},
        {";", 2, {0, 0, 0}, false, 0},
        {"1;;3", 3, {1, 0, 3, 0}, false, 0},
        {"12;34", 2, {12, 34, 0}, false, 0},
        {"2147483647", 1, {2147483647}, true, 2147483647},
        {"2147483648", 1, {0}, false, 0},
        {"99999999999", 1, {0}, false, 0},
        {"00000000007", 1, {7}, true, 7}, // leading zeros: the value counts
        {"?9", -1, {0}, false, 0},
        {"1;?5", -1, {1, 0}, false, 0},
        {"38;5;196", 3, {38, 5, 196, 0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(ParamCount(c.text), c.count);
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(ParamValue(c.text, static_cast<int>(i + 1)), c.values[i]) << "n=" << i + 1;
        EXPECT_EQ(ParamValue(c.text, 0), 0);
        int value = -99;
        EXPECT_EQ(SingleParam(c.text, value), c.singleOk);
        EXPECT_EQ(value, c.single);
    }
}

// --- the filter itself ------------------------------------------------------

TEST_F(VtInterpreterTest, PlainBytesPassThroughOneForOne)
{
    for (int b = 0; b < 256; ++b) {
        if (b == 27)
            continue;
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Feed(one), one) << b;
    }
    EXPECT_FALSE(vt.InSequence);
    EXPECT_THAT(trace.Lines(), IsEmpty());
}

TEST_F(VtInterpreterTest, LoneEscStaysOpenAcrossCalls)
{
    EXPECT_EQ(Feed("\x1b"), "");
    EXPECT_TRUE(vt.InSequence);
    EXPECT_EQ(Feed("["), "");
    EXPECT_EQ(Feed("5"), "");
    EXPECT_EQ(Feed(";1"), "");
    EXPECT_EQ(Feed("0"), "");
    EXPECT_TRUE(vt.InSequence);
    EXPECT_EQ(vt.SeqBuffer.View(), "\x1b[5;10");
    EXPECT_THAT(trace.Lines(), IsEmpty());
    EXPECT_EQ(Feed("H"), "");
    EXPECT_FALSE(vt.InSequence);
    EXPECT_EQ(vt.SeqBuffer.Length, 0);
    EXPECT_EQ(layer.CursorRow, 5);
    EXPECT_EQ(layer.CursorColumn, 10);
    EXPECT_THAT(trace.Lines(), ElementsAre(Trace("PASS: ", "[5;10H", 1)));
}

TEST_F(VtInterpreterTest, EveryPassIsReportedAsActedOnAndNoFailIs)
{
    Feed("\x1b[2J");
    EXPECT_EQ(acted.acted, 1);

    // Reported also while the command window is closed.
    trace.Shown = false;
    Feed("\x1b" "7");
    EXPECT_EQ(acted.acted, 2);

    Feed("\x1b[7n\x1bZ");
    EXPECT_EQ(acted.acted, 2);
}

TEST_F(VtInterpreterTest, TraceLinesNumberEachFinishedSequence)
{
    Feed("ab\x1b[2Jcd\x1b[1;2;3Hx\x1b" "D");
    EXPECT_THAT(trace.Lines(),
                ElementsAre(Trace("PASS: ", "[2J", 1), Trace("FAIL: ", "[1;2;3H", 2), Trace("PASS: ", "D", 3)));
}

// Sequences cut short, interrupted or not understood: each fails at the byte
// named, passes on exactly the bytes collected so far, and leaves what follows
// to be ordinary text.
TEST_F(VtInterpreterTest, InterruptedAndUnknownSequencesPassOnTheirBytes)
{
    struct Case {
        const char* name;
        std::string input;
        std::string passed;
        std::vector<std::string> traces; // FAIL texts, in order
        std::vector<std::string> passes = {};
    };
    const Case cases[] = {
        {"esc esc", "\x1b\x1b", "\x1b\x1b", {"\x1b"}},
        {"unknown charset designation", "\x1b(A", "\x1b(A", {"(A"}},
        {"esc inside csi", "\x1b[1\x1b[2J", "\x1b[1\x1b[2J", {"[1\x1b"}},
        {"can inside csi", "\x1b[12\x18X", "\x1b[12\x18X", {"[12\x18"}},
        {"sub inside csi", "\x1b[3;\x1aX", "\x1b[3;\x1aX", {"[3;\x1a"}},
        {"parameter after intermediate", "\x1b[1 2q", "\x1b[1 2q", {"[1 2"}},
        {"two intermediates", "\x1b[1 !q", "\x1b[1 !q", {"[1 !q"}},
        {"three coordinates", "\x1b[1;2;3H", "\x1b[1;2;3H", {"[1;2;3H"}},
        {"question mark position", "\x1b[?5H", "\x1b[?5H", {"[?5H"}},
        {"eleven digit count", "\x1b[99999999999C", "\x1b[99999999999C", {"[99999999999C"}},
        {"count one past int32", "\x1b[2147483648D", "\x1b[2147483648D", {"[2147483648D"}},
        {"count list", "\x1b[1;2A", "\x1b[1;2A", {"[1;2A"}},
        {"erase mode 3", "\x1b[3J", "\x1b[3J", {"[3J"}},
        {"erase line mode 3", "\x1b[3K", "\x1b[3K", {"[3K"}},
        {"erase list", "\x1b[0;1K", "\x1b[0;1K", {"[0;1K"}},
        {"status 7", "\x1b[7n", "\x1b[7n", {"[7n"}},
        {"status empty", "\x1b[n", "\x1b[n", {"[n"}},
        {"sgr question", "\x1b[?1m", "\x1b[?1m", {"[?1m"}},
        {"region one value", "\x1b[5r", "\x1b[5r", {"[5r"}},
        {"region three values", "\x1b[1;2;3r", "\x1b[1;2;3r", {"[1;2;3r"}},
        {"mode 1001", "\x1b[?1001h", "\x1b[?1001h", {"[?1001h"}},
        {"mode list with an unknown one", "\x1b[?9;1001h", "\x1b[?9;1001h", {"[?9;1001h"}},
        {"mode without ?", "\x1b[9l", "\x1b[9l", {"[9l"}},
        {"bit 7 final", "\x1b[1\xc8", "\x1b[1\xc8", {"[1\xc8"}},
        {"bit 7 second", "\x1b\xcd", "\x1b\xcd", {"\xcd"}},
        {"unknown esc", "\x1bZ", "\x1bZ", {"Z"}},
        {"esc n", "\x1b" "n", "\x1b" "n", {"n"}},
        {"unknown marker row", "\x1b[=5h", "\x1b[=5h", {"[=5h"}},
        {"then a good one", "\x1b[7n\x1b[H", "\x1b[7n", {"[7n"}, {"[H"}},
    };
    const char unknownFinals[] = "EFIZsuxp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outputs.clear();
        const size_t linesBefore = trace.Lines().size();
        layer.SetCursor(7, 9);
        EXPECT_EQ(Feed(c.input), c.passed);
        EXPECT_FALSE(vt.InSequence);
        EXPECT_EQ(layer.CursorColumn, c.passes.empty() ? 7 : 1);
        std::vector<std::string> fails, passes;
        for (size_t i = linesBefore; i < trace.Lines().size(); ++i) {
            const std::string& line = trace.Lines()[i];
            (line.compare(8, 6, "FAIL: ") == 0 ? fails : passes).push_back(line.substr(19));
        }
        EXPECT_EQ(fails, c.traces);
        EXPECT_EQ(passes, c.passes);
    }
    for (const char* f = unknownFinals; *f; ++f) {
        const std::string seq = std::string("\x1b[2") + *f;
        EXPECT_EQ(Feed(seq), seq) << *f;
        EXPECT_EQ(trace.Lines().back(), Trace("FAIL: ", seq.substr(1), static_cast<int>(trace.TraceCount)));
    }
}

TEST_F(VtInterpreterTest, FailedSequenceAppearsAsTextOnTheLayer)
{
    for (uint8_t b : Feed("\x1b[1;2;3H"))
        layer.PutChar(b);
    EXPECT_EQ(Row(1).substr(0, 8), "[1;2;3H ");
    EXPECT_EQ(layer.CursorColumn, 8);
}

TEST_F(VtInterpreterTest, GivesUpAtThe251stByteEvenOnAFinalByte)
{
    // ESC [ and 248 digits: the 'm' is byte 251.
    const std::string longOne = "\x1b[" + std::string(248, '0') + "m";
    layer.Attr.CurrentFg = 3;
    EXPECT_EQ(Feed(longOne), longOne);
    EXPECT_EQ(layer.Attr.CurrentFg, 3);
    ASSERT_EQ(outputs.size(), 251u);
    for (size_t i = 0; i < 250; ++i)
        ASSERT_EQ(outputs[i], "") << i;
    EXPECT_EQ(outputs[250].size(), 251u);
    EXPECT_EQ(trace.Lines().back(), Trace("FAIL: ", longOne.substr(1), 1));

    // One byte shorter, the same sequence is complete at 250 bytes and acted on.
    const std::string shorter = "\x1b[" + std::string(247, '0') + "m";
    EXPECT_EQ(Feed(shorter), "");
    EXPECT_EQ(layer.Attr.CurrentFg, 7);

    // Endless digits cannot hold the filter: after the cut they are plain text.
    outputs.clear();
    const std::string digits = "\x1b[" + std::string(1000, '1');
    EXPECT_EQ(Feed(digits), digits);
    EXPECT_EQ(outputs[250].size(), 251u);
    EXPECT_EQ(outputs[251], "1");
    EXPECT_FALSE(vt.InSequence);
}

// --- cursor movement --------------------------------------------------------

TEST_F(VtInterpreterTest, CursorMoves)
{
    struct Case {
        const char* name;
        int top, bottom;
        int col, row; // start
        std::string input;
        int wantCol, wantRow;
    };
    const Case cases[] = {
        {"H row only", 1, 24, 30, 9, "\x1b[5H", 1, 5},
        {"H row and column", 1, 24, 30, 9, "\x1b[5;10H", 10, 5},
        {"f like H", 1, 24, 30, 9, "\x1b[5;10f", 10, 5},
        {"H empty", 1, 24, 30, 9, "\x1b[H", 1, 1},
        {"H lone semicolon", 1, 24, 30, 9, "\x1b[;H", 1, 1},
        {"H zeros", 1, 24, 30, 9, "\x1b[0;0H", 1, 1},
        {"H off the grid", 1, 24, 30, 9, "\x1b[99;99H", 80, 24},
        {"H empty row", 1, 24, 30, 9, "\x1b[;7H", 7, 1},
        {"H ignores margins", 5, 20, 30, 9, "\x1b[23;2H", 2, 23},
        {"H huge", 1, 24, 30, 9, "\x1b[2147483647;2147483647H", 80, 24},
        {"up stops at top margin", 5, 20, 1, 10, "\x1b[20A", 1, 5},
        {"up on the top margin stays", 5, 20, 1, 5, "\x1b[2A", 1, 5},
        {"down on the bottom margin stays", 5, 20, 1, 20, "\x1b[2B", 1, 20},
        {"up above region", 5, 20, 1, 3, "\x1b[A", 1, 2},
        {"up above region past row 1", 5, 20, 1, 3, "\x1b[9A", 1, 1},
        {"up zero is one", 1, 24, 1, 10, "\x1b[0A", 1, 9},
        {"up from below region", 5, 20, 1, 23, "\x1b[2A", 1, 21},
        {"up from below region to margin", 5, 20, 1, 23, "\x1b[20A", 1, 5},
        {"down stops at bottom margin", 5, 20, 1, 10, "\x1b[50B", 1, 20},
        {"down below region", 5, 20, 1, 22, "\x1b[B", 1, 23},
        {"down below region to 24", 5, 20, 1, 22, "\x1b[9B", 1, 24},
        {"down from above region", 5, 20, 1, 2, "\x1b[4B", 1, 6},
        {"down max int", 1, 24, 1, 2, "\x1b[2147483647B", 1, 24},
        {"right", 1, 24, 10, 4, "\x1b[5C", 15, 4},
        {"right max int", 1, 24, 10, 4, "\x1b[2147483647C", 80, 4},
        {"right empty is one", 1, 24, 10, 4, "\x1b[C", 11, 4},
        {"left", 1, 24, 10, 4, "\x1b[3D", 7, 4},
        {"left to column 1", 1, 24, 10, 4, "\x1b[99D", 1, 4},
        {"left max int", 1, 24, 10, 4, "\x1b[2147483647D", 1, 4},
        // A move landing exactly on -1 still reaches the edge.
        {"left lands on -1", 1, 24, 2, 4, "\x1b[3D", 1, 4},
        {"up lands on -1", 5, 20, 1, 2, "\x1b[3A", 1, 1},
        {"margins leave H alone", 5, 20, 30, 9, "\x1b[2;3f", 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMargins(c.top, c.bottom);
        layer.SetCursor(c.col, c.row);
        EXPECT_EQ(Feed(c.input), "");
        EXPECT_EQ(layer.CursorColumn, c.wantCol);
        EXPECT_EQ(layer.CursorRow, c.wantRow);
        EXPECT_EQ(trace.Lines().back().substr(8), "PASS: <ESC>" + c.input.substr(1));
    }
}

TEST_F(VtInterpreterTest, MovesFromThePendingWrapColumn)
{
    struct Case {
        std::string input;
        int wantCol;
    };
    // C and D start from 81 itself; a row move keeps the column as it is.
    const Case cases[] = {{"\x1b[C", 80}, {"\x1b[D", 80}, {"\x1b[2D", 79}, {"\x1b[A", 81}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(1));
        layer.SetCursor(1, 3);
        for (int i = 0; i < 80; ++i)
            layer.PutChar('x');
        ASSERT_EQ(layer.CursorColumn, 81);
        Feed(c.input);
        EXPECT_EQ(layer.CursorColumn, c.wantCol);
    }
}

TEST_F(VtInterpreterTest, IndexNextLineAndReverseIndex)
{
    struct Case {
        const char* name;
        int top, bottom;
        int col, row;
        std::string input;
        int wantCol, wantRow;
        int scroll; // +1 region moved up, -1 down, 0 untouched
    };
    const Case cases[] = {
        {"index inside", 5, 20, 7, 10, "\x1b" "D", 7, 11, 0},
        {"index at bottom scrolls", 5, 20, 7, 20, "\x1b" "D", 7, 20, +1},
        {"index below region scrolls", 5, 20, 7, 22, "\x1b" "D", 7, 22, +1},
        {"next line inside", 5, 20, 7, 10, "\x1b" "E", 1, 11, 0},
        {"next line at bottom", 5, 20, 7, 20, "\x1b" "E", 1, 20, +1},
        {"next line from wrap column", 1, 24, 81, 24, "\x1b" "E", 1, 24, +1},
        {"reverse inside", 5, 20, 7, 10, "\x1b" "M", 7, 9, 0},
        {"reverse at top scrolls", 5, 20, 7, 5, "\x1b" "M", 7, 5, -1},
        {"reverse above region scrolls", 5, 20, 7, 2, "\x1b" "M", 7, 2, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillScreen();
        SetMargins(c.top, c.bottom);
        layer.SetCursor(1, c.row);
        if (c.col == 81)
            for (int i = 0; i < 80; ++i)
                layer.PutChar('a' + c.row - 1);
        else
            layer.SetCursor(c.col, c.row);
        EXPECT_EQ(Feed(c.input), "");
        EXPECT_EQ(layer.CursorColumn, c.wantCol);
        EXPECT_EQ(layer.CursorRow, c.wantRow);
        for (int row = 1; row <= 24; ++row) {
            char want = static_cast<char>('a' + row - 1);
            if (c.scroll == +1 && row >= c.top && row <= c.bottom)
                want = row == c.bottom ? ' ' : static_cast<char>('a' + row);
            if (c.scroll == -1 && row >= c.top && row <= c.bottom)
                want = row == c.top ? ' ' : static_cast<char>('a' + row - 2);
            EXPECT_EQ(Row(row), std::string(80, want)) << "row " << row;
        }
    }
}

// --- erasing ----------------------------------------------------------------

TEST_F(VtInterpreterTest, EraseInDisplayAndLine)
{
    struct Case {
        const char* name;
        int col, row; // col 81: written up to column 80 on that row
        std::string input;
        // cleared cells: rows fully cleared, plus one partial row
        int fullFrom, fullTo; // 0,0 for none
        int partRow, partFrom, partTo;
    };
    const Case cases[] = {
        {"J to end from row 24", 5, 24, "\x1b[J", 0, 0, 24, 5, 80},
        {"J to end from mid", 5, 10, "\x1b[0J", 11, 24, 10, 5, 80},
        {"J to cursor", 5, 10, "\x1b[1J", 1, 9, 10, 1, 5},
        {"J to cursor on row 1", 5, 1, "\x1b[1J", 0, 0, 1, 1, 5},
        {"J all", 5, 10, "\x1b[2J", 1, 24, 0, 0, 0},
        {"K to end", 5, 10, "\x1b[K", 0, 0, 10, 5, 80},
        {"K to cursor", 5, 10, "\x1b[1K", 0, 0, 10, 1, 5},
        {"K whole line", 5, 10, "\x1b[2K", 0, 0, 10, 1, 80},
        {"K after column 80 clears column 80 only", 81, 10, "\x1b[K", 0, 0, 10, 80, 80},
        {"1K after column 80", 81, 10, "\x1b[1K", 0, 0, 10, 1, 80},
        {"J after column 80", 81, 10, "\x1b[J", 11, 24, 10, 80, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillScreen();
        if (c.col == 81) {
            layer.SetCursor(1, c.row);
            for (int i = 0; i < 80; ++i)
                layer.PutChar('a' + c.row - 1);
            ASSERT_EQ(layer.CursorColumn, 81);
        } else {
            layer.SetCursor(c.col, c.row);
        }
        EXPECT_EQ(Feed(c.input), "");
        for (int row = 1; row <= 24; ++row) {
            std::string want(80, static_cast<char>('a' + row - 1));
            if (row >= c.fullFrom && row <= c.fullTo)
                want = std::string(80, ' ');
            if (row == c.partRow)
                want.replace(c.partFrom - 1, c.partTo - c.partFrom + 1, c.partTo - c.partFrom + 1, ' ');
            EXPECT_EQ(Row(row), want) << "row " << row;
        }
        // Erasing never moves the cursor.
        EXPECT_EQ(layer.CursorColumn, c.col);
        EXPECT_EQ(layer.CursorRow, c.row);
    }
}

// --- cursor position report -------------------------------------------------

TEST_F(VtInterpreterTest, CursorPositionReport)
{
    layer.SetCursor(34, 12);
    EXPECT_EQ(Feed("\x1b[6n"), "");
    EXPECT_EQ(sender.sent, "\x1b[12;34R");

    sender.sent.clear();
    layer.SetCursor(1, 3);
    for (int i = 0; i < 80; ++i)
        layer.PutChar('x');
    ASSERT_EQ(layer.CursorColumn, 81);
    Feed("\x1b[6n");
    EXPECT_EQ(sender.sent, "\x1b[3;81R");

    // Nothing can be sent: the sequence still passes and is consumed.
    sender.online = false;
    sender.sent.clear();
    const int callsBefore = sender.calls;
    EXPECT_EQ(Feed("\x1b[06n"), "");
    EXPECT_EQ(sender.calls, callsBefore + 1);
    EXPECT_EQ(sender.sent, "");
    EXPECT_EQ(trace.Lines().back().substr(8), "PASS: <ESC>[06n");
}

// --- attributes -------------------------------------------------------------

} // namespace

std::ostream& operator<<(std::ostream& os, const Pen& a)
{
    return os << "fg " << a.CurrentFg << " bg " << a.CurrentBg << " style " << int(a.FontStyle) << " dim "
              << a.DimAttr << " rev " << a.ReverseAttr;
}

namespace {

TEST_F(VtInterpreterTest, SelectGraphicRendition)
{
    constexpr FontStyles kBoth = StyleBold | StyleUnderline;
    constexpr Pen kMixed{.CurrentFg = 2, .CurrentBg = 5, .FontStyle = kBoth, .DimAttr = true, .ReverseAttr = true};
    struct Case {
        std::string params;
        Pen start;
        Pen want;
    };
    // DefaultFg is 3 here, so a reset can be told from the initial colour.
    const Pen defaults{.CurrentFg = 3};
    const Case cases[] = {
        {"", kMixed, defaults},
        {"0", kMixed, defaults},
        {"1;31;44", defaults, {.CurrentFg = 1, .CurrentBg = 4, .FontStyle = StyleBold}},
        {"2", defaults, {.CurrentFg = 3, .DimAttr = true}},
        {"4", defaults, {.CurrentFg = 3, .FontStyle = StyleUnderline}},
        {"7", defaults, {.CurrentFg = 3, .ReverseAttr = true}},
        {"30", kMixed, {.CurrentFg = 0, .CurrentBg = 5, .FontStyle = kBoth, .DimAttr = true, .ReverseAttr = true}},
        {"37;40", kMixed, {.CurrentFg = 7, .CurrentBg = 0, .FontStyle = kBoth, .DimAttr = true, .ReverseAttr = true}},
        {"39;49", kMixed, {.CurrentFg = 3, .CurrentBg = 0, .FontStyle = kBoth, .DimAttr = true, .ReverseAttr = true}},
        {"38;5;196", kMixed, {.CurrentFg = 9, .CurrentBg = 5, .FontStyle = kBoth, .DimAttr = true, .ReverseAttr = true}},
        {"3;5;6;8;23;25;28;29;50;2147483647", kMixed, kMixed},
        {"99999999999", kMixed, defaults}, // too big reads as 0
        {"7;0;32", kMixed, {.CurrentFg = 2}},
        {"1;;4", kMixed, {.CurrentFg = 3, .FontStyle = StyleUnderline}}, // the empty one resets
        {"0;1;2;4;7;36;41", defaults, {.CurrentFg = 6, .CurrentBg = 1, .FontStyle = kBoth, .DimAttr = true, .ReverseAttr = true}},
    };
    layer.DefaultFg = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE("params \"" + c.params + "\"");
        layer.Attr = c.start;
        EXPECT_EQ(Feed("\x1b[" + c.params + "m"), "");
        EXPECT_EQ(layer.Attr, c.want);
        EXPECT_EQ(trace.Lines().back().substr(8), "PASS: <ESC>[" + c.params + "m");
    }
}

// --- scroll region ----------------------------------------------------------

TEST_F(VtInterpreterTest, SetScrollRegion)
{
    struct Case {
        std::string params;
        int wantTop, wantBottom;
    };
    const Case cases[] = {
        {"5;20", 5, 20}, {"", 1, 24},    {"20;5", 7, 18}, {";", 7, 18},      {"0;30", 1, 24},
        {"3;3", 7, 18},  {"23;24", 23, 24}, {"24;24", 7, 18}, {"2147483647;2", 7, 18},
        {"1;99999999999", 7, 18}, // the bottom reads 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("params \"" + c.params + "\"");
        SetMargins(7, 18);
        layer.SetCursor(40, 12);
        EXPECT_EQ(Feed("\x1b[" + c.params + "r"), "");
        EXPECT_EQ(layer.TopMargin, c.wantTop);
        EXPECT_EQ(layer.BottomMargin, c.wantBottom);
        EXPECT_EQ(layer.CursorColumn, 1);
        EXPECT_EQ(layer.CursorRow, 1);
    }
}

// --- save and restore -------------------------------------------------------

TEST_F(VtInterpreterTest, RestoreWithNothingSavedChangesNothing)
{
    layer.SetCursor(9, 8);
    layer.Attr.CurrentFg = 2;
    EXPECT_EQ(Feed("\x1b" "8"), "");
    EXPECT_EQ(layer.CursorColumn, 9);
    EXPECT_EQ(layer.CursorRow, 8);
    EXPECT_EQ(layer.Attr.CurrentFg, 2);
    EXPECT_EQ(trace.Lines().back().substr(8), "PASS: <ESC>8");
}

TEST_F(VtInterpreterTest, OneSaveServesOneRestore)
{
    layer.SetCursor(12, 6);
    Feed("\x1b[1;4;2;7;33;45m\x1b" "7");
    Feed("\x1b[0m\x1b[20;70H");
    Feed("\x1b" "8");
    EXPECT_EQ(layer.CursorColumn, 12);
    EXPECT_EQ(layer.CursorRow, 6);
    EXPECT_EQ(layer.Attr, (Pen{.CurrentFg = 3, .CurrentBg = 5, .FontStyle = StyleBold | StyleUnderline, .DimAttr = true,
                               .ReverseAttr = true}));
    EXPECT_EQ(vt.SavedCursor.Column, -1);
    EXPECT_EQ(vt.SavedCursor.Row, -1);

    Feed("\x1b[0m\x1b[2;3H\x1b" "8");
    EXPECT_EQ(layer.CursorColumn, 3);
    EXPECT_EQ(layer.CursorRow, 2);
    EXPECT_EQ(layer.Attr.CurrentFg, 7);
}

TEST_F(VtInterpreterTest, SaveInTheWrapColumnRestoresToColumn80)
{
    layer.SetCursor(1, 4);
    for (int i = 0; i < 80; ++i)
        layer.PutChar('x');
    Feed("\x1b" "7\x1b[H\x1b" "8");
    EXPECT_EQ(layer.CursorColumn, 80);
    EXPECT_EQ(layer.CursorRow, 4);
}

// --- mouse modes ------------------------------------------------------------

TEST_F(VtInterpreterTest, MouseModes)
{
    struct Case {
        const char* name;
        std::string input;
        bool reporting;
        int mode;
    };
    const Case cases[] = {
        {"reporting then SGR", "\x1b[?9h\x1b[?1006h", true, 1},
        {"URXVT", "\x1b[?1015h", false, 2},
        {"1006 off after 1015", "\x1b[?1015h\x1b[?1006l", false, 0},
        {"1015 off after 1006", "\x1b[?9h\x1b[?1006h\x1b[?1015l", true, 0},
        {"reporting off keeps mode", "\x1b[?9h\x1b[?1015h\x1b[?9l", false, 2},
        {"press and release", "\x1b[?1000h", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vt.MouseReporting = false;
        vt.MouseMode = 0;
        Feed(c.input);
        EXPECT_EQ(vt.MouseReporting, c.reporting);
        EXPECT_EQ(vt.MouseMode, c.mode);
    }
}

} // namespace
