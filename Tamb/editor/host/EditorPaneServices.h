#pragma once

#include <memory>

namespace tamb {

class EditorWorkspace;
class EditorCoordinator;
class EditorPane;

// Connects one pane's editor to the window's document services: the git
// change marks of the active tab (read for the edit bookkeeping, drawn in
// the gutter whenever the tab's marks change, refreshed a moment after an
// edit), the language seams the model offers (servers, lint), and the
// caret moves the coordinator records in the navigation history. Holds
// everything weakly; main thread only.
class EditorPaneServices {
public:
    EditorPaneServices(const std::shared_ptr<EditorCoordinator> &coordinator, std::weak_ptr<EditorWorkspace> model,
                       std::weak_ptr<EditorPane> pane);
    ~EditorPaneServices();
    EditorPaneServices(const EditorPaneServices &) = delete;
    EditorPaneServices &operator=(const EditorPaneServices &) = delete;

    // Draws the active tab's marks in the gutter now (after the editor was
    // built or the active tab changed).
    void showActiveMarks();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tamb
