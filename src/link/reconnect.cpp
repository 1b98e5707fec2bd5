/*
 * Brings a serial connection back after its USB adapter vanishes. Remember records the adapter's
 * identity and mode, AdapterLost starts the wait, and repeated Tick calls look the adapter up by
 * identity, so it may return under another port name. Stop ends the wait but keeps the identity
 * for a later loss.
 */
#include "link/reconnect.h"

#include "link/serial_link.h"

AdapterReconnect::AdapterReconnect(LinkStatus& status, SerialLink& serial, UsbAdapters& adapters, Clock& clock)
    : status_(status), serial_(serial), adapters_(adapters), clock_(clock)
{
}

void AdapterReconnect::Remember()
{
    Stop();
    // Asked now, while the adapter is there: once gone, the system forgets it.
    identity_ = adapters_.IdentityOf(serial_.SerialPortName);
    name_ = serial_.SerialPortName;
    mode_ = serial_.OpenedMode;
}

void AdapterReconnect::AdapterLost()
{
    if (!Enabled || !identity_ || waiting_)
        return;
    waiting_ = true;
    // Lets the first Tick look at once, whatever lastLookTick_ holds.
    lookNow_ = true;
    appearedTick_.reset();
    lastFailure_.clear();
}

void AdapterReconnect::Stop()
{
    waiting_ = false;
    appearedTick_.reset();
}

bool AdapterReconnect::Tick()
{
    if (!waiting_)
        return false;
    if (status_.LinkState != Offline) {
        Stop(); // the link is in use again some other way
        return false;
    }
    const uint32_t now = clock_.GetTickCount();
    // Once the adapter has been seen, kOpenRetryMs paces the attempts; until then kLookMs paces
    // the lookups.
    if (appearedTick_) {
        if (clock_.MsSince(lastOpenTick_) < kOpenRetryMs)
            return false;
    } else {
        if (!lookNow_ && clock_.MsSince(lastLookTick_) < kLookMs)
            return false;
    }
    lookNow_ = false;
    lastLookTick_ = now;
    const std::optional<QString> port = adapters_.PortOf(*identity_);
    if (!port) {
        // Gone again before it could be opened: back to waiting for it.
        appearedTick_.reset();
        return false;
    }
    // Set on the first sighting only, so failed opens share one kRetryMs limit; waiting for an
    // absent adapter has none.
    if (!appearedTick_)
        appearedTick_ = now;
    TryOpen(*port);
    if (status_.LinkState == SerialOnline) {
        waiting_ = false;
        name_ = *port;
        appearedTick_.reset();
        return true;
    }
    // Tested after the attempt, so a sighted adapter gets at least one try.
    if (clock_.MsSince(*appearedTick_) >= kRetryMs) {
        Stop();
        status_.PendingErrorText.Set(lastFailure_);
    }
    return false;
}

void AdapterReconnect::TryOpen(const QString& port)
{
    lastOpenTick_ = clock_.GetTickCount();
    QString failure;
    if (!serial_.SerialReopen(port, mode_, failure))
        lastFailure_ = failure;
}
