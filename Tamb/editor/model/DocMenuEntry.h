#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

// One entry of a context menu described as a plain value (an item, a
// submenu or a separator), turned into a real menu only when the menu is
// about to show. The tab, document, terminal, diff, chat and link menus
// are built this way, and so are the menus of other views.
struct DocMenuEntry {
    enum class Kind { Item, Submenu, Separator };
    Kind kind = Kind::Separator;
    std::string title;
    std::optional<std::string> systemImage; // a symbol name
    bool enabled = true;
    // Shown in place of the entry before it while Alt is held.
    bool isAlternate = false;
    bool checked = false;
    std::function<void()> action;
    std::vector<DocMenuEntry> entries; // a submenu's

    static DocMenuEntry item(std::string title, std::optional<std::string> systemImage, bool enabled,
                             std::function<void()> action, bool isAlternate = false, bool checked = false);
    static DocMenuEntry submenu(std::string title, std::optional<std::string> systemImage,
                                std::vector<DocMenuEntry> entries);
    static DocMenuEntry separator();

    // An item's own flag; for a submenu, whether anything inside it is
    // enabled (a submenu with nothing enabled shows disabled).
    bool hasEnabledItem() const;
};

} // namespace tamb
