// What the popup menu shows each time it opens: which connection, logging and
// paste commands apply in the current state. The display marks come from the
// display menu's own rule.
#pragma once

#include <cstdint>

struct PopupMenuState {
    bool connectVisible = false;
    bool disconnectVisible = false;
    bool disconnectEnabled = false;
    bool logVisible = false;
    bool stopLogVisible = false;
    bool pasteVisible = false;
    bool cancelPasteVisible = false;
};

PopupMenuState PopupMenuRules(int32_t linkState, bool logging, int32_t pastePos);
