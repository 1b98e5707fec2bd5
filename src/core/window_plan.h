// What the main window must do after a call into the model: which of its
// timers to start or stop, what of the layers to repaint, whether the layer
// controls need placing anew, and which message to show. The model decides;
// the window applies a plan in one routine and holds no rule of its own
// about when anything runs.
#pragma once

#include "base/link_status.h"
#include "core/session_replay.h"
#include "screen/copy_text.h"

#include <QRect>
#include <array>
#include <cstdint>
#include <optional>

// The main window's timers, each named for its job.
enum class WindowTimer : uint8_t { StatusTick, DrainTick, PasteStep, SoonDrain, Frame, ReplayStep, TransferTick };

struct WindowTimerRow {
    WindowTimer job;
    // The QTimer's object name: the inherited ones keep theirs.
    const char* objectName;
    bool periodic;
    // The interval it starts with; 0 for the single-shots, which wait until
    // the model starts them.
    int interval;
};

// Every timer's interval, in one place. The status tick is the 15 ms tick
// while anything it shows moves, and sleeps longer while nothing does; the
// paste step's interval is the pump's, 100 ms while idle.
inline constexpr int kStatusTickMs = 15;
// While a file transfer runs on a serial line its tick also reads the port,
// at least this often.
inline constexpr uint32_t kTransferPortReadMs = 2;
inline constexpr int kDrainTickMs = 45;
inline constexpr int kPasteIdleMs = 100;
inline constexpr std::array<WindowTimerRow, 7> kWindowTimers = {{
    {WindowTimer::StatusTick, "Timer1", true, kStatusTickMs},
    {WindowTimer::DrainTick, "Timer2", true, kDrainTickMs},
    {WindowTimer::PasteStep, "Timer3", true, kPasteIdleMs},
    {WindowTimer::SoonDrain, "SoonDrain", false, 0},
    {WindowTimer::Frame, "Frame", false, 0},
    // When the next recorded bytes of a replay are due.
    {WindowTimer::ReplayStep, "ReplayStep", false, 0},
    // A file transfer's timeouts and retries, when its Tick is next due.
    {WindowTimer::TransferTick, "TransferTick", false, 0},
}};
inline constexpr size_t kWindowTimerCount = kWindowTimers.size();

constexpr size_t IndexOf(WindowTimer job) { return static_cast<size_t>(job); }

struct TimerOrder {
    enum class Kind : uint8_t { Keep, Start, Stop };
    Kind kind = Kind::Keep;
    // Start: the first time-out this many milliseconds from now; a periodic
    // timer keeps it as its interval.
    int ms = 0;
};

// What of the layers changed since they were last shown.
struct LayerRepaint {
    uint32_t rows = 0; // dirty text rows, bit 0 the top row
    QRect damage;      // overlay pixels
    bool overlayShown = false;
    // The history bar: how many rows of history, and how far back the view is.
    int historyCount = 0;
    int linesBack = 0;

    void Merge(const LayerRepaint& later)
    {
        rows |= later.rows;
        damage |= later.damage;
        overlayShown = later.overlayShown;
        historyCount = later.historyCount;
        linesBack = later.linesBack;
    }
};

struct WindowPlan {
    std::array<TimerOrder, kWindowTimerCount> timers{};
    std::optional<LayerRepaint> repaint;
    // A message for the operator, shown after the call returns; the drain and
    // the timers go on while it is open.
    std::optional<ParkedMessage> message;
    // The cell size or the zoom changed: the window sizes itself anew.
    bool layersResized = false;
    // The copy view opens with this snapshot.
    std::optional<CopyViewContent> openCopyView;
    bool showCommandWindow = false;
    bool showByteMonitor = false;
    // What the window follows from the model after every call.
    bool firstRunHint = false;
    bool copyViewShown = false;
    // The replay bar's state while a replay runs; empty: no bar.
    std::optional<ReplayShown> replay;
    // A file transfer runs: its progress window is shown and follows it.
    bool transferRunning = false;
    // The far side started ZMODEM: the window asks whether to go on, in a
    // box that holds nothing up, has no default button and takes no typed
    // key; the answer goes to Terminal::ZmodemAnswered.
    std::optional<ParkedMessage> zmodemQuestion;
    // The question is void (the far side gave up, the link went): the
    // window closes its box unanswered.
    bool zmodemQuestionWithdrawn = false;

    TimerOrder& Timer(WindowTimer job) { return timers[IndexOf(job)]; }
    const TimerOrder& Timer(WindowTimer job) const { return timers[IndexOf(job)]; }
};
