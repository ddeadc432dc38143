#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Observable.h"
#include "workspace-tools/TreeDialog.h"

namespace tamb {

class FileNode;

// What a file or folder row's context menu needs of its window's model:
// the open folder, and the commands of its entries. The workspace model
// implements it; the menu depends on nothing more of it. Main thread only.
class FileRowWorkspace {
public:
    virtual ~FileRowWorkspace() = default;

    // The open folder's node; null without a folder.
    virtual const std::shared_ptr<FileNode> &root() const = 0;
    // Calls `handler` after each change of the open folder.
    virtual Connection watchRoot(std::function<void()> handler) = 0;

    // How a row's file opens: in the active pane's tab, in a tab of its
    // own, or as a preview.
    enum class Open { InPlace, NewTab, Preview };
    virtual void openFromRow(const std::string &url, Open how) = 0;
    // Installs the dependencies a manifest names.
    virtual void installDependencies(const std::string &manifest) = 0;
    // Asks for a name in the name sheet (a new file or folder, a move).
    virtual void setDialog(std::optional<TreeDialog> dialog) = 0;

    virtual void cutToClipboard(const std::string &item) = 0;
    virtual void copyToClipboard(const std::string &item) = 0;
    virtual bool canPaste() const = 0;
    virtual void paste(const std::string &target) = 0;
    virtual void duplicateItem(const std::string &item) = 0;
    // Whether the active document is this file with unsaved edits.
    virtual bool isDirtyActiveDocument(const std::string &url) const = 0;
    virtual void saveActiveDocument() = 0;

    // Puts plain text on the clipboard (nothing where the window has no
    // clipboard of its own).
    virtual void copyText(const std::string &text) = 0;
    virtual void copyPath(const std::string &item) = 0;
    virtual void copyRelativePath(const std::string &item) = 0;

    virtual void beginRename(const std::optional<std::string> &item) = 0;
    virtual void beginMove(const std::optional<std::string> &item) = 0;
    virtual void requestTrash(const std::optional<std::string> &item) = 0;
    // A terminal tab in the active pane, started in `directory`; the tabs
    // are saved.
    virtual void openTerminalIn(const std::string &directory) = 0;
};

} // namespace tamb
