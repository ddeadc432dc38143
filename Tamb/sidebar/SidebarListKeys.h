#pragma once

#include <optional>
#include <string>

namespace tamb {

// What a sidebar list's owner does for the shared keyboard map. A list that
// has no use for an operation leaves it doing nothing.
class SidebarListHandler {
public:
    virtual ~SidebarListHandler() = default;
    // Section headings answer false.
    virtual bool canSelect(int row) = 0;
    virtual void focusDidChange() {}
    virtual void stepIn(int) {}
    virtual void stepOut(int) {}
    virtual void activate(int) {}
    // `confirm`: ask first (no Ctrl held).
    virtual void deleteRow(int, bool /*confirm*/) {}
    virtual void escape() {}
    virtual bool isEditing() const { return false; }
    virtual std::string filterText() const { return {}; }
    virtual void setFilterText(const std::string &) {}
};

// The keys of the shared map, and the modifiers that count (Ctrl stands
// for the command key, Alt for option, Meta for control).
enum class SidebarListKey { Up, Down, Left, Right, Home, End, PageUp, PageDown, Return, Enter, Delete, ForwardDelete, Escape, Other };
struct SidebarListModifiers {
    bool shift = false;
    bool control = false;
    bool option = false;
    bool command = false;
    bool none() const { return !shift && !control && !option && !command; }
};

struct SidebarListKeyOutcome {
    bool consumed = false;
    // The row the key selects, when it moves the selection.
    std::optional<int> select;
};

// The shared keyboard map of the sidebar lists: arrows walk to the next
// selectable row (Ctrl+arrow to the first or last), Return and Enter
// activate, Right and Left step in and out, Delete deletes (asking unless
// Ctrl is held), Escape clears the filter or else escapes. Home and End
// select the first and last selectable row; Page Up and Page Down move by
// `pageRows` rows (the rows the list shows at once) to the nearest
// selectable row, so the keyboard never leaves the list without a
// selection to step on from. Keys pass through while the list edits
// inline.
SidebarListKeyOutcome handleSidebarListKey(SidebarListKey key, SidebarListModifiers modifiers, int selectedRow, int rowCount,
                                           SidebarListHandler *handler, int pageRows = 1);

} // namespace tamb
