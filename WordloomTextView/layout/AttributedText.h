#pragma once

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/storage/TextAttributes.h"

#include <string>
#include <vector>

namespace wordloom {

class TextStorage;

struct AttributeSpan {
    TextRange range;
    TextAttributes attributes;
    friend bool operator==(const AttributeSpan &, const AttributeSpan &) = default;
};

// A piece of text with its attributes, the input of typesetting: the
// storage's substring of one line, or an override a render delegate passes
// (a copy of the line with extra colouring).
struct AttributedText {
    std::u16string text;
    // Sorted, non-overlapping, relative to the text's start; plain stretches
    // may be left out.
    std::vector<AttributeSpan> spans;
    BaseTextAttributes base;

    static AttributedText fromStorage(const TextStorage &storage, TextRange range);

    TextOffset length() const { return TextOffset(text.size()); }
    // Lays `overrides` over the attributes of `range` (values in `overrides`
    // win), as marked text adds its underline.
    void addAttributes(TextRange range, const TextAttributes &overrides);
    // The attributes of `range` (relative), split into maximal spans; the
    // gaps carry plain attributes.
    std::vector<AttributeSpan> spansCovering(TextRange range) const;
    AttributedText substring(TextRange range) const;
};

} // namespace wordloom
