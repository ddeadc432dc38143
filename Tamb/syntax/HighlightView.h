#pragma once

#include "syntax/TextAttributes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb::syntax {

// What the highlighter needs of the text view it colours: its text, what
// is visible, its font, and a text storage that takes foreground colours
// and fonts. The editor adapts its text view to it; tests use a plain
// in-memory view. Main thread only.
class HighlightView : public TextAttributes {
public:
    virtual ~HighlightView() = default;

    virtual const TextSource &text() const = 0;
    // The whole text as it is now, for a background parse to read on its
    // own thread while edits go on here. This plain form copies it; an
    // editor hands out its storage's snapshot, which copies nothing.
    virtual std::shared_ptr<const TextSource> textSnapshot() const
    {
        return std::make_shared<const OwnedU16TextSource>(text().string());
    }
    // A stamp of the text: the store that holds it and a revision that
    // moves whenever the text changes (and may move when only its colours
    // do). Two reads with the same stamp read the same text. None when the
    // view keeps no stamp, or cannot vouch for one now.
    struct TextStamp {
        const void *store = nullptr;
        uint64_t revision = 0;
        friend bool operator==(const TextStamp &, const TextStamp &) = default;
    };
    virtual std::optional<TextStamp> textStamp() const { return std::nullopt; }

    // The character range of the lines in view; none before layout.
    virtual std::optional<TextRange> visibleTextRange() const = 0;
    // The offset under the middle of the visible rectangle's left edge.
    virtual std::optional<int64_t> offsetAtVisibleMiddle() const = 0;
    // The clip view's origin y and height; none without a scroll view.
    struct Viewport {
        double y = 0;
        double height = 0;
    };
    virtual std::optional<Viewport> viewport() const { return std::nullopt; }
    virtual bool wrapsLines() const { return false; }

    // Text storage. Colours of a range, one per unit (none where unset).
    virtual bool hasTextStorage() const { return true; }
    virtual void beginEditing() = 0;
    virtual void endEditing() = 0;
    virtual void setTextColor(const RGBColor &color) { (void)color; }

    // The font the text is set in, and the font manager's faces of a
    // family (traits 1 italic, 2 bold) that really have the traits. A view
    // without fonts answers none, and emphasis then shows by colour alone.
    virtual std::optional<preview::TextFont> font() const { return std::nullopt; }
    virtual std::optional<preview::TextFont> fontFace(const std::string &family, double pointSize, preview::MarkdownEmphasis traits) const
    {
        (void)family;
        (void)pointSize;
        (void)traits;
        return std::nullopt;
    }

    virtual void invalidateLayout(TextRange range) { (void)range; }
    virtual void setNeedsDisplay() {}
    // Only the lines of `range`; a view that cannot tell draws everything.
    virtual void setNeedsDisplay(TextRange range)
    {
        (void)range;
        setNeedsDisplay();
    }
};

} // namespace tamb::syntax
