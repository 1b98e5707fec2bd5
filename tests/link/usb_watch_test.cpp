/*
 * Drives a UsbWatch against a SerialLink in three settings: a scripted serial layer with a clock
 * moved by hand, the same layer with a real clock and event loop, and a pseudo-terminal. A device
 * report arms Timer4; once 200 ms have passed on the clock with no further report, its handler
 * moves an online serial link to SerialCheck, and a thread then reads the port's settings and sets
 * them again. The outcome appears in the shared LinkStatus as SerialOnline or Offline, so the
 * tests wait on that state after each hand-over.
 */
#include "link/usb_watch.h"

#include "support/fake_clock.h"
#include "support/link_helpers.h"
#include "support/pty_pair.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_serial_os.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;

const QString kMode = QStringLiteral("baud=38400 parity=n data=8 stop=1");
const QString kUnplugged = QStringLiteral("Serial I/O error: USB port unplugged");

// Hands the port to the watch thread as the end of a burst of reports does.
void HandOver(UsbWatch& watch, FakeClock& clock)
{
    // The report has to come first: without one waiting, the handler does nothing. The clock then
    // has to cover the whole quiet time, or the handler would rearm the timer for the rest.
    watch.DeviceChanged();
    clock.Advance(UsbWatch::kQuietMs);
    watch.Timer4Timer();
}

class UsbWatchScripted : public ::testing::Test {
protected:
    void SetUp() override
    {
        serial.SerialOpen(QStringLiteral("ttyUSB0"), kMode);
        ASSERT_EQ(status.LinkState, SerialOnline);
        // Settings reads made by the open itself are in this count, so Checks() tells just the
        // ones that came after it.
        checksBefore = os.Count("GetSettings");
    }
    int Checks() const { return os.Count("GetSettings") - checksBefore; }

    // Members are destroyed in reverse order, so the watch and its thread end before the link, and
    // the link before the status, clock, dialogs and serial layer it was built on.
    LinkStatus status;
    FakeClock clock{1000};
    ScriptedDialogs dialogs;
    ScriptedSerialOs os;
    SerialLink serial{status, clock, dialogs, os};
    UsbWatch watch{status, serial, clock};
    int checksBefore = 0;
};

TEST_F(UsbWatchScripted, BurstOfReportsGivesOneCheck200msAfterTheLast)
{
    EXPECT_FALSE(watch.Timer4.isActive());
    EXPECT_TRUE(watch.Timer4.isSingleShot());
    EXPECT_EQ(watch.Timer4.timerType(), Qt::PreciseTimer);

    // The reports fall at 0, 50, 170 and 369 ms. The last comes 199 ms after the one before it,
    // still inside the quiet time, so each one must restart the full 200 ms.
    for (uint32_t gap : {0u, 50u, 120u, 199u}) {
        clock.Advance(gap);
        watch.DeviceChanged();
        EXPECT_TRUE(watch.Timer4.isActive());
        EXPECT_EQ(watch.Timer4.interval(), 200);
    }
    // The timer firing before the quiet time is over on the clock only waits
    // for the rest.
    clock.Advance(199);
    watch.Timer4Timer();
    EXPECT_EQ(status.LinkState, SerialOnline);
    EXPECT_TRUE(watch.Timer4.isActive());
    // 199 of the 200 ms have passed, so 1 ms is left to wait.
    EXPECT_EQ(watch.Timer4.interval(), 1);

    clock.Advance(1);
    watch.Timer4Timer();
    EXPECT_FALSE(watch.Timer4.isActive());
    // The handler has already moved the state to SerialCheck when it returns, so seeing
    // SerialOnline again means that the check has ended.
    ASSERT_TRUE(WaitFor([&] { return status.LinkState == SerialOnline; }));
    EXPECT_EQ(Checks(), 1);
    EXPECT_EQ(os.Count("SetSettings"), 2); // the open's, then the check's
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty());

    // A late call of the handler with no report waiting does nothing.
    watch.Timer4Timer();
    EXPECT_EQ(status.LinkState, SerialOnline);
}

TEST_F(UsbWatchScripted, ReportsChangeNothingUnlessSerialOnline)
{
    for (const int32_t state : {Offline, NetworkOnline}) {
        SCOPED_TRACE(state);
        // The port opened in SetUp is still open and just the stored state differs, which shows
        // that the watch goes by LinkState.
        status.LinkState = state;
        HandOver(watch, clock);
        EXPECT_EQ(status.LinkState, state);
        EXPECT_FALSE(watch.Timer4.isActive());
    }
}

TEST_F(UsbWatchScripted, PortThatDoesNotTakeItsSettingsBackEndsOffline)
{
    // Both settings calls are made to fail, once with an errno value and once with kThrow, and all
    // four cases must end in the same way.
    const struct {
        const char* call;
        int error;
    } cases[] = {
        {"GetSettings", ENODEV},
        {"SetSettings", EIO},
        {"GetSettings", ScriptedSerialOs::kThrow},
        {"SetSettings", ScriptedSerialOs::kThrow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.error));
        // Each round leaves the port closed and the link Offline, so the next one needs a fresh
        // open.
        serial.SerialOpen(QStringLiteral("ttyUSB0"), kMode);
        ASSERT_EQ(status.LinkState, SerialOnline);
        // Counted after the open, so that the one further close expected below belongs to the
        // failed check.
        const int closes = os.Count("Close");
        status.PendingErrorText.Set(QStringLiteral("an older message"));
        os.Script(c.call, c.error);

        HandOver(watch, clock);
        ASSERT_TRUE(WaitFor([&] { return status.LinkState == Offline; }));
        // Offline is stored last: by now the port is closed and the text parked.
        EXPECT_FALSE(serial.IsOpen());
        EXPECT_EQ(status.PendingErrorText.Peek(), kUnplugged);
        EXPECT_EQ(os.Count("Close"), closes + 1);
        EXPECT_EQ(status.PendingErrorText.Take(), kUnplugged);
    }
}

TEST_F(UsbWatchScripted, CheckRunsUnderThePortLock)
{
    std::mutex m;
    std::condition_variable cv;
    bool inside = false;
    bool release = false;
    // Runs on the watch thread in the middle of a check and holds it there until release is set,
    // so the test can look at the lock and the state meanwhile.
    os.onGetSettings = [&] {
        std::unique_lock lock(m);
        inside = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    };
    HandOver(watch, clock);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 3s, [&] { return inside; }));
    }
    // The GUI thread's open or close would have to wait here.
    const bool free = serial.PortLock().try_lock();
    // A lock that was obtained after all is given back, so the test reports the failure instead of
    // blocking the link's later use of the port.
    if (free)
        serial.PortLock().unlock();
    EXPECT_FALSE(free);
    EXPECT_EQ(status.LinkState, SerialCheck);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(WaitFor([&] { return status.LinkState == SerialOnline; }));
    // The hook refers to locals of this body, while the fixture's serial layer and watch outlive
    // them.
    os.onGetSettings = nullptr;
}

TEST_F(UsbWatchScripted, ReadsAndWritesWaitWhileThePortIsChecked)
{
    os.Receive({'r'});
    std::lock_guard hold(serial.PortLock()); // keeps the check from finishing
    HandOver(watch, clock);
    ASSERT_EQ(status.LinkState, SerialCheck);
    ShortString buf;
    EXPECT_FALSE(serial.SerialRead(buf));
    EXPECT_FALSE(serial.SerialWrite(ShortString{}));
    // The read turned back before asking the port, although a byte was ready for it.
    EXPECT_EQ(os.Count("BytesWaiting"), 0);
    EXPECT_EQ(status.LinkState, SerialCheck);
}

TEST(UsbWatch, Timer4RunsTheCheckOnTheEventLoop)
{
    LinkStatus status;
    SteadyClock clock;
    ScriptedDialogs dialogs;
    ScriptedSerialOs os;
    SerialLink serial(status, clock, dialogs, os);
    serial.SerialOpen(QStringLiteral("ttyUSB0"), kMode);
    const int checksBefore = os.Count("GetSettings");
    // Written on the watch thread and read here, hence atomic; -1 means that no check has run yet.
    std::atomic<int64_t> checkedAfterMs{-1};
    // Taken before the report is made, so the measured time cannot come out shorter than the real
    // wait.
    const auto reported = std::chrono::steady_clock::now();
    os.onGetSettings = [&] {
        checkedAfterMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - reported)
                .count();
    };
    UsbWatch watch(status, serial, clock);
    watch.DeviceChanged();

    ASSERT_TRUE(WaitFor([&] { return os.Count("GetSettings") > checksBefore; }, 3000));
    EXPECT_GE(checkedAfterMs, 200);
    ASSERT_TRUE(WaitFor([&] { return status.LinkState == SerialOnline; }));
    // The thread is ended before the hook is cleared, so the hook is not replaced while a check
    // could still call it.
    watch.Stop();
    os.onGetSettings = nullptr;
}

TEST(UsbWatch, StopEndsTheThreadWithoutWaitingOutItsPause)
{
    LinkStatus status;
    FakeClock clock;
    ScriptedDialogs dialogs;
    ScriptedSerialOs os;
    SerialLink serial(status, clock, dialogs, os);
    const auto start = std::chrono::steady_clock::now();
    {
        UsbWatch watch(status, serial, clock);
        watch.Stop();
        watch.Stop(); // a second stop, and the destructor's, are harmless
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 90ms);
}

// ---------------------------------------------------------------------------
// A pseudo-terminal as the adapter.

class UsbWatchOnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        serial.SerialOpen(pty.Name(), kMode);
        ASSERT_EQ(status.LinkState, SerialOnline);
    }

    PtyPair pty;
    LinkStatus status;
    FakeClock clock{1000};
    ScriptedDialogs dialogs;
    PosixSerialOs os;
    SerialLink serial{status, clock, dialogs, os};
    UsbWatch watch{status, serial, clock};
};

TEST_F(UsbWatchOnPty, PortStillThereComesBackWithNoByteLost)
{
    pty.Send({'b', 'e', 'f', 'o', 'r', 'e'});
    {
        std::lock_guard hold(serial.PortLock()); // the check waits until the test has sent more
        HandOver(watch, clock);
        ASSERT_EQ(status.LinkState, SerialCheck);
        pty.Send({'-', 'd', 'u', 'r', 'i', 'n', 'g'});
        ShortString buf;
        EXPECT_FALSE(serial.SerialRead(buf));
    }
    // Waits for any outcome, not for SerialOnline, so that a wrong one is reported by the next
    // line at once.
    ASSERT_TRUE(WaitFor([&] { return status.LinkState != SerialCheck; }));
    EXPECT_EQ(status.LinkState, SerialOnline);
    // Six bytes of "before" and seven of "-during" make 13. Setting the port up again must not
    // drop input that was already queued.
    ASSERT_TRUE(pty.WaitQueued(13));
    const std::vector<uint8_t> all = ReadAll(serial);
    EXPECT_EQ(std::string(all.begin(), all.end()), "before-during");
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(UsbWatchOnPty, PulledAdapterEndsOfflineWithTheUnpluggedText)
{
    pty.CloseMaster(); // the slave is hung up, as a removed USB tty is
    HandOver(watch, clock);
    ASSERT_TRUE(WaitFor([&] { return status.LinkState != SerialCheck; }));
    EXPECT_EQ(status.LinkState, Offline);
    EXPECT_FALSE(serial.IsOpen());
    EXPECT_EQ(status.PendingErrorText.Take(), kUnplugged);
    EXPECT_TRUE(serial.TakeAdapterLost()) << "told as an adapter gone, for a reconnect to wait for";
    EXPECT_FALSE(serial.TakeAdapterLost()) << "once";
}

} // namespace
