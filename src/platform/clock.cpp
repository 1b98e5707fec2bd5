#include "platform/clock.h"

#include <chrono>
#include <thread>
#include <time.h>

uint32_t SteadyClock::GetTickCount()
{
    // The precise clock: the drain reads it only every few hundred bytes, so
    // its cost does not matter, and the coarse one moves in steps of a few
    // milliseconds, which would let a drain tick run past its budget by as
    // much.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SteadyClock::Sleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
