// Reconnecting when the adapter returns: once a serial link ended because its
// USB adapter went away, the same adapter (known by its USB identity, whatever
// tty name it comes back under) is watched for and reopened with the mode text
// it had, retrying the open for a while as udev finishes setting it up.
#pragma once

#include "base/link_status.h"
#include "platform/clock.h"
#include "platform/usb_adapters.h"

#include <QString>
#include <cstdint>
#include <optional>

class SerialLink;

class AdapterReconnect {
public:
    // After the adapter shows again, the open is retried this long.
    static constexpr uint32_t kRetryMs = 5000;
    // Between two looks for the adapter when no device report came.
    static constexpr uint32_t kLookMs = 1000;
    // Between two tries to open it once it is there.
    static constexpr uint32_t kOpenRetryMs = 100;

    AdapterReconnect(LinkStatus& status, SerialLink& serial, UsbAdapters& adapters, Clock& clock);

    // The operator's choice ("reconnect when the adapter returns").
    bool Enabled = false;

    // The link was just opened by the operator: which adapter it is on. A
    // port that is no USB adapter leaves nothing to wait for.
    void Remember();
    // The serial link ended because its adapter went away: the wait starts,
    // if it is wanted and the adapter is known.
    void AdapterLost();
    // Ends the wait (DISCONNECT, the window closing).
    void Stop();
    bool Waiting() const { return waiting_; }
    // The adapter's name while waiting ("ttyUSB0"), else empty.
    QString WaitingFor() const { return waiting_ ? name_ : QString(); }

    // A device arrived or left: look at the next tick.
    void DeviceChanged() { lookNow_ = true; }
    // The 15 ms tick's share: looks for the adapter and opens it once it is
    // back. True when the link is online again.
    bool Tick();

private:
    void TryOpen(const QString& port);

    LinkStatus& status_;
    SerialLink& serial_;
    UsbAdapters& adapters_;
    Clock& clock_;

    std::optional<AdapterIdentity> identity_;
    QString name_; // the tty name the link had
    QString mode_; // the mode text it was opened with
    bool waiting_ = false;
    bool lookNow_ = false;
    uint32_t lastLookTick_ = 0;
    std::optional<uint32_t> appearedTick_; // when the adapter showed again
    uint32_t lastOpenTick_ = 0;
    QString lastFailure_;
};
