#pragma once

#include <vector>

class QWidget;

namespace tamb {

// The widgets under `root` (not `root` itself) that Tab stops at, in the
// order their layouts place them: each widget's laid-out children first,
// then the children no layout holds, each followed by its own. Windows of
// their own (popups, panels) are left out, as are widgets that hand their
// focus to a proxy. With `shownOnly`, hidden or disabled widgets and what
// lies under a hidden one are left out too.
//
// Qt puts a widget made later at the end of the window's Tab chain, after
// everything below it; views that make rows afresh walk or restore their
// Tab order through this list instead.
std::vector<QWidget *> tabStopsInLayoutOrder(QWidget *root, bool shownOnly);

} // namespace tamb
