#pragma once

#include <string>

class QFont;

namespace tamb {

// A number in its shortest decimal form: 13, 4.16, 0.5.
std::string shortestNumber(double value);
// "system 14 semibold italic": the family as "system" or "mono" when it is
// the platform's general or fixed font, so dumps read the same everywhere;
// the size in text points.
std::string fontDescription(const QFont &font);

} // namespace tamb
