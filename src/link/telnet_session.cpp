#include "link/telnet_session.h"

using namespace telnet;

TelnetSession::TelnetSession(Clock& clock, const QString& target, bool comPort, std::optional<uint32_t> rate,
                             const SerialLine& line)
    : clock_(clock), target_(target), wantComPort_(comPort), rate_(rate), line_(line), codec_(comPort)
{
    codec_.events.subnegotiation = [this](uint8_t option, std::string_view payload) {
        if (option == ComPortOption && ComPortOn())
            comPort_.Answer(payload);
    };
    codec_.events.command = [this](std::string_view bytes, bool received) {
        if (command)
            command(bytes, received);
    };
}

void TelnetSession::Connected()
{
    startTick_ = clock_.GetTickCount();
    wire_.clear();
    codec_.Start(wire_);
    if (toSocket)
        toSocket(wire_);
}

void TelnetSession::Received(std::string_view wire, std::string& data)
{
    reply_.clear();
    codec_.Decode(wire, data, reply_);
    if (!reply_.empty() && toSocket)
        toSocket(reply_);
    AfterReceived();
}

void TelnetSession::AfterReceived()
{
    if (wantComPort_ && ComPortOn() && !configured_) {
        configured_ = true;
        SendRequests(comPort_.Configure(rate_, line_));
    }
    if (wantComPort_ && !ComPortOn() && !codec_.Negotiating())
        Notice(toldNoComPort_,
               QStringLiteral("Network I/O error: the server at %1 does not offer RFC 2217: connect as telnet or "
                              "raw, or enable it on the server, e.g. ser2net's telnet(rfc2217) accepter")
                   .arg(target_),
               QStringLiteral("The connection stands as plain telnet: the bytes go both ways, but the rate, the "
                              "line and BREAK do not reach the server's port."));
    if (const std::optional<RemoteRefusal> refusal = comPort_.TakeRefusal()) {
        // Told as the serial port's own setup step tells of a setting it
        // cannot take, with what the server runs instead.
        if (notice)
            notice(QStringLiteral("Network I/O error: SetCommState failed\rthe server at %1 runs its port at %2, "
                                  "not %3")
                       .arg(target_, RemoteLineText(refusal->answered), RemoteLineText(refusal->asked)),
                   QStringLiteral("The serial server's port does not take that rate or line. Choose one it offers, "
                                  "or change the port's settings on the server."));
    }
    Flush();
}

void TelnetSession::Tick()
{
    if (!codec_.Negotiating() || clock_.MsSince(startTick_) < kNegotiationWaitMs)
        return;
    codec_.GiveUpWaiting();
    Notice(toldNoAnswer_,
           QStringLiteral("Network I/O error: the server at %1 did not answer the telnet negotiation within 5 s: "
                          "going on as plain telnet")
               .arg(target_),
           wantComPort_ ? QStringLiteral("The rate, the line and BREAK do not reach the server's port. If the "
                                         "server is no telnet server, connect as raw.")
                        : QStringLiteral("If the server is no telnet server, connect as raw."));
    // The refusal of COM-PORT-OPTION is the same news: not told twice.
    toldNoComPort_ = true;
    Flush();
}

void TelnetSession::Notice(bool& given, const QString& text, const QString& help)
{
    if (given)
        return;
    given = true;
    if (notice)
        notice(text, help);
}

bool TelnetSession::Holding() const
{
    // Until the server has said whether it takes binary, a CR could go out
    // in the wrong form; while it has suspended the flow, nothing may go.
    return codec_.Negotiating() || comPort_.Suspended();
}

bool TelnetSession::Send(std::string_view data)
{
    if (held_.size() >= kHeldLimit)
        return false;
    if (Holding() || !held_.empty()) {
        held_.append(data);
        return true;
    }
    wire_.clear();
    codec_.Encode(data, wire_);
    if (toSocket)
        toSocket(wire_);
    return true;
}

void TelnetSession::Flush()
{
    if (held_.empty() || Holding())
        return;
    wire_.clear();
    codec_.Encode(held_, wire_);
    held_.clear();
    if (toSocket)
        toSocket(wire_);
}

void TelnetSession::SendRequests(const std::vector<std::string>& payloads)
{
    wire_.clear();
    for (const std::string& payload : payloads)
        codec_.SendSubnegotiation(ComPortOption, payload, wire_);
    if (toSocket)
        toSocket(wire_);
}

bool TelnetSession::ApplyLine(const SerialLine& line, std::optional<uint32_t> rate)
{
    line_ = line;
    if (rate)
        rate_ = rate;
    if (!ComPortOn())
        return false;
    // A line changed alone keeps the rate the port was asked for.
    SendRequests(comPort_.Configure(rate ? rate : rate_, line));
    return true;
}

bool TelnetSession::SetBreak(bool on)
{
    if (!ComPortOn())
        return false;
    SendRequests({ComPortClient::Break(on)});
    return true;
}

bool TelnetSession::PurgeRemote()
{
    if (!ComPortOn())
        return false;
    SendRequests({ComPortClient::Purge()});
    return true;
}

std::optional<RemoteLine> TelnetSession::Remote() const
{
    if (!ComPortOn())
        return std::nullopt;
    return comPort_.Remote();
}

QString RemoteLineText(const RemoteLine& remote)
{
    const QString line = LineShownText(remote.line, false);
    return remote.rate == 0 ? line : QString::number(remote.rate) + QLatin1Char(' ') + line;
}
