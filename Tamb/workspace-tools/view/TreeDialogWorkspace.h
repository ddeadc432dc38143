#pragma once

#include <functional>
#include <optional>
#include <string>

#include "foundation/Observable.h"
#include "workspace-tools/TreeDialog.h"

namespace tamb {

// What the tree's name sheet presenter needs of its window's model: the
// request it shows, and the file operations that end it. The workspace
// model implements it; the presenter depends on nothing more of it. Main
// thread only.
class TreeDialogWorkspace {
public:
    virtual ~TreeDialogWorkspace() = default;

    // The request the name sheet shows; none while no sheet is asked for.
    virtual const std::optional<TreeDialog> &dialog() const = 0;
    virtual void setDialog(std::optional<TreeDialog> dialog) = 0;
    // Calls `handler` after each change of the request.
    virtual Connection watchDialog(std::function<void()> handler) = 0;

    // The operations a confirmed request ends in; each reports its own
    // failures in the window's warning.
    virtual void createFile(const std::string &name, const std::string &folder) = 0;
    virtual void createFolder(const std::string &name, const std::string &folder) = 0;
    virtual void moveItemToPath(const std::string &item, const std::string &path) = 0;
};

} // namespace tamb
