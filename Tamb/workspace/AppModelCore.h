#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Uuid.h"
#include "foundation/panes/PaneLayout.h"
#include "workspace/AppModelServices.h"
#include "workspace/WorkspaceState.h"

namespace tamb {

class EditorPane;
class FileNode;
class WorkspaceFileIndex;

// The state of one window that its pieces all read and change: where its
// services come from, the folder and the record the store keeps of it, the
// panes of tabs with their layout and focus. The window model owns it and
// hands it to each piece as the piece is made; its observed parts change
// only through the model's setters, which tell `changed`.
struct AppModelCore {
    explicit AppModelCore(AppModelServices services);
    ~AppModelCore();
    AppModelCore(const AppModelCore &) = delete;
    AppModelCore &operator=(const AppModelCore &) = delete;

    AppModelServices services;
    // The folder's listing, shared by quick open, the mention ranker and
    // the links; made with the model.
    std::unique_ptr<WorkspaceFileIndex> fileIndex;
    std::shared_ptr<FileNode> root;
    std::vector<std::shared_ptr<EditorPane>> panes;
    Uuid activePaneID;
    std::optional<Uuid> activeDocumentPaneID;
    PaneLayout layout = PaneLayout::leaf(Uuid::random());
    std::set<Uuid> collapsedPanes;
    std::optional<std::string> workspaceRoot;
    WorkspaceState workspace;
    // While a restore rebuilds the panes.
    bool restoring = false;
    // The store's key of a window without a folder.
    std::string untitledStoreKey;
    // The tab whose editor takes the keyboard once it shows it.
    std::optional<Uuid> focusEditorOnSelect;
};

} // namespace tamb
