#include "link/serial_link.h"

#include <QStringList>
#include <algorithm>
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

bool ParseWholeNumber(const QString& text, uint32_t& value)
{
    if (text.isEmpty() || text.size() > 10)
        return false;
    uint64_t v = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + static_cast<uint64_t>(c.unicode() - '0');
    }
    if (v > UINT32_MAX)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

} // namespace

std::string SerialDevicePath(const QString& name)
{
    const QString path = name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
    return path.left(kPathLimit).toLocal8Bit().toStdString();
}

bool BuildCommDCB(const QString& mode, PortSettings& settings)
{
    uint32_t baud = settings.Baud;
    tcflag_t size = CS8;
    tcflag_t parity = 0;
    tcflag_t stop = 0;

    const QStringList words = mode.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return false;
    for (const QString& word : words) {
        const qsizetype eq = word.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return false;
        const QString key = word.left(eq).toLower();
        const QString value = word.mid(eq + 1).toLower();
        if (key == QLatin1String("baud")) {
            if (!ParseWholeNumber(value, baud))
                return false;
        } else if (key == QLatin1String("parity")) {
            if (value == QLatin1String("n"))
                parity = 0;
            else if (value == QLatin1String("e"))
                parity = PARENB;
            else if (value == QLatin1String("o"))
                parity = PARENB | PARODD;
            else if (value == QLatin1String("m"))
                parity = PARENB | CMSPAR | PARODD;
            else if (value == QLatin1String("s"))
                parity = PARENB | CMSPAR;
            else
                return false;
        } else if (key == QLatin1String("data")) {
            static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
            if (value.size() != 1 || value[0] < QLatin1Char('5') || value[0] > QLatin1Char('8'))
                return false;
            size = kSizes[value[0].unicode() - '5'];
        } else if (key == QLatin1String("stop")) {
            // termios has no 1.5 stop bits.
            if (value == QLatin1String("1"))
                stop = 0;
            else if (value == QLatin1String("2"))
                stop = CSTOPB;
            else
                return false;
        } else {
            return false;
        }
    }
    // A rate of 0 would hang the line up instead of setting a speed.
    if (baud == 0)
        return false;

    // Raw bytes both ways: no echo, no line editing, no translation of CR or
    // LF, no signals from the data, and no XON/XOFF or RTS/CTS flow control.
    settings.InputFlags &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                             IXANY | IUCLC | IMAXBEL | INPCK);
    if (parity != 0)
        settings.InputFlags |= INPCK;
    settings.OutputFlags &= ~OPOST;
    settings.LocalFlags &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.ControlFlags &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // CLOCAL: a USB adapter without carrier detect must still be usable.
    settings.ControlFlags |= size | parity | stop | CREAD | CLOCAL;
    // A read returns at once with whatever is queued.
    settings.ControlChars[VMIN] = 0;
    settings.ControlChars[VTIME] = 0;
    settings.Baud = baud;
    return true;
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
    adapterLost_ = false;
    const auto tell = [&](const QString& text) {
        if (quietFailure)
            *quietFailure = text;
        else
            dialogs_.MessageDlg(text, MsgType::Error, MsgButtons::Ok);
    };
    const char* step = "CreateFile";
    try {
        int handle = -1;
        if (const int error = os_.Open(SerialDevicePath(name), handle)) {
            tell(FailureText(step, error));
            return false;
        }
        {
            std::lock_guard lock(portLock_);
            SerialHandle = handle;
        }

        PortSettings settings;
        const struct {
            const char* name;
            std::function<int()> run;
        } steps[] = {
            {"SetupComm", [&] { return os_.SetupQueues(handle, kReceiveQueue, kTransmitQueue); }},
            {"GetCommState", [&] { return os_.GetSettings(handle, settings); }},
            {"BuildCommDCB", [&] { return BuildCommDCB(mode, settings) ? 0 : EINVAL; }},
            {"SetCommState", [&] { return os_.SetSettings(handle, settings); }},
            {"SetCommTimeouts", [&] { return os_.SetNonBlocking(handle); }},
        };
        for (const auto& s : steps) {
            step = s.name;
            if (!RunSetupStep(step, s.run, quietFailure)) {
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
        openedMode_ = mode;
        std::lock_guard lock(portLock_);
        status_.LinkState = SerialOnline;
        return true;
    } catch (...) {
        {
            std::lock_guard lock(portLock_);
            SerialClose();
        }
        tell(ExceptionText(step));
        return false;
    }
}

bool SerialLink::RunSetupStep(const char* step, const std::function<int()>& run, QString* quietFailure)
{
    for (;;) {
        const int error = run();
        if (error == 0)
            return true;
        if (quietFailure) {
            *quietFailure = FailureText(step, error);
            return false;
        }
        switch (dialogs_.MessageDlg(FailureText(step, error), MsgType::Warning, MsgButtons::AbortRetryIgnore)) {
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
            FailInUse(FailureText(step, error), true);
            return false;
        }
        const size_t n = static_cast<size_t>(std::clamp(waiting, 0, 255));
        if (n == 0)
            return false;
        step = "ReadFile";
        size_t got = 0;
        if (const int error = os_.Read(handle, buf.Bytes.data(), n, got)) {
            FailInUse(FailureText(step, error), true);
            return false;
        }
        if (got == 0)
            return false;
        buf.Length = static_cast<uint8_t>(std::min(got, n));
        status_.LastRxTick = clock_.GetTickCount();
        return true;
    } catch (...) {
        FailInUse(ExceptionText(step), true);
        return false;
    }
}

bool SerialLink::SerialWrite(ShortString data)
{
    if (SerialWriteBusy || status_.LinkState != SerialOnline)
        return false;
    BusyFlag busy(SerialWriteBusy);
    try {
        if (const int error = WriteAll(data)) {
            FailInUse(FailureText("WriteFile", error), error != ETIMEDOUT);
            return false;
        }
    } catch (...) {
        FailInUse(ExceptionText("WriteFile"), true);
        return false;
    }
    status_.LastKeyTick = clock_.GetTickCount();
    return true;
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

void SerialLink::FailInUse(const QString& text, bool gone)
{
    if (gone)
        adapterLost_ = true;
    {
        std::lock_guard lock(portLock_);
        status_.LinkState = Offline;
        SerialClose();
    }
    status_.PendingErrorText.Set(text);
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
