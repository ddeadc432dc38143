#pragma once

#include "WordloomTextView/base/ObjectId.h"
#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/layout/ShapedLine.h"
#include "WordloomTextView/layout/TextAttachment.h"

#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace wordloom {

// Rounds to whole points, halves away from zero.
inline double roundToWholePoints(double value)
{
    return std::round(value);
}

// One piece of a fragment: a shaped text piece or an attachment.
struct FragmentContent {
    std::variant<std::shared_ptr<ShapedLine>, AnyTextAttachment> data;
    double width = 0;
    TextOffset length = 0;
    // For text: the run-string index where the piece starts. 0 for
    // attachments.
    TextOffset runStart = 0;

    const ShapedLine *textLine() const
    {
        const auto *line = std::get_if<std::shared_ptr<ShapedLine>>(&data);
        return line ? line->get() : nullptr;
    }
    const AnyTextAttachment *attachment() const { return std::get_if<AnyTextAttachment>(&data); }

    friend bool operator==(const FragmentContent &, const FragmentContent &) = default;
};

struct ContentPosition {
    double xPos = 0;       // where the content starts within the fragment
    TextOffset offset = 0; // its fragment-relative start offset
};

// One visual row of a text line: the pieces the typesetter placed side by
// side. Made by the typesetter, owned by its line's fragment storage and
// dropped as a whole when the line is typeset again.
class LineFragment {
public:
    LineFragment(std::vector<FragmentContent> contents, double width, double height, double descent, double lineHeightMultiplier);

    const ObjectId id = ObjectId::make();
    // (notFound, 0) until the layout pass places the fragment.
    TextRange documentRange = TextRange::none();
    std::vector<FragmentContent> contents;
    double width = 0;
    double height = 0;
    double descent = 0;
    double scaledHeight = 0;
    double indent = 0;
    double glideOffsetX = 0;
    // The x where the glide split lies; 0: no split, the whole fragment moves.
    double glideSplitX = 0;
    // A stand-in for the rows of a block of a long wrapped line not wrapped
    // yet (see Typesetter::wrapsLazily): no contents, its height estimated.
    bool estimate = false;
    // Typeset again over `replaced` (the row it stands in for, in the same
    // place): the view that showed that row already shows this one left of
    // `drawnLeftOf`, at rest, so only the rest is drawn again.
    ObjectId replaced;
    double drawnLeftOf = 0;

    // The first content whose span holds the fragment-relative `offset`.
    std::optional<std::pair<const FragmentContent *, ContentPosition>> findContent(TextOffset offset) const;
    // The first content whose horizontal span holds `x`.
    std::optional<std::pair<const FragmentContent *, ContentPosition>> findContentAtX(double x) const;
    // The x of a fragment-relative offset: an attachment's left edge, the
    // shaped offset inside text, or the fragment's width past every piece.
    double characterXPosition(TextOffset offset) const;
};

// How far from its left edge `now`, drawn where `before` was, puts exactly
// the pixels `before` put there (0 when nothing is known to match).
double sameDrawingWidth(const LineFragment &now, const LineFragment &before);

} // namespace wordloom
