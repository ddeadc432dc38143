/*
 * Decides how a collapsed pane shows its title: layout turns the height into a line budget, offers
 * the title to wrapTitleLines and goes by the strip's proportions when that returns nothing.
 */
#include "window/root/TinyPaneLabel.h"

#include "window/root/TitleWrap.h"

#include <algorithm>
#include <cmath>

namespace tamb {

int TinyPaneLabel::lineBudget(double height, double lineHeight, int tabCount)
{
    const double reserved = tabCount < 2 ? 28 : 41;
    if (!(lineHeight > 0)) return 1;
    // Height 100 with 16-point lines: one tab leaves 72, so 4 lines; three tabs leave 59, so 3.
    const double lines = std::floor((height - reserved) / lineHeight);
    return lines >= 1 ? int(lines) : 1;
}

std::optional<std::string> TinyPaneLabel::tabCountText(int tabCount)
{
    if (tabCount <= 1) return std::nullopt;
    return "+" + std::to_string(tabCount - 1);
}

TinyPaneLabel TinyPaneLabel::layout(const std::string &title, int tabCount, double width, double height,
                                    double lineHeight, const std::function<double(const std::string &)> &measure)
{
    TinyPaneLabel label;
    label.tabCount = tabCountText(tabCount);
    const int budget = lineBudget(height, lineHeight, tabCount);
    if (auto lines = wrapTitleLines(title, budget, width - 12, measure)) {
        label.form = Form::Wrapped;
        label.lines = std::move(*lines);
    } else if (width < height) {
        label.form = Form::Rotated;
        // The row is never shorter than 40, which takes over in strips lower than 56.
        label.rotatedLength = std::max(height - 16, 40.0);
    } else {
        label.form = Form::OneLine;
    }
    return label;
}

} // namespace tamb
