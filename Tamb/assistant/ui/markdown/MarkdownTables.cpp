/*
 * Turns a markdown table or horizontal rule into attributed text and paints its grid. Each cell
 * becomes one paragraph whose style carries a grid block, and that block draws the cell's fill,
 * lines and rounded corners when the text is painted. Recent table renderings stay in a small
 * mutex-guarded store shared by the process, so a later call whose leading rows match can take
 * over their text and render just the rows after them. The appearance is settled when the text is
 * built, so a switch between dark and light needs a new rendering.
 */
#include "assistant/ui/markdown/MarkdownTables.h"

#include "assistant/ui/colors/TranscriptColors.h"
#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/InlineRenderer.h"
#include "richtext/RichTextFonts.h"
#include "richtext/TextDump.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tamb {

namespace {

QColor grey(double white, double alpha) { return QColor::fromRgbF(float(white), float(white), float(white), float(alpha)); }

// The three colours below are translucent white on dark and translucent black on light, so
// whatever lies behind the table tints them.
QColor gridLineColor(bool dark) { return dark ? grey(1, 0.08) : grey(0, 0.045); }
QColor headerFillColor(bool dark) { return dark ? grey(1, 0.07) : grey(0, 0.035); }
QColor ruleLineColor(bool dark) { return dark ? grey(1, 0.14) : grey(0, 0.1); }

// Rounds a point coordinate to the nearest device pixel: at scale 2, 10.3 becomes 20.6, rounds to
// 21 and comes back as 10.5.
double toPixel(double value, double scale) { return std::round(value * scale) / scale; }

} // namespace

// Walks the outline clockwise from the top edge. Qt measures arc angles counter-clockwise from
// three o'clock, so each corner's sweep of -90 turns clockwise. A corner of radius zero skips its
// arc, and the two edges meet in a square corner.
QPainterPath roundedCellPath(const QRectF &rect, double topLeft, double topRight, double bottomRight, double bottomLeft)
{
    // No radius may pass half the shorter side, or arcs on neighbouring corners would overlap: in
    // a 10 by 8 cell a radius of 6 becomes 4.
    const double limit = std::min(rect.height() / 2, rect.width() / 2);
    topLeft = std::min(topLeft, limit);
    topRight = std::min(topRight, limit);
    bottomRight = std::min(bottomRight, limit);
    bottomLeft = std::min(bottomLeft, limit);
    const double minX = rect.left(), maxX = rect.right(), minY = rect.top(), maxY = rect.bottom();
    QPainterPath path;
    path.moveTo(minX + topLeft, minY);
    path.lineTo(maxX - topRight, minY);
    if (topRight > 0) path.arcTo(QRectF(maxX - 2 * topRight, minY, 2 * topRight, 2 * topRight), 90, -90);
    path.lineTo(maxX, maxY - bottomRight);
    if (bottomRight > 0) path.arcTo(QRectF(maxX - 2 * bottomRight, maxY - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight), 0, -90);
    path.lineTo(minX + bottomLeft, maxY);
    if (bottomLeft > 0) path.arcTo(QRectF(minX, maxY - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft), 270, -90);
    path.lineTo(minX, minY + topLeft);
    if (topLeft > 0) path.arcTo(QRectF(minX, minY, 2 * topLeft, 2 * topLeft), 180, -90);
    path.closeSubpath();
    return path;
}

void MarkdownGridBlock::drawBackground(QPainter &painter, const QRectF &frame, const DrawContext &context) const
{
    if (!context.hasView) return;
    QRectF cell = frame;
    // The last column's background reaches toward the text's right edge,
    // by at most one point per column, so rounding does not leave a gap.
    if (lastColumn && context.container) {
        // With the text's right edge at 295 and the cell ending at 293.5, the gap is 1.5; a table
        // of three columns may close up to 3, so the cell grows by 1.5. A larger gap is closed
        // just in part, and a cell already past the edge keeps its width.
        const double gap = context.container->originX + context.container->width - context.container->linePadding - cell.right();
        if (gap > 0) cell.setWidth(cell.width() + std::min(gap, double(table() ? table()->columns : 1)));
    }
    // Edges are snapped one by one rather than as position and size, so two cells that share an
    // edge round it to the same pixel and leave no seam. A ratio of zero or less counts as 1.
    const double scale = context.devicePixelRatio > 0 ? context.devicePixelRatio : 1;
    const double left = toPixel(cell.left(), scale), top = toPixel(cell.top(), scale);
    const double right = toPixel(cell.right(), scale), bottom = toPixel(cell.bottom(), scale);
    cell = QRectF(QPointF(left, top), QPointF(right, bottom));
    // A cell needs more than two points each way to hold its lines; a rule may be thinner, so any
    // positive size will do.
    if (isRule ? !(cell.width() > 0 && cell.height() > 0) : !(cell.width() > 2 && cell.height() > 2)) return;

    // Just the table's outer corners are rounded, so a cell's place in the grid decides which of
    // its corners get the radius.
    const double r = std::min({radius, cell.width() / 2, cell.height() / 2});
    const double topLeft = firstRow && firstColumn ? r : 0;
    const double topRight = firstRow && lastColumn ? r : 0;
    const double bottomLeft = lastRow && firstColumn ? r : 0;
    const double bottomRight = lastRow && lastColumn ? r : 0;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (fill.isSet()) painter.fillPath(roundedCellPath(cell, topLeft, topRight, bottomRight, bottomLeft), fill.resolve(context.dark));

    // The pen is one point wide and centred on its path, so moving the path in by half a point
    // keeps the whole line inside the cell.
    const QRectF inset = cell.adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath stroke;
    // The top line belongs to the first row and the left line to the first column; elsewhere the
    // neighbour's bottom or right line serves, so shared edges are not drawn twice. A line stops
    // short at a rounded corner, where the arc takes over, and otherwise runs to the cell's full
    // edge to meet the next cell's line.
    if (firstRow) {
        stroke.moveTo(topLeft > 0 ? inset.left() + topLeft : cell.left(), inset.top());
        stroke.lineTo(topRight > 0 ? inset.right() - topRight : cell.right(), inset.top());
    }
    if (firstColumn) {
        stroke.moveTo(inset.left(), topLeft > 0 ? inset.top() + topLeft : cell.top());
        stroke.lineTo(inset.left(), bottomLeft > 0 ? inset.bottom() - bottomLeft : cell.bottom());
    }
    if (drawsRight) {
        stroke.moveTo(inset.right(), topRight > 0 ? inset.top() + topRight : cell.top());
        stroke.lineTo(inset.right(), bottomRight > 0 ? inset.bottom() - bottomRight : cell.bottom());
    }
    if (drawsBottom) {
        stroke.moveTo(bottomLeft > 0 ? inset.left() + bottomLeft : cell.left(), inset.bottom());
        stroke.lineTo(bottomRight > 0 ? inset.right() - bottomRight : cell.right(), inset.bottom());
    }
    // Each arc opens its own subpath exactly where the arc starts, so arcTo adds no connecting
    // line.
    if (topLeft > 0) {
        stroke.moveTo(inset.left(), inset.top() + topLeft);
        stroke.arcTo(QRectF(inset.left(), inset.top(), 2 * topLeft, 2 * topLeft), 180, -90);
    }
    if (topRight > 0) {
        stroke.moveTo(inset.right() - topRight, inset.top());
        stroke.arcTo(QRectF(inset.right() - 2 * topRight, inset.top(), 2 * topRight, 2 * topRight), 90, -90);
    }
    if (bottomRight > 0) {
        stroke.moveTo(inset.right(), inset.bottom() - bottomRight);
        stroke.arcTo(QRectF(inset.right() - 2 * bottomRight, inset.bottom() - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight), 0, -90);
    }
    if (bottomLeft > 0) {
        stroke.moveTo(inset.left() + bottomLeft, inset.bottom());
        stroke.arcTo(QRectF(inset.left(), inset.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft), 270, -90);
    }
    QPen pen(gridColor.resolve(context.dark));
    pen.setWidthF(1);
    painter.setPen(pen);
    // Without this, a brush left on the painter would fill the areas the open subpaths enclose.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(stroke);
    painter.restore();
}

// Gives the block as one line of text, naming a flag or value just where it applies; a header's
// first cell begins "cell r0 c0" and goes on with " firstRow" and " firstColumn".
std::string MarkdownGridBlock::describe() const
{
    std::string out = isRule ? "rule" : "cell r" + std::to_string(row()) + " c" + std::to_string(column());
    if (table() && table()->marginMinX > 0) out += " margin=" + shortestNumber(table()->marginMinX);
    if (firstRow) out += " firstRow";
    if (lastRow) out += " lastRow";
    if (firstColumn) out += " firstColumn";
    if (lastColumn) out += " lastColumn";
    if (!drawsBottom) out += " noBottom";
    if (!drawsRight) out += " noRight";
    if (radius > 0) out += " radius=" + shortestNumber(radius);
    out += " grid=" + gridColor.description();
    if (fill.isSet()) out += " fill=" + fill.description();
    return out;
}

namespace {

// The tables rendered last, each with where its rows start in its text and
// the paths its rows asked the predicate about with the answers they got.
// A table that streams in grows by rows: its next rendering keeps the rows
// it had (their cells, blocks and table) and renders only the rest, once
// every path a kept row asked about still gets the same answer. The row
// that was last renders again: its cells round the table's bottom corners.
struct RenderedTable {
    // What besides its rows a rendering depends on.
    struct Look {
        std::vector<std::string> header;
        std::vector<TableAlignment> alignments;
        bool dark = false;
        std::optional<std::string> imageBase;
        double size = 0;
        double indent = 0;
        std::string colours; // the identities of the header's and the body's
        // Part of the comparison, so two renderings match only under the same scope; when one is
        // set, equal scopes stand in for asking the paths again.
        std::optional<std::string> answersScope;
        friend bool operator==(const Look &, const Look &) = default;
    };
    Look look;
    TableRows rows;
    // The blocks of the kept rows point at this table, so the rows added later must be built on
    // the same object to lay out as one grid.
    std::shared_ptr<TextTable> table;
    AttrString text;
    std::vector<qsizetype> rowStarts; // the header's first
    // Runs parallel to rowStarts: index 0 is the header, index k + 1 is row k.
    std::vector<std::vector<std::pair<std::string, bool>>> asked;
};

// The mutex guards the list. An entry is read outside the lock through its shared pointer, which
// keeps it alive even after it leaves the list.
struct RenderedTables {
    std::mutex mutex;
    std::vector<std::shared_ptr<const RenderedTable>> recent; // newest last
};

RenderedTables &renderedTables()
{
    static RenderedTables tables;
    return tables;
}

// A rendering that reuses rows replaces the one it grew from, so a table that streams in holds one
// of these places rather than filling them all.
constexpr std::size_t kRenderedTables = 4;

} // namespace

AttrString tableAttributedText(const std::vector<std::string> &header, const TableRows &rows,
                               const std::vector<TableAlignment> &alignments, bool dark, const PathPredicate &resolvePath,
                               const std::optional<std::string> &imageBase, double size, double indent,
                               const std::optional<std::string> &answersScope)
{
    const RichColor headerColor(transcriptSecondaryColor());
    const RichColor bodyColor = proseTextColor();
    const RenderedTable::Look look{
        header, alignments, dark, imageBase, size, indent, headerColor.identity() + "|" + bodyColor.identity(), answersScope};

    // The rows an earlier rendering of this table can give as they are.
    std::shared_ptr<const RenderedTable> earlier;
    std::size_t kept = 0;
    {
        std::lock_guard lock(renderedTables().mutex);
        for (auto it = renderedTables().recent.rbegin(); it != renderedTables().recent.rend(); ++it) {
            const RenderedTable &held = **it;
            // A longer held table cannot serve: the row that would now end the table was not
            // rendered as its last and would lack the rounded bottom corners.
            if (held.look != look || held.rows.size() > rows.size()) continue;
            // Say five rows are held and seven come in, the first five equal: min(5, 4) + 1 keeps
            // the header and four rows, and the fifth renders again. If just two are equal, min(2,
            // 4) + 1 keeps the header and those two. A held table with a header alone gives
            // nothing, since its header was the last row.
            const std::size_t same = held.rows.leadingRowsEqual(rows);
            // Rows (the header counted) that stay: all when nothing changed,
            // else those before the first changed row and before the row
            // that was last.
            const std::size_t count = same == rows.size() ? rows.size() + 1
                : held.rows.empty()                       ? 0
                                                          : std::min(same, held.rows.size() - 1) + 1;
            // The walk goes from newest to oldest, so on a tie the newest rendering wins.
            if (count > kept) {
                earlier = *it;
                kept = count;
            }
        }
    }
    // A kept row's paths must resolve as they did: asked again, unless the
    // rendering it grows from had the answers of the same scope.
    if (earlier && !answersScope) {
        // Runs outside the lock, because the predicate is the caller's code. Lowering kept to i
        // ends the outer loop too: with five kept and a changed answer in row 3, rows 0 to 2 stay
        // and the rest render again. A change in the header leaves nothing to keep.
        for (std::size_t i = 0; i < kept; ++i)
            for (const auto &[path, answer] : earlier->asked[i])
                if (!resolvePath || resolvePath(path) != answer) {
                    kept = i;
                    break;
                }
        if (kept == 0) earlier.reset();
    }

    auto rendered = std::make_shared<RenderedTable>();
    rendered->look = look;
    std::shared_ptr<TextTable> table;
    AttrString out;
    if (earlier) {
        table = earlier->table;
        // Read before the row starts are moved out and cut below. When every row is kept there is
        // no next start, and the whole text stays.
        const qsizetype keptLength = kept < earlier->rowStarts.size() ? earlier->rowStarts[kept] : earlier->text.length();
        // The rendering it grows from gives way to it: once no one else
        // holds that one, its text is taken over rather than copied.
        {
            std::lock_guard lock(renderedTables().mutex);
            auto &recent = renderedTables().recent;
            recent.erase(std::remove(recent.begin(), recent.end(), earlier), recent.end());
        }
        // The entry has left the list, so no other call can pick it up any more; a count of one
        // means this call alone holds it. The object was created non-const, which makes the cast
        // legal.
        if (earlier.use_count() == 1) {
            auto &taken = const_cast<RenderedTable &>(*earlier);
            out = std::move(taken.text);
            // And where its rows start and what they asked, of those kept.
            rendered->rowStarts = std::move(taken.rowStarts);
            rendered->asked = std::move(taken.asked);
            rendered->rowStarts.resize(kept);
            rendered->asked.resize(kept);
        } else {
            out = earlier->text;
            rendered->rowStarts.assign(earlier->rowStarts.begin(), earlier->rowStarts.begin() + std::ptrdiff_t(kept));
            rendered->asked.assign(earlier->asked.begin(), earlier->asked.begin() + std::ptrdiff_t(kept));
        }
        out.truncate(keptLength);
    } else {
        table = std::make_shared<TextTable>();
        table->columns = int(header.size());
        if (indent > 0) table->marginMinX = indent;
    }
    rendered->table = table;
    rendered->rows = rows;

    const QFont bodyFont = systemFont(size);
    const QFont headerFont = systemFont(size, QFont::DemiBold);
    const QColor grid = gridLineColor(dark);
    const int columns = int(header.size());
    // Row 0 is the header and row i is rows[i - 1]. When everything was kept, the loop does not
    // run.
    for (std::size_t i = kept; i <= rows.size(); ++i) {
        const std::vector<std::string> &row = i == 0 ? header : rows[i - 1];
        rendered->rowStarts.push_back(out.length());
        // This reference lasts until the next row's emplace_back may move the vector, so the
        // recording predicate must not be used beyond its own row.
        std::vector<std::pair<std::string, bool>> &asked = rendered->asked.emplace_back();
        const PathPredicate recording = resolvePath ? PathPredicate([&](const std::string &path) {
            const bool answer = resolvePath(path);
            asked.emplace_back(path, answer);
            return answer;
        })
                                                    : PathPredicate();
        for (int j = 0; j < columns; ++j) {
            auto block = std::make_shared<MarkdownGridBlock>(table, int(i), 1, j, 1);
            block->setPadding(RectEdge::MinX, 10);
            block->setPadding(RectEdge::MaxX, 10);
            block->setPadding(RectEdge::MinY, 6);
            block->setPadding(RectEdge::MaxY, 6);
            // Border widths follow the same sharing as the painted lines: bottom and right on each
            // cell, top on the header, left on the first column.
            block->setBorder(RectEdge::MaxY, 1);
            block->setBorder(RectEdge::MaxX, 1);
            if (i == 0) block->setBorder(RectEdge::MinY, 1);
            if (j == 0) block->setBorder(RectEdge::MinX, 1);
            block->gridColor = grid;
            block->radius = 6;
            block->firstRow = i == 0;
            block->lastRow = i == rows.size();
            block->firstColumn = j == 0;
            block->lastColumn = j == columns - 1;
            if (i == 0) block->fill = headerFillColor(dark);

            auto style = std::make_shared<ParagraphStyle>();
            style->textBlocks = {block};
            // A column without a given alignment is leading.
            const TableAlignment alignment = std::size_t(j) < alignments.size() ? alignments[std::size_t(j)] : TableAlignment::Leading;
            style->alignment = alignment == TableAlignment::Center ? TextAlignment::Center
                : alignment == TableAlignment::Trailing            ? TextAlignment::Right
                                                                   : TextAlignment::Left;
            // The header sets the number of columns: a shorter row is filled with empty cells, and
            // cells beyond the header's count are dropped.
            const std::string cellText = std::size_t(j) < row.size() ? row[std::size_t(j)] : std::string();
            AttrString cell = i == 0 ? renderInlineMarkdown(cellText, headerFont, headerColor, recording, imageBase)
                                     : renderInlineMarkdown(cellText, bodyFont, bodyColor, recording, imageBase);
            // The line feed ends the cell's paragraph and gives even an empty cell a character to
            // carry the style. It is appended without attributes, so the style is set afterwards,
            // over the whole cell.
            cell.append(QStringLiteral("\n"), {});
            cell.modify({0, cell.length()}, [&](TextAttributes &a) { a.paragraphStyle = style; });
            out.append(cell);
        }
    }
    // The store gets its own text, so a later call that takes it over leaves the one returned here
    // as it is.
    rendered->text = out;
    {
        std::lock_guard lock(renderedTables().mutex);
        auto &recent = renderedTables().recent;
        // The rendering it grew from gives way to it.
        if (earlier) recent.erase(std::remove(recent.begin(), recent.end(), earlier), recent.end());
        if (recent.size() >= kRenderedTables) recent.erase(recent.begin());
        recent.push_back(std::move(rendered));
    }
    return out;
}

// Texts already returned stay valid. A rendering under way on another thread still adds its entry
// afterwards.
void forgetRenderedTables()
{
    std::lock_guard lock(renderedTables().mutex);
    renderedTables().recent.clear();
}

// Builds the rule as a table of one cell that draws its top line and neither its bottom nor its
// right.
AttrString ruleAttributedText(bool dark, double indent)
{
    auto table = std::make_shared<TextTable>();
    table->columns = 1;
    if (indent > 0) table->marginMinX = indent;
    auto block = std::make_shared<MarkdownGridBlock>(table, 0, 1, 0, 1);
    block->gridColor = ruleLineColor(dark);
    block->firstRow = true;
    block->drawsBottom = false;
    block->drawsRight = false;
    block->isRule = true;
    block->setBorder(RectEdge::MinY, 1);
    auto style = std::make_shared<ParagraphStyle>();
    style->textBlocks = {block};
    TextAttributes attributes;
    attributes.paragraphStyle = style;
    // The zero-width space gives the paragraph something to lay out without showing, and the
    // one-point font keeps the line low.
    attributes.font = systemFont(1);
    return AttrString(QStringLiteral("\u200B\n"), attributes);
}

} // namespace tamb
