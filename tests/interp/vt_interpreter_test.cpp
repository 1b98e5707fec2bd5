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

#include <cstring>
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

// Builds the line expected in the command window: a zero-padded six-digit number, two spaces, the
// marker, the literal text "<ESC>" and then the sequence without its ESC byte. Trace("PASS: ",
// "[2J", 1) gives "000001  PASS: <ESC>[2J". Callers must therefore leave the ESC byte out of the
// text.
std::string Trace(const char* marker, std::string_view text, int number)
{
    // Six digits, two spaces and the terminating zero need 9 bytes; snprintf would cut a longer
    // number short rather than write past the end.
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%.6d  ", number);
    return std::string(prefix) + marker + "<ESC>" + std::string(text);
}

// Puts the interpreter on a real text layer and command trace, while sender, beep and dialogs are
// recording or scripted doubles. GoogleTest builds a new fixture for each TEST_F, so nothing
// carries over between tests. The cases of one table do share layer, trace and interpreter, which
// is why those loops set their starting state again.
class VtInterpreterTest : public ::testing::Test {
protected:
    // Starts the tests from a blank 80 by 24 screen with the cursor at column 1, row 1. SetCursor
    // takes the column first, while the H sequence takes the row first.
    VtInterpreterTest() : layer(font, beep, dialogs), vt(layer, trace, sender, acted)
    {
        layer.Rebuild();
        layer.ClearText(1, 1, 80, 24);
        layer.SetCursor(1, 1);
        // Most tests compare trace.Lines(), so the command window counts as shown from the start.
        // One test closes it to prove that the acted-on count does not depend on it.
        trace.Shown = true;
    }

    // Feeds the bytes one call each and returns everything that passed on.
    std::string Feed(std::string_view bytes)
    {
        // Gathers what the single calls hand back. The fixture's outputs list keeps the same data
        // call by call, so a test can check both the whole text and the exact byte at which it
        // came out.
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

    // Feeds the bytes and shows what passes on, as the drain does.
    void Show(std::string_view bytes)
    {
        // Goes byte by byte so that text in front of a sequence is on the layer before that
        // sequence acts. In "AB" followed by ESC [3b the B must already be drawn when the repeat
        // is carried out; feeding the whole string first would draw it too late.
        for (const char c : bytes)
            for (uint8_t b : Feed(std::string_view(&c, 1)))
                layer.PutChar(b);
    }

    // Paints a letter per row ('a' on row 1 ...) across all 80 columns.
    void FillScreen()
    {
        // Giving each row its own letter lets a test see where a moved row came from: row 1 is all
        // 'a', row 5 all 'e', row 24 all 'x'. A row 5 that reads 'f' has been scrolled up by one.
        for (int row = 1; row <= 24; ++row)
            for (int col = 1; col <= 80; ++col)
                layer.DrawCell(col, row, static_cast<uint8_t>('a' + row - 1));
    }

    // All 80 characters: the tests look at trailing blanks too.
    std::string Row(int row) const { return ScreenRow(layer, row, false); }

    // Writes the margins straight into the layer. The r sequence would also send the cursor home,
    // which would disturb the starting position a case asks for.
    void SetMargins(int top, int bottom)
    {
        layer.TopMargin = top;
        layer.BottomMargin = bottom;
    }

    // The order of these members matters, because C++ constructs them as declared. The layer's
    // constructor is given font, beep and dialogs, and the interpreter's is given layer, trace,
    // sender and acted, so each has to stand below what it is given.
    CellFont font;
    RecordingBeep beep;
    ScriptedDialogs dialogs;
    TextLayer layer;
    CommandTrace trace;
    RecordingSender sender;
    CountingSink acted;
    VtSequenceInterpreter vt;
    // The list grows over all Feed calls of a test. Clear it before using an index as the position
    // of a byte in the next input.
    std::vector<std::string> outputs; // one entry per call
};

// --- parameter text ---------------------------------------------------------

TEST(VtParams, CountValueAndSingleParam)
{
    // One parameter text run through all three helpers, so their answers to the same input can be
    // compared side by side.
    struct Case {
        std::string_view text;
        int count;
        // Several rows list one value more than the text holds, to show that asking past the last
        // parameter reads 0.
        std::vector<int> values; // ParamValue(1), (2) ...
        bool singleOk;
        int single;
    };
    // The count is the number of semicolons plus one, so ";" holds two empty parameters, yet the
    // empty text counts 0. A byte such as '?' makes the count -1. A value above 2147483647 reads 0
    // but still counts as a parameter. SingleParam accepts the empty text as 0 and refuses lists,
    // overflow and foreign bytes.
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
        // ParamValue numbers its parameters from 1, hence i + 1. It may be asked even where
        // ParamCount says -1: "1;?5" still gives 1 for the first and 0 for the second.
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(ParamValue(c.text, static_cast<int>(i + 1)), c.values[i]) << "n=" << i + 1;
        // Index 0 lies before the first parameter and reads 0, just like an index past the end.
        EXPECT_EQ(ParamValue(c.text, 0), 0);
        // No case expects -99, so the comparison below also proves that SingleParam writes its
        // result when it refuses: the value must then be 0, not what the caller had in it.
        int value = -99;
        EXPECT_EQ(SingleParam(c.text, value), c.singleOk);
        EXPECT_EQ(value, c.single);
    }
}

// --- the filter itself ------------------------------------------------------

TEST_F(VtInterpreterTest, PlainBytesPassThroughOneForOne)
{
    // Covers the zero byte, the control characters and the upper half as well as printable text.
    // Only ESC is left out, since it opens a sequence and is held back.
    for (int b = 0; b < 256; ++b) {
        if (b == 27)
            continue;
        // The count-and-character constructor keeps the zero byte as a string of length 1; a C
        // string would come out empty.
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Feed(one), one) << b;
    }
    EXPECT_FALSE(vt.InSequence);
    EXPECT_THAT(trace.Lines(), IsEmpty());
}

// The collector's state lives in the interpreter, not in a call, so a sequence may arrive in
// pieces of any size. Here even the number 10 is split, its 1 and 0 coming in different Feed
// calls.
TEST_F(VtInterpreterTest, LoneEscStaysOpenAcrossCalls)
{
    EXPECT_EQ(Feed("\x1b"), "");
    EXPECT_TRUE(vt.InSequence);
    EXPECT_EQ(Feed("["), "");
    EXPECT_EQ(Feed("5"), "");
    EXPECT_EQ(Feed(";1"), "");
    EXPECT_EQ(Feed("0"), "");
    EXPECT_TRUE(vt.InSequence);
    // The buffer holds the ESC byte too. While a sequence is open nothing is passed on and nothing
    // is traced; the final byte H then acts, empties the buffer and writes the single trace line.
    EXPECT_EQ(vt.SeqBuffer.View(), "\x1b[5;10");
    EXPECT_THAT(trace.Lines(), IsEmpty());
    EXPECT_EQ(Feed("H"), "");
    EXPECT_FALSE(vt.InSequence);
    EXPECT_EQ(vt.SeqBuffer.Length, 0);
    EXPECT_EQ(layer.CursorRow, 5);
    EXPECT_EQ(layer.CursorColumn, 10);
    EXPECT_THAT(trace.Lines(), ElementsAre(Trace("PASS: ", "[5;10H", 1)));
}

// The sink counts sequences that were carried out. A refused one goes back to the caller as text
// and must leave the count alone.
TEST_F(VtInterpreterTest, EveryPassIsReportedAsActedOnAndNoFailIs)
{
    Feed("\x1b[2J");
    EXPECT_EQ(acted.acted, 1);

    // Reported also while the command window is closed.
    trace.Shown = false;
    // The literal is split because a \x escape takes in as many hex digits as follow. Written as
    // one piece, the 7 would become part of the character code instead of a byte of its own. The
    // same holds before letters such as D, E and c.
    Feed("\x1b" "7");
    EXPECT_EQ(acted.acted, 2);

    // Two refusals in a row, an unknown status request and an unknown ESC final: the count stays
    // at 2.
    Feed("\x1b[7n\x1bZ");
    EXPECT_EQ(acted.acted, 2);
}

// Passes and failures share one running number, and the plain text between the sequences does not
// advance it. The refused position in the middle therefore takes number 2 and the index after it
// number 3.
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
    // The cases feed raw input and compare three things: the bytes handed back, the failed
    // sequences in the trace and the passed ones. Trace texts here leave out the number, marker
    // and "<ESC>".
    struct Case {
        const char* name;
        std::string input;
        std::string passed;
        std::vector<std::string> traces; // FAIL texts, in order
        std::vector<std::string> passes = {};
    };
    // The trace text shows at which byte each sequence was given up. In ESC [1 2q the digit after
    // the space ends it, so the trace reads "[1 2" and the q is plain text; in ESC [1 !q the
    // refusal comes only at the q. An ESC that interrupts belongs to the failed sequence and opens
    // no new one, so the "[2J" after it is text as well.
    const Case cases[] = {
        {"esc esc", "\x1b\x1b", "\x1b\x1b", {"\x1b"}},
        {"unknown charset designation", "\x1b(K", "\x1b(K", {"(K"}}, // the German set: ESC ( A is the UK one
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
    // Final letters that have no meaning after ESC [2; the loop after the table tries each of them
    // in turn and stops at the terminating zero.
    const char unknownFinals[] = "EFIZsuxp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        outputs.clear();
        // The trace keeps growing over the whole table, so only lines added from here on belong to
        // this case.
        const size_t linesBefore = trace.Lines().size();
        // Feed returns bytes without drawing them, so the cursor can move only if a sequence acts.
        // Column 7 must survive a case with failures alone, while the one case that ends in a good
        // ESC [H ends in column 1.
        layer.SetCursor(7, 9);
        EXPECT_EQ(Feed(c.input), c.passed);
        EXPECT_FALSE(vt.InSequence);
        EXPECT_EQ(layer.CursorColumn, c.passes.empty() ? 7 : 1);
        std::vector<std::string> fails, passes;
        for (size_t i = linesBefore; i < trace.Lines().size(); ++i) {
            // The offsets follow from the line format: 8 skips the number and its two spaces, 6 is
            // the length of the marker, and 8 + 6 + 5 for "<ESC>" makes 19, where the sequence's
            // own text begins.
            const std::string& line = trace.Lines()[i];
            (line.compare(8, 6, "FAIL: ") == 0 ? fails : passes).push_back(line.substr(19));
        }
        EXPECT_EQ(fails, c.traces);
        EXPECT_EQ(passes, c.passes);
    }
    for (const char* f = unknownFinals; *f; ++f) {
        const std::string seq = std::string("\x1b[2") + *f;
        EXPECT_EQ(Feed(seq), seq) << *f;
        // The table above has already used up an unknown run of numbers, so the expected one is
        // taken from TraceCount, which must equal the number on the newest line.
        EXPECT_EQ(trace.Lines().back(), Trace("FAIL: ", seq.substr(1), static_cast<int>(trace.TraceCount)));
    }
}

// Eight bytes come back, but only the seven after ESC show on the screen. ESC takes no cell, so
// the cursor ends in column 8 and not 9.
TEST_F(VtInterpreterTest, FailedSequenceAppearsAsTextOnTheLayer)
{
    for (uint8_t b : Feed("\x1b[1;2;3H"))
        layer.PutChar(b);
    EXPECT_EQ(Row(1).substr(0, 8), "[1;2;3H ");
    EXPECT_EQ(layer.CursorColumn, 8);
}

// Pins the length limit from both sides. The check on the length comes before the check for a
// final byte, so a sequence of 251 bytes is refused even though its last byte would complete it.
TEST_F(VtInterpreterTest, GivesUpAtThe251stByteEvenOnAFinalByte)
{
    // ESC [ and 248 digits: the 'm' is byte 251.
    const std::string longOne = "\x1b[" + std::string(248, '0') + "m";
    // Colour 3 differs from the initial 7, so a reset that was wrongly carried out would show.
    layer.Attr.CurrentFg = 3;
    EXPECT_EQ(Feed(longOne), longOne);
    EXPECT_EQ(layer.Attr.CurrentFg, 3);
    ASSERT_EQ(outputs.size(), 251u);
    for (size_t i = 0; i < 250; ++i)
        ASSERT_EQ(outputs[i], "") << i;
    // The bytes held back come out together in the one call that gives up, so ShortString has to
    // have room for all 251 of them.
    EXPECT_EQ(outputs[250].size(), 251u);
    EXPECT_EQ(trace.Lines().back(), Trace("FAIL: ", longOne.substr(1), 1));

    // One byte shorter, the same sequence is complete at 250 bytes and acted on.
    const std::string shorter = "\x1b[" + std::string(247, '0') + "m";
    EXPECT_EQ(Feed(shorter), "");
    // All the zeros read as the single value 0, which resets the pen, so the colour goes from 3
    // back to the default 7.
    EXPECT_EQ(layer.Attr.CurrentFg, 7);

    // Endless digits cannot hold the filter: after the cut they are plain text.
    outputs.clear();
    const std::string digits = "\x1b[" + std::string(1000, '1');
    EXPECT_EQ(Feed(digits), digits);
    // Call 251 hands back ESC, '[' and 249 digits at once. From call 252 on the filter is idle
    // again and each digit passes by itself.
    EXPECT_EQ(outputs[250].size(), 251u);
    EXPECT_EQ(outputs[251], "1");
    EXPECT_FALSE(vt.InSequence);
}

// --- cursor movement --------------------------------------------------------

TEST_F(VtInterpreterTest, CursorMoves)
{
    // Each case sets margins and starting cell, feeds one sequence and compares the cursor. The
    // start is given as column and row, the opposite of the order inside an H or f sequence.
    struct Case {
        const char* name;
        int top, bottom;
        int col, row; // start
        std::string input;
        int wantCol, wantRow;
    };
    // Vertical moves stop at a margin only when they start on its inner side or have to cross it.
    // From row 10 or 23 an upward move ends at top margin 5 at the latest, but from row 3, above
    // the region, it may go on to row 1. Downward works the same with bottom margin 20 and row 24.
    // H and f ignore the margins, read 0 or nothing as 1 and are held to 80 by 24. The 2147483647
    // cases require a clamp that does not overflow when the count is added to the position.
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
        // Offset 8 drops the running number, which depends on the cases before. The input's ESC
        // byte is cut off because the trace spells it out as "<ESC>".
        EXPECT_EQ(trace.Lines().back().substr(8), "PASS: <ESC>" + c.input.substr(1));
    }
}

// After 80 characters on a row the cursor stands in column 81 and the wrap is still to come. A
// move left by 1 gives 80 and by 2 gives 79; a move right is held to 80, so it too ends the
// pending wrap.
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
        // Row 3 leaves room for the upward move, and printing a full row is how the cursor gets to
        // column 81.
        layer.SetCursor(1, 3);
        for (int i = 0; i < 80; ++i)
            layer.PutChar('x');
        ASSERT_EQ(layer.CursorColumn, 81);
        Feed(c.input);
        EXPECT_EQ(layer.CursorColumn, c.wantCol);
    }
}

// These moves differ from A and B in that they can scroll. On the margin they move towards, or
// outside the region beyond it, the cursor's row stays and the region shifts by one line.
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
        // Column 81 is reached by printing. The characters are the row's own letter, so the screen
        // still looks as FillScreen left it and the row check below holds.
        if (c.col == 81)
            for (int i = 0; i < 80; ++i)
                layer.PutChar('a' + c.row - 1);
        else
            layer.SetCursor(c.col, c.row);
        EXPECT_EQ(Feed(c.input), "");
        EXPECT_EQ(layer.CursorColumn, c.wantCol);
        EXPECT_EQ(layer.CursorRow, c.wantRow);
        // Works out the letter for each row. With region 5 to 20 scrolled up, row 5 shows 'f', row
        // 19 shows 't', row 20 is blank, and rows 4 and 21 keep 'd' and 'u'. Scrolled down, each
        // row shows the letter of the row above it and row 5 is blank.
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
    // A case describes the cleared area as a span of whole rows plus one row cleared between two
    // columns, both ends included. Rows start at 1, so a 0 matches none of them.
    struct Case {
        const char* name;
        int col, row; // col 81: written up to column 80 on that row
        std::string input;
        // cleared cells: rows fully cleared, plus one partial row
        int fullFrom, fullTo; // 0,0 for none
        int partRow, partFrom, partTo;
    };
    // The cursor's own cell is erased in both directions: from column 5 the forward form clears 5
    // to 80 and the backward form 1 to 5. With a wrap pending, column 81 is treated as 80, so
    // erasing to the end of the line takes the last character just written.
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
            // Turns inclusive columns into a position and a length: 5 to 80 becomes position 4 and
            // 76 blanks, which keeps the string at 80 characters.
            if (row == c.partRow)
                want.replace(c.partFrom - 1, c.partTo - c.partFrom + 1, c.partTo - c.partFrom + 1, ' ');
            EXPECT_EQ(Row(row), want) << "row " << row;
        }
        // Erasing never moves the cursor.
        EXPECT_EQ(layer.CursorColumn, c.col);
        // The cursor check includes the cases that start in column 81, so an erase must not cancel
        // the pending wrap either.
        EXPECT_EQ(layer.CursorRow, c.row);
    }
}

// --- cursor position report -------------------------------------------------

TEST_F(VtInterpreterTest, CursorPositionReport)
{
    // Column 34 and row 12 are different numbers on purpose: the report gives the row first, and
    // swapped values would show.
    layer.SetCursor(34, 12);
    EXPECT_EQ(Feed("\x1b[6n"), "");
    EXPECT_EQ(sender.sent, "\x1b[12;34R");

    sender.sent.clear();
    layer.SetCursor(1, 3);
    for (int i = 0; i < 80; ++i)
        layer.PutChar('x');
    ASSERT_EQ(layer.CursorColumn, 81);
    Feed("\x1b[6n");
    // The report does not clamp the pending wrap column, so the host is told 81 on a screen of 80.
    EXPECT_EQ(sender.sent, "\x1b[3;81R");

    // Nothing can be sent: the sequence still passes and is consumed.
    sender.online = false;
    // With the line down the interpreter still calls the sender once and counts the request as
    // handled. Whether anything goes out is the sender's affair, and the request must not turn up
    // as text on the screen.
    sender.sent.clear();
    const int callsBefore = sender.calls;
    // The leading zero does not matter, as 06 is read as the number 6, but the trace keeps the
    // text as it came.
    EXPECT_EQ(Feed("\x1b[06n"), "");
    EXPECT_EQ(sender.calls, callsBefore + 1);
    EXPECT_EQ(sender.sent, "");
    EXPECT_EQ(trace.Lines().back().substr(8), "PASS: <ESC>[06n");
}

// --- attributes -------------------------------------------------------------

} // namespace

// Lets GoogleTest print a pen in readable form when a comparison fails. It stands outside the
// unnamed namespace because the library finds the operator through the argument's type. The cast
// makes the style come out as a number.
std::ostream& operator<<(std::ostream& os, const Pen& a)
{
    return os << "fg " << a.CurrentFg << " bg " << a.CurrentBg << " style " << int(a.FontStyle) << " dim "
              << a.DimAttr << " rev " << a.ReverseAttr;
}

namespace {

TEST_F(VtInterpreterTest, SelectGraphicRendition)
{
    constexpr FontStyles kBoth = StyleBold | StyleUnderline;
    // Differs from the default pen in each field, so the tests can tell a reset apart from a code
    // that leaves the other attributes alone.
    constexpr Pen kMixed{.CurrentFg = 2, .CurrentBg = 5, .FontStyle = kBoth, .DimAttr = true, .ReverseAttr = true};
    struct Case {
        std::string params;
        Pen start;
        Pen want;
    };
    // DefaultFg is 3 here, so a reset can be told from the initial colour.
    const Pen defaults{.CurrentFg = 3};
    // The list is applied from left to right. In "7;0;32" the 0 wipes out the 7 and only colour 2
    // is left; in "1;;4" the empty entry wipes out the bold. Unknown codes are skipped without
    // refusing the sequence. An oversized value reads 0 and so resets the pen, whereas the same
    // value as a cursor count refuses the sequence.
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
    // The default colour belongs to the layer, not the pen, so assigning Attr in the loop leaves
    // it in place for the codes 0 and 39.
    layer.DefaultFg = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE("params \"" + c.params + "\"");
        layer.Attr = c.start;
        EXPECT_EQ(Feed("\x1b[" + c.params + "m"), "");
        EXPECT_EQ(layer.Attr, c.want);
        EXPECT_EQ(trace.Lines().back().substr(8), "PASS: <ESC>[" + c.params + "m");
    }
    // A byte of the list that is neither a digit nor ';' refuses it whole,
    // values before it included.
    for (const std::string params : {"1;31:2", "4;2<"}) {
        SCOPED_TRACE(params);
        layer.Attr = kMixed;
        EXPECT_EQ(Feed("\x1b[" + params + "m"), "\x1b[" + params + "m");
        EXPECT_EQ(layer.Attr, kMixed);
    }
}

// --- scroll region ----------------------------------------------------------

TEST_F(VtInterpreterTest, SetScrollRegion)
{
    // The wanted margins are either the new ones or the 7 and 18 set before each case, which mean
    // that the request was ignored.
    struct Case {
        std::string params;
        int wantTop, wantBottom;
    };
    // A region needs its top above its bottom, so 23;24 is accepted and 24;24 is not. No
    // parameters at all select the full screen, but a lone semicolon gives two zeros and changes
    // nothing. In "0;30" the top is raised to 1 and the bottom held to 24.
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
        // The cursor goes home even when the margins were refused, and the sequence counts as
        // consumed in both cases.
        EXPECT_EQ(layer.CursorColumn, 1);
        EXPECT_EQ(layer.CursorRow, 1);
    }
}

// --- save and restore -------------------------------------------------------

TEST_F(VtInterpreterTest, RestoreWithNothingSavedChangesNothing)
{
    // With an empty save slot ESC 8 does not fall back to the home position. Cursor and pen stay
    // as they are, and the sequence still passes.
    layer.SetCursor(9, 8);
    layer.Attr.CurrentFg = 2;
    EXPECT_EQ(Feed("\x1b" "8"), "");
    EXPECT_EQ(layer.CursorColumn, 9);
    EXPECT_EQ(layer.CursorRow, 8);
    EXPECT_EQ(layer.Attr.CurrentFg, 2);
    EXPECT_EQ(trace.Lines().back().substr(8), "PASS: <ESC>8");
}

// Saving covers the cursor and the whole pen. Restoring empties the slot, so a second restore
// behaves as if nothing had been saved.
TEST_F(VtInterpreterTest, OneSaveServesOneRestore)
{
    layer.SetCursor(12, 6);
    Feed("\x1b[1;4;2;7;33;45m\x1b" "7");
    // Changes both the pen and the position, so that the values checked after the restore can only
    // have come from the saved state.
    Feed("\x1b[0m\x1b[20;70H");
    Feed("\x1b" "8");
    EXPECT_EQ(layer.CursorColumn, 12);
    EXPECT_EQ(layer.CursorRow, 6);
    EXPECT_EQ(layer.Attr, (Pen{.CurrentFg = 3, .CurrentBg = 5, .FontStyle = StyleBold | StyleUnderline, .DimAttr = true,
                               .ReverseAttr = true}));
    // -1 in both fields marks the slot as empty; valid positions start at 1.
    EXPECT_EQ(vt.SavedCursor.Column, -1);
    EXPECT_EQ(vt.SavedCursor.Row, -1);

    // The second restore finds the slot empty and leaves column 3, row 2 and the freshly reset
    // colour 7 alone.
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
    // Saved in column 81, the cursor comes back in column 80, so the pending wrap is lost and the
    // next character would go into the last column.
    Feed("\x1b" "7\x1b[H\x1b" "8");
    EXPECT_EQ(layer.CursorColumn, 80);
    EXPECT_EQ(layer.CursorRow, 4);
}

// --- mouse modes ------------------------------------------------------------

TEST_F(VtInterpreterTest, MouseModes)
{
    // Reporting and the mode number are separate settings, so each case checks both after the
    // whole input.
    struct Case {
        const char* name;
        std::string input;
        bool reporting;
        int mode;
    };
    // Modes 9 and 1000 switch reporting, while 1006 selects number 1 and 1015 number 2. Turning
    // off either of those two gives 0 even if the other one was active, and turning reporting off
    // leaves the number untouched.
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
        // The interpreter is shared by all cases, so both settings go back to their start before
        // the next input.
        vt.MouseReporting = false;
        vt.MouseMode = 0;
        Feed(c.input);
        EXPECT_EQ(vt.MouseReporting, c.reporting);
        EXPECT_EQ(vt.MouseMode, c.mode);
    }
}

// --- the collector's byte classes -----------------------------------------------

// Controls inside a sequence are carried out where they stand; the sequence
// goes on around them and is acted on when its final byte comes.
TEST_F(VtInterpreterTest, ControlsInsideASequenceAreCarriedOutInPlace)
{
    // The carriage return and line feed are handed on at once and left out of the collected text.
    // What remains is ESC [12;3H, so the digits on both sides of the return still form the number
    // 12.
    EXPECT_EQ(Feed("\x1b[1\r2;3\nH"), "\r\n");
    EXPECT_EQ(layer.CursorRow, 12);
    EXPECT_EQ(layer.CursorColumn, 3);
    // The backspace is handed on, while DEL is swallowed without a trace. The collected text is
    // ESC [5G, as the trace line below confirms.
    EXPECT_EQ(Feed("\x1b[\b5\x7fG"), "\b"); // DEL is ignored
    EXPECT_EQ(layer.CursorColumn, 5);
    EXPECT_EQ(trace.Lines().back().substr(8), "PASS: <ESC>[5G");
}

TEST_F(VtInterpreterTest, StringsAreConsumedWholeAndBounded)
{
    // A string sequence differs from the others when it fails: its bytes are dropped instead of
    // being handed back as text, so passed holds only what follows the string.
    struct Case {
        const char* name;
        std::string input;
        std::string passed;
        std::string traced; // the last trace line's text
    };
    // Exactly as many text bytes as a string may have; one case ends it there, and another adds
    // one byte more.
    const std::string longTitle(VtSequenceInterpreter::kStringLimit, 'x');
    // The trace shows only the first 250 bytes of a long string: ESC, the introducer and 248 more.
    // BEL ends the ESC ] kind but is ordinary text inside ESC P. A limit or a cancel gives FAIL,
    // while an ESC that starts something else hands over to the new sequence. Literals are split
    // after \x07 because a following 2 or A would be read as a hex digit.
    const Case cases[] = {
        {"osc ended by bel, no bell", "\x1b]0;title\x07" "A", "A", "PASS: <ESC>]0;title"},
        {"osc ended by st", "\x1b]2;t\x1b\\B", "B", "PASS: <ESC>]2;t"},
        {"dcs ended by st", "\x1bPzz\x1b\\C", "C", "PASS: <ESC>Pzz"},
        {"controls inside a string are its text", "\x1b]0;a\r\nb\x07" "D", "D", "PASS: <ESC>]0;a\r\nb"},
        {"bel does not end a dcs", "\x1bP1\x07" "2\x1b\\E", "E", "PASS: <ESC>P1\x07" "2"},
        {"another esc ends the string and begins a sequence", "\x1b]0;t\x1b[2CF", "F", "PASS: <ESC>[2C"},
        {"a string of the most bytes", "\x1b]" + longTitle + "\x07G", "G", "PASS: <ESC>]" + longTitle.substr(0, 248)},
        {"one byte more is dropped once", "\x1b]" + longTitle + "yH", "H", "FAIL: <ESC>]" + longTitle.substr(0, 248)},
        {"can cancels a string", "\x1b]0;t\x18I", "I", "FAIL: <ESC>]0;t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Feed(c.input), c.passed);
        EXPECT_FALSE(vt.InSequence);
        EXPECT_EQ(trace.Lines().back().substr(8), c.traced);
    }
    // A BEL that closes a string is used up as its terminator and must not sound.
    EXPECT_THAT(beep.tones, IsEmpty());
}

// Some sequences are understood and deliberately do nothing. They must vanish like carried-out
// ones, and the table that lists them must give a reason of more than 20 characters for each.
TEST_F(VtInterpreterTest, EveryConsumedSequenceHasAReasonAndPassesWithNoEffect)
{
    for (const ConsumedSequence& row : VtSequenceInterpreter::ConsumedNoEffect()) {
        EXPECT_GT(std::strlen(row.reason), 20u) << row.form;
    }
    FillScreen();
    layer.SetCursor(7, 9);
    const Pen before = layer.Attr;
    // A sample of such sequences. Screen, cursor and pen are compared only after the last one, so
    // a difference there can come from any of them.
    for (const char* sequence : {"\x1b[22;0;0t", "\x1b[23;2t", "\x1b[>4;2m", "\x1b[?4m", "\x1b[>q", "\x1b[0%m",
                                 "\x1b[?4h", "\x1b[?12l", "\x1b[?1005h", "\x1b[?7727l", "\x1b#3", "\x1b#6"}) {
        // The failure message starts one byte in, which keeps a raw ESC out of the test output.
        EXPECT_EQ(Feed(sequence), "") << sequence + 1;
        EXPECT_EQ(trace.Lines().back().substr(8, 6), "PASS: ") << sequence + 1;
    }
    EXPECT_EQ(layer.CursorColumn, 7);
    EXPECT_EQ(layer.CursorRow, 9);
    EXPECT_EQ(layer.Attr, before);
    EXPECT_EQ(Row(9), std::string(80, 'i'));
    EXPECT_EQ(Feed("\x1b[24t"), "\x1b[24t"); // other window operations stay text
}

// --- editing ------------------------------------------------------------------

TEST_F(VtInterpreterTest, EditingSequencesChangeTheCursorsRowAndTheRegion)
{
    // Each case looks at one row only, so operations that move several rows appear in more than
    // one case with the same input.
    struct Case {
        const char* name;
        std::string input;
        int row;                // a row to look at
        std::string text;       // its first 12 characters
        int column = 0;         // the cursor afterwards, 0: not looked at
    };
    // Expected letters follow from FillScreen. Inserting two lines at row 6 blanks rows 6 and 7
    // and pushes the 'f' row to row 8; deleting two there brings the 'h' row up from row 8.
    // Scrolling region 5 to 20 up by 3 also puts 'h' on row 5. Repeating B three times after "AB"
    // fills columns 2 to 5 and leaves the cursor in column 6.
    const Case cases[] = {
        {"erase characters", "\x1b[3;4H\x1b[3X", 3, "ccc   cccccc", 4},
        {"erase characters past the end", "\x1b[3;78H\x1b[99X", 3, "cccccccccccc", 78},
        {"delete characters", "\x1b[3;2H\x1b[2P", 3, "cccccccccccc", 2},
        {"insert characters", "\x1b[3;2H\x1b[2@", 3, "c  ccccccccc", 2},
        {"insert lines", "\x1b[5;20r\x1b[6;3H\x1b[2L", 6, "            ", 0},
        {"inserted lines push the region down", "\x1b[5;20r\x1b[6;3H\x1b[2L", 8, "ffffffffffff", 0},
        {"insert lines outside the region do nothing", "\x1b[5;20r\x1b[3;3H\x1b[L", 3, "cccccccccccc", 0},
        {"delete lines", "\x1b[5;20r\x1b[6;3H\x1b[2M", 6, "hhhhhhhhhhhh", 0},
        {"deleted lines leave blanks at the bottom margin", "\x1b[5;20r\x1b[6;3H\x1b[2M", 20, "            ", 0},
        {"below the region stays", "\x1b[5;20r\x1b[6;3H\x1b[2M", 21, "uuuuuuuuuuuu", 0},
        {"scroll up", "\x1b[5;20r\x1b[3S", 5, "hhhhhhhhhhhh", 1},
        {"scroll down", "\x1b[5;20r\x1b[2T", 7, "eeeeeeeeeeee", 1},
        {"repeat", "\x1b[2;1HAB\x1b[3b", 2, "ABBBBbbbbbbb", 6},
        {"column", "\x1b[4;9H\x1b[3G", 4, "dddddddddddd", 3},
        {"column by `", "\x1b[4;9H\x1b[5`", 4, "dddddddddddd", 5},
        {"row", "\x1b[4;9H\x1b[7d", 7, "gggggggggggg", 9},
        {"screen alignment", "\x1b#8", 12, "EEEEEEEEEEEE", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier cases leave the region at 5 to 20, so the margins go back to the full screen
        // before each one.
        SetMargins(1, 24);
        FillScreen();
        // Uses Show because the repeat case needs its letters on the layer before the sequence
        // acts.
        Show(c.input);
        EXPECT_EQ(Row(c.row).substr(0, 12), c.text);
        if (c.column)
            EXPECT_EQ(layer.CursorColumn, c.column);
        EXPECT_EQ(trace.Lines().back().substr(8, 6), "PASS: ");
    }
    // Checked once after all cases: even the scroll and delete operations must not have added a
    // line.
    EXPECT_EQ(layer.History().Count(), 0) << "lines deleted or scrolled inside a region are not history";
}

TEST_F(VtInterpreterTest, TabStopsAreSetAndCleared)
{
    // Clears all stops, then sets one in column 5 and one in column 30 by moving there first,
    // since ESC H puts the stop where the cursor is. The carriage return brings the cursor back in
    // front of both.
    Show("\x1b[3g\x1b[5G\x1bH\x1b[30G\x1bH\r");
    layer.PutChar('\t');
    EXPECT_EQ(layer.CursorColumn, 5);
    layer.PutChar('\t');
    EXPECT_EQ(layer.CursorColumn, 30);
    // Without a parameter g removes only the stop under the cursor. The cursor is still in column
    // 30 from the last tab, so the stop in column 5 remains.
    Show("\x1b[g\r");
    layer.PutChar('\t');
    EXPECT_EQ(layer.CursorColumn, 5);
    layer.PutChar('\t');
    EXPECT_EQ(layer.CursorColumn, 81) << "no stop left: to the wrap column";
    Show("\x1b" "c\t");
    EXPECT_EQ(layer.CursorColumn, 9) << "the reset brings the stops every 8 columns back";
}

// --- modes --------------------------------------------------------------------

TEST_F(VtInterpreterTest, ModesTurnOnAndOff)
{
    // A pair of sequences with a check for the state between them. "On" means away from the
    // starting state, so for autowrap and the visible cursor it is the l form that comes first and
    // the check is negated.
    struct Case {
        const char* on;
        const char* off;
        // A function rather than a value, because it is asked before, between and after the two
        // sequences.
        std::function<bool()> set;
    };
    // New-line mode is kept in both the interpreter and the layer, and the check demands that both
    // agree. The modes 47, 1047 and 1049 all lead to the same alternate screen state.
    const Case cases[] = {
        {"\x1b[?1h", "\x1b[?1l", [&] { return vt.Modes.ApplicationCursor; }},
        {"\x1b=", "\x1b>", [&] { return vt.Modes.ApplicationKeypad; }},
        {"\x1b[20h", "\x1b[20l", [&] { return vt.Modes.NewLine && layer.NewLineMode; }},
        {"\x1b[?2004h", "\x1b[?2004l", [&] { return vt.Modes.BracketedPaste; }},
        {"\x1b[?1004h", "\x1b[?1004l", [&] { return vt.Modes.FocusReports; }},
        {"\x1b[4h", "\x1b[4l", [&] { return layer.InsertMode(); }},
        {"\x1b[?7l", "\x1b[?7h", [&] { return !layer.AutoWrap(); }},
        {"\x1b[?25l", "\x1b[?25h", [&] { return !layer.CursorVisible; }},
        {"\x1b[?5h", "\x1b[?5l", [&] { return layer.ReverseScreen(); }},
        {"\x1b[?1049h", "\x1b[?1049l", [&] { return layer.AlternateScreen(); }},
        {"\x1b[?47h", "\x1b[?47l", [&] { return layer.AlternateScreen(); }},
        {"\x1b[?1047h", "\x1b[?1047l", [&] { return layer.AlternateScreen(); }},
        {"\x1b(0", "\x1b(B", [&] { return layer.Designated(0) == TextLayer::CharacterSet::DecGraphics; }},
        {"\x1b)0", "\x1b)B", [&] { return layer.Designated(1) == TextLayer::CharacterSet::DecGraphics; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on + 1);
        // Proves the starting state, and also that the case before has left nothing switched on.
        EXPECT_FALSE(c.set());
        EXPECT_EQ(Feed(c.on), "");
        EXPECT_TRUE(c.set());
        EXPECT_EQ(Feed(c.off), "");
        EXPECT_FALSE(c.set());
    }
    // All in one sequence, and all undone by the reset.
    Feed("\x1b[?1;2004;1049;1000;1006h\x1b[4;20h\x1b=\x1b(0");
    EXPECT_TRUE(vt.Modes.ApplicationCursor && vt.Modes.BracketedPaste && layer.AlternateScreen());
    EXPECT_TRUE(vt.MouseReporting);
    EXPECT_EQ(vt.MouseMode, 1);
    EXPECT_EQ(vt.Modes.Events, MouseEvents::PressRelease);
    Feed("\x1b" "c");
    // Compares the whole set with a freshly built one, so the reset must put back each field and
    // not just those switched on above.
    EXPECT_EQ(vt.Modes, RemoteModes{});
    EXPECT_FALSE(vt.MouseReporting || layer.AlternateScreen() || layer.InsertMode() || layer.NewLineMode);
    EXPECT_EQ(layer.Designated(0), TextLayer::CharacterSet::Ascii);
}

// The sequences only set modes; their effect appears when the layer draws, so the characters go
// straight to PutChar.
TEST_F(VtInterpreterTest, PrintingFollowsTheModes)
{
    FillScreen();
    Feed("\x1b[1;3H\x1b[4h");
    for (uint8_t b : std::string("XY"))
        layer.PutChar(b);
    EXPECT_EQ(Row(1).substr(0, 8), "aaXYaaaa") << "insert mode moves the rest right";
    // Starting in column 79, the 1 goes there, the 2 goes to column 80 and the 3 replaces it.
    // Columns 77 to 80 then read "bb13", and the cursor's row does not change.
    Feed("\x1b[4l\x1b[?7l\x1b[2;79H");
    for (uint8_t b : std::string("123"))
        layer.PutChar(b);
    EXPECT_EQ(Row(2).substr(76), "bb13") << "without autowrap the last column is written over";
    EXPECT_EQ(layer.CursorRow, 2);
    // Autowrap goes back on before new-line mode is tried. The line feed from row 5, column 7 must
    // change both row and column.
    Feed("\x1b[?7h\x1b[20h\x1b[5;7H");
    layer.PutChar('\n');
    EXPECT_EQ(layer.CursorRow, 6);
    EXPECT_EQ(layer.CursorColumn, 1) << "new-line mode: a line feed returns to column 1";
}

TEST_F(VtInterpreterTest, TheDecGraphicsSetDrawsLinesFromTheCellFont)
{
    Feed("\x1b[1;1H\x1b(0");
    for (uint8_t b : std::string("lqkxmjtuvwn~a`_A"))
        layer.PutChar(b);
    Feed("\x1b(B");
    layer.PutChar('q');
    // Entry i belongs to the character drawn in column i + 1. The A shows that characters outside
    // the line set stay as they are, and the final q, drawn after the switch back to B, appears as
    // a plain letter.
    const uint8_t want[] = {0xDA, 0xC4, 0xBF, 0xB3, 0xC0, 0xD9, 0xC3, 0xB4, 0xC1, 0xC2, 0xC5, 0xFA, 0xB1, 0x04, ' ', 'A', 'q'};
    for (size_t i = 0; i < std::size(want); ++i)
        EXPECT_EQ(layer.ScreenChars(static_cast<int>(i) + 1, 1), want[i]) << i;
    // G1 through SO and SI.
    Feed("\x1b)0\x1b[2;1H");
    // The shift bytes go through PutChar, so it is the layer that switches between the two sets.
    // They take no cell: the three letters land in columns 1 to 3, and only the middle one is
    // drawn as a line.
    for (uint8_t b : std::string("q\x0eq\x0fq"))
        layer.PutChar(b);
    EXPECT_EQ(layer.ScreenChars(1, 2), 'q');
    EXPECT_EQ(layer.ScreenChars(2, 2), 0xC4);
    EXPECT_EQ(layer.ScreenChars(3, 2), 'q');
}

// Entering the alternate screen stores the main rows, the cursor and the pen. The test then moves
// the cursor, resets the pen and scrolls, and expects all three back on leaving.
TEST_F(VtInterpreterTest, TheAlternateScreenKeepsTheMainOneAndTheCursor)
{
    FillScreen();
    layer.Attr.CurrentFg = 2;
    Feed("\x1b[10;20H\x1b[?1049h");
    EXPECT_EQ(Row(10), std::string(80, ' '));
    Feed("\x1b[1;1H\x1b[0mALT");
    // From row 1, 23 line feeds reach the bottom row, so the remaining 7 scroll the alternate
    // screen and would reach the history if it were recorded.
    for (int i = 0; i < 30; ++i)
        layer.PutChar('\n');
    EXPECT_EQ(layer.History().Count(), 0) << "the alternate screen's rows are no history";
    Feed("\x1b[?1049l");
    EXPECT_EQ(Row(10), std::string(80, 'j'));
    EXPECT_EQ(Row(1), std::string(80, 'a'));
    EXPECT_EQ(layer.CursorRow, 10);
    EXPECT_EQ(layer.CursorColumn, 20);
    EXPECT_EQ(layer.Attr.CurrentFg, 2);
}

// With region 5 to 20, row 3 of the sequence is screen row 5 + 3 - 1 = 7. The position report
// counts the same way back and answers 3, so the host gets the coordinates it sent.
TEST_F(VtInterpreterTest, OriginModeCountsRowsFromTheTopMargin)
{
    Feed("\x1b[5;20r\x1b[?6h");
    // Turning the mode on sends the cursor to the region's first row, not to row 1; turning it off
    // further down sends it to the real row 1.
    EXPECT_EQ(layer.CursorRow, 5);
    Feed("\x1b[3;4H");
    EXPECT_EQ(layer.CursorRow, 7);
    Feed("\x1b[6n");
    EXPECT_EQ(sender.sent, "\x1b[3;4R");
    Feed("\x1b[99;1H");
    EXPECT_EQ(layer.CursorRow, 20) << "kept inside the region";
    Feed("\x1b[?6l");
    EXPECT_EQ(layer.CursorRow, 1);
}

// The request for another width is honoured only in its side effects: the screen is cleared, the
// cursor goes home and the margins return to the full screen.
TEST_F(VtInterpreterTest, ColumnModeClearsAndHomesButStays80Wide)
{
    FillScreen();
    Feed("\x1b[5;20r\x1b[9;9H\x1b[?3h");
    EXPECT_EQ(Row(9), std::string(80, ' '));
    EXPECT_EQ(layer.CursorRow, 1);
    EXPECT_EQ(layer.BottomMargin, 24);
}

// --- answers ------------------------------------------------------------------

TEST_F(VtInterpreterTest, DeviceAttributesAndStatusAreAnswered)
{
    struct Case {
        const char* ask;
        const char* answer;
    };
    // Leaving the parameter out means the same as 0. Any answer goes to the sender and the request
    // itself is consumed; the 1c after the loop has no answer and comes back as text.
    const Case cases[] = {
        {"\x1b[c", "\x1b[?62;22c"},
        {"\x1b[0c", "\x1b[?62;22c"},
        {"\x1b[>c", "\x1b[>1;10;0c"},
        {"\x1b[>0c", "\x1b[>1;10;0c"},
        {"\x1b[5n", "\x1b[0n"},
    };
    for (const Case& c : cases) {
        sender.sent.clear();
        EXPECT_EQ(Feed(c.ask), "") << c.ask + 1;
        EXPECT_EQ(sender.sent, c.answer) << c.ask + 1;
    }
    EXPECT_EQ(Feed("\x1b[1c"), "\x1b[1c");
}

TEST_F(VtInterpreterTest, ExtendedAndBrightColours)
{
    struct Case {
        const char* params;
        int fg;
        int bg;
    };
    // Colours beyond the 16 of the palette are mapped to one of them. An extended colour uses up
    // its own parameters, so the 1 after the three parts of a true colour is a code again.
    const Case cases[] = {
        {"38;5;1", 1, 0},          // the system colours are the palette's own
        {"38;5;196", 9, 0},        // the cube's red is the bright red
        {"48;5;21", 7, 12},        // the cube's blue
        {"38;5;244", 8, 0},        // a grey of the ramp
        {"38;2;0;250;0", 10, 0},   // true colour
        {"48;2;120;0;130;1", 7, 5},  // and the value after it still counts (bold)
        {"91;102", 9, 10},
        {"38;5", 7, 0},            // cut short: nothing
        {"38;7;31", 1, 0},         // no colour kind: 38 alone, then 7 and 31 apply
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        // Sets colour 7 on 0 before each case, so those numbers in the table mean that this side
        // was left alone.
        layer.ResetPen();
        EXPECT_EQ(Feed(std::string("\x1b[") + c.params + "m"), "");
        EXPECT_EQ(layer.Attr.CurrentFg, c.fg);
        EXPECT_EQ(layer.Attr.CurrentBg, c.bg);
    }
    // 22, 24 and 27 each undo only their own attribute.
    Feed("\x1b[1;2;4;7m\x1b[24m");
    EXPECT_EQ(layer.Attr.FontStyle, StyleBold);
    // One code clears two attributes here, bold and dim, while reverse has to wait for its own 27.
    Feed("\x1b[22m");
    EXPECT_EQ(layer.Attr.FontStyle, 0);
    EXPECT_FALSE(layer.Attr.DimAttr);
    EXPECT_TRUE(layer.Attr.ReverseAttr);
    Feed("\x1b[27m");
    EXPECT_FALSE(layer.Attr.ReverseAttr);
}

} // namespace
