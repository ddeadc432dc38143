/*
 * Pure arithmetic on measured card heights: cardBandMaximum gives the budget, which the other
 * functions divide after taking off the fixed cards. Differences are floored at zero, so an
 * overfull band yields no negative share.
 */
#include "assistant/ui/cards/CardBand.h"

#include <algorithm>

#include "assistant/ui/chatview/ChatChromeMetrics.h"

namespace tamb {

double CardBandBudget::fixedHeight(const BandCardHeights &heights)
{
    double sum = 0;
    for (const auto &[key, height] : heights)
        if (key.isFixed()) sum += height;
    return sum;
}

// With a budget of 400, fixed cards of 60 and an error card of 40, the room is 300; another prompt
// measured at 200 reserves only 150, leaving this one 150.
double CardBandBudget::promptCeiling(const BandCard &card, const BandCardHeights &heights, double budget)
{
    double room = budget - fixedHeight(heights);
    if (auto error = heights.find(BandCard::error()); error != heights.end()) room -= error->second;
    room = std::max(room, 0.0);
    double reserved = 0;
    for (const auto &[key, height] : heights)
        if (key.isPrompt() && key != card) reserved += std::min(height, room * 0.5);
    return std::max(room - reserved, 0.0);
}

double cardBandMaximum(double availableHeight, double topInset, bool planApprovalFirst)
{
    const double measured = std::max(availableHeight - topInset - assistantCardComposerReserve - assistantCardPillReserve, 0.0);
    if (!planApprovalFirst) return availableHeight > 0 ? measured : assistantCardMaxHeight;
    return (availableHeight > 0 ? measured + assistantCardComposerReserve
                                : assistantCardMaxHeight + assistantCardComposerReserve) - 8;
}

double errorTextMaximum(double bandMaximum, const BandCardHeights &heights, bool permissionPending, bool questionPending)
{
    const int shares = 1 + (permissionPending ? 1 : 0) + (questionPending ? 1 : 0);
    // With 400, fixed cards of 40 and both prompts pending, the share is 360 / 3 = 120, so the
    // text gets 94.
    const double share = std::max(bandMaximum - CardBandBudget::fixedHeight(heights), 0.0) / shares;
    return std::min(std::max(share - CardBandBudget::errorChrome, 0.0), CardBandBudget::errorTextCeiling);
}

} // namespace tamb
