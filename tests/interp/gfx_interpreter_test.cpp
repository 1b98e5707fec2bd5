/*
 * Feeds the overlay's command filter one byte at a time and checks the picture, the text passed
 * on, the trace and the reply to a size query. A command runs from DLE to CR: a usable one is
 * swallowed and drawn, an unusable one comes out unchanged in a single piece. Rig joins the filter
 * to a real overlay, a trace and a recording sender. The drawing table compares that overlay with
 * a second one drawn by direct calls, while the failure table checks that nothing changed. The
 * later tests cover number reading, the LF swallowed after a command, the 250-byte limit and
 * extreme coordinates.
 */
#include "interp/gfx_interpreter.h"

#include "base/command_trace.h"
#include "support/recording_sender.h"
#include "screen/gfx_layer.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct Rig {
    GfxLayer gfx;
    CommandTrace trace;
    RecordingSender sender;
    // Built from the three members above it, so it has to stay declared after them.
    GfxCommandInterpreter interp{gfx, trace, sender};

    Rig()
    {
        gfx.Resize(640, 288);
        // With Shown false the trace keeps no lines, and LastTrace would have nothing to return.
        trace.Shown = true;
    }
    // One byte per call; returns everything that passed on.
    std::string Feed(std::string_view bytes)
    {
        std::string out;
        // Reused for all bytes: the interpreter sets it on each call and leaves it empty while a
        // command is being collected, so no text is added twice.
        ShortString piece;
        for (const char c : bytes) {
            interp.GfxInterpreter(static_cast<uint8_t>(c), piece);
            out += piece.View();
        }
        return out;
    }
    std::string LastTrace() const
    {
        // Calling back() on an empty list is undefined, so an empty trace gives an empty string.
        return trace.Lines().empty() ? std::string() : trace.Lines().back().substr(8); // after "000001  "
    }
};

// Spellings of a command and what the overlay looks like when it is drawn
// directly. Each case starts from a blank overlay with the start-up pen.
struct DrawCase {
    const char* name;
    std::string bytes;
    // Runs on a separate overlay of the same size, which then serves as the expected picture.
    std::function<void(GfxLayer&)> direct;
};

class GfxInterpreterDraws : public ::testing::TestWithParam<DrawCase> {};

TEST_P(GfxInterpreterDraws, AsTheOverlayPrimitiveWouldAndPasses)
{
    const DrawCase& c = GetParam();
    Rig rig;
    GfxLayer expected;
    expected.Resize(640, 288);
    c.direct(expected);

    // An empty result also covers the rows with several commands: if an earlier one failed, its
    // bytes would show up here, although only the last trace line is checked below.
    EXPECT_EQ(rig.Feed(c.bytes), "");
    EXPECT_EQ(rig.gfx.Image(), expected.Image());
    EXPECT_EQ(rig.gfx.PenX(), expected.PenX());
    EXPECT_EQ(rig.gfx.PenY(), expected.PenY());
    EXPECT_EQ(rig.gfx.PenColor(), expected.PenColor());
    EXPECT_EQ(rig.gfx.PenWidth(), expected.PenWidth());
    EXPECT_TRUE(rig.gfx.Visible);
    // Still set because no row feeds an LF after its CR.
    EXPECT_TRUE(rig.interp.LfPending);
    EXPECT_FALSE(rig.interp.InCommand);
    EXPECT_EQ(rig.interp.CmdBuffer.Length, 0);
    EXPECT_EQ(rig.LastTrace().substr(0, 11), "PASS: <DLE>");
}

const auto kLine = [](GfxLayer& g) { g.GfxLine(10, 10, 100, 100); };
// Draws just the outline, going round from (10,10) back to (10,10). The box has to be closed for a
// fill started at (30,20) to stay inside it.
const auto kFilledBox = [](GfxLayer& g) {
    g.GfxPen(0, 255, 0, 1);
    g.GfxLine(10, 10, 60, 10);
    g.GfxDrawTo(60, 40);
    g.GfxDrawTo(10, 40);
    g.GfxDrawTo(10, 10);
};

// Some literals are split after \x10 because a hex escape takes in all the hex digits that follow:
// \x10CLEAR would be read as \x10C and then LEAR. The same holds before A, D, F and digits. The
// rows also fix how names end: at a separator, or at a sign when a separator comes later, so
// LINE-10,0,100,100 starts with the argument -10. In the saturating row the lowest int is written
// as -2147483647 - 1 because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    Spellings, GfxInterpreterDraws,
    ::testing::Values(
        DrawCase{"LowerCaseWord", "\x10line 10,10,100,100\r", kLine},
        DrawCase{"LetterAndSpaces", "\x10L 10 10 100 100\r", kLine},
        DrawCase{"MixedSeparators", "\x10 LINE;10;;10 , 100\t100\r", kLine},
        DrawCase{"ControlBytesSeparate", "\x10LINE\x01" "10\x1f" "10\x0b" "100\x1b" "100\r", kLine},
        DrawCase{"SignStartsTheFirstArgument", "\x10LINE-10,0,100,100\r",
                 [](GfxLayer& g) { g.GfxLine(-10, 0, 100, 100); }},
        DrawCase{"PlusSignToo", "\x10L+10,+0,+100,+100\r", [](GfxLayer& g) { g.GfxLine(10, 0, 100, 100); }},
        DrawCase{"SignAfterTheNameWithSeparatorsLater", "\x10P-5 6\r", [](GfxLayer& g) { g.GfxPlot(-5, 6); }},
        DrawCase{"TenDigitsSaturate", "\x10MOVETO 9999999999,-9999999999\r",
                 [](GfxLayer& g) { g.GfxMoveTo(2147483647, -2147483647 - 1); }},
        DrawCase{"FractionsTruncateTowardZero", "\x10PLOT 1.9 1.9\r", [](GfxLayer& g) { g.GfxPlot(1, 1); }},
        DrawCase{"NegativeFractionTowardZero", "\x10PLOT 1.9 -1.9\r", [](GfxLayer& g) { g.GfxPlot(1, -1); }},
        DrawCase{"ExtraArgumentsIgnored", "\x10PLOT,5,6,7\r", [](GfxLayer& g) { g.GfxPlot(5, 6); }},
        DrawCase{"ClearAbbreviated", "\x10" "c,0,0,10,10\r", [](GfxLayer& g) { g.ClearGfx(0, 0, 10, 10); }},
        DrawCase{"ClearWholeLayer", "\x10" "CLEAR,0,0,639,287\r", [](GfxLayer&) {}},
        DrawCase{"InkSetsColourAndWidth", "\x10ink 300 -5 128 2\r", [](GfxLayer& g) { g.GfxPen(300, -5, 128, 2); }},
        DrawCase{"InkThenLine", "\x10I,0,0,255,3\r\x10L,0,50,200,60\r",
                 [](GfxLayer& g) { g.GfxPen(0, 0, 255, 3); g.GfxLine(0, 50, 200, 60); }},
        DrawCase{"ArcAnglesInDegrees", "\x10" "ARC 0 0 100 100 0 90\r",
                 [](GfxLayer& g) { g.GfxArc(0, 0, 100, 100, 0.0f, 90.0f); }},
        DrawCase{"ArcAnglesTruncated", "\x10" "a 0 0 100 100 45.9 -90.9\r",
                 [](GfxLayer& g) { g.GfxArc(0, 0, 100, 100, 45.0f, -90.0f); }},
        DrawCase{"FillInsideAnOutline",
                 "\x10INK 0 255 0 1\r\x10M 10 10\r\x10" "D 60 10\r\x10" "DRAWTO 60 40\r\x10" "d 10 40\r\x10" "D 10 10\r"
                 "\x10" "FILL 30 20\r",
                 [](GfxLayer& g) { kFilledBox(g); g.GfxFill(30, 20); }},
        DrawCase{"MoveToDrawTo", "\x10MOVETO 5 5\r\x10" "DRAWTO 50 9\r",
                 [](GfxLayer& g) { g.GfxMoveTo(5, 5); g.GfxDrawTo(50, 9); }},
        DrawCase{"ScrollFifthIsHorizontal", "\x10L 0 0 50 0\r\x10S 0 0 99 99 10 3\r",
                 [](GfxLayer& g) { g.GfxLine(0, 0, 50, 0); g.GfxScroll(0, 0, 99, 99, 10, 3); }},
        DrawCase{"DleInsideACommandSeparates", "\x10PLOT,1\x10" "2\r", [](GfxLayer& g) { g.GfxPlot(1, 2); }},
        DrawCase{"ExponentNumbers", "\x10P 1.5e1 2E+1\r", [](GfxLayer& g) { g.GfxPlot(15, 20); }}),
    [](const auto& info) { return std::string(info.param.name); });

// DEL (127) is above the separators, so "10\x7f" "100" is no number.
TEST(GfxInterpreter, DelIsNotASeparator)
{
    Rig rig;
    const std::string bytes = "\x10LINE\x01" "10\x1f" "10\x7f" "100,100\r";
    // The bytes 10, DEL and 100 form one malformed argument, so the whole command comes back as
    // text.
    EXPECT_EQ(rig.Feed(bytes), bytes);
    EXPECT_FALSE(rig.gfx.Visible);
}

TEST(GfxInterpreter, PlainBytesPassOneByOne)
{
    Rig rig;
    ShortString out;
    for (int b = 0; b < 256; ++b) {
        // Byte 16 is DLE and would open a command that holds back the bytes after it. LF is not
        // skipped: it passes because no command has set LfPending.
        if (b == 16)
            continue;
        rig.interp.GfxInterpreter(static_cast<uint8_t>(b), out);
        ASSERT_EQ(out.Length, 1) << b;
        EXPECT_EQ(out.Bytes[0], b);
    }
    EXPECT_TRUE(rig.trace.Lines().empty());
}

// Commands that cannot be used: traced as failed, passed on whole in the call
// that ended them, nothing drawn, LfPending untouched.
struct FailCase {
    const char* name;
    std::string bytes;
    std::string traced; // between the DLE and the last byte
};

class GfxInterpreterFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(GfxInterpreterFails, PassesItsBytesOnAndDrawsNothing)
{
    const FailCase& c = GetParam();
    Rig rig;
    ShortString out;
    // Stops one short of the end. For PLOT 5 that is seven bytes with empty output, then all eight
    // at once on the CR.
    for (size_t i = 0; i + 1 < c.bytes.size(); ++i) {
        rig.interp.GfxInterpreter(static_cast<uint8_t>(c.bytes[i]), out);
        ASSERT_EQ(out.Length, 0) << "byte " << i;
    }
    rig.interp.GfxInterpreter(static_cast<uint8_t>(c.bytes.back()), out);
    EXPECT_EQ(std::string(out.View()), c.bytes);
    EXPECT_EQ(rig.LastTrace(), "FAIL: <DLE>" + c.traced);
    EXPECT_EQ(rig.trace.Lines().size(), 1u);
    EXPECT_EQ(rig.gfx.TakeDamage(), QRect(0, 0, 640, 288)); // only the Resize
    EXPECT_FALSE(rig.gfx.Visible);
    EXPECT_FALSE(rig.interp.LfPending);
    EXPECT_FALSE(rig.interp.InCommand);
    EXPECT_EQ(rig.sender.sent, "");
    // An LF after it is not swallowed.
    EXPECT_EQ(rig.Feed("\n"), "\n");
}

// In PLOT5,6 the name runs to the comma and PLOT5 is no word. In L+5-3,0,1,1 the sign does end the
// name, but +5-3 is not a number. A second DLE acts as a separator rather than a new start, so
// TwoDles is a PLOT without arguments that still ends at its CR.
INSTANTIATE_TEST_SUITE_P(
    Unusable, GfxInterpreterFails,
    ::testing::Values(FailCase{"MissingArgument", "\x10PLOT 5\r", "PLOT 5"},
                      FailCase{"Empty", "\x10\r", ""},
                      FailCase{"OnlyBlanks", "\x10  \r", "  "},
                      FailCase{"OnlySeparators", "\x10,;\t \r", ",;\t "},
                      FailCase{"UnknownWord", "\x10" "FOO,1,2\r", "FOO,1,2"},
                      FailCase{"UnknownLetter", "\x10X\r", "X"},
                      FailCase{"WordWithoutArguments", "\x10LINE\r", "LINE"},
                      FailCase{"NameRunsIntoNumber", "\x10PLOT5,6\r", "PLOT5,6"},
                      FailCase{"SignOnlyName", "\x10-5,6\r", "-5,6"},
                      FailCase{"QueryHasNoWord", "\x10QUERY\r", "QUERY"},
                      FailCase{"MalformedNumber", "\x10PLOT 5 6x\r", "PLOT 5 6x"},
                      FailCase{"BareExponent", "\x10PLOT 5 1e\r", "PLOT 5 1e"},
                      FailCase{"BarePoint", "\x10PLOT . 1\r", "PLOT . 1"},
                      FailCase{"BareSign", "\x10PLOT - 1\r", "PLOT - 1"},
                      FailCase{"TwoPoints", "\x10PLOT 1.2.3 1\r", "PLOT 1.2.3 1"},
                      FailCase{"Hexadecimal", "\x10PLOT 0x10 1\r", "PLOT 0x10 1"},
                      FailCase{"Infinity", "\x10PLOT inf 1\r", "PLOT inf 1"},
                      FailCase{"SignInTheMiddle", "\x10L+5-3,0,1,1\r", "L+5-3,0,1,1"},
                      FailCase{"ArcMissingAngle", "\x10" "ARC 0 0 100 100 90\r", "ARC 0 0 100 100 90"},
                      FailCase{"TwoDles", "\x10PLOT\x10\r", "PLOT\x10"},
                      // Without a separator inside, a sign does not end the name.
                      FailCase{"QueryRunsIntoASign", "\x10?-1\r", "?-1"},
                      FailCase{"NameLongerThanAnyWord", "\x10LINELINE 1 2 3 4\r", "LINELINE 1 2 3 4"}),
    [](const auto& info) { return std::string(info.param.name); });

// Numbers are read on MOVETO, whose pen position shows the value exactly.
TEST(GfxInterpreter, NumbersTruncateTowardZeroAndSaturateAt32Bits)
{
    struct Case {
        const char* text;
        int value;
    };
    // The exponent is applied before the fraction is dropped: 125e-1 is 12.5 and gives 12. Neither
    // long digits nor a small fraction may be cut off early: 41 nines with e-40 are just under 10
    // and give 9, while 1 in the 39th decimal place with e39 gives exactly 1. Saturation comes
    // last, so 2147483647.9 is still 2147483647, and a zero stays zero whatever its exponent.
    const Case cases[] = {
        {"0", 0},
        {"7", 7},
        {"+7", 7},
        {"-7", -7},
        {"00012", 12},
        {"1.9", 1},
        {"-1.9", -1},
        {"-0.9", 0},
        {".5", 0},
        {"5.", 5},
        {"1E3", 1000},
        {"1e-5", 0},
        {"12.5e1", 125},
        {"125e-1", 12},
        {"-125e-1", -12},
        {"2147483647", 2147483647},
        {"2147483647.9", 2147483647},
        {"2147483648", 2147483647},
        {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN},
        {"1e12", 2147483647},
        {"-9999999999", INT_MIN},
        {"1e100000000000000", 2147483647},
        {"0e999999999", 0},
        {"0.000000000000000000000000000000000000001e39", 1},
        {"99999999999999999999999999999999999999999e-40", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new overlay for each row, so a pen position left by the row before cannot pass for a
        // result.
        Rig rig;
        // The same text serves as both arguments, which checks the first and the last position in
        // a command.
        EXPECT_EQ(rig.Feed("\x10M "s + c.text + " " + c.text + "\r"), "");
        EXPECT_EQ(rig.gfx.PenX(), c.value);
        EXPECT_EQ(rig.gfx.PenY(), c.value);
    }
}

TEST(GfxInterpreter, SizeQueryAnswersWidthCommaSpaceHeightAndShowsTheOverlay)
{
    Rig rig;
    EXPECT_EQ(rig.Feed("\x10?\r"), "");
    EXPECT_EQ(rig.sender.sent, "640, 288\r");
    EXPECT_TRUE(rig.gfx.Visible);
    EXPECT_EQ(rig.LastTrace(), "PASS: <DLE>?");

    rig.sender.sent.clear();
    // The second answer has to follow the new size, so the reply cannot be a value remembered from
    // the start.
    rig.gfx.Resize(960, 384);
    // Blanks before the name and text after it do not spoil a query, as long as a separator ends
    // the name.
    EXPECT_EQ(rig.Feed("\x10 ? ignored\r"), "");
    EXPECT_EQ(rig.sender.sent, "960, 384\r");
}

TEST(GfxInterpreter, TheLfAfterACommandIsSwallowedOnce)
{
    Rig rig;
    EXPECT_EQ(rig.Feed("\x10" "CLEAR,0,0,639,287\r\n"), "");
    EXPECT_FALSE(rig.interp.LfPending);
    EXPECT_EQ(rig.Feed("\n"), "\n");

    // However many bytes come between, the next LF is the one swallowed.
    EXPECT_EQ(rig.Feed("\x10PLOT,1,1\rabc\r\n\n"), "abc\r\n");
    EXPECT_EQ(rig.gfx.Pixel(1, 1), 0xFF0000u);

    // Also inside an open command, where it is not added to the command.
    EXPECT_EQ(rig.Feed("\x10PLOT,1,1\r\x10PLOT,\n2,3\r"), "");
    EXPECT_EQ(rig.gfx.Pixel(2, 3), 0xFF0000u);
    EXPECT_EQ(rig.LastTrace(), "PASS: <DLE>PLOT,2,3");
    // The second PLOT set LfPending again when it passed, so this LF is swallowed too.
    EXPECT_EQ(rig.Feed("\n"), "");
}

TEST(GfxInterpreter, TraceShowsTheTextBetweenDleAndTheLastByte)
{
    Rig rig;
    rig.Feed("\x10line 10,10,100,100\r");
    EXPECT_EQ(rig.trace.Lines().back(), "000001  PASS: <DLE>line 10,10,100,100");
    // Failed commands take a number from the same count as those that pass.
    rig.Feed("\x10X 1\r");
    EXPECT_EQ(rig.trace.Lines().back(), "000002  FAIL: <DLE>X 1");
}

TEST(GfxInterpreter, CommandsPassWhetherOrNotTheWindowIsShown)
{
    Rig rig;
    // Only the record depends on the window: drawing, swallowing and handing back failed bytes
    // must work the same without it.
    rig.trace.Shown = false;
    EXPECT_EQ(rig.Feed("\x10PLOT 3 4\r"), "");
    EXPECT_TRUE(rig.gfx.Visible);
    EXPECT_EQ(rig.gfx.Pixel(3, 4), 0xFF0000u);
    EXPECT_EQ(rig.Feed("\x10PLOT 3\r"), "\x10PLOT 3\r");
    EXPECT_TRUE(rig.trace.Lines().empty());
}

TEST(GfxInterpreter, CommandStaysOpenAcrossCallsUntilItsCr)
{
    Rig rig;
    EXPECT_EQ(rig.Feed("\x10PLO"), "");
    EXPECT_TRUE(rig.interp.InCommand);
    // The buffer keeps the DLE as well, which lets a failed command be handed back complete.
    EXPECT_EQ(rig.interp.CmdBuffer.View(), "\x10PLO");
    EXPECT_EQ(rig.Feed("T 9 9"), "");
    // Both coordinates are there by now, but nothing is drawn before the CR.
    EXPECT_EQ(rig.gfx.Pixel(9, 9), 0u);
    EXPECT_EQ(rig.Feed("\r"), "");
    EXPECT_EQ(rig.gfx.Pixel(9, 9), 0xFF0000u);
}

TEST(GfxInterpreter, TheTwoHundredFiftyFirstByteFailsTheCommandEvenIfItIsTheCr)
{
    struct Case {
        const char* name;
        std::string bytes; // 251 bytes from the DLE
    };
    // The first row is 9 bytes up to the second 1, 241 blanks and the CR, together 251. Without
    // the limit it would be a valid PLOT; the second row would stay open indefinitely.
    const Case cases[] = {
        {"ending in CR", "\x10PLOT 1 1" + std::string(241, ' ') + "\r"},
        {"no CR", "\x10" + std::string(250, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.bytes.size(), 251u);
        Rig rig;
        ShortString out;
        for (size_t i = 0; i < 250; ++i) {
            rig.interp.GfxInterpreter(static_cast<uint8_t>(c.bytes[i]), out);
            ASSERT_EQ(out.Length, 0);
        }
        rig.interp.GfxInterpreter(static_cast<uint8_t>(c.bytes[250]), out);
        EXPECT_EQ(std::string(out.View()), c.bytes);
        // The trace leaves out the DLE and the last byte, so 249 of the 251 bytes are listed.
        EXPECT_EQ(rig.LastTrace(), "FAIL: <DLE>" + c.bytes.substr(1, 249));
        EXPECT_FALSE(rig.interp.InCommand);
        EXPECT_EQ(rig.gfx.Pixel(1, 1), 0u);
        EXPECT_FALSE(rig.gfx.Visible);
        // What follows is plain text again.
        EXPECT_EQ(rig.Feed("ab\r"), "ab\r");
    }
}

TEST(GfxInterpreter, ACommandOfTwoHundredFiftyBytesStillPasses)
{
    Rig rig;
    // One blank fewer than in the failing case: 9 + 240 + 1 = 250, the longest command that is
    // still carried out.
    const std::string bytes = "\x10PLOT 1 1" + std::string(240, ' ') + "\r";
    ASSERT_EQ(bytes.size(), 250u);
    EXPECT_EQ(rig.Feed(bytes), "");
    EXPECT_EQ(rig.gfx.Pixel(1, 1), 0xFF0000u);
}

TEST(GfxInterpreter, FailedCommandBytesShowAsTextAndLaterCommandsStillWork)
{
    Rig rig;
    // A, B and C pass as plain text and the failed PLOT 5 stays between them with its CR; only the
    // complete PLOT disappears.
    EXPECT_EQ(rig.Feed("A\x10PLOT 5\rB\x10PLOT 5 5\rC"), "A\x10PLOT 5\rBC");
    EXPECT_EQ(rig.gfx.Pixel(5, 5), 0xFF0000u);
}

TEST(GfxInterpreter, HostileCommandsFinishAndKeepTheOverlaySize)
{
    // The arguments saturate, but sums and differences of them can still leave 32 bits: from
    // -2000000000 to 2000000000 is 4000000000. Other rows have reversed corners or start a fill
    // outside the overlay. No pixels are compared; the commands must return, pass and leave the
    // image size alone.
    const char* commands[] = {
        "\x10LINE -2000000000 -2000000000 2000000000 2000000000\r",
        "\x10L 1e12 -9999999999 -1e12 9999999999\r",
        "\x10" "ARC -2000000000 -2000000000 2000000000 2000000000 0 0\r",
        "\x10" "A -1e99 -1e99 1e99 1e99 1e99 -1e99\r",
        "\x10S 0 0 639 287 1e12 -1e12\r",
        "\x10S 639 287 0 0 5 5\r",
        "\x10" "F -1e12 1e12\r",
        "\x10" "C 639 287 0 0\r",
        "\x10I 1e12 -1e12 1e12 1e12\r\x10L 0 0 1e12 1e12\r\x10" "A -5 -5 1e9 1e9 10 20\r",
        "\x10P 99999999999999999999999999999999999999999999999999 -1\r",
    };
    for (const char* command : commands) {
        // Skips the DLE so that the failure message has no control byte at its start.
        SCOPED_TRACE(command + 1);
        Rig rig;
        EXPECT_EQ(rig.Feed(command), "");
        EXPECT_EQ(rig.gfx.Image().size(), QSize(640, 288));
        EXPECT_TRUE(rig.gfx.Visible);
    }
}

} // namespace
