#pragma once

// The file tree's own operations, as its rows, its title and its name sheet
// ask for them: a row's menu commands, the name sheet's requests and the
// creates and moves that end them, the row renamed in place and the files
// cut or copied. Each runs the file system change, reports a failure in the
// window's warning, makes the tabs and the selection follow a moved item,
// and refreshes the tree. Its bodies are in AppModelFileOperations.cpp. It
// sees the window through its own face.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Observable.h"
#include "workspace-tools/TreeDialog.h"
#include "workspace-tools/view/FileRowWorkspace.h"
#include "workspace-tools/view/TreeDialogWorkspace.h"
#include "workspace/AppModelManagerWindow.h"
#include "workspace/AppModelProperty.h"

namespace tamb {

struct AppModelCore;
struct AppModelHooks;
class AppModelFileOpens;
class AppModelWatcher;
class EditorPane;
class EditorTab;
struct EditorWarning;
enum class SidebarMode;

class AppModelFileRows final : public FileRowWorkspace, public TreeDialogWorkspace {
public:
    // What the file rows ask of their window beyond the shared state, the
    // hooks, the watcher and the file opens: the sidebar's mode and reveal,
    // the tree's selection, the panes a terminal or a save goes to, the
    // warning, the tabs and tree kept in step after a change, the install
    // and the Trash's question. The model answers.
    class Window : public AppModelManagerWindow {
    public:
        virtual SidebarMode sidebarMode() const = 0;
        virtual void revealInSidebar(const std::string &path) = 0;
        virtual void setSelectedURL(std::optional<std::string> url) = 0;
        virtual bool isInWorkspace(const std::string &url) const = 0;
        virtual std::shared_ptr<EditorPane> activePane() const = 0;
        virtual std::shared_ptr<EditorPane> activeDocumentPane() const = 0;
        virtual std::shared_ptr<EditorTab> addTerminalTab(std::shared_ptr<EditorPane> pane, const std::optional<std::string> &directory) = 0;
        virtual void persistTabs() = 0;
        virtual void saveActiveDocument() = 0;
        virtual void installDependencies(const std::string &manifest) = 0;
        virtual void focusActiveTabSoon() = 0;
        virtual void setWarning(EditorWarning warning) = 0;
        virtual void repointTabs(const std::string &oldURL, const std::string &newURL) = 0;
        virtual void refreshFileTree() = 0;
        // Asks whether to move the item (canonical) to the Trash.
        virtual void askToTrash(std::string item) = 0;
    };

    // The files cut or copied in the tree, for the next paste.
    struct FileClipboard {
        std::vector<std::string> urls;
        bool isCut = false;
        friend bool operator==(const FileClipboard &, const FileClipboard &) = default;
    };

    // `hooks` are the window's own (the pasteboard, the first responder),
    // shared with its other pieces; `changed` is the model's, which tells
    // of the folder and of the name sheet's request.
    AppModelFileRows(const AppModelCore &core, const AppModelHooks &hooks, AppModelWatcher &watcher, AppModelFileOpens &fileOpens,
                     Signal<AppModelProperty> &changed, std::unique_ptr<Window> window);
    ~AppModelFileRows() override;
    AppModelFileRows(const AppModelFileRows &) = delete;
    AppModelFileRows &operator=(const AppModelFileRows &) = delete;

    // ---- A row's commands ----
    const std::shared_ptr<FileNode> &root() const override;
    Connection watchRoot(std::function<void()> handler) override;
    void openFromRow(const std::string &url, Open how) override;
    void installDependencies(const std::string &manifest) override;
    void cutToClipboard(const std::string &item) override;
    void copyToClipboard(const std::string &item) override;
    bool canPaste() const override;
    void paste(const std::string &target) override;
    void duplicateItem(const std::string &item) override;
    bool isDirtyActiveDocument(const std::string &url) const override;
    void saveActiveDocument() override;
    // Their plain-text copy (the pasteboard hook; nothing without one).
    void copyText(const std::string &text) override;
    void copyPath(const std::string &item) override;
    void copyRelativePath(const std::string &item) override;
    void beginRename(const std::optional<std::string> &item) override;
    void beginMove(const std::optional<std::string> &item) override;
    void requestTrash(const std::optional<std::string> &item) override;
    void openTerminalIn(const std::string &directory) override;

    // ---- The name sheet ----
    const std::optional<TreeDialog> &dialog() const override { return m_dialog; }
    void setDialog(std::optional<TreeDialog> dialog) override;
    Connection watchDialog(std::function<void()> handler) override;
    void createFile(const std::string &name, const std::string &folder) override;
    void createFolder(const std::string &name, const std::string &folder) override;
    void moveItemToPath(const std::string &item, const std::string &path) override;

    // ---- Renames, moves and the clipboard ----
    // The row renamed in place.
    const std::optional<std::string> &renamingURL() const { return m_renamingURL; }
    void setRenamingURL(std::optional<std::string> url);
    void renameItem(const std::string &item, const std::string &newName);
    void moveItem(const std::string &item, const std::string &folder);
    const std::optional<FileClipboard> &clipboard() const { return m_clipboard; }
    // The file clipboard holding `itemPath` alone, to copy or (`cut`) to
    // move at the next paste; the desktop's clipboard takes the file too.
    void putOnClipboard(const std::string &itemPath, bool cut);
    // The path Copy Relative Path gives: "." for the folder itself, the
    // last component outside it (links resolved).
    std::string workspaceRelativePath(const std::string &url) const;

private:
    // The window's shared state, owned by the model.
    const AppModelCore &m_core;
    const AppModelHooks &m_hooks;
    AppModelWatcher &m_watcher;
    AppModelFileOpens &m_fileOpens;
    Signal<AppModelProperty> &m_changed;
    std::unique_ptr<Window> m_window;
    // The row renamed in place, the question asked about a file, the files
    // cut or copied.
    std::optional<std::string> m_renamingURL;
    std::optional<TreeDialog> m_dialog;
    std::optional<FileClipboard> m_clipboard;
};

} // namespace tamb
