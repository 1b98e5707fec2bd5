#include "platform/clock.h"

#include <chrono>
#include <thread>
#include <time.h>

uint32_t SteadyClock::GetTickCount()
{
    // The drain tick reads the clock before every byte; the coarse clock is a
    // few nanoseconds through the vDSO and, like the system tick it stands in
    // for, a few milliseconds coarse, which every timing rule here allows.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SteadyClock::Sleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
