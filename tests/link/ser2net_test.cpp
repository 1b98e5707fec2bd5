// The network link against Debian's ser2net, the serial server of many labs,
// with a pseudo-terminal as the board's port: RFC 2217 sets the port's rate,
// stop bits and flow control (read back from the pty's termios), at connect
// and again from the menu; and every byte value passes both ways, 4 MiB of
// it, through the RFC 2217, the telnet and the raw tcp accepters. Data bits
// and parity, which a pty drops, and BREAK, which it does not show, are
// checked against the scripted server in telnet_link_test.
#include "link/network_link.h"

#include "support/fake_clock.h"
#include "support/ser2net.h"

#include <gtest/gtest.h>


namespace {

// What the board's side sees of the port: the settings RFC 2217 can change
// on a pty.
struct PortSeen {
    speed_t speed;
    bool twoStopBits;
    bool rtsCts;
    bool operator==(const PortSeen&) const = default;
};

PortSeen Seen(const PtyPair& pty)
{
    const termios t = PortSettings(pty);
    return {cfgetospeed(&t), (t.c_cflag & CSTOPB) != 0, (t.c_cflag & CRTSCTS) != 0};
}

std::ostream& operator<<(std::ostream& out, const PortSeen& p)
{
    return out << "speed " << p.speed << (p.twoStopBits ? " CSTOPB" : "") << (p.rtsCts ? " CRTSCTS" : "");
}

class Ser2netTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Ser2net::Program().isEmpty())
            GTEST_SKIP() << Ser2net::kMissing;
    }

    // Starts ser2net with one accepter and connects the link to it.
    void Connect(Ser2net::Accepter accepter, const QString& target)
    {
        ASSERT_EQ(server.Start(accepter, pty).toStdString(), "");
        const std::optional<NetworkTarget> parsed =
            ParseNetworkTarget(target.arg(server.Port()));
        ASSERT_TRUE(parsed);
        link.Open(*parsed);
        status.LinkState = NetworkOnline;
        ASSERT_TRUE(WaitFor([&] { return link.Active(); }, 5000));
    }

    PtyPair pty;
    Ser2net server;
    LinkStatus status;
    ReceiveRing ring;
    FakeClock clock;
    NetworkLink link{status, ring, clock};
};

TEST_F(Ser2netTest, Rfc2217SetsThePortsRateStopBitsAndFlowControlAtConnectAndAgainFromTheMenu)
{
    Connect(Ser2net::Accepter::Rfc2217, QStringLiteral("rfc2217://127.0.0.1:%1:19200:8N2:rtscts"));
    const PortSeen asked{B19200, true, true};
    EXPECT_TRUE(WaitFor([&] { return Seen(pty) == asked; }, 5000)) << Seen(pty);
    ASSERT_TRUE(WaitFor([&] { return link.Session()->ComPortOn() && !link.Session()->ComPort().AwaitingAnswers(); },
                        5000));
    EXPECT_EQ(RemoteLineText(*link.RemoteSerialLine()), QStringLiteral("19200 8N2 RTS/CTS"));
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty()) << status.PendingErrorText.Peek().toStdString();

    ASSERT_TRUE(link.ApplyLine(SerialLine{}, 57600));
    const PortSeen changed{B57600, false, false};
    EXPECT_TRUE(WaitFor([&] { return Seen(pty) == changed; }, 5000)) << Seen(pty);
    ASSERT_TRUE(WaitFor([&] { return !link.Session()->ComPort().AwaitingAnswers(); }, 5000));
    EXPECT_EQ(RemoteLineText(*link.RemoteSerialLine()), QStringLiteral("57600 8N1"));
    // BREAK reaches the server, which takes it without a word.
    EXPECT_TRUE(link.SetBreak(true));
    EXPECT_TRUE(link.SetBreak(false));
    EXPECT_TRUE(link.PurgeRemote());
    EXPECT_TRUE(link.Active());
}

struct AccepterCase {
    const char* name;
    Ser2net::Accepter accepter;
    const char* target;
    HostKind kind;
};

class Ser2netBytes : public Ser2netTest, public ::testing::WithParamInterface<AccepterCase> {};

TEST_P(Ser2netBytes, FourMebibytesOfEveryByteValuePassBothWaysByteExact)
{
    const AccepterCase& c = GetParam();
    Connect(c.accepter, QLatin1String(c.target));
    EXPECT_EQ(link.Kind(), c.kind);
    constexpr size_t kSize = 4 << 20;
    const std::string toBoard = Payload(kSize, 1);
    const std::string toTerminal = Payload(kSize, 2);
    const auto [atBoard, atTerminal] = BothWays(link, ring, pty, toBoard, toTerminal);
    EXPECT_EQ(atBoard.size(), toBoard.size());
    EXPECT_TRUE(atBoard == toBoard) << "the board received other bytes";
    EXPECT_EQ(atTerminal.size(), toTerminal.size());
    EXPECT_TRUE(atTerminal == toTerminal) << "the terminal received other bytes";
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty()) << status.PendingErrorText.Peek().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Accepters, Ser2netBytes,
    ::testing::Values(AccepterCase{"Rfc2217", Ser2net::Accepter::Rfc2217, "rfc2217://127.0.0.1:%1:115200:8N1",
                                   HostKind::Rfc2217},
                      AccepterCase{"Telnet", Ser2net::Accepter::Telnet, "telnet://127.0.0.1:%1", HostKind::Telnet},
                      AccepterCase{"RawTcp", Ser2net::Accepter::Tcp, "127.0.0.1:%1", HostKind::Raw}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
