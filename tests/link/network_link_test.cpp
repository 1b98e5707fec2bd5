// The network link against a real TCP server on 127.0.0.1: connect, bytes both
// ways, the failures that raise the error event and the close that does not,
// and the flow control that keeps every byte when the ring is full.
#include "link/network_link.h"

#include "support/fake_clock.h"
#include "support/recording_tap.h"
#include "support/link_helpers.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>

namespace {

// Turns the event loop a number of times, for what must not happen; the
// heartbeat wakes the loop when no event comes.
class EventPump {
public:
    // The timer has no slot connected; each timeout is just an event, so a blocking processEvents
    // call returns after about 5 ms at the latest and Turns ends even on a silent link.
    EventPump()
    {
        heartbeat_.setInterval(5);
        heartbeat_.start();
    }
    // Here n counts batches of events, not time: 20 turns of an idle loop take roughly 100 ms,
    // while on a busy loop they pass faster.
    void Turns(int n)
    {
        for (int i = 0; i < n; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

private:
    QTimer heartbeat_;
};

// Makes test bytes in which lost, repeated or swapped blocks show up. Byte 0 is 0 and byte 1 is
// 131; the i / 251 term shifts the sequence, so byte 256 is 1 and not 0 again. The whole repeats
// after 32128 bytes, which divides neither 65535 nor 65536, so a slip by one full ring is seen
// too.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return bytes;
}

// A port on 127.0.0.1 that nothing listens on.
quint16 ClosedPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port.
    probe.listen(QHostAddress::LocalHost, 0);
    // Has to be read before close, since a server that no longer listens reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// The layout shared by the network errors: the sentence, a carriage return, the code in
// parentheses, two blanks and the system's text in quotes. 111 is ECONNREFUSED on Linux.
const QString kRefusedText = QStringLiteral(
    "Network I/O error: locating or connecting to server failed\r(111)  \"Connection refused\"");

// Gives each test a fresh link and a listening server in one thread, so both ends move forward
// only while the event loop turns. The link is declared after the status, ring and clock it works
// on, so it is built after them and destroyed before them.
class NetworkLinkTest : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test runs against a
    // server that does not listen.
    void SetUp() override { ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0)); }

    // Opens the link the way connecting does and returns the server's end.
    QTcpSocket* Connect(const QString& host = QStringLiteral("127.0.0.1"))
    {
        link.Open(host, server.serverPort());
        // Set by hand because an error event moves the state to Offline only from NetworkOnline;
        // without this the Offline checks in the tests would prove nothing.
        status.LinkState = NetworkOnline;
        // Both conditions are needed: the client can be connected before the server's loop has
        // accepted. On a timeout the result is null, which callers must check before using it.
        if (!WaitFor([&] { return link.Active() && server.hasPendingConnections(); }))
            return nullptr;
        // The socket stays a child of the server and is deleted with it, so tests never delete it.
        return server.nextPendingConnection();
    }

    // Empties the ring, oldest byte first. It does not restart a paused link; a test that drains a
    // full ring must call ResumeReading afterwards.
    std::string TakeAll()
    {
        std::string bytes;
        while (!ring.Empty())
            bytes.push_back(static_cast<char>(ring.Take()));
        return bytes;
    }

    LinkStatus status;
    ReceiveRing ring;
    // Starts at 5000, and tests set other values before an action, so a tick equal to the new
    // value proves that the action itself recorded it.
    FakeClock clock{5000};
    NetworkLink link{status, ring, clock};
    QTcpServer server;
    EventPump pump;
};

TEST_F(NetworkLinkTest, OpenReturnsAtOnceAndTheLinkTurnsActiveWhenConnected)
{
    link.Open(QStringLiteral("127.0.0.1"), server.serverPort());
    // From here to the wait the event loop does not turn, so the link is certain to be seen while
    // still connecting. Host and port can be read already.
    EXPECT_FALSE(link.Active());
    EXPECT_FALSE(link.NetworkSend("early")) << "nothing is sent while the connect is under way";
    EXPECT_EQ(link.Host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(link.Port(), server.serverPort());
    ASSERT_TRUE(WaitFor([&] { return link.Active() && server.hasPendingConnections(); }));
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty());
}

TEST_F(NetworkLinkTest, CarriesEveryByteValueBothWays)
{
    RecordingTap tap;
    link.SetTap(&tap);
    QTcpSocket* peer = Connect();
    ASSERT_NE(peer, nullptr);
    // All 256 values, including 0, CR, LF and 0xFF, show that nothing is translated, stripped or
    // cut at a zero byte.
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));

    // Sending stamps LastKeyTick and receiving stamps LastRxTick. Using 7000 for one and 8000 for
    // the other keeps a mix-up from passing.
    clock.Set(7000);
    ASSERT_TRUE(link.NetworkSend(all));
    EXPECT_EQ(status.LastKeyTick, 7000u);
    QByteArray atServer;
    // TCP keeps no message boundaries, so the bytes may come in pieces and are gathered until all
    // 256 are there.
    ASSERT_TRUE(WaitFor([&] {
        atServer += peer->readAll();
        return atServer.size() >= 256;
    }));
    EXPECT_EQ(atServer.toStdString(), all);

    clock.Set(8000);
    peer->write(all.data(), static_cast<qint64>(all.size()));
    ASSERT_TRUE(WaitFor([&] { return ring.Count() >= 256; }));
    EXPECT_EQ(TakeAll(), all);
    EXPECT_EQ(status.LastRxTick, 8000u);
    EXPECT_EQ(tap.sent, all);
    EXPECT_EQ(tap.received, all);
}

TEST_F(NetworkLinkTest, ConnectsByHostNameTryingEachAddress)
{
    // "localhost" may also name ::1, where nothing listens; the next address is tried.
    QTcpSocket* peer = Connect(QStringLiteral("localhost"));
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(link.NetworkSend("hi"));
    QByteArray atServer;
    // The server listens on the IPv4 loopback alone, so bytes arriving here mean the link ended up
    // on that address, whatever order the resolver gave.
    ASSERT_TRUE(WaitFor([&] {
        atServer += peer->readAll();
        return atServer.size() >= 2;
    }));
    EXPECT_EQ(atServer, QByteArray("hi"));
}

TEST_F(NetworkLinkTest, RefusedConnectParksTheConnectTextAndGoesOfflineOnlyFromNetworkOnline)
{
    struct Case {
        int32_t before;
        int32_t after;
    };
    // The same refusal from three starting states: NetworkOnline drops to Offline, while Offline
    // and SerialCheck stay as they were, so a late network error cannot disturb a serial session.
    for (const Case c : {Case{NetworkOnline, Offline}, Case{Offline, Offline}, Case{SerialCheck, SerialCheck}}) {
        SCOPED_TRACE(c.before);
        // Empties the slot first; otherwise the text left by the previous round would satisfy the
        // wait below at once.
        status.PendingErrorText.Take();
        link.Open(QStringLiteral("127.0.0.1"), ClosedPort());
        // Set after Open but before the loop turns, so the error event meets exactly this state.
        status.LinkState = c.before;
        ASSERT_TRUE(WaitFor([&] { return !status.PendingErrorText.Peek().isEmpty(); }));
        EXPECT_EQ(status.PendingErrorText.Peek(), kRefusedText);
        EXPECT_EQ(status.LinkState.load(), c.after);
        EXPECT_FALSE(link.Active());
        EXPECT_FALSE(link.NetworkSend("x"));
    }
}

TEST_F(NetworkLinkTest, UnknownHostIsAFailedConnectWithTheResolverText)
{
    // The .invalid domain is reserved and never resolves. Which resolver code comes back depends
    // on the machine's network, so only the fixed beginning, the minus sign of the resolver's
    // codes and the closing quote are checked.
    link.Open(QStringLiteral("no-such-host.invalid"), 23);
    status.LinkState = NetworkOnline;
    // A longer limit than usual, because a resolver may try several servers before it gives up.
    ASSERT_TRUE(WaitFor([&] { return !status.PendingErrorText.Peek().isEmpty(); }, 30000));
    const QString text = status.PendingErrorText.Peek();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Network I/O error: locating or connecting to server failed\r(-")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1Char('"')));
    EXPECT_EQ(status.LinkState.load(), Offline);
}

TEST_F(NetworkLinkTest, ResetByTheFarEndIsAFailedClose)
{
    QTcpSocket* peer = Connect();
    ASSERT_NE(peer, nullptr);
    // Lingering for 0 s makes close send RST instead of FIN.
    const linger abortive{1, 0};
    // Must be set before the abort, as the option takes effect when the descriptor is closed.
    ASSERT_EQ(::setsockopt(static_cast<int>(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive,
                           sizeof abortive),
              0);
    peer->abort();
    ASSERT_TRUE(WaitFor([&] { return !status.PendingErrorText.Peek().isEmpty(); }));
    // A reset is reported with the closing text, not the reading one, although the link was only
    // waiting for data. 104 is ECONNRESET on Linux.
    EXPECT_EQ(status.PendingErrorText.Peek(),
              QStringLiteral("Network I/O error: closing connection to server failed\r(104)  \"Connection reset by peer\""));
    EXPECT_EQ(status.LinkState.load(), Offline);
    EXPECT_FALSE(link.Active());
    EXPECT_FALSE(link.NetworkSend("x"));
}

TEST_F(NetworkLinkTest, OrdinaryCloseByTheFarEndIsSilentAndKeepsWhatWasSentBeforeIt)
{
    QTcpSocket* peer = Connect();
    ASSERT_NE(peer, nullptr);
    peer->write("bye\r\n");
    peer->disconnectFromHost();
    ASSERT_TRUE(WaitFor([&] { return !link.Active(); }));
    // A few more turns after the link went inactive, so that an error event arriving late would
    // still be caught by the checks below.
    pump.Turns(5);
    EXPECT_EQ(TakeAll(), "bye\r\n");
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty());
    // Unlike a reset, an orderly close leaves LinkState alone; from then on Active is what tells
    // that the connection is gone.
    EXPECT_EQ(status.LinkState.load(), NetworkOnline);
    const uint32_t keyTick = status.LastKeyTick;
    // The clock moves on so that a refused send which still stamped LastKeyTick would be noticed.
    clock.Advance(100);
    EXPECT_FALSE(link.NetworkSend("x"));
    // An empty send fails too when there is no active socket; on an active one it succeeds, as the
    // next test shows.
    EXPECT_FALSE(link.NetworkSend(""));
    EXPECT_EQ(status.LastKeyTick, keyTick);
    EXPECT_EQ(link.Host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(link.Port(), server.serverPort());
}

TEST_F(NetworkLinkTest, EmptySendOnAnActiveSocketSucceedsAndCountsAsATransmission)
{
    ASSERT_NE(Connect(), nullptr);
    // No byte goes out, yet the tick must move from its old value to 123456.
    clock.Set(123456);
    EXPECT_TRUE(link.NetworkSend(""));
    EXPECT_EQ(status.LastKeyTick, 123456u);
}

TEST_F(NetworkLinkTest, CloseDuringAPendingConnectEndsItWithoutAnyEvent)
{
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}) {
        SCOPED_TRACE(host.toStdString());
        link.Open(host, server.serverPort());
        // Called before the loop has turned, so the connect, or the lookup of the name, cannot
        // have been reported yet.
        link.Close();
        // Leaves time for a late completion to show itself; neither end may see a connection.
        pump.Turns(20);
        EXPECT_FALSE(link.Active());
        EXPECT_FALSE(server.hasPendingConnections());
    }
    // The same with a connect that would be refused: once closed, its failure must not reach the
    // error text.
    link.Open(QStringLiteral("127.0.0.1"), ClosedPort());
    link.Close();
    pump.Turns(20);
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty());
}

TEST_F(NetworkLinkTest, AReadEventThatTakesNoByteStillSetsLastRxTick)
{
    QTcpSocket* peer = Connect();
    ASSERT_NE(peer, nullptr);
    // With nothing waiting.
    clock.Set(6000);
    // Calls the read handler directly, with no bytes in the socket. The tick means that a read
    // event came, not that data did.
    link.ClientSocket1Read();
    EXPECT_EQ(status.LastRxTick, 6000u);
    EXPECT_TRUE(ring.Empty());

    // With bytes waiting but no room for them.
    while (ring.RingPut('.')) {
    }
    // The ring was filled by the test and not by the link, so reading is not paused and the event
    // still comes. It stamps 6500 but stores nothing: the count stays 65535 and the content is all
    // dots.
    clock.Set(6500);
    peer->write("abc");
    ASSERT_TRUE(WaitFor([&] { return status.LastRxTick == 6500u; }));
    EXPECT_EQ(ring.Count(), 65535u);
    EXPECT_EQ(TakeAll(), std::string(65535, '.'));
}

TEST_F(NetworkLinkTest, ReadingPausesWhileTheRingIsFullAndResumesAfterTheDrain)
{
    QTcpSocket* peer = Connect();
    ASSERT_NE(peer, nullptr);
    // About three times the ring's 65535 bytes, so reading has to pause and resume more than once.
    const std::string sent = Pattern(200000);
    peer->write(sent.data(), static_cast<qint64>(sent.size()));
    ASSERT_TRUE(WaitFor([&] { return ring.Count() == 65535u; }));

    // No read event at all while the ring stays full: the bytes wait in the kernel.
    clock.Set(9000);
    // With the clock at 9000, a single read event during these turns would show up as LastRxTick
    // 9000.
    pump.Turns(30);
    EXPECT_NE(status.LastRxTick, 9000u);
    link.ResumeReading();
    pump.Turns(10);
    EXPECT_NE(status.LastRxTick, 9000u) << "no room, nothing to resume";

    std::string got;
    // Taking 10 bytes leaves room for exactly 10. The next read must take no more than that, which
    // brings the count back to 65535.
    for (int i = 0; i < 10; ++i)
        got.push_back(static_cast<char>(ring.Take()));
    link.ResumeReading();
    ASSERT_TRUE(WaitFor([&] { return status.LastRxTick == 9000u; }));
    EXPECT_EQ(ring.Count(), 65535u) << "exactly the room made was filled";

    // Each round empties the ring and then resumes, in that order, because resuming while the ring
    // is full does nothing.
    ASSERT_TRUE(WaitFor([&] {
        got += TakeAll();
        link.ResumeReading();
        return got.size() >= sent.size();
    }));
    EXPECT_EQ(got, sent);
}

TEST_F(NetworkLinkTest, ReadingWithoutAnEventTakesWhatCameAndMarksOnlyAReception)
{
    QTcpSocket* peer = Connect();
    ASSERT_NE(peer, nullptr);
    // Without the pause a read event could take the bytes before ReadWaiting is called, and the
    // counts below would be wrong.
    link.PauseReading();
    bool told = false;
    link.OnReceived = [&](bool) { told = true; };

    clock.Set(7000);
    // Differs from the read event, which stamps the tick even when nothing came.
    EXPECT_EQ(link.ReadWaiting(), 0);
    EXPECT_NE(status.LastRxTick, 7000u) << "nothing came: no reception";

    peer->write("hello");
    ASSERT_TRUE(peer->flush()); // over the loopback, at the link's end at once
    clock.Set(7100);
    EXPECT_EQ(link.ReadWaiting(), 5);
    EXPECT_EQ(TakeAll(), "hello");
    EXPECT_EQ(status.LastRxTick, 7100u);
    EXPECT_FALSE(told) << "no read event: nobody is told";

    // As the read event does: only what fits; the rest waits in the kernel.
    while (ring.RingPut('.')) {
    }
    // Leaves 65530 bytes in the ring and so room for 5 of the 10 sent below: the first call takes
    // 01234, the second, after the drain, 56789.
    while (ring.Count() > 65530)
        ring.Take();
    peer->write("0123456789");
    ASSERT_TRUE(peer->flush());
    EXPECT_EQ(link.ReadWaiting(), 5);
    EXPECT_EQ(ring.Room(), 0u);
    TakeAll();
    EXPECT_EQ(link.ReadWaiting(), 5);
    EXPECT_EQ(TakeAll(), "56789");
}

TEST_F(NetworkLinkTest, FourMegabytesAtFullSpeedArriveCompleteAndInOrderThroughASlowDrain)
{
    QTcpSocket* peer = Connect();
    ASSERT_NE(peer, nullptr);
    // 4 MiB is 4194304 bytes, a little over 64 full rings.
    const std::string sent = Pattern(4u << 20);
    peer->write(sent.data(), static_cast<qint64>(sent.size()));
    peer->disconnectFromHost(); // after all of it has gone out

    std::string got;
    got.reserve(sent.size());
    uint32_t fullest = 0;
    const bool complete = WaitFor(
        [&] {
            // Measured before the drain, when the ring is at its fullest in this round.
            fullest = std::max(fullest, ring.Count());
            // At most 4096 bytes a round, against 65535 the ring can hold, so the sender gets
            // ahead and the ring fills.
            for (int i = 0; i < 4096 && !ring.Empty(); ++i)
                got.push_back(static_cast<char>(ring.Take()));
            link.ResumeReading();
            // The second condition ends the wait when the connection is gone and the ring is
            // drained; lost bytes then show as a wrong size instead of a long timeout.
            return got.size() >= sent.size() || (!link.Active() && ring.Empty());
        },
        60000);
    ASSERT_TRUE(complete);
    ASSERT_EQ(got.size(), sent.size());
    // If the ring had never been full, flow control would not have been exercised and the test
    // would pass without proving anything.
    EXPECT_EQ(fullest, 65535u) << "the drain must have been the slower side";
    // Compared as a plain condition, so a failure does not print megabytes of data.
    EXPECT_TRUE(got == sent);
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty());
}

TEST_F(NetworkLinkTest, AFarEndThatStopsReadingBoundsTheBacklogAndLosesNothing)
{
    QTcpSocket* peer = Connect();
    ASSERT_NE(peer, nullptr);
    const std::string chunk = Pattern(65536);
    std::string accepted;
    // Without turning the event loop the server reads nothing.
    while (link.NetworkSend(chunk)) {
        accepted += chunk;
        // Ends the loop at 64 MiB if sends are never refused. The first chunks are absorbed by the
        // kernel's buffers, so the refusal comes some way in.
        ASSERT_LT(accepted.size(), 64u << 20) << "the backlog never filled";
    }
    // A chunk is taken whole or refused whole, so the backlog may pass the limit by at most one
    // chunk of 65536 bytes.
    EXPECT_LE(link.ClientSocket1.PendingSend(), NetworkLink::kSendBacklogLimit + qsizetype(chunk.size()));
    // A send refused for a full backlog is not a lost connection; the same false from NetworkSend
    // can mean either, and Active tells them apart.
    EXPECT_TRUE(link.Active());

    QByteArray atServer;
    ASSERT_TRUE(WaitFor(
        [&] {
            atServer += peer->readAll();
            return atServer.size() >= qsizetype(accepted.size());
        },
        60000));
    // Exact equality shows that the accepted chunks arrived in order, with no part of the refused
    // one among them.
    EXPECT_TRUE(atServer.toStdString() == accepted);
    EXPECT_EQ(link.ClientSocket1.PendingSend(), 0);
    EXPECT_TRUE(link.NetworkSend(chunk));
}

// Calls the error handler directly, without a connection. The kind of event picks the sentence and
// the code only the tail: kind 3 gives the same sentence for a refusal and for a resolver failure.
// Kinds outside 0 to 5, here 6 and -1, get the unknown text.
TEST(NetworkLinkErrorEvent, EachKindHasItsTextFollowedByTheCodeAndTheSystemText)
{
    struct Case {
        int errorEvent;
        int errorCode;
        const char* text;
    };
    const Case cases[] = {
        {0, EBADF, "Network I/O error: a general socket error has occurred\r(9)  \"Bad file descriptor\""},
        {1, EPIPE, "Network I/O error: writing to the socket failed\r(32)  \"Broken pipe\""},
        {2, EIO, "Network I/O error: reading from the socket failed\r(5)  \"Input/output error\""},
        {3, ECONNREFUSED, "Network I/O error: locating or connecting to server failed\r(111)  \"Connection refused\""},
        {3, EAI_NONAME, "Network I/O error: locating or connecting to server failed\r(-2)  \"Name or service not known\""},
        {4, ECONNRESET, "Network I/O error: closing connection to server failed\r(104)  \"Connection reset by peer\""},
        {5, EINVAL, "Network I/O error: (local) failure to accept a connection\r(22)  \"Invalid argument\""},
        {6, ETIMEDOUT, "Network I/O error: an unknown type of error has occurred\r(110)  \"Connection timed out\""},
        {-1, 0, "Network I/O error: an unknown type of error has occurred\r(0)  \"Success\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LinkStatus status;
        ReceiveRing ring;
        FakeClock clock;
        NetworkLink link(status, ring, clock);
        status.LinkState = NetworkOnline;
        // A variable of its own, because the handler takes the code by reference and sets it to 0.
        int code = c.errorCode;
        link.ClientSocket1Error(c.errorEvent, code);
        EXPECT_EQ(status.PendingErrorText.Peek(), QString::fromLatin1(c.text));
        EXPECT_EQ(code, 0) << "the socket must raise nothing of its own";
        EXPECT_EQ(status.LinkState.load(), Offline);
    }
}

TEST(NetworkLinkErrorEvent, ANewMessageReplacesOneStillWaiting)
{
    LinkStatus status;
    ReceiveRing ring;
    FakeClock clock;
    NetworkLink link(status, ring, clock);
    status.PendingErrorText.Set(QStringLiteral("Serial I/O error: USB port unplugged"));
    int code = ECONNRESET;
    link.ClientSocket1Error(eeDisconnect, code);
    // The slot holds one message: the first Take returns the newer one and the second finds
    // nothing, so the two were not queued.
    EXPECT_TRUE(status.PendingErrorText.Take().startsWith(QStringLiteral("Network I/O error: closing")));
    EXPECT_TRUE(status.PendingErrorText.Take().isEmpty());
}

TEST(NetworkLinkErrorEvent, TheHelpNamesTheHostAndPortAndTheLikelyCause)
{
    struct Case {
        const char* what;
        int errorEvent;
        int errorCode;
        const char* host;
        QString help;
    };
    // For a connect failure the code selects the hint: no answer and no route share one, and a
    // code without a hint leaves the bare sentence. After a connection was made, a reset has its
    // own wording and a failed send gets the general one. A host containing colons is put in
    // brackets to keep the port apart.
    const Case cases[] = {
        {"refused: nothing listens", eeConnect, ECONNREFUSED, "192.0.2.7",
         QStringLiteral("Connecting to 192.0.2.7:2323 failed: nothing accepts connections on port 2323 there. Check "
                        "the port number, and that the server program runs.")},
        {"a name the resolver does not know", eeConnect, EAI_NONAME, "basic-box",
         QStringLiteral("Connecting to basic-box:2323 failed: the name basic-box is not known. Check its spelling, "
                        "or give the host's address instead.")},
        {"a host that does not answer", eeConnect, ETIMEDOUT, "basic-box",
         QStringLiteral("Connecting to basic-box:2323 failed: the host does not answer. Check that it is switched "
                        "on and reachable from this computer.")},
        {"no route to the host", eeConnect, EHOSTUNREACH, "basic-box",
         QStringLiteral("Connecting to basic-box:2323 failed: the host does not answer. Check that it is switched "
                        "on and reachable from this computer.")},
        {"an IPv6 address in brackets", eeConnect, EADDRNOTAVAIL, "fe80::1%2",
         QStringLiteral("Connecting to [fe80::1%2]:2323 failed.")},
        {"a reset by the far end", eeDisconnect, ECONNRESET, "basic-box",
         QStringLiteral("The connection to basic-box:2323 was reset by the far end. Choose CONNECT to connect "
                        "again.")},
        {"a failed send", eeSend, EPIPE, "basic-box",
         QStringLiteral("The connection to basic-box:2323 failed. Choose CONNECT to connect again.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinkStatus status;
        ReceiveRing ring;
        FakeClock clock;
        NetworkLink link(status, ring, clock);
        // No Open is called here, so the host and port that the help names are set on the socket
        // directly.
        link.ClientSocket1.Host = QString::fromLatin1(c.host);
        link.ClientSocket1.Port = 2323;
        int code = c.errorCode;
        link.ClientSocket1Error(c.errorEvent, code);
        EXPECT_TRUE(status.PendingErrorText.Peek().startsWith(NetworkLink::ErrorEventText(c.errorEvent)))
            << "the message stays as it was";
        EXPECT_EQ(status.PendingErrorText.PeekHelp(), c.help);
    }
}

TEST_F(NetworkLinkTest, ARefusedConnectToARealPortNamesThatPort)
{
    // Here the error comes from a real connect, which checks that the host and port given to Open
    // are the ones the help names. The single arg call fills both %1 marks.
    const quint16 port = ClosedPort();
    link.Open(QStringLiteral("127.0.0.1"), port);
    status.LinkState = NetworkOnline;
    ASSERT_TRUE(WaitFor([&] { return !status.PendingErrorText.Peek().isEmpty(); }));
    EXPECT_EQ(status.PendingErrorText.Peek(), kRefusedText);
    EXPECT_TRUE(status.PendingErrorText.PeekHelp().startsWith(
        QStringLiteral("Connecting to 127.0.0.1:%1 failed: nothing accepts connections on port %1").arg(port)));
}

TEST(NetworkTarget, GoodFormsGiveTheHostAndThePort)
{
    struct Case {
        const char* what;
        const char* text;
        const char* host;
        quint16 port;
    };
    const Case cases[] = {
        {"a name and a port", "example.org:23", "example.org", 23},
        {"an IPv4 address", "192.168.1.20:2323", "192.168.1.20", 2323},
        {"the lowest port", "host:1", "host", 1},
        {"the highest port", "host:65535", "host", 65535},
        {"a leading zero", "host:023", "host", 23},
        {"IPv6 loopback in brackets", "[::1]:2323", "::1", 2323},
        {"a full IPv6 address", "[2001:db8::7]:80", "2001:db8::7", 80},
        {"a link-local address with its zone", "[fe80::1%eth0]:23", "fe80::1%eth0", 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<NetworkTarget> target = ParseNetworkTarget(QString::fromLatin1(c.text));
        ASSERT_TRUE(target);
        EXPECT_EQ(target->host.toStdString(), c.host);
        EXPECT_EQ(target->port, c.port);
        // Turning the parsed target back into text must give the input again. The replace touches
        // one case, host:023, whose port is kept as the number 23 and so loses its zero.
        EXPECT_EQ(HostAndPort(target->host, target->port).toStdString(),
                  QString::fromLatin1(c.text).replace(QStringLiteral(":023"), QStringLiteral(":23")).toStdString())
            << "the failure messages name it as it was typed";
    }
}

TEST(NetworkTarget, BadFormsAreRefusedWithTheReason)
{
    struct Case {
        const char* what;
        const char* text;
        const char* why;
    };
    // Without brackets the host normally ends at the first colon, so example.org:23:24 has the
    // port text 23:24. Where the text is an IPv6 address the reason suggests the bracketed form:
    // fe80::1:2323 splits into fe80::1 and 2323, but cutting 2001:db8::7 at its last colon leaves
    // no valid address, so PORT stands in for the missing number.
    const Case cases[] = {
        {"nothing", "", "no ':port' after the host"},
        {"a host alone", "example.org", "no ':port' after the host"},
        {"no host", ":23", "no host before the port"},
        {"no port", "example.org:", "'' is not a port number from 1 to 65535"},
        {"port 0", "example.org:0", "'0' is not a port number from 1 to 65535"},
        {"a port beyond TCP's", "example.org:65536", "'65536' is not a port number from 1 to 65535"},
        {"a negative port", "example.org:-23", "'-23' is not a port number from 1 to 65535"},
        {"a service name", "example.org:telnet", "'telnet' is not a port number from 1 to 65535"},
        {"a second colon", "example.org:23:24", "'23:24' is not a port number from 1 to 65535"},
        {"IPv6 without brackets", "fe80::1:2323", "an IPv6 address goes in brackets: [fe80::1]:2323"},
        {"IPv6 loopback without brackets", "::1:2323", "an IPv6 address goes in brackets: [::1]:2323"},
        {"IPv6 without brackets or port", "2001:db8::7",
         "an IPv6 address goes in brackets, with a port: [2001:db8::7]:PORT"},
        {"an open bracket only", "[::1:2323", "no ']' after the IPv6 address"},
        {"brackets without a port", "[::1]", "no ':port' after the address"},
        {"something between bracket and colon", "[::1]x:23", "no ':port' after the address"},
        {"a name in brackets", "[example.org]:23", "'example.org' in brackets is not an IPv6 address"},
        {"IPv4 in brackets", "[127.0.0.1]:23", "'127.0.0.1' in brackets is not an IPv6 address"},
        {"empty brackets", "[]:23", "'' in brackets is not an IPv6 address"},
        {"a bracketed port beyond TCP's", "[::1]:70000", "'70000' is not a port number from 1 to 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New for each case, so a reason left over from the case before cannot pass.
        QString why;
        EXPECT_FALSE(ParseNetworkTarget(QString::fromLatin1(c.text), &why));
        EXPECT_EQ(why.toStdString(), c.why);
    }
}

TEST(SystemErrorTextTest, EndsWithoutBlanksOrFullStops)
{
    // Mixes errno values with resolver codes, which are negative here; one function has to give a
    // text for both.
    for (int code : {EPERM, ENOENT, ECONNREFUSED, ENETUNREACH, EHOSTUNREACH, EAI_NONAME, EAI_AGAIN, EAI_FAIL}) {
        const QString text = SystemErrorText(code);
        // Must stop the test when the text is empty, since back() needs at least one character.
        ASSERT_FALSE(text.isEmpty()) << code;
        // Above 32 rules out a trailing blank and also line ends and other control characters.
        EXPECT_GT(text.back().unicode(), 32) << code;
        EXPECT_NE(text.back(), QLatin1Char('.')) << code;
        EXPECT_LE(text.size(), 256);
    }
}

} // namespace
