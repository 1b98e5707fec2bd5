// The network link to a serial server, against a scripted telnet server on
// 127.0.0.1: the negotiation as the server answers it (or refuses, storms,
// never answers), data bytes both ways, and RFC 2217's settings, answers,
// BREAK, purge and flow control.
#include "link/network_link.h"

#include "support/fake_clock.h"
#include "support/recording_tap.h"
#include "support/telnet_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace telnet;

namespace {

// Builds the 256 bytes 0x00 to 0xFF in order, so that one payload holds NUL, CR, LF and 0xFF, the
// values that telnet can treat specially.
std::string AllByteValues()
{
    std::string all;
    // The counter is an int because an 8-bit one would wrap to 0 after 255 and the loop would not
    // end.
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    return all;
}

// Gives the wire form expected in binary mode: 0xFF is written twice and every other byte once, so
// {1, 0xFF, 2} becomes {1, 0xFF, 0xFF, 2}. It adds no NUL after CR, so it does not fit NVT mode.
std::string Doubled(const std::string& bytes)
{
    std::string out;
    for (const char c : bytes) {
        out.push_back(c);
        // The cast matters where plain char is signed: 0xFF would then be -1 and never equal IAC.
        if (static_cast<uint8_t>(c) == IAC)
            out.push_back(c);
    }
    return out;
}

class TelnetLinkTest : public ::testing::Test {
protected:
    // Connects as the connect dialog does, and takes the link's opening.
    void Open(const char* scheme, const QString& rest = {}, size_t opening = kOpening.size())
    {
        const std::optional<NetworkTarget> target = ParseNetworkTarget(peer.Target(scheme) + rest);
        // A failing ASSERT leaves this helper only; the calling test runs on.
        ASSERT_TRUE(target);
        link.Open(*target, lineInUse);
        status.LinkState = NetworkOnline;
        ASSERT_TRUE(peer.Accept(link));
        // Taking the opening off the peer here lets later reads start at the first byte sent after
        // it.
        opened = peer.Take(opening);
    }
    // An RFC 2217 link to a server that agrees to everything, set up.
    void OpenComPort(const QString& rest)
    {
        // The three extra bytes are the offer IAC WILL ComPortOption, which follows the plain
        // opening.
        Open("rfc2217://", rest, kOpening.size() + 3);
        peer.Write(kAgree + B({IAC, DO, ComPortOption}));
        setup = SentBy([] {});
    }
    // What the link sent for `action`, up to a marker sent as data behind it.
    std::string SentBy(const std::function<void()>& action)
    {
        // The order gives the result its bounds: the action's bytes leave first, the marker
        // follows, and TakeUntil returns what came before the marker. An empty result therefore
        // means that the action sent nothing.
        action();
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns a string.
        EXPECT_TRUE(link.NetworkSend(kMarker));
        return peer.TakeUntil(kMarker);
    }
    // What the link answered to what the server wrote: the server ends with
    // a request for an option that the link refuses, and all before that
    // refusal is the answer.
    std::string AnswersTo(const std::string& wire)
    {
        // Each call takes a fresh option number. A refusal left from an earlier call cannot be
        // mistaken for this one, and the limit on answers to a repeated refused request is not
        // reached.
        const int probe = nextProbe++;
        peer.Write(wire + B({IAC, DO, probe}));
        return peer.TakeUntil(B({IAC, WONT, probe}));
    }
    // The data bytes the terminal received for what the server wrote.
    std::string ReceivedFor(const std::string& wire, size_t dataBytes)
    {
        peer.Write(wire);
        // The result of the wait is not checked. On a timeout the caller gets a string that is too
        // short, and its comparison fails. Surplus bytes that have arrived by then are drained too
        // and fail it the same way.
        WaitFor([&] { return ring.Count() >= dataBytes; }, 5000);
        std::string got;
        while (!ring.Empty())
            got.push_back(static_cast<char>(ring.Take()));
        return got;
    }

    // The link is built from status, ring and clock, so these must stay declared ahead of it:
    // members are constructed in the order of declaration.
    LinkStatus status;
    ReceiveRing ring;
    FakeClock clock{5000};
    NetworkLink link{status, ring, clock};
    SerialLine lineInUse;
    TelnetPeer peer;
    std::string opened;
    std::string setup;
    // Probes count up from 200, clear of the options the tests negotiate. A probe must stay below
    // 255 to fit its byte and not look like IAC.
    int nextProbe = 200;
};

// Sending right after kAgree is written works whether or not the link has read the agreement yet,
// since bytes sent during the negotiation are held until it is over.
TEST_F(TelnetLinkTest, AgreedBinaryCarriesEveryByteValueBothWaysWithFfDoubledOnTheWire)
{
    RecordingTap tap;
    link.SetTap(&tap);
    Open("telnet://");
    EXPECT_EQ(opened, kOpening);
    peer.Write(kAgree);
    // The tail puts a CR before LF and another at the very end, the places where NVT form would
    // add a NUL and binary must not.
    const std::string all = AllByteValues() + "\r\n\r";
    EXPECT_EQ(SentBy([&] { ASSERT_TRUE(link.NetworkSend(all)); }), Doubled(all));
    EXPECT_EQ(ReceivedFor(Doubled(all), all.size()), all);
    EXPECT_EQ(tap.sent, all + kMarker) << "the tap hears the data bytes, not telnet's";
    EXPECT_EQ(tap.received, all);
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty());
}

TEST_F(TelnetLinkTest, RefusedBinaryGoesAsNvtWithCrNulAndRefusesEveryOptionItDoesNotDo)
{
    Open("telnet://");
    // The first four commands turn down the link's own requests and get no reply. Of the next
    // four, DO 24, WILL 34 and DO Echo are refused, while WILL Echo is accepted, because the
    // server may echo but the link does not.
    EXPECT_EQ(AnswersTo(B({IAC, DONT, Binary, IAC, DONT, SuppressGoAhead, IAC, WONT, Binary, IAC, WONT,
                           SuppressGoAhead, IAC, DO, 24, IAC, WILL, 34, IAC, DO, Echo, IAC, WILL, Echo})),
              B({IAC, WONT, 24, IAC, DONT, 34, IAC, WONT, Echo, IAC, DO, Echo}));
    // Six data bytes become nine: a NUL follows each CR, even the one before LF, and 0xFF is
    // doubled.
    EXPECT_EQ(SentBy([&] { ASSERT_TRUE(link.NetworkSend(B({'a', '\r', 'b', '\r', '\n', 0xFF}))); }),
              B({'a', '\r', 0, 'b', '\r', 0, '\n', 0xFF, 0xFF}));
    // Eight wire bytes become six: CR NUL shrinks to CR, CR LF keeps both bytes, and the doubled
    // 0xFF becomes one.
    EXPECT_EQ(ReceivedFor(B({'x', '\r', 0, 'y', '\r', '\n', IAC, IAC}), 6), B({'x', '\r', 'y', '\r', '\n', 0xFF}));
}

TEST_F(TelnetLinkTest, HoldsTheTerminalsBytesUntilTheServerHasAnswered)
{
    Open("telnet://");
    // The send reports success although nothing leaves yet: held bytes count as accepted.
    ASSERT_TRUE(link.NetworkSend("early\r"));
    EXPECT_TRUE(link.OutputHeld());
    EXPECT_TRUE(link.NeedsTick());
    peer.Write(kAgree);
    // The held bytes serve as the end mark themselves. Once they have arrived the link must have
    // read the agreement, so the two checks below do not race with it.
    EXPECT_EQ(peer.TakeUntil("early\r"), "") << "nothing but the held bytes, in binary form";
    EXPECT_FALSE(link.OutputHeld());
    EXPECT_FALSE(link.NeedsTick());
}

TEST_F(TelnetLinkTest, AServerThatNeverAnswersIsGivenFiveSecondsThenTheLinkGoesOnAsPlainTelnetAndSaysSoOnce)
{
    Open("telnet://");
    ASSERT_TRUE(link.NetworkSend("a\r"));
    // One millisecond short of the limit, a Tick must change nothing: the bytes stay held and no
    // error is set.
    clock.Advance(TelnetSession::kNegotiationWaitMs - 1);
    link.Tick();
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty());
    EXPECT_TRUE(link.OutputHeld());

    clock.Advance(1);
    link.Tick();
    // Take is used here, not Peek, so that the text is empty again and a second message would show
    // up in the later check.
    EXPECT_EQ(status.PendingErrorText.Take(),
              QStringLiteral("Network I/O error: the server at 127.0.0.1:%1 did not answer the telnet negotiation "
                             "within 5 s: going on as plain telnet")
                  .arg(peer.Port()));
    // Binary was never agreed, so the released bytes go out in NVT form, with a NUL after the CR.
    EXPECT_EQ(peer.TakeUntil(B({'a', '\r', 0})), "");
    clock.Advance(60000);
    link.Tick();
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty()) << "said once";
    // A late agreement is taken as the request it now is.
    EXPECT_EQ(AnswersTo(B({IAC, WILL, Binary})), B({IAC, DO, Binary}));
}

TEST_F(TelnetLinkTest, ANegotiationStormIsAnsweredOncePerChange)
{
    Open("telnet://");
    std::string storm = kAgree;
    for (int i = 0; i < 200; ++i)
        storm += B({IAC, WILL, Echo, IAC, DO, Binary, IAC, WILL, SuppressGoAhead, IAC, WILL, 34});
    // Out of 800 commands after the agreement, five are answered. Echo is accepted in the first
    // round and then is already on, binary and go-ahead suppression were on before, and the
    // refusal of option 34 stops after four. The probe is still refused because the count is kept
    // apart for each option.
    EXPECT_EQ(AnswersTo(storm), B({IAC, DO, Echo}) + B({IAC, DONT, 34, IAC, DONT, 34, IAC, DONT, 34, IAC, DONT, 34}));
    EXPECT_TRUE(link.Active());
}

TEST_F(TelnetLinkTest, Rfc2217SetsTheServersPortToTheTargetsRateAndLine)
{
    std::vector<std::pair<std::string, bool>> monitor;
    // The handler is set before the link opens, or the first command, IAC WILL Binary, would be
    // missed. The bytes are stored as strings, since the view need not outlive the call.
    link.OnTelnetCommand = [&](std::string_view bytes, bool received) { monitor.emplace_back(bytes, received); };
    OpenComPort(QStringLiteral(":19200:7E1"));
    EXPECT_EQ(opened, kOpening + B({IAC, WILL, ComPortOption}));
    // The rate is sent as four bytes, high byte first: 19200 is 0x4B00, hence 0, 0, 0x4B, 0. Then
    // 7E1 gives 7 data bits, 3 for even parity and 1 stop bit, and command 5 with 1 means no flow
    // control.
    EXPECT_EQ(setup, ClientSb({1, 0, 0, 0x4B, 0}) + ClientSb({2, 7}) + ClientSb({3, 3}) + ClientSb({4, 1}) +
                         ClientSb({5, 1}) + ClientSb({10, 0x1E}) + ClientSb({11, 0xFF}));
    // The server answers with the command's number plus 100. Commands 10 and 11 get no answer
    // here, and the wait below still ends, so they are not waited for.
    peer.Write(ComPortSb({101, 0, 0, 0x4B, 0}) + ComPortSb({102, 7}) + ComPortSb({103, 3}) + ComPortSb({104, 1}) +
               ComPortSb({105, 1}));
    ASSERT_TRUE(WaitFor([&] { return !link.Session()->ComPort().AwaitingAnswers(); }, 5000));
    ASSERT_TRUE(link.RemoteSerialLine());
    EXPECT_EQ(RemoteLineText(*link.RemoteSerialLine()), QStringLiteral("19200 7E1"));
    EXPECT_EQ(link.Title(), QStringLiteral("127.0.0.1:%1 19200 7E1").arg(peer.Port()));
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty());
    // The byte monitor sees each command once, on its own, both ways.
    EXPECT_EQ(monitor.front(), std::pair(B({IAC, WILL, Binary}), false));
    EXPECT_NE(std::find(monitor.begin(), monitor.end(), std::pair(ComPortSb({102, 7}), true)), monitor.end());
}

TEST_F(TelnetLinkTest, Rfc2217WithoutALineSetsTheLineInUseAndAsksForTheServersRate)
{
    // This must be set before the link opens, because Open hands over the line at that moment.
    lineInUse = *ParseSerialLine(QStringLiteral("8N2:rtscts"));
    OpenComPort({});
    // A rate of 0 asks the server for its present rate instead of setting one. The rest comes from
    // 8N2:rtscts: 8 data bits, 1 for no parity, 2 stop bits and 3 for RTS/CTS.
    EXPECT_EQ(setup, ClientSb({1, 0, 0, 0, 0}) + ClientSb({2, 8}) + ClientSb({3, 1}) + ClientSb({4, 2}) +
                         ClientSb({5, 3}) + ClientSb({10, 0x1E}) + ClientSb({11, 0xFF}));
    // The bytes 0, 1, 0xC2, 0 are 0x1C200, which is 115200.
    peer.Write(ComPortSb({101, 0, 1, 0xC2, 0}) + ComPortSb({102, 8}) + ComPortSb({103, 1}) + ComPortSb({104, 2}) +
               ComPortSb({105, 3}));
    ASSERT_TRUE(WaitFor([&] { return !link.Session()->ComPort().AwaitingAnswers(); }, 5000));
    EXPECT_EQ(RemoteLineText(*link.RemoteSerialLine()), QStringLiteral("115200 8N2 RTS/CTS"));
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty()) << "the server's rate was asked for, not refused";
}

TEST_F(TelnetLinkTest, ARateTheServerAnswersWithAnotherIsReportedWithTheServersValue)
{
    OpenComPort(QStringLiteral(":19200:7E1"));
    // 0x2580 is 9600, not the 19200 asked for. The answer to command 5 is left out on purpose, so
    // that one is still awaited.
    peer.Write(ComPortSb({101, 0, 0, 0x25, 0x80}) + ComPortSb({102, 7}) + ComPortSb({103, 3}) +
               ComPortSb({104, 1}));
    // The server's rate is taken over as soon as its answer arrives, while the report waits for
    // the last answer.
    ASSERT_TRUE(WaitFor([&] { return link.RemoteSerialLine()->rate == 9600; }, 5000));
    EXPECT_TRUE(status.PendingErrorText.Peek().isEmpty()) << "told once every answer is in";
    peer.Write(ComPortSb({105, 1}));
    ASSERT_TRUE(WaitFor([&] { return !status.PendingErrorText.Peek().isEmpty(); }, 5000));
    EXPECT_EQ(status.PendingErrorText.Take(),
              QStringLiteral("Network I/O error: SetCommState failed\rthe server at 127.0.0.1:%1 runs its port at "
                             "9600 7E1, not 19200 7E1")
                  .arg(peer.Port()));
    EXPECT_EQ(RemoteLineText(*link.RemoteSerialLine()), QStringLiteral("9600 7E1"));
}

TEST_F(TelnetLinkTest, AServerThatRefusesComPortOptionNamesTheFixAndStaysATelnetLink)
{
    Open("rfc2217://", {}, kOpening.size() + 3);
    peer.Write(kAgree + B({IAC, DONT, ComPortOption}));
    // The 0xFF comes out doubled, so the link still speaks telnet, and nothing stands before it,
    // so no port settings were sent after the refusal.
    EXPECT_EQ(SentBy([&] { ASSERT_TRUE(link.NetworkSend(B({0xFF}))); }), B({0xFF, 0xFF}));
    EXPECT_EQ(status.PendingErrorText.Take(),
              QStringLiteral("Network I/O error: the server at 127.0.0.1:%1 does not offer RFC 2217: connect as "
                             "telnet or raw, or enable it on the server, e.g. ser2net's telnet(rfc2217) accepter")
                  .arg(peer.Port()));
    EXPECT_FALSE(link.RemoteSerialLine());
    EXPECT_EQ(link.Title(), QStringLiteral("127.0.0.1:%1").arg(peer.Port()));
    // Without an agreed port option these calls return false, which tells the caller that nothing
    // reached a port.
    EXPECT_FALSE(link.SetBreak(true));
    EXPECT_FALSE(link.PurgeRemote());
    EXPECT_FALSE(link.ApplyLine(SerialLine{}));
    EXPECT_TRUE(link.Active());
}

TEST_F(TelnetLinkTest, BreakPurgeAndALineChangedWhileConnectedReachTheServersPort)
{
    OpenComPort(QStringLiteral(":19200:7E1"));
    // Break on and break off are values 5 and 6 of command 5, the same command that carries flow
    // control; the purge is command 12.
    EXPECT_EQ(SentBy([&] {
                  EXPECT_TRUE(link.SetBreak(true));
                  EXPECT_TRUE(link.SetBreak(false));
                  EXPECT_TRUE(link.PurgeRemote());
              }),
              ClientSb({5, 5}) + ClientSb({5, 6}) + ClientSb({12, 1}));
    const SerialLine line = *ParseSerialLine(QStringLiteral("8N2:rtscts:dtr=off"));
    // 57600 is 0xE100. Command 5 is sent twice, with 3 for rtscts and 9 for dtr=off, and commands
    // 10 and 11 from the first setup are not repeated.
    EXPECT_EQ(SentBy([&] { EXPECT_TRUE(link.ApplyLine(line, 57600)); }),
              ClientSb({1, 0, 0, 0xE1, 0}) + ClientSb({2, 8}) + ClientSb({3, 1}) + ClientSb({4, 2}) +
                  ClientSb({5, 3}) + ClientSb({5, 9}));
}

TEST_F(TelnetLinkTest, TheServersFlowControlSuspendHoldsTheTerminalsBytesUntilResume)
{
    OpenComPort(QStringLiteral(":9600:8N1"));
    peer.Write(ComPortSb({108}));
    // The link must have read the suspend before the test sends, or the bytes could leave at once.
    ASSERT_TRUE(WaitFor([&] { return link.Session()->ComPort().Suspended(); }, 5000));
    ASSERT_TRUE(link.NetworkSend("wait"));
    EXPECT_TRUE(link.OutputHeld());
    peer.Write(ComPortSb({109}));
    EXPECT_EQ(peer.TakeUntil("wait"), "");
    EXPECT_FALSE(link.OutputHeld());
}

TEST_F(TelnetLinkTest, LineAndModemStateNotificationsAreRead)
{
    OpenComPort(QStringLiteral(":9600:8N1"));
    // The data goes behind both notifications. Commands are read in order, so once the four bytes
    // have arrived both states are already stored.
    peer.Write(ComPortSb({106, 0x10}) + ComPortSb({107, 0xB1}) + "data");
    EXPECT_EQ(ReceivedFor({}, 4), "data");
    EXPECT_EQ(link.Session()->ComPort().BreaksSeen(), 1u);
    EXPECT_EQ(link.Session()->ComPort().ModemState(), 0xB1);
}

TEST_F(TelnetLinkTest, ARawLinkHasNoTelnetAndNoPortToSet)
{
    // A raw link sends no opening, so nothing is taken here; stray opening bytes would show up in
    // the next comparison.
    Open("", {}, 0);
    EXPECT_EQ(link.Kind(), HostKind::Raw);
    EXPECT_EQ(SentBy([&] { ASSERT_TRUE(link.NetworkSend(B({0xFF, '\r'}))); }), B({0xFF, '\r'}));
    // The bytes of a telnet command are plain data on a raw link, so all three reach the terminal.
    EXPECT_EQ(ReceivedFor(B({IAC, WILL, Binary}), 3), B({IAC, WILL, Binary}));
    EXPECT_FALSE(link.ApplyLine(SerialLine{}, 9600));
    EXPECT_FALSE(link.SetBreak(true));
    EXPECT_FALSE(link.PurgeRemote());
    EXPECT_FALSE(link.RemoteSerialLine());
}

TEST(NetworkTargetKinds, SchemesGiveTheKindAndASerialServerItsLine)
{
    struct Case {
        const char* text;
        HostKind kind;
        const char* host;
        quint16 port;
        uint32_t rate; // 0: none given
        const char* line; // "": none given
    };
    // The scheme is matched in any letter case, and the brackets around an IPv6 address are not
    // part of the host. Rate and line may both be left out, or the line alone.
    const Case cases[] = {
        {"example.org:23", HostKind::Raw, "example.org", 23, 0, ""},
        {"telnet://example.org:23", HostKind::Telnet, "example.org", 23, 0, ""},
        {"TELNET://[::1]:2000", HostKind::Telnet, "::1", 2000, 0, ""},
        {"rfc2217://lab:2001", HostKind::Rfc2217, "lab", 2001, 0, ""},
        {"rfc2217://lab:2001:115200", HostKind::Rfc2217, "lab", 2001, 115200, ""},
        {"rfc2217://lab:2001:19200:8N2:rtscts", HostKind::Rfc2217, "lab", 2001, 19200, "8N2:rtscts"},
        {"rfc2217://[fe80::1]:2001:9600:7E1", HostKind::Rfc2217, "fe80::1", 2001, 9600, "7E1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<NetworkTarget> target = ParseNetworkTarget(QString::fromLatin1(c.text));
        ASSERT_TRUE(target);
        EXPECT_EQ(target->kind, c.kind);
        EXPECT_EQ(target->host.toStdString(), c.host);
        EXPECT_EQ(target->port, c.port);
        EXPECT_EQ(target->rate.value_or(0), c.rate);
        EXPECT_EQ(target->line ? SerialLineText(*target->line).toStdString() : "", c.line);
    }
    // A target without a scheme is of the kind the dialog's drop-down says.
    EXPECT_EQ(ParseNetworkTarget(QStringLiteral("lab:2001:9600"), nullptr, HostKind::Rfc2217)->rate, 9600u);
}

TEST(NetworkTargetKinds, WhatAKindDoesNotTakeIsRefusedWithTheReason)
{
    struct Case {
        const char* text;
        const char* why;
    };
    // Telnet takes no rate, so all that follows the host is read as the port and refused as one. A
    // trailing colon promises a rate, so an empty one is an error and does not count as none
    // given.
    const Case cases[] = {
        {"telnet://lab:2001:9600", "'2001:9600' is not a port number from 1 to 65535"},
        {"rfc2217://lab:2001:", "'' is not a baud rate, a whole number such as 115200"},
        {"rfc2217://lab:2001:fast", "'fast' is not a baud rate, a whole number such as 115200"},
        {"rfc2217://lab:2001:9600:9Q1", "'9Q1' is not a serial line such as 8N1, 7E1 or 8N1:rtscts"},
        {"rfc2217://lab", "no ':port' after the host"},
        {"rfc2217://:2001", "no host before the port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString why;
        EXPECT_FALSE(ParseNetworkTarget(QString::fromLatin1(c.text), &why));
        EXPECT_EQ(why.toStdString(), c.why);
    }
}

TEST(NetworkTargetKinds, SchemesAndStoredKindsReadBack)
{
    for (const HostKind kind : {HostKind::Raw, HostKind::Telnet, HostKind::Rfc2217}) {
        QString rest;
        const QString text = WithScheme(kind, QStringLiteral("lab:2001"));
        // The fallback to Raw lets a raw target pass whether or not WithScheme puts a scheme in
        // front of it.
        EXPECT_EQ(SchemeOf(text, &rest).value_or(HostKind::Raw), kind);
        EXPECT_EQ(rest, QStringLiteral("lab:2001"));
        EXPECT_EQ(HostKindOf(static_cast<int>(kind)), kind);
    }
    // A missing number, or one that belongs to no kind, reads back as Raw, so a bad stored value
    // still yields a usable kind.
    for (const std::optional<int> stored : {std::optional<int>{}, std::optional(-1), std::optional(3)})
        EXPECT_EQ(HostKindOf(stored), HostKind::Raw);
}

} // namespace
