#pragma once

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/storage/TextAttributes.h"

#include <memory>
#include <string>
#include <vector>

class QPainter;
class QRectF;

namespace wordloom {

// What the text view does when the user acts on an attachment.
struct TextAttachmentAction {
    enum class Kind { replace, none, discard };
    Kind kind = Kind::discard;
    std::u16string text; // for replace: the text that replaces the range

    static TextAttachmentAction replaceWith(std::u16string text) { return {Kind::replace, std::move(text)}; }
    static TextAttachmentAction none() { return {Kind::none, {}}; }
    static TextAttachmentAction discard() { return {Kind::discard, {}}; }
    friend bool operator==(const TextAttachmentAction &, const TextAttachmentAction &) = default;
};

// An object drawn in place of a range of text. The embedding editor
// supplies concrete attachments; the engine lays one out as a single piece
// of `width()` and asks it to draw itself.
class TextAttachment {
public:
    virtual ~TextAttachment() = default;

    virtual double width() const = 0;
    // Draws inside `rect`, in the coordinates of the fragment being drawn.
    virtual void draw(QPainter &painter, const QRectF &rect) = 0;
    virtual TextAttachmentAction attachmentAction() { return TextAttachmentAction::discard(); }

    // Set by the attachment manager when the selection covers the range.
    virtual bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected) { m_selected = selected; }

private:
    bool m_selected = false;
};

// An attachment with the document range it stands for. Equal when the
// ranges are equal and the attachment is the same object.
struct AnyTextAttachment {
    TextRange range;
    std::shared_ptr<TextAttachment> attachment;

    friend bool operator==(const AnyTextAttachment &a, const AnyTextAttachment &b)
    {
        return a.range == b.range && a.attachment == b.attachment;
    }
};

// The marked (input-method) text inside one range: parts relative to the
// range's start, and the attributes drawn over them.
struct MarkedRanges {
    std::vector<TextRange> ranges;
    TextAttributes attributes;

    friend bool operator==(const MarkedRanges &, const MarkedRanges &) = default;
};

} // namespace wordloom
