/*
 * Keeps a transcript as a column of rows and answers where each row, title, image and child widget
 * lies on the canvas. Rows store y in feed coordinates; adding m_bottomOffset gives canvas
 * coordinates, and that offset pushes content shorter than the viewport down to its bottom edge.
 * setFeed replaces the whole column, spliceRows a run of it, applyRowHeights only the heights and
 * replaceRowKinds only the contents, and they then refresh what was derived from the old rows.
 * Lookups by position are binary searches, so the rows have to stay ordered from top to bottom.
 * Islands are live child widgets laid over rows: prepareIslands can place them at alpha 0, and
 * updateIslands reveals them and hides the ones that leave.
 */
#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "foundation/ChangedField.h"
#include "foundation/DecimalText.h"
#include "assistant/ui/transcript/view/TranscriptCanvasPrivate.h"
#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"

#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/chatview/ChatChrome.h"

#include <QResizeEvent>
#include <QAccessible>
#include "assistant/ui/composer/view/ImageStrip.h"
#include "look/lists/SidebarStyle.h"
#include "workspace-tools/FilePathToken.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "look/glyphs/FileGlyphs.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QWindow>

#include "assistant/ui/markdown/AssistantDrags.h"
#include "assistant/ui/markdown/AssistantText.h"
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
#include "richtext/RichTextFonts.h"
#include "richtext/RichTextLayout.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "foundation/Clock.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <unordered_set>

namespace tamb {

TranscriptCanvasView::TranscriptCanvasView(QWidget *parent)
    : QWidget(parent)
    , m_clickClock(&Clock::system())
{
    // Before anything asks for (and caches) the canvas's interface.
    TranscriptCanvasAccessible::install();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The canvas grows under a streaming reply at every delta: only what a
    // resize uncovers is painted again; every change of what the rows show
    // marks its own band.
    setAttribute(Qt::WA_StaticContents);
    // A click gives the canvas the focus but Tab does not; selectionWash paints the stronger wash
    // only while the focus is here.
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("Transcript"));
    // The canvas draws and selects its rows' text itself; its selection is
    // the application's one selection through this view, and another
    // view's claim empties it.
    m_textView = std::make_unique<LinkTextView>();
    // Both ends of the selection go together, since one end without the other would be a half
    // selection. With no range selected there is nothing drawn to remove, so no paint is asked
    // for.
    m_textView->onSelectionTaken = [this] {
        if (!hasSelectedRange()) return;
        m_anchor.reset();
        m_focus.reset();
        update();
    };
    // Images decode off the main thread; each one that lands paints again.
    m_imagesDecoded = richImageDecoded().connect([this] { update(); });
    // Hovering shows the link hand over a block's buttons.
    setMouseTracking(true);
}

TranscriptCanvasView::~TranscriptCanvasView()
{
    // The interfaces are registered with QAccessible, which holds them by id; they are not
    // children of this widget and would outlive it if they were not deleted here.
    dropAccessibleRows();
    // The card is shared by the whole application, so it is dismissed only while it still points
    // at this view; another view may have taken it over since the hover began here.
    if (m_commitHovered && CommitHover::shared().targetView() == this) CommitHover::shared().dismiss();
}

void TranscriptCanvasView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    clearCodeRowHover();
    // A canvas taken off the screen (its tab left, its window closed) takes
    // the card of a commit it pointed at with it.
    if (m_commitHovered && CommitHover::shared().targetView() == this) CommitHover::shared().dismiss();
}

void TranscriptCanvasView::setDark(bool dark)
{
    if (storeIfChanged(m_dark, dark)) update();
}

void TranscriptCanvasView::setBodySize(double size)
{
    // Typeset rows were laid out with the old font size and cannot serve the new one. No paint is
    // asked for here, unlike in setDark.
    if (storeIfChanged(m_bodySize, size)) m_typesets.clear();
}

// Sizes are text sizes, as the rich text's fonts take them.
QFont TranscriptCanvasView::bodyFont() const { return systemFont(m_bodySize); }

QFont TranscriptCanvasView::codeFont() const { return monospacedSystemFont(codeSize()); }

QFont TranscriptCanvasView::smallFont() const { return systemFont(m_bodySize - 2); }

// A seam's label keeps its size whatever the body size.
QFont TranscriptCanvasView::dividerFont() { return systemFont(12); }

// Works out where a header's parts go, in points from the row's left and top. headerTitleBox uses
// the same shape for its box, so a change here moves that box as well. A header outside a group
// box keeps the default chevron, top and bottom of HeaderTitle.
TranscriptCanvasView::HeaderTitle TranscriptCanvasView::headerTitle(const CanvasRow::Header &header, double width) const
{
    const QFontMetricsF metrics(bodyFont());
    HeaderTitle title;
    const double chevronColumn = chevronColumnWidth(m_bodySize);
    // A member of an open group sits in the group's box: the chevron moves in
    // past the box's edge, and the box keeps room above, below and after the title.
    if (header.box) {
        title.chevron = groupOutlineLeading(m_bodySize) + groupBoxLead;
        const bool openAbove = *header.box == GroupBoxPosition::Middle || *header.box == GroupBoxPosition::Last;
        const bool closedBelow = *header.box == GroupBoxPosition::Only || *header.box == GroupBoxPosition::Last;
        // The rows open above are the ones to which paintGroupBox gives a one-point separator
        // along their top edge, and their title starts one point lower than in a row that opens
        // the box.
        title.top = openAbove ? 9 : 8;
        title.bottom = closedBelow ? 12 : 8;
    }
    title.left = title.chevron + chevronColumn;
    // The symbol takes the font's rounded ascent in width plus the width of two spaces; without a
    // symbol the title starts right after the chevron column.
    if (!header.symbol.empty()) title.left += std::round(metrics.ascent()) + metrics.horizontalAdvance(QStringLiteral("  "));
    // The kind's pill follows the title, and the line stops 8 points short
    // of the measure (of the box's inner edge in a box).
    const double slot = header.chip ? kindPillWidth(*header.chip) : 0;
    // With a width of 600, a title starting at 20, a pill of 40 and no box, the room is 600 - 20 -
    // 40 - 8 = 532. The floor of 1 keeps a very narrow column from handing a zero or negative
    // width to the text layout and the eliding.
    title.room = std::max(1.0, width - title.left - slot - (header.box ? groupBoxTrailing : 0) - headerTrailingRoom);
    // An open card's title that does not fit wraps over as many lines as it needs.
    title.wraps = header.expanded && measuredAttributedSize(header.text, bodyFont()).width() > title.room;
    return title;
}

QColor TranscriptCanvasView::headerTitleInk(const CanvasRow::Header &header) const
{
    // Failure decides the colour before anything else. paintHeaderLine takes the subtitle's colour
    // from this one too when the header failed, so the two stay the same red.
    if (header.failed) {
        const RGBColor red = GitChangeColor::red(m_dark);
        return QColor::fromRgbF(float(red.red), float(red.green), float(red.blue));
    }
    return EditorPalette::tintTowardsPlain(ink(m_dark, labelColorAlpha(m_dark) * 0.6), m_dark, 0.3);
}

// Splits the text into pieces, lays them side by side from the baseline and returns the width they
// took, which is shorter than the room when the text is short. Measuring and painting share this
// one loop, so the width headerTitleBox gets from a null painter matches the painted line.
double TranscriptCanvasView::paintHeaderLine(QPainter *painter, const CanvasRow::Header &header, QPointF baseline, double room) const
{
    // Without a painter it only measures: the click target follows the drawn line.
    // The title in the header's ink, a tool's subtitle fainter, both red for
    // a failed tool; an edit's counts in the small monospaced face, the
    // added lines green and the removed red, the space between them tight.
    const double labelAlpha = labelColorAlpha(m_dark);
    const QColor title = headerTitleInk(header);
    const QColor faint = header.failed ? title : EditorPalette::tintTowardsPlain(ink(m_dark, labelAlpha * 0.45), m_dark, 0.3);
    // A run of text with one font and one colour; the line is drawn as a sequence of these.
    struct Piece {
        QString text;
        QFont font;
        QColor colour;
    };
    std::vector<Piece> pieces;
    const int text = int(header.text.size());
    // An offset that is negative or past the end means the header has no such part. It is turned
    // into the text's length, so the tests below skip that part and the title runs on to the end.
    const int subtitle = header.subtitleAt >= 0 && header.subtitleAt <= text ? header.subtitleAt : text;
    const int counts = header.countsAt >= 0 && header.countsAt <= text ? header.countsAt : text;
    // The title ends at whichever part starts first; with neither present it is the whole text.
    const int titleEnd = std::min(subtitle, counts);
    pieces.push_back({header.text.left(titleEnd), bodyFont(), title});
    if (subtitle < text) pieces.push_back({header.text.mid(subtitle - 1), bodyFont(), faint});
    if (counts < text) {
        QFont count = monospacedSystemFont(m_bodySize - 2);
        const QString rest = header.text.mid(counts);
        // Looks for the minus sign U+2212, not the ASCII hyphen. From "+12 −3" the index is 4:
        // "+12" is drawn in the added colour and "−3" in the removed one. Without that sign the
        // whole rest is taken as added lines.
        const qsizetype minus = rest.indexOf(QChar(0x2212));
        pieces.push_back({QStringLiteral(" "), bodyFont(), title});
        pieces.push_back({rest.left(minus < 0 ? rest.size() : minus).trimmed(), count, DiffInk::added().resolve(m_dark)});
        if (minus >= 0) {
            QFont tight = count;
            // One unit less letter spacing narrows the single space between the two counts; the
            // digits keep the normal spacing of the count font.
            tight.setLetterSpacing(QFont::AbsoluteSpacing, -1);
            pieces.push_back({QStringLiteral(" "), tight, title});
            pieces.push_back({rest.mid(minus), count, DiffInk::removed().resolve(m_dark)});
        }
    }
    double x = baseline.x();
    const double right = baseline.x() + std::max(0.0, room);
    for (const Piece &piece : pieces) {
        const QFontMetricsF metrics(piece.font);
        QString shown = piece.text;
        const double width = metrics.horizontalAdvance(shown);
        // The first piece that crosses the right edge is elided to what is left, and the loop ends
        // after it. With a room of 100 and pieces of 60 and 55, the second gets 40 and any later
        // piece is not drawn.
        const bool last = x + width > right;
        if (last) shown = metrics.elidedText(shown, Qt::ElideRight, std::max(0.0, right - x));
        if (painter) {
            painter->setFont(piece.font);
            painter->setPen(piece.colour);
            painter->drawText(QPointF(x, baseline.y()), shown);
        }
        // Advances by the text as shown, after eliding, so the returned width is the visible one
        // and not that of the full text.
        x += metrics.horizontalAdvance(shown);
        if (last) break;
    }
    // The painter goes back with the body font set, whatever the last piece used.
    if (painter) painter->setFont(bodyFont());
    return x - baseline.x();
}

void TranscriptCanvasView::paintGroupBox(QPainter &painter, GroupBoxPosition position, const QRectF &rect) const
{
    if (rect.width() <= 0 || rect.height() <= 0) return;
    // One outline for the whole group, cut at the open ends: a first row
    // keeps the top corners, a last row the bottom ones, a middle row only
    // its sides.
    const bool openAbove = position == GroupBoxPosition::Middle || position == GroupBoxPosition::Last;
    const bool openBelow = position == GroupBoxPosition::First || position == GroupBoxPosition::Middle;
    QRectF outline = rect;
    // The open edge is moved 16 out while the clip stays on the row. The corners have a radius of
    // 8, so they fall outside the clip and only straight sides remain; a first row at the top and
    // a last row at the bottom then read as one continuous outline.
    if (openAbove) outline.setTop(outline.top() - 16);
    if (openBelow) outline.setBottom(outline.bottom() + 16);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setPen(QPen(labelTint(m_dark, 0.1), 1));
    painter.setBrush(Qt::NoBrush);
    // The half-point inset centres the one-point pen inside the rectangle, so the clip does not
    // cut off half of the line.
    painter.drawRoundedRect(outline.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.restore();
    // Members after the first are set off by a faint line across the box.
    if (openAbove) {
        QColor separator = palette().color(QPalette::Mid);
        separator.setAlphaF(float(separator.alphaF() * 0.4));
        // Starts one point in from both sides, so it runs between the outline's side lines and
        // does not paint over them.
        painter.fillRect(QRectF(rect.left() + 1, rect.top(), rect.width() - 2, 1), separator);
    }
}

// Fills the part of a rounded plate that lies in the exposed area, in horizontal bands when that
// part is tall. Each band fills the same full path through its own clip, so the shape does not
// depend on what is exposed. An exposed area that misses the box paints nothing.
void TranscriptCanvasView::fillPlate(QPainter &painter, const QRectF &box, double radius, const QBrush &brush, const QRectF &exposed)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    const QRectF visible = box.intersected(exposed);
    if (visible.isEmpty()) return;
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    constexpr double straightLines = 24;
    constexpr double curvedLines = 4;
    // Up to 24 device lines are filled at once; taller parts are cut into bands below.
    if (visible.height() * scale <= straightLines) {
        painter.fillPath(path, brush);
        return;
    }
    // Band edges fall on whole device lines, so the bands' pixels are the
    // one fill's pixels.
    const auto line = [&](double y) { return std::floor(y * scale) / scale; };
    const double curvedAbove = box.top() + radius;
    const double curvedBelow = line(box.bottom() - radius);
    // For a box from 0 to 100 with radius 8 at scale 2, wholly exposed: bands of 2 points down to
    // 8, then bands of 12 points (20, 32 and so on) to 92, then bands of 2 points again to 100.
    // The starting line is rounded down, so the first band may begin a little above the visible
    // part.
    for (double y = line(visible.top()); y < visible.bottom();) {
        // Thin bands cover the rounded corners and tall ones the straight sides. The minimum stops
        // a tall band at the start of the lower corners, so it does not run into the curve.
        const double next = y < curvedAbove || y >= curvedBelow ? y + curvedLines / scale : std::min(y + straightLines / scale, curvedBelow);
        painter.save();
        // The clip reaches one point past both sides, so only its top and bottom edges cut the
        // fill and the plate's own edges keep their smoothing.
        painter.setClipRect(QRectF(visible.left() - 1, y, visible.width() + 2, next - y), Qt::IntersectClip);
        painter.fillPath(path, brush);
        painter.restore();
        y = next;
    }
}

// Takes over a complete new column. The order matters: the old rows are kept aside for the
// selection and the redraw, the key index is rebuilt before the caches are pruned by it, and the
// offset is set before islands are placed with it.
void TranscriptCanvasView::setFeed(std::vector<CanvasRow> feed, double contentHeight, double columnWidth, double viewportHeight)
{
    std::vector<CanvasRow> previous = std::move(m_feed);
    m_feed = std::move(feed);
    // Accessible rows are held by index, and after this change an index may name a different row.
    dropAccessibleRows();
    // The cut texts of rows that left go with them.
    if (!m_shownLines.empty()) {
        std::unordered_set<std::string> keys;
        for (const CanvasRow &row : m_feed) keys.insert(row.key);
        std::erase_if(m_shownLines, [&](const auto &entry) { return !keys.count(entry.first); });
    }
    m_contentHeight = contentHeight;
    // An empty feed leaves the last margin standing, and spliceRows and applyRowHeights fall back
    // on it while there are no rows.
    if (!m_feed.empty()) m_topMargin = m_feed.front().y;
    m_indexByKey.clear();
    // A key that repeats names its first row.
    for (size_t index = 0; index < m_feed.size(); ++index) m_indexByKey.try_emplace(m_feed[index].key, index);
    // Typeset rows of keys that left the feed are freed with them.
    for (auto it = m_typesets.begin(); it != m_typesets.end();) it = m_indexByKey.count(it->first) ? std::next(it) : m_typesets.erase(it);
    for (auto it = m_bubbleStripSizes.begin(); it != m_bubbleStripSizes.end();)
        it = m_indexByKey.count(it->first) ? std::next(it) : m_bubbleStripSizes.erase(it);
    // Code scrolled sideways keeps its place while its row stays and the
    // column keeps its width; a new width starts every row at its left.
    if (columnWidth != m_columnWidth) m_codeOffsets.clear();
    for (auto it = m_codeOffsets.begin(); it != m_codeOffsets.end();) it = m_indexByKey.count(it->first) ? std::next(it) : m_codeOffsets.erase(it);
    // A row the transcript remembers scrolled (across a rebuild or a new
    // width) comes back where it was left.
    for (const CanvasRow &row : m_feed)
        if (const auto *code = std::get_if<CanvasRow::Code>(&row.kind); code && code->scrolls && code->offsetX > 0.5)
            m_codeOffsets.try_emplace(row.key, code->offsetX);
    // Read before m_columnWidth is overwritten, since redrawChangedRows needs to know whether the
    // old width still held.
    const bool widthChanged = columnWidth != m_columnWidth;
    const double previousBottomOffset = m_bottomOffset;
    m_columnWidth = columnWidth;
    // A content of 300 in a viewport of 500 gives an offset of 200, so the rows end at the bottom
    // edge; content taller than the viewport gives 0.
    m_bottomOffset = std::max(viewportHeight - contentHeight, 0.0);
    reconcileSelection(previous);
    trimTypesets();
    setMinimumHeight(int(std::ceil(std::max(contentHeight, viewportHeight))));
    resize(width(), int(std::ceil(std::max(contentHeight, viewportHeight))));
    // Needs the new key index and the new offset, so it comes after both. The islands have then
    // moved before the cursor is decided again in claimsMoved.
    syncIslandPositions();
    claimsMoved();
    redrawChangedRows(previous, widthChanged, previousBottomOffset);
}

// Marks only what differs between the old and the new rows. A change of width or offset moves or
// reshapes the whole column, and an empty list on either side leaves nothing to compare, so those
// cases paint everything.
void TranscriptCanvasView::redrawChangedRows(const std::vector<CanvasRow> &previous, bool widthChanged, double previousBottomOffset)
{
    if (widthChanged || previousBottomOffset != m_bottomOffset || previous.empty() || m_feed.empty()) {
        update();
        return;
    }
    // Rows far off screen are painted when they come into view; only the
    // bands near the visible part are marked.
    const QRectF visible = visibleRegion().boundingRect();
    // A visible height of 600 gives 1200 above and below; a strip of only 50 is treated as 200 and
    // gives 400.
    const double reach = 2 * std::max(200.0, visible.height());
    const QRectF area = visible.adjusted(0, -reach, 0, reach);
    QRectF dirty;
    const auto mark = [&](double top, double height) {
        const QRectF band = QRectF(0, top, width(), height) & area;
        if (!band.isEmpty()) dirty |= band;
    };
    const auto markToEnd = [&](double top) { mark(top, std::max(0.0, height() - top)); };
    const size_t common = std::min(previous.size(), m_feed.size());
    size_t index = 0;
    for (; index < common; ++index) {
        const CanvasRow &before = previous[index];
        const CanvasRow &now = m_feed[index];
        // From the first row that differs in key, place or height, later rows may have moved, so
        // everything down to the canvas's end is marked and the comparison stops. The smaller y is
        // used so that the area the old row leaves is repainted too.
        if (before.key != now.key || before.y != now.y || before.height != now.height) {
            markToEnd(std::min(before.y, now.y) + m_bottomOffset);
            break;
        }
        const double top = now.y + m_bottomOffset;
        // The row stayed in its place and only its content may differ, so its own band is enough.
        // The contents are compared last, which spares that comparison for rows outside the area.
        if (top + now.height >= area.top() && top <= area.bottom() && !(before.kind == now.kind)) mark(top, now.height);
    }
    // The shared rows all kept their places and one list is longer: rows were added or removed at
    // the end. The first extra row, taken from the longer list, says where the change starts.
    if (index == common && previous.size() != m_feed.size())
        markToEnd((previous.size() > m_feed.size() ? previous[common] : m_feed[common]).y + m_bottomOffset);
    // The marked bands have been united into one rectangle, rounded outwards to whole pixels.
    if (!dirty.isEmpty()) update(dirty.toAlignedRect());
}

void TranscriptCanvasView::claimsMoved()
{
    // What lies under a resting pointer changed: the window's cursor is
    // decided again, as after the pointer moved.
    if (!underMouse() || !isActiveWindow()) return;
    QEvent change(QEvent::CursorChange);
    // Sent and not posted, so it is handled before this returns. That is why the callers update
    // their rows and islands first.
    QCoreApplication::sendEvent(this, &change);
}

// Replaces count rows starting at from and returns the canvas y below which things changed, or
// nothing when the new rows equal the old. Positions in the new rows are ignored: y is computed
// again from the heights.
std::optional<double> TranscriptCanvasView::spliceRows(size_t from, size_t count, std::vector<CanvasRow> rows, double viewportHeight)
{
    // A start past the end becomes an append, and a count that runs over is cut to the rows there
    // are.
    from = std::min(from, m_feed.size());
    count = std::min(count, m_feed.size() - from);
    // The margins are read from the old rows before they change and are put back around the new
    // ones. Content of 500 whose last row ends at 480 has a bottom margin of 20.
    const double topMargin = m_feed.empty() ? m_topMargin : m_feed.front().y;
    const double bottomMargin = m_feed.empty() ? m_contentHeight - m_topMargin : m_contentHeight - (m_feed.back().y + m_feed.back().height);
    // The first row that differs: rows equal in key, kind and height stay as they are.
    size_t first = 0;
    while (first < count && first < rows.size() && m_feed[from + first].key == rows[first].key
           && m_feed[from + first].height == rows[first].height && m_feed[from + first].kind == rows[first].kind)
        ++first;
    // Returns before the viewport height is used and before anything is dropped, so an identical
    // splice costs only the comparison.
    if (first == count && first == rows.size()) return std::nullopt;
    const size_t start = from + first;
    dropAccessibleRows();
    // With the same keys in the same order, the key index and the selection's rows stay valid and
    // the work for both is skipped. This is the case of a row that only grows or changes its
    // content.
    const bool sameKeys = count == rows.size()
        && std::equal(rows.begin(), rows.end(), m_feed.begin() + std::ptrdiff_t(from), [](const CanvasRow &a, const CanvasRow &b) { return a.key == b.key; });
    std::vector<CanvasRow> previous;
    // The copy of the old feed serves only reconcileSelection, so it is made only when one end of
    // a selection is set.
    if (!sameKeys && (m_anchor || m_focus)) previous = m_feed;
    if (!sameKeys) {
        // Rows that stay keep their typeset text (it serves only the text it
        // was set from); the frames of rows that leave go with them.
        std::unordered_set<std::string_view> staying;
        // These views point into the keys of the incoming rows, so they may be used only before
        // those rows are moved into the feed; the set ends with this block.
        for (size_t index = first; index < rows.size(); ++index) staying.insert(rows[index].key);
        // The leading rows that stay as they were keep their keys and places.
        for (size_t index = start; index < from + count; ++index) {
            // The index entries of all replaced rows go, also those of rows that stay, because the
            // loop over the feed below enters them again at their new places.
            m_indexByKey.erase(m_feed[index].key);
            if (!staying.count(m_feed[index].key)) m_typesets.erase(m_feed[index].key);
        }
    }
    m_feed.erase(m_feed.begin() + std::ptrdiff_t(start), m_feed.begin() + std::ptrdiff_t(from + count));
    m_feed.insert(m_feed.begin() + std::ptrdiff_t(start), std::make_move_iterator(rows.begin() + std::ptrdiff_t(first)),
                  std::make_move_iterator(rows.end()));
    // The first changed row starts where the unchanged row before it ends, or at the top margin
    // when there is none.
    double y = start == 0 ? topMargin : m_feed[start - 1].y + m_feed[start - 1].height;
    // Runs to the end of the feed and not just over the new rows, since the rows after the splice
    // move by the difference in height and, when keys changed, may have a new index.
    for (size_t index = start; index < m_feed.size(); ++index) {
        m_feed[index].y = y;
        y += m_feed[index].height;
        if (!sameKeys) m_indexByKey[m_feed[index].key] = index;
    }
    const double oldBottomOffset = m_bottomOffset;
    m_contentHeight = y + bottomMargin;
    m_bottomOffset = std::max(viewportHeight - m_contentHeight, 0.0);
    if (!sameKeys && !previous.empty()) reconcileSelection(previous);
    const int height = int(std::ceil(std::max(m_contentHeight, viewportHeight)));
    // Resizing only on a real change spares a resize event, which would frame the islands an extra
    // time.
    if (height != this->height()) {
        setMinimumHeight(height);
        resize(width(), height);
    }
    // A new offset moves every row, so the change starts at 0. Otherwise it starts at the first
    // replaced row, or at the end of the rows when the splice removed the tail.
    const double changed = oldBottomOffset != m_bottomOffset ? 0 : (start < m_feed.size() ? m_feed[start].y + m_bottomOffset : y + m_bottomOffset);
    syncIslandPositions();
    claimsMoved();
    update(QRect(0, int(std::floor(changed)), width(), std::max(0, this->height() - int(std::floor(changed)))));
    return changed;
}

// Swaps the content of rows while their keys, places and heights stay. With redraw false the
// caller does the painting, and when no update applies nothing happens.
void TranscriptCanvasView::replaceRowKinds(std::vector<KindUpdate> updates, bool redraw)
{
    bool changed = false;
    for (KindUpdate &update : updates) {
        // An update names its row by index and key. When the feed has changed since the update was
        // made, the index may hold another row; the key then differs and the update is skipped.
        if (update.index >= m_feed.size() || m_feed[update.index].key != update.key) continue;
        // Code drawn again after its live cell scrolled it comes back where the cell left it.
        if (const auto *code = std::get_if<CanvasRow::Code>(&update.kind); code && code->scrolls && !std::holds_alternative<CanvasRow::Code>(m_feed[update.index].kind)) {
            // The test above looks at the content still in the feed, so this has to run before the
            // move below. An offset of up to half a point counts as not scrolled and removes the
            // entry.
            if (code->offsetX > 0.5) m_codeOffsets[update.key] = code->offsetX;
            else m_codeOffsets.erase(update.key);
        }
        m_feed[update.index].kind = std::move(update.kind);
        changed = true;
    }
    if (!changed) return;
    dropAccessibleRows();
    if (redraw) update();
}

// Lists the rows still pending within margin of the given span, nearest first, as indexes into the
// feed. They hold only until the feed changes.
std::vector<size_t> TranscriptCanvasView::pendingRowsNear(double top, double height, double margin) const
{
    const double from = top - margin, to = top + height + margin;
    std::vector<std::pair<double, size_t>> found;
    auto it = std::partition_point(m_feed.begin(), m_feed.end(), [&](const CanvasRow &row) { return row.y + m_bottomOffset + row.height <= from; });
    for (; it != m_feed.end() && it->y + m_bottomOffset < to; ++it) {
        if (!std::holds_alternative<CanvasRow::Pending>(it->kind)) continue;
        const double rowTop = it->y + m_bottomOffset, rowBottom = rowTop + it->height;
        // Rows that touch the span have distance 0. For a span from 1000 to 1600, a row from 1700
        // to 1750 is 100 away and one from 900 to 950 is 50 away, so the upper one comes first.
        const double distance = rowTop > top + height ? rowTop - (top + height) : rowBottom < top ? top - rowBottom : 0;
        found.emplace_back(distance, size_t(it - m_feed.begin()));
    }
    // The sort is stable, so rows at the same distance, such as all those in view, keep their
    // order from top to bottom.
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<size_t> indexes;
    indexes.reserve(found.size());
    for (const auto &entry : found) indexes.push_back(entry.second);
    return indexes;
}

// Gives every row a new height and moves the rows accordingly, returning the canvas y where the
// change starts or nothing when nothing moved. Keys and contents are untouched, so the key index
// and the typeset text stay as they are.
std::optional<double> TranscriptCanvasView::applyRowHeights(const std::vector<double> &heights, bool redraw, double viewportHeight)
{
    // The heights match the rows by position only, so a list made for a feed of another length is
    // refused as a whole.
    if (heights.size() != m_feed.size()) return std::nullopt;
    const double topMargin = m_feed.empty() ? m_topMargin : m_feed.front().y;
    const double bottomMargin = m_feed.empty() ? m_contentHeight - m_topMargin : m_contentHeight - (m_feed.back().y + m_feed.back().height);
    std::optional<double> changedAt;
    double y = topMargin;
    for (size_t index = 0; index < m_feed.size(); ++index) {
        CanvasRow &row = m_feed[index];
        // Only the first difference is kept, and it is read before the row is overwritten. The
        // smaller of the old and new y covers the row's old place as well.
        if (!changedAt && (row.y != y || row.height != heights[index])) changedAt = std::min(row.y, y);
        row.y = y;
        row.height = heights[index];
        y += heights[index];
    }
    const double oldBottomOffset = m_bottomOffset;
    m_contentHeight = y + bottomMargin;
    m_bottomOffset = std::max(viewportHeight - m_contentHeight, 0.0);
    const int height = int(std::ceil(std::max(m_contentHeight, viewportHeight)));
    if (height != this->height()) {
        setMinimumHeight(height);
        resize(width(), height);
    }
    if (!changedAt && oldBottomOffset == m_bottomOffset) return std::nullopt;
    syncIslandPositions();
    claimsMoved();
    dropAccessibleRows();
    // Reading changedAt is allowed here: had it been empty with the offset unchanged, the return
    // above would have been taken.
    const double from = oldBottomOffset != m_bottomOffset ? 0 : *changedAt + m_bottomOffset;
    if (redraw) update(QRect(0, int(std::floor(from)), width(), std::max(0, this->height() - int(std::floor(from)))));
    return from;
}

// Gives the key and canvas top of the row at y. A point in the margin above the first row counts
// as the first row, while one below the last row gives nothing.
std::optional<std::pair<std::string, double>> TranscriptCanvasView::rowAt(double y) const
{
    const double local = y - m_bottomOffset;
    auto found = std::partition_point(m_feed.begin(), m_feed.end(), [&](const CanvasRow &row) { return row.y + row.height <= local; });
    if (found == m_feed.end()) return std::nullopt;
    return std::pair{found->key, found->y + m_bottomOffset};
}

std::optional<size_t> TranscriptCanvasView::rowIndexAt(double y) const
{
    const double local = y - m_bottomOffset;
    auto found = std::partition_point(m_feed.begin(), m_feed.end(), [&](const CanvasRow &row) { return row.y + row.height <= local; });
    // Stricter than rowAt: a point above the row that was found, as in the top margin, belongs to
    // no row.
    if (found == m_feed.end() || local < found->y) return std::nullopt;
    return size_t(found - m_feed.begin());
}

std::optional<QRectF> TranscriptCanvasView::headerTitleBox(const std::string &key) const
{
    const auto found = m_indexByKey.find(key);
    if (found == m_indexByKey.end()) return std::nullopt;
    const CanvasRow &row = m_feed[found->second];
    const auto *header = std::get_if<CanvasRow::Header>(&row.kind);
    if (!header) return std::nullopt;
    const HeaderTitle shape = headerTitle(*header, measure());
    const double left = textLeft();
    const double top = row.y + m_bottomOffset;
    // As drawn: the chevron, the symbol and title (the room when it wraps),
    // then the kind's pill; from the title's top, less the line's own
    // leading, to the foot of the box's inner edge.
    const double lineWidth = shape.wraps ? shape.room : paintHeaderLine(nullptr, *header, QPointF(0, 0), shape.room);
    const double chip = header->chip ? kindPillWidth(*header->chip) : 0;
    const double from = left + shape.chevron;
    // The line's width is capped at the room, so the box does not reach past the place reserved
    // for the pill.
    const double to = left + shape.left + std::min(shape.room, lineWidth) + chip;
    const double boxTop = top + header->gap + shape.top - 2;
    const double boxBottom = top + row.height - shape.bottom + 2;
    return QRectF(QPointF(from, boxTop), QPointF(to, boxBottom));
}

std::optional<std::pair<double, double>> TranscriptCanvasView::rowPosition(const std::string &key) const
{
    const auto found = m_indexByKey.find(key);
    if (found == m_indexByKey.end()) return std::nullopt;
    const CanvasRow &row = m_feed[found->second];
    return std::pair{row.y + m_bottomOffset, row.height};
}

// Returns the row's interface, making and registering it on first demand, so rows nobody asks
// about cost nothing. It lasts until the next dropAccessibleRows; callers must ask again after the
// rows change.
QAccessibleInterface *TranscriptCanvasView::accessibleRow(size_t row, const std::function<QAccessibleInterface *(size_t)> &make)
{
    if (row >= m_feed.size()) return nullptr;
    if (QAccessibleInterface *made = accessibleRowIfMade(row)) return made;
    QAccessibleInterface *made = make(row);
    // Registering hands the interface to QAccessible. Only the id is kept here, and
    // accessibleRowIfMade turns it back into the interface.
    m_accessibleRows[row] = QAccessible::registerAccessibleInterface(made);
    return made;
}

QAccessibleInterface *TranscriptCanvasView::accessibleRowIfMade(size_t row) const
{
    const auto found = m_accessibleRows.find(row);
    return found == m_accessibleRows.end() ? nullptr : QAccessible::accessibleInterface(found->second);
}

void TranscriptCanvasView::dropAccessibleRows()
{
    // This deletes the interface itself and not just its registration, so pointers handed out
    // earlier are dangling afterwards.
    for (const auto &[row, id] : m_accessibleRows) QAccessible::deleteAccessibleInterface(id);
    m_accessibleRows.clear();
}

void TranscriptCanvasView::setStatusGlyphHidden(bool hidden)
{
    if (storeIfChanged(m_statusGlyphHidden, hidden)) update();
}

// Estimates how much of a canvas rectangle is covered by drawn content, from 0 to 1. Two lines of
// 50 by 20 and 80 by 20 in a square of 100 by 100 give 2600 / 10000 = 0.26. An empty rectangle
// gives 0.
double TranscriptCanvasView::inkFraction(const QRectF &rect)
{
    const double area = rect.width() * rect.height();
    if (area <= 0) return 0;
    const QRectF local = rect.translated(0, -m_bottomOffset);
    double covered = 0;
    const double left = textLeft();
    const double width = measure();
    auto found = std::partition_point(m_feed.begin(), m_feed.end(), [&](const CanvasRow &row) { return row.y + row.height <= local.top(); });
    for (; found != m_feed.end() && found->y < local.bottom(); ++found) {
        const size_t index = size_t(found - m_feed.begin());
        // Rectangles in feed coordinates. A row of a kind not handled below, such as a pending one
        // without text, adds nothing and counts as blank.
        std::vector<QRectF> inked;
        if (const auto frame = textFrame(index); frame && frame->text) {
            // Text covers its lines as far as each reaches.
            // A bubble's and a code box's plate is ink as a whole.
            if (std::holds_alternative<CanvasRow::Bubble>(found->kind)) {
                inked.push_back(frame->clip.translated(0, -m_bottomOffset));
            } else if (const auto *code = std::get_if<CanvasRow::Code>(&found->kind)) {
                inked.push_back(QRectF(left + code->indent, found->y + code->gap, width - code->indent, found->height - code->gap));
            } else {
                const QString text = rowText(index).value_or(QString());
                // The text's rectangles come in canvas coordinates, so the offset is taken off
                // again to compare them with local.
                for (const QRectF &line : textRangeRects(*frame, 0, int(text.size()))) inked.push_back(line.translated(0, -m_bottomOffset));
            }
        } else if (const auto *block = std::get_if<CanvasRow::Block>(&found->kind)) {
            inked.push_back(block->box(QRectF(left, found->y, width, found->height)));
        } else if (std::holds_alternative<CanvasRow::Header>(found->kind) || std::holds_alternative<CanvasRow::Divider>(found->kind)
                   || std::holds_alternative<CanvasRow::Images>(found->kind)) {
            inked.push_back(QRectF(left, found->y, width, found->height));
        }
        for (const QRectF &piece : inked) {
            const QRectF overlap = piece.intersected(local);
            covered += overlap.width() * overlap.height();
        }
    }
    // Pieces that overlap each other are counted twice, so the sum can exceed the area and is cut
    // to 1.
    return std::clamp(covered / area, 0.0, 1.0);
}

std::shared_ptr<const RichImage> TranscriptCanvasView::imageAt(const TextFrame &frame, QPointF point) const
{
    if (!frame.text) return nullptr;
    const Typeset &text = *frame.text;
    if (!text.rich) return nullptr;
    // The offset only proposes a character; the rectangles below confirm that the point really
    // lies on it, so a press beside an image does not count as a press on it.
    const int at = characterOffset(frame, point);
    const AttrString &chars = text.rich->text();
    // The offset can be the position after the last character, which has no attributes to read.
    if (at < 0 || at >= chars.length()) return nullptr;
    const std::shared_ptr<const RichImage> &image = chars.attributesAt(at).assistantImage;
    if (!image) return nullptr;
    for (const QRectF &rect : textRangeRects(frame, at, at + 1))
        if (rect.contains(point)) return image;
    return nullptr;
}

std::shared_ptr<const RichImage> TranscriptCanvasView::imageAtPoint(QPointF point)
{
    const auto index = rowIndexAt(point.y());
    const auto frame = index ? textFrame(*index) : std::nullopt;
    return frame ? imageAt(*frame, point) : nullptr;
}

std::vector<QRectF> TranscriptCanvasView::tileBoxes(const CanvasRow &row, double top)
{
    std::vector<QRectF> boxes;
    const double left = textLeft();
    if (const auto *images = std::get_if<CanvasRow::Images>(&row.kind)) {
        // Where the image strip draws each tile, so a press finds the tile it is on.
        const std::vector<std::string> payloads = tilePayloads(images->tiles);
        const std::vector<WrapSize> sizes = ImageStrip::sizes(payloads, ImageStrip::Style::Fitted);
        const WrapResult laid = ImageStrip::layout(payloads, ImageStrip::Style::Fitted, measure());
        for (size_t i = 0; i < sizes.size() && i < laid.origins.size(); ++i)
            boxes.emplace_back(left + laid.origins[i].x, top + images->gap + laid.origins[i].y, sizes[i].width, sizes[i].height);
    } else if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&row.kind)) {
        // The user's pictures sit above the plate, each line ending at its trailing edge.
        const WrapResult laid = bubbleStrip(row.key, *bubble, measure());
        // Holds the sizes that the bubbleStrip call above has just stored, so the two lines cannot
        // trade places. A bubble without images gets an empty list here and no boxes.
        const std::vector<WrapSize> &sizes = m_bubbleStripSizes[row.key].sizes;
        // Puts the strip's right edge on the column's right edge: with the text at 100, a measure
        // of 600 and a strip of 250, it starts at 450.
        const double x = left + measure() - laid.size.width;
        for (size_t i = 0; i < sizes.size() && i < laid.origins.size(); ++i)
            boxes.emplace_back(x + laid.origins[i].x, top + bubble->gap + laid.origins[i].y, sizes[i].width, sizes[i].height);
    }
    return boxes;
}

// Lays out a bubble's images. Their sizes are kept per row and measured again only when the
// payloads differ, while the wrapping is done anew on each call, so a new measure needs no new
// sizes.
WrapResult TranscriptCanvasView::bubbleStrip(const std::string &rowKey, const CanvasRow::Bubble &bubble, double measure)
{
    if (bubble.tiles.empty()) return {};
    // A picture is known by its length and its two ends.
    std::vector<std::pair<std::size_t, std::string>> payloads;
    payloads.reserve(bubble.tiles.size());
    for (const CanvasRow::ImageTile &tile : bubble.tiles) {
        const std::string &payload = tile.payload;
        // A payload shorter than 64 characters is taken whole for both ends; the bound keeps the
        // subtraction below from going under zero.
        const std::size_t end = std::min<std::size_t>(64, payload.size());
        payloads.emplace_back(payload.size(), payload.substr(0, 64) + payload.substr(payload.size() - end));
    }
    BubbleStripSizes &held = m_bubbleStripSizes[rowKey];
    if (held.payloads != payloads) {
        held.payloads = std::move(payloads);
        held.sizes = ImageStrip::sizes(tilePayloads(bubble.tiles), ImageStrip::Style::Square);
    }
    return wrapLayout(held.sizes, true, measure);
}

double TranscriptCanvasView::bubbleStripHeight(const std::string &rowKey, const CanvasRow::Bubble &bubble, double measure)
{
    // The gap belongs to the strip, so a bubble without images adds no height at all.
    return bubble.tiles.empty() ? 0 : bubbleStrip(rowKey, bubble, measure).size.height + stripGap;
}

std::shared_ptr<const RichImage> TranscriptCanvasView::tileImage(const std::string &rowKey, size_t index, const CanvasRow::ImageTile &tile)
{
    TileImage &slot = m_tileImages[rowKey + "#" + std::to_string(index)];
    // The slot belongs to the row's key and the tile's place in it. A payload with the same length
    // and the same first 64 characters is taken as the same image and is not decoded again; a
    // change in the tile's size alone does not decode again either.
    if (slot.payloadSize != tile.payload.size() || slot.payloadHead != tile.payload.substr(0, 64)) {
        slot.payloadSize = tile.payload.size();
        slot.payloadHead = tile.payload.substr(0, 64);
        // Decoded no larger than twice the tile, off the main thread.
        const QSize bound(int(tile.size.width() * 2), int(tile.size.height() * 2));
        slot.image = RichImage::fromBytes(QByteArray::fromBase64(QByteArray::fromStdString(tile.payload)), bound);
    }
    return slot.image;
}

std::optional<std::pair<std::shared_ptr<AssistantBlockView>, QPointF>> TranscriptCanvasView::blockAt(QPointF point) const
{
    const auto hit = rowAt(point.y());
    if (!hit) return std::nullopt;
    const CanvasRow &row = m_feed[m_indexByKey.at(hit->first)];
    const auto *block = std::get_if<CanvasRow::Block>(&row.kind);
    if (!block || !block->view) return std::nullopt;
    // The point is given relative to the block's own box and is not checked against it, so it can
    // be negative or lie past the box's size when the pointer is beside the block.
    return std::pair{block->view, point - block->box(QRectF(textLeft(), hit->second, measure(), row.height)).topLeft()};
}

namespace {

// A cell on the canvas is one of its children that shows.
bool onCanvas(const QWidget *view, const QWidget *canvas) { return view->parentWidget() == canvas && !view->isHidden(); }

} // namespace

// Makes the given list the islands on show. The leaving test reads the new list, so both hiding
// loops have to run before that list is moved into m_islands.
void TranscriptCanvasView::updateIslands(std::vector<Island> islands)
{
    // Views that leave, listed or only put in place, go off the canvas.
    const auto leaves = [&](const QWidget *view) {
        return view && std::none_of(islands.begin(), islands.end(), [&](const Island &island) { return island.view == view; });
    };
    for (const Island &old : m_islands)
        if (leaves(old.view)) old.view->hide();
    for (const QPointer<QWidget> &prepared : m_preparedIslands)
        if (leaves(prepared)) prepared->hide();
    m_islands = std::move(islands);
    m_islandIndex.clear();
    // When a key repeats, emplace keeps the first island, as the row index does in setFeed.
    for (size_t index = 0; index < m_islands.size(); ++index) m_islandIndex.emplace(m_islands[index].key, index);
    frameIslands();
    for (const Island &island : m_islands) {
        if (!island.view) continue;
        // Changing a widget's parent hides it in Qt, so show comes afterwards.
        if (island.view->parentWidget() != this) island.view->setParent(this);
        island.view->show();
        island.view->raise();
    }
    // The list is emptied in the same step. Cells that left without being revealed also go back to
    // alpha 1; left at 0 they would be turned away by the alpha test in prepareIslands the next
    // time.
    for (const QPointer<QWidget> &prepared : std::exchange(m_preparedIslands, {}))
        if (auto *cell = dynamic_cast<TranscriptRowCellBase *>(prepared.data())) cell->setAlpha(1);
    update();
    if (onIslandsChanged) onIslandsChanged();
}

// Puts cells in place at alpha 0 ahead of updateIslands and tells whether any was newly prepared.
// Before the first drawing it does nothing unless forced.
bool TranscriptCanvasView::prepareIslands(const std::vector<Island> &islands, bool force)
{
    if (!m_hasDrawn && !force) return false;
    bool prepared = false;
    const double left = columnLeft();
    for (const Island &island : islands) {
        if (!island.view) continue;
        // One put in place already, still waiting for its reveal, follows
        // its row when the rows moved meanwhile.
        const bool waiting = std::find(m_preparedIslands.begin(), m_preparedIslands.end(), island.view) != m_preparedIslands.end();
        const bool shown = onCanvas(island.view, this);
        // An island already revealed is left alone here; syncIslandPositions keeps it on its row.
        if (shown && !waiting) continue;
        island.view->setGeometry(QRect(int(std::round(left)), int(std::round(island.y + m_bottomOffset)), int(std::round(m_columnWidth)),
                                       int(std::round(island.height))));
        if (shown) continue;
        auto *cell = dynamic_cast<TranscriptRowCellBase *>(island.view.data());
        // Only a cell that can be made transparent may be shown early; other widgets would appear
        // at once. A cell with an alpha other than 1 is also left as it is.
        if (!cell || cell->alpha() != 1) continue;
        // Set before the cell is shown, or it would be visible ahead of its reveal.
        cell->setAlpha(0);
        if (!waiting) m_preparedIslands.push_back(island.view);
        if (cell->parentWidget() != this) cell->setParent(this);
        // Shown at nothing: it lays out and measures at its row now.
        cell->show();
        cell->raise();
        prepared = true;
    }
    return prepared;
}

// Names the first reason why a view cannot be seen: hidden, then partly transparent, then without
// size. A null view gives no problem.
std::optional<std::string> TranscriptCanvasView::islandProblem(const QWidget *view)
{
    if (!view) return std::nullopt;
    // The parents are checked too, since a view inside a hidden parent is not seen although it is
    // not hidden itself.
    for (const QWidget *shown = view; shown; shown = shown->parentWidget())
        if (shown->isHidden()) return std::string("hidden");
    if (const auto *cell = dynamic_cast<const TranscriptRowCellBase *>(view); cell && cell->alpha() < 1) {
        return "alpha " + fixedDecimal(cell->alpha(), 2);
    }
    if (view->width() < 1 || view->height() < 1) return "frame " + std::to_string(view->width()) + "x" + std::to_string(view->height());
    return std::nullopt;
}

// Island places are in feed coordinates, so the offset is added here. It therefore has to run
// again whenever the offset, the column's left edge or a row's place changes.
void TranscriptCanvasView::frameIslands()
{
    const double left = columnLeft();
    for (const Island &island : m_islands)
        if (island.view)
            island.view->setGeometry(QRect(int(std::round(left)), int(std::round(island.y + m_bottomOffset)), int(std::round(m_columnWidth)),
                                           int(std::round(island.height))));
}

void TranscriptCanvasView::syncIslandPositions()
{
    if (m_islands.empty()) return;
    for (Island &island : m_islands) {
        const auto found = m_indexByKey.find(island.key);
        // An island whose row has left keeps its last place until updateIslands takes it off the
        // canvas.
        if (found == m_indexByKey.end()) continue;
        island.y = m_feed[found->second].y;
        island.height = m_feed[found->second].height;
    }
    frameIslands();
}

void TranscriptCanvasView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The column stays centred: its islands go with it.
    frameIslands();
}

std::vector<TranscriptCanvasView::IslandRow> TranscriptCanvasView::visibleIslandRows(double top, double height) const
{
    return islandRowsNear(m_feed, m_bottomOffset, top, height);
}

std::vector<TranscriptCanvasView::IslandRow> TranscriptCanvasView::islandRowsNear(const std::vector<CanvasRow> &feed, double offset, double top,
                                                                                   double height)
{
    std::vector<IslandRow> rows;
    // Reaches 800 past the span on both sides: a top of 1000, a height of 600 and no offset cover
    // 200 to 2400. Views can then be made before their rows scroll into sight.
    const double from = top - 800 - offset, to = top + height + 800 - offset;
    auto it = std::partition_point(feed.begin(), feed.end(), [&](const CanvasRow &row) { return row.y + row.height <= from; });
    // A block row is always listed, a hosted row only when it has a cell; the y values returned
    // are in feed coordinates, as the islands store them.
    for (; it != feed.end() && it->y < to; ++it)
        if (const auto *hosted = std::get_if<CanvasRow::Hosted>(&it->kind); std::holds_alternative<CanvasRow::Block>(it->kind) || (hosted && hosted->cell))
            rows.push_back({size_t(it - feed.begin()), it->key, it->y, it->height});
    return rows;
}

void TranscriptCanvasView::setAlphaValue(double alpha)
{
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (!storeIfChanged(m_alphaValue, alpha)) return;
    // Opaque, the canvas draws straight to the window; otherwise through
    // an opacity effect, which at 0 draws nothing at all, cells included.
    if (alpha >= 1) {
        // Taking the effect off also deletes it, so the next value below 1 makes a new one.
        setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

// Deletes through its own member and ignores the pointer it is handed. When that member has become
// null, the delete does nothing.
void MenuRelease::operator()(QMenu *) const { delete menu.data(); }

// Builds a menu that owns its actions, with the further items after a separator. The result
// deletes the menu when it goes, so it has to be held for as long as the menu is open.
TranscriptCanvasView::OwnedMenu TranscriptCanvasView::makeMenu(QWidget *parent, const QList<QAction *> &items, const QList<QAction *> &further)
{
    auto *made = new QMenu(parent);
    OwnedMenu menu(made, MenuRelease{made});
    const auto adopt = [&](const QList<QAction *> &actions) {
        for (QAction *action : actions) {
            // A submenu's entry belongs to its submenu: the submenu moves.
            if (auto *submenu = action->menu<QMenu *>()) submenu->setParent(menu.get(), submenu->windowFlags());
            else action->setParent(menu.get());
            // Adding an action does not make the menu its owner; the parenting above does that. A
            // submenu is moved with its window flags, because a plain setParent would clear them
            // and turn the popup into an embedded child.
            menu->addAction(action);
        }
    };
    adopt(items);
    if (!further.isEmpty()) {
        menu->addSeparator();
        adopt(further);
    }
    return menu;
}

// Returns the text to draw for a row together with the key to typeset it under. When the row holds
// the current match, that is a copy with the match in black; otherwise both arguments come back
// unchanged.
std::pair<std::string, std::shared_ptr<const AttrString>> TranscriptCanvasView::drawnText(const std::string &rowKey, const std::string &key,
                                                                                        const std::shared_ptr<const AttrString> &text)
{
    const auto found = m_highlights.find(rowKey);
    if (!text || found == m_highlights.end()) return {key, text};
    // Only the current match changes the text; the row's other matches leave it alone.
    const auto current = std::find_if(found->second.begin(), found->second.end(), [](const Highlight &highlight) { return highlight.current; });
    // A match that does not fit the text is not inked.
    if (current == found->second.end() || current->location < 0 || current->length <= 0
        || qsizetype(current->location) + current->length > text->length())
        return {key, text};
    CurrentMatchText &memo = m_currentMatchTexts[rowKey];
    // The text is compared by pointer, so a new text object makes a new copy even when its
    // characters are equal.
    if (memo.source != text || memo.location != current->location || memo.length != current->length) {
        auto inked = std::make_shared<AttrString>(*text);
        inked->modify({current->location, current->length}, [](TextAttributes &attributes) { attributes.foreground = RichColor(QColor(Qt::black)); });
        memo = {text, current->location, current->length, std::move(inked)};
    }
    // The changed key gives the inked copy a typeset entry of its own. A match at 12 of length 5
    // adds "|cur12-5", so moving to the next match does not reuse the old colours.
    return {key + "|cur" + std::to_string(current->location) + "-" + std::to_string(current->length), memo.text};
}

// Cuts a text to at most maxLines lines at this width and ends it with an ellipsis. A text that
// fits is returned as it is, without a copy.
std::shared_ptr<const AttrString> TranscriptCanvasView::shownLines(const std::string &key, const std::shared_ptr<const AttrString> &text,
                                                                    double width, int maxLines)
{
    const auto &lines = typesetRich(key, text, width).rich->lineFragments();
    if (lines.size() <= size_t(maxLines)) return text;
    ShownLines &memo = m_shownLines[key];
    // The cut depends on the text, the width, the line count and the appearance, so a change in
    // any one of them makes it again.
    if (memo.text && memo.source == text && memo.width == width && memo.maxLines == maxLines && memo.dark == m_dark) return memo.text;
    const qsizetype start = lines[size_t(maxLines) - 1].range.location;
    if (start <= 0 || start >= text->length()) return text;
    // The ellipsis takes the look of the first character on the last line that is kept.
    const TextAttributes attributes = text->attributesAt(start);
    const auto cutAt = [&](qsizetype keep) {
        // Characters outside the basic plane take two QString units. When the cut would fall
        // before the second, it moves back one so that no lone half is left.
        qsizetype end = start + keep;
        // Never between the halves of a character.
        if (end > start && end < text->length() && text->text().at(end).isLowSurrogate()) --end;
        auto cut = std::make_shared<AttrString>(*text);
        cut->truncate(end);
        cut->append(QStringLiteral("\u2026"), attributes);
        return cut;
    };
    // Lays the cut text out again instead of adding up widths, because the ellipsis can change
    // where the last line breaks.
    const auto fits = [&](const AttrString &cut) {
        RichTextLayout layout(cut, std::max(1.0, width), m_dark);
        layout.setDefaultFont(bodyFont());
        return layout.lineFragments().size() <= size_t(maxLines);
    };
    // The most of the last line that still leaves room for the ellipsis.
    qsizetype low = 0, high = lines[size_t(maxLines) - 1].range.length;
    while (low < high) {
        // Rounded up so that low moves on when two values are left; rounded down, low 0 and high 1
        // would try 0 for ever. With 40 characters it tries 20 first, then 30 if that fits or 10
        // if not.
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(*cutAt(middle))) low = middle;
        else high = middle - 1;
    }
    // When nothing of the last line fits, low is 0 and the ellipsis stands there alone.
    memo = {text, width, maxLines, m_dark, cutAt(low)};
    return memo.text;
}

QColor TranscriptCanvasView::selectionWash() const
{
    // Without the focus the palette's inactive highlight is used at a lower alpha. Both alphas are
    // partial, so what lies under the wash shows through.
    QColor wash = palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    wash.setAlpha(hasFocus() ? 110 : 70);
    return wash;
}

void TranscriptCanvasView::setMenuRow(std::optional<std::string> key)
{
    if (storeIfChanged(m_menuRow, std::move(key))) update();
}

} // namespace tamb
