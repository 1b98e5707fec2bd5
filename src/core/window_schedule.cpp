#include "core/window_schedule.h"

#include "platform/clock.h"

WindowSchedule::WindowSchedule(Clock& clock) : clock_(clock)
{
    // As the window creates them: the periodic ones running from the start.
    const uint32_t now = clock_.PreciseTickCount();
    for (const WindowTimerRow& row : kWindowTimers) {
        State& state = timer(row.job);
        state.interval = row.interval;
        state.active = row.periodic;
        state.due = now + static_cast<uint32_t>(row.interval);
    }
}

int WindowSchedule::Remaining(WindowTimer job) const
{
    const State& state = timer(job);
    if (!state.active)
        return -1;
    // Signed: a timer the event loop has not yet served is overdue, not due
    // in 49 days.
    const auto left = static_cast<int32_t>(state.due - clock_.PreciseTickCount());
    return left > 0 ? left : 0;
}

void WindowSchedule::Fired(WindowTimer job)
{
    State& state = timer(job);
    if (kWindowTimers[IndexOf(job)].periodic && state.active)
        state.due = clock_.PreciseTickCount() + static_cast<uint32_t>(state.interval);
    else
        state.active = false;
}

void WindowSchedule::Start(WindowTimer job, int ms)
{
    State& state = timer(job);
    state.active = true;
    if (kWindowTimers[IndexOf(job)].periodic)
        state.interval = ms;
    state.due = clock_.PreciseTickCount() + static_cast<uint32_t>(ms);
    orders_[IndexOf(job)] = {TimerOrder::Kind::Start, ms};
}

void WindowSchedule::Stop(WindowTimer job)
{
    // Ordered even when the record says it is stopped: a stop is cheap, and
    // the window's timer then stops whatever ran it.
    timer(job).active = false;
    orders_[IndexOf(job)] = {TimerOrder::Kind::Stop, 0};
}

void WindowSchedule::NoLaterThan(WindowTimer job, int ms)
{
    const int remaining = Remaining(job);
    if (remaining < 0 || remaining > ms)
        Start(job, ms);
}

void WindowSchedule::HandOver(WindowPlan& plan)
{
    for (size_t i = 0; i < kWindowTimerCount; ++i) {
        if (orders_[i].kind != TimerOrder::Kind::Keep)
            plan.timers[i] = orders_[i];
        orders_[i] = {};
    }
}
