#pragma once

#include "assistant/ui/markdown/LinkDetection.h"
#include "assistant/ui/markdown/MarkdownChunk.h"
#include "richtext/AttrString.h"

#include <QPainterPath>

#include <optional>
#include <string>
#include <vector>

namespace tamb {

// One cell of a markdown table (or a horizontal rule) in the flow of
// prose: hairline grid lines, an optional fill and rounded outer corners.
// Each cell draws its right and bottom edges; the first row adds the top
// and the first column the left, so every inner line is drawn once.
class MarkdownGridBlock final : public TextBlock {
public:
    using TextBlock::TextBlock;

    RichColor gridColor;
    RichColor fill;
    double radius = 0;
    bool firstRow = false;
    bool lastRow = false;
    bool firstColumn = false;
    bool lastColumn = false;
    bool drawsBottom = true;
    bool drawsRight = true;
    bool isRule = false;

    void drawBackground(QPainter &painter, const QRectF &frame, const DrawContext &context) const override;
    std::string describe() const override;
};

// A rectangle with its own radius per corner (each clamped to half the
// shorter side).
QPainterPath roundedCellPath(const QRectF &rect, double topLeft, double topRight, double bottomRight, double bottomLeft);

// A table as one paragraph per cell, row by row, each carrying its grid
// block: the header row semibold in the secondary colour, body cells in
// the prose colour. A table that grows by rows (a streaming reply) keeps
// the rows of its last rendering, once the paths they named resolve as
// they did; within an `answersScope` (which names the resolver and the
// moment of its answers, as a chat's render token does) they are taken
// to, and a growing table asks only about its new rows' paths.
AttrString tableAttributedText(const std::vector<std::string> &header, const TableRows &rows,
                               const std::vector<TableAlignment> &alignments, bool dark, const PathPredicate &resolvePath,
                               const std::optional<std::string> &imageBase, double size, double indent,
                               const std::optional<std::string> &answersScope = std::nullopt);

// Forgets the tables rendered so far, whose rows a later rendering of the
// same table with more rows keeps.
void forgetRenderedTables();

// A horizontal rule: a one-cell table of which only the top edge shows,
// on a line as thin as text allows.
AttrString ruleAttributedText(bool dark, double indent);

} // namespace tamb
