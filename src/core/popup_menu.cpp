#include "core/popup_menu.h"

#include "core/link_status.h"

#include <QActionGroup>
#include <QMenu>

namespace {

enum class ItemKind { Command, Submenu, Radio, Separator, Inert };

struct MenuRow {
    const char* name;
    const char* caption;
    ItemKind kind;
    const char* parent; // the submenu it belongs to, or nullptr
    const char* hint;
};

// The popup menu, in menu order.
constexpr MenuRow kPopupMenu[] = {
    {"Item1A", "CONNECT", ItemKind::Command, nullptr, "connect to remote system"},
    {"item1B", "DISCONNECT", ItemKind::Command, nullptr, nullptr},
    {"Item2A", "LOG to file", ItemKind::Command, nullptr, nullptr},
    {"Item2B", "STOP logging", ItemKind::Command, nullptr, nullptr},
    {"Item3A", "paste", ItemKind::Submenu, nullptr, nullptr},
    {"Item3A1", "from clipboard", ItemKind::Command, "Item3A", nullptr},
    {"Item3A2", "from text file", ItemKind::Command, "Item3A", nullptr},
    {"Item3B", "CANCEL paste", ItemKind::Command, nullptr, nullptr},
    {"N1", nullptr, ItemKind::Separator, nullptr, nullptr},
    {"Item4", "display font", ItemKind::Submenu, nullptr, nullptr},
    {"Item4A", "Terminal   9pt  (640 x 288)", ItemKind::Radio, "Item4", nullptr},
    {"Item4B", "Terminal 12pt  (960 x 384)", ItemKind::Radio, "Item4", nullptr},
    {"Item4C", "Terminal 14pt  (800 x 432)", ItemKind::Radio, "Item4", nullptr},
    {"Item4D", "manual", ItemKind::Command, "Item4", nullptr},
    {"Item5", "font colour", ItemKind::Submenu, nullptr, nullptr},
    {"Item5A", "Red", ItemKind::Radio, "Item5", nullptr},
    {"Item5B", "Green", ItemKind::Radio, "Item5", nullptr},
    {"Item5C", "Yellow", ItemKind::Radio, "Item5", nullptr},
    {"Item5D", "Blue", ItemKind::Radio, "Item5", nullptr},
    {"Item5E", "Magenta", ItemKind::Radio, "Item5", nullptr},
    {"Item5F", "Cyan", ItemKind::Radio, "Item5", nullptr},
    {"Item5G", "WHITE", ItemKind::Radio, "Item5", nullptr},
    {"Item6", "dimmable text", ItemKind::Submenu, nullptr, nullptr},
    {"Item6A", "enabled", ItemKind::Radio, "Item6", nullptr},
    {"Item6B", "bright #1", ItemKind::Radio, "Item6", nullptr},
    {"Item6C", "bright #2", ItemKind::Radio, "Item6", nullptr},
    {"Item7", "clear", ItemKind::Submenu, nullptr, nullptr},
    {"Item7A", "GFX layer", ItemKind::Command, "Item7", nullptr},
    {"Item7B", "text layer", ItemKind::Command, "Item7", nullptr},
    {"Item7C", "ring buffer", ItemKind::Command, "Item7", nullptr},
    {"N2", nullptr, ItemKind::Separator, nullptr, nullptr},
    {"Item8", "select and copy", ItemKind::Command, nullptr, nullptr},
    {"Item9", "command window", ItemKind::Command, nullptr, nullptr},
    {"N3", nullptr, ItemKind::Separator, nullptr, nullptr},
    {"Item10", "Tarnwick  -  a terminal for small computers, by Brackwater", ItemKind::Inert, nullptr, nullptr},
};

} // namespace

QMenu* BuildPopupMenu(QWidget* owner, std::map<QString, QAction*>& items,
                      const std::function<void(const QString&)>& onCommand)
{
    auto* PopupMenu1 = new QMenu(owner);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->setToolTipsVisible(true);
    std::map<QString, QMenu*> submenus;
    std::map<QString, QActionGroup*> groups;
    for (const MenuRow& row : kPopupMenu) {
        const QString name = QString::fromLatin1(row.name);
        QMenu* parent = row.parent ? submenus.at(QString::fromLatin1(row.parent)) : PopupMenu1;
        QAction* action = nullptr;
        switch (row.kind) {
        case ItemKind::Separator:
            action = parent->addSeparator();
            break;
        case ItemKind::Submenu: {
            QMenu* submenu = parent->addMenu(QString::fromLatin1(row.caption));
            submenu->setObjectName(name);
            submenus[name] = submenu;
            action = submenu->menuAction();
            break;
        }
        default:
            action = parent->addAction(QString::fromLatin1(row.caption));
            break;
        }
        action->setObjectName(name);
        if (row.hint)
            action->setToolTip(QString::fromLatin1(row.hint));
        if (row.kind == ItemKind::Radio) {
            // One radio group per submenu: checking one item unchecks the others.
            QActionGroup*& group = groups[QString::fromLatin1(row.parent)];
            if (!group)
                group = new QActionGroup(parent);
            action->setCheckable(true);
            group->addAction(action);
        }
        if (row.kind == ItemKind::Command || row.kind == ItemKind::Radio)
            QObject::connect(action, &QAction::triggered, owner, [onCommand, name] { onCommand(name); });
        items[name] = action;
    }
    return PopupMenu1;
}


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
