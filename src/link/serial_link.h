// The one serial port the terminal talks through: opening and configuring it
// with the operator's answers to any failure, non-blocking reads of what has
// arrived, writes, BREAK, and the re-validation the USB watch runs.
#pragma once

#include "base/link_status.h"
#include "base/short_string.h"
#include "link/connection_control.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/serial_os.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class SerialLink final : public SerialOpener {
public:
    SerialLink(LinkStatus& status, Clock& clock, Dialogs& dialogs, SerialOs& os);
    // Closes a port still open. Whatever uses the port lock from another
    // thread (the USB watch) must have been stopped before.
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Closes any open port, then opens `name` ("/dev/" is put in front unless it
    // starts with "/") with the settings of `mode` ("baud=38400 parity=n data=8
    // stop=1"). Failures are put to the operator; success shows as SerialOnline.
    void SerialOpen(const QString& name, const QString& mode) override;
    // The same open without asking anyone: the first failure ends it, with
    // its message in `failure`. For reopening an adapter that came back.
    bool SerialReopen(const QString& name, const QString& mode, QString& failure);
    // The mode text of the last open that put the link online.
    QString OpenedMode() const { return openedMode_; }
    // True once after a running link ended because its port went away (a
    // failed read or write, or the watch finding the adapter gone).
    bool TakeAdapterLost() { return adapterLost_.exchange(false); }
    // The watch found the adapter gone; called before it stores Offline.
    void MarkAdapterLost() { adapterLost_ = true; }
    // True when `buf` now holds 1..255 bytes that had arrived. False when
    // nothing waits, when not SerialOnline, or on a failure, which takes the
    // link Offline and parks a message.
    bool SerialRead(ShortString& buf);
    // True when the driver has taken every byte. False when not SerialOnline
    // or on a failure, which takes the link Offline and parks a message.
    bool SerialWrite(ShortString data);
    // Leaves LinkState alone. A caller that sets LinkState with it (DISCONNECT,
    // the window closing) holds PortLock() across both.
    void SerialClose() override;
    void SerialSetBreak();
    void SerialClearBreak();
    // Reads the port's settings and applies them again: true when both work,
    // which tells that the device is still there. The caller holds PortLock().
    bool SerialRevalidate();

    bool IsOpen() const { return SerialHandle >= 0; }
    // Keeps the watch thread's test of the port apart from the GUI thread
    // opening or closing it. SerialOpen takes it itself, and SerialRead and
    // SerialWrite do on a failure, so none of them may be called with it held.
    std::mutex& PortLock() { return portLock_; }

    QString SerialPortName; // as given to the last successful SerialOpen
    uint32_t SerialBaud = 0; // the rate in the port settings after that open
    // Once the link is shown offline, the name and rate are no longer shown.
    void ForgetPort()
    {
        SerialPortName.clear();
        SerialBaud = 0;
    }
    bool SerialReadBusy = false;
    bool SerialWriteBusy = false;
    // A write that gets no byte taken for this long has failed: a port whose
    // flow is stuck must not hold the GUI thread for good.
    int WriteStallMs = 2000;

private:
    // Runs one set-up step of SerialOpen until it succeeds or the operator
    // ignores its failure (true), or aborts (false).
    bool RunSetupStep(const char* step, const std::function<int()>& run, QString* quietFailure);
    // SerialOpen's work; with `quietFailure` set, failures are put there
    // instead of to the operator, and the first one ends the open.
    bool Open(const QString& name, const QString& mode, QString* quietFailure);
    int WriteAll(const ShortString& data);
    // The BREAK condition on or off; a failure is ignored.
    void SetBreakLine(bool on);
    // Takes a port in use Offline after a read or write failure.
    // `gone`: the port itself failed, not merely stalled.
    void FailInUse(const QString& text, bool gone);
    QString FailureText(const char* step, int code);

    LinkStatus& status_;
    Clock& clock_;
    Dialogs& dialogs_;
    SerialOs& os_;
    std::mutex portLock_;
    // Read by the watch thread while it owns the port, hence atomic.
    std::atomic<int> SerialHandle{-1};
    std::atomic<bool> adapterLost_{false};
    QString openedMode_;
};

// Puts the line settings that a mode text ("baud=9600 parity=n data=8 stop=1",
// keys in any order and case) names into `settings`, with the line made raw and
// flow control off. Returns false, leaving `settings` as it was, for text it
// cannot parse or a setting the port cannot take.
bool BuildCommDCB(const QString& mode, PortSettings& settings);

// "/dev/" + name unless name is a path already, cut to 80 characters.
std::string SerialDevicePath(const QString& name);
