#pragma once

#include "WordloomTextView/layout/Typesetter.h"
#include "WordloomTextView/storage/TextAttributes.h"

#include <memory>
#include <string_view>

namespace wordloom {

// How tall a text view lays a text out, measured off screen and without a
// view: a storage and a layout manager of its own typeset the text's lines
// exactly as a view with the same font, line height and break strategy
// typesets them, so what is measured is what is drawn. One measure serves
// many texts; each call replaces the one before. Main thread only.
class TextHeightMeasure {
public:
    explicit TextHeightMeasure(const BaseTextAttributes &base, double lineHeightMultiplier = 1,
                               LineBreakStrategy strategy = LineBreakStrategy::word);
    ~TextHeightMeasure();
    TextHeightMeasure(const TextHeightMeasure &) = delete;
    TextHeightMeasure &operator=(const TextHeightMeasure &) = delete;

    // The height of a line, as the layout manager estimates it for the font
    // (an empty line is this high).
    double lineHeight();
    // The height of `text` wrapped at `wrapWidth` (at least 1 point): the sum
    // of its lines' typeset heights.
    double height(std::u16string_view text, double wrapWidth);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace wordloom
