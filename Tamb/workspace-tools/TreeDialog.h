#pragma once

#include <optional>
#include <string>

namespace tamb {

// A request for a name from the file tree: a new file or folder in a
// folder, or a move of an item to a typed path. The workspace model holds
// one in its `dialog` field while the name sheet is shown.
struct TreeDialog {
    enum class Kind { NewFile, NewFolder, Move };

    Kind kind = Kind::NewFile;
    std::string url;         // the folder (new file / folder) or the item (move)
    std::string initialPath; // move only: "./" + workspace-relative path, or the absolute path

    static TreeDialog newFile(std::string folder) { return {Kind::NewFile, std::move(folder), {}}; }
    static TreeDialog newFolder(std::string folder) { return {Kind::NewFolder, std::move(folder), {}}; }
    static TreeDialog move(std::string item, std::string initialPath)
    {
        return {Kind::Move, std::move(item), std::move(initialPath)};
    }

    // "newFile:", "newFolder:" or "move:" + the path (the item's for a move).
    std::string identity() const;
    bool operator==(const TreeDialog &) const = default;
};

// What the name sheet shows for a request, and its rules for the typed
// text; the view draws it and calls commit().
struct NameEntrySheetModel {
    TreeDialog dialog;

    explicit NameEntrySheetModel(TreeDialog request) : dialog(std::move(request)) {}

    // "New File", "New Folder", or "Move “name”".
    std::string title() const;
    std::string placeholder() const;    // "File name", "Folder name", "Destination path"
    std::string confirmTitle() const;   // "Create" or "Move"
    int width() const;                  // 320, or 480 for a move
    std::string initialName() const;    // the initial path for a move, else empty
    // The confirm button is enabled unless the name is only spaces and tabs.
    static bool isConfirmEnabled(const std::string &name);
    // The name to hand to the file operation (trimmed of white space and
    // newlines), or nothing when that leaves it empty: the sheet then
    // stays open.
    static std::optional<std::string> commit(const std::string &name);
};

} // namespace tamb
