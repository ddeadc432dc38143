#pragma once

#include <cmath>

namespace tamb {

// A document view whose scrolling line is its font's line height: the
// wheel scrolls it by three of those lines (1.2 times the font's default
// line height each, rounded).
class StatesItsLineHeight {
public:
    virtual ~StatesItsLineHeight() = default;
    // The default line height of the view's font; 0 without a font.
    virtual double fontDefaultLineHeight() const = 0;
    // The scrolling line: 1.2 × the font's default line height, rounded
    // half away from zero; 16 without a font.
    double scrollingLineHeight() const
    {
        const double line = fontDefaultLineHeight();
        return line > 0 ? std::round(1.2 * line) : 16;
    }
};

} // namespace tamb
