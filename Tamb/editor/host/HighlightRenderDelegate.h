#pragma once

#include "WordloomTextView/layoutmanager/TextLayoutManagerDelegates.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace wordloom {
struct AttributedText;
}

namespace tamb::syntax {
class GlideColorTable;
class TreeSitterHighlighter;
} // namespace tamb::syntax

namespace tamb::editor {

// The layout manager's render delegate of an editor. While the editor
// scrolls, the highlighter keeps the colours of newly exposed lines in its
// glide colour table instead of the text storage; this delegate lays a
// line's recorded colours over a copy of the line as the line is typeset.
// The storage itself is never changed. Everything else is the engine's
// default: the layout manager's own line-height estimate, plain fragment
// views and the standard character positions.
//
// Holds its highlighter weakly: once the highlighter is gone every line is
// typeset from the storage. Main thread only.
class HighlightRenderDelegate final : public wordloom::TextLayoutManagerRenderDelegate {
public:
    void setHighlighter(std::weak_ptr<const syntax::TreeSitterHighlighter> highlighter) { m_highlighter = std::move(highlighter); }
    std::shared_ptr<const syntax::TreeSitterHighlighter> highlighter() const { return m_highlighter.lock(); }

    void prepareForDisplay(wordloom::TextLine &line, const wordloom::DisplayData &displayData, wordloom::TextRange range,
                           const wordloom::TextStorage &storage, const std::optional<wordloom::MarkedRanges> &markedRanges,
                           const std::vector<wordloom::AnyTextAttachment> &attachments) override;
    // Always none: the layout manager measures its own estimate.
    std::optional<double> estimatedLineHeight() override { return std::nullopt; }
    std::unique_ptr<wordloom::LineFragmentView> lineFragmentView(const wordloom::LineFragment &fragment) override;
    double characterXPosition(const wordloom::LineFragment &fragment, wordloom::TextOffset offset) override;

    // The line at `lineRange` with the table's spans for it laid over a copy
    // of its storage text; none when the table has no entry for the line (an
    // empty entry still gives an unchanged copy).
    static std::optional<wordloom::AttributedText> glideOverride(const syntax::GlideColorTable &table,
                                                                 const wordloom::TextStorage &storage, wordloom::TextRange lineRange);

    // Lines typeset with glide colours so far (for tests and diagnostics).
    std::size_t overlaidLineCount() const { return m_overlaidLineCount; }

private:
    std::weak_ptr<const syntax::TreeSitterHighlighter> m_highlighter;
    std::size_t m_overlaidLineCount = 0;
};

} // namespace tamb::editor
