#pragma once

#include <memory>

class QWidget;

namespace tamb {

class AppModel;
class EditorPane;
class PaneDropZones;

// The split drop zones of a pane's text or diff view: the window's drop
// logic, bound to the model and the pane (both held weakly), told by the view
// where the pane's area lies. `view`: the widget the drags arrive at.
std::shared_ptr<PaneDropZones> makeEditorSplitDrop(const std::shared_ptr<AppModel> &model,
                                                   const std::shared_ptr<EditorPane> &pane, QWidget *view);

// Installs the zones above and the test that a drag carries a pane payload
// of this process as the model's hooks, so the text and diff views of its
// panes take pane drops. The hooks hold the model weakly.
void installPaneDropHooks(const std::shared_ptr<AppModel> &model);

} // namespace tamb
