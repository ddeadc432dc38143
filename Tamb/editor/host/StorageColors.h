#pragma once

#include "foundation/RGBColor.h"
#include "foundation/TextRange.h"

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/storage/TextAttributes.h"

#include <algorithm>
#include <cmath>

namespace tamb::editor {

// The highlighter speaks sRGB components and tamb ranges; the text storage
// keeps 0xAARRGGBB and engine ranges. A theme colour (0xRRGGBB) survives
// the round trip exactly, so the highlighter's "write only what differs"
// comparison holds for it.

inline wordloom::Rgba storageColor(const RGBColor &color)
{
    auto channel = [](double value) {
        return static_cast<wordloom::Rgba>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
    };
    return (channel(color.alpha) << 24) | (channel(color.red) << 16) | (channel(color.green) << 8) | channel(color.blue);
}

inline RGBColor colorFromStorage(wordloom::Rgba rgba)
{
    return RGBColor{((rgba >> 16) & 0xFF) / 255.0, ((rgba >> 8) & 0xFF) / 255.0, (rgba & 0xFF) / 255.0, ((rgba >> 24) & 0xFF) / 255.0};
}

inline wordloom::TextRange engineRange(TextRange range)
{
    return {static_cast<wordloom::TextOffset>(range.location), static_cast<wordloom::TextOffset>(range.length)};
}

inline TextRange tambRange(wordloom::TextRange range)
{
    return {static_cast<std::ptrdiff_t>(range.location), static_cast<std::ptrdiff_t>(range.length)};
}

} // namespace tamb::editor
