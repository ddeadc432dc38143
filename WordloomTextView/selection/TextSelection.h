#pragma once

#include "WordloomTextView/base/TextRange.h"

#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>
#include <ostream>

namespace wordloom {

// One selection of a text view: a range of the text (empty: a caret), the
// caret view that shows it, and the state its movement and glides keep.
// Identity matters: the caret view and the glide state belong to one
// object, so selections are shared, never copied.
class TextSelection {
public:
    explicit TextSelection(TextRange range, QWidget *view = nullptr) : range(range), view(view) {}
    virtual ~TextSelection() = default;
    TextSelection(const TextSelection &) = delete;
    TextSelection &operator=(const TextSelection &) = delete;

    TextRange range;
    // The caret view (a child of the text view's document surface); null
    // once the view is deleted.
    QPointer<QWidget> view;
    // For a caret: where it was last placed; for a range: the union of its
    // fill rectangles when it was last drawn.
    QRectF boundingRect;
    std::optional<double> suggestedXPos;
    std::optional<TextOffset> pivot;
    bool edgeGliding = false;
    double edgeGlideEased = 0;
    bool rowGliding = false;
    double rowGlideDisplacement = 0;
    TextOffset rowGlideFromOffset = 0;

    bool isCursor() const { return range.length == 0; }
    // The moving end.
    TextOffset caretLocation() const
    {
        if (!pivot)
            return range.location;
        return *pivot == range.location ? range.end() : range.location;
    }
};

using TextSelectionPtr = std::shared_ptr<TextSelection>;

inline std::ostream &operator<<(std::ostream &out, const TextSelection &selection)
{
    return out << selection.range;
}

} // namespace wordloom
