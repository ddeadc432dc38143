/*
 * Filters a menu's key presses so that a plain Up or Down, pressed while no row is active,
 * activates the first checked row that is visible and enabled; other events go on to the menu.
 */
#include "foundation/view/CheckedMenuRow.h"

#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMenu>

namespace tamb {

namespace {

class CheckedRowArrows final : public QObject {
public:
    explicit CheckedRowArrows(QMenu *menu) : QObject(menu), m_menu(menu) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_menu || event->type() != QEvent::KeyPress) return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Down && key->key() != Qt::Key_Up) || key->modifiers() != Qt::NoModifier) return false;
        if (m_menu->activeAction()) return false;
        for (QAction *action : m_menu->actions()) {
            if (!action->isChecked() || !action->isVisible() || !action->isEnabled() || action->isSeparator()) continue;
            m_menu->setActiveAction(action);
            // Taking the event keeps the menu from handling the same arrow and moving on from the
            // row just set.
            return true;
        }
        return false;
    }

private:
    QMenu *m_menu;
};

} // namespace

void startArrowsAtCheckedRow(QMenu *menu)
{
    if (!menu) return;
    menu->installEventFilter(new CheckedRowArrows(menu));
}

} // namespace tamb
