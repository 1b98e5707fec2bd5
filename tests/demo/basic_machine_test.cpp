// The demo machine as bytes meet it: the echo's pace on a clock the test
// moves, the line editor, what the terminal's keys send, Ctrl+C however busy
// the machine is, and the bounds on what it holds and does per slice.
#include "demo/basic_machine.h"

#include "support/basic_session.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

const std::string kReady = "READY\r\n";

std::string CaseName(const char* name) { return name; }

// ------------------------------------------------------------ echo pacing

struct Arrival {
    uint32_t at; // ms after the start
    std::string bytes;
};
struct Echo {
    uint32_t at;
    std::string bytes;
    // Member by member, so one EXPECT_EQ on two vectors checks the bytes, the times and the number
    // of echoes together.
    bool operator==(const Echo&) const = default;
};
struct PaceCase {
    const char* name;
    uint32_t echoMs;
    std::vector<Arrival> arrivals;
    std::vector<Echo> echoes; // what the machine sent, and when
};
void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.name; }


// GoogleTest finds this by the argument's type and uses it in failure messages, so a mismatch
// reads like 13:"A" instead of a dump of the struct's bytes.
void PrintTo(const Echo& e, std::ostream* os) { *os << e.at << ":\"" << e.bytes << "\""; }

class EchoPace : public ::testing::TestWithParam<PaceCase> {};

TEST_P(EchoPace, EachByteIsHandledItsTimeAfterTheOneBefore)
{
    const PaceCase& c = GetParam();
    MachineOptions options;
    options.echoMs = c.echoMs;
    BasicMachine machine(options);
    // 0xFFFFFF00 is 256 ticks short of the wrap, so start + 256 is 0 and the later part of each
    // case runs on small tick values. Due times have to survive that.
    const uint32_t start = 0xFFFFFF00u; // the tick counter wraps during the case
    machine.Start(start);
    // Whatever Start sent is thrown away here, or it would be recorded as the first echo.
    machine.Output().Take();
    std::vector<Echo> echoes;
    // One turn per millisecond, with arrivals handed over before Run. That order lets a machine
    // with no delay answer in the same millisecond: AB arriving at 7 is echoed at 7. The range
    // must reach past the last expected echo, which is at 140.
    for (uint32_t ms = 0; ms <= 400; ++ms) {
        for (const Arrival& a : c.arrivals)
            if (a.at == ms)
                machine.Receive(a.bytes, start + ms);
        machine.Run(start + ms);
        // All output of one millisecond becomes a single Echo. That is why the end of the line,
        // the result and READY stand together in one entry at 6 in the ?1 case.
        if (std::string out = machine.Output().Take(); !out.empty())
            echoes.push_back({ms, out});
        // The machine says when it wants to run next: never later than it must.
        if (const auto wake = machine.WakeAt()) {
            // The signed difference keeps its meaning across the wrap. With now at 0xFFFFFFFF and
            // a wake-up at 2, a plain comparison would call the wake-up past, while the difference
            // is 3.
            EXPECT_GE(int32_t(*wake - (start + ms)), 0) << "at " << ms;
        }
    }
    EXPECT_EQ(echoes, c.echoes);
}

// The delay counts from the arrival or from the byte before, whichever is later. With 5 ms, A
// arrives at 10 and is done at 15, B at 20, and C, though it came at 12, waits for B and is done
// at 25, not 17.
INSTANTIATE_TEST_SUITE_P(Timelines, EchoPace, ::testing::Values(
    PaceCase{"TypedKeysEchoAfterTheDelay", 3, {{10, "A"}, {50, "B"}}, {{13, "A"}, {53, "B"}}},
    PaceCase{"ABurstEchoesOneByteEachDelay", 3, {{10, "ABC"}}, {{13, "A"}, {16, "B"}, {19, "C"}}},
    PaceCase{"AByteArrivingWhileBusyWaitsItsTurn", 5, {{10, "AB"}, {12, "C"}}, {{15, "A"}, {20, "B"}, {25, "C"}}},
    PaceCase{"ALineAndItsResultAfterTheEcho", 2, {{0, "?1\r"}},
             {{2, "?"}, {4, "1"}, {6, "\r\n 1 \r\nREADY\r\n"}}},
    PaceCase{"NoDelayEchoesAtOnce", 0, {{7, "AB"}}, {{7, "AB"}}},
    PaceCase{"ASlowMachineHoldsAPastedLineBack", 20, {{0, "10 REM\r"}},
             {{20, "1"}, {40, "0"}, {60, " "}, {80, "R"}, {100, "E"}, {120, "M"}, {140, "\r\n"}}}),
    [](const auto& info) { return CaseName(info.param.name); });

TEST(EchoPace, TheDelayComesFromTheOptionsAndAnIdleMachineWantsNoWakeUp)
{
    EXPECT_EQ(MachineOptions{}.echoMs, 3u);
    BasicSession s(MachineOptions{});
    // With nothing queued there is no time to name. A single byte then sets the wake-up one delay
    // ahead, which is what the last line here checks with X.
    EXPECT_EQ(s.machine.WakeAt(), std::nullopt);
    s.machine.Receive("X", s.now);
    EXPECT_EQ(s.machine.WakeAt(), s.now + 3);
}

// ------------------------------------------------------------ the editor

struct EditCase {
    const char* name;
    std::string typed;
    std::string expected;
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }


class LineEditor : public ::testing::TestWithParam<EditCase> {};

TEST_P(LineEditor, EchoesAndHandsOnTheLine)
{
    BasicSession s;
    EXPECT_EQ(s.Type(GetParam().typed), GetParam().expected);
    // The output alone can't show that the interpreter has finished with the line, so that is
    // checked apart.
    EXPECT_FALSE(s.machine.Interpreter().Busy());
}

// A rubout is answered with backspace, blank, backspace. The literal after \x7f is split because a
// hex escape would swallow the 3 as well. A report opened by ESC [ M takes three more bytes, here
// a blank and two exclamation marks, unless a control byte cuts it short. In the last row the
// question mark and two quotes use three places, which leaves kLongestLine - 3 for the text.
INSTANTIATE_TEST_SUITE_P(Keys, LineEditor, ::testing::Values(
    EditCase{"BackspaceRubsOut", "PRINT 12\b3\r", "PRINT 12\b \b3\r\n 13 \r\n" + kReady},
    EditCase{"DeleteRubsOutToo", "PRINT 12\x7f" "3\r", "PRINT 12\b \b3\r\n 13 \r\n" + kReady},
    EditCase{"RuboutOnAnEmptyLineSendsNothing", "\b\x7f\b", ""},
    EditCase{"CrLfIsOneLineEnd", "?1\r\n?2\r\n", "?1\r\n 1 \r\n" + kReady + "?2\r\n 2 \r\n" + kReady},
    EditCase{"LfAloneEndsALine", "?1\n?2\n", "?1\r\n 1 \r\n" + kReady + "?2\r\n 2 \r\n" + kReady},
    EditCase{"EmptyLinesAreJustANewLine", "\r\r", "\r\n\r\n"},
    EditCase{"TabIsABlank", "PRINT\t1\r", "PRINT 1\r\n 1 \r\n" + kReady},
    EditCase{"ControlAndHighBytesAreNoText", "PRI\x01\x80\xffNT\x07 1\r", "PRINT 1\r\n 1 \r\n" + kReady},
    EditCase{"KeySequencesAreSwallowed", "PRINT\x1b[A\x1b[11~\x1b[5~ 1\r", "PRINT 1\r\n 1 \r\n" + kReady},
    EditCase{"MouseReportsAtReadyAreSwallowed", "?\x1b[<0;3;4M\x1b[M !!1\r", "?1\r\n 1 \r\n" + kReady},
    EditCase{"LoneEscapeTakesOneByte", "\x1bXPRINT 1\r", "PRINT 1\r\n 1 \r\n" + kReady},
    EditCase{"EscapeBeforeEnterStillEnds", "?1\x1b\r", "?1\r\n 1 \r\n" + kReady},
    EditCase{"ControlByteEndsAKeySequence", "?1\x1b[1\r", "?1\r\n 1 \r\n" + kReady},
    EditCase{"CtrlCDropsTheLine", "PRINT 1\x03PRINT 2\r", "PRINT 1^C\r\nPRINT 2\r\n 2 \r\n" + kReady},
    EditCase{"ControlByteEndsAMouseReportCutShort", "\x1b[MR\x03?1+1\r", "^C\r\n?1+1\r\n 2 \r\n" + kReady},
    EditCase{"OverLongLineIsRefusedWhole", std::string(300, 'A') + "\r?1\r",
             std::string(BasicMachine::kLongestLine, 'A') + "\r\n?LINE TOO LONG ERROR\r\n" + kReady + "?1\r\n 1 \r\n"
                 + kReady},
    EditCase{"LongestLineStillFits", "?\"" + std::string(BasicMachine::kLongestLine - 3, 'B') + "\"\r",
             "?\"" + std::string(BasicMachine::kLongestLine - 3, 'B') + "\"\r\n"
                 + std::string(BasicMachine::kLongestLine - 3, 'B') + "\r\n" + kReady}),
    [](const auto& info) { return CaseName(info.param.name); });

TEST(LineEditor, EveryByteThereIsLeavesTheMachineAtReady)
{
    BasicSession s;
    // Four rounds let every value follow leftovers of the round before, such as an unfinished key
    // sequence or half a line. The interrupt byte is left out because it would clear that state
    // halfway through.
    std::string noise;
    for (int round = 0; round < 4; ++round)
        for (int b = 0; b < 256; ++b)
            if (b != BasicMachine::kInterrupt)
                noise += char(b);
    s.Type(noise);
    // whatever the noise started, one Ctrl+C and a line still work
    s.Type("\x03");
    // The exact answer shows that no noise was left in front of the typed line and that no escape
    // sequence was still open to eat its first bytes.
    EXPECT_EQ(s.Enter("?1+1"), " 2 \r\n" + kReady);
    EXPECT_EQ(s.machine.QueuedInput(), 0u);
}

// ------------------------------------------------------------ Ctrl+C

TEST(Break, ARunawayLoopKeepsAnsweringCtrlC)
{
    BasicSession s;
    s.Program({"10 N=N+1: GOTO 10"});
    EXPECT_EQ(s.Enter("RUN", 0, 50), "");
    EXPECT_TRUE(s.machine.Interpreter().Busy());
    EXPECT_EQ(s.Type("\x03"), "BREAK IN 10\r\n" + kReady);
    EXPECT_FALSE(s.machine.Interpreter().Busy());
    // the loop had run in slices, and runs again on RUN
    EXPECT_EQ(s.Enter("IF N>1000 THEN PRINT \"RAN\""), "RAN\r\n" + kReady);
}

TEST(Break, CtrlCTypedAheadOfTheProgramStopsIt)
{
    BasicSession s;
    s.Program({"10 GOTO 10"});
    // The break drops what was queued before it, so PRINT 1 is not even echoed, while ?2 behind it
    // is kept and runs. No program line had begun, hence BREAK without a line number.
    EXPECT_EQ(s.Type("RUN\rPRINT 1\r\x03?2\r"), "RUN\r\nBREAK\r\n" + kReady + "?2\r\n 2 \r\n" + kReady);
}

TEST(Break, StopsAListingAndAPauseAndASizeWait)
{
    MachineOptions options = BasicSession::Instant();
    options.outputHighWater = 200;
    BasicSession s(options);
    EXPECT_EQ(s.Enter("LOAD \"LONG\"").substr(0, 11), "LOADED LONG");
    s.machine.Receive("LIST\r", s.now);
    s.machine.Run(s.now);
    EXPECT_EQ(s.machine.Interpreter().Now(), BasicInterpreter::State::Listing);
    const std::string some = s.machine.Output().Take();
    // The listing halts once 200 bytes are waiting. It may overshoot by what it was writing at
    // that moment, so the size is checked against a range and not an exact figure.
    EXPECT_GE(some.size(), 200u);
    EXPECT_LT(some.size(), 400u);
    s.machine.Receive("\x03", s.now);
    std::string out = s.Settle();
    // Fourteen characters are BREAK and READY, each five letters with its CR and LF. Only the tail
    // is compared, since listed lines may come before it.
    EXPECT_EQ(out.substr(out.size() - 14), "BREAK\r\n" + kReady);

    s.Program({"10 PAUSE 10000"});
    EXPECT_EQ(s.Enter("RUN"), "");
    EXPECT_EQ(s.Type("\x03"), "BREAK IN 10\r\n" + kReady);
    // The size query goes out and the statement then waits for an answer. It was typed at READY,
    // so its break names no line.
    EXPECT_EQ(s.Enter("GSIZE A,B"), "\x10?\r\n");
    EXPECT_EQ(s.Type("\x03"), "BREAK\r\n" + kReady);
}

TEST(Break, AtReadyDoesNothingButDropTheLine)
{
    BasicSession s;
    EXPECT_EQ(s.Type("\x03"), "^C\r\n");
    EXPECT_EQ(s.Enter("?3"), " 3 \r\n" + kReady);
}

// ------------------------------------------------------------ bounds

TEST(Bounds, AtReadyASenderIsHeldBackWhenTheQueueIsFull)
{
    MachineOptions options;
    options.echoMs = 3;
    options.inputQueue = 64;
    BasicMachine machine(options);
    machine.Start(0);
    EXPECT_EQ(machine.InputRoom(), 64u);
    const std::string paste(100, 'A');
    // Receive returns how many bytes it took. The other 36 of the 100 stay with the sender, who
    // has to offer them again.
    EXPECT_EQ(machine.Receive(paste, 0), 64u);
    EXPECT_EQ(machine.InputRoom(), 0u);
    // One late call catches up on all that is due: bytes fall due at 3, 6 and so on up to 30,
    // which makes ten and leaves 64 - 10 = 54.
    machine.Run(30); // ten bytes handled
    EXPECT_EQ(machine.InputRoom(), 10u);
    EXPECT_EQ(machine.QueuedInput(), 54u);
}

TEST(Bounds, WhileRunningEveryByteIsTakenAndCtrlCIsHeardBehindAFullQueue)
{
    MachineOptions options = BasicSession::Instant();
    options.inputQueue = 64;
    BasicSession s(options);
    s.Program({"10 GOTO 10"});
    s.Enter("RUN", 0, 5);
    EXPECT_EQ(s.machine.InputRoom(), 64u);
    const std::string flood(10000, 'Z');
    // The return value covers the whole flood although at most 64 bytes are kept. A sender held
    // back here could never get its Ctrl+C through, as a program that reads no input would not
    // make room.
    EXPECT_EQ(s.machine.Receive(flood, s.now), flood.size());
    EXPECT_LE(s.machine.QueuedInput(), 64u);
    EXPECT_EQ(s.Type("\x03"), "BREAK IN 10\r\n" + kReady);
    EXPECT_EQ(s.machine.QueuedInput(), 0u);
}

TEST(Bounds, OneRunIsOneSliceOfStatements)
{
    MachineOptions options = BasicSession::Instant();
    options.stepsPerRun = 1000;
    BasicSession s(options);
    s.Program({"10 N=N+1: GOTO 10"});
    s.machine.Receive("RUN\r", s.now);
    s.machine.Run(s.now);
    // Ctrl+C arrives between two calls of Run, so N holds what the first call's slice counted.
    s.machine.Receive("\x03", s.now);
    s.machine.Run(s.now);
    s.machine.Output().Take();
    // each turn of the loop is a few steps: the statements, the colon, the line's end
    const std::string n = s.Enter("PRINT N>100 AND N<1000");
    // True is -1 in this BASIC. A negative number prints its sign where a positive one has a
    // blank, so the line starts without one.
    EXPECT_EQ(n, "-1 \r\n" + kReady);
}

TEST(Bounds, AProgramPrintingForeverStopsWhileTheTerminalTakesNothing)
{
    MachineOptions options = BasicSession::Instant();
    options.outputHighWater = 1000;
    BasicSession s(options);
    s.Program({"10 PRINT \"XXXXXXXXXX\": GOTO 10"});
    s.machine.Receive("RUN\r", s.now);
    for (int i = 0; i < 10; ++i)
        s.machine.Run(s.now);
    // Each PRINT adds 12 bytes, ten letters and the line end, so the output may pass the mark of
    // 1000 by a little but must stay under 1100.
    EXPECT_GE(s.machine.Output().Size(), 1000u);
    EXPECT_LT(s.machine.Output().Size(), 1100u);
    EXPECT_EQ(s.machine.WakeAt(), std::nullopt); // nothing to do until the link takes bytes
    s.machine.Output().Take();
    s.machine.Run(s.now);
    EXPECT_GE(s.machine.Output().Size(), 1000u);
    s.machine.Receive("\x03", s.now);
    // Emptied after Ctrl+C is received and before the machine runs again, so Settle returns the
    // break message without the X lines already waiting.
    s.machine.Output().Take();
    EXPECT_EQ(s.Settle(), "BREAK IN 10\r\n" + kReady);
}

} // namespace
