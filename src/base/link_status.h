// The one connection state and what the links, the pump and the status line
// share about it: the parked error message and the tick counts of the last
// reception, transmission and paste start.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>

enum LinkStates : int32_t {
    Offline = 0,
    SerialCheck = 1,   // the USB watch thread re-validates the open port
    SerialOnline = 2,
    NetworkOnline = 4,
};

// An error found where no box may be shown (a timer tick, a socket event, the
// watch thread), waiting for the next drain tick. A new one replaces the old.
class PendingError {
public:
    void Set(const QString& text)
    {
        std::lock_guard lock(mutex_);
        text_ = text;
    }
    // The waiting text, now cleared; empty when nothing waits.
    QString Take()
    {
        std::lock_guard lock(mutex_);
        QString taken = std::move(text_);
        text_.clear();
        return taken;
    }
    QString Peek() const
    {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    mutable std::mutex mutex_;
    QString text_;
};

struct LinkStatus {
    // Written by the GUI thread and, during SerialCheck, by the USB watch thread.
    std::atomic<int32_t> LinkState{Offline};
    PendingError PendingErrorText;
    uint32_t LastRxTick = 0;     // last serial read that got bytes, or socket read event
    uint32_t LastKeyTick = 0;    // last successful transmission of any kind
    uint32_t PasteStartTick = 0; // restarts the paste pump's byte phase
};
