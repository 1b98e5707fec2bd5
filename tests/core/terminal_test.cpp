#include "support/terminal_rig.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TerminalTest : public ::testing::Test, protected TerminalRig {};

TEST_F(TerminalTest, DrainShowsReceivedBytesThroughTheInterpreters)
{
    Receive(terminal, "hello\r\nworld");
    EXPECT_EQ(ScreenRow(terminal.Text(), 1), "hello");
    EXPECT_EQ(ScreenRow(terminal.Text(), 2), "world");
    EXPECT_TRUE(terminal.Ring().Empty());
}

TEST_F(TerminalTest, DrainStopsOnceThirtyMillisecondsHavePassed)
{
    PutInRing(terminal.Ring(), std::string(100, 'x'));
    // Every read of the tick moves it on by 1 ms: the start, then one test per byte.
    clock.autoAdvance = 1;
    terminal.Timer2Timer();
    clock.autoAdvance = 0;
    EXPECT_EQ(terminal.Ring().Count(), 100u - 29u);
    EXPECT_EQ(terminal.Text().CursorColumn, 30);
    terminal.Timer2Timer();
    EXPECT_TRUE(terminal.Ring().Empty()) << "the rest waits for the next tick";
}

TEST_F(TerminalTest, AByteThatTakesLongerThanTheBudgetEndsTheTickRightAfterIt)
{
    struct SlowBeep : Beep {
        FakeClock& clock;
        explicit SlowBeep(FakeClock& c) : clock(c) {}
        void Sound(unsigned, unsigned ms) override { clock.Advance(ms); }
    };
    SlowBeep slow(clock);
    Terminal t({clock, dialogs, slow, settings.Store(), serialOs});
    t.Start();
    PutInRing(t.Ring(), "a\x07" "bc");
    t.Timer2Timer();
    EXPECT_EQ(t.Ring().Count(), 2u);
    EXPECT_EQ(t.Text().CursorColumn, 2);
}

TEST_F(TerminalTest, AParkedErrorIsShownFirstAndNothingIsDrainedThatTick)
{
    PutInRing(terminal.Ring(), std::string(65535, 'z'));
    terminal.Status().PendingErrorText.Set(QStringLiteral("first"));
    terminal.Status().PendingErrorText.Set(QStringLiteral("Serial I/O error: USB port unplugged"));
    terminal.Timer2Timer();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Serial I/O error: USB port unplugged"));
    EXPECT_EQ(dialogs.messages[0].type, MsgType::Error);
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(terminal.Ring().Count(), 65535u);
    EXPECT_TRUE(terminal.Status().PendingErrorText.Peek().isEmpty());
    terminal.Timer2Timer();
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_LT(terminal.Ring().Count(), 65535u);
}

TEST_F(TerminalTest, EnqIsNeverShown)
{
    Receive(terminal, "a\x05" "b");
    EXPECT_EQ(ScreenRow(terminal.Text(), 1), "ab");
    EXPECT_EQ(terminal.Text().LastChar, 'b');
}

TEST_F(TerminalTest, AReceivedSequenceActedOnRestartsThePastesSlowPhaseAndAFailedOneDoesNot)
{
    clock.Set(7000);
    Receive(terminal, "\x1b[2J");
    EXPECT_EQ(terminal.Status().PasteStartTick, 7000u);
    clock.Set(8000);
    Receive(terminal, "\x1b[5n text");
    EXPECT_EQ(terminal.Status().PasteStartTick, 7000u);
}

} // namespace
