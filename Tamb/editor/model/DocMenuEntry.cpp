/*
 * Builds context menu entries as plain values and tells whether an entry offers anything to
 * choose. Each factory starts from a default entry and sets just the fields its kind uses, so the
 * rest keep the defaults of the struct.
 */
#include "editor/model/DocMenuEntry.h"

#include <algorithm>

namespace tamb {

DocMenuEntry DocMenuEntry::item(std::string title, std::optional<std::string> systemImage, bool enabled,
                                std::function<void()> action, bool isAlternate, bool checked)
{
    DocMenuEntry entry;
    entry.kind = Kind::Item;
    entry.title = std::move(title);
    entry.systemImage = std::move(systemImage);
    entry.enabled = enabled;
    entry.action = std::move(action);
    entry.isAlternate = isAlternate;
    entry.checked = checked;
    return entry;
}

DocMenuEntry DocMenuEntry::submenu(std::string title, std::optional<std::string> systemImage,
                                   std::vector<DocMenuEntry> entries)
{
    DocMenuEntry entry;
    entry.kind = Kind::Submenu;
    entry.title = std::move(title);
    entry.systemImage = std::move(systemImage);
    entry.entries = std::move(entries);
    return entry;
}

// A default entry already has the separator kind, so nothing needs setting.
DocMenuEntry DocMenuEntry::separator() { return DocMenuEntry{}; }

bool DocMenuEntry::hasEnabledItem() const
{
    switch (kind) {
    case Kind::Item: return enabled;
    case Kind::Submenu:
        // Recurses through nested submenus and stops at the first enabled item; an empty submenu
        // gives false.
        return std::any_of(entries.begin(), entries.end(), [](const DocMenuEntry &e) { return e.hasEnabledItem(); });
    case Kind::Separator: return false;
    }
    return false;
}

} // namespace tamb
