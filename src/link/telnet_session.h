// One telnet connection to a serial server, between the socket and the
// terminal: it opens the negotiation, holds the terminal's bytes back until
// the server has said how they go (or has not answered within 5 s), sets the
// server's port by RFC 2217 when asked to, and tells the operator once what
// the server would not do.
#pragma once

#include "link/rfc2217.h"
#include "link/telnet.h"
#include "platform/clock.h"

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class TelnetSession {
public:
    // How long the server has to answer the opening requests.
    static constexpr uint32_t kNegotiationWaitMs = 5000;
    // The terminal's bytes held back while the server negotiates or has
    // suspended the flow; beyond this Send takes no more.
    static constexpr size_t kHeldLimit = 1 << 20;

    // `comPort`: set the server's port by RFC 2217 to `rate` (when given) and
    // `line`. `target` names the server in messages ("host:port").
    TelnetSession(Clock& clock, const QString& target, bool comPort, std::optional<uint32_t> rate,
                  const SerialLine& line);

    // Bytes for the socket, in order.
    std::function<void(std::string_view wire)> toSocket;
    // A message for the operator: each kind is given at most once a connection.
    std::function<void(const QString& text, const QString& help)> notice;
    // Every telnet command both ways, as it stood in the stream.
    std::function<void(std::string_view command, bool received)> command;

    // The connection stands: the opening requests go out.
    void Connected();
    // Bytes from the socket; the data bytes among them are appended to `data`.
    void Received(std::string_view wire, std::string& data);
    // The terminal's bytes. False when too much is held back already.
    bool Send(std::string_view data);
    // Looks at the clock: a server that has not answered in time is taken to
    // have refused, and the held bytes go.
    void Tick();
    // Whether Tick has something to wait for.
    bool Waiting() const { return codec_.Negotiating(); }
    // The line the server's port is asked to run at.
    const SerialLine& Line() const { return line_; }
    bool WantsComPort() const { return wantComPort_; }

    // The operator changed the line (and the rate, when given): sent to the
    // server's port on an RFC 2217 link. False when the link has none.
    bool ApplyLine(const SerialLine& line, std::optional<uint32_t> rate = {});
    // BREAK on or off on the server's port; false without RFC 2217.
    bool SetBreak(bool on);
    // Empties what the server's port has received and not sent on yet.
    bool PurgeRemote();

    // The server takes COM-PORT-OPTION.
    bool ComPortOn() const { return codec_.Enabled(telnet::Side::Us, telnet::ComPortOption); }
    // The server's port as it reports it; empty without RFC 2217.
    std::optional<RemoteLine> Remote() const;
    // Bytes held back: the negotiation is open or the server has suspended.
    bool OutputHeld() const { return !held_.empty(); }
    const ComPortClient& ComPort() const { return comPort_; }
    const TelnetCodec& Codec() const { return codec_; }

private:
    bool Holding() const;
    void Flush();
    void SendRequests(const std::vector<std::string>& payloads);
    void AfterReceived();
    void Notice(bool& given, const QString& text, const QString& help);

    Clock& clock_;
    QString target_;
    bool wantComPort_;
    std::optional<uint32_t> rate_;
    SerialLine line_;
    TelnetCodec codec_;
    ComPortClient comPort_;
    uint32_t startTick_ = 0;
    bool configured_ = false;
    std::string held_;
    std::string wire_;  // scratch for what goes out
    std::string reply_; // scratch for negotiation answers
    bool toldNoComPort_ = false;
    bool toldNoAnswer_ = false;
};

// "115200 7E1" (and the flow control): the server's port as the status row shows it.
QString RemoteLineText(const RemoteLine& remote);
