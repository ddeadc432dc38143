#pragma once

class QMenu;

namespace tamb {

// A menu whose rows pick one of several (a mode, a model, an effort) opens
// with no row highlighted; the first Up or Down arrow then lands on the
// checked row rather than on the top or bottom one, so Down and Return keep
// the choice, and the next arrows move on from it. A menu with no checked
// row moves as menus do. The filter is the menu's own and goes with it.
void startArrowsAtCheckedRow(QMenu *menu);

} // namespace tamb
