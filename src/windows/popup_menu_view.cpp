/*
 * Builds a popup menu from the rows of PopupMenuTable and keeps it in step with the model's state.
 * The constructor makes one action per row, stores it in actions_ under the row's id and hands a
 * chosen row to onChoose. Apply walks the same table again and sets what LookOf says for each row,
 * so it can be called any number of times.
 */
#include "windows/popup_menu_view.h"

#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <map>
#include <utility>

PopupMenuView::PopupMenuView(QWidget* owner, std::function<void(const MenuRow&)> onChoose)
    : menu_(new QMenu(owner))
{
    menu_->setObjectName(QStringLiteral("PopupMenu1"));
    menu_->setToolTipsVisible(true);
    // Filled as the rows are walked, so a submenu's row must stand in the table before the rows
    // that name it as parent; otherwise the parent is still null here.
    std::array<QMenu*, kMenuItems> submenus{};
    std::map<std::pair<size_t, MenuCommand>, QActionGroup*> groups;
    for (const MenuRow& row : PopupMenuTable()) {
        const auto index = static_cast<size_t>(row.id);
        const auto parentIndex = row.parent ? static_cast<size_t>(*row.parent) : 0;
        QMenu* parent = row.parent ? submenus[parentIndex] : menu_;
        QAction* action = nullptr;
        switch (row.kind) {
        case ItemKind::Separator:
            action = parent->addSeparator();
            break;
        case ItemKind::Submenu:
            submenus[index] = parent->addMenu(QString::fromUtf8(row.caption));
            submenus[index]->setObjectName(QString::fromLatin1(row.name));
            action = submenus[index]->menuAction();
            break;
        default:
            action = parent->addAction(QString::fromUtf8(row.caption));
            break;
        }
        action->setObjectName(QString::fromLatin1(row.name));
        if (row.hint)
            action->setToolTip(QString::fromUtf8(row.hint));
        if (row.altKey) {
            // Shown in the menu's shortcut column only. An action of a popup
            // menu alone is never in a shortcut's context, and the widget
            // context narrows it further: the key stays the keyboard's.
            action->setShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(row.altKey)));
            action->setShortcutContext(Qt::WidgetShortcut);
            action->setShortcutVisibleInContextMenu(true);
        }
        action->setCheckable(row.kind == ItemKind::Radio || row.kind == ItemKind::Check || row.kind == ItemKind::Mark);
        if (row.kind == ItemKind::Radio) {
            // One radio group per command of a submenu: checking one item
            // unchecks the others.
            QActionGroup*& group = groups[{parentIndex, row.command}];
            // The lookup inserts a null pointer for a new key, and the reference stores the new
            // group back into the map for the next row.
            if (!group)
                group = new QActionGroup(parent);
            group->addAction(action);
        }
        // The row is captured by reference, so the table's rows must outlive the connection, which
        // ends with the owner. Qt emits triggered when an item is chosen but not on setChecked, so
        // Apply never calls onChoose.
        if (row.command != MenuCommand::None)
            QObject::connect(action, &QAction::triggered, owner, [onChoose, &row] { onChoose(row); });
        actions_[index] = action;
    }
}

void PopupMenuView::Apply(const MenuState& state)
{
    for (const MenuRow& row : PopupMenuTable()) {
        QAction* action = Action(row.id);
        const ItemLook look = LookOf(row, state);
        action->setVisible(look.visible);
        action->setEnabled(look.enabled);
        if (row.enabled == EnabledWhen::LinkFreeWithLrzsz) {
            const QString caption = QString::fromLatin1(row.caption);
            // Built from the row's caption and not the action's present text, so repeated calls
            // don't pile up the suffix.
            action->setText(look.needsLrzsz ? caption + QLatin1String(kNeedsLrzszCaption) : caption);
            action->setToolTip(QString::fromLatin1(look.needsLrzsz ? kNeedsLrzszHint : row.hint));
        }
        if ((row.kind == ItemKind::Check || row.kind == ItemKind::Mark) && look.checked) {
            action->setChecked(*look.checked);
        } else if (look.checked && action->isChecked() != *look.checked) {
            // An exclusive group refuses to uncheck its checked item directly.
            QActionGroup* group = action->actionGroup();
            if (group)
                group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
            action->setChecked(*look.checked);
            // Exclusive again before the next row. If A is checked and the state wants B, with A
            // first, A is unchecked here and B checked at its own row; with B first, checking B
            // already unchecks A, and A's row finds nothing to change.
            if (group)
                group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
        }
    }
}
