#pragma once

#include "WordloomTextView/base/TextRange.h"

#include <cmath>
#include <memory>

namespace wordloom {

class TextLine;

// One running horizontal glide: the text of `line` after `splitOffset` is
// drawn `offsetX` points from its place, and the offset decays to zero.
struct FragmentGlide {
    std::weak_ptr<TextLine> line; // the glide ends when the line goes away
    TextOffset splitOffset = 0;   // below 1: the whole line moves
    double offsetX = 0;
    double base = 0;
};

// The running vertical glide: fragments resting at or below `thresholdY`
// (within half a point) are drawn `drawnOffset()` lower, `offsetY` rounded
// to whole points, so a frame of the glide moves what is drawn by whole
// pixels and can move the pixels themselves.
struct VerticalGlide {
    double thresholdY = 0;
    double offsetY = 0;
    double base = 0;

    double drawnOffset() const { return std::round(offsetY); }
};

} // namespace wordloom
