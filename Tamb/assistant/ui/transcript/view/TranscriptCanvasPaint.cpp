// The transcript canvas: painting its rows, and the layout audit and
// island diagnostics that report on what it lays out.

#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasPrivate.h"

#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/chatview/ChatChrome.h"
#include "assistant/ui/composer/view/ImageStrip.h"
#include "look/lists/SidebarStyle.h"
#include "workspace-tools/FilePathToken.h"
#include "assistant/ui/colors/TranscriptColors.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "look/glyphs/FileGlyphs.h"

#include <QMenu>
#include <QPainter>

#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasAccessible.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/transcript/view/FindChips.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "richtext/RichImage.h"
#include "look/palette/EditorPalette.h"
#include "git/GitChangeColor.h"
#include "richtext/RichTextLayout.h"
#include "assistant/ui/blocks/CodeRowView.h"

#include <algorithm>
#include <cmath>

namespace tamb {

// Walks the rows that meet the band from top to bottom, in view coordinates, works out afresh what
// height each one's content wants at the current measure, and records the rows whose stored height
// disagrees. Prose, bubbles and code go through textFinding and its tolerance; headers and blocks
// use their own limits of one point. Divider, image, status and hosted rows pass through without a
// check.
TranscriptCanvasView::LayoutAudit TranscriptCanvasView::auditLayout(double top, double bottom, double tolerance)
{
    LayoutAudit audit;
    const double width = measure();
    // Reserved is the height the row leaves for its text, ink the height the text takes. The
    // finding keeps the signed difference: 40 reserved against 57 of ink gives -17, text that
    // overruns its row, while a positive value is spare room.
    const auto textFinding = [&](size_t index, const CanvasRow &row, double reserved, double ink, int length) {
        if (std::abs(reserved - ink) > tolerance) {
            audit.ink.push_back({index, row.key, reserved, ink, length, {}, reserved - ink});
            // The row kind is looked up again here because the lambda serves three kinds and the
            // fallback flag exists on prose alone; back() is the entry just pushed.
            if (const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind)) audit.ink.back().fallback = prose->viaTextKit;
        }
    };
    for (size_t index = 0; index < m_feed.size(); ++index) {
        const CanvasRow &row = m_feed[index];
        const double rowTop = row.y + m_bottomOffset;
        // This relies on the feed being in order from top to bottom: the first row that starts at
        // or below the band ends the walk.
        if (rowTop >= bottom) break;
        if (rowTop + row.height <= top) continue;
        std::visit(
            [&](const auto &value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, CanvasRow::Prose>) {
                    // Empty prose has nothing to measure. It is counted as skipped when it carries
                    // the viaTextKit flag, and passes silently otherwise.
                    if (value.text.isEmpty()) {
                        if (value.viaTextKit) ++audit.skipped;
                        return;
                    }
                    // The width must match the one paintRow sets prose in, measure less indent, or
                    // the text would wrap differently here and yield findings about lines that are
                    // never drawn.
                    const Typeset &text = value.rich ? typesetRich(row.key, value.rich, width - value.indent)
                                                     : typeset(row.key, value.text, bodyFont(), width - value.indent, true);
                    // A maxLines of zero or less means no limit, so the whole text's height
                    // counts.
                    const double ink = value.maxLines > 0 ? clampedHeight(text, value.maxLines) : text.height;
                    // The gap belongs to the row but not to its text, and the shown trim is what
                    // painting pulls the text up by. A row of 50 with a gap of 10 reserves 40;
                    // text 44 high with a shown trim of 4 also comes to 40, so nothing is
                    // reported.
                    textFinding(index, row, row.height - value.gap, ink - shownTrim(value.topTrim), int(value.text.size()));
                } else if constexpr (std::is_same_v<T, CanvasRow::Bubble>) {
                    if (value.text.isEmpty()) return;
                    const Typeset &text = value.rich ? typesetRich(row.key, value.rich, value.textWidth)
                                                     : typeset(row.key, value.text, bodyFont(), value.textWidth, true);
                    // The image strip shares the row with the bubble, so its height comes off
                    // along with the gap and the padding above and below the text.
                    const double strip = bubbleStripHeight(row.key, value, width);
                    textFinding(index, row, row.height - value.gap - strip - 2 * bubbleVerticalPadding, text.height - shownTrim(value.topTrim),
                                int(value.text.size()));
                } else if constexpr (std::is_same_v<T, CanvasRow::Code>) {
                    if (value.text.isEmpty()) return;
                    const Typeset &text = codeTypeset(row.key, value, width);
                    textFinding(index, row, row.height - value.gap - 2 * value.endPadding, text.height, int(value.text.size()));
                } else if constexpr (std::is_same_v<T, CanvasRow::Header>) {
                    // The title's line: 2 points of room above and below it,
                    // after the chevron, the symbol and the chip.
                    const QFontMetricsF metrics(bodyFont());
                    const HeaderTitle title = headerTitle(value, width);
                    // The room is capped at the title's own unwrapped width: a 40-point title in
                    // 300 points of room counts as 40. The result is compared with the 2-point
                    // limit and printed in the message.
                    const double room = std::min(title.room, metrics.horizontalAdvance(value.text));
                    // A wrapped title needs the height of all its lines, set in the same room it
                    // is painted in; an unwrapped one needs a single line. Rounding up keeps the
                    // need in whole points.
                    const double need = std::ceil(title.wraps ? typeset(row.key, value.text, bodyFont(), title.room, true).height
                                                              : metrics.lineSpacing());
                    const double available = row.height - value.gap - title.top - title.bottom;
                    // Missing width is tested first, so a title lacking both is reported for its
                    // width. Header findings store the full row height as reserved and -1 as the
                    // length, and surplus height is not reported.
                    if (room < 2 && !value.text.isEmpty())
                        audit.ink.push_back({index, row.key, row.height, available, -1,
                                             "header title has no width (" + std::to_string(std::lround(room)) + "pt)", available - need});
                    else if (available < need - 1)
                        audit.ink.push_back({index, row.key, row.height, available, -1,
                                             "header title has no height (" + std::to_string(std::lround(available)) + "pt, need "
                                                 + std::to_string(std::lround(need)) + ")",
                                             available - need});
                } else if constexpr (std::is_same_v<T, CanvasRow::Block>) {
                    // A wanted height of zero or less is taken as no answer and is not compared.
                    // Mismatches go to the cards list, apart from the text findings.
                    const double wants = value.height(width);
                    if (wants > 0 && std::abs(wants - row.height) > 1) audit.cards.push_back({index, row.key, row.height, wants});
                }
            },
            row.kind);
    }
    return audit;
}

// Checks each island against its row and reports at most one finding per island. The order
// matters: the row must exist before it can be read, and an island that is invisible or out of
// place is not measured for height as well.
std::vector<TranscriptCanvasView::IslandFinding> TranscriptCanvasView::islandDiagnostics() const
{
    std::vector<IslandFinding> findings;
    for (const Island &island : m_islands) {
        if (!island.view) continue;
        const auto found = m_indexByKey.find(island.key);
        // An index beyond the end of the feed counts as a missing row too; the m_feed lookup below
        // depends on this bound.
        if (found == m_indexByKey.end() || found->second >= m_feed.size()) {
            findings.push_back({std::nullopt, island.key, 0, std::nullopt, std::nullopt, "island for a row that is gone"});
            continue;
        }
        const size_t index = found->second;
        const CanvasRow &row = m_feed[index];
        if (const auto problem = islandProblem(island.view)) {
            findings.push_back({index, island.key, row.height, std::nullopt, std::nullopt, "island invisible (" + *problem + ")"});
            continue;
        }
        if (std::abs(island.y - row.y) > 1) {
            // Positive slack means the island lies below its row. The message drops the fraction,
            // so a drift of 12.7 reads as 12pt, while the finding itself keeps the exact value.
            const double slack = island.y - row.y;
            findings.push_back({index, island.key, row.height, island.height, slack, "island is " + std::to_string(int64_t(slack)) + "pt from its row"});
            continue;
        }
        // A cell is as tall as its content wants; another view as its size hint.
        const auto *cell = dynamic_cast<const TranscriptCell *>(island.view.data());
        const double fitting = cell ? cell->wantedHeight() : double(island.view->sizeHint().height());
        // The test for a positive height leaves out views with nothing to say, such as a widget
        // whose invalid size hint has a height of -1. The difference is positive when the row is
        // taller than its island wants.
        if (fitting > 0 && std::abs(fitting - row.height) > 1) findings.push_back({index, island.key, row.height, fitting, row.height - fitting, {}});
    }
    return findings;
}

// Centres the column on a whole point: a view 900 wide with a 700-point column gives 100. A column
// wider than the view would give a negative edge, so it is held at 0 and runs over on the right
// instead.
double TranscriptCanvasView::columnLeft() const { return std::max(0.0, std::round((width() - m_columnWidth) / 2)); }

// Paints the rows that meet the exposed band, in layers: the ground, then for each row its
// selection wash and find plates, then the row's own content through paintRow. Bubble and code
// rows have their find plates handed on to paintRow, since a plate drawn here would vanish under
// their background.
void TranscriptCanvasView::paintEvent(QPaintEvent *event)
{
    m_hasDrawn = true;
    trimTypesets();
    QPainter painter(this);
    // A canvas that paints its own ground fills it as the background fill
    // of its scroll area does: its palette's ground under the rows.
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        // With WA_OpaquePaintEvent set, Qt does not erase the widget beforehand, so every exposed
        // pixel has to be covered here. Filling the region's separate rectangles leaves the space
        // between them alone.
        const QBrush ground = palette().brush(backgroundRole());
        for (const QRect &rect : event->region()) painter.fillRect(rect, ground);
    }
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF exposed = event->rect();
    // From the first row that meets the exposed band to the first below it.
    const auto first = std::partition_point(m_feed.begin(), m_feed.end(),
                                            [&](const CanvasRow &row) { return row.y + m_bottomOffset + row.height < exposed.top(); });
    for (auto it = first; it != m_feed.end(); ++it) {
        const CanvasRow &row = *it;
        const double top = row.y + m_bottomOffset;
        if (top > exposed.bottom()) break;
        // The index comes from the row's place in the feed's contiguous storage, because the
        // search yields an iterator while the selection and frame lookups take an index.
        const size_t index = size_t(&row - m_feed.data());
        const auto selected = selectedRangeInRow(index);
        const auto found = m_highlights.find(row.key);
        // A bubble and a code row draw find's plates over their own plates.
        const bool platedRow = std::holds_alternative<CanvasRow::Bubble>(row.kind) || std::holds_alternative<CanvasRow::Code>(row.kind);
        std::vector<FindChip> rowPlates;
        // The text frame is fetched just for rows with a selection or a match; other rows go
        // straight to paintRow.
        if (selected || found != m_highlights.end()) {
            if (const auto frame = textFrame(index)) {
                // The clip to the text frame must not outlast this step, or paintRow would draw
                // the row's plates and symbols cut to its text area.
                painter.save();
                painter.setClipRect(frame->clip.intersected(exposed));
                // The selection's wash lies under everything the row draws,
                // find's plates over it. A block view draws its own matches:
                // the canvas places only its selection.
                if (selected && !m_suppressSelectionWash) {
                    const QColor wash = selectionWash();
                    // The last argument says whether the selection runs on beyond this row, which
                    // the line rectangles take into account along with the selected range.
                    for (const QRectF &rect : rangeLineRects(*frame, selected->first, selected->second, selectionContinuesPast(index)))
                        painter.fillRect(rect, wash);
                }
                if (found != m_highlights.end() && !frame->block) {
                    // The rectangles are worked out here, while the frame is at hand, and drawn
                    // later by paintRow between the row's background and its text.
                    if (platedRow) rowPlates = highlightRects(*frame, found->second);
                    else paintFindChips(painter, highlightRects(*frame, found->second));
                }
                painter.restore();
            }
        }
        // A row an island shows is drawn by its cell, over the selection.
        if (!m_islandIndex.count(row.key) || !(std::holds_alternative<CanvasRow::Block>(row.kind) || std::holds_alternative<CanvasRow::Hosted>(row.kind)))
            paintRow(painter, row, top, exposed, rowPlates);
    }
}

// Draws one row according to its kind. The top is the row's edge in view coordinates, and the
// content starts below it by the row's gap. The insets used here have to agree with those
// auditLayout subtracts, or the audit would judge a different layout from the one on screen.
// Plates matter to bubble and code rows alone.
void TranscriptCanvasView::paintRow(QPainter &painter, const CanvasRow &row, double top, const QRectF &exposed, const std::vector<FindChip> &plates)
{
    // Rows draw in the column's measure; only the status glyph keeps to the column's own edge.
    const double left = textLeft();
    const double width = measure();
    std::visit(
        [&](const auto &value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, CanvasRow::Prose>) {
                painter.setPen(ink(m_dark, 0.85));
                // A row held to its lines ends in "…" where its text runs on.
                std::shared_ptr<const AttrString> shown = value.rich;
                std::string setKey = row.key;
                if (shown && value.maxLines > 0)
                    if (auto cut = shownLines(row.key, shown, width - value.indent, value.maxLines); cut != shown) {
                        shown = std::move(cut);
                        // The shortened text is set under a key of its own, so that it does not
                        // share one with the full text, which auditLayout measures under the plain
                        // row key.
                        setKey += "|cut";
                    }
                // drawnText returns the key to set under together with the text. When it returns
                // no rich text, the plain string is set under the row's own key.
                const auto [drawnKey, drawn] = drawnText(row.key, setKey, shown);
                Typeset &text = drawn ? typesetRich(drawnKey, drawn, width - value.indent)
                                      : typeset(row.key, value.text, bodyFont(), width - value.indent, true);
                painter.save();
                // Clipping to the row's height keeps prose from running into the next row. Plain
                // text held to a number of lines relies on this, since the cut above applies to
                // rich text.
                const QRectF clip = QRectF(left, top, width, row.height).intersected(exposed);
                painter.setClipRect(clip);
                text.draw(painter, QPointF(left + value.indent, top + value.gap - shownTrim(value.topTrim)), clip);
                painter.restore();
            } else if constexpr (std::is_same_v<T, CanvasRow::Bubble>) {
                const auto [drawnKey, drawn] = drawnText(row.key, row.key, value.rich);
                Typeset &text = drawn ? typesetRich(drawnKey, drawn, value.textWidth)
                                      : typeset(row.key, value.text, bodyFont(), value.textWidth, true);
                const double strip = bubbleStripHeight(row.key, value, width);
                // The images stand above the bubble and line up with the column's right edge, as
                // the bubble does; the box below starts under them by the strip's height.
                if (strip > 0) {
                    const WrapResult laid = bubbleStrip(row.key, value, width);
                    ImageStrip::paint(painter, QPointF(left + width - laid.size.width, top + value.gap), tilePayloads(value.tiles),
                                      ImageStrip::Style::Square, width, m_dark, tilePlaceholderInks(m_dark));
                }
                // The bubble hugs its text, up to the full measure. With a natural width of 120.3
                // and, say, 12 points of padding a side, it is 121 + 24 = 145 wide; rounding up
                // leaves room for the last fraction of a point.
                const double bubbleWidth = std::min(width, std::ceil(text.naturalWidth) + 2 * bubbleHorizontalPadding);
                const QRectF box(left + width - bubbleWidth, top + value.gap + strip, bubbleWidth, row.height - value.gap - strip);
                fillPlate(painter, box, 12, assistantUserBubbleTint(m_dark), exposed);
                // Find's plates go between the bubble's fill and its text, so they neither hide
                // under the one nor cover the other.
                if (!plates.empty()) {
                    painter.save();
                    painter.setClipRect(box.intersected(exposed));
                    paintFindChips(painter, plates);
                    painter.restore();
                }
                painter.setPen(ink(m_dark, 0.85));
                text.draw(painter, QPointF(box.left() + bubbleHorizontalPadding, box.top() + bubbleVerticalPadding - shownTrim(value.topTrim)), exposed);
            } else if constexpr (std::is_same_v<T, CanvasRow::Code>) {
                const QRectF box(left + value.indent, top + value.gap, width - value.indent, row.height - value.gap);
                // While the block's menu shows, the plate takes the primary colour at 0.14.
                fillPlate(painter, box, 6, m_menuRow == row.key ? ink(m_dark, 0.14) : ink(m_dark, m_dark ? 0.07 : 0.035), exposed);
                // The horizontal scroll offset moves the text and not the plate: scrolled by 30,
                // the code starts 30 points further left inside an unmoved box.
                const QPointF origin(box.left() + value.sidePadding + value.gutter - codeOffset(row.key), box.top() + value.endPadding);
                // Code is clipped inside the side padding, so scrolled lines stop short of the
                // plate's edges, while the washes may use the whole box.
                const QRectF inner = box.adjusted(value.sidePadding, 0, -value.sidePadding, 0).intersected(exposed);
                if (plates.empty()) {
                    // Without matches one call draws both washes and text. The branch below passes
                    // false instead, because it has already drawn the washes itself to get find's
                    // plates in between.
                    paintCodeLines(painter, row.key, value, origin, box.intersected(exposed), inner, true, box.left(), box.right());
                } else {
                    // The line washes, then find's plates, then the text.
                    painter.save();
                    painter.setClipRect(box.intersected(exposed));
                    // Washes span the whole plate unless the code scrolls and its washes follow
                    // the text; in that case the band is shifted by the origin and so moves with
                    // the scroll offset.
                    const bool across = !value.scrolls || !value.washesFollowText;
                    for (const auto &[band, colour] : codeLineWashes(row.key, value))
                        painter.fillRect(across ? QRectF(box.left(), origin.y() + band.top(), box.width(), band.height()) : band.translated(origin), colour);
                    // This replaces the wider clip the washes needed, so find's plates stay out of
                    // the side padding as the text does.
                    painter.setClipRect(inner);
                    paintFindChips(painter, plates);
                    painter.restore();
                    paintCodeLines(painter, row.key, value, origin, box.intersected(exposed), inner, false, 0, 0);
                }
            } else if constexpr (std::is_same_v<T, CanvasRow::Header>) {
                const QFontMetricsF metrics(bodyFont());
                const HeaderTitle shape = headerTitle(value, width);
                const double textTop = top + value.gap + shape.top;
                const double baseline = textTop + metrics.ascent();
                // The middle of the title's first line, where the chevron and the chip centre.
                const double middle = textTop + std::ceil(metrics.lineSpacing()) / 2;
                if (value.box)
                    paintGroupBox(painter, *value.box,
                                  QRectF(left + groupOutlineLeading(m_bodySize), top + value.gap, width - groupOutlineLeading(m_bodySize) - groupOutlineTrailing(),
                                         row.height - value.gap));
                // The chevron: the label colour at 0.6, a little towards the theme's text.
                const double labelAlpha = labelColorAlpha(m_dark);
                const QColor chevron = EditorPalette::tintTowardsPlain(ink(m_dark, labelAlpha * 0.6), m_dark, 0.3);
                FileGlyphs::paintSymbol(painter, value.expanded ? "chevron.down" : "chevron.right",
                                        QPointF(left + shape.chevron + chevronColumnWidth(m_bodySize) / 2 - 1, middle + 0.5), std::round(m_bodySize - 4),
                                        FileIcon::Weight::Semibold, chevron);
                painter.setFont(bodyFont());
                painter.setPen(ink(m_dark, 0.6));
                const double textLeft = left + shape.left;
                if (!value.symbol.empty()) {
                    // The symbol stands on the line before the title as a glyph of the text's size would.
                    const double side = std::round(metrics.ascent());
                    // The symbol takes the space right after the chevron's column. With a side of
                    // 12 and a baseline at 100 its centre is at 95, so it reaches from 89 to 101,
                    // one point below the baseline.
                    const double symbolLeft = left + shape.chevron + chevronColumnWidth(m_bodySize);
                    FileGlyphs::paintSymbol(painter, value.symbol, QPointF(symbolLeft + side / 2, baseline - side / 2 + 1), side, FileIcon::Weight::Regular,
                                            ink(m_dark, 0.6));
                }
                double titleWidth = 0;
                // A failed call's settled header reads red, wrapped or not.
                painter.setPen(headerTitleInk(value));
                if (shape.wraps) {
                    Typeset &wrapped = typeset(row.key, value.text, bodyFont(), shape.room, true);
                    // An edit's counts keep their inks on whatever line they wrap to.
                    const bool plain = !wrapped.rich && wrapped.lines.starts.empty();
                    const QPointF origin(textLeft, textTop);
                    drawWithCountInks(painter, wrapped.layout, origin, value.text, plain ? value.countsAt : -1, exposed, m_dark,
                                      [&](const QRectF &area) { wrapped.draw(painter, origin, area); });
                    // A wrapped title counts as filling its whole room, so the chip stands after
                    // the room's right edge and not after the end of some line. A single line
                    // reports the width it drew, and the chip follows the text.
                    titleWidth = shape.room;
                } else {
                    titleWidth = paintHeaderLine(&painter, value, QPointF(textLeft, baseline), shape.room);
                }
                if (value.chip) paintCanvasKindPill(painter, *value.chip, QPointF(textLeft + titleWidth, middle), m_dark);
            } else if constexpr (std::is_same_v<T, CanvasRow::Divider>) {
                // The label centred in the column, a hairline either side of
                // it, 8 points off the label and reaching the measure's edges.
                const QFontMetricsF metrics(dividerFont());
                const double textWidth = std::ceil(metrics.horizontalAdvance(value.text));
                const QRectF label(left + (width - textWidth) / 2, top + value.gap + dividerVerticalPadding, textWidth,
                                   row.height - value.gap - 2 * dividerVerticalPadding);
                // On whole pixels, so the 1-point line stays crisp.
                const double hairline = std::round(label.top() + label.height() / 2 - 0.5);
                const QColor rule = ink(m_dark, 0.08);
                // A label about as wide as the measure leaves no space for the lines. The widths
                // then fall below zero, as with a 500-point label in 400 points, and are held at 0
                // so nothing is drawn backwards.
                painter.fillRect(QRectF(left, hairline, std::max(0.0, label.left() - 8 - left), 1), rule);
                painter.fillRect(QRectF(label.right() + 8, hairline, std::max(0.0, left + width - label.right() - 8), 1), rule);
                painter.setFont(dividerFont());
                painter.setPen(transcriptSecondaryColor()->resolve(m_dark));
                // drawText places text by its baseline, so the font's ascent is added to the
                // label's top.
                painter.drawText(QPointF(label.left(), label.top() + metrics.ascent()), value.text);
            } else if constexpr (std::is_same_v<T, CanvasRow::Images>) {
                ImageStrip::paint(painter, QPointF(left, top + value.gap), tilePayloads(value.tiles), ImageStrip::Style::Fitted, width, m_dark,
                                  tilePlaceholderInks(m_dark));
            } else if constexpr (std::is_same_v<T, CanvasRow::Block>) {
                value.view->paint(painter, value.box(QRectF(left, top, width, row.height)), exposed);
            } else if constexpr (std::is_same_v<T, CanvasRow::Status>) {
                // This leaves the visitor for this row alone; the paint goes on with the next row.
                if (m_statusGlyphHidden) return;
                // The resting glyph: the live one's picture in the live one's
                // box, so a glyph that comes to rest stays as it was.
                paintCommandGlyph(painter, commandGlyphImage(16, m_dark, devicePixelRatioF()),
                                  QRectF(columnLeft() + statusGlyphLeading, top + value.topPad + statusGlyphTop, statusGlyphBox, statusGlyphBox), 0);
            } else if constexpr (std::is_same_v<T, CanvasRow::Hosted>) {
                // Live code is its cell's to draw. A row with no text (a
                // working turn's status row, whose strip floats over it)
                // draws nothing: the frames of the glyph spinning over it
                // do not set its text from nothing each time.
                if (value.code || value.text.isEmpty()) return;
                painter.setPen(ink(m_dark, 0.55));
                typeset(row.key, value.text, smallFont(), width, true).draw(painter, QPointF(left, top + value.gap), exposed);
            }
        },
        row.kind);
}

} // namespace tamb
