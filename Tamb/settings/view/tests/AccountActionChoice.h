#pragma once

#include <QtCore/QPoint>
#include <QtCore/QString>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>

#include "assistant/accounts/view/AccountControls.h"

namespace tamb::testing {

// Presses an account row's actions button and picks the menu's enabled
// item of that title, as a user does; false, with the menu closed, when
// there is no button, no menu or no such item.
inline bool chooseAccountAction(AccountActionsButton *actions, const QString &title)
{
    if (!actions) return false;
    QTest::mousePress(actions, Qt::LeftButton, {}, QPoint(11, 11));
    QMenu *menu = actions->openMenu();
    if (!menu) return false;
    for (QAction *action : menu->actions())
        if (action->text() == title && action->isEnabled()) {
            menu->close();
            action->trigger();
            return true;
        }
    menu->close();
    return false;
}

} // namespace tamb::testing
