#include "core/status_line.h"

#include "base/grid.h"
#include "base/modem_lines.h"

#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

const char kProgramCaption[] = "Tarnwick   (build: 27-dec-2017)      *** TEST VERSION ***";

// The arguments go to snprintf unchecked, so their types must match the format: numbers and C
// strings, not std::string.
template <typename... Args>
std::string Format(const char* format, Args... args)
{
    char buffer[96];
    const int n = std::snprintf(buffer, sizeof buffer, format, args...);
    // snprintf returns the length the full text would have had, or a negative number on failure.
    // The clamp turns these into at most 95 characters or an empty string.
    return std::string(buffer, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

} // namespace

std::string LastCharText(uint8_t lastChar, int row, int column, uint8_t lastKey)
{
    return Format("%.2X  row=%.2d  col=%.2d  key=%.2X", lastChar, row, column, lastKey);
}

// Cuts rather than rounds: 7 reads 007ms, 1000 reads 01.0s and 12345 reads 12.3s.
std::string ElapsedText(uint64_t ms)
{
    if (ms < 1000)
        return Format("%.3dms", static_cast<int>(ms));
    if (ms < 60999)
        return Format("%.2d.%.1ds", static_cast<int>(ms / 1000), static_cast<int>(ms / 100 % 10));
    return ">1min";
}

// Milliseconds until ElapsedText gives another text, so its limits must follow the ones there.
uint32_t ElapsedTextSteady(uint64_t ms)
{
    if (ms < 1000)
        return 1;
    // The tenth turns at the next multiple of 100: at 12345 the text 12.3s holds for 55 ms more.
    if (ms < 60900)
        return static_cast<uint32_t>(100 - ms % 100);
    if (ms < 60999)
        return static_cast<uint32_t>(60999 - ms); // 60.9s until it reads >1min
    // The text does not change again, so this never wins the minimum in QuietFor.
    return UINT32_MAX;
}

// 32768 bytes give 50, and a full 65536 gives 99 instead of 100 to stay at two digits. The product
// is taken in 64 bits so that it cannot overflow.
int RingPercent(uint32_t bytes) { return static_cast<int>(std::min<uint64_t>(uint64_t{bytes} * 100 / 65536, 99)); }

std::string RingText(int percent) { return Format("%.2d%%", percent); }

// Each limit belongs to the higher band: 10 is already Aqua and 70 already Red.
QColor RingColour(int percent)
{
    if (percent < 10)
        return StatusColours::Silver;
    if (percent < 40)
        return StatusColours::Aqua;
    if (percent < 70)
        return StatusColours::Yellow;
    return StatusColours::Red;
}

std::string PasteCountText(int64_t pasteSize, int64_t pastePos)
{
    // Counts down what is left: 1200 with 200 sent reads [001000]. The clamp keeps it at six
    // digits and never negative.
    return Format("[%.6d]", static_cast<int>(std::clamp<int64_t>(pasteSize - pastePos, 0, 999999)));
}

QColor PasteCountColour(uint64_t msSincePasteStart)
{
    // Aqua while a paste has only just started, so the operator sees it begin.
    return msSincePasteStart <= 500 ? StatusColours::Aqua : StatusColours::Lime;
}

std::string MouseCellText(int column, int row)
{
    // A mouse position outside the grid reads as the nearest edge cell.
    return Format("(%.2d,%.2d)", std::clamp(column, 1, kColumns), std::clamp(row, 1, kRows));
}

std::string HistoryBackText(int lines) { return Format("-%d", lines); }

std::string CommandStatusText(int fg, int bg, int topMargin, int bottomMargin, bool mouseReporting, int mouseMode)
{
    // Stays empty while reporting is off, so the mode is then not shown at all.
    const char* mouse = "";
    if (mouseReporting) {
        switch (mouseMode) {
        case 0: mouse = "  X10"; break;
        case 1: mouse = "  SGR"; break;
        case 2: mouse = "  URXVT"; break;
        default: mouse = "  ???"; break;
        }
    }
    return Format("FG=%.1d  BG=%.1d  TM=%.2d  BM=%.2d%s", fg, bg, topMargin, bottomMargin, mouse);
}

QString LinkLabelText(const StatusSnapshot& now)
{
    if (!now.waitingFor.isEmpty())
        return QStringLiteral("waiting for ") + now.waitingFor;
    const QString online = QStringLiteral("online");
    if (now.linkState == NetworkOnline && !now.remoteLine.isEmpty())
        return online + QLatin1Char(' ') + now.remoteLine;
    if (now.linkState != SerialOnline || now.serialLine.PlainFrame())
        return online;
    return online + QLatin1Char(' ') + LineShownText(now.serialLine, false);
}

QString LinkLabelHint(const StatusSnapshot& now)
{
    const QString hint = now.transfer.isEmpty() ? QStringLiteral("online/offline status")
                                                : QStringLiteral("online/offline status: %1 running").arg(now.transfer);
    QString text = hint;
    if (now.linkState == NetworkOnline) {
        QStringList parts;
        if (now.modemLines)
            parts << ModemLinesText(*now.modemLines);
        if (now.outputHeld)
            parts << QStringLiteral("output held by the serial server");
        if (!parts.isEmpty())
            text = hint + QStringLiteral(": ") + parts.join(QStringLiteral("; "));
    }
    if (now.linkState == SerialOnline) {
        text = hint + QStringLiteral(": ") + LineShownText(now.serialLine, true);
        if (now.modemLines)
            text += QStringLiteral("; ") + ModemLinesText(*now.modemLines);
        if (now.outputHeld)
            text += QStringLiteral("; output held by the remote side");
        if (now.outputHeld && now.outputFull)
            text += QStringLiteral(" and full: %1 typed keys refused, %2 answers dropped")
                        .arg(now.keysRefused)
                        .arg(now.answersDropped);
    }
    if (now.recording)
        text += QStringLiteral("; %1 into %2").arg(RecordingText(now.recordedBytes), now.recordingFile);
    return text;
}

QString ModemLinesText(unsigned lines)
{
    QStringList shown;
    for (const ModemLineName& line : kModemInputs)
        shown << QLatin1String(line.name) + QLatin1String((lines & line.mask) ? " on" : " off");
    return shown.join(QStringLiteral(", "));
}

LinkCaption OfflineCaption() { return {QString::fromLatin1(kProgramCaption), QStringLiteral("offline")}; }

LinkCaption SerialCaption(const QString& portName, uint32_t baud)
{
    const QString title = portName + QLatin1Char(':') + QString::number(baud);
    return {title + QLatin1String("   ") + QLatin1String(kProgramCaption), title};
}

LinkCaption NetworkCaption(const QString& host, uint16_t port, const QString& remoteLine)
{
    QString title = host + QLatin1Char(':') + QString::number(port);
    if (!remoteLine.isEmpty())
        title += QLatin1Char(' ') + remoteLine;
    return {title + QLatin1String("   ") + QLatin1String(kProgramCaption), title};
}

LinkCaption DemoCaption()
{
    const QString title = QStringLiteral("demo machine");
    return {title + QLatin1String("   ") + QLatin1String(kProgramCaption), title};
}

QString RecordingText(uint64_t bytes)
{
    QString size;
    if (bytes < 1024)
        size = QStringLiteral("%1 B").arg(bytes);
    else if (bytes < (uint64_t{1} << 20))
        size = QStringLiteral("%1 KiB").arg(static_cast<double>(bytes) / 1024, 0, 'f', 1);
    else
        size = QStringLiteral("%1 MiB").arg(static_cast<double>(bytes) / (1 << 20), 0, 'f', 1);
    return QStringLiteral("recording ") + size;
}

LinkCaption WithRecording(LinkCaption caption, const QString& recording)
{
    if (recording.isEmpty())
        return caption;
    const QString program = QString::fromLatin1(kProgramCaption);
    caption.title += QLatin1String("   ") + recording;
    caption.caption = caption.title + QLatin1String("   ") + program;
    return caption;
}

uint32_t StatusLine::QuietFor(const StatusSnapshot& now) const
{
    // Between 1 and 500: at tick 1730 the next turn is 270 ms away.
    uint32_t quiet = 500 - now.tick % 500; // the blink turns at each half second
    // Offline the two elapsed times are hidden, so their changes need no refresh.
    if (now.linkState != Offline)
        quiet = std::min({quiet, ElapsedTextSteady(now.msSinceRx), ElapsedTextSteady(now.msSinceKey)});
    return quiet;
}

// Makes the next Refresh send the labels and caption again even if their values are the same.
void StatusLine::Forget()
{
    shownText_ = {};
    shownVisible_ = {};
    shownHint_ = {};
    shownCursorVisible_.reset();
    blinkVisible_.reset();
    shownCursorPlace_.reset();
    shownCommandStatus_.reset();
    ShownLinkState = -1;
}

// Returns true only when the text was sent, which callers use to set a colour along with it.
// Labels are numbered from 1, the memory from 0.
bool StatusLine::WriteText(StatusView& view, int label, std::string_view text)
{
    auto& shown = shownText_[label - 1];
    if (shown && *shown == text)
        return false;
    shown.emplace(text);
    view.SetLabelText(label, QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    return true;
}

void StatusLine::WriteVisible(StatusView& view, int label, bool visible)
{
    auto& shown = shownVisible_[label - 1];
    if (shown == visible)
        return;
    shown = visible;
    view.SetLabelVisible(label, visible);
}

void StatusLine::WriteHint(StatusView& view, int label, const QString& hint)
{
    auto& shown = shownHint_[label - 1];
    if (shown == hint)
        return;
    shown = hint;
    view.SetLabelHint(label, hint);
}

bool StatusLine::Caption(const StatusSnapshot& now, StatusView& view)
{
    const int32_t state = now.linkState;
    const QString recording = now.recording ? RecordingText(now.recordedBytes) : QString();
    if (state == ShownLinkState && now.remoteLine == ShownRemoteLine && recording == ShownRecording)
        return false;
    const bool linkChanged = state != ShownLinkState;
    ShownLinkState = state;
    ShownRemoteLine = now.remoteLine;
    ShownRecording = recording;
    LinkCaption caption;
    switch (state) {
    case Offline:
        caption = OfflineCaption();
        WriteVisible(view, 5, false);
        break;
    case SerialOnline:
        caption = SerialCaption(now.serialPortName, now.serialBaud);
        view.SetLabelColor(5, StatusColours::Lime);
        WriteVisible(view, 5, true);
        break;
    case NetworkOnline:
        caption = now.demo ? DemoCaption() : NetworkCaption(now.host, now.port, now.remoteLine);
        view.SetLabelColor(5, StatusColours::Yellow);
        WriteVisible(view, 5, true);
        break;
    default:
        // The USB watch is checking the port: what is shown stays.
        return false;
    }
    caption = WithRecording(caption, recording);
    view.SetWindowCaption(caption.caption);
    view.SetApplicationTitle(caption.title);
    return state == Offline && linkChanged;
}

void StatusLine::LinkLabel(const StatusSnapshot& now, StatusView& view)
{
    // While the USB watch checks the port what is shown stays.
    if (now.linkState == SerialCheck && now.waitingFor.isEmpty())
        return;
    WriteHint(view, 5, LinkLabelHint(now));
    // Colour and visibility are touched only when the text changes, as when a wait begins or ends.
    // At the end of a wait that leaves the link offline the label is hidden below.
    if (!WriteText(view, 5, LinkLabelText(now).toStdString()))
        return;
    if (!now.waitingFor.isEmpty()) {
        view.SetLabelColor(5, StatusColours::Orange);
        WriteVisible(view, 5, true);
        return;
    }
    // The wait is over (or this is the first refresh): the label follows the link again.
    if (now.linkState == SerialOnline)
        view.SetLabelColor(5, StatusColours::Lime);
    else if (now.linkState == NetworkOnline)
        view.SetLabelColor(5, StatusColours::Yellow);
    if (now.linkState != SerialCheck)
        WriteVisible(view, 5, now.linkState == SerialOnline || now.linkState == NetworkOnline);
}

StatusRefreshed StatusLine::Refresh(const StatusSnapshot& now, StatusView& view)
{
    StatusRefreshed refreshed;

    // 1. The blink: on for the first half of every second; a cursor that moved
    // or printed in the last half-second stays shown through an off half.
    BlinkPhase = now.tick % 1000 < 500;
    if (BlinkPhase != ShownBlinkPhase) {
        blinkVisible_ = BlinkPhase || now.cursorActive;
        refreshed.activitySeen = true;
        ShownBlinkPhase = BlinkPhase;
    }
    // The block belongs to the live screen: hidden while the window looks back.
    std::optional<bool> cursorVisible = blinkVisible_;
    if (now.historyBack > 0 || now.cursorHidden)
        cursorVisible = false;
    else if (!cursorVisible && shownCursorVisible_)
        cursorVisible = true; // back from the history before the blink turned
    if (cursorVisible && shownCursorVisible_ != cursorVisible) {
        shownCursorVisible_ = cursorVisible;
        view.SetCursorVisible(*cursorVisible);
    }

    // 2. Caption and title, and the link label's text.
    refreshed.shownOffline = Caption(now, view);
    LinkLabel(now, view);

    // 3..5. Last character and key, time since the last reception and transmission.
    WriteText(view, 1, LastCharText(now.lastChar, now.cursorRow, now.cursorColumn, now.lastKey));
    WriteText(view, 2, ElapsedText(now.msSinceRx));
    WriteVisible(view, 2, now.linkState != Offline);
    WriteText(view, 3, ElapsedText(now.msSinceKey));
    WriteVisible(view, 3, now.linkState != Offline);

    // 6. Ring fill.
    const int percent = RingPercent(now.ringBytes);
    if (WriteText(view, 4, RingText(percent)))
        view.SetLabelColor(4, RingColour(percent));

    // 7. Logging.
    WriteVisible(view, 6, now.logging);

    // 8. Paste progress.
    if (WriteText(view, 7, PasteCountText(now.pasteSize, now.pastePos)))
        view.SetLabelColor(7, PasteCountColour(now.msSincePasteStart));
    WriteVisible(view, 7, now.pastePos != 0);

    // 9. Mouse cell.
    WriteText(view, 8, MouseCellText(now.mouseColumn, now.mouseRow));

    // How far back the window looks, shown only while it does.
    if (now.historyBack > 0)
        WriteText(view, 9, HistoryBackText(now.historyBack));
    WriteVisible(view, 9, now.historyBack > 0);

    // 10. Cursor place; a pending wrap shows the block over column 80.
    const QSize cell = view.CursorSize();
    const QPoint origin = view.TextOrigin();
    const QPoint place(origin.x() + (std::clamp(now.cursorColumn, 1, kColumns) - 1) * cell.width(),
                       origin.y() + (std::clamp(now.cursorRow, 1, kRows) - 1) * cell.height());
    if (shownCursorPlace_ != place) {
        shownCursorPlace_ = place;
        view.SetCursorPosition(place);
    }

    // 11. The command window's status, only while it is open; forgotten while
    // closed, so that opening it shows the values at the next tick.
    if (!view.CommandWindowVisible()) {
        shownCommandStatus_.reset();
        return refreshed;
    }
    std::string status = CommandStatusText(now.currentFg, now.currentBg, now.topMargin, now.bottomMargin,
                                           now.mouseReporting, now.mouseMode);
    if (shownCommandStatus_ != status) {
        view.SetCommandWindowStatus(QString::fromLatin1(status.data(), static_cast<qsizetype>(status.size())));
        shownCommandStatus_ = std::move(status);
    }
    return refreshed;
}
