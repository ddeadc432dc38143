/*
 * Builds Qt menus from plain entries and swaps alternate actions while Alt is held.
 * makeDocMenuItems turns entries into actions and, for a submenu, goes back through addEntries, so
 * nesting can go to any depth and each level gets its own alternates. One MenuAlternates object
 * per menu, owned by that menu, watches its events and sets which action of each pair is visible.
 */
#include "editor/view/DocMenu.h"

#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMenu>
#include <QtGui/QGuiApplication>

#include "look/glyphs/SymbolImages.h"

namespace tamb {

namespace {

void addEntries(QMenu &menu, const std::vector<DocMenuEntry> &entries)
{
    for (QAction *action : makeDocMenuItems(entries, &menu)) menu.addAction(action);
    applyMenuAlternates(menu);
}

// Swaps a menu's alternates in and out as Alt goes down and up.
class MenuAlternates final : public QObject {
public:
    explicit MenuAlternates(QMenu &menu) : QObject(&menu), m_menu(menu)
    {
        // The class declares no meta-object of its own, so findChild can't tell it from another
        // QObject by type; this name is what applyMenuAlternates finds it by.
        setObjectName(QStringLiteral("menuAlternates"));
        menu.installEventFilter(this);
    }
    void show(bool alternates)
    {
        const QList<QAction *> actions = m_menu.actions();
        // Starts at 1 because an alternate stands in for the action before it; a marked first
        // action has none and is left as it is.
        for (qsizetype index = 1; index < actions.size(); ++index) {
            if (!actions[index]->property(menuAlternateProperty).toBool()) continue;
            actions[index]->setVisible(alternates);
            actions[index - 1]->setVisible(!alternates);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != &m_menu) return false;
        switch (event->type()) {
        // Alt may already be down when the menu opens, with no key press to report it, so the
        // keyboard is asked directly.
        case QEvent::Show: show(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier); break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Alt) {
                show(event->type() == QEvent::KeyPress);
                return true; // Alt alone does not close the menu
            }
            break;
        default: break;
        }
        return false;
    }

private:
    QMenu &m_menu;
};

} // namespace

QList<QAction *> makeDocMenuItems(const std::vector<DocMenuEntry> &entries, QObject *parent)
{
    QList<QAction *> actions;
    for (const DocMenuEntry &entry : entries) {
        auto *action = new QAction(QString::fromStdString(entry.title), parent);
        if (entry.systemImage) {
            const QWidget *host = qobject_cast<const QWidget *>(parent);
            action->setIcon(symbolIcon(*entry.systemImage, host ? host->palette() : QGuiApplication::palette()));
        }
        switch (entry.kind) {
        case DocMenuEntry::Kind::Item:
            action->setEnabled(entry.enabled);
            if (entry.checked) {
                action->setCheckable(true);
                action->setChecked(true);
            }
            // The closure is copied into the connection, so the entries need not outlive this
            // call.
            if (entry.action) QObject::connect(action, &QAction::triggered, action, [run = entry.action] { run(); });
            break;
        case DocMenuEntry::Kind::Submenu: {
            auto *submenu = new QMenu;
            // QAction::setMenu does not take ownership and the submenu has no parent, so its life
            // is tied to the action's here.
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
        if (entry.isAlternate) action->setProperty(menuAlternateProperty, true);
        actions.push_back(action);
    }
    return actions;
}

void applyMenuAlternates(QMenu &menu)
{
    auto *alternates = menu.findChild<MenuAlternates *>(QStringLiteral("menuAlternates"), Qt::FindDirectChildrenOnly);
    // A second call reuses the existing filter, so a menu never gets two; show(false) then hides
    // the alternates added since.
    if (!alternates) alternates = new MenuAlternates(menu);
    alternates->show(false);
}

QMenu *makeDocMenu(const std::vector<DocMenuEntry> &entries, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    addEntries(*menu, entries);
    return menu;
}

} // namespace tamb
