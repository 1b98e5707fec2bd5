// The main window's timers on the fake clock and a real TCP link: the tick
// that sleeps while nothing it shows can change, the drain soon after bytes
// arrive, and the frame that composes the status line and the layers together.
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

TEST_F(MainWindowTimers, AParkedMessageAndAPasteStartTheirTimersAgain)
{
    Create();
    form->Timer2Timer();
    form->Timer3Timer();
    ASSERT_FALSE(form->Timer(WindowTimer::DrainTick)->isActive());
    ASSERT_FALSE(form->Timer(WindowTimer::PasteStep)->isActive());
    Parts(terminal).Status().PendingErrorText.Set(QStringLiteral("Serial I/O error: USB port unplugged"));
    form->Timer1Timer();
    EXPECT_TRUE(form->Timer(WindowTimer::DrainTick)->isActive()) << "the drain tick shows the message";
    EXPECT_EQ(form->Timer(WindowTimer::StatusTick)->interval(), 15);

    QGuiApplication::clipboard()->setText(QStringLiteral("10 PRINT 1\n"));
    form->Item(MenuId::Item3A1)->trigger();
    EXPECT_TRUE(form->Timer(WindowTimer::PasteStep)->isActive()) << "the pump runs while the paste does";
    EXPECT_EQ(form->Timer(WindowTimer::PasteStep)->interval(), 100) << "its first byte goes on the next idle tick";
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

TEST_F(MainWindowTimers, ADrainsRepaintWaitsForItsFrameAndTheFrameRefreshesTheStatusLine)
{
    Create();
    PutInRing(Parts(terminal).Ring(), "w");
    form->Timer2Timer(); // a frame with text, the labels written with it
    ASSERT_EQ(form->Label1->text().left(2), QStringLiteral("77"));
    clock.Advance(3);
    PutInRing(Parts(terminal).Ring(), "x");
    form->Timer2Timer();
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "wx");
    EXPECT_TRUE(form->Timer(WindowTimer::Frame)->isActive()) << "less than a frame since the last text";
    EXPECT_EQ(form->Label1->text().left(2), QStringLiteral("77"));

    clock.Advance(13);
    form->TimerFired(WindowTimer::Frame);
    EXPECT_FALSE(form->Timer(WindowTimer::Frame)->isActive());
    EXPECT_EQ(form->Label1->text(), QStringLiteral("78  row=01  col=03  key=00"));
}

// After a byte or a key the status row's clocks count milliseconds, a frame
// for each: the next text goes out at once behind such a frame, not a frame
// later; the status row waits for its own frame all the same.
TEST_F(MainWindowTimers, ADrainsRepaintIsNotHeldBackByAFrameOfTheStatusRowAlone)
{
    Create();
    form->Timer1Timer(); // the first frame, with the whole screen
    clock.Advance(500);
    form->Timer1Timer(); // a frame of the status row alone: the blink
    ASSERT_FALSE(form->Timer(WindowTimer::Frame)->isActive());
    PutInRing(Parts(terminal).Ring(), "x");
    form->Timer2Timer();
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "x");
    EXPECT_FALSE(form->Timer(WindowTimer::Frame)->isActive()) << "composed at once";
    EXPECT_EQ(form->Label1->text(), QStringLiteral("78  row=01  col=02  key=00"));

    clock.Advance(1);
    form->Timer1Timer();
    EXPECT_TRUE(form->Timer(WindowTimer::Frame)->isActive()) << "the status row's next frame waits";
}

} // namespace
