#include "platform/device_changes.h"

#include <QSocketNotifier>
#include <cstring>
#include <libudev.h>
#include <unistd.h>

namespace {

// libudev turns a "udev" monitor deaf when udevd is not running; the kernel
// still announces devices then.
const char* DefaultSource()
{
    return ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
}

} // namespace

UdevDeviceChanges::UdevDeviceChanges() : UdevDeviceChanges(DefaultSource()) {}

UdevDeviceChanges::UdevDeviceChanges(const char* source)
{
    udev_ = udev_new();
    if (!udev_)
        return;
    monitor_ = udev_monitor_new_from_netlink(udev_, source);
    // No filter: an adapter's tty, its USB interface and its hub port all
    // count, as does any other device.
    if (!monitor_ || udev_monitor_enable_receiving(monitor_) < 0)
        return;
    const int fd = udev_monitor_get_fd(monitor_);
    if (fd < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { Receive(); });
}

UdevDeviceChanges::~UdevDeviceChanges()
{
    notifier_.reset();
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
}

void UdevDeviceChanges::SetHandler(std::function<void()> onChange)
{
    onChange_ = std::move(onChange);
}

void UdevDeviceChanges::Receive()
{
    // The monitor's socket does not block: take every event that waits, since
    // the notifier fires once for the lot.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(device);
        const bool arrivedOrLeft =
            action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0);
        udev_device_unref(device);
        if (arrivedOrLeft && onChange_)
            onChange_();
    }
}
