// The model's record of the main window's timers: which run, when each is
// next due and at what interval, on the terminal's clock. The rules that
// pick the timers ask it ("is the frame already waiting, and for how
// long?") and change it; every change is also an order for the window,
// collected until the call that made it hands them over in its plan.
#pragma once

#include "core/window_plan.h"

class Clock;

class WindowSchedule {
public:
    explicit WindowSchedule(Clock& clock);

    bool Active(WindowTimer job) const { return timer(job).active; }
    int Interval(WindowTimer job) const { return timer(job).interval; }
    // Milliseconds until it is due; -1 when it does not run.
    int Remaining(WindowTimer job) const;

    // The window's timer went off: a periodic one is due again an interval
    // on, a single-shot stops.
    void Fired(WindowTimer job);
    // Due `ms` from now (a periodic timer keeps `ms` as its interval).
    void Start(WindowTimer job, int ms);
    // Due one interval from now.
    void Restart(WindowTimer job) { Start(job, Interval(job)); }
    void Stop(WindowTimer job);
    // Brought forward to `ms` from now, if it would come later or not at all.
    void NoLaterThan(WindowTimer job, int ms);

    // The orders since the last call, into `plan`; then none.
    void HandOver(WindowPlan& plan);

private:
    struct State {
        bool active = false;
        int interval = 0;
        uint32_t due = 0; // the precise tick
    };
    const State& timer(WindowTimer job) const { return timers_[IndexOf(job)]; }
    State& timer(WindowTimer job) { return timers_[IndexOf(job)]; }

    Clock& clock_;
    std::array<State, kWindowTimerCount> timers_{};
    std::array<TimerOrder, kWindowTimerCount> orders_{};
};
