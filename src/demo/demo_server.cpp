/*
 * Carries bytes between one terminal and a BasicMachine, over a TCP socket or the master side of a
 * pseudo-terminal. Listen or OpenPty comes first; after that the caller repeats Service, which
 * waits in ppoll, accepts or reads, runs the machine and writes its output. A session is the
 * machine in `session_` together with the descriptor in `peer_`; StartSession and EndSession set
 * and clear them as a pair. Read and Write can both end the session, so code that runs after them
 * has to test `session_` again.
 */
#include "demo/demo_server.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kBusy = "TARNWICK DEMO: ANOTHER TERMINAL IS CONNECTED. TRY AGAIN WHEN IT HAS GONE.\r\n";
// How often a pseudo-terminal nobody holds is looked at again: the master
// reports no event when a terminal opens the slave.
constexpr int kPtyLookMs = 100;
// The most bytes one Read takes, and the size of its stack buffer.
constexpr size_t kReadChunk = 4096;

// Does nothing for -1 and leaves -1 behind, so closing the same member twice is harmless.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

std::string SystemError(const std::string& what, int error) { return what + ": " + std::strerror(error); }

} // namespace

DemoServer::DemoServer(MachineOptions machine, Clock clock) : machineOptions_(machine), clock_(std::move(clock)) {}

DemoServer::~DemoServer()
{
    session_.reset();
    // On a pseudo-terminal `peer_` is the same descriptor as `master_` during a session and must
    // be closed only once.
    if (peer_ != master_)
        CloseFd(peer_);
    CloseFd(master_);
    CloseFd(listener_);
}

bool DemoServer::Listen(const std::string& address, std::string& error)
{
    // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:2323"
    // gives "[::1]" and "2323". The brackets are then removed, as getaddrinfo wants the bare
    // "::1".
    const size_t colon = address.rfind(':');
    std::string host = colon == std::string::npos ? std::string() : address.substr(0, colon);
    const std::string port = colon == std::string::npos ? std::string() : address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // The length and digit tests come before stoul, which would throw on text that is not a number
    // or is too large. Five digits can still exceed the range, so 99999 fails the last test.
    const bool portIsNumber = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos
        && std::stoul(port) <= 65535;
    if (host.empty() || !portIsNumber) {
        error = "\"" + address + "\" is not an address and a port, such as 127.0.0.1:2323";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        error = "cannot listen on " + address + ": " + ::gai_strerror(rc);
        return false;
    }
    int lastError = 0;
    // A host name can resolve to several addresses; the first that can be bound and listened on is
    // kept and ends the loop. The error reported is that of the last one tried.
    for (addrinfo* a = found; a && listener_ < 0; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
            // Saved before close, which may change errno.
            lastError = errno;
            ::close(fd);
            continue;
        }
        listener_ = fd;
    }
    ::freeaddrinfo(found);
    if (listener_ < 0) {
        error = SystemError("cannot listen on " + address, lastError);
        return false;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
    std::array<char, NI_MAXHOST> name{};
    std::array<char, NI_MAXSERV> service{};
    ::getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, name.data(), name.size(), service.data(),
                  service.size(), NI_NUMERICHOST | NI_NUMERICSERV);
    // Read back from the socket rather than from `address`, so that port 0 yields the port the
    // system chose.
    port_ = uint16_t(std::stoul(service.data()));
    const std::string shown(name.data());
    // An IPv6 host gets its brackets back, so the result has the form Listen takes.
    address_ = (shown.find(':') != std::string::npos ? "[" + shown + "]" : shown) + ":" + service.data();
    return true;
}

bool DemoServer::OpenPty(std::string& error)
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    std::array<char, 128> name{};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0
        || ::ptsname_r(master_, name.data(), name.size()) != 0) {
        error = SystemError("cannot make a pseudo-terminal", errno);
        CloseFd(master_);
        return false;
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ptyPath_ = name.data();
    // Raw from the start, so that the first bytes a terminal sends arrive as
    // they are even before it sets the line up itself. Closing the slave
    // again puts the master into its "nobody holds it" state, which is how
    // a session's start is seen.
    const int slave = ::open(ptyPath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = SystemError("cannot open " + ptyPath_, errno);
        CloseFd(master_);
        return false;
    }
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::cfsetspeed(&raw, B38400);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::close(slave);
    address_ = ptyPath_;
    return true;
}

std::string DemoServer::Address() const { return address_; }

// Asks without waiting: the master reports POLLHUP while no process has the slave open.
bool DemoServer::SlaveHeld() const
{
    pollfd p{master_, POLLIN, 0};
    return ::poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
}

// Milliseconds until the machine wants to run, 0 if that time has passed, or -1 if nothing is due.
int DemoServer::MachineTimeout() const
{
    if (!session_)
        return -1;
    const std::optional<uint32_t> wake = session_->WakeAt();
    if (!wake)
        return -1;
    // The unsigned difference read as signed stays right when the tick wraps: a wake at 5 seen
    // from 4294967291 is 10 ms ahead, not far in the past.
    return std::max(0, int32_t(*wake - clock_()));
}

void DemoServer::Service(int waitMs, const sigset_t* waitMask)
{
    // No event announces a terminal opening the slave, so each pass without a session asks.
    if (master_ >= 0 && !session_ && SlaveHeld())
        StartSession();

    std::vector<pollfd> fds;
    const size_t none = size_t(-1);
    // Positions in `fds`, which depend on what is being watched in this pass; `none` marks a
    // descriptor left out.
    size_t listenAt = none, peerAt = none, lifelineAt = none;
    if (listener_ >= 0) {
        listenAt = fds.size();
        fds.push_back({listener_, POLLIN, 0});
    }
    if (session_) {
        // Input is asked for only while the machine has room, and writability only while output
        // waits; otherwise a ready descriptor would end every wait at once. With no events asked
        // for, poll still reports a hang-up or error.
        short events = 0;
        if (session_->InputRoom() > 0)
            events |= POLLIN;
        if (session_->Output().Size() > 0)
            events |= POLLOUT;
        peerAt = fds.size();
        fds.push_back({peer_, events, 0});
    }
    // An ended lifeline stays readable for good, so it is no longer watched.
    if (lifeline_ >= 0 && !lifelineEnded_) {
        lifelineAt = fds.size();
        fds.push_back({lifeline_, POLLIN, 0});
    }

    int timeout = waitMs;
    // Shortens the wait, with -1 meaning no limit on either side: from -1, a machine due in 3 ms
    // gives 3, and a later 100 leaves it at 3.
    auto atMost = [&timeout](int ms) {
        if (ms >= 0 && (timeout < 0 || ms < timeout))
            timeout = ms;
    };
    atMost(MachineTimeout());
    if (master_ >= 0 && !session_)
        atMost(kPtyLookMs);
    // 1500 ms becomes 1 s and 500000000 ns. A negative timeout passes no timespec at all, which
    // waits without limit.
    timespec wait{timeout / 1000, long(timeout % 1000) * 1000000L};
    const int ready = ::ppoll(fds.data(), fds.size(), timeout < 0 ? nullptr : &wait, waitMask);
    if (ready < 0)
        return; // a signal: the caller looks why

    // Any event counts, as a closed pipe may report POLLHUP without POLLIN. What arrives is thrown
    // away; only the end or a real error matters.
    if (lifelineAt != none && fds[lifelineAt].revents) {
        char scrap[256];
        const ssize_t n = ::read(lifeline_, scrap, sizeof scrap);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            lifelineEnded_ = true;
    }
    if (listenAt != none && (fds[listenAt].revents & POLLIN))
        Accept();
    if (peerAt != none && session_ && (fds[peerAt].revents & (POLLIN | POLLHUP | POLLERR)))
        Read(fds[peerAt].revents);
    // Runs on every pass, after reading, so bytes just received can be handled and answered at
    // once.
    if (session_) {
        session_->Run(clock_());
        Write();
    }
}

// Expects `peer_` to hold the accepted socket already; on a pseudo-terminal it is set here. The
// closing Write may end the session again if the terminal has already gone.
void DemoServer::StartSession()
{
    if (master_ >= 0)
        peer_ = master_;
    session_ = std::make_unique<BasicMachine>(machineOptions_);
    session_->Start(clock_());
    ++sessions_;
    Write();
}

void DemoServer::EndSession()
{
    session_.reset();
    if (peer_ == master_) {
        // What the terminal did not read waits in the slave's input and
        // would greet the next one: the slave is opened for a moment to
        // drop it, which also leaves the master "not held" again.
        const int slave = ::open(ptyPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave >= 0) {
            ::tcflush(slave, TCIFLUSH);
            ::close(slave);
        }
        // The master stays open for the next terminal; only the session's claim on it is dropped.
        peer_ = -1;
    } else {
        CloseFd(peer_);
    }
}

void DemoServer::Accept()
{
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // Taking the connection and closing it tells the second terminal why; left in the queue, it
    // would wait in silence and wake every poll. MSG_DONTWAIT keeps it from holding up the running
    // session.
    if (session_) {
        ::send(fd, kBusy.data(), kBusy.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(fd);
        return;
    }
    // Each echoed byte goes out as it is made, as from a real slow machine.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    peer_ = fd;
    StartSession();
}

void DemoServer::Read(short events)
{
    // Never reads more than the machine has room for; the rest waits in the kernel.
    const size_t room = std::min(session_->InputRoom(), kReadChunk);
    if (room == 0) {
        // Nothing can be taken now, but a hang-up must not go round the
        // loop unanswered: the terminal has gone and nobody sees the rest.
        if (events & (POLLHUP | POLLERR))
            EndSession();
        return;
    }
    char buffer[kReadChunk];
    const ssize_t n = ::read(peer_, buffer, room);
    // Data comes before a hang-up: bytes sent just before closing are delivered, and a later pass
    // finds the end.
    if (n > 0) {
        session_->Receive(std::string_view(buffer, size_t(n)), clock_());
        return;
    }
    // The far end closed (0), or the terminal let go of the slave (EIO).
    if (n == 0 || (errno != EAGAIN && errno != EINTR))
        EndSession();
}

void DemoServer::Write()
{
    BasicOutput& out = session_->Output();
    // `out` belongs to the machine and is gone once EndSession has run, so `session_` must be
    // tested first.
    while (session_ && out.Size() > 0) {
        // The master is not a socket, so send would fail on it. A write may take only part of the
        // output; Consume drops that part and the loop tries the rest, until EAGAIN leaves it for
        // the next pass.
        const ssize_t n = peer_ == master_ ? ::write(peer_, out.Bytes().data(), out.Size())
                                           : ::send(peer_, out.Bytes().data(), out.Size(), MSG_NOSIGNAL);
        if (n > 0) {
            out.Consume(size_t(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        EndSession();
    }
}
