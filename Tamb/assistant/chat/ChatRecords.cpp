/*
 * Turns a saved place in the transcript into one line of text that can be compared.
 */
#include "assistant/chat/ChatRecords.h"

#include <cmath>
#include <limits>

namespace tamb {

std::string SavedScroll::signature() const
{
    long long offset = 0;
    const double rounded = std::round(rowOffset); // halves away from zero
    // double(max) rounds up to 2^63, which long long cannot hold, so the upper bound must stay
    // strict.
    if (std::isfinite(rounded) && rounded > double(std::numeric_limits<long long>::min())
        && rounded < double(std::numeric_limits<long long>::max()))
        offset = static_cast<long long>(rounded);
    std::string text = rowKey ? *rowKey : std::string("bottom");
    text += "|";
    text += std::to_string(offset);
    text += "|";
    if (mode) text += rawValue(*mode);
    return text;
}

} // namespace tamb
