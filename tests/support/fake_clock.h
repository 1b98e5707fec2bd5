// A tick the test moves by hand. `autoAdvance` ms are added after every read,
// which lets a test make work "take time" without sleeping.
#pragma once

#include "platform/clock.h"

#include <atomic>

class FakeClock final : public Clock {
public:
    explicit FakeClock(uint32_t start = 1000) : now_(start), start_(start) {}
    uint32_t GetTickCount() override { return now_.fetch_add(autoAdvance); }
    uint32_t PreciseTickCount() override { return GetTickCount(); }
    void Sleep(uint32_t ms) override { now_ += ms; }
    // The wall clock moves with the tick, from `wallStart` at the start tick.
    int64_t WallClockMs() override { return wallStart + static_cast<uint32_t>(now_ - start_); }
    void Advance(uint32_t ms) { now_ += ms; }
    void Set(uint32_t tick) { now_ = tick; }
    uint32_t Now() const { return now_; }

    uint32_t autoAdvance = 0;
    // 2027-01-02 20:05:00.000 UTC.
    int64_t wallStart = 1798920300000;

private:
    std::atomic<uint32_t> now_;
    uint32_t start_;
};
