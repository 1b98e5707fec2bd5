// A terminal connected to a serial server by RFC 2217, against the scripted
// telnet server: the operator's BREAK, the ring's clearing, the serial line
// menu reach the server's port, and the status row shows its line.
#include "core/terminal.h"

#include "base/modem_lines.h"

#include "support/shown_status.h"
#include "support/telnet_peer.h"
#include "support/terminal_rig.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

using namespace telnet;

namespace {

// Each test starts past the handshake: SetUp connects, agrees on the port option and throws away
// the settings that follow, so a test sees just the bytes its own action causes. A failed ASSERT
// in SetUp keeps the test body from running.
class TerminalOnASerialServer : public ::testing::Test, protected TerminalRig {
protected:
    void SetUp() override
    {
        // The rate and the line format follow the peer's own host and port, so the target ends in
        // ":19200:7E1". The menu and caption tests below count on these values.
        terminal.ConnectAtStart(
            {.kind = StartTarget::Kind::Network, .text = peer.Target("rfc2217://") + QStringLiteral(":19200:7E1")});
        ASSERT_EQ(Parts(terminal).Status().LinkState, NetworkOnline);
        ASSERT_TRUE(peer.Accept(Parts(terminal).Network()));
        // The option's three bytes, IAC WILL ComPortOption, must come right after the opening, and
        // they are taken before the answer is written.
        ASSERT_EQ(peer.Take(kOpening.size() + 3), kOpening + B({IAC, WILL, ComPortOption}));
        peer.Write(kAgree + B({IAC, DO, ComPortOption}));
        // The empty action sends nothing itself; reading up to the marker removes the port
        // settings that would otherwise lead the first test's result.
        SentBy([] {}); // the port's settings
    }
    // What went to the server for `action`, up to a marker sent behind it.
    std::string SentBy(const std::function<void()>& action)
    {
        action();
        // The marker may go out only once held output is released, or it would not mark the end of
        // what the action sent.
        WaitFor([&] { return !Parts(terminal).Network().OutputHeld(); }, 5000);
        terminal.SendToRemote(kMarker);
        return peer.TakeUntil(kMarker);
    }
    void AltKey(Qt::Key key)
    {
        // Alt goes down first and comes up last, and its release carries no modifier, as from a
        // real keyboard.
        terminal.KeyPress(QKeyEvent(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier));
        terminal.KeyPress(QKeyEvent(QEvent::KeyPress, key, Qt::AltModifier));
        terminal.KeyRelease(QKeyEvent(QEvent::KeyRelease, key, Qt::AltModifier));
        terminal.KeyRelease(QKeyEvent(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier));
    }

    TelnetPeer peer;
};

TEST_F(TerminalOnASerialServer, BreakClearingAndTheLineMenuReachTheServersPort)
{
    EXPECT_EQ(SentBy([&] {
                  AltKey(Qt::Key_B);
                  for (int tick = 0; tick < 16; ++tick)
                      terminal.BreakTiming();
              }),
              ClientSb({5, 5}) + ClientSb({5, 6}))
        << "Alt+B: BREAK on, then off after the BREAK time";
    EXPECT_EQ(SentBy([&] { AltKey(Qt::Key_A); }), ClientSb({12, 1})) << "Alt+A empties the server's buffer too";
    EXPECT_EQ(terminal.MenuNow().serialLine.dataBits, 7) << "the menu shows the server's line";
    // The rate is four bytes, high byte first: 0x4B00 is 75 * 256 = 19200. Only the stop size is
    // new, yet the whole line goes out again.
    EXPECT_EQ(SentBy([&] { terminal.ChooseLine(MenuRowOf(MenuId::LineStop2)); }),
              ClientSb({1, 0, 0, 0x4B, 0}) + ClientSb({2, 7}) + ClientSb({3, 3}) + ClientSb({4, 2}) +
                  ClientSb({5, 1}))
        << "the serial line menu sets the server's port, from its line and at its rate";
    EXPECT_EQ(terminal.MenuNow().serialLine.stopBits, 2);
    EXPECT_EQ(Parts(terminal).Connection().Line().stopBits, 1) << "the local ports' stored line stays";
}

TEST_F(TerminalOnASerialServer, TheStatusRowShowsTheServersPortOnceItAnswers)
{
    ShownStatus view;
    const QString address = QStringLiteral("127.0.0.1:%1").arg(peer.Port());
    // The server's answers use the client's command numbers plus 100, so 101 to 105 answer 1 to 5.
    peer.Write(ComPortSb({101, 0, 0, 0x4B, 0}) + ComPortSb({102, 7}) + ComPortSb({103, 3}) + ComPortSb({104, 1}) +
               ComPortSb({105, 1}));
    ASSERT_TRUE(WaitFor([&] { return !Parts(terminal).Network().Session()->ComPort().AwaitingAnswers(); }, 5000));
    terminal.RefreshStatus(view);
    EXPECT_TRUE(view.caption.startsWith(address + QStringLiteral(" 19200 7E1   "))) << view.caption.toStdString();
    EXPECT_EQ(view.Text(5), QStringLiteral("online 19200 7E1"));

    // Changed while connected: the caption follows the server's answer.
    SentBy([&] { terminal.ChooseLine(MenuRowOf(MenuId::LineStop2)); });
    // The same five answers with stop size 2 instead of 1, which turns 7E1 into 7E2 in the
    // caption.
    peer.Write(ComPortSb({101, 0, 0, 0x4B, 0}) + ComPortSb({102, 7}) + ComPortSb({103, 3}) + ComPortSb({104, 2}) +
               ComPortSb({105, 1}));
    ASSERT_TRUE(WaitFor([&] { return !Parts(terminal).Network().Session()->ComPort().AwaitingAnswers(); }, 5000));
    terminal.RefreshStatus(view);
    EXPECT_TRUE(view.caption.startsWith(address + QStringLiteral(" 19200 7E2   "))) << view.caption.toStdString();
}

// NOTIFY-MODEMSTATE: the server's port's lines show as a local port's do.
TEST_F(TerminalOnASerialServer, TheServersModemLinesShowAsALocalPortsDo)
{
    peer.Write(ComPortSb({107, 0x30})); // CTS and DSR
    // The menu's value is optional, so an empty one also keeps the wait going until the
    // notification has been read.
    ASSERT_TRUE(WaitFor([&] { return terminal.MenuNow().modemLines == std::optional<unsigned>(kModemCts | kModemDsr); },
                        5000));
    ShownStatus view;
    terminal.RefreshStatus(view);
    EXPECT_EQ(view.Hint(5), QStringLiteral("online/offline status: CTS on, DSR on, DCD off, RI off"));
    // The new state replaces the old one: CTS and DSR must be gone, not merely joined by DCD.
    peer.Write(ComPortSb({107, 0x80})); // carrier alone
    ASSERT_TRUE(WaitFor([&] { return terminal.MenuNow().modemLines == std::optional<unsigned>(kModemDcd); }, 5000));
}

} // namespace
