#include "windows/popup_menu_view.h"

#include <QActionGroup>
#include <QMenu>

PopupMenuView::PopupMenuView(QWidget* owner, std::function<void(const MenuRow&)> onChoose)
    : menu_(new QMenu(owner))
{
    menu_->setObjectName(QStringLiteral("PopupMenu1"));
    menu_->setToolTipsVisible(true);
    std::array<QMenu*, kMenuItems> submenus{};
    std::array<QActionGroup*, kMenuItems> groups{};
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
            submenus[index] = parent->addMenu(QString::fromLatin1(row.caption));
            submenus[index]->setObjectName(QString::fromLatin1(row.name));
            action = submenus[index]->menuAction();
            break;
        default:
            action = parent->addAction(QString::fromLatin1(row.caption));
            break;
        }
        action->setObjectName(QString::fromLatin1(row.name));
        if (row.hint)
            action->setToolTip(QString::fromLatin1(row.hint));
        if (row.kind == ItemKind::Radio) {
            // One radio group per submenu: checking one item unchecks the others.
            QActionGroup*& group = groups[parentIndex];
            if (!group)
                group = new QActionGroup(parent);
            action->setCheckable(true);
            group->addAction(action);
        }
        if (row.kind == ItemKind::Check)
            action->setCheckable(true);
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
        if (row.kind == ItemKind::Check && look.checked) {
            action->setChecked(*look.checked);
        } else if (look.checked && action->isChecked() != *look.checked) {
            // An exclusive group refuses to uncheck its checked item directly.
            QActionGroup* group = action->actionGroup();
            group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
            action->setChecked(*look.checked);
            group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
        }
    }
}
