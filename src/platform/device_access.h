// What the file system tells about a serial device beyond opening it: who
// owns it, whether this process may open it, and the names under which the
// adapters plugged in now can always be found. The help for a port that
// will not open is made of these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The group that owns a device file.
struct DeviceOwner {
    bool known = false; // false when the file could not be looked at
    uint32_t gid = 0;
    std::string group; // its name, or its number when it has none
};
DeviceOwner DeviceOwnerOf(const std::string& path);

// 0 when this process may open `path` for reading and writing; else the
// errno value that says why not.
int DeviceAccessError(const std::string& path);

// Whether a port waited for at a path is there to be opened now, the path
// followed to its device anew (a symlink may point elsewhere each time).
enum class PortPresence : uint8_t {
    Absent,          // nothing at the path, or a link to nothing
    NotADevice,      // a file, but no character device
    NotPermitted,    // this process may not open it for reading and writing
    HeldHere,        // this process has it open already
    Ready,
};
PortPresence PortPresenceOf(const std::string& path);

// A name that the system keeps for one adapter however often it is plugged
// in, and the device it stands for now.
struct StablePortName {
    std::string path;   // /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
    std::string device; // /dev/ttyUSB0
};
// The names in `folder`, sorted; none when it does not exist (no adapter is
// plugged in).
std::vector<StablePortName> StablePortNames(const std::string& folder = "/dev/serial/by-id");
