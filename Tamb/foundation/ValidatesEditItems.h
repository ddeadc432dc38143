#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// A view that says whether the Edit menu's own items (the ones whose keys
// the menu hands to the focused view: "undo", "redo", "cut", "copy",
// "paste", "selectAll") can act on it now, and what they are called there
// ("Undo Cut"). The menu asks the focused view, then its parents; the first
// answer decides. Without one, an item stays enabled under its own title
// and the view's own key handling decides.
class ValidatesEditItems {
public:
    virtual ~ValidatesEditItems() = default;
    // None leaves the item to the views around it.
    virtual std::optional<bool> editItemEnabled(std::string_view action) const = 0;
    // None leaves the title to the views around it.
    virtual std::optional<std::string> editItemTitle(std::string_view) const { return std::nullopt; }
};

} // namespace tamb
