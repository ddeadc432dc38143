#pragma once

#include "editor/model/DocMenuEntry.h"
#include "editor/model/OpenLanding.h"
#include "foundation/ask/SelectionAskMenu.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class EditorPane;
struct BlameCommit;

// What a document tab's rendered preview (markdown or web page) needs of
// its window's model: files and links opened from the page, the menus of
// its links and selection, the pane it sits in made active, and the paths
// it names its document by. The workspace model implements it; the
// previews depend on nothing more of it. Main thread only.
class PreviewWorkspace {
public:
    virtual ~PreviewWorkspace() = default;

    // Opens `path` in the editor as any open does.
    virtual void openLinkedFile(const std::string &path) = 0;
    // Opens a file a web page links to: in its own rendered preview where
    // it has one, in a new tab when asked.
    virtual void openPageFile(const std::string &path, bool newTab) = 0;
    // Follows a link clicked in the preview of `pane`.
    virtual void followPreviewLink(const std::string &link, const std::shared_ptr<EditorPane> &pane, OpenLanding landing) = 0;
    // Whether a link resolves to a file.
    virtual bool previewLinkTargetsFile(const std::string &link, const EditorPane &pane) const = 0;
    // The file a link resolves to, if any.
    virtual std::optional<std::string> previewLinkFilePath(const std::string &link, const EditorPane &pane) const = 0;
    // Shows `commit` of the repository holding `url`.
    virtual void showPreviewCommit(const BlameCommit &commit, const std::string &url) = 0;
    // The ask items of the pane's context menu (none without a selection).
    virtual std::vector<SelectionAskMenu::Item> previewAskMenuItems(const std::shared_ptr<EditorPane> &pane) = 0;
    // The context menu entries of a link in the pane's preview.
    virtual std::vector<DocMenuEntry> previewLinkMenuEntries(const std::string &link, const std::shared_ptr<EditorPane> &pane) = 0;
    virtual void activatePreviewPane(std::shared_ptr<EditorPane> pane) = 0;
    // The path a document is named by when asked about: relative to the
    // workspace inside it, else as it stands.
    virtual std::string previewedDocumentPath(const std::string &url) const = 0;
    virtual std::optional<std::string> previewWorkspaceRoot() const = 0;
};

} // namespace tamb
