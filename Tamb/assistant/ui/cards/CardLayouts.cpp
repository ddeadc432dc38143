/*
 * Does the cards' geometry as plain arithmetic on doubles, keeping no state. In CardViews,
 * CardInlineActionLayout takes its size hint and height from the inline fit, and CappedScroll its
 * height from the capped height.
 */
#include "assistant/ui/cards/CardLayouts.h"

#include <algorithm>
#include <limits>

namespace tamb {

InlineActionFit inlineActionFit(double bodyLineWidth, double spacing, double rowSpacing,
                                std::optional<double> proposedWidth, double actionWidth, double actionHeight,
                                const std::function<double(double)> &bodyHeightAt)
{
    const double need = bodyLineWidth + spacing + actionWidth;
    InlineActionFit fit;
    // An endless body width, as singleLineWidth gives for text with a line break, still yields a
    // finite width here: the cap.
    fit.width = proposedWidth ? *proposedWidth : std::min(need, inlineActionWidthCap);
    if (need <= fit.width) {
        fit.sharesLine = true;
        fit.bodyWidth = fit.width - spacing - actionWidth;
        fit.height = std::max(bodyHeightAt(fit.bodyWidth), actionHeight);
    } else {
        fit.bodyWidth = fit.width;
        fit.height = actionHeight + rowSpacing + bodyHeightAt(fit.bodyWidth);
    }
    return fit;
}

double cappedHeight(double maxHeight, double contentHeight, std::optional<double> proposedHeight)
{
    const double proposed = proposedHeight.value_or(std::numeric_limits<double>::infinity());
    return std::max(std::min({proposed, std::max(maxHeight, 0.0), contentHeight}), 0.0);
}

double permissionDetailCap(double maxHeight, double headerHeight, double footerHeight)
{
    // A header of 20 and a footer of 30 reserve 20 + 30 + 12 + 18 = 80, so a card of 300 leaves
    // its detail 220.
    const double reserve = headerHeight > 0 && footerHeight > 0 ? headerHeight + footerHeight + 12 + 18 : permissionDetailReserve;
    return std::max(maxHeight - reserve, 0.0);
}

double questionAreaCap(double maxHeight, bool restored)
{
    return std::max(maxHeight - (restored ? 102 : 80), 44.0);
}

} // namespace tamb
