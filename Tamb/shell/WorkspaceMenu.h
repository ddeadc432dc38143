#pragma once

#include <QtCore/QPointer>
#include <QtCore/Qt>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {
class AppModel;
class DefaultsStore;
} // namespace tamb

namespace tamb::shell {

class MenuRouter;

// The recent folders a window can switch to.
namespace WorkspaceMenu {

struct Entry {
    std::string url; // links resolved
    bool isCurrent = false;
    bool isOpenElsewhere = false; // never with isCurrent
    friend bool operator==(const Entry &, const Entry &) = default;
};

inline constexpr std::string_view openElsewhereSuffix = " \u2014 open in another window";
// The shortcut-column text of the entries that a window shows: blanks that
// keep the column free for the window glyph the menu draws there. The glyph
// is painted, not a character: no font on many Linux desktops has one.
inline constexpr std::string_view windowGlyphColumn = "      ";

// The paths stored under `key` that still exist and are folders (or, with
// `folders` false, files), in stored order.
std::vector<std::string> recentFolderURLs(const DefaultsStore &defaults, std::string_view key, bool folders = true);

// One entry per recent folder ("recentFolders"), in the stored order. With
// no `openFolders`, the folders of the router's windows.
std::vector<Entry> entries(const std::optional<std::string> &current, const std::optional<std::vector<std::string>> &openFolders,
                           const MenuRouter &router, const DefaultsStore &defaults);

} // namespace WorkspaceMenu

// Builds and shows the dropdown of one window below its anchor and acts on
// the choice. Holds neither the model nor the anchor.
class WorkspaceMenuController {
public:
    explicit WorkspaceMenuController(MenuRouter &router);
    ~WorkspaceMenuController();

    std::weak_ptr<AppModel> model;
    QPointer<QWidget> anchor;

    // Shows the menu below the anchor, or closes it when it is shown.
    void toggle();
    QMenu *openMenu() const { return m_openMenu; }
    // The menu for `model`'s window; the caller owns it.
    QMenu *makeMenu(AppModel &model);
    // Picking a folder: with Shift, Alt or Ctrl in a new window; else this
    // window switches to it (or brings forward the window that shows it);
    // a window without a folder takes it when it is empty.
    void openRecent(const std::string &url, AppModel &model, Qt::KeyboardModifiers modifiers);

private:
    MenuRouter &m_router;
    QPointer<QMenu> m_openMenu;
    // The context of work queued for after the menu: it goes with this.
    QObject m_guard;
};

} // namespace tamb::shell
