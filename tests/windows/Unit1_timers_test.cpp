// The main window's timers as the model's plans set them, on the fake clock
// and a real TCP link: the tick that sleeps while nothing it shows can change
// and comes back with a key, and the drain soon after the read event. The
// rules themselves are tested without a window, in core/terminal_plan_test.
#include "windows/Unit1.h"

#include "support/remote_end.h"
#include "support/terminal_rig.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class MainWindowTimers : public ::testing::Test, protected TerminalRig {
protected:
    // Long after start-up, a tenth of a second into a blink phase.
    MainWindowTimers() : TerminalRig({.startTick = 1000, .started = false}) {}

    std::unique_ptr<TForm1> form;

    void Create()
    {
        form = std::make_unique<TForm1>(terminal);
        form->show();
        clock.Set(1000 + 70000 + 100);
    }
};

TEST_F(MainWindowTimers, OfflineAndIdleTheTimersSleepUntilTheBlinkAndAKeyBringsTheTickBack)
{
    Create();
    form->Timer1Timer();
    EXPECT_EQ(form->Timer(WindowTimer::StatusTick)->interval(), 400 + 5) << "the next blink phase, and the coarse tick's lag";
    form->Timer2Timer();
    EXPECT_FALSE(form->Timer(WindowTimer::DrainTick)->isActive()) << "an empty ring, no message: no drain tick";
    form->Timer3Timer();
    EXPECT_FALSE(form->Timer(WindowTimer::PasteStep)->isActive()) << "no paste: no pump tick";

    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(form.get(), &press);
    QApplication::sendEvent(form.get(), &release);
    EXPECT_EQ(Parts(terminal).Text().ScreenChars(1, 1), 'a') << "echoed offline";
    EXPECT_LE(form->Timer(WindowTimer::StatusTick)->remainingTime(), 15) << "the key code shows within a tick";
    clock.Advance(15);
    form->Timer1Timer();
    EXPECT_EQ(form->Label1->text().left(2), QStringLiteral("61"));
}

TEST_F(MainWindowTimers, BytesIntoAnEmptyRingAreDrainedSoonNotInTheReadEvent)
{
    Create();
    RemoteEnd remote(terminal);
    ASSERT_TRUE(remote.ConnectNetwork());
    form->Timer(WindowTimer::DrainTick)->stop();
    // Looked at as the read event ends: a poll after it could find the soon
    // drain already done, when both come in one pass of the event loop.
    bool leftInRing = false;
    bool drainSoon = false;
    const auto apply = terminal.OnPlan;
    terminal.OnPlan = [&](const WindowPlan& plan) {
        apply(plan);
        leftInRing = leftInRing || !Parts(terminal).Ring().Empty();
        drainSoon = drainSoon || form->Timer(WindowTimer::SoonDrain)->isActive();
    };
    remote.Peer().write("hello");
    ASSERT_TRUE(WaitFor([&] { return ScreenRow(Parts(terminal).Text(), 1) == "hello"; }));
    EXPECT_TRUE(leftInRing) << "the read event put the bytes in the ring and left them there";
    EXPECT_TRUE(drainSoon) << "for the soon drain";
    EXPECT_TRUE(Parts(terminal).Ring().Empty());
}

} // namespace
