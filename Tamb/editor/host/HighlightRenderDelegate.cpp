/*
 * Typesets each line either straight from the storage or from a recoloured copy of it. The
 * delegate asks the highlighter's table for the line's entry; where there is one, the table plays
 * its spans into a small adapter that writes them onto the copy, and the line is prepared with
 * that copy as an extra argument. Nothing is cached between calls, so a line shows a changed table
 * only when it is prepared again.
 */
#include "editor/host/HighlightRenderDelegate.h"

#include "editor/host/StorageColors.h"

#include "syntax/GlideColorTable.h"
#include "syntax/TreeSitterHighlighter.h"

#include "WordloomTextView/layout/AttributedText.h"
#include "WordloomTextView/layout/LineFragment.h"
#include "WordloomTextView/layout/TextLine.h"
#include "WordloomTextView/render/LineFragmentView.h"
#include "WordloomTextView/storage/TextStorage.h"

namespace tamb::editor {

namespace {

// Writes a line's glide spans into the copy of the line being typeset.
class OverrideTarget final : public syntax::GlideColorTable::LineTarget {
public:
    explicit OverrideTarget(wordloom::AttributedText &text) : m_text(text) {}

    void setColor(TextRange lineRelative, const RGBColor &color) override
    {
        wordloom::TextAttributes attributes;
        attributes.foreground = storageColor(color);
        m_text.addAttributes(engineRange(lineRelative), attributes);
    }

    // An emphasis face keeps each run's family and size and sets its
    // slant and weight (1 italic, 2 bold, 3 both).
    void setEmphasis(TextRange lineRelative, uint8_t emphasis) override
    {
        // Both style flags are overwritten, not merged: emphasis 1 on a bold upright run gives
        // italic without bold.
        for (const wordloom::AttributeSpan &span : m_text.spansCovering(engineRange(lineRelative))) {
            wordloom::TextAttributes attributes;
            wordloom::TextFont font = span.attributes.font.value_or(wordloom::TextFont{});
            font.italic = (emphasis & 1) != 0;
            font.bold = (emphasis & 2) != 0;
            font.weight = 0;
            attributes.font = font;
            m_text.addAttributes(span.range, attributes);
        }
    }

private:
    // Borrowed, so the text must outlive the target.
    wordloom::AttributedText &m_text;
};

} // namespace

std::optional<wordloom::AttributedText> HighlightRenderDelegate::glideOverride(const syntax::GlideColorTable &table,
                                                                               const wordloom::TextStorage &storage,
                                                                               wordloom::TextRange lineRange)
{
    // Entries are found by the line's start offset, while their spans count from the line's own
    // start: for a line at 120, a span at 5 colours offset 5 of the copy, which is 125 in the
    // storage. Looking first spares lines without an entry the copy.
    if (!table.spansForLine(lineRange.location)) return std::nullopt;
    wordloom::AttributedText text = wordloom::AttributedText::fromStorage(storage, lineRange);
    OverrideTarget target(text);
    table.apply(lineRange.location, text.length(), target);
    return text;
}

void HighlightRenderDelegate::prepareForDisplay(wordloom::TextLine &line, const wordloom::DisplayData &displayData,
                                                wordloom::TextRange range, const wordloom::TextStorage &storage,
                                                const std::optional<wordloom::MarkedRanges> &markedRanges,
                                                const std::vector<wordloom::AnyTextAttachment> &attachments)
{
    // The strong pointer keeps the highlighter alive until the line is prepared.
    if (std::shared_ptr<const syntax::TreeSitterHighlighter> highlighter = m_highlighter.lock()) {
        if (std::optional<wordloom::AttributedText> text = glideOverride(highlighter->glideColors(), storage, range)) {
            // Counts passes, not distinct lines: a line prepared twice adds two, and an empty
            // entry counts too.
            ++m_overlaidLineCount;
            // The copy is a local, so this pointer is good only during the call.
            line.prepareForDisplay(displayData, range, storage, markedRanges, attachments, &*text);
            return;
        }
    }
    line.prepareForDisplay(displayData, range, storage, markedRanges, attachments);
}

std::unique_ptr<wordloom::LineFragmentView> HighlightRenderDelegate::lineFragmentView(const wordloom::LineFragment &)
{
    return std::make_unique<wordloom::LineFragmentView>();
}

double HighlightRenderDelegate::characterXPosition(const wordloom::LineFragment &fragment, wordloom::TextOffset offset)
{
    return fragment.characterXPosition(offset);
}

} // namespace tamb::editor
