#pragma once

#include "WordloomTextView/layout/TextAttachment.h"

#include <optional>
#include <vector>

namespace wordloom {

// The ranges of an input-method composition, one per caret, with the
// attributes they are drawn with (a single underline by default).
class MarkedTextManager {
public:
    virtual ~MarkedTextManager() = default;

    std::vector<TextRange> markedRanges;
    TextAttributes markedTextAttributes = [] {
        TextAttributes attributes;
        attributes.underline = UnderlineStyle::single;
        return attributes;
    }();

    bool hasMarkedText() const { return !markedRanges.empty(); }
    virtual void removeAll() { markedRanges.clear(); }

    // After marked text of `insertLength` units replaced each of
    // `selectionRanges` (or, while composing, each marked range).
    virtual void updateMarkedRanges(TextOffset insertLength, const std::vector<TextRange> &selectionRanges);
    // The marked parts of `range`, relative to its start; none without any.
    virtual std::optional<MarkedRanges> markedRangesIn(TextRange range) const;
    // True when the composition must be dropped because the selections no
    // longer lie each inside its own marked range.
    virtual bool updateForNewSelections(const std::vector<TextRange> &selectionRanges) const;
};

} // namespace wordloom
