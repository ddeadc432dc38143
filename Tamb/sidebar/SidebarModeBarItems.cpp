/*
 * Holds the mode bar's fixed button table and the arithmetic built on it: the slots for a width,
 * the mode under a point and the opacity of each divider. All of it follows the order of items(),
 * so moving an entry there moves its slot and changes which dividers its highlight hides.
 */
#include "sidebar/SidebarModeBarItems.h"

#include <algorithm>

namespace tamb {

std::string SidebarModeBarItem::toolTip() const
{
    std::string text(help);
    if (!shortcut.empty()) text += " (" + std::string(shortcut) + ")";
    return text;
}

const std::array<SidebarModeBarItem, 5> &SidebarModeBar::items()
{
    // Shortcuts in the desktop's spelling of the menu's chords.
    static const std::array<SidebarModeBarItem, 5> table{{
        {SidebarMode::Files, "folder", 12.5, false, "Files", "Ctrl+Shift+E", 0},
        {SidebarMode::Search, "magnifyingglass", 13, false, "Find in Workspace", "Ctrl+Shift+F", 0},
        {SidebarMode::Git, "arrow.trianglehead.pull", 12.5, true, "Source Control", "Ctrl+Shift+C", 0},
        {SidebarMode::Assistant, "sparkles", 12.5, false, "Assistant", "Ctrl+Shift+A", -1},
        {SidebarMode::Run, "play.fill", 11, false, "Tasks", "Ctrl+Shift+R", 0},
    }};
    return table;
}

std::vector<SidebarModeBar::Slot> SidebarModeBar::slots(double width)
{
    const auto &table = items();
    const double buttons = double(table.size());
    // A width of 304 leaves 300 for five buttons of 60, giving slots 0–60, 61–121 and so on to
    // 244–304. Below 4 points the buttons get zero width, not a negative one.
    const double buttonWidth = std::max(0.0, (width - dividerWidth * (buttons - 1)) / buttons);
    std::vector<Slot> out;
    double x = 0;
    for (size_t index = 0; index < table.size(); ++index) {
        if (index > 0) x += dividerWidth;
        out.push_back({table[index].mode, x, x + buttonWidth});
        x += buttonWidth;
    }
    return out;
}

std::optional<SidebarMode> SidebarModeBar::slotMode(const std::vector<Slot> &slots, double x, double y, double slack)
{
    if (y < -slack || y > height + slack) return std::nullopt;
    // A slot includes its left edge but not its right, so x = 60 in a bar 304 wide falls on a
    // divider and answers none.
    for (const Slot &slot : slots)
        if (x >= slot.minX && x < slot.maxX) return slot.mode;
    return std::nullopt;
}

double SidebarModeBar::dividerOpacity(size_t index, SidebarMode selected, const std::optional<SidebarMode> &pressed,
                                      const std::optional<SidebarMode> &flashing)
{
    const auto &table = items();
    if (index == 0 || index >= table.size()) return 0;
    // An empty optional equals no mode and so hides nothing. With only Search highlighted,
    // dividers 1 and 2 vanish while 3 and 4 stay.
    for (SidebarMode mode : {table[index - 1].mode, table[index].mode})
        if (mode == selected || mode == pressed || mode == flashing) return 0;
    return 0.35;
}

} // namespace tamb
