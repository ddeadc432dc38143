/*
 * Turns blocks and paragraph styles into short text for dumps, and gives the cell base class a
 * background that draws nothing. A style lists only what differs from its defaults, then asks each
 * of its blocks for a description.
 */
#include "richtext/ParagraphStyle.h"

#include "richtext/TextDump.h"

namespace tamb {

TextBlock::TextBlock(std::shared_ptr<const TextTable> table, int row, int rowSpan, int column, int columnSpan)
    : m_table(std::move(table)), m_row(row), m_rowSpan(rowSpan), m_column(column), m_columnSpan(columnSpan)
{
}

TextBlock::~TextBlock() = default;

void TextBlock::drawBackground(QPainter &, const QRectF &, const DrawContext &) const {}

std::string TextBlock::describe() const
{
    std::string out = "block r" + std::to_string(m_row) + " c" + std::to_string(m_column);
    // A block may have no table: row 1, column 0 of three reads "block r1 c0 of 3", without a
    // table just "block r1 c0".
    if (m_table) out += " of " + std::to_string(m_table->columns);
    return out;
}

std::string ParagraphStyle::describe() const
{
    std::string out;
    const auto field = [&](const char *name, double value) {
        // Zero is the default of every field passed here.
        if (value == 0) return;
        if (!out.empty()) out += ' ';
        out += name;
        out += '=';
        out += shortestNumber(value);
    };
    field("lineSpacing", lineSpacing);
    field("spacingBefore", paragraphSpacingBefore);
    field("spacingAfter", paragraphSpacing);
    field("firstIndent", firstLineHeadIndent);
    field("indent", headIndent);
    field("multiple", lineHeightMultiple);
    field("maxLine", maximumLineHeight);
    field("minLine", minimumLineHeight);
    if (alignment != TextAlignment::Natural) {
        if (!out.empty()) out += ' ';
        // Natural is already excluded, so the last branch can only be Right.
        out += alignment == TextAlignment::Left ? "left" : alignment == TextAlignment::Center ? "center" : "right";
    }
    for (const double stop : tabStops) {
        if (!out.empty()) out += ' ';
        out += "tab=" + shortestNumber(stop);
    }
    for (const auto &block : textBlocks) {
        if (!out.empty()) out += ' ';
        // A virtual call, so a subclass's own text appears; the list must hold no null block.
        out += '[' + block->describe() + ']';
    }
    return out.empty() ? "default" : out;
}

} // namespace tamb
