#include "platform/serial_os.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

// GetSettings and SetSettings live in posix_serial_settings.cpp: they need the
// kernel's termios2, whose header cannot share a file with <termios.h>.

int PosixSerialOs::Open(const std::string& path, int& handle)
{
    // O_NONBLOCK keeps open(2) from waiting for carrier on a modem port.
    int fd;
    do
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;
    // TIOCEXCL turns away later opens by ordinary users but not by root, so
    // an advisory lock keeps a second copy of the program off the port too;
    // either way the port is busy. The lock comes first so that a refused
    // open leaves the other owner's exclusive flag alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return error;
    }
    if (::ioctl(fd, TIOCEXCL) < 0) { // also what turns away a file that is no terminal
        const int error = errno;
        ::close(fd);
        return error;
    }
    handle = fd;
    return 0;
}

int PosixSerialOs::Close(int handle)
{
    // A pseudo-terminal outlives our descriptor, and with it the exclusive
    // flag, which would keep the port from being opened again.
    ::ioctl(handle, TIOCNXCL);
    return ::close(handle) < 0 ? errno : 0;
}

int PosixSerialOs::SetupQueues(int, size_t, size_t)
{
    // The Linux tty layer buffers 64 KiB on receive by itself; there is no
    // call to ask for queue sizes.
    return 0;
}

int PosixSerialOs::SetNonBlocking(int handle)
{
    const int flags = ::fcntl(handle, F_GETFL);
    if (flags < 0)
        return errno;
    if ((flags & O_NONBLOCK) == 0 && ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) < 0)
        return errno;
    return 0;
}

int PosixSerialOs::BytesWaiting(int handle, int& count)
{
    int waiting = 0;
    if (::ioctl(handle, FIONREAD, &waiting) < 0)
        return errno;
    count = waiting;
    return 0;
}

namespace {

// One read(2) or write(2) on the non-blocking port, retried when a signal
// interrupts it; "nothing to read" and "no room" count as 0 bytes, not failures.
template <typename Call>
int Transfer(Call call, size_t& done)
{
    done = 0;
    ssize_t n;
    do
        n = call();
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return errno == EAGAIN ? 0 : errno;
    done = static_cast<size_t>(n);
    return 0;
}

} // namespace

int PosixSerialOs::Read(int handle, uint8_t* buffer, size_t count, size_t& got)
{
    return Transfer([&] { return ::read(handle, buffer, count); }, got);
}

int PosixSerialOs::Write(int handle, const uint8_t* bytes, size_t count, size_t& put)
{
    return Transfer([&] { return ::write(handle, bytes, count); }, put);
}

int PosixSerialOs::WaitWritable(int handle, int timeoutMs, bool& ready)
{
    ready = false;
    pollfd p{handle, POLLOUT, 0};
    const int n = ::poll(&p, 1, timeoutMs);
    if (n < 0)
        return errno == EINTR ? 0 : errno;
    if (n == 0)
        return 0;
    if (p.revents & POLLOUT) {
        ready = true;
        return 0;
    }
    return (p.revents & POLLNVAL) ? EBADF : EIO;
}

int PosixSerialOs::SetBreak(int handle, bool on)
{
    return ::ioctl(handle, on ? TIOCSBRK : TIOCCBRK) < 0 ? errno : 0;
}

static_assert(kModemDtr == TIOCM_DTR && kModemRts == TIOCM_RTS && kModemCts == TIOCM_CTS && kModemDcd == TIOCM_CAR &&
              kModemRi == TIOCM_RI && kModemDsr == TIOCM_DSR);

int PosixSerialOs::SetModemLines(int handle, unsigned lines, bool on)
{
    int bits = static_cast<int>(lines);
    return ::ioctl(handle, on ? TIOCMBIS : TIOCMBIC, &bits) < 0 ? errno : 0;
}

int PosixSerialOs::GetModemLines(int handle, unsigned& lines)
{
    int bits = 0;
    if (::ioctl(handle, TIOCMGET, &bits) < 0)
        return errno;
    lines = static_cast<unsigned>(bits);
    return 0;
}

std::string PosixSerialOs::ErrorText(int code)
{
    char buffer[512];
    return ::strerror_r(code, buffer, sizeof buffer); // the GNU form returns the text
}
