// Reports that some device arrived or left the system, of whatever kind: the
// USB watch takes each one as a hint that the serial adapter may have gone.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;
struct udev;
struct udev_monitor;

class DeviceChanges {
public:
    virtual ~DeviceChanges() = default;
    // `onChange` runs on the GUI thread once for every device added or removed.
    virtual void SetHandler(std::function<void()> onChange) = 0;
};

// The udev monitor on a socket notifier of the GUI thread's event loop. Made
// on the GUI thread; when no monitor can be had it simply never reports.
class UdevDeviceChanges final : public DeviceChanges {
public:
    // Listens to udevd's events (the device node is ready by then) where udevd
    // runs, else to the kernel's own.
    UdevDeviceChanges();
    // `source` is the netlink group: "udev" or "kernel".
    explicit UdevDeviceChanges(const char* source);
    ~UdevDeviceChanges() override;
    UdevDeviceChanges(const UdevDeviceChanges&) = delete;
    UdevDeviceChanges& operator=(const UdevDeviceChanges&) = delete;

    void SetHandler(std::function<void()> onChange) override;
    // False when no monitor could be set up.
    bool Listening() const { return notifier_ != nullptr; }

private:
    void Receive();

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onChange_;
};
