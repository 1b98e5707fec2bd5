#include "core/popup_menu.h"

#include "core/link_status.h"

PopupMenuState PopupMenuRules(int32_t linkState, bool logging, int32_t pastePos)
{
    PopupMenuState state;
    state.connectVisible = linkState == Offline;
    state.disconnectVisible = linkState != Offline;
    // While the watch thread re-validates the port neither command can run.
    state.disconnectEnabled = linkState != SerialCheck;
    state.logVisible = !logging;
    state.stopLogVisible = logging;
    state.pasteVisible = pastePos == 0;
    state.cancelPasteVisible = pastePos != 0;
    return state;
}
