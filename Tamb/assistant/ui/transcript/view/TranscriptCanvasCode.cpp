// The transcript canvas: code rows: hover, sideways scrolling, painting
// their lines and finding characters in them.

#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasPrivate.h"
#include "foundation/ChangedField.h"

#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/chatview/ChatChrome.h"
#include "assistant/ui/composer/view/ImageStrip.h"
#include "look/lists/SidebarStyle.h"
#include "workspace-tools/FilePathToken.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "look/glyphs/FileGlyphs.h"

#include <QPainter>

#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasAccessible.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/FindChips.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "richtext/RichImage.h"
#include "look/palette/EditorPalette.h"
#include "git/view/CommitHover.h"
#include "git/GitChangeColor.h"
#include "richtext/RichTextLayout.h"
#include "assistant/ui/blocks/CodeRowView.h"

#include <algorithm>
#include <cmath>

namespace tamb {

// Finds the code row under the pointer and reports it when it differs from the last. A point over
// no row, or on the padding of a row that is not live, leaves the key empty and so ends the hover.
void TranscriptCanvasView::updateCodeRowHover(QPointF point)
{
    // Every code row that keeps its lines (scrolls sideways, whether or not
    // they reach past its box) goes live under the pointer, over its text;
    // wrapped code is drawn whole and never does. The live row keeps the
    // hover wherever over its row the pointer is.
    std::optional<std::string> key;
    if (const auto index = rowIndexAt(point.y())) {
        const CanvasRow &row = m_feed[*index];
        const auto *hosted = std::get_if<CanvasRow::Hosted>(&row.kind);
        const auto *code = std::get_if<CanvasRow::Code>(&row.kind);
        // A live row is Hosted and no longer Code, so the text box below cannot be worked out for
        // it; its key alone keeps the hover.
        if (hosted && hosted->code && row.key == m_hoveredCodeRowKey) key = row.key;
        if (code && code->scrolls) {
            const double top = row.y + m_bottomOffset;
            // Side and end padding count twice, indent and gap once: with a measure of 600, an
            // indent of 20 and side padding of 10 the box is 560 wide. The gutter is not taken
            // off, so resting on line numbers counts as well. The floors at zero keep a very
            // narrow or low row from giving a negative size.
            const QRectF text(textLeft() + code->indent + code->sidePadding, top + code->gap + code->endPadding,
                              std::max(0.0, measure() - code->indent - 2 * code->sidePadding),
                              std::max(0.0, row.height - code->gap - 2 * code->endPadding));
            if (text.contains(point)) key = row.key;
        }
    }
    // The key is stored before the handler runs, and moves within one row call nothing.
    if (storeIfChanged(m_hoveredCodeRowKey, std::move(key))) if (onCodeRowHover) onCodeRowHover(m_hoveredCodeRowKey);
}

// Ends the hover without a pointer position, as when the pointer leaves the canvas; the handler is
// told only if a row was live.
void TranscriptCanvasView::clearCodeRowHover()
{
    if (!m_hoveredCodeRowKey) return;
    m_hoveredCodeRowKey.reset();
    if (onCodeRowHover) onCodeRowHover(std::nullopt);
}

// Sets the place outright, where scrollCodeSideways adds to it. It does not call onCodeScrolled,
// so a listener to that can call this without starting a loop.
void TranscriptCanvasView::setCodeScrollOffset(const std::string &key, double offset)
{
    const auto index = m_indexByKey.find(key);
    if (index == m_indexByKey.end()) return;
    // With an overflow of 120, an offset of 150 becomes 120; code that fits its box has an
    // overflow of 0 and stays at 0.
    offset = std::clamp(offset, 0.0, codeOverflow(index->second));
    if (offset == codeOffset(key)) return;
    m_codeOffsets[key] = offset;
    const CanvasRow &row = m_feed[index->second];
    // Only the row's band is painted again. The extra pixel covers rounding: a top of 10.6 and a
    // height of 20.5 end at 31.1, but 10 plus 21 stops at 31.
    update(QRect(0, int(std::floor(row.y + m_bottomOffset)), width(), int(std::ceil(row.height)) + 1));
}

// How far the row can scroll, 0 for a key not in the feed. It may typeset the row to find out, so
// it is not const.
double TranscriptCanvasView::codeScrollRange(const std::string &key)
{
    const auto index = m_indexByKey.find(key);
    return index == m_indexByKey.end() ? 0 : codeOverflow(index->second);
}

// Draws the lines from the landed colours, else from the plain line grid, else as the typeset text
// draws itself. The caller's origin places the text; the sideways offset is not looked up here.
void TranscriptCanvasView::paintCodeLines(QPainter &painter, const std::string &key, const CanvasRow::Code &code, QPointF origin, const QRectF &clip,
                                          const QRectF &plainClip, bool washes, double washLeft, double washRight)
{
    if (!washes) washLeft = washRight = 0;
    // Set only for scrolling code whose washes follow the text; codeLineWashes uses the same
    // condition, and the two must agree for the bands to match.
    const std::optional<double> along = washes && code.scrolls && code.washesFollowText ? std::optional<double>(code.sidePadding) : std::nullopt;
    // Code still streaming or not coloured yet reads in the theme's text colour.
    painter.setPen(codePlainInk(m_dark));
    Typeset &text = codeTypeset(key, code, measure());
    // Colours from the worker, once landed and still of this text.
    std::shared_ptr<const AttrString> coloured = code.colours ? code.colours->current() : nullptr;
    // Colours made for an earlier text have ranges that do not fit this one, so until newer ones
    // land the code draws plain.
    if (coloured && coloured->text() != code.text) coloured.reset();
    painter.save();
    // Narrows the clip the painter came with instead of replacing it; the restore at the end
    // brings that one back.
    painter.setClipRect(coloured ? clip : plainClip, Qt::IntersectClip);
    // Without line starts there is no grid to paint by, and the text draws itself in the last
    // branch, coloured or not.
    if (!coloured && !text.lines.starts.empty()) {
        // Its colours are the appearance's: made again for the other one.
        if (text.gridPlain && text.gridPlain->first != m_dark && text.gridPlain->second) text.gridPlain.reset();
        if (const AttrString *plain = text.gridText(m_dark, codeSize()))
            paintColouredCodeLines(painter, *plain, codeFont(), text.lines, origin, plainClip, washLeft, washRight, m_dark, along);
        else
            text.draw(painter, origin, plainClip);
    } else if (coloured && !text.lines.starts.empty()) {
        paintColouredCodeLines(painter, *coloured, codeFont(), text.lines, origin, plainClip, washLeft, washRight, m_dark, along);
    } else {
        text.draw(painter, origin, plainClip);
    }
    // A read's numbers show before its colours land.
    if (!coloured && code.colours && code.colours->labels && !text.lines.starts.empty())
        paintCodeLineLabels(painter, *code.colours->labels, code.text, codeFont(), text.lines, origin, clip, m_dark);
    painter.restore();
}

// Measures the code as drawn and how far it runs past its box. The visible width leaves out the
// gutter: a measure of 600, an indent of 20, a gutter of 40 and side padding of 10 show 520.
TranscriptCanvasView::CodeTextSize TranscriptCanvasView::codeTextSize(const std::string &key, const CanvasRow::Code &code)
{
    const double shown = measure() - code.indent - code.gutter - 2 * code.sidePadding;
    Typeset &text = codeTypeset(key, code, measure());
    CodeTextSize size;
    size.height = text.height;
    if (!code.scrolls) {
        // Wrapped code is never wider than its box: a natural width of 700 in 520 gives 520, and
        // one of 300 stays 300.
        size.widest = std::min(text.naturalWidth, shown);
        return size;
    }
    // Measuring goes through each line, so the result is kept with the typeset text and read back
    // by later calls, such as those at each wheel step.
    if (!text.widestLine) {
        // Each line as it draws: a glyph the code font lacks at its fallback's width.
        const AttrString *drawn = text.gridText(m_dark, codeSize());
        double widest = 0;
        const int count = text.lines.count();
        for (int line = 0; line < count; ++line) widest = std::max(widest, codeLineAdvance(drawn, text.text, text.font, text.lines, line));
        text.widestLine = widest;
    }
    // Past the half point the whole excess counts: in a box of 520, a line of 520.4 gives 0 and
    // one of 521 gives 1.
    size.widest = *text.widestLine;
    // Wider only past half a point, so rounding never makes code scroll.
    size.overflow = size.widest > shown + 0.5 ? size.widest - shown : 0;
    return size;
}

void TranscriptCanvasView::paintCodeText(QPainter &painter, const std::string &key, const CanvasRow::Code &code, QPointF origin, const QRectF &clip,
                                         const QRectF &plainClip)
{
    // The bands behind the lines are the cell's wash view's: none here.
    paintCodeLines(painter, key, code, origin, clip, plainClip, false, 0, 0);
}

// Gives the bands behind washed lines relative to the text's origin, for a caller that paints them
// apart from the text. There are none until colours for this very text have landed.
std::vector<std::pair<QRectF, QColor>> TranscriptCanvasView::codeLineWashes(const std::string &key, const CanvasRow::Code &code)
{
    std::vector<std::pair<QRectF, QColor>> bands;
    std::shared_ptr<const AttrString> coloured = code.colours ? code.colours->current() : nullptr;
    if (!coloured || coloured->text() != code.text) return bands;
    Typeset &text = codeTypeset(key, code, measure());
    const int count = text.lines.count();
    // Across the plate, from its left edge (before the padding and the gutter) to its right.
    const double before = code.sidePadding + code.gutter;
    // The plate includes padding and gutter, so a band starts left of the origin: with a measure
    // of 600, an indent of 20, a gutter of 40 and side padding of 10 it runs from -50 to 530. A
    // band that follows a 300 wide line runs from -10 to 310.
    const double plate = measure() - code.indent;
    const bool along = code.scrolls && code.washesFollowText;
    for (int line = 0; line < count; ++line) {
        const qsizetype start = text.lines.starts[size_t(line)];
        const qsizetype end = text.lines.lineEnd(line, coloured->text());
        // The line's first character carries its wash, so a line without characters, such as the
        // one after a final newline, has none to read.
        if (start >= coloured->length() || end <= start) continue;
        const TextAttributes &head = coloured->attributesAt(start);
        if (!head.lineWash.isSet()) continue;
        const double left = along ? -code.sidePadding : -before;
        const double width = along ? codeLineAdvance(coloured.get(), code.text, codeFont(), text.lines, line) + 2 * code.sidePadding : plate;
        bands.push_back({QRectF(left, text.lines.top(line), width, text.lines.height(line)), head.lineWash.resolve(m_dark)});
    }
    return bands;
}

// The point is relative to the text's origin, hence the frame at zero. The result is a caret place
// between characters, which suits the end of a selection.
int TranscriptCanvasView::codeTextOffsetAt(const std::string &key, const CanvasRow::Code &code, QPointF point)
{
    Typeset &text = codeTypeset(key, code, measure());
    return caretOffset(TextFrame{&text, QPointF(0, 0), QRectF()}, point);
}

// Takes the same coordinates as codeTextOffsetAt but names the character under the point, as
// pressAt needs for picking a word.
int TranscriptCanvasView::codeCharacterAt(const std::string &key, const CanvasRow::Code &code, QPointF point)
{
    Typeset &text = codeTypeset(key, code, measure());
    return characterOffset(TextFrame{&text, QPointF(0, 0), QRectF()}, point);
}

// Boxes come back relative to the text's origin; `to` is exclusive, so 5 to 6 covers character 5
// alone.
std::vector<QRectF> TranscriptCanvasView::codeTextRangeRects(const std::string &key, const CanvasRow::Code &code, int from, int to)
{
    Typeset &text = codeTypeset(key, code, measure());
    return textRangeRects(TextFrame{&text, QPointF(0, 0), QRectF()}, from, to);
}

std::pair<int, int> TranscriptCanvasView::wordAt(const QString &text, int at) { return wordRange(text, at); }

// The index holds only until the feed is built again; keep the key across such a change and look
// it up anew.
std::optional<size_t> TranscriptCanvasView::rowIndexOf(const std::string &key) const
{
    const auto found = m_indexByKey.find(key);
    if (found == m_indexByKey.end()) return std::nullopt;
    return found->second;
}

} // namespace tamb
