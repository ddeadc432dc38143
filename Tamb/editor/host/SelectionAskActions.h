#pragma once

#include "foundation/ask/SelectionAskMenu.h"

#include <QtCore/QList>

#include <vector>

class QAction;

namespace tamb {

// The ask items as actions of a context menu, each with its key shown;
// the menu that shows them takes them over.
QList<QAction *> selectionAskActions(const std::vector<SelectionAskMenu::Item> &items);

} // namespace tamb
