#pragma once

// A list's row menu as the user opens it, for the window tests of the
// lists that have one.

#include "foundation/testing/EventLoop.h"

#include <QtGui/QContextMenuEvent>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

namespace tamb::shell {

// A right click at `at` in the view's viewport as X delivers it on Linux:
// the press, the ask for the menu that follows it, and the release to the
// menu that opened under the pointer, which has taken the pointer by then.
// The menu once it is up; none when no menu showed.
inline QMenu *openRowMenu(QAbstractScrollArea *view, QPoint at)
{
    QTest::mousePress(view->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent ask(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
    QApplication::sendEvent(view->viewport(), &ask);
    if (auto *opened = qobject_cast<QMenu *>(QApplication::activePopupWidget()))
        QTest::mouseRelease(opened, Qt::RightButton, {}, opened->mapFromGlobal(view->viewport()->mapToGlobal(at)));
    else
        QTest::mouseRelease(view->viewport(), Qt::RightButton, {}, at);
    QMenu *menu = nullptr;
    const bool shown = tamb::testing::runUntil([&] {
        menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        return menu && menu->isVisible();
    });
    return shown ? menu : nullptr;
}

// A click on the item of the open `menu` titled `title`; false when it has
// no such item or the item is disabled.
inline bool clickMenuItem(QMenu *menu, const QString &title)
{
    for (QAction *action : menu->actions())
        if (action->text() == title && action->isEnabled()) {
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            return true;
        }
    return false;
}

} // namespace tamb::shell
