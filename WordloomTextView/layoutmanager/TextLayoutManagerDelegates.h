#pragma once

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/base/WeakRef.h"
#include "WordloomTextView/layout/TextAttachment.h"
#include "WordloomTextView/layout/Typesetter.h"
#include "WordloomTextView/render/FragmentViewHost.h"
#include "WordloomTextView/storage/TextAttributes.h"

#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <vector>

namespace wordloom {

class LineFragment;
class LineFragmentView;
class TextLine;
class TextStorage;

// The text view as its layout manager sees it. Held weakly.
class TextLayoutManagerDelegate : public WeaklyReferenced {
public:
    virtual ~TextLayoutManagerDelegate() = default;

    // The content height is now `newHeight`.
    virtual void layoutManagerHeightDidUpdate(double newHeight) = 0;
    // The widest line plus both insets is now `newWidth`.
    virtual void layoutManagerMaxWidthDidChange(double newWidth) = 0;
    // The attributes of newly typed text, over the storage's base
    // attributes; used to measure the default line height.
    virtual TextAttributes layoutManagerTypingAttributes() = 0;
    // The size the text is laid out in; its width is the wrap width.
    virtual QSizeF textViewportSize() = 0;
    // Lines above the laid-out area changed height by `adjustment` in
    // total; scroll by as much to keep the visible text still.
    virtual void layoutManagerYAdjustment(double adjustment) = 0;
    // The rectangle to lay out when none is given.
    virtual QRectF visibleRect() const = 0;
};

// Optional hooks of the embedding editor into typesetting and fragment
// views; each has a default. Held weakly.
class TextLayoutManagerRenderDelegate : public WeaklyReferenced {
public:
    virtual ~TextLayoutManagerRenderDelegate() = default;

    // Typesets `line` for display (default: the line typesets itself).
    virtual void prepareForDisplay(TextLine &line, const DisplayData &displayData, TextRange range, const TextStorage &storage,
                                   const std::optional<MarkedRanges> &markedRanges, const std::vector<AnyTextAttachment> &attachments);
    // A line height that replaces the measured estimate.
    virtual std::optional<double> estimatedLineHeight() { return std::nullopt; }
    // The view for a new fragment (default: a plain fragment view).
    virtual std::unique_ptr<LineFragmentView> lineFragmentView(const LineFragment &fragment);
    // The x of a fragment-relative offset within `fragment`.
    virtual double characterXPosition(const LineFragment &fragment, TextOffset offset);
};

// The view whose layout the layout manager requests, and the host of the
// fragment views when no separate fragment view is set. Held weakly.
class TextLayoutView : public FragmentViewHost {
public:
    virtual void setNeedsLayout() = 0;
    virtual void setNeedsDisplay() = 0;
    virtual double frameHeight() const = 0;
};

} // namespace wordloom
