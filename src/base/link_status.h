// The one connection state and what the links, the pump and the status line
// share about it: the parked error message and the tick counts of the last
// reception, transmission and paste start.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

enum LinkStates : int32_t {
    Offline = 0,
    SerialCheck = 1,   // the USB watch thread re-validates the open port
    SerialOnline = 2,
    NetworkOnline = 4,
};

// A message for the operator and, beneath it, what they can do about it.
struct ParkedMessage {
    QString text;
    QString help;
};

// An error found where no box may be shown (a timer tick, a socket event, the
// watch thread), waiting for the next drain tick. A new one replaces the old.
class PendingError {
public:
    void Set(const QString& text, const QString& help = {})
    {
        std::lock_guard lock(mutex_);
        waiting_ = {text, help};
    }
    // Parks the message only when none waits: for failures of the program's
    // own (the log), which must not push aside a link's message.
    void SetUnlessWaiting(const QString& text, const QString& help = {})
    {
        std::lock_guard lock(mutex_);
        if (waiting_.text.isEmpty())
            waiting_ = {text, help};
    }
    // What the operator can do about the waiting message has changed since
    // it was parked; nothing when none waits.
    void ReplaceHelp(const QString& help)
    {
        std::lock_guard lock(mutex_);
        if (!waiting_.text.isEmpty())
            waiting_.help = help;
    }
    // The waiting message, now cleared; an empty text when nothing waits.
    ParkedMessage TakeMessage()
    {
        std::lock_guard lock(mutex_);
        return std::exchange(waiting_, ParkedMessage{});
    }
    QString Take() { return TakeMessage().text; }
    QString Peek() const
    {
        std::lock_guard lock(mutex_);
        return waiting_.text;
    }
    QString PeekHelp() const
    {
        std::lock_guard lock(mutex_);
        return waiting_.help;
    }

private:
    mutable std::mutex mutex_;
    ParkedMessage waiting_;
};

struct LinkStatus {
    // Written by the GUI thread and, during SerialCheck, by the USB watch thread.
    std::atomic<int32_t> LinkState{Offline};
    PendingError PendingErrorText;
    uint32_t LastRxTick = 0;     // last serial read that got bytes, or socket read event
    uint32_t LastKeyTick = 0;    // last successful transmission of any kind
    uint32_t PasteStartTick = 0; // restarts the paste pump's byte phase
};
