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
// standard separator. An alternate entry shows as an item of its own after
// the one it stands for, since these menus have no Alt-held variants.
QMenu *makeDocMenu(const std::vector<DocMenuEntry> &entries, QWidget *parent = nullptr);
QList<QAction *> makeDocMenuItems(const std::vector<DocMenuEntry> &entries, QObject *parent);

} // namespace tamb
