#pragma once

#include <memory>
#include <optional>

#include "window/PaneGeometry.h"

namespace tamb {

class AppModel;
class EditorPane;

// The smallest size a pane may take before it shows collapsed, on the top
// edge (where the title band lends it room) and below it.
PaneMinimums paneMinimums(const EditorPane &pane);

// The minimums of the model's panes by id (none for a pane the model does
// not hold, or once the model is gone).
PaneMinimumsLookup paneMinimumsLookup(std::weak_ptr<AppModel> model);

} // namespace tamb
