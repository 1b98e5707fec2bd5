// The main window's timers as the model's plans order them, run on the fake
// clock with no window: the timer due first fires, the clock moved to its
// time, as the event loop would run it; a message a plan brings is closed at
// once.
#pragma once

#include "support/fake_clock.h"
#include "support/terminal_probe.h"

#include <climits>

class WindowTimers {
public:
    WindowTimers(Terminal& terminal, FakeClock& clock) : terminal_(terminal), clock_(clock) {}

    // Fires what is due until `done` holds or `mostMs` have passed on the
    // clock; false when `done` did not come.
    template <typename Done>
    bool RunUntil(Done done, uint32_t mostMs)
    {
        const uint32_t end = clock_.Now() + mostMs;
        while (!done()) {
            const auto next = NextDue();
            if (!next || static_cast<int32_t>(end - clock_.Now()) < next->second)
                return false;
            clock_.Advance(static_cast<uint32_t>(next->second));
            Fire(next->first);
        }
        return true;
    }
    // Everything due within `ms`, then the clock at the end of them.
    void Pass(uint32_t ms)
    {
        const uint32_t end = clock_.Now() + ms;
        RunUntil([] { return false; }, ms);
        clock_.Set(end);
    }
    void Fire(WindowTimer job)
    {
        const WindowPlan plan = terminal_.TimerFired(job);
        if (plan.message) {
            messages.push_back(*plan.message);
            terminal_.MessageClosed();
        }
    }

    // The messages the plans brought, in order.
    std::vector<ParkedMessage> messages;

private:
    std::optional<std::pair<WindowTimer, int>> NextDue() const
    {
        std::optional<std::pair<WindowTimer, int>> soonest;
        for (const WindowTimerRow& row : kWindowTimers) {
            const int left = Parts(terminal_).Schedule().Remaining(row.job);
            if (left >= 0 && (!soonest || left < soonest->second))
                soonest = {row.job, left};
        }
        return soonest;
    }

    Terminal& terminal_;
    FakeClock& clock_;
};
