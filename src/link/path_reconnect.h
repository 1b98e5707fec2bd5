// Reconnecting by path: once a serial link that is no USB adapter ended
// because its port went away (a pty bridge restarted, a /dev/serial/by-id
// link, ttyS0, an rfcomm port), the port is waited for at the name the
// operator chose, followed anew each time, and reopened with the mode text of
// the last open as soon as a device there may be opened. USB adapters are
// known by their identity instead (AdapterReconnect).
#pragma once

#include "base/link_status.h"
#include "platform/clock.h"

#include <QString>
#include <cstdint>

class SerialLink;
class SerialOs;

class PathReconnect {
public:
    // Between two looks at the path, so that a port back is open within a
    // second of coming back.
    static constexpr uint32_t kLookMs = 250;
    // After this many failed opens of a device that is there, the looks
    // slow down: a device that keeps refusing is not hammered.
    static constexpr int kFailedOpensBeforeSlow = 3;
    static constexpr uint32_t kSlowLookMs = 2000;

    PathReconnect(LinkStatus& status, SerialLink& serial, SerialOs& os, Clock& clock);

    // The link was just opened: its name and mode are what a wait reopens.
    void Remember();
    // The port went away: the wait starts (the caller knows it is wanted).
    void PortLost();
    // Ends the wait (DISCONNECT, the window closing, the choice turned off).
    void Stop() { waiting_ = false; }
    bool Waiting() const { return waiting_; }
    // The name waited for ("/dev/serial/by-id/...", "ttyS0"), else empty.
    QString WaitingFor() const { return waiting_ ? name_ : QString(); }

    // The 15 ms tick's share: a look at the path when one is due, and the
    // open when a device there may be opened. True when the link is online
    // again.
    bool Tick();

private:
    uint32_t LookInterval() const;

    LinkStatus& status_;
    SerialLink& serial_;
    SerialOs& os_;
    Clock& clock_;

    QString name_; // as the operator chose it
    QString mode_; // the mode text of the last open
    bool waiting_ = false;
    bool lookNow_ = false;
    uint32_t lastLookTick_ = 0;
    int failedOpens_ = 0; // of a device that was there, since the wait began
};
