#pragma once

#include "WordloomTextView/base/ObjectId.h"
#include "WordloomTextView/layout/Typesetter.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace wordloom {

class TextStorage;

// One line of the document in the layout manager's line storage. Its range
// and height live in the storage node that holds it; the line keeps its
// identity, whether it must be typeset again, and its fragments.
class TextLine {
public:
    TextLine() = default;
    TextLine(const TextLine &) = delete;
    TextLine &operator=(const TextLine &) = delete;

    const ObjectId id = ObjectId::make();

    const FragmentStorage &lineFragments() const { return m_typesetter.lineFragments; }
    Typesetter &typesetter() { return m_typesetter; }
    std::optional<double> maxWidth() const { return m_maxWidth; }
    bool needsLayoutFlag() const { return m_needsLayout; }

    // Marks the line for typesetting and drops its fragments at once. With
    // `keepingShapes` (its text is as it was, its attributes changed) the
    // pieces they held wait for that typeset, which keeps the glyphs of
    // those whose fonts are as they were.
    void setNeedsLayout(bool keepingShapes = false);
    // How many times setNeedsLayout has been called on any line: a layout
    // manager that knows which marks it made itself can
    // tell that no other line was marked meanwhile.
    static std::uint64_t layoutMarkCount();
    // Whether the line must be typeset for the layout width `maxWidth`.
    bool needsLayout(double maxWidth) const;

    // Typesets `overrideString`, or the storage's text of `range`, and
    // records the width it was typeset for.
    void prepareForDisplay(const DisplayData &displayData, TextRange range, const TextStorage &storage,
                           const std::optional<MarkedRanges> &markedRanges, const std::vector<AnyTextAttachment> &attachments,
                           const AttributedText *overrideString = nullptr);

private:
    bool m_needsLayout = true;
    std::optional<double> m_maxWidth;
    Typesetter m_typesetter;
    ShapesBefore m_shapesBefore;
};

// A document line gets its TextLine (identity, typesetter) when it is first
// looked at, not when the document is loaded: most lines of a large file are
// never shown.
template <>
struct TextLineStorageData<std::shared_ptr<TextLine>> {
    static void materialize(std::shared_ptr<TextLine> &line)
    {
        if (!line)
            line = std::make_shared<TextLine>();
    }
};

using LineStorage = TextLineStorage<std::shared_ptr<TextLine>>;
using TextLinePosition = LineStorage::TextLinePosition;

// Fills `lines` with one line per line of the storage's text (LF, CR and
// CR LF end lines; an empty last line follows a final LF or CR), each with
// the estimated height.
void buildLineStorage(LineStorage &lines, const TextStorage &storage, double estimatedLineHeight);

} // namespace wordloom
