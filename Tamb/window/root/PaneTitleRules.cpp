#include "window/root/PaneTitleRules.h"

#include <algorithm>
#include <cmath>

namespace tamb::PaneTitleRules {

double toggleWidth(int modes) { return modes < 1 ? 0 : modes * segmentWidth + (modes - 1) + 2 * togglePadding; }

double toggleSlotWidth(int modes) { return modes < 1 ? 0 : toggleWidth(modes) + toggleGap; }

double leadingInset(bool closeOffered) { return closeOffered ? 24 : 14; }

bool toggleShown(int modes, double stripWidth, double leading)
{
    if (modes < 1) return false;
    if (stripWidth <= 0) return true;
    return stripWidth - leading - trailingRoom - toggleSlotWidth(modes) >= minimumNameRoom;
}

double titleRoom(double leading, int modes, double stripWidth)
{
    const double toggle = toggleShown(modes, stripWidth, leading) ? toggleSlotWidth(modes) : 0;
    return std::max(0.0, stripWidth - leading - trailingRoom - toggle);
}

std::optional<int> segmentAt(double x, int modes)
{
    if (modes < 1 || x < 0) return std::nullopt;
    const int index = int(x / segmentPitch);
    if (index >= modes) return std::nullopt;
    return index;
}

double stripTitleFraction(bool dark, bool keyWindow, bool hovering)
{
    const double resting = dark ? 1.0 : 0.96;
    const double hovered = dark ? 0.86 : 0.74;
    if (keyWindow) return hovering ? hovered : resting;
    return resting * (hovering ? 0.75 : 0.5);
}

double bandEmphasis(bool dark, bool activeLook, int paneCount, bool paneIsActive, bool hovering)
{
    const double o = dark ? 1.0 : 0.96;
    double m = activeLook ? 1 : 0.5;
    if (paneCount > 1 && !paneIsActive) m /= 2;
    if (!hovering) return o * m;
    if (m < 1) return o * m + (o - o * m) * 0.5;
    return dark ? 0.86 : 0.74;
}

double bandNameInset(bool firstPane, bool sidebarCollapsed, bool hasFolder)
{
    if (!firstPane) return 14;
    // Beside a collapsed sidebar the name follows the sidebar toggle, 2
    // points after it. A window without a folder has no toggle there: its
    // band starts at the window's own edge, with no window buttons before
    // it either, and the name keeps a pane's inset.
    if (sidebarCollapsed) return hasFolder ? 2 : 14;
    return hasFolder ? 14 : 6;
}

} // namespace tamb::PaneTitleRules
