// The one serial port the terminal talks through: opening and configuring it
// with the operator's answers to any failure, non-blocking reads of what has
// arrived, writes, BREAK, and the re-validation the USB watch runs.
#pragma once

#include "base/link_status.h"
#include "base/short_string.h"
#include "base/sinks.h"
#include "link/connection_control.h"
#include "link/serial_line.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/serial_os.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class SerialLink final : public SerialOpener {
public:
    SerialLink(LinkStatus& status, Clock& clock, Dialogs& dialogs, SerialOs& os);
    // Closes a port still open. Whatever uses the port lock from another
    // thread (the USB watch) must have been stopped before.
    ~SerialLink();
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // Hears every byte read from and written to the port; none when null.
    void SetTap(LinkTap* tap) { tap_ = tap; }
    // Hears the modem lines change; none when null.
    void SetEvents(LinkEvents* events) { events_ = events; }

    // Closes any open port, then opens `name` ("/dev/" is put in front unless it
    // starts with "/") with the settings of `mode` ("baud=38400 parity=n data=8
    // stop=1", see ModeText). Failures are put to the operator; success shows
    // as SerialOnline.
    void SerialOpen(const QString& name, const QString& mode) override;
    // The same open without asking anyone: the first failure ends it, with
    // its message in `failure`. For reopening an adapter that came back.
    bool SerialReopen(const QString& name, const QString& mode, QString& failure);
    // The mode text of the last open that put the link online.
    // True once after a running link ended because its port went away (a
    // failed read or write, or the watch finding the adapter gone).
    bool TakeAdapterLost() { return adapterLost_.exchange(false); }
    // The watch found the adapter gone; called before it stores Offline.
    void MarkAdapterLost() { adapterLost_ = true; }
    // True when `buf` now holds 1..255 bytes that had arrived. False when
    // nothing waits, when not SerialOnline, or on a failure, which takes the
    // link Offline and parks a message.
    bool SerialRead(ShortString& buf);
    // True when the driver has taken every byte, or, with flow control on,
    // when the bytes wait behind the remote side's hold (see OutputHeld).
    // False when not SerialOnline, when too much is held already, or on a
    // failure, which takes the link Offline and parks a message.
    bool SerialWrite(ShortString data);
    // As much of `data` as the driver takes now, never waiting: how many
    // bytes it took (0 when the line is full, or flow control holds it).
    // Nothing when not SerialOnline, or on a failure, which takes the link
    // Offline and parks a message. For a transfer, which keeps the rest.
    std::optional<size_t> SerialWriteSome(std::string_view data);
    // Bytes taken by SerialWrite that the driver has not: the remote side
    // holds the output (RTS/CTS or XOFF). They leave in order, before any
    // later byte, as the hold lifts.
    bool OutputHeld() const { return !held_.empty(); }
    // Hands held bytes to the driver as far as it takes them now; the poll
    // tick runs it.
    void PushHeld();
    // With flow control: `count` more bytes would not fit in the room that
    // may wait behind the hold, so a write of them would fail.
    bool HoldFull(size_t count) const
    {
        return LineInForce.flow != FlowControl::None && held_.size() + count > kHeldLimit;
    }
    // The poll tick's look at the modem lines the far end drives (GUI
    // thread): read while SerialOnline, forgotten once Offline; a driver
    // without modem lines is asked once an open and then left alone.
    void PollModemLines();
    // CTS, DSR, DCD and RI as last read (a mask of kModemCts ...); empty
    // when no port is open or its driver has no modem lines.
    std::optional<unsigned> ModemLines() const { return modemLines_; }
    // DTR, RTS and the hang-up on close as `line` wants them, at once on the
    // open port (GUI thread, SerialOnline); a failure is ignored.
    void ApplyLineControls(const SerialLine& line);
    // Leaves LinkState alone. A caller that sets LinkState with it (DISCONNECT,
    // the window closing) holds PortLock() across both.
    void SerialClose() override;
    void SerialSetBreak();
    void SerialClearBreak();
    // Reads the port's settings and applies them again: true when both work,
    // which tells that the device is still there. The caller holds PortLock().
    bool SerialRevalidate();

    bool IsOpen() const { return SerialHandle >= 0; }
    // The help for "USB port unplugged": what the operator can do now that
    // the device of the last open is gone. The caller holds PortLock().
    QString UnpluggedHelp() const;
    // Keeps the watch thread's test of the port apart from the GUI thread
    // opening or closing it. SerialOpen takes it itself, and SerialRead and
    // SerialWrite do on a failure, so none of them may be called with it held.
    std::mutex& PortLock() { return portLock_; }

    QString SerialPortName; // as given to the last successful SerialOpen
    uint32_t SerialBaud = 0; // the rate in the port settings after that open
    // Data bits, parity, stop bits and flow control in the port settings
    // after that open, with the modem lines as asked since.
    SerialLine LineInForce;
    // The mode text of that open, so that opening the port again (a
    // reconnect) reuses its rate and line.
    QString OpenedMode;
    // Once the link is shown offline, the name and rate are no longer shown.
    void ForgetPort()
    {
        SerialPortName.clear();
        SerialBaud = 0;
    }
    bool SerialReadBusy = false;
    bool SerialWriteBusy = false;
    // A write that gets no byte taken for this long has failed: a port whose
    // flow is stuck must not hold the GUI thread for good. Only without flow
    // control: with it, a stop is the remote side's right, and bytes wait.
    int WriteStallMs = 2000;
    // The most that waits behind a hold; later writes fail until it drains.
    static constexpr size_t kHeldLimit = 65536;

private:
    void Tapped(LinkTap::Way way, const void* bytes, size_t count)
    {
        if (tap_ && count)
            tap_->LinkBytes(way, std::string_view(static_cast<const char*>(bytes), count));
    }
    LinkTap* tap_ = nullptr;
    LinkEvents* events_ = nullptr;
    void ShowModemLines(std::optional<unsigned> lines);
    // GUI thread only: the lines as last read, and whether the driver of
    // this open has any to read.
    std::optional<unsigned> modemLines_;
    bool modemLinesAbsent_ = false;
    // Runs one set-up step of SerialOpen until it succeeds or the operator
    // ignores its failure (true), or aborts (false).
    bool RunSetupStep(const char* step, const std::function<int()>& run, const QString& device,
                      QString* quietFailure);
    // SerialOpen's work; with `quietFailure` set, failures are put there
    // instead of to the operator, and the first one ends the open.
    bool Open(const QString& name, const QString& mode, QString* quietFailure);
    int WriteAll(const ShortString& data);
    // With flow control: queue `data` behind what is held and push.
    bool Hold(const ShortString& data);
    // False when a failure took the link Offline.
    bool SendHeld();
    // Drops, then raises, the lines the line sets; a port without modem lines
    // is no failure.
    int SetModemLines(int handle, const SerialLine& line);
    // The BREAK condition on or off; a failure is ignored.
    void SetBreakLine(bool on);
    // Takes a port in use Offline after a read or write failure; `error` is
    // its errno, 0 for an exception.
    void FailInUse(const QString& text, int error);
    QString FailureText(const char* step, int code);

    LinkStatus& status_;
    Clock& clock_;
    Dialogs& dialogs_;
    SerialOs& os_;
    std::mutex portLock_;
    // Read by the watch thread while it owns the port, hence atomic.
    std::atomic<int> SerialHandle{-1};
    // GUI thread only.
    std::string held_;
    // The device of the last successful open, for the help of a failure in
    // use; written and read under the port lock.
    QString device_;
    std::atomic<bool> adapterLost_{false};
};

// Puts the line settings that a mode text ("baud=9600 parity=n data=8 stop=1",
// keys in any order and case) names into `settings`, with the line made raw and
// flow control off. Returns false, leaving `settings` as it was, for text it
// cannot parse or a setting the port cannot take.
bool BuildCommDCB(const QString& mode, PortSettings& settings);
// Data bits, parity, stop bits and flow control that `settings` hold.
SerialLine LineOfSettings(const PortSettings& settings);

// "/dev/" + name unless name is a path already, cut to 80 characters.
std::string SerialDevicePath(const QString& name);
