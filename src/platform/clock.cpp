#include "platform/clock.h"

#include <chrono>
#include <thread>
#include <time.h>

namespace {

uint32_t Milliseconds(clockid_t which)
{
    timespec now{};
    clock_gettime(which, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

} // namespace

uint32_t SteadyClock::GetTickCount()
{
    // A few nanoseconds through the vDSO and, like the system tick it stands
    // in for, a few milliseconds coarse, which every timing rule but the
    // drain's budget allows: the VT interpreter reads it for every sequence.
    return Milliseconds(CLOCK_MONOTONIC_COARSE);
}

uint32_t SteadyClock::PreciseTickCount()
{
    return Milliseconds(CLOCK_MONOTONIC);
}

int64_t Clock::WallClockMs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SteadyClock::Sleep(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
