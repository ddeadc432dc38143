#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace tamb {

class FileRowWorkspace;

// The context menu of a file or folder row, as a list computed from the
// row's path, whether it is a folder, and the window's model at the moment
// the menu opens. The file tree and the search results' file rows show it.
namespace FileRowMenu {

struct Entry {
    enum class Kind { Item, Separator };
    Kind kind = Kind::Item;
    std::string title;
    std::string symbol;
    bool enabled = true;
    // Shown in place of the entry before it while Alt is held.
    bool isAlternate = false;
    std::function<void()> action;
};

// What the menu needs beyond the model: opening a folder as a workspace
// (a window that shows it comes forward, else a new one) and showing an
// item in the desktop's file manager.
struct Services {
    std::function<void(const std::string &folder)> openAsWorkspace;
    std::function<void(const std::string &path)> showInFileManager;
};

std::vector<Entry> entries(const std::string &url, bool isDirectory, const std::shared_ptr<FileRowWorkspace> &model,
                           const Services &services);
// A menu of the entries; with `alternates` (Alt held) each alternate
// replaces the entry before it.
QMenu *makeMenu(const std::vector<Entry> &entries, bool alternates, QWidget *parent);
// The titles as the menu shows them, separators as "-" (for checks).
std::vector<std::string> titles(const std::vector<Entry> &entries, bool alternates);

// Shows an item in the desktop's file manager (its folder opened, the item
// selected where the file manager can), else opens its folder.
void showInFileManager(const std::string &path);

} // namespace FileRowMenu
} // namespace tamb
