// When the main window drains the receive ring and composes what it shows,
// beside its ticks: a drain soon after bytes reach an empty ring, but not
// sooner than 8 ms after the last drain began, and a composition (labels,
// cursor and layers together) at most once a frame. A frame is 16 ms; while
// most of the screen changes from frame to frame (text scrolling past at
// line rate) it is 96 ms: the eye cannot follow a screen that scrolls that
// fast, and each composition costs the X server a copy of all of it. Typing
// and other small changes keep the short frame. A frame that changed only the
// status row does not hold back the next one that brings text or drawing:
// after a byte or a key the row's clocks count milliseconds, and an echo
// should not wait behind them. The rules live here, on the terminal's clock,
// so that tests can step them.
#pragma once

#include <cstdint>

class Clock;

class DrainPacing {
public:
    static constexpr uint32_t kSoonDrainSpacingMs = 8;
    static constexpr uint32_t kFrameMs = 16;
    static constexpr uint32_t kBusyFrameMs = 96;
    // Heavy frames this close to one another, for this long, make the screen busy.
    static constexpr uint32_t kBusyGapMs = 128;
    static constexpr uint32_t kBusyAfterMs = 250;

    explicit DrainPacing(Clock& clock) : clock_(clock) {}

    // A drain began at `tick` (the precise tick): the tick's or a soon one.
    void DrainStarted(uint32_t tick) { lastDrain_ = {true, tick}; }
    // Milliseconds the soon drain waits from now: none once the spacing has
    // passed since the last drain began.
    int SoonDrainDelay();

    // The window composed a frame that changed something; `heavy`: most of
    // the screen; `layers`: it had text or drawing to show, not only the
    // status row.
    void Composed(bool heavy, bool layers);
    // Milliseconds until the next frame may be composed.
    int FrameDelay();
    // The same for a frame with text or drawing to show, which waits only for
    // the last such frame.
    int LayersFrameDelay();
    // Heavy frames have followed one another for a while.
    bool Busy();

private:
    struct Mark {
        bool set = false;
        uint32_t tick = 0;
    };
    int Remaining(const Mark& mark, uint32_t spacing);
    // The frame's length now: the long one while the screen is busy.
    uint32_t FrameSpacing();

    Clock& clock_;
    Mark lastDrain_;
    Mark lastFrame_;
    Mark lastLayersFrame_;
    Mark lastHeavy_;
    Mark busySince_; // the first of a run of heavy frames each close to the one before
};
