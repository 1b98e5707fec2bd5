// The quiet hint over the empty screen at start: how to begin. It shows
// while the link is offline and has not been online since the start, and
// goes for good at the first right-click, the first key or a connect.
#pragma once

#include "base/link_status.h"

#include <QString>
#include <cstdint>

class FirstRunHint {
public:
    // What it says, one line a line break.
    static QString Text();

    bool Shown(int32_t linkState) const { return !ended_ && linkState == Offline; }
    // The operator right-clicked or pressed a key.
    void End() { ended_ = true; }
    // The link is in `linkState` now: once online it has been connected.
    void Follow(int32_t linkState)
    {
        if (linkState != Offline)
            ended_ = true;
    }

private:
    bool ended_ = false;
};
