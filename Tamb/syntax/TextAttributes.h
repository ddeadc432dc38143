#pragma once

#include "syntax/TextSource.h"

#include "foundation/RGBColor.h"
#include "syntax/EmphasisFaces.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tamb::syntax {

// Attributes of a run of text that colouring reads and writes: the text
// storage of a view, or a collector that records the writes of a pass.
// Reads give one value per unit of the range (none where the text has no
// value of its own, and outside the text).
class TextAttributes {
public:
    virtual ~TextAttributes() = default;
    virtual std::vector<std::optional<RGBColor>> foregroundColors(TextRange range) const = 0;
    virtual void setForegroundColor(TextRange range, const RGBColor &color) = 0;
    // Without fonts of its own a target keeps none and ignores font writes.
    virtual std::vector<std::optional<preview::TextFont>> fonts(TextRange range) const
    {
        return std::vector<std::optional<preview::TextFont>>(static_cast<size_t>(std::max<std::ptrdiff_t>(range.length, 0)));
    }
    virtual void setFont(TextRange range, const preview::TextFont &font)
    {
        (void)range;
        (void)font;
    }
};

// Records every write in order, holding nothing to compare with: each
// write is kept. For the targets that are not a text storage (the glide
// colours, the colours of a range handed out).
class RecordingTextAttributes final : public TextAttributes {
public:
    struct Write {
        TextRange range;
        std::optional<RGBColor> color;
        std::optional<preview::TextFont> font;
        friend bool operator==(const Write &, const Write &) = default;
    };
    std::vector<std::optional<RGBColor>> foregroundColors(TextRange range) const override
    {
        return std::vector<std::optional<RGBColor>>(static_cast<size_t>(std::max<std::ptrdiff_t>(range.length, 0)));
    }
    void setForegroundColor(TextRange range, const RGBColor &color) override { writes.push_back({range, color, std::nullopt}); }
    void setFont(TextRange range, const preview::TextFont &font) override { writes.push_back({range, std::nullopt, font}); }

    std::vector<Write> writes;
};

} // namespace tamb::syntax
