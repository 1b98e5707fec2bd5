// PopupMenu1 built from the menu table: a QAction per row under its object
// name, a QMenu per submenu, a QActionGroup per radio command of a submenu; each
// time the menu opens its items take the look the table's rules give them.
#pragma once

#include "core/popup_menu.h"

#include <array>
#include <functional>

class QAction;
class QMenu;
class QWidget;

class PopupMenuView {
public:
    // A click on a command or radio item calls `onChoose` with its row.
    PopupMenuView(QWidget* owner, std::function<void(const MenuRow&)> onChoose);

    QMenu* Menu() const { return menu_; }
    QAction* Action(MenuId id) const { return actions_[static_cast<size_t>(id)]; }
    // Visibility, enabling and check marks for the terminal's state.
    void Apply(const MenuState& state);

private:
    QMenu* menu_;
    std::array<QAction*, kMenuItems> actions_{};
};
