// The 32-bit millisecond tick the whole program keeps time by, and the pause.
// Tests replace it with a clock they advance by hand, so that every timing
// rule can be checked without waiting.
#pragma once

#include <cstdint>

class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since some fixed start, wrapping at 2^32 like the system tick.
    virtual uint32_t GetTickCount() = 0;
    // The same count to the millisecond, for the drain's budget: dearer to
    // read, and never compared with GetTickCount's, which may lag it by a
    // few milliseconds.
    virtual uint32_t PreciseTickCount() = 0;
    virtual void Sleep(uint32_t ms) = 0;
    // The wall clock, in milliseconds since 1970 (UTC), for the time stamps
    // an operator reads beside their own watch; never for measuring time,
    // which it may jump by. The real one unless a clock keeps its own.
    virtual int64_t WallClockMs();

    // Elapsed time since `tick`, correct across the 32-bit wrap.
    uint64_t MsSince(uint32_t tick) { return static_cast<uint32_t>(GetTickCount() - tick); }
    uint64_t PreciseMsSince(uint32_t tick) { return static_cast<uint32_t>(PreciseTickCount() - tick); }
};

// The real clock: the low 32 bits of a steady millisecond clock.
class SteadyClock final : public Clock {
public:
    uint32_t GetTickCount() override;
    uint32_t PreciseTickCount() override;
    void Sleep(uint32_t ms) override;
};
