#include "link/serial_link.h"

#include "link/serial_help.h"

#include <QStringList>
#include <algorithm>
#include <optional>
#include <utility>
#include <cerrno>
#include <chrono>
#include <termios.h>

namespace {

// Asked of the driver on open; Linux keeps larger buffers of its own anyway.
constexpr size_t kReceiveQueue = 32768;
constexpr size_t kTransmitQueue = 1024;
constexpr int kPathLimit = 80;
constexpr int kSystemTextLimit = 256;

QString ExceptionText(const char* step)
{
    return QStringLiteral("Serial I/O error: %1 exception").arg(QLatin1String(step));
}

// Clears a busy flag on every way out of a read or write.
class BusyFlag {
public:
    explicit BusyFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~BusyFlag() { flag_ = false; }
    BusyFlag(const BusyFlag&) = delete;
    BusyFlag& operator=(const BusyFlag&) = delete;

private:
    bool& flag_;
};

} // namespace

std::string SerialDevicePath(const QString& name)
{
    const QString path = name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
    return path.left(kPathLimit).toLocal8Bit().toStdString();
}

namespace {

tcflag_t SizeFlag(int dataBits)
{
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    return kSizes[std::clamp(dataBits, 5, 8) - 5];
}

tcflag_t ParityFlags(Parity parity)
{
    switch (parity) {
    case Parity::None: return 0;
    case Parity::Even: return PARENB;
    case Parity::Odd: return PARENB | PARODD;
    case Parity::Mark: return PARENB | CMSPAR | PARODD;
    case Parity::Space: return PARENB | CMSPAR;
    }
    return 0;
}

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;

// HUPCL drops DTR (and RTS) when the last descriptor of the port closes.
tcflag_t WithHangup(tcflag_t controlFlags, bool keepDtr)
{
    return keepDtr ? controlFlags & ~tcflag_t(HUPCL) : controlFlags | HUPCL;
}

} // namespace

bool BuildCommDCB(const QString& mode, PortSettings& settings)
{
    const std::optional<SerialMode> parsed = ParseModeText(mode);
    if (!parsed)
        return false;
    const SerialLine& line = parsed->line;
    const uint32_t baud = parsed->baud.value_or(settings.Baud);
    // A rate of 0 would hang the line up instead of setting a speed.
    if (baud == 0)
        return false;

    // Raw bytes both ways: no echo, no line editing, no translation of CR or
    // LF, no signals from the data; flow control only as the line asks.
    settings.InputFlags &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                             IXANY | IUCLC | IMAXBEL | INPCK);
    if (line.parity != Parity::None)
        settings.InputFlags |= INPCK;
    if (line.flow == FlowControl::XonXoff) {
        settings.InputFlags |= IXON | IXOFF;
        settings.ControlChars[VSTART] = kXon;
        settings.ControlChars[VSTOP] = kXoff;
    }
    settings.OutputFlags &= ~OPOST;
    settings.LocalFlags &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.ControlFlags &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CLOCAL: a USB adapter without carrier detect must still be usable.
    settings.ControlFlags |= SizeFlag(line.dataBits) | ParityFlags(line.parity) | CREAD | CLOCAL;
    if (line.stopBits == 2)
        settings.ControlFlags |= CSTOPB;
    if (line.flow == FlowControl::RtsCts)
        settings.ControlFlags |= CRTSCTS;
    // The hang-up on close stays as the port has it unless the line says.
    if (line.keepDtr)
        settings.ControlFlags = WithHangup(settings.ControlFlags, *line.keepDtr);
    // A read returns at once with whatever is queued.
    settings.ControlChars[VMIN] = 0;
    settings.ControlChars[VTIME] = 0;
    settings.Baud = baud;
    return true;
}

SerialLine LineOfSettings(const PortSettings& settings)
{
    SerialLine line;
    switch (settings.ControlFlags & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    default: line.dataBits = 8; break;
    }
    const tcflag_t parity = settings.ControlFlags & (PARENB | PARODD | CMSPAR);
    for (const Parity p : {Parity::Even, Parity::Odd, Parity::Mark, Parity::Space})
        if (parity == ParityFlags(p))
            line.parity = p;
    line.stopBits = (settings.ControlFlags & CSTOPB) ? 2 : 1;
    if (settings.ControlFlags & CRTSCTS)
        line.flow = FlowControl::RtsCts;
    else if (settings.InputFlags & IXON)
        line.flow = FlowControl::XonXoff;
    return line;
}

SerialLink::SerialLink(LinkStatus& status, Clock& clock, Dialogs& dialogs, SerialOs& os)
    : status_(status), clock_(clock), dialogs_(dialogs), os_(os)
{
}

SerialLink::~SerialLink()
{
    std::lock_guard lock(portLock_);
    SerialClose();
}

void SerialLink::SerialOpen(const QString& name, const QString& mode)
{
    Open(name, mode, nullptr);
}

bool SerialLink::SerialReopen(const QString& name, const QString& mode, QString& failure)
{
    return Open(name, mode, &failure);
}

bool SerialLink::Open(const QString& name, const QString& mode, QString* quietFailure)
{
    {
        std::lock_guard lock(portLock_);
        status_.LinkState = Offline;
        SerialClose();
    }
    held_.clear();
    adapterLost_ = false;
    modemLinesAbsent_ = false; // another port, perhaps another driver
    ShowModemLines(std::nullopt);
    const std::string path = SerialDevicePath(name);
    const QString device = QString::fromLocal8Bit(path);
    // A reopen of a returning adapter tries quietly; the operator's own
    // open puts each failure to the operator.
    const auto tell = [&](const QString& text, const QString& help) {
        if (quietFailure)
            *quietFailure = text;
        else
            dialogs_.MessageDlg(text, MsgType::Error, MsgButtons::Ok, help);
    };
    const char* step = "CreateFile";
    try {
        int handle = -1;
        if (const int error = os_.Open(path, handle)) {
            tell(FailureText(step, error), OpenFailureHelp(device, error, os_.Owner(path), os_.StableNames()));
            return false;
        }
        {
            std::lock_guard lock(portLock_);
            SerialHandle = handle;
            device_ = device;
        }

        PortSettings settings;
        // The modem lines are set only as a mode text that could be used asks.
        std::optional<SerialLine> asked;
        const struct {
            const char* name;
            std::function<int()> run;
        } steps[] = {
            {"SetupComm", [&] { return os_.SetupQueues(handle, kReceiveQueue, kTransmitQueue); }},
            {"GetCommState", [&] { return os_.GetSettings(handle, settings); }},
            {"BuildCommDCB",
             [&] {
                 if (!BuildCommDCB(mode, settings))
                     return EINVAL;
                 asked = ParseModeText(mode)->line;
                 return 0;
             }},
            {"SetCommState", [&] { return os_.SetSettings(handle, settings); }},
            // After the settings, so that RTS/CTS, if asked, owns RTS first.
            {"EscapeCommFunction", [&] { return asked ? SetModemLines(handle, *asked) : 0; }},
            {"SetCommTimeouts", [&] { return os_.SetNonBlocking(handle); }},
        };
        for (const auto& s : steps) {
            step = s.name;
            if (!RunSetupStep(step, s.run, device, quietFailure)) {
                std::lock_guard lock(portLock_);
                SerialClose();
                return false;
            }
        }

        const uint32_t now = clock_.GetTickCount();
        status_.LastRxTick = now;
        status_.LastKeyTick = now;
        status_.PasteStartTick = now;
        SerialPortName = name;
        SerialBaud = settings.Baud;
        OpenedMode = mode;
        LineInForce = LineOfSettings(settings);
        if (asked) {
            LineInForce.dtr = asked->dtr;
            LineInForce.rts = asked->rts;
            LineInForce.keepDtr = asked->keepDtr;
        }
        std::lock_guard lock(portLock_);
        status_.LinkState = SerialOnline;
        return true;
    } catch (...) {
        {
            std::lock_guard lock(portLock_);
            SerialClose();
        }
        tell(ExceptionText(step), OpenFailureHelp(device, 0, {}, {}));
        return false;
    }
}

bool SerialLink::RunSetupStep(const char* step, const std::function<int()>& run, const QString& device,
                              QString* quietFailure)
{
    for (;;) {
        const int error = run();
        if (error == 0)
            return true;
        if (quietFailure) {
            *quietFailure = FailureText(step, error);
            return false;
        }
        switch (dialogs_.MessageDlg(FailureText(step, error), MsgType::Warning, MsgButtons::AbortRetryIgnore,
                                    SetupFailureHelp(device))) {
        case MsgResult::Retry:
            continue;
        case MsgResult::Ignore:
            return true;
        default:
            return false;
        }
    }
}

bool SerialLink::SerialRead(ShortString& buf)
{
    if (SerialReadBusy || status_.LinkState != SerialOnline)
        return false;
    BusyFlag busy(SerialReadBusy);
    const int handle = SerialHandle;
    const char* step = "ClearCommError";
    try {
        int waiting = 0;
        if (const int error = os_.BytesWaiting(handle, waiting)) {
            FailInUse(FailureText(step, error), error);
            return false;
        }
        const size_t n = static_cast<size_t>(std::clamp(waiting, 0, 255));
        if (n == 0)
            return false;
        step = "ReadFile";
        size_t got = 0;
        if (const int error = os_.Read(handle, buf.Bytes.data(), n, got)) {
            FailInUse(FailureText(step, error), error);
            return false;
        }
        if (got == 0)
            return false;
        buf.Length = static_cast<uint8_t>(std::min(got, n));
        Tapped(LinkTap::Way::Received, buf.Bytes.data(), buf.Length);
        status_.LastRxTick = clock_.GetTickCount();
        return true;
    } catch (...) {
        FailInUse(ExceptionText(step), 0);
        return false;
    }
}

bool SerialLink::SerialWrite(ShortString data)
{
    if (SerialWriteBusy || status_.LinkState != SerialOnline)
        return false;
    BusyFlag busy(SerialWriteBusy);
    if (LineInForce.flow != FlowControl::None)
        return Hold(data);
    try {
        if (const int error = WriteAll(data)) {
            FailInUse(FailureText("WriteFile", error), error);
            return false;
        }
    } catch (...) {
        FailInUse(ExceptionText("WriteFile"), 0);
        return false;
    }
    status_.LastKeyTick = clock_.GetTickCount();
    return true;
}

std::optional<size_t> SerialLink::SerialWriteSome(std::string_view data)
{
    if (SerialWriteBusy || status_.LinkState != SerialOnline)
        return std::nullopt;
    // Bytes held behind flow control go first; a new one waits its turn.
    if (!held_.empty())
        return size_t(0);
    BusyFlag busy(SerialWriteBusy);
    size_t done = 0;
    try {
        while (done < data.size()) {
            size_t put = 0;
            if (const int error = os_.Write(SerialHandle, reinterpret_cast<const uint8_t*>(data.data()) + done,
                                            data.size() - done, put)) {
                FailInUse(FailureText("WriteFile", error), error);
                return std::nullopt;
            }
            if (put == 0)
                break;
            put = std::min(put, data.size() - done);
            Tapped(LinkTap::Way::Sent, data.data() + done, put);
            done += put;
        }
    } catch (...) {
        FailInUse(ExceptionText("WriteFile"), 0);
        return std::nullopt;
    }
    if (done > 0)
        status_.LastKeyTick = clock_.GetTickCount();
    return done;
}

int SerialLink::WriteAll(const ShortString& data)
{
    // The stall limit is real time, not the program's tick: it bounds a wait
    // in poll(2), which knows nothing of a test's clock.
    using std::chrono::steady_clock;
    const int handle = SerialHandle;
    size_t done = 0;
    auto lastProgress = steady_clock::now();
    while (done < data.Length) {
        size_t put = 0;
        if (const int error = os_.Write(handle, data.Bytes.data() + done, data.Length - done, put))
            return error;
        if (put > 0) {
            Tapped(LinkTap::Way::Sent, data.Bytes.data() + done, std::min(put, data.Length - done));
            done += std::min(put, data.Length - done);
            lastProgress = steady_clock::now();
            continue;
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - lastProgress).count();
        if (waited >= WriteStallMs)
            return ETIMEDOUT;
        bool ready = false;
        if (const int error = os_.WaitWritable(handle, static_cast<int>(WriteStallMs - waited), ready))
            return error;
    }
    return 0;
}

bool SerialLink::Hold(const ShortString& data)
{
    if (held_.size() + data.Length > kHeldLimit)
        return false;
    held_.append(reinterpret_cast<const char*>(data.Bytes.data()), data.Length);
    return SendHeld();
}

void SerialLink::PushHeld()
{
    if (held_.empty())
        return;
    const int32_t state = status_.LinkState;
    if (state == Offline) {
        held_.clear(); // the port went while its bytes waited
        return;
    }
    // While the watch checks the port it is not ours to write.
    if (state != SerialOnline || SerialWriteBusy)
        return;
    BusyFlag busy(SerialWriteBusy);
    SendHeld();
}

bool SerialLink::SendHeld()
{
    try {
        const int handle = SerialHandle;
        while (!held_.empty()) {
            size_t put = 0;
            if (const int error =
                    os_.Write(handle, reinterpret_cast<const uint8_t*>(held_.data()), held_.size(), put)) {
                FailInUse(FailureText("WriteFile", error), error);
                return false;
            }
            if (put == 0)
                break; // held: the rest waits for the next push
            Tapped(LinkTap::Way::Sent, held_.data(), std::min(put, held_.size()));
            held_.erase(0, std::min(put, held_.size()));
            status_.LastKeyTick = clock_.GetTickCount();
        }
    } catch (...) {
        FailInUse(ExceptionText("WriteFile"), 0);
        return false;
    }
    return true;
}

void SerialLink::PollModemLines()
{
    const int32_t state = status_.LinkState;
    if (state == Offline) {
        ShowModemLines(std::nullopt);
        return;
    }
    // While the watch checks the port it is not ours to ask.
    if (state != SerialOnline || modemLinesAbsent_)
        return;
    unsigned lines = 0;
    int error = 0;
    try {
        error = os_.GetModemLines(SerialHandle, lines);
    } catch (...) {
        error = EIO;
    }
    if (error != 0) {
        // ENOTTY or EINVAL: a pseudo-terminal, a Bluetooth port, a driver
        // without the lines; anything else is the port failing, which its
        // next read tells. Either way there are no lines to show, and no
        // message: the link itself still works.
        modemLinesAbsent_ = true;
        ShowModemLines(std::nullopt);
        return;
    }
    ShowModemLines(lines & (kModemCts | kModemDsr | kModemDcd | kModemRi));
}

void SerialLink::ShowModemLines(std::optional<unsigned> lines)
{
    if (lines == modemLines_)
        return;
    modemLines_ = lines;
    if (events_)
        events_->ModemLinesChanged(lines);
}

int SerialLink::SetModemLines(int handle, const SerialLine& line)
{
    unsigned drop = 0;
    unsigned raise = 0;
    auto sort = [&](const std::optional<bool>& wanted, unsigned bit) {
        if (wanted)
            (*wanted ? raise : drop) |= bit;
    };
    sort(line.dtr, kModemDtr);
    // With RTS/CTS the driver drives RTS itself.
    if (line.flow != FlowControl::RtsCts)
        sort(line.rts, kModemRts);
    // Dropping first: at no moment are more lines up than asked for.
    for (const auto& [mask, on] : {std::pair{drop, false}, std::pair{raise, true}}) {
        if (mask == 0)
            continue;
        const int error = os_.SetModemLines(handle, mask, on);
        // A port without modem lines (a pseudo-terminal) has nothing to set.
        if (error != 0 && error != ENOTTY && error != EINVAL)
            return error;
    }
    return 0;
}

void SerialLink::ApplyLineControls(const SerialLine& line)
{
    const int handle = SerialHandle;
    if (status_.LinkState != SerialOnline || handle < 0)
        return;
    // Only what changed: a line left as it was is not touched again.
    SerialLine changed;
    changed.flow = LineInForce.flow;
    if (line.dtr != LineInForce.dtr)
        changed.dtr = line.dtr;
    if (line.rts != LineInForce.rts)
        changed.rts = line.rts;
    try {
        if (line.keepDtr && line.keepDtr != LineInForce.keepDtr) {
            PortSettings settings;
            if (os_.GetSettings(handle, settings) == 0) {
                settings.ControlFlags = WithHangup(settings.ControlFlags, *line.keepDtr);
                os_.SetSettings(handle, settings);
            }
        }
        SetModemLines(handle, changed);
    } catch (...) {
        // Like BREAK: a line that cannot be set changes nothing else.
    }
    LineInForce.dtr = line.dtr;
    LineInForce.rts = line.rts;
    LineInForce.keepDtr = line.keepDtr;
}

void SerialLink::FailInUse(const QString& text, int error)
{
    // A write that stalled leaves an adapter that is still there; every
    // other failure in use means the port itself went.
    if (error != ETIMEDOUT)
        adapterLost_ = true;
    held_.clear();
    QString help;
    {
        std::lock_guard lock(portLock_);
        status_.LinkState = Offline;
        SerialClose();
        help = InUseFailureHelp(device_, error);
    }
    status_.PendingErrorText.Set(text, help);
}

QString SerialLink::UnpluggedHelp() const
{
    return InUseFailureHelp(device_, ENODEV);
}

void SerialLink::SerialClose()
{
    const int handle = SerialHandle.exchange(-1);
    if (handle < 0)
        return;
    try {
        os_.Close(handle);
    } catch (...) {
        // The descriptor is given up either way.
    }
}

void SerialLink::SerialSetBreak()
{
    SetBreakLine(true);
}

void SerialLink::SerialClearBreak()
{
    SetBreakLine(false);
}

void SerialLink::SetBreakLine(bool on)
{
    const int handle = SerialHandle;
    if (handle < 0)
        return;
    try {
        os_.SetBreak(handle, on);
    } catch (...) {
        // A BREAK that cannot be set or released changes nothing else.
    }
}

bool SerialLink::SerialRevalidate()
{
    const int handle = SerialHandle;
    if (handle < 0)
        return false;
    try {
        PortSettings settings;
        return os_.GetSettings(handle, settings) == 0 && os_.SetSettings(handle, settings) == 0;
    } catch (...) {
        return false;
    }
}

QString SerialLink::FailureText(const char* step, int code)
{
    QString system;
    try {
        system = QString::fromLocal8Bit(os_.ErrorText(code)).left(kSystemTextLimit);
    } catch (...) {
        // The message still names the step and the code.
    }
    while (!system.isEmpty() && (system.back().unicode() <= 32 || system.back() == QLatin1Char('.')))
        system.chop(1);
    return QStringLiteral("Serial I/O error: %1 failed\r(%2)  \"%3\"").arg(QLatin1String(step)).arg(code).arg(system);
}
