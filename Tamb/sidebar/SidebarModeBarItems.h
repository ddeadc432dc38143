#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sidebar/SidebarMode.h"

namespace tamb {

// The mode bar's buttons in display order (Assistant before Tasks), and the
// geometry of its slots: five buttons sharing the width left by four
// 1-point dividers. Plain arithmetic for the painted bar.
struct SidebarModeBarItem {
    SidebarMode mode;
    std::string_view symbol;
    double size;
    bool bold; // bold, else semibold
    std::string_view help;
    std::string_view shortcut;
    double yOffset;

    // "Files (Ctrl+Shift+E)": the title and the shortcut shown only here.
    std::string toolTip() const;
};

struct SidebarModeBar {
    static constexpr double height = 26;
    static constexpr double trackingSlack = 12;
    static constexpr double pillInset = 1;
    static constexpr double dividerWidth = 1;
    static constexpr double dividerHeight = 12;
    static constexpr double cornerRadius = 12;

    static const std::array<SidebarModeBarItem, 5> &items();

    struct Slot {
        SidebarMode mode;
        double minX = 0;
        double maxX = 0;
    };
    // The button slots of a bar this wide, in display order.
    static std::vector<Slot> slots(double width);
    // The slot under a point of the bar (y from the bar's top); a press
    // still counts up to `slack` points above or below the bar.
    static std::optional<SidebarMode> slotMode(const std::vector<Slot> &slots, double x, double y, double slack);
    // The divider before button `index` (1…4) shows only when neither of its
    // neighbours is selected or highlighted: 0.35, else 0.
    static double dividerOpacity(size_t index, SidebarMode selected, const std::optional<SidebarMode> &pressed,
                                 const std::optional<SidebarMode> &flashing);
};

} // namespace tamb
