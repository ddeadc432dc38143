#pragma once

namespace tamb {

// A document view whose scrolling line is its font's line height: the
// wheel scrolls it by three of those lines (1.2 times the font's default
// line height each, rounded).
class StatesItsLineHeight {
public:
    virtual ~StatesItsLineHeight() = default;
    // The default line height of the view's font; 0 without a font.
    virtual double fontDefaultLineHeight() const = 0;
};

} // namespace tamb
