#pragma once

// The window as a document's rendered preview sees it: files and links
// opened from the page, the menus of its links and selection, its pane
// made active and the paths it names its document by. The model owns it
// and hands it to the previews; its bodies are in AppModelPreviewWorkspace.cpp.

#include <memory>

#include "preview/PreviewWorkspace.h"

namespace tamb {

struct AppModelCore;
class AppModelFileOpens;
class AppModelLinks;
class AppModelPanes;
class AppModelSidebar;

class AppModelPreviewFace final : public PreviewWorkspace {
public:
    // What the previews ask of the window beyond its pieces: the link and
    // commit opens, the selection's ask items, the pane made active, and
    // the folder's paths. The model answers.
    class Window {
    public:
        virtual ~Window() = default;
        virtual void openLink(const std::string &link, const std::shared_ptr<EditorPane> &pane, OpenLanding landing) = 0;
        virtual void showCommit(const BlameCommit &commit, const std::string &url) = 0;
        virtual std::vector<SelectionAskMenu::Item> selectionAskMenuItems(const std::shared_ptr<EditorPane> &pane) = 0;
        virtual void activatePane(std::shared_ptr<EditorPane> pane) = 0;
        virtual bool isInWorkspace(const std::string &url) const = 0;
        virtual std::string relativePath(const std::string &url) const = 0;
    };

    AppModelPreviewFace(const AppModelCore &core, AppModelFileOpens &fileOpens, const AppModelLinks &links, AppModelPanes &panes,
                        AppModelSidebar &sidebar, std::unique_ptr<Window> window);
    ~AppModelPreviewFace() override;
    AppModelPreviewFace(const AppModelPreviewFace &) = delete;
    AppModelPreviewFace &operator=(const AppModelPreviewFace &) = delete;

    void openLinkedFile(const std::string &path) override;
    void openPageFile(const std::string &path, bool newTab) override;
    void followPreviewLink(const std::string &link, const std::shared_ptr<EditorPane> &pane, OpenLanding landing) override;
    bool previewLinkTargetsFile(const std::string &link, const EditorPane &pane) const override;
    std::optional<std::string> previewLinkFilePath(const std::string &link, const EditorPane &pane) const override;
    void showPreviewCommit(const BlameCommit &commit, const std::string &url) override;
    std::vector<SelectionAskMenu::Item> previewAskMenuItems(const std::shared_ptr<EditorPane> &pane) override;
    std::vector<DocMenuEntry> previewLinkMenuEntries(const std::string &link, const std::shared_ptr<EditorPane> &pane) override;
    void activatePreviewPane(std::shared_ptr<EditorPane> pane) override;
    std::string previewedDocumentPath(const std::string &url) const override;
    std::optional<std::string> previewWorkspaceRoot() const override;

private:
    const AppModelCore &m_core;
    AppModelFileOpens &m_fileOpens;
    const AppModelLinks &m_links;
    AppModelPanes &m_panes;
    AppModelSidebar &m_sidebar;
    std::unique_ptr<Window> m_window;
};

} // namespace tamb
