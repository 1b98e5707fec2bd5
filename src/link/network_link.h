// The terminal's TCP client link: one non-blocking connection to the remote
// computer, whose connect, arriving bytes and failures come in as events on
// the GUI thread. Raw, the bytes are carried unchanged both ways; to a serial
// server they go as telnet, and with RFC 2217 the link also sets the server's
// port.
#pragma once

#include "base/link_status.h"
#include "base/receive_ring.h"
#include "base/sinks.h"
#include "link/serial_line.h"
#include "link/telnet_session.h"
#include "platform/clock.h"
#include "platform/system_error.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// What speaks on the far end of a network target, as stored in HostKind.
enum class HostKind : int {
    Raw = 0,     // the bytes, nothing on top
    Telnet = 1,  // a telnet server
    Rfc2217 = 2, // a serial server that takes telnet's COM-PORT-OPTION
};

// The kinds of failure a socket reports (the ErrorEvent of its error event).
enum ErrorEvents : int {
    eeGeneral = 0,
    eeSend = 1,
    eeReceive = 2,
    eeConnect = 3,    // name lookup and connect, a refusal included
    eeDisconnect = 4, // the connection ended by a failure, such as a reset
    eeAccept = 5,
};

// The client socket: a POSIX non-blocking TCP socket watched by two socket
// notifiers. It is its own rather than a QTcpSocket because the terminal must
// tell an ordinary close by the far end (silent) from a reset (an error), must
// report the errno of every failure, and must leave bytes in the kernel while
// the receive ring is full so that TCP flow control holds the sender back.
class ClientSocket : public QObject {
public:
    ClientSocket();
    ~ClientSocket() override;
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    // The server, used by the next Open.
    QString Host;
    quint16 Port = 0;

    // Raised when bytes, the end of the stream or a failure can be read.
    std::function<void()> OnRead;
    // Raised when the connect has completed.
    std::function<void()> OnConnected;
    // Raised with the kind of failure and its errno (a negative getaddrinfo
    // code for a failed name lookup). The socket is closed afterwards.
    std::function<void(int errorEvent, int& errorCode)> OnError;

    // Starts the lookup and the connect and returns at once; every outcome,
    // even one known at once, arrives later from the event loop.
    void Open();
    // Ends the connection, a pending lookup or connect included. No event.
    void Close();
    // True only while a connection stands.
    bool Active() const { return connected_; }

    // Hands all the bytes to the connection. What the kernel does not take at
    // once waits here, in order, and goes out as the far end makes room.
    void SendText(std::string_view bytes);
    // Bytes handed over that the kernel has not taken yet.
    qsizetype PendingSend() const { return outgoing_.size(); }

    // Up to `max` bytes that have arrived. 0 when none waits; also 0 when the
    // far end has closed (the socket is then inactive, no event) or on a
    // failure (OnError has been raised).
    qsizetype ReceiveBuf(char* buffer, qsizetype max);
    // Whether OnRead is raised. Off while the reader has nowhere to put bytes:
    // they stay in the kernel, whose TCP window then stops the sender.
    void SetReadEvents(bool on);
    bool ReadEvents() const { return readEvents_; }

private:
    void Resolved(const QList<QHostAddress>& addresses, int lookupError);
    void ConnectNext();
    void ConnectFinished();
    void Connected();
    void Flush();
    void Fail(int errorEvent, int errorCode);
    void CloseDescriptor();

    int fd_ = -1;
    bool connected_ = false;
    bool readEvents_ = true;
    int lookupId_ = -1;
    // Counts Open and Close calls, so that a lookup result or a deferred
    // attempt meant for an earlier connection is recognised and dropped.
    uint64_t generation_ = 0;
    QList<QHostAddress> addresses_;
    qsizetype nextAddress_ = 0;
    int lastConnectError_ = 0;
    QByteArray outgoing_;
    QSocketNotifier readNotifier_{QSocketNotifier::Read};
    QSocketNotifier writeNotifier_{QSocketNotifier::Write};
};

struct NetworkTarget;

class NetworkLink {
public:
    // The send backlog above which NetworkSend takes no more text: a far end
    // that stops reading must not make the terminal's memory grow without end.
    static constexpr qsizetype kSendBacklogLimit = 1 << 20;

    NetworkLink(LinkStatus& status, ReceiveRing& ring, Clock& clock);
    NetworkLink(const NetworkLink&) = delete;
    NetworkLink& operator=(const NetworkLink&) = delete;

    ClientSocket ClientSocket1;

    // Hears every data byte received and sent; none when null.
    void SetTap(LinkTap* tap) { tap_ = tap; }
    // Received data bytes go to `sink` instead of the ring while it is set
    // (null: the ring again).
    void DivertTo(ReceivedBytesSink* sink) { divert_ = sink; }

    // Sets Host and Port and asks to connect, raw; returns at once.
    void Open(const QString& host, quint16 port);
    // The same for any kind of target. An RFC 2217 target without a line of
    // its own sets the server's port to `lineInUse`.
    void Open(const NetworkTarget& target, const SerialLine& lineInUse = {});
    void Close();
    HostKind Kind() const { return kind_; }
    bool Active() const { return ClientSocket1.Active(); }
    QString Host() const { return ClientSocket1.Host; }
    quint16 Port() const { return ClientSocket1.Port; }

    // True when the socket was active and took the text.
    bool NetworkSend(std::string_view text);

    // Told after every read event, and whether it put bytes into a ring that
    // was empty; and after a failure has parked its message.
    std::function<void(bool intoEmptyRing)> OnReceived;
    std::function<void()> OnFailed;

    // The socket's read event: moves as many bytes as the ring has room for.
    void ClientSocket1Read();
    // The socket's error event: parks the message and ends the connection.
    void ClientSocket1Error(int errorEvent, int& errorCode);
    // Picks reading up again once the drain has made room in the ring; to be
    // called after every drain tick.
    void ResumeReading();
    // No read events until ResumeReading: the bytes wait in the kernel.
    void PauseReading() { ClientSocket1.SetReadEvents(false); }
    // Moves what has arrived into the ring, as the read event does, but
    // without one: for a caller that reads on its own tick while bytes keep
    // coming. Sets LastRxTick only when bytes came; how many came.
    qsizetype ReadWaiting();

    // "Network I/O error: ..." for one ErrorEvent, without the error code.
    static QString ErrorEventText(int errorEvent);

    // ---- a link to a serial server (telnet, RFC 2217)

    // To be called on the 15 ms tick while NetworkOnline and NeedsTick: a
    // server that leaves the negotiation unanswered is given 5 s.
    void Tick();
    bool NeedsTick() const { return session_ && session_->Waiting(); }
    // The operator chose another line (or rate): on an RFC 2217 link the
    // server's port is set to it. False on any other link, which it leaves
    // alone.
    bool ApplyLine(const SerialLine& line, std::optional<uint32_t> rate = {});
    // The line a serial server's port is asked to run at; empty on a link
    // without RFC 2217.
    std::optional<SerialLine> ServerLine() const;
    // The modem lines a serial server's port reports (NOTIFY-MODEMSTATE), as
    // a local port's mask (base/modem_lines.h); empty without RFC 2217.
    std::optional<unsigned> ServerModemLines() const;
    // BREAK on, or off, on the server's port (RFC 2217 only).
    bool SetBreak(bool on);
    // Empties the server's receive buffer (RFC 2217 only): with Alt+A's
    // clearing of the ring, so that no old bytes follow.
    bool PurgeRemote();
    // The server's port as it reports it, for the status row; empty on a
    // link without RFC 2217.
    std::optional<RemoteLine> RemoteSerialLine() const;
    // The link as the status row names it: "host:port", and on an RFC 2217
    // link the server's port as for a serial port: "host:port 115200 7E1".
    QString Title() const;
    // The terminal's bytes are held back: the server negotiates still, or
    // has suspended the flow.
    bool OutputHeld() const { return session_ && session_->OutputHeld(); }
    // Every telnet command both ways, for the byte monitor's rows of their own.
    std::function<void(std::string_view command, bool received)> OnTelnetCommand;
    // The telnet side of the connection; null on a raw link. For looking only.
    const TelnetSession* Session() const { return session_.get(); }

private:
    LinkTap* tap_ = nullptr;
    ReceivedBytesSink* divert_ = nullptr;
    // How many bytes the next read may take: the ring's room, or all a read
    // gives while the bytes go elsewhere.
    qsizetype ReadRoom() const;
    void PutReceived(std::string_view bytes);
    // As many bytes as the ring has room for; how many were read.
    qsizetype MoveIntoRing();
    void StartSession(const NetworkTarget& target, const SerialLine& line);

    LinkStatus& status_;
    ReceiveRing& ring_;
    Clock& clock_;
    HostKind kind_ = HostKind::Raw;
    std::unique_ptr<TelnetSession> session_;
    std::string data_; // the data bytes of one telnet read
    std::array<char, 16384> buffer_{};
};

// What the operator can do about a failure of the connection to `host` and
// `port`: the help beneath the socket's message, naming the target.
QString NetworkFailureHelp(int errorEvent, int errorCode, const QString& host, quint16 port);
// "host:port", with an IPv6 address in brackets.
QString HostAndPort(const QString& host, quint16 port);

// A network target as the operator types it, in the connect dialog or on the
// command line: "host:port", split at the first colon, or "[v6 address]:port";
// "telnet://" before it for a telnet server, "rfc2217://" for a serial
// server, whose target may go on with the serial line form of a serial
// target: "rfc2217://host:port[:rate[:line[:flow]]]".
struct NetworkTarget {
    QString host; // without the brackets
    quint16 port = 0;
    HostKind kind = HostKind::Raw;
    std::optional<uint32_t> rate;   // RFC 2217 only
    std::optional<SerialLine> line; // RFC 2217 only
};
// Empty for a text without a host, or without a port from 1 to 65535 after
// the colon, or with more after the port than its kind takes; `why`, when
// given, then says which in one line. A text without a scheme is of kind
// `kind`; `base` is the line in use, whose modem items a typed line keeps.
std::optional<NetworkTarget> ParseNetworkTarget(const QString& text, QString* why = nullptr,
                                                HostKind kind = HostKind::Raw, const SerialLine& base = {});
// The scheme a target text starts with ("telnet://", "rfc2217://"), and the
// text without it; empty and the whole text for one without a scheme.
std::optional<HostKind> SchemeOf(const QString& text, QString* rest = nullptr);
// `text` (without a scheme) with the scheme of `kind` before it: "host:port"
// stays as it is for a raw target.
QString WithScheme(HostKind kind, const QString& text);
// The stored HostKind as a kind: Raw for anything but 1 and 2.
HostKind HostKindOf(std::optional<int> stored);
