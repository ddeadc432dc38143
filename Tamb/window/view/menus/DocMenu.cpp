/*
 * Entries become actions by mutual recursion: makeDocMenuItems builds one action per entry and
 * passes a submenu's entries to addEntries, which calls it again with that submenu as parent.
 * Actions made directly through makeDocMenuItems belong to the given parent but sit in no menu
 * until the caller adds them.
 */
#include "window/view/menus/DocMenu.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

namespace tamb {

namespace {

void addEntries(QMenu &menu, const std::vector<DocMenuEntry> &entries)
{
    for (QAction *action : makeDocMenuItems(entries, &menu)) menu.addAction(action);
}

} // namespace

QList<QAction *> makeDocMenuItems(const std::vector<DocMenuEntry> &entries, QObject *parent)
{
    QList<QAction *> actions;
    for (const DocMenuEntry &entry : entries) {
        auto *action = new QAction(QString::fromStdString(entry.title), parent);
        switch (entry.kind) {
        case DocMenuEntry::Kind::Item:
            action->setEnabled(entry.enabled);
            if (entry.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            // The closure is copied into the connection, so the entries may be gone by the time
            // the action is triggered.
            if (entry.action) QObject::connect(action, &QAction::triggered, action, [run = entry.action] { run(); });
            break;
        case DocMenuEntry::Kind::Submenu: {
            auto *submenu = new QMenu;
            // QAction::setMenu takes no ownership and the submenu has no parent, so without this
            // connection it would outlive its action.
            QObject::connect(action, &QObject::destroyed, submenu, [submenu] { submenu->deleteLater(); });
            submenu->setTitle(action->text());
            addEntries(*submenu, entry.entries);
            action->setMenu(submenu);
            action->setEnabled(entry.hasEnabledItem());
            break;
        }
        case DocMenuEntry::Kind::Separator:
            action->setSeparator(true);
            break;
        }
        actions.push_back(action);
    }
    return actions;
}

QMenu *makeDocMenu(const std::vector<DocMenuEntry> &entries, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    addEntries(*menu, entries);
    return menu;
}

} // namespace tamb
