// Reconnecting when the adapter returns, with pseudo-terminals as adapters
// and a scripted table of which USB adapter each one is: the adapter leaves
// (its line hung up and its entry gone) and comes back under another tty name.
#include "link/reconnect.h"

#include "support/pty_pair.h"
#include "support/terminal_rig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace {

// Takes a whole terminal through the loss and return of its serial adapter, with time moved only
// by hand. Each fixture test starts online on the first pty with the option on; Pull takes the
// link offline, and later ticks begin the wait, look for the adapter and reopen it or give up. The
// adapter table says under which name the adapter is found, and the status parks messages until
// DrainTick shows them through the scripted dialogs, so message counts depend on when it is
// called. The comparison of two adapters is tested apart, without a terminal.
const AdapterIdentity kAdapter{QStringLiteral("0403"), QStringLiteral("6001"), QStringLiteral("A50285BI"),
                               QStringLiteral("1-1.2")};

class NoDialog final : public ConnectDialogRunner {
public:
    // Leaves both strings alone: the target comes from dialogs.inputAnswers, not from this dialog.
    int Run(QString&, QString&) override { return 0; }
};

class Reconnecting : public ::testing::Test, protected TerminalRig {
protected:
    void SetUp() override
    {
        terminal.ToggleReconnect(); // on, and stored
        // The entry must be there while connecting, because Pull removes it before the wait begins
        // and the identity could not be looked up then.
        adapters.PlugIn(first->Name(), kAdapter);
        // The operator connects by typing the target (Shift+CONNECT).
        dialogs.inputAnswers.push_back(first->Name() + QStringLiteral(":57600"));
        NoDialog none;
        terminal.ConnectOrDisconnect(true, none);
        ASSERT_EQ(Parts(terminal).Status().LinkState, SerialOnline);
    }
    // One 15 ms tick of the model: the serial poll with the reconnect's look.
    void Tick(uint32_t ms = 15)
    {
        // The clock moves before the poll, so whatever falls due within `ms` is done in this same
        // tick.
        clock.Advance(ms);
        terminal.SerialPoll();
    }
    // The adapter is pulled: its line hangs up and the system forgets it.
    void Pull()
    {
        first->CloseMaster();
        adapters.Unplug(first->Name());
        Tick(); // the read fails: offline, the message parked
        // A failure here leaves only Pull; the calling test would run on.
        ASSERT_EQ(Parts(terminal).Status().LinkState, Offline);
    }

    // Kept after Pull has closed its master, as the tests still compare names with it.
    std::unique_ptr<PtyPair> first = std::make_unique<PtyPair>();
};

TEST_F(Reconnecting, TheAdapterBackUnderAnotherNameIsReopenedAtItsRate)
{
    EXPECT_EQ(settings.Store().ReadInteger(QStringLiteral("Reconnect")), 1);
    Pull();
    // Pull's own tick took the link offline; the wait must have begun by the poll after it.
    Tick();
    EXPECT_TRUE(Parts(terminal).Reconnect().Waiting()) << "the wait starts before the message has been shown";
    EXPECT_FALSE(Parts(terminal).Status().PendingErrorText.Peek().isEmpty());
    DrainTick(terminal);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(QStringLiteral("Serial I/O error: ")));
    EXPECT_EQ(Parts(terminal).Reconnect().WaitingFor(), first->Name());
    EXPECT_TRUE(terminal.MenuNow().reconnectWaiting);

    for (int i = 0; i < 100; ++i)
        Tick();
    EXPECT_TRUE(Parts(terminal).Reconnect().Waiting()) << "still away";

    PtyPair second; // the board re-enumerated: a new tty name
    // The system may give a freed pts number out again, and with equal names the test would show
    // nothing about a renamed adapter.
    ASSERT_NE(second.Name(), first->Name());
    adapters.PlugIn(second.Name(), kAdapter);
    terminal.DeviceChanged();
    // After the device report one tick of 15 ms must do; the test does not wait out kLookMs.
    Tick();
    ASSERT_EQ(Parts(terminal).Status().LinkState, SerialOnline);
    EXPECT_FALSE(Parts(terminal).Reconnect().Waiting());
    EXPECT_EQ(Parts(terminal).Serial().SerialPortName, second.Name());
    EXPECT_EQ(Parts(terminal).Serial().SerialBaud, 57600u);
    // Only NAME:57600 was typed, so parity, data and stop bits are the defaults, carried over to
    // the new port.
    EXPECT_EQ(Parts(terminal).Serial().OpenedMode, QStringLiteral("baud=57600 parity=n data=8 stop=1"));
    EXPECT_EQ(dialogs.messages.size(), 1u) << "the reopening asks nothing";

    second.Send({'b', 'a', 'c', 'k'});
    // The pty delivers in real time, which the fake clock does not move, so the four bytes are
    // awaited before the tick that reads them.
    ASSERT_TRUE(second.WaitQueued(4));
    Tick();
    DrainTick(terminal);
    EXPECT_EQ(ScreenRow(Parts(terminal).Text(), 1), "back");

    // Pulled again, it is waited for again, under its new name.
    second.CloseMaster();
    adapters.Unplug(second.Name());
    Tick();
    Tick();
    // The second name shows that the reopening replaced what was remembered of the first port.
    EXPECT_EQ(Parts(terminal).Reconnect().WaitingFor(), second.Name());
}

TEST_F(Reconnecting, AnAdapterThatNeverReturnsIsWaitedForUntilDisconnect)
{
    Pull();
    const int looks = adapters.lookups;
    for (int i = 0; i < 10; ++i)
        Tick(AdapterReconnect::kLookMs);
    EXPECT_TRUE(Parts(terminal).Reconnect().Waiting());
    EXPECT_GE(adapters.lookups - looks, 10) << "it keeps looking without device reports too";
    NoDialog none;
    // The link is offline already, so the call has only the wait to end and must not start a
    // connection instead.
    terminal.ConnectOrDisconnect(false, none); // DISCONNECT
    EXPECT_FALSE(Parts(terminal).Reconnect().Waiting());
    EXPECT_EQ(Parts(terminal).Status().LinkState, Offline);
    EXPECT_FALSE(terminal.MenuNow().reconnectWaiting);
    PtyPair late;
    adapters.PlugIn(late.Name(), kAdapter);
    Tick(AdapterReconnect::kLookMs);
    EXPECT_EQ(Parts(terminal).Status().LinkState, Offline) << "after DISCONNECT nothing is reopened";
}

TEST_F(Reconnecting, ClosingTheWindowEndsTheWait)
{
    Pull();
    Tick();
    ASSERT_TRUE(Parts(terminal).Reconnect().Waiting());
    terminal.Close();
    EXPECT_FALSE(Parts(terminal).Reconnect().Waiting());
}

TEST_F(Reconnecting, TheOpenIsRetriedForFiveSecondsAfterTheAdapterAppears)
{
    Pull();
    QTemporaryDir dir;
    // udev has not yet made the node usable: the name is there, the open fails.
    const QString node = dir.filePath(QStringLiteral("ttyUSB7"));
    adapters.PlugIn(node, kAdapter);
    terminal.DeviceChanged();
    Tick();
    EXPECT_EQ(Parts(terminal).Status().LinkState, Offline);
    EXPECT_TRUE(Parts(terminal).Reconnect().Waiting());
    // These 20 failed retries and the good one after them must fit within kRetryMs, or the wait
    // would end first.
    for (int i = 0; i < 20; ++i)
        Tick(AdapterReconnect::kOpenRetryMs);
    PtyPair ready;
    ASSERT_TRUE(QFile::link(ready.Name(), node));
    Tick(AdapterReconnect::kOpenRetryMs);
    EXPECT_EQ(Parts(terminal).Status().LinkState, SerialOnline);
    // The name is the one from the adapter table, not the pts name the link leads to.
    EXPECT_EQ(Parts(terminal).Serial().SerialPortName, node);
}

TEST_F(Reconnecting, AnAdapterThatCannotBeOpenedEndsTheWaitAfterFiveSecondsWithTheReason)
{
    Pull();
    DrainTick(terminal); // the unplug message
    // Drops the message of the loss, so that the single one counted at the end is the failed
    // open's.
    dialogs.messages.clear();
    const QString node = QStringLiteral("/nonexistent-tarnwick-tty");
    adapters.PlugIn(node, kAdapter);
    terminal.DeviceChanged();
    Tick();
    // Stops short of the limit: with 5000 ms the loop makes 48 ticks, 4800 ms, and the wait must
    // still stand. The four ticks after it reach 5200 ms, past the limit.
    for (uint32_t waited = 0; waited < AdapterReconnect::kRetryMs - 200; waited += 100)
        Tick(100);
    EXPECT_TRUE(Parts(terminal).Reconnect().Waiting());
    for (int i = 0; i < 4; ++i)
        Tick(100);
    EXPECT_FALSE(Parts(terminal).Reconnect().Waiting());
    DrainTick(terminal);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("CreateFile failed")))
        << dialogs.messages[0].text.toStdString();
}

TEST_F(Reconnecting, NothingIsWaitedForWhenTheOptionIsOffOrTheOperatorDisconnected)
{
    terminal.ToggleReconnect(); // off again
    EXPECT_EQ(settings.Store().ReadInteger(QStringLiteral("Reconnect")), 0);
    Pull();
    Tick();
    EXPECT_FALSE(Parts(terminal).Reconnect().Waiting());

    terminal.ToggleReconnect();
    PtyPair again;
    adapters.PlugIn(again.Name(), kAdapter);
    Parts(terminal).Serial().SerialOpen(again.Name(), QStringLiteral("baud=9600 parity=n data=8 stop=1"));
    // Called by hand because the port was opened directly on the link, not through CONNECT. With
    // nothing remembered, the last check would pass for the wrong reason.
    Parts(terminal).Reconnect().Remember();
    NoDialog none;
    terminal.ConnectOrDisconnect(false, none); // DISCONNECT: the adapter is still there, the operator let go
    Tick();
    EXPECT_FALSE(Parts(terminal).Reconnect().Waiting());
}

// Vendor and product must match. The serial number then decides, whatever the port, and the port
// path counts only when neither side has a serial; one serial against none is a different adapter
// even on the same port.
TEST(ReconnectIdentity, AnAdapterIsKnownBySerialNumberElseByItsPort)
{
    const AdapterIdentity noSerial{QStringLiteral("1a86"), QStringLiteral("7523"), {}, QStringLiteral("3-2")};
    const struct {
        const char* name;
        AdapterIdentity a, b;
        bool same;
    } cases[] = {
        {"same serial, another port", kAdapter, {kAdapter.vendorId, kAdapter.productId, kAdapter.serial, "2-4"}, true},
        {"another serial", kAdapter, {kAdapter.vendorId, kAdapter.productId, "OTHER", kAdapter.portPath}, false},
        {"another product", kAdapter, {kAdapter.vendorId, "6015", kAdapter.serial, kAdapter.portPath}, false},
        {"no serial, same port", noSerial, noSerial, true},
        {"no serial, another port", noSerial, {noSerial.vendorId, noSerial.productId, {}, "3-1"}, false},
        {"one with a serial, one without", kAdapter, {kAdapter.vendorId, kAdapter.productId, {}, kAdapter.portPath},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Asked both ways round, since the answer must not depend on which side was remembered.
        EXPECT_EQ(c.a.SameAdapter(c.b), c.same);
        EXPECT_EQ(c.b.SameAdapter(c.a), c.same);
    }
}

} // namespace
