// The rules that pick the main window's timers, on the fake clock and with
// no window: what each entry's plan tells the window to start, stop and
// repaint, and when a parked message comes.
#include "core/terminal.h"

#include "support/shown_status.h"
#include "support/terminal_rig.h"

#include <QGuiApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <gtest/gtest.h>

namespace {

using Kind = TimerOrder::Kind;

// Kind and interval must both match, so a Keep or Stop order fails the check, and so does a start
// with another interval.
bool Starts(const WindowPlan& plan, WindowTimer job, int ms)
{
    return plan.Timer(job).kind == Kind::Start && plan.Timer(job).ms == ms;
}

class TerminalPlan : public ::testing::Test, protected TerminalRig {
protected:
    // Long after start-up, a tenth of a second into a blink phase.
    TerminalPlan() : TerminalRig({.startTick = 1000})
    {
        terminal.ShowStatusOn(&labels);
        // The time since start-up is 70100 ms. With blink phases of 500 ms that is 100 ms into a
        // phase and leaves 400 ms to the next one, which the first test counts on.
        clock.Set(1000 + 70000 + 100);
    }
    // The labels are a member of this fixture while the terminal belongs to the rig, its base.
    // Members go before the base does, so the terminal has to let go of the pointer here or it
    // would outlive what it points to.
    ~TerminalPlan() override { terminal.ShowStatusOn(nullptr); }

    WindowPlan Fire(WindowTimer job) { return terminal.TimerFired(job); }

    ShownStatus labels;
};

TEST_F(TerminalPlan, OfflineAndIdleTheTimersSleepUntilTheBlinkAndAKeyBringsTheTickBack)
{
    EXPECT_TRUE(Starts(Fire(WindowTimer::StatusTick), WindowTimer::StatusTick, 400 + 5))
        << "the next blink phase, and the coarse tick's lag";
    // With nothing to do the timer is stopped outright, not given a long interval. Whatever brings
    // new work must therefore order a start, as the next test shows.
    EXPECT_EQ(Fire(WindowTimer::DrainTick).Timer(WindowTimer::DrainTick).kind, Kind::Stop)
        << "an empty ring, no message: no drain tick";
    EXPECT_EQ(Fire(WindowTimer::PasteStep).Timer(WindowTimer::PasteStep).kind, Kind::Stop) << "no paste: no pump";

    const Terminal::KeyPlan press =
        terminal.Key(QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")), true);
    const Terminal::KeyPlan release =
        terminal.Key(QKeyEvent(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")), false);
    EXPECT_EQ(Parts(terminal).Text().ScreenChars(1, 1), 'a') << "echoed offline";
    // Either the press or the release may carry the order, so the test accepts it from one or the
    // other and does not fix which.
    const bool soon = Starts(press.plan, WindowTimer::StatusTick, 15) || Starts(release.plan, WindowTimer::StatusTick, 15);
    EXPECT_TRUE(soon) << "the key code shows within a tick";
    ASSERT_TRUE(press.plan.repaint || release.plan.repaint);
    clock.Advance(15);
    Fire(WindowTimer::StatusTick);
    // Label 1 opens with the last byte in hexadecimal: 'a' is 61. It is written when the status
    // tick fires, hence the 15 ms step and the Fire before this check.
    EXPECT_EQ(labels.Text(1).left(2), QStringLiteral("61"));
}

TEST_F(TerminalPlan, AParkedMessageAndAPasteStartTheirTimersAgain)
{
    // Both timers run at first, so each is fired once with no work to make it stop. Without that,
    // a later plan could not show a fresh start.
    Fire(WindowTimer::DrainTick);
    Fire(WindowTimer::PasteStep);
    ASSERT_FALSE(Parts(terminal).Schedule().Active(WindowTimer::DrainTick));
    // The text is set directly in the status, with no call into the terminal, so it is the status
    // tick that has to notice it and wake the drain.
    Parts(terminal).Status().PendingErrorText.Set(QStringLiteral("Serial I/O error: USB port unplugged"));
    const WindowPlan tick = Fire(WindowTimer::StatusTick);
    EXPECT_TRUE(Starts(tick, WindowTimer::DrainTick, 45)) << "the drain tick shows the message";
    EXPECT_EQ(Parts(terminal).Schedule().Interval(WindowTimer::StatusTick), 15);

    // The clipboard is filled before the menu command runs, because the command's own plan must
    // already start the paste timer.
    QGuiApplication::clipboard()->setText(QStringLiteral("10 PRINT 1\n"));
    const WindowPlan paste =
        terminal.RunMenuCommand(MenuRowOf(MenuId::PasteClipboard), {});
    EXPECT_TRUE(Starts(paste, WindowTimer::PasteStep, 100)) << "its first byte goes on the next idle tick";
}

TEST_F(TerminalPlan, BytesIntoAnEmptyRingAreDrainedSoonAndAMessageComesInThePlanOneAtATime)
{
    PutInRing(Parts(terminal).Ring(), "x");
    Parts(terminal).Status().PendingErrorText.Set(QStringLiteral("Network I/O error: one"));
    WindowPlan drained = Fire(WindowTimer::SoonDrain);
    ASSERT_TRUE(drained.message);
    EXPECT_EQ(drained.message->text, QStringLiteral("Network I/O error: one"));
    // The message is handed over first and the byte stays in the ring for the next drain, which
    // the check of row 1 below relies on.
    EXPECT_FALSE(Parts(terminal).Ring().Empty()) << "the tick that brings a message drains nothing";

    // No MessageClosed call has come since the first message was handed over, so its box still
    // counts as open when this one is parked.
    Parts(terminal).Status().PendingErrorText.Set(QStringLiteral("Network I/O error: two"));
    drained = Fire(WindowTimer::DrainTick);
    EXPECT_FALSE(drained.message) << "one box at a time: the second waits";
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "x") << "and the drain goes on while the box is open";
    // The ring is empty again and the parked message may not be shown yet, so a running tick would
    // find no work. MessageClosed has to restart it.
    EXPECT_EQ(drained.Timer(WindowTimer::DrainTick).kind, Kind::Stop) << "nothing it may do now";

    // Closing the box is what frees the waiting message. The window must report it and carry out
    // the returned plan, or the stopped drain tick would leave the second message parked.
    const WindowPlan closed = terminal.MessageClosed();
    EXPECT_TRUE(Starts(closed, WindowTimer::DrainTick, 45)) << "the waiting message is the drain's again";
    drained = Fire(WindowTimer::DrainTick);
    ASSERT_TRUE(drained.message);
    EXPECT_EQ(drained.message->text, QStringLiteral("Network I/O error: two"));
}

TEST_F(TerminalPlan, ADrainsRepaintWaitsForItsFrameAndTheFrameRefreshesTheStatusLine)
{
    PutInRing(Parts(terminal).Ring(), "w");
    WindowPlan plan = Fire(WindowTimer::DrainTick); // a frame with text, the labels written with it
    ASSERT_TRUE(plan.repaint);
    ASSERT_EQ(labels.Text(1).left(2), QStringLiteral("77"));
    // Text frames are kept 16 ms apart: 3 ms have gone by since the last one, so the frame timer
    // is asked for the remaining 13.
    clock.Advance(3);
    PutInRing(Parts(terminal).Ring(), "x");
    plan = Fire(WindowTimer::DrainTick);
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "wx");
    EXPECT_FALSE(plan.repaint);
    EXPECT_TRUE(Starts(plan, WindowTimer::Frame, 13)) << "less than a frame since the last text";
    // The new byte is already in the screen's text, but the label still shows the 'w' (77), since
    // the labels are written together with a frame.
    EXPECT_EQ(labels.Text(1).left(2), QStringLiteral("77"));

    clock.Advance(13);
    plan = Fire(WindowTimer::Frame);
    ASSERT_TRUE(plan.repaint);
    EXPECT_EQ(plan.repaint->rows, 1u);
    // Two characters stand in row 1, so the cursor is at column 3, counted from 1, and the last
    // byte is 'x', 78 in hexadecimal.
    EXPECT_EQ(labels.Text(1), QStringLiteral("78  row=01  col=03  key=00"));
}

// After a byte or a key the status row's clocks count milliseconds, a frame
// for each: the next text goes out at once behind such a frame, not a frame
// later; the status row waits for its own frame all the same.
TEST_F(TerminalPlan, ADrainsRepaintIsNotHeldBackByAFrameOfTheStatusRowAlone)
{
    Fire(WindowTimer::StatusTick); // the first frame, with the whole screen
    // Half a second is one whole blink phase, enough to give the status row something new to draw
    // while no text has changed.
    clock.Advance(500);
    WindowPlan plan = Fire(WindowTimer::StatusTick); // a frame of the status row alone: the blink
    ASSERT_EQ(plan.Timer(WindowTimer::Frame).kind, Kind::Stop);
    PutInRing(Parts(terminal).Ring(), "x");
    plan = Fire(WindowTimer::DrainTick);
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "x");
    EXPECT_TRUE(plan.repaint) << "composed at once";
    EXPECT_EQ(labels.Text(1), QStringLiteral("78  row=01  col=02  key=00"));

    // The text frame went out 1 ms ago, so the status row waits for the other 15 of its 16 ms.
    clock.Advance(1);
    plan = Fire(WindowTimer::StatusTick);
    EXPECT_TRUE(Starts(plan, WindowTimer::Frame, 15)) << "the status row's next frame waits";
}

TEST(WindowScheduleTest, BringsATimerForwardNeverLaterAndKnowsWhatRuns)
{
    FakeClock clock(100);
    WindowSchedule schedule(clock);
    WindowPlan plan;
    EXPECT_TRUE(schedule.Active(WindowTimer::StatusTick)) << "the periodic timers run from the start";
    EXPECT_FALSE(schedule.Active(WindowTimer::Frame));
    // Minus one means not running, which keeps it apart from 0, the answer for a timer that is due
    // or overdue.
    EXPECT_EQ(schedule.Remaining(WindowTimer::Frame), -1);

    // Started at tick 100, the timer is due at 500. At tick 200 it has 300 ms left, so a limit of
    // 500 ms (tick 700) changes nothing, while one of 15 ms moves it to tick 215.
    schedule.Start(WindowTimer::StatusTick, 400);
    clock.Advance(100);
    schedule.NoLaterThan(WindowTimer::StatusTick, 500);
    EXPECT_EQ(schedule.Remaining(WindowTimer::StatusTick), 300) << "not pushed back";
    schedule.NoLaterThan(WindowTimer::StatusTick, 15);
    EXPECT_EQ(schedule.Interval(WindowTimer::StatusTick), 15);
    // The frame timer is not running, so the same call starts it, due at tick 207.
    schedule.NoLaterThan(WindowTimer::Frame, 7);
    schedule.HandOver(plan);
    EXPECT_TRUE(Starts(plan, WindowTimer::StatusTick, 15));
    EXPECT_TRUE(Starts(plan, WindowTimer::Frame, 7));
    // A timer with no new order is handed over as Keep, which leaves the window's own timer alone.
    EXPECT_EQ(plan.Timer(WindowTimer::DrainTick).kind, Kind::Keep);

    // The clock is now at 230, past both due times, 207 and 215. Unsigned 32-bit arithmetic would
    // turn the overdue 23 ms into a wait of about 49 days, so Remaining has to stop at 0.
    clock.Advance(30); // the event loop came late
    EXPECT_EQ(schedule.Remaining(WindowTimer::Frame), 0) << "overdue, not due in 49 days";
    schedule.Fired(WindowTimer::Frame);
    schedule.Fired(WindowTimer::StatusTick);
    EXPECT_FALSE(schedule.Active(WindowTimer::Frame)) << "a single-shot stops";
    // The next interval counts from the late firing at 230, not from the missed time 215, so the
    // timer is due at 245 and does not fire at once to catch up.
    EXPECT_EQ(schedule.Remaining(WindowTimer::StatusTick), 15) << "a periodic one is due an interval on";
    WindowPlan none;
    schedule.HandOver(none);
    EXPECT_EQ(none.Timer(WindowTimer::StatusTick).kind, Kind::Keep) << "orders are handed over once";
}

} // namespace
