/*
 * Carries the terminal's byte stream over a non-blocking TCP connection, driven by Qt socket
 * notifiers. Opening resolves the host, tries its addresses in turn until one connects, and then
 * turns reading on. Received bytes go from the kernel through the Telnet session, if there is one,
 * to a diverted transfer or the receive ring, and reading pauses while there is no room. Bytes to
 * send wait in an outgoing buffer for what the kernel does not take at once. Socket failures end
 * in one handler, which parks a message and takes the link offline. The remaining functions parse
 * typed targets and word the advice for failures.
 */
#include "link/network_link.h"

#include "base/modem_lines.h"

#include <QHostInfo>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Builds the socket address of one candidate; false for a protocol the
// socket layer does not speak.
bool ToSockaddr(const QHostAddress& address, quint16 port, sockaddr_storage& storage, socklen_t& length)
{
    // Fields not set below must be zero; sin6_scope_id, for one, stays 0 unless the address
    // carries a numeric scope.
    std::memset(&storage, 0, sizeof storage);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        // toIPv4Address gives a number in host order, so it is swapped here; the IPv6 bytes below
        // are in network order already and are copied as they are.
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
        return true;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        bool ok = false;
        const uint scope = address.scopeId().toUInt(&ok);
        if (ok)
            in6->sin6_scope_id = scope;
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

// QHostInfo reports a failed lookup by its own kind only; give it the
// getaddrinfo code that the resolver answers for that kind.
int LookupErrorCode(QHostInfo::HostInfoError error)
{
    // Both codes lead to the same "name is not known" advice in NetworkFailureHelp.
    return error == QHostInfo::HostNotFound ? EAI_NONAME : EAI_FAIL;
}

// Text that is no address at all, such as a host name, parses to a null address of unknown
// protocol and so gives false too.
bool IsIpv6(const QString& text)
{
    return QHostAddress(text).protocol() == QAbstractSocket::IPv6Protocol;
}

} // namespace

// ---------------------------------------------------------------- ClientSocket

ClientSocket::ClientSocket()
{
    connect(&readNotifier_, &QSocketNotifier::activated, this, [this] {
        if (connected_ && OnRead)
            OnRead();
    });
    // One notifier does two jobs: before the connection stands, writable means that the connect
    // attempt has ended; afterwards it means that there is room for the rest of outgoing_.
    connect(&writeNotifier_, &QSocketNotifier::activated, this, [this] {
        if (fd_ < 0)
            return;
        if (connected_)
            Flush();
        else
            ConnectFinished();
    });
}

ClientSocket::~ClientSocket()
{
    Close();
}

// Starts connecting to Host and Port, dropping whatever connection or attempt there was. The
// outcome comes later through OnConnected or OnError, so both have to be set before the event loop
// runs again.
void ClientSocket::Open()
{
    Close();
    // Close raises generation_, so a callback left over from an earlier Open sees a different
    // number and does nothing. If this Open captures 5 and a Close makes it 6, the late result is
    // dropped instead of connecting a socket nobody wants now.
    const uint64_t generation = generation_;
    readEvents_ = true;
    // Reported as it stands when the lookup succeeds but lists no address, because the loop in
    // ConnectNext then never runs.
    lastConnectError_ = EAI_NONAME;

    // An address needs no lookup (QHostInfo would look its name up in
    // reverse, which can take as long as a DNS time-out).
    QHostAddress literal;
    if (literal.setAddress(Host)) {
        // Goes through the event loop although the address is known, so that a literal address,
        // like a looked-up name, never calls the handlers from inside Open.
        QTimer::singleShot(0, this, [this, generation, literal] {
            if (generation == generation_)
                Resolved({literal}, 0);
        });
        return;
    }
    lookupId_ = QHostInfo::lookupHost(Host, this, [this, generation](const QHostInfo& info) {
        if (generation != generation_)
            return;
        // The lookup is over, so a later Close must not try to abort it.
        lookupId_ = -1;
        Resolved(info.addresses(),
                 info.error() == QHostInfo::NoError ? 0 : LookupErrorCode(info.error()));
    });
}

void ClientSocket::Resolved(const QList<QHostAddress>& addresses, int lookupError)
{
    if (lookupError != 0) {
        Fail(eeConnect, lookupError);
        return;
    }
    addresses_ = addresses;
    nextAddress_ = 0;
    ConnectNext();
}

// Tries the remaining addresses of the host in turn; the failure of the last
// one is the one reported.
void ClientSocket::ConnectNext()
{
    while (nextAddress_ < addresses_.size()) {
        const QHostAddress address = addresses_[nextAddress_++];
        sockaddr_storage storage;
        socklen_t length = 0;
        if (!ToSockaddr(address, Port, storage, length)) {
            lastConnectError_ = EAFNOSUPPORT;
            continue;
        }
        const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastConnectError_ = errno;
            continue;
        }
        fd_ = fd;
        int r;
        do
            r = ::connect(fd_, reinterpret_cast<const sockaddr*>(&storage), length);
        while (r < 0 && errno == EINTR);
        if (r == 0) {
            Connected();
            return;
        }
        // The usual answer of a non-blocking connect. The descriptor turns writable when the
        // attempt ends, well or badly, and the write notifier then calls ConnectFinished.
        if (errno == EINPROGRESS) {
            writeNotifier_.setSocket(fd_);
            writeNotifier_.setEnabled(true);
            return;
        }
        // Saved before the descriptor is closed, as that may change errno. CloseDescriptor is used
        // rather than Close, which would also clear the addresses still to be tried.
        lastConnectError_ = errno;
        CloseDescriptor();
    }
    Fail(eeConnect, lastConnectError_);
}

// Being writable does not say that the connect succeeded; SO_ERROR holds its result, 0 for
// success. After a failure the next address gets its turn, and Fail is reached only when none is
// left.
void ClientSocket::ConnectFinished()
{
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        error = errno;
    if (error == 0) {
        Connected();
        return;
    }
    lastConnectError_ = error;
    CloseDescriptor();
    ConnectNext();
}

void ClientSocket::Connected()
{
    writeNotifier_.setEnabled(false);
    connected_ = true;
    addresses_.clear();
    // Keys typed one at a time must leave at once, not wait for the echo of
    // the one before.
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A connect that succeeded at once has not given the write notifier its descriptor yet.
    // Setting a socket leaves a notifier disabled: reading is enabled next, if wanted, and writing
    // stays off until Flush leaves something over.
    writeNotifier_.setSocket(fd_);
    readNotifier_.setSocket(fd_);
    readNotifier_.setEnabled(readEvents_);
    if (OnConnected)
        OnConnected();
}

// Drops the connection, a running lookup or a pending attempt, together with any bytes not sent
// yet. It calls no handler and may be called again when already closed. Host, Port and the
// callbacks stay for the next Open.
void ClientSocket::Close()
{
    ++generation_;
    if (lookupId_ != -1) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
    }
    CloseDescriptor();
    connected_ = false;
    addresses_.clear();
    nextAddress_ = 0;
    outgoing_.clear();
}

void ClientSocket::CloseDescriptor()
{
    // The notifiers let go of the descriptor before it is closed, so that the
    // event loop never polls a number that may already belong to a new file.
    readNotifier_.setSocket(-1);
    writeNotifier_.setSocket(-1);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Tells the handler first and closes afterwards. A handler must not call Open itself: the Close
// below would end the new attempt at once. The code is passed as a local copy because OnError
// takes it by reference and may change it.
void ClientSocket::Fail(int errorEvent, int errorCode)
{
    int code = errorCode;
    if (OnError)
        OnError(errorEvent, code);
    // Whatever the handler did, a failed connection is not used again.
    Close();
}

// New bytes join the end of outgoing_ even when older ones still wait there, which keeps the
// order. Without a connection they are dropped silently.
void ClientSocket::SendText(std::string_view bytes)
{
    if (!connected_ || bytes.empty())
        return;
    outgoing_.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
    Flush();
}

// Sends until the buffer is empty or the kernel takes no more. With 1000 bytes waiting and 600
// taken before EAGAIN, the last 400 stay in outgoing_ and the write notifier calls this again when
// there is room.
void ClientSocket::Flush()
{
    qsizetype sent = 0;
    int error = 0;
    while (sent < outgoing_.size()) {
        // MSG_NOSIGNAL turns a write to a connection the far end has closed into an EPIPE error;
        // otherwise SIGPIPE would by default end the whole program.
        const ssize_t n = ::send(fd_, outgoing_.constData() + sent, static_cast<size_t>(outgoing_.size() - sent),
                                 MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        error = n < 0 ? errno : EIO;
        break;
    }
    outgoing_.remove(0, sent);
    if (error != 0) {
        Fail(eeSend, error);
        return;
    }
    // Enabled only while something waits: an idle connection is nearly always writable, and the
    // notifier would fire without pause.
    writeNotifier_.setEnabled(!outgoing_.isEmpty());
}

// Returns 0 when nothing waits, when the far end has closed and when reading failed; a caller
// tells these apart by whether the socket is still active. A `max` of 0 has to be turned away
// before recv, whose 0 for an empty request would be taken for the far end closing.
qsizetype ClientSocket::ReceiveBuf(char* buffer, qsizetype max)
{
    if (!connected_ || max <= 0)
        return 0;
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, static_cast<size_t>(max), 0);
        if (n > 0)
            return n;
        if (n == 0) {
            // The far end closed in the ordinary way: no error, no event.
            Close();
            return 0;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        // Copied before Fail runs code that may change errno. A reset gets an event of its own,
        // separate from other read failures.
        const int error = errno;
        Fail(error == ECONNRESET ? eeDisconnect : eeReceive, error);
        return 0;
    }
}

// The wish is kept even without a connection, and Connected applies it. Open sets it back to on.
void ClientSocket::SetReadEvents(bool on)
{
    readEvents_ = on;
    if (connected_)
        readNotifier_.setEnabled(on);
}

// ---------------------------------------------------------------- NetworkLink

NetworkLink::NetworkLink(LinkStatus& status, ReceiveRing& ring, Clock& clock)
    : status_(status), ring_(ring), clock_(clock)
{
    // The callbacks capture this link's address, so the link has to stay where it was constructed.
    ClientSocket1.OnRead = [this] { ClientSocket1Read(); };
    ClientSocket1.OnError = [this](int errorEvent, int& errorCode) { ClientSocket1Error(errorEvent, errorCode); };
    ClientSocket1.OnConnected = [this] {
        if (session_)
            session_->Connected();
    };
}

void NetworkLink::Open(const QString& host, quint16 port)
{
    Open(NetworkTarget{.host = host, .port = port, .kind = HostKind::Raw, .rate = {}, .line = {}});
}

// The order matters: the old socket is closed before its session goes, and the new session exists
// before the socket opens, because OnConnected hands the connection to it. A raw target has no
// session, which is how the other methods recognise one. The line in use serves only where the
// target carries none.
void NetworkLink::Open(const NetworkTarget& target, const SerialLine& lineInUse)
{
    ClientSocket1.Close();
    ClientSocket1.Host = target.host;
    ClientSocket1.Port = target.port;
    kind_ = target.kind;
    session_.reset();
    if (kind_ != HostKind::Raw)
        StartSession(target, target.line.value_or(lineInUse));
    ClientSocket1.Open();
}

// What the session writes goes straight to the socket, so its own protocol bytes pass neither the
// backlog limit nor the tap in NetworkSend.
void NetworkLink::StartSession(const NetworkTarget& target, const SerialLine& line)
{
    session_ = std::make_unique<TelnetSession>(clock_, HostAndPort(target.host, target.port),
                                               kind_ == HostKind::Rfc2217, target.rate, line);
    session_->toSocket = [this](std::string_view wire) { ClientSocket1.SendText(wire); };
    session_->notice = [this](const QString& text, const QString& help) {
        status_.PendingErrorText.Set(text, help);
    };
    session_->command = [this](std::string_view bytes, bool received) {
        if (OnTelnetCommand)
            OnTelnetCommand(bytes, received);
    };
}

// The session is kept until the next Open, which is why the methods that act on it also check that
// the socket is active.
void NetworkLink::Close()
{
    ClientSocket1.Close();
}

// True means that the text was taken, not that it has arrived: it may still wait in the socket's
// buffer, or be lost if sending fails.
bool NetworkLink::NetworkSend(std::string_view text)
{
    if (!ClientSocket1.Active())
        return false;
    // Tested against what already waits, not against what this text adds, so a single text may
    // take the backlog past the limit. It keeps a far end that stopped reading from growing the
    // buffer with every further call.
    if (!text.empty() && ClientSocket1.PendingSend() >= kSendBacklogLimit)
        return false;
    if (session_) {
        if (!session_->Send(text))
            return false;
    } else {
        ClientSocket1.SendText(text);
    }
    // The tap gets the text as the caller gave it, not the bytes Telnet makes of it, and only once
    // it was accepted.
    if (tap_ && !text.empty())
        tap_->LinkBytes(LinkTap::Way::Sent, text);
    status_.LastKeyTick = clock_.GetTickCount();
    return true;
}

void NetworkLink::Tick()
{
    if (session_ && ClientSocket1.Active())
        session_->Tick();
}

// False on a raw link, without a connection, or when the session itself declines. The same holds
// for SetBreak and PurgeRemote below, and the order of the tests keeps a missing session from
// being used.
bool NetworkLink::ApplyLine(const SerialLine& line, std::optional<uint32_t> rate)
{
    return session_ && ClientSocket1.Active() && session_->ApplyLine(line, rate);
}

bool NetworkLink::SetBreak(bool on)
{
    return session_ && ClientSocket1.Active() && session_->SetBreak(on);
}

bool NetworkLink::PurgeRemote()
{
    return session_ && ClientSocket1.Active() && session_->PurgeRemote();
}

// Does not ask whether the socket is active, so the line can be read while connecting and also
// after a close, until the next Open replaces the session.
std::optional<SerialLine> NetworkLink::ServerLine() const
{
    if (!session_ || !session_->WantsComPort())
        return std::nullopt;
    return session_->Line();
}

std::optional<unsigned> NetworkLink::ServerModemLines() const
{
    if (!session_ || !session_->ComPortOn())
        return std::nullopt;
    // RFC 2217's modem state byte: CD, RI, DSR and CTS in its high nibble.
    const uint8_t state = session_->ComPort().ModemState();
    // A state of 0x90, for example, has bits 0x80 and 0x10 set and gives DCD and CTS. The low
    // nibble, which only tells what changed, is left out.
    unsigned lines = 0;
    if (state & 0x10)
        lines |= kModemCts;
    if (state & 0x20)
        lines |= kModemDsr;
    if (state & 0x40)
        lines |= kModemRi;
    if (state & 0x80)
        lines |= kModemDcd;
    return lines;
}

std::optional<RemoteLine> NetworkLink::RemoteSerialLine() const
{
    return session_ ? session_->Remote() : std::nullopt;
}

QString NetworkLink::Title() const
{
    const QString target = HostAndPort(Host(), Port());
    const std::optional<RemoteLine> remote = RemoteSerialLine();
    return remote ? target + QLatin1Char(' ') + RemoteLineText(*remote) : target;
}

// While a transfer takes the bytes, a full ring must not hold it up, so the room is then one whole
// read buffer.
qsizetype NetworkLink::ReadRoom() const
{
    return divert_ ? static_cast<qsizetype>(buffer_.size()) : ring_.Room();
}

void NetworkLink::PutReceived(std::string_view bytes)
{
    if (bytes.empty())
        return;
    // A transfer that ends partway lets go of the divert, and the rest goes
    // into the ring.
    const size_t diverted = divert_ ? divert_->BytesReceived(bytes) : 0;
    // If a transfer takes 60 of 100 bytes and ends, the other 40 go into the ring, starting at
    // offset 60. The tap below still gets all 100 in one piece.
    if (diverted < bytes.size())
        ring_.RingPutBytes(reinterpret_cast<const uint8_t*>(bytes.data()) + diverted,
                           static_cast<uint32_t>(bytes.size() - diverted));
    if (tap_)
        tap_->LinkBytes(LinkTap::Way::Received, bytes);
}

qsizetype NetworkLink::MoveIntoRing()
{
    // Only as many bytes as fit: the rest stays in the kernel, which holds the
    // sender back, instead of being dropped on a full ring.
    qsizetype moved = 0;
    // Both conditions are asked again each time round: a read can close the socket, and handing
    // bytes on can fill the ring or end the divert, which changes the room.
    while (ReadRoom() > 0 && ClientSocket1.Active()) {
        const qsizetype want = std::min<qsizetype>(ReadRoom(), static_cast<qsizetype>(buffer_.size()));
        const qsizetype got = ClientSocket1.ReceiveBuf(buffer_.data(), want);
        if (got <= 0)
            break;
        const std::string_view read(buffer_.data(), static_cast<size_t>(got));
        if (session_) {
            // Telnet takes bytes out, never adds any: the data fits.
            data_.clear();
            session_->Received(read, data_);
            PutReceived(data_);
        } else {
            PutReceived(read);
        }
        // Counts bytes read from the socket, not data delivered: a read of nothing but Telnet
        // commands counts here although the ring gets nothing.
        moved += got;
        if (got < want)
            break; // the kernel had no more: asking again would only say so
    }
    // With bytes left in the kernel and no room for them, the read notifier would fire over and
    // over. ResumeReading turns it on again.
    if (ClientSocket1.Active() && ReadRoom() == 0)
        ClientSocket1.SetReadEvents(false);
    return moved;
}

void NetworkLink::ClientSocket1Read()
{
    const bool wasEmpty = ring_.Empty();
    MoveIntoRing();
    status_.LastRxTick = clock_.GetTickCount();
    // The argument is true only when this read took the ring from empty to filled. It is false
    // when the ring held bytes before, and when a transfer took everything.
    if (OnReceived)
        OnReceived(wasEmpty && !ring_.Empty());
}

// Reads on request what the notifier would otherwise announce, without calling OnReceived: the
// caller learns of the bytes from the count.
qsizetype NetworkLink::ReadWaiting()
{
    const qsizetype moved = MoveIntoRing();
    if (moved > 0)
        status_.LastRxTick = clock_.GetTickCount();
    return moved;
}

// The counterpart of the pause in MoveIntoRing. It has to be called after bytes were taken out of
// the ring or a divert was set, since no read event comes while the notifier is off. Calls at
// other times change nothing.
void NetworkLink::ResumeReading()
{
    if (ClientSocket1.Active() && !ClientSocket1.ReadEvents() && ReadRoom() > 0)
        ClientSocket1.SetReadEvents(true);
}

QString NetworkLink::ErrorEventText(int errorEvent)
{
    switch (errorEvent) {
    case eeGeneral: return QStringLiteral("Network I/O error: a general socket error has occurred");
    case eeSend: return QStringLiteral("Network I/O error: writing to the socket failed");
    case eeReceive: return QStringLiteral("Network I/O error: reading from the socket failed");
    case eeConnect: return QStringLiteral("Network I/O error: locating or connecting to server failed");
    case eeDisconnect: return QStringLiteral("Network I/O error: closing connection to server failed");
    case eeAccept: return QStringLiteral("Network I/O error: (local) failure to accept a connection");
    default: return QStringLiteral("Network I/O error: an unknown type of error has occurred");
    }
}

// The message is parked and the state set before OnFailed runs, so that its receiver finds both up
// to date.
void NetworkLink::ClientSocket1Error(int errorEvent, int& errorCode)
{
    const QString text = ErrorEventText(errorEvent) + QLatin1Char('\r') + ErrorCodeAndText(errorCode);
    status_.PendingErrorText.Set(text, NetworkFailureHelp(errorEvent, errorCode, Host(), Port()));
    ClientSocket1.Close();
    // Only NetworkOnline becomes Offline; if LinkState holds anything else by now, such as an open
    // serial port, it is left alone.
    int32_t expected = NetworkOnline;
    status_.LinkState.compare_exchange_strong(expected, Offline);
    errorCode = 0;
    if (OnFailed)
        OnFailed();
}

// A colon in the host can only mean an IPv6 address, which gets brackets to keep its colons apart
// from the port's: "::1" and 23 give "[::1]:23", while "host" and 23 give "host:23".
QString HostAndPort(const QString& host, quint16 port)
{
    const bool v6 = host.contains(QLatin1Char(':'));
    return (v6 ? QLatin1Char('[') + host + QLatin1Char(']') : host) + QLatin1Char(':') + QString::number(port);
}

namespace {

// SchemeOf and WithScheme both read this table, so the two directions cannot drift apart. Raw has
// no row because it is written without a scheme.
struct Scheme {
    HostKind kind;
    const char* prefix;
};
constexpr std::array<Scheme, 2> kSchemes = {{
    {HostKind::Telnet, "telnet://"},
    {HostKind::Rfc2217, "rfc2217://"},
}};

} // namespace

std::optional<HostKind> SchemeOf(const QString& text, QString* rest)
{
    for (const Scheme& scheme : kSchemes) {
        const QLatin1String prefix(scheme.prefix);
        if (text.startsWith(prefix, Qt::CaseInsensitive)) {
            if (rest)
                *rest = text.mid(prefix.size());
            return scheme.kind;
        }
    }
    if (rest)
        *rest = text;
    return std::nullopt;
}

// Adds the prefix without looking whether the text has one already, so the text has to come
// without its scheme.
QString WithScheme(HostKind kind, const QString& text)
{
    for (const Scheme& scheme : kSchemes)
        if (scheme.kind == kind)
            return QLatin1String(scheme.prefix) + text;
    return text;
}

// A missing or unknown stored number becomes Raw, so that a damaged setting never yields a kind
// outside the enum.
HostKind HostKindOf(std::optional<int> stored)
{
    if (stored == static_cast<int>(HostKind::Telnet))
        return HostKind::Telnet;
    if (stored == static_cast<int>(HostKind::Rfc2217))
        return HostKind::Rfc2217;
    return HostKind::Raw;
}

std::optional<NetworkTarget> ParseNetworkTarget(const QString& typed, QString* why, HostKind kind,
                                                const SerialLine& base)
{
    auto refuse = [why](const QString& reason) -> std::optional<NetworkTarget> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QString text;
    NetworkTarget target;
    target.kind = SchemeOf(typed, &text).value_or(kind);
    QString port; // and, for a serial server, its line after a colon
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse(QStringLiteral("no ']' after the IPv6 address"));
        // For "[::1]:23" the bracket closes at index 4: the host is the three characters from
        // index 1, the colon must stand at 5, and the port starts at 6.
        target.host = text.mid(1, close - 1);
        if (!IsIpv6(target.host))
            return refuse(QStringLiteral("'%1' in brackets is not an IPv6 address").arg(target.host));
        if (text.mid(close + 1, 1) != QLatin1String(":"))
            return refuse(QStringLiteral("no ':port' after the address"));
        port = text.mid(close + 2);
    } else {
        // The first colon ends the host, so an IPv6 address needs brackets.
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        const qsizetype last = text.lastIndexOf(QLatin1Char(':'));
        // Asked before the next test because "::1:23" is itself a valid address: what stands
        // before the last colon is one too, so 23 is taken as the port and "[::1]:23" suggested.
        // For "fe80::1" the part before the last colon is no address, and the next test asks for a
        // port instead.
        if (last != colon && IsIpv6(text.left(last)))
            return refuse(QStringLiteral("an IPv6 address goes in brackets: [%1]:%2").arg(text.left(last), text.mid(last + 1)));
        if (last != colon && IsIpv6(text))
            return refuse(QStringLiteral("an IPv6 address goes in brackets, with a port: [%1]:PORT").arg(text));
        if (colon < 0) {
            // "127.0.0.1 2398": the port is there, the colon is not.
            const QStringList words = text.simplified().split(QLatin1Char(' '));
            bool digits = false;
            if (words.size() == 2)
                words[1].toUInt(&digits, 10);
            if (digits)
                return refuse(QStringLiteral("a space where the ':' goes: %1:%2").arg(words[0], words[1]));
            return refuse(QStringLiteral("no ':port' after the host"));
        }
        if (colon == 0)
            return refuse(QStringLiteral("no host before the port"));
        target.host = text.left(colon);
        port = text.mid(colon + 1);
    }
    // For the other kinds a second colon stays in the port text, so "host:23:9600" is refused
    // below because "23:9600" is not a number.
    const qsizetype serialColon = target.kind == HostKind::Rfc2217 ? port.indexOf(QLatin1Char(':')) : -1;
    const QString serial = serialColon < 0 ? QString() : port.mid(serialColon + 1);
    if (serialColon >= 0)
        port.truncate(serialColon);
    bool whole = false;
    const int number = port.toInt(&whole, 10);
    // A port outside the range TCP has would otherwise wrap to another one.
    if (!whole || number < 1 || number > 65535)
        return refuse(QStringLiteral("'%1' is not a port number from 1 to 65535").arg(port));
    target.port = static_cast<quint16>(number);
    // ParseSerialTarget expects a port name first, so a fixed word fills that place and only rate
    // and line are used from the result. It also gets `why`, to say what is wrong with the line.
    if (serialColon >= 0) {
        // The serial server's line, in the form a serial target gives it.
        const std::optional<SerialTarget> line = ParseSerialTarget(QStringLiteral("port:") + serial, base, why);
        if (!line)
            return std::nullopt;
        target.rate = line->rate.toUInt();
        target.line = line->line;
    }
    return target;
}

// Only a failed connect is explained by its code; once a connection stood, the advice is to
// connect again, with a reset worded on its own.
QString NetworkFailureHelp(int errorEvent, int errorCode, const QString& host, quint16 port)
{
    const QString target = HostAndPort(host, port);
    if (errorEvent != eeConnect) {
        if (errorCode == ECONNRESET)
            return QStringLiteral("The connection to %1 was reset by the far end. Choose CONNECT to connect again.")
                .arg(target);
        return QStringLiteral("The connection to %1 failed. Choose CONNECT to connect again.").arg(target);
    }
    // Resolver codes and errno values share this switch, as both arrive through lastConnectError_
    // or the lookup. They do not collide on Linux, where the EAI codes are negative and errno
    // values positive.
    switch (errorCode) {
    case ECONNREFUSED:
        return QStringLiteral("Connecting to %1 failed: nothing accepts connections on port %2 there. Check the "
                              "port number, and that the server program runs.")
            .arg(target, QString::number(port));
    case EAI_NONAME:
    case EAI_FAIL:
    case EAI_AGAIN:
    case EAI_NODATA:
        return QStringLiteral("Connecting to %1 failed: the name %2 is not known. Check its spelling, or give the "
                              "host's address instead.")
            .arg(target, host);
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
        return QStringLiteral("Connecting to %1 failed: the host does not answer. Check that it is switched on and "
                              "reachable from this computer.")
            .arg(target);
    default:
        return QStringLiteral("Connecting to %1 failed.").arg(target);
    }
}
