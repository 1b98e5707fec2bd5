#include "link/path_reconnect.h"

#include "link/serial_link.h"
#include "platform/serial_os.h"

PathReconnect::PathReconnect(LinkStatus& status, SerialLink& serial, SerialOs& os, Clock& clock)
    : status_(status), serial_(serial), os_(os), clock_(clock)
{
}

void PathReconnect::Remember()
{
    Stop();
    name_ = serial_.SerialPortName;
    mode_ = serial_.OpenedMode;
}

void PathReconnect::PortLost()
{
    if (name_.isEmpty() || waiting_)
        return;
    waiting_ = true;
    lookNow_ = true;
    failedOpens_ = 0;
}

uint32_t PathReconnect::LookInterval() const
{
    return failedOpens_ >= kFailedOpensBeforeSlow ? kSlowLookMs : kLookMs;
}

bool PathReconnect::Tick()
{
    if (!waiting_)
        return false;
    if (status_.LinkState != Offline) {
        Stop(); // the link is in use again some other way
        return false;
    }
    if (!lookNow_ && clock_.MsSince(lastLookTick_) < LookInterval())
        return false;
    lookNow_ = false;
    lastLookTick_ = clock_.GetTickCount();
    // Only a device this program may open and does not hold itself: a file
    // left at the path, or a port another part of the program has open, is
    // no port come back.
    if (os_.Presence(SerialDevicePath(name_)) != PortPresence::Ready)
        return false;
    QString failure;
    if (!serial_.SerialReopen(name_, mode_, failure)) {
        ++failedOpens_; // a device there that refuses: busy, or not set up yet
        return false;
    }
    waiting_ = false;
    return true;
}
