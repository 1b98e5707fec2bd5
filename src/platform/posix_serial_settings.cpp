// The termios2 side of PosixSerialOs. <asm/termbits.h> declares the kernel's
// own termios structures, which clash with those of <termios.h>, so this file
// must never include that header (nor anything that pulls it in).
#include "platform/serial_os.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>

namespace {

static_assert(sizeof(termios2::c_cc) == std::tuple_size_v<decltype(PortSettings::ControlChars)>);

constexpr uint32_t kSpeedBits = CBAUD | CIBAUD;
// What the serial line is made of, as a driver must keep it.
constexpr tcflag_t kLineBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL;
constexpr tcflag_t kFlowInputBits = IXON | IXOFF;

// Drivers know the classic rates best by their codes; every other rate goes
// through BOTHER with the number itself.
tcflag_t SpeedCode(uint32_t baud)
{
    struct Entry {
        uint32_t baud;
        tcflag_t code;
    };
    static constexpr Entry kCodes[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},
        {150, B150},       {200, B200},       {300, B300},       {600, B600},
        {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
        {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000},
    };
    for (const Entry& e : kCodes)
        if (e.baud == baud)
            return e.code;
    return BOTHER;
}

int Get(int handle, termios2& t)
{
    return ::ioctl(handle, TCGETS2, &t) < 0 ? errno : 0;
}

void FromKernel(const termios2& t, PortSettings& settings)
{
    settings.InputFlags = t.c_iflag;
    settings.OutputFlags = t.c_oflag;
    settings.ControlFlags = t.c_cflag & ~kSpeedBits;
    settings.LocalFlags = t.c_lflag;
    settings.Line = t.c_line;
    std::memcpy(settings.ControlChars.data(), t.c_cc, sizeof t.c_cc);
    settings.Baud = t.c_ospeed;
}

} // namespace

int PosixSerialOs::GetSettings(int handle, PortSettings& settings)
{
    termios2 t{};
    if (const int error = Get(handle, t))
        return error;
    FromKernel(t, settings);
    return 0;
}

int PosixSerialOs::SetSettings(int handle, PortSettings& settings)
{
    termios2 t{};
    t.c_iflag = settings.InputFlags;
    t.c_oflag = settings.OutputFlags;
    // No input code in CIBAUD: the input rate follows the output rate.
    t.c_cflag = (settings.ControlFlags & ~kSpeedBits) | SpeedCode(settings.Baud);
    t.c_lflag = settings.LocalFlags;
    t.c_line = settings.Line;
    std::memcpy(t.c_cc, settings.ControlChars.data(), sizeof t.c_cc);
    t.c_ispeed = settings.Baud;
    t.c_ospeed = settings.Baud;
    if (::ioctl(handle, TCSETS2, &t) < 0)
        return errno;
    termios2 taken{};
    if (Get(handle, taken) != 0)
        return 0;
    // A driver that cannot make the rate exactly keeps the nearest it can.
    settings.Baud = taken.c_ospeed;
    // The call succeeds when the driver took any of the settings, so a frame
    // or a flow control it cannot do shows only in what it kept, which is
    // then what the caller gets back.
    if ((taken.c_cflag & kLineBits) != (t.c_cflag & kLineBits) ||
        (taken.c_iflag & kFlowInputBits) != (t.c_iflag & kFlowInputBits)) {
        FromKernel(taken, settings);
        return EOPNOTSUPP;
    }
    return 0;
}
