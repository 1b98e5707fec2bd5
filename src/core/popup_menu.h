// What the popup menu shows each time it opens: which connection, logging and
// paste commands apply in the current state. The display marks come from the
// display menu's own rule.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <map>

class QAction;
class QMenu;
class QWidget;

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

// The popup menu with every item in menu order, its submenus and its three
// radio groups; `items` receives each item by name (Item1A, item1B ...), and
// a click on a command or radio item calls `onCommand` with its name.
QMenu* BuildPopupMenu(QWidget* owner, std::map<QString, QAction*>& items,
                      const std::function<void(const QString&)>& onCommand);
