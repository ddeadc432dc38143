#pragma once

#include "editor/model/DocMenuEntry.h"

#include <QtCore/QList>

#include <vector>

class QAction;
class QMenu;
class QObject;
class QWidget;

namespace tamb {

// Menus made from plain entries when they are about to show: one action
// per item (running its closure; disabled and checked as the entry says),
// a submenu per submenu (disabled when nothing inside is enabled), the
// standard separator. An alternate entry's action is marked with
// `menuAlternateProperty` and replaces the action before it while Alt is
// held in the open menu (a right click with Alt held belongs to the window
// manager, so the alternates come with Alt pressed once the menu shows).
QMenu *makeDocMenu(const std::vector<DocMenuEntry> &entries, QWidget *parent = nullptr);
QList<QAction *> makeDocMenuItems(const std::vector<DocMenuEntry> &entries, QObject *parent);

// The property that marks an action as the alternate of the one before it.
inline constexpr const char *menuAlternateProperty = "menuAlternate";
// Shows each marked action of `menu` in place of the one before it while
// Alt is held, the one before it otherwise; call again after adding actions.
void applyMenuAlternates(QMenu &menu);

} // namespace tamb
