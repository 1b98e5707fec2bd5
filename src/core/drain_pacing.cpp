/*
 * Turns marks left by DrainStarted and Composed into waits: each delay is a spacing less the time
 * gone since its mark. The caller must report each drain and frame as it happens, or the waits are
 * measured from old marks.
 */
#include "core/drain_pacing.h"

#include "platform/clock.h"

// The precise tick: the spacings are a few milliseconds, finer than the
// coarse one's steps.

int DrainPacing::SoonDrainDelay() { return Remaining(lastDrain_, kSoonDrainSpacingMs); }

void DrainPacing::Composed(bool heavy, bool layers)
{
    const uint32_t now = clock_.PreciseTickCount();
    lastFrame_ = {true, now};
    if (layers)
        lastLayersFrame_ = lastFrame_;
    // One light frame ends the busy run at once, but the last heavy mark stays.
    if (!heavy) {
        busySince_ = {};
        return;
    }
    const bool close = lastHeavy_.set && clock_.PreciseMsSince(lastHeavy_.tick) <= kBusyGapMs;
    if (!close)
        busySince_ = {};
    else if (!busySince_.set)
        busySince_ = lastHeavy_;
    // Moved only after the gap test above, which needs the previous heavy frame.
    lastHeavy_ = {true, now};
}

bool DrainPacing::Busy()
{
    return busySince_.set && clock_.PreciseMsSince(busySince_.tick) >= kBusyAfterMs;
}

uint32_t DrainPacing::FrameSpacing() { return Busy() ? kBusyFrameMs : kFrameMs; }

int DrainPacing::FrameDelay() { return Remaining(lastFrame_, FrameSpacing()); }

int DrainPacing::LayersFrameDelay() { return Remaining(lastLayersFrame_, FrameSpacing()); }

int DrainPacing::Remaining(const Mark& mark, uint32_t spacing)
{
    if (!mark.set)
        return 0;
    const uint64_t elapsed = clock_.PreciseMsSince(mark.tick);
    // With a spacing of 16, 5 ms gone leaves 11.
    return elapsed >= spacing ? 0 : static_cast<int>(spacing - elapsed);
}
