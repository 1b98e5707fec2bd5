// The sequence trace: numbered lines while the command window is shown,
// nothing while hidden, the six-digit counter, the line cap and separators.
#include "base/command_trace.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pads to at least six digits, so 500 gives "000500"; a larger number would keep its further
// digits. Sixteen characters hold the ten digits of the largest uint32_t and the closing zero.
std::string Number(uint32_t n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%06u", n);
    return text;
}

TEST(CommandTrace, EachMarkerAndTextMakeOneNumberedLine)
{
    struct Case {
        bool pass;
        TraceKind kind;
        std::string text;
        std::string line;
    };
    // The rows share one trace, so their order matters: each expected line carries the running
    // number. The fifth row gives its lengths explicitly because a plain literal would end at the
    // zero byte: 5 bytes of text after the 19 characters of "000005  FAIL: <ESC>" make 24.
    const Case cases[] = {
        {true, TraceKind::Esc, "[2J", "000001  PASS: <ESC>[2J"},
        {false, TraceKind::Esc, "[?99x", "000002  FAIL: <ESC>[?99x"},
        // a graphics command arrives without its DLE and its closing CR
        {true, TraceKind::Dle, "L10,20,30,40", "000003  PASS: <DLE>L10,20,30,40"},
        {false, TraceKind::Dle, "Zq", "000004  FAIL: <DLE>Zq"},
        // sequence bytes stay as they are, controls and high bytes included
        {false, TraceKind::Esc, std::string("[1\x07\xe9\0", 5), std::string("000005  FAIL: <ESC>[1\x07\xe9\0", 24)},
        {true, TraceKind::Dle, "", "000006  PASS: <DLE>"},
    };
    CommandTrace trace;
    trace.Shown = true;
    for (const Case& c : cases) {
        if (c.pass)
            trace.TracePass(c.kind, c.text);
        else
            trace.TraceFail(c.kind, c.text);
        EXPECT_EQ(trace.Lines().back(), c.line);
    }
    EXPECT_EQ(trace.TraceCount, 6u);
    EXPECT_EQ(trace.Lines().size(), 6u);
}

TEST(CommandTrace, HiddenWindowRecordsNothingAndNumberingGoesOnAfterReopening)
{
    CommandTrace trace;
    trace.Shown = true;
    trace.TracePass(TraceKind::Esc, "[H");
    trace.TracePass(TraceKind::Esc, "[J");
    trace.Shown = false;
    // Calls made while hidden must not use up numbers either: the count stays at 2, so the first
    // line after reopening is 000003.
    for (int i = 0; i < 500; ++i)
        trace.TraceFail(TraceKind::Dle, "burst");
    EXPECT_EQ(trace.TraceCount, 2u);
    EXPECT_EQ(trace.Lines().size(), 2u);
    EXPECT_EQ(trace.LinesAppended(), 2u);

    trace.Shown = true;
    trace.TracePass(TraceKind::Esc, "[0m");
    EXPECT_EQ(trace.Lines().back(), "000003  PASS: <ESC>[0m");
}

TEST(CommandTrace, CounterShowsSixDigitsAndWrapsToZeroAtOneMillion)
{
    CommandTrace trace;
    trace.Shown = true;
    // The count goes up before it is printed, so starting at 999998 the first line shows 999999.
    trace.TraceCount = 999998;
    for (const char* expected : {"999999", "000000", "000001"}) {
        trace.TracePass(TraceKind::Esc, "M");
        // Eight characters take in the two spaces after the number, so a seventh digit would fail
        // here.
        EXPECT_EQ(trace.Lines().back().substr(0, 8), std::string(expected) + "  ");
    }
    // Only the printed number wraps; the count itself runs on, 999998 + 3.
    EXPECT_EQ(trace.TraceCount, 1000001u);
}

TEST(CommandTrace, TracingAloneHoldsTheListAt1001Lines)
{
    CommandTrace trace;
    trace.Shown = true;
    for (uint32_t i = 1; i <= 1500; ++i) {
        trace.TracePass(TraceKind::Esc, "[K");
        // Checked after each call, since the list must not outgrow the limit even between two
        // lines.
        ASSERT_LE(trace.Lines().size(), 1001u);
    }
    EXPECT_EQ(trace.Lines().size(), 1001u);
    // Of 1500 lines the oldest 499 are gone, which leaves 500 to 1500.
    EXPECT_EQ(trace.Lines().front().substr(0, 6), Number(500));
    EXPECT_EQ(trace.Lines().back().substr(0, 6), Number(1500));
    EXPECT_EQ(trace.LinesAppended(), 1500u);
    EXPECT_EQ(trace.LinesRemoved(), 499u);
}

TEST(CommandTrace, SeparatorGoesInShownOrNotAndIsTrimmedAtTheNextTraceLine)
{
    CommandTrace trace;
    trace.AddSeparator(); // window closed: the separator still goes in
    ASSERT_EQ(trace.Lines().size(), 2u);
    EXPECT_EQ(trace.Lines()[0], "________________________");
    EXPECT_EQ(trace.Lines()[1], "");
    EXPECT_EQ(trace.TraceCount, 0u);

    trace.Shown = true;
    // With the separator's two lines these make exactly 1001, so nothing has been trimmed yet and
    // the next lines show who enforces the limit.
    for (int i = 0; i < 999; ++i)
        trace.TracePass(TraceKind::Dle, "C");
    ASSERT_EQ(trace.Lines().size(), 1001u);
    trace.AddSeparator();
    trace.AddSeparator();
    EXPECT_EQ(trace.Lines().size(), 1005u); // the limit is not the separator's business

    // One trace line removes the whole excess, not just one line: 1005 + 1 - 1001 = 5 go. It is
    // numbered 1000 because separators take no number.
    trace.TraceFail(TraceKind::Esc, "x");
    EXPECT_EQ(trace.Lines().size(), 1001u);
    EXPECT_EQ(trace.Lines().back(), "001000  FAIL: <ESC>x");
    EXPECT_EQ(trace.LinesAppended(), 2u + 999u + 4u + 1u);
    EXPECT_EQ(trace.LinesRemoved(), trace.LinesAppended() - 1001u);
}

} // namespace
