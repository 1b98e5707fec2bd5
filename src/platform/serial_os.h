// The operating-system calls behind the serial link, one method per call, so
// that tests can stand in a port that fails, throws or vanishes on cue. Every
// call returns 0 on success or the errno value of its failure.
#pragma once

#include "base/modem_lines.h"
#include "platform/device_access.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The line settings of a port: the Linux termios flags and control characters
// (the values <termios.h> gives them) and the rate in bits per second. The rate
// lives only in `Baud`; the flags never carry a speed code.
struct PortSettings {
    uint32_t InputFlags = 0;
    uint32_t OutputFlags = 0;
    uint32_t ControlFlags = 0;
    uint32_t LocalFlags = 0;
    uint8_t Line = 0;
    std::array<uint8_t, 19> ControlChars{};
    uint32_t Baud = 0;

    bool operator==(const PortSettings&) const = default;
};


class SerialOs {
public:
    virtual ~SerialOs() = default;

    // Opens an existing device for reading and writing, for this program alone;
    // `handle` is set only on success.
    virtual int Open(const std::string& path, int& handle) = 0;
    virtual int Close(int handle) = 0;
    // Asks the driver for queues of these sizes.
    virtual int SetupQueues(int handle, size_t receiveBytes, size_t transmitBytes) = 0;
    virtual int GetSettings(int handle, PortSettings& settings) = 0;
    // Applies `settings`; afterwards `settings.Baud` is the rate the driver
    // actually took, which may differ from the one asked for. A driver that
    // kept other data bits, parity, stop bits, flow control or hang-up than
    // asked for makes it fail with EOPNOTSUPP, and `settings` is then what
    // the driver kept.
    virtual int SetSettings(int handle, PortSettings& settings) = 0;
    // Makes reads return at once with what is queued, and writes return
    // with what the driver could take.
    virtual int SetNonBlocking(int handle) = 0;
    virtual int BytesWaiting(int handle, int& count) = 0;
    // `got` is 0 when nothing was there after all.
    virtual int Read(int handle, uint8_t* buffer, size_t count, size_t& got) = 0;
    // `put` is 0 when the driver has no room just now.
    virtual int Write(int handle, const uint8_t* bytes, size_t count, size_t& put) = 0;
    // Waits at most `timeoutMs` for room to write; `ready` tells whether there is.
    virtual int WaitWritable(int handle, int timeoutMs, bool& ready) = 0;
    // Asserts (true) or releases (false) the BREAK condition on the line.
    virtual int SetBreak(int handle, bool on) = 0;
    // Raises (`on`) or drops the modem-control lines in `lines`, a mask of
    // kModemDtr and kModemRts, leaving the others alone. ENOTTY or EINVAL: the
    // port has no such lines, as a port that is not told otherwise.
    virtual int SetModemLines(int /*handle*/, unsigned /*lines*/, bool /*on*/) { return ENOTTY; }
    // The modem-control lines as they are now (TIOCMGET), a mask of
    // kModemCts, kModemDsr ...; ENOTTY or EINVAL: the driver has none.
    virtual int GetModemLines(int /*handle*/, unsigned& /*lines*/) { return ENOTTY; }
    // The system's text for an errno value.
    virtual std::string ErrorText(int code) = 0;
    // What the help for a port that will not open is made of: the group that
    // owns the device, and the adapters plugged in now under the names that
    // stay theirs.
    virtual DeviceOwner Owner(const std::string& path) = 0;
    virtual std::vector<StablePortName> StableNames() = 0;
    // Whether a port that went away is at `path` again and may be opened.
    virtual PortPresence Presence(const std::string& path) { return PortPresenceOf(path); }
};

// The real calls: open(2) with an exclusive lock, termios2 settings (so that
// rates without a B-constant such as 14400 work), FIONREAD, read(2), write(2),
// poll(2), TIOCSBRK/TIOCCBRK, TIOCMBIS/TIOCMBIC, TIOCMGET and strerror.
class PosixSerialOs final : public SerialOs {
public:
    int Open(const std::string& path, int& handle) override;
    int Close(int handle) override;
    int SetupQueues(int handle, size_t receiveBytes, size_t transmitBytes) override;
    int GetSettings(int handle, PortSettings& settings) override;
    int SetSettings(int handle, PortSettings& settings) override;
    int SetNonBlocking(int handle) override;
    int BytesWaiting(int handle, int& count) override;
    int Read(int handle, uint8_t* buffer, size_t count, size_t& got) override;
    int Write(int handle, const uint8_t* bytes, size_t count, size_t& put) override;
    int WaitWritable(int handle, int timeoutMs, bool& ready) override;
    int SetBreak(int handle, bool on) override;
    int SetModemLines(int handle, unsigned lines, bool on) override;
    int GetModemLines(int handle, unsigned& lines) override;
    std::string ErrorText(int code) override;
    DeviceOwner Owner(const std::string& path) override { return DeviceOwnerOf(path); }
    std::vector<StablePortName> StableNames() override { return StablePortNames(); }
};
