// The status row, caption and cursor block of the main window, refreshed at
// the start of every 15 ms tick from a snapshot of the terminal's state. It
// writes to the view only what changed since it last wrote.
#pragma once

#include "base/grid.h"
#include "base/link_status.h"
#include "link/serial_line.h"

#include <QColor>
#include <QPoint>
#include <QSize>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What the refresh shows, read from the model at the start of the tick.
struct StatusSnapshot {
    uint32_t tick = 0; // now, for the blink
    int32_t linkState = Offline;
    uint8_t lastChar = 0;
    uint8_t lastKey = 0;
    int cursorColumn = 1;
    int cursorRow = 1;
    // The cursor moved or printed since the blink last looked.
    bool cursorActive = false;
    uint64_t msSinceRx = 0;
    uint64_t msSinceKey = 0;
    uint64_t msSincePasteStart = 0;
    uint32_t ringBytes = 0;
    bool logging = false;
    int32_t pasteSize = 0;
    int32_t pastePos = 0;
    int mouseColumn = -1;
    int mouseRow = -1;
    int currentFg = 7;
    int currentBg = 0;
    int topMargin = 1;
    int bottomMargin = kRows;
    bool mouseReporting = false;
    int mouseMode = 0;
    // Rows the window looks back into the history; 0 while it shows the live screen.
    int historyBack = 0;
    bool cursorHidden = false; // the remote side hid it (CSI ? 25 l)
    // The adapter a reconnect waits for; empty when none is waited for.
    QString waitingFor;
    QString serialPortName;
    uint32_t serialBaud = 0;
    SerialLine serialLine; // in force on the open port
    bool outputHeld = false; // flow control holds bytes back
    // And the room behind the hold is full: since it filled, this many keys
    // were refused and answers dropped.
    bool outputFull = false;
    uint32_t keysRefused = 0;
    uint32_t answersDropped = 0;
    // CTS, DSR, DCD and RI of the open port (a mask of kModemCts ...); empty
    // when its driver has none.
    std::optional<unsigned> modemLines;
    QString host;
    uint16_t port = 0;
    // A serial server's port as it reports it ("115200 7E1"); empty on a
    // link without RFC 2217, or before the server has answered.
    QString remoteLine;
    // The link is the demo machine's, started by the program itself.
    bool demo = false;
    // A session is recorded into `recordingFile`, which holds `recordedBytes`.
    bool recording = false;
    uint64_t recordedBytes = 0;
    QString recordingFile;
    // The file transfer that runs, as the link label's hint names it; empty when none.
    QString transfer;
};

// What a refresh did that the model must take note of.
struct StatusRefreshed {
    // The blink turned and took in the cursor's activity mark, which starts afresh.
    bool activitySeen = false;
    // The caption turned to offline, which forgets the serial port's name and rate.
    bool shownOffline = false;
};

// What the refresh writes to. Labels are numbered 1..9: Label1..Label8, then
// HistoryLabel, which shows how far back the window looks.
class StatusView {
public:
    virtual ~StatusView() = default;
    virtual void SetLabelText(int label, const QString& text) = 0;
    virtual void SetLabelVisible(int label, bool visible) = 0;
    virtual void SetLabelColor(int label, const QColor& colour) = 0;
    // The text shown on hover; a view without hints ignores it.
    virtual void SetLabelHint(int /*label*/, const QString& /*hint*/) {}
    virtual void SetWindowCaption(const QString& caption) = 0;
    virtual void SetApplicationTitle(const QString& title) = 0;
    virtual void SetCursorVisible(bool visible) = 0;
    virtual void SetCursorPosition(const QPoint& topLeft) = 0;
    // The text layer's top-left corner in the window, and the cursor block's size.
    virtual QPoint TextOrigin() const = 0;
    virtual QSize CursorSize() const = 0;
    virtual bool CommandWindowVisible() const = 0;
    virtual void SetCommandWindowStatus(const QString& text) = 0;
    // Whether anything was written since the last call: a frame to compose.
    // A view that keeps no count says yes.
    virtual bool TakeWritten() { return true; }
};

namespace StatusColours {
inline const QColor Silver{192, 192, 192};
inline const QColor Aqua{0, 255, 255};
inline const QColor Yellow{255, 255, 0};
inline const QColor Red{255, 0, 0};
inline const QColor Lime{0, 255, 0};
inline const QColor Orange{255, 165, 0};
} // namespace StatusColours

// --- the texts, one function each
std::string LastCharText(uint8_t lastChar, int row, int column, uint8_t lastKey);
// 042ms, 01.2s, >1min.
std::string ElapsedText(uint64_t ms);
// Milliseconds from `ms` elapsed until ElapsedText next reads differently
// (UINT32_MAX: never again).
uint32_t ElapsedTextSteady(uint64_t ms);
// Per cent of the ring in use, 0..99, and its text and colour.
int RingPercent(uint32_t bytes);
std::string RingText(int percent);
QColor RingColour(int percent);
// Characters left to paste, held to 0..999999: [000009].
std::string PasteCountText(int64_t pasteSize, int64_t pastePos);
QColor PasteCountColour(uint64_t msSincePasteStart);
// The mouse cell, an unknown or off-grid one held to the grid: (01,01).
std::string MouseCellText(int column, int row);
// How far back the window looks: -120.
std::string HistoryBackText(int lines);
std::string CommandStatusText(int fg, int bg, int topMargin, int bottomMargin, bool mouseReporting, int mouseMode);

// The link label and its hint: "online", and on a serial port the line in
// force, in the text when it is not 8N1 without flow control, and in the hint
// always, with the word that the remote side holds the output (and that it
// is full, with what was refused), and the modem lines; while a lost
// adapter is waited for, "waiting for" and its name.
QString LinkLabelText(const StatusSnapshot& now);
QString LinkLabelHint(const StatusSnapshot& now);
// "CTS on, DSR off, DCD on, RI off".
QString ModemLinesText(unsigned lines);

struct LinkCaption {
    QString caption;
    QString title;
};
LinkCaption OfflineCaption();
LinkCaption SerialCaption(const QString& portName, uint32_t baud);
// `remoteLine`: a serial server's port, shown after the address.
LinkCaption NetworkCaption(const QString& host, uint16_t port, const QString& remoteLine = {});
// The demo machine is named, not its loopback address and passing port.
LinkCaption DemoCaption();
// "recording 12.5 KiB": the title's word that a session is recorded, and its size.
QString RecordingText(uint64_t bytes);
// The caption and title with that word after the link's own.
LinkCaption WithRecording(LinkCaption caption, const QString& recording);

class StatusLine {
public:
    StatusRefreshed Refresh(const StatusSnapshot& now, StatusView& view);

    // Milliseconds from the snapshot's tick until a refresh would write
    // something though nothing but time has passed: the blink's next phase,
    // and the next change of an elapsed-time label while they are shown.
    uint32_t QuietFor(const StatusSnapshot& now) const;

    // Forgets what the view shows (a view rebuilt from scratch): the next
    // refresh writes every text, visibility, colour and place again.
    void Forget();

    bool BlinkPhase = false;
    bool ShownBlinkPhase = false;
    int32_t ShownLinkState = -1;
    // The serial server's line the caption shows: it comes after connect.
    QString ShownRemoteLine;
    // The recording's word the caption shows; empty while none runs.
    QString ShownRecording;

private:
    // True when the text differed and was written.
    bool WriteText(StatusView& view, int label, std::string_view text);
    void WriteVisible(StatusView& view, int label, bool visible);
    void WriteHint(StatusView& view, int label, const QString& hint);
    // True when the caption turned to offline.
    bool Caption(const StatusSnapshot& now, StatusView& view);

    // Step 2's link label while a lost adapter is waited for.
    void LinkLabel(const StatusSnapshot& now, StatusView& view);

    static constexpr int kLabels = 9;
    std::array<std::optional<std::string>, kLabels> shownText_;
    std::array<std::optional<bool>, kLabels> shownVisible_;
    std::array<std::optional<QString>, kLabels> shownHint_;
    std::optional<bool> blinkVisible_; // what the blink last asked for
    std::optional<bool> shownCursorVisible_;
    std::optional<QPoint> shownCursorPlace_;
    std::optional<std::string> shownCommandStatus_;
};
