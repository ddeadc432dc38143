#pragma once

#include "syntax/SpanCollection.h"
#include "syntax/TextSource.h"

#include <map>
#include <optional>
#include <vector>

namespace tamb::syntax {

// Colours of lines that a scroll has just exposed, kept per line beside
// the text storage, so that a glide or a live scroll colours without
// editing the storage. The render delegate lays a line's spans over it as
// the line is typeset; the next full pass empties the table. Main thread.
class GlideColorTable {
public:
    struct Span {
        TextRange range;               // document coordinates, never past its line
        std::optional<RGBColor> color;
        std::optional<uint8_t> emphasis; // a markdown emphasis face (1 italic, 2 bold, 3 both)
        friend bool operator==(const Span &, const Span &) = default;
    };
    struct Line {
        int64_t start = 0;
        int64_t end = 0; // past the terminator
        friend bool operator==(const Line &, const Line &) = default;
    };
    // Where a line's spans are applied: a copy of the line's attributes.
    class LineTarget {
    public:
        virtual ~LineTarget() = default;
        virtual void setColor(TextRange lineRelative, const RGBColor &color) = 0;
        virtual void setEmphasis(TextRange lineRelative, uint8_t emphasis) = 0;
    };

    // Rewrites the entries of the lines of `range` from the spans, split at
    // line ends; spans outside those lines are dropped.
    void record(const std::vector<Span> &spans, TextRange range, const TextSource &text);
    static std::vector<Line> lines(TextRange range, const TextSource &text);
    const std::vector<Span> *spansForLine(int64_t lineStart) const;
    // Applies the line's spans in order onto a line of `lineLength` units.
    void apply(int64_t lineStart, int64_t lineLength, LineTarget &target) const;
    // Keeps only the lines whose start lies inside the range.
    void keepLinesStartingIn(TextRange range);
    void clear() { m_byLine.clear(); }
    bool empty() const { return m_byLine.empty(); }
    size_t lineCount() const { return m_byLine.size(); }

private:
    std::map<int64_t, std::vector<Span>> m_byLine;
};

// The target the glide colouring runs the ordinary colouring routines
// into: records colours (and emphasis faces) clipped to its capture range.
class GlideSpanCollector final : public ColorTarget {
public:
    explicit GlideSpanCollector(TextRange captureRange) : m_captureRange(captureRange) {}
    void addForegroundColor(TextRange range, const RGBColor &color) override;
    void addEmphasis(TextRange range, uint8_t emphasis);
    const std::vector<GlideColorTable::Span> &spans() const { return m_spans; }

private:
    std::vector<GlideColorTable::Span> m_spans;
    TextRange m_captureRange;
};

} // namespace tamb::syntax
