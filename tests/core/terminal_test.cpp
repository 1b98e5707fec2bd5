#include "core/terminal.h"
#include "platform/serial_os.h"
#include "support/fake_clock.h"
#include "support/recording_beep.h"
#include "support/scripted_dialogs.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TerminalTest : public ::testing::Test {
protected:
    FakeClock clock;
    ScriptedDialogs dialogs;
    RecordingBeep beep;
    TempSettings settings;
    PosixSerialOs serialOs;
    Terminal terminal{{clock, dialogs, beep, settings.Store(), serialOs}};

    void SetUp() override { terminal.Start(); }
    void Receive(std::string_view bytes)
    {
        for (const char c : bytes)
            terminal.Ring.RingPut(static_cast<uint8_t>(c));
    }
    std::string Row(int row) const
    {
        std::string text;
        for (int c = 1; c <= 80; ++c)
            text += static_cast<char>(terminal.Text.ScreenChars(c, row));
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }
};

TEST_F(TerminalTest, DrainShowsReceivedBytesThroughTheInterpreters)
{
    Receive("hello\r\nworld");
    terminal.Timer2Timer();
    EXPECT_EQ(Row(1), "hello");
    EXPECT_EQ(Row(2), "world");
    EXPECT_TRUE(terminal.Ring.Empty());
}

TEST_F(TerminalTest, DrainStopsOnceThirtyMillisecondsHavePassed)
{
    Receive(std::string(100, 'x'));
    // Every read of the tick moves it on by 1 ms: the start, then one test per byte.
    clock.autoAdvance = 1;
    terminal.Timer2Timer();
    clock.autoAdvance = 0;
    EXPECT_EQ(terminal.Ring.Count(), 100u - 29u);
    EXPECT_EQ(terminal.Text.CursorColumn, 30);
    terminal.Timer2Timer();
    EXPECT_TRUE(terminal.Ring.Empty()) << "the rest waits for the next tick";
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
    for (const char c : std::string("a\x07" "bc"))
        t.Ring.RingPut(static_cast<uint8_t>(c));
    t.Timer2Timer();
    EXPECT_EQ(t.Ring.Count(), 2u);
    EXPECT_EQ(t.Text.CursorColumn, 2);
}

TEST_F(TerminalTest, AParkedErrorIsShownFirstAndNothingIsDrainedThatTick)
{
    for (int i = 0; i < 65535; ++i)
        terminal.Ring.RingPut('z');
    terminal.Status.PendingErrorText.Set(QStringLiteral("first"));
    terminal.Status.PendingErrorText.Set(QStringLiteral("Serial I/O error: USB port unplugged"));
    terminal.Timer2Timer();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("Serial I/O error: USB port unplugged"));
    EXPECT_EQ(dialogs.messages[0].type, MsgType::Error);
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons::Ok);
    EXPECT_EQ(terminal.Ring.Count(), 65535u);
    EXPECT_TRUE(terminal.Status.PendingErrorText.Peek().isEmpty());
    terminal.Timer2Timer();
    EXPECT_EQ(dialogs.messages.size(), 1u);
    EXPECT_LT(terminal.Ring.Count(), 65535u);
}

TEST_F(TerminalTest, EnqIsNeverShown)
{
    Receive("a\x05" "b");
    terminal.Timer2Timer();
    EXPECT_EQ(Row(1), "ab");
    EXPECT_EQ(terminal.Text.LastChar, 'b');
}

} // namespace
