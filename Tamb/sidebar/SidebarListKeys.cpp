/*
 * Maps one key press on a sidebar list to a row to select or to a call on the list's handler. The
 * moving keys only work out a row, which the caller has to apply; the other keys act through the
 * handler and answer no row. An outcome that is not consumed leaves the key to the caller.
 */
#include "sidebar/SidebarListKeys.h"

#include <algorithm>

namespace tamb {

namespace {

// Walks from `from` by `step` and answers the first selectable row; a start outside the list, or
// an empty list, gives none. Without a handler every row counts as selectable.
std::optional<int> search(int from, int step, int rowCount, SidebarListHandler *handler)
{
    for (int row = from; row >= 0 && row < rowCount; row += step)
        if (!handler || handler->canSelect(row)) return row;
    return std::nullopt;
}

bool onlyCommand(const SidebarListModifiers &m) { return m.command && !m.shift && !m.control && !m.option; }

} // namespace

SidebarListKeyOutcome handleSidebarListKey(SidebarListKey key, SidebarListModifiers modifiers, int selectedRow, int rowCount,
                                           SidebarListHandler *handler, int pageRows)
{
    if (handler && handler->isEditing()) return {};
    // An index outside the rows, such as -1, counts as no selection.
    const bool hasSelection = selectedRow >= 0 && selectedRow < rowCount;
    switch (key) {
    case SidebarListKey::Up:
    case SidebarListKey::Down: {
        const bool down = key == SidebarListKey::Down;
        if (onlyCommand(modifiers)) return {true, down ? search(rowCount - 1, -1, rowCount, handler) : search(0, 1, rowCount, handler)};
        if (!modifiers.none()) return {};
        if (down) return {true, search(hasSelection ? selectedRow + 1 : 0, 1, rowCount, handler)};
        // With a heading at row 0 and row 1 selected, Up finds nothing: the key is consumed but no
        // row is answered.
        return {true, search(hasSelection ? selectedRow - 1 : rowCount - 1, -1, rowCount, handler)};
    }
    case SidebarListKey::Home:
    case SidebarListKey::End:
        if (!modifiers.none() && !onlyCommand(modifiers)) return {};
        return {true, key == SidebarListKey::End ? search(rowCount - 1, -1, rowCount, handler) : search(0, 1, rowCount, handler)};
    case SidebarListKey::PageUp:
    case SidebarListKey::PageDown: {
        if (!modifiers.none()) return {};
        const bool down = key == SidebarListKey::PageDown;
        // std::clamp below needs an upper bound of at least 0, which rowCount - 1 is not for an
        // empty list.
        if (rowCount <= 0) return {true, std::nullopt};
        const int step = std::max(1, pageRows);
        // From no selection a page key starts at the end it moves from.
        int target = hasSelection ? selectedRow + (down ? step : -step) : (down ? step - 1 : rowCount - step);
        // With 20 rows and pages of 8, Page Down goes from no selection to 7, then to 15, then to
        // 23, which is cut to 19.
        target = std::clamp(target, 0, rowCount - 1);
        // The nearest selectable row at or beyond the target, else the
        // nearest one back towards where the selection was.
        if (auto row = search(target, down ? 1 : -1, rowCount, handler)) return {true, row};
        return {true, search(target, down ? -1 : 1, rowCount, handler)};
    }
    case SidebarListKey::Return:
    case SidebarListKey::Enter:
    case SidebarListKey::Right:
    case SidebarListKey::Left:
        if (!modifiers.none()) return {};
        if (hasSelection && handler) {
            if (key == SidebarListKey::Right) handler->stepIn(selectedRow);
            else if (key == SidebarListKey::Left) handler->stepOut(selectedRow);
            else handler->activate(selectedRow);
        }
        return {true, std::nullopt};
    case SidebarListKey::Delete:
    case SidebarListKey::ForwardDelete:
        // Command is let through because it does not block the delete but turns `confirm` off.
        if (modifiers.shift || modifiers.control || modifiers.option) return {};
        if (hasSelection && handler) handler->deleteRow(selectedRow, !modifiers.command);
        return {true, std::nullopt};
    case SidebarListKey::Escape:
        // Modifiers are not looked at here. With a filter set, one press only clears it; a press
        // that finds it empty reaches escape().
        if (handler) {
            if (!handler->filterText().empty()) handler->setFilterText("");
            else handler->escape();
        }
        return {true, std::nullopt};
    case SidebarListKey::Other: return {};
    }
    return {};
}

} // namespace tamb
