#include "assistant/ui/transcript/view/TranscriptCanvasView.h"
#include "foundation/view/PlainText.h"
#include "assistant/ui/transcript/view/LinkTextView.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"

#include "assistant/ui/blocks/BlockViews.h"
#include "assistant/ui/transcript/view/ProseLinkStyle.h"
#include "assistant/ui/chatview/ChatChrome.h"

#include <QResizeEvent>
#include <QAccessible>
#include "assistant/ui/composer/view/ImageStrip.h"
#include "look/lists/SidebarStyle.h"
#include "workspace-tools/FilePathToken.h"
#include "assistant/ui/blocks/AssistantOpenActions.h"
#include "assistant/ui/colors/TranscriptColors.h"
#include "assistant/ui/chatview/StatusGlyph.h"
#include "look/glyphs/FileGlyphs.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QHelpEvent>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include "assistant/ui/markdown/AssistantDrags.h"
#include "assistant/ui/markdown/AssistantText.h"
#include "assistant/ui/markdown/UserBubbleText.h"
#include "assistant/ui/blocks/BlockView.h"
#include "assistant/ui/transcript/view/TranscriptCanvasAccessible.h"
#include "assistant/ui/blocks/CodeColouring.h"
#include "assistant/ui/markdown/ProseBlockText.h"
#include "assistant/ui/transcript/view/FindChips.h"
#include "assistant/ui/transcript/view/TranscriptBlockHost.h"
#include "assistant/ui/markdown/TextDecorations.h"
#include "richtext/RichImage.h"
#include "look/palette/EditorPalette.h"
#include "git/view/CommitHover.h"
#include <QFontDatabase>
#include "git/GitChangeColor.h"
#include "richtext/RichTextFonts.h"
#include "richtext/RichTextLayout.h"
#include "richtext/WordWrapBreaks.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "foundation/Clock.h"
#include "foundation/WhiteSpace.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace tamb {

namespace {

// The user's bubble: its text 11 points in from its sides and 8 from its
// top and bottom, on a plate of radius 12.
constexpr double bubbleHorizontalPadding = UserBubbleWidth::hPadding;
constexpr double bubbleVerticalPadding = 8;
// The first line's extra leading a row takes off above its text, in whole
// points: rows stay on the pixel grid, so no row's edge bleeds into the next.
double shownTrim(double trim) { return std::floor(std::max(trim, 0.0)); }
// A grouped box's chevron sits this far in past the box's left edge, and
// its titles keep this much room before the box's right edge.
constexpr double groupBoxLead = 10;
constexpr double groupBoxTrailing = 10;
constexpr double headerTrailingRoom = 8;
// Between a bubble's pictures and its plate.
constexpr double stripGap = 6;
constexpr double statusRowStripHeight = 28;

// The word (or run of other characters) around a character, as the
// text's word boundaries have it.
std::pair<int, int> wordRange(const QString &text, int at)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(at);
    int from = finder.isAtBoundary() ? at : int(finder.toPreviousBoundary());
    finder.setPosition(at);
    int to = int(finder.toNextBoundary());
    if (from < 0) from = 0;
    if (to < 0) to = int(text.size());
    return {from, std::max(from, to)};
}

QColor ink(bool dark, double alpha) { return dark ? QColor(255, 255, 255, int(255 * alpha)) : QColor(0, 0, 0, int(255 * alpha)); }

// A tile whose picture cannot be shown, in a bubble or an image row: a
// faint fill of the label colour, its glyph and "Image" in the secondary label colour.
ImageStrip::PlaceholderInks tilePlaceholderInks(bool dark) { return {labelTint(dark, 0.06), EditorPalette::secondaryLabelColor(dark)}; }

} // namespace

struct TranscriptCanvasView::Typeset {
    QString text;
    QFont font;
    double width = 0;
    bool wrap = true;
    QTextLayout layout;
    double height = 0;
    double naturalWidth = 0;
    // Text that keeps its lines (code that scrolls sideways) is not laid
    // out as a whole: its height is its lines', and a paint sets only the
    // lines it shows. A diff's closing note is set apart, in its own font.
    CodeLineGrid lines;
    bool note = false;
    double lineGap = 0;
    double rowGap = 0;
    // Code wrapped at its width keeps its lines on the grid too.
    bool grid = false;
    // The widest of those lines, measured at the first sideways scroll.
    std::optional<double> widestLine;
    // Code not coloured yet that holds characters the code font lacks:
    // the plain text with those kept to the grid, as the coloured text
    // keeps them, so nothing moves when the colours land. Made at the
    // first paint that needs it, for the appearance it was made in.
    mutable std::optional<std::pair<bool, std::shared_ptr<const AttrString>>> gridPlain;
    // The text as its characters are drawn, for measuring them: the plain
    // text with its fallback glyphs on the grid; none when it has none.
    const AttrString *gridText(bool dark, double size) const
    {
        if (!gridPlain) {
            const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
            gridPlain = {dark, ascii ? nullptr : std::make_shared<const AttrString>(snippetPlainText(text, dark, size))};
        }
        return gridPlain->second.get();
    }
    // Attributed prose, kept with the text it was set from, and whether
    // that text was as prose shows it, with no link to ink.
    std::shared_ptr<const AttrString> richSource;
    bool linksInked = false;
    std::optional<RichTextLayout> rich;
    // What the attributed prose marks for its drawer (code plates, quote
    // bars, list bullets), found once with the layout.
    TextDecorations decorations;

    void draw(QPainter &painter, QPointF origin, const QRectF &clip) const
    {
        if (rich) {
            paintTextDecorations(painter, decorations, origin, rich->dark(), clip);
            rich->draw(painter, origin, clip);
            return;
        }
        if (lines.starts.empty()) {
            layout.draw(&painter, origin, {}, clip);
            return;
        }
        const auto [first, last] = lines.linesMeeting(clip.top() - origin.y(), clip.bottom() - origin.y());
        for (int line = first; line < last; ++line) {
            const int start = lines.starts[size_t(line)];
            const int end = lines.lineEnd(line, text);
            painter.setFont(lines.isNote(line) ? lines.noteFont : font);
            painter.drawText(QPointF(origin.x(), origin.y() + lines.baseline(line)), text.mid(start, end - start));
        }
    }
};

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
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(QStringLiteral("Transcript"));
    // The canvas draws and selects its rows' text itself; its selection is
    // the application's one selection through this view, and another
    // view's claim empties it.
    m_textView = std::make_unique<LinkTextView>();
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
    dropAccessibleRows();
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
    if (dark == m_dark) return;
    m_dark = dark;
    update();
}

void TranscriptCanvasView::setBodySize(double size)
{
    if (size == m_bodySize) return;
    m_bodySize = size;
    m_typesets.clear();
}

// Sizes are text sizes, as the rich text's fonts take them.
QFont TranscriptCanvasView::bodyFont() const { return systemFont(m_bodySize); }

QFont TranscriptCanvasView::codeFont() const { return monospacedSystemFont(codeSize()); }

QFont TranscriptCanvasView::smallFont() const { return systemFont(m_bodySize - 2); }

// A seam's label keeps its size whatever the body size.
QFont TranscriptCanvasView::dividerFont() { return systemFont(12); }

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
        title.top = openAbove ? 9 : 8;
        title.bottom = closedBelow ? 12 : 8;
    }
    title.left = title.chevron + chevronColumn;
    if (!header.symbol.empty()) title.left += std::round(metrics.ascent()) + metrics.horizontalAdvance(QStringLiteral("  "));
    // The kind's pill follows the title, and the line stops 8 points short
    // of the measure (of the box's inner edge in a box).
    const double slot = header.chip ? kindPillWidth(*header.chip) : 0;
    title.room = std::max(1.0, width - title.left - slot - (header.box ? groupBoxTrailing : 0) - headerTrailingRoom);
    // An open card's title that does not fit wraps over as many lines as it needs.
    title.wraps = header.expanded && measuredAttributedSize(header.text, bodyFont()).width() > title.room;
    return title;
}

QColor TranscriptCanvasView::headerTitleInk(const CanvasRow::Header &header) const
{
    if (header.failed) {
        const RGBColor red = GitChangeColor::red(m_dark);
        return QColor::fromRgbF(float(red.red), float(red.green), float(red.blue));
    }
    return EditorPalette::tintTowardsPlain(ink(m_dark, labelColorAlpha(m_dark) * 0.6), m_dark, 0.3);
}

double TranscriptCanvasView::paintHeaderLine(QPainter *painter, const CanvasRow::Header &header, QPointF baseline, double room) const
{
    // Without a painter it only measures: the click target follows the drawn line.
    // The title in the header's ink, a tool's subtitle fainter, both red for
    // a failed tool; an edit's counts in the small monospaced face, the
    // added lines green and the removed red, the space between them tight.
    const double labelAlpha = labelColorAlpha(m_dark);
    const QColor title = headerTitleInk(header);
    const QColor faint = header.failed ? title : EditorPalette::tintTowardsPlain(ink(m_dark, labelAlpha * 0.45), m_dark, 0.3);
    struct Piece {
        QString text;
        QFont font;
        QColor colour;
    };
    std::vector<Piece> pieces;
    const int text = int(header.text.size());
    const int subtitle = header.subtitleAt >= 0 && header.subtitleAt <= text ? header.subtitleAt : text;
    const int counts = header.countsAt >= 0 && header.countsAt <= text ? header.countsAt : text;
    const int titleEnd = std::min(subtitle, counts);
    pieces.push_back({header.text.left(titleEnd), bodyFont(), title});
    if (subtitle < text) pieces.push_back({header.text.mid(subtitle - 1), bodyFont(), faint});
    if (counts < text) {
        QFont count = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        count.setPointSizeF(m_bodySize - 2);
        const QString rest = header.text.mid(counts);
        const qsizetype minus = rest.indexOf(QChar(0x2212));
        pieces.push_back({QStringLiteral(" "), bodyFont(), title});
        pieces.push_back({rest.left(minus < 0 ? rest.size() : minus).trimmed(), count, DiffInk::added().resolve(m_dark)});
        if (minus >= 0) {
            QFont tight = count;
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
        const bool last = x + width > right;
        if (last) shown = metrics.elidedText(shown, Qt::ElideRight, std::max(0.0, right - x));
        if (painter) {
            painter->setFont(piece.font);
            painter->setPen(piece.colour);
            painter->drawText(QPointF(x, baseline.y()), shown);
        }
        x += metrics.horizontalAdvance(shown);
        if (last) break;
    }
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
    if (openAbove) outline.setTop(outline.top() - 16);
    if (openBelow) outline.setBottom(outline.bottom() + 16);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setPen(QPen(labelTint(m_dark, 0.1), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outline.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.restore();
    // Members after the first are set off by a faint line across the box.
    if (openAbove) {
        QColor separator = palette().color(QPalette::Mid);
        separator.setAlphaF(float(separator.alphaF() * 0.4));
        painter.fillRect(QRectF(rect.left() + 1, rect.top(), rect.width() - 2, 1), separator);
    }
}

void TranscriptCanvasView::fillPlate(QPainter &painter, const QRectF &box, double radius, const QBrush &brush, const QRectF &exposed)
{
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    const QRectF visible = box.intersected(exposed);
    if (visible.isEmpty()) return;
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    constexpr double straightLines = 24;
    constexpr double curvedLines = 4;
    if (visible.height() * scale <= straightLines) {
        painter.fillPath(path, brush);
        return;
    }
    // Band edges fall on whole device lines, so the bands' pixels are the
    // one fill's pixels.
    const auto line = [&](double y) { return std::floor(y * scale) / scale; };
    const double curvedAbove = box.top() + radius;
    const double curvedBelow = line(box.bottom() - radius);
    for (double y = line(visible.top()); y < visible.bottom();) {
        const double next = y < curvedAbove || y >= curvedBelow ? y + curvedLines / scale : std::min(y + straightLines / scale, curvedBelow);
        painter.save();
        painter.setClipRect(QRectF(visible.left() - 1, y, visible.width() + 2, next - y), Qt::IntersectClip);
        painter.fillPath(path, brush);
        painter.restore();
        y = next;
    }
}

double TranscriptCanvasView::chevronColumnWidth(double bodySize) { return std::round(bodySize - 1) + 1; }

double TranscriptCanvasView::groupOutlineLeading(double bodySize) { return chevronColumnWidth(bodySize); }

double TranscriptCanvasView::groupOutlineTrailing() { return 0; }

std::unique_ptr<TranscriptCanvasView::Typeset> &TranscriptCanvasView::typesetSlot(const std::string &key)
{
    const auto [slot, added] = m_typesets.try_emplace(key);
    if (added) m_typesetOrder.push_back(key);
    return slot->second;
}

void TranscriptCanvasView::releaseTypeset(const std::string &key) { m_typesets.erase(key); }

void TranscriptCanvasView::trimTypesets()
{
    // Only between uses: no typeset text is held by anyone while this runs.
    while (m_typesets.size() >= typesetCacheLimit && !m_typesetOrder.empty()) {
        for (size_t dropped = 0; dropped < typesetEvictionBatch && !m_typesetOrder.empty(); ++dropped) {
            m_typesets.erase(m_typesetOrder.front());
            m_typesetOrder.pop_front();
        }
    }
    // Keys freed with their rows leave the order too, in time.
    if (m_typesetOrder.size() > 2 * typesetCacheLimit) {
        std::deque<std::string> kept;
        std::unordered_set<std::string_view> seen;
        for (const std::string &key : m_typesetOrder)
            if (m_typesets.count(key) && seen.insert(key).second) kept.push_back(key);
        m_typesetOrder = std::move(kept);
    }
}

TranscriptCanvasView::Typeset &TranscriptCanvasView::typeset(const std::string &key, const QString &text, const QFont &font, double width,
                                                              bool wrap, bool note, double lineGap, double rowGap, bool grid)
{
    std::unique_ptr<Typeset> &slot = typesetSlot(key);
    // Rows hand the canvas copies of one shared text: the same storage is
    // the same text, without reading a long one through.
    const auto sameText = [&] { return slot->text.size() == text.size() && (slot->text.constData() == text.constData() || slot->text == text); };
    if (slot && sameText() && slot->font == font && slot->width == width && slot->wrap == wrap && slot->note == note
        && slot->lineGap == lineGap && slot->rowGap == rowGap && slot->grid == grid)
        return *slot;
    slot = std::make_unique<Typeset>();
    slot->text = text;
    slot->font = font;
    slot->width = width;
    slot->wrap = wrap;
    slot->note = note;
    slot->lineGap = lineGap;
    slot->rowGap = rowGap;
    slot->grid = grid;
    if (!wrap) {
        slot->lines = codeLineGrid(text, font, note, lineGap, rowGap);
        slot->height = std::ceil(slot->lines.extent());
        return *slot;
    }
    if (grid) {
        slot->lines = wrappedCodeLineGrid(text, font, width, note, lineGap, rowGap, &slot->naturalWidth);
        slot->height = std::ceil(slot->lines.extent());
        return *slot;
    }
    QString shown = withBidiControlPictures(text);
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    slot->layout.setText(shown);
    slot->layout.setFont(font);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    slot->layout.setTextOption(option);
    const WordWrapBreaks breaks(wrap ? shown : QString());
    slot->layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = slot->layout.createLine();
        if (!line.isValid()) break;
        if (wrap) breaks.setLineWidth(slot->layout, line, std::max(1.0, width));
        else line.setLineWidth(1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
        slot->naturalWidth = std::max(slot->naturalWidth, double(line.naturalTextWidth()));
    }
    slot->layout.endLayout();
    slot->height = std::ceil(y);
    return *slot;
}

TranscriptCanvasView::Typeset &TranscriptCanvasView::codeTypeset(const std::string &key, const CanvasRow::Code &code, double width)
{
    // Wrapped code keeps its lines where the wrapping broke them, so it
    // draws in its colours, over its washes and with its note apart, as
    // the lines it keeps whole when it scrolls sideways.
    return typeset(key, code.text, codeFont(), width - code.indent - code.gutter - 2 * code.sidePadding, !code.scrolls, code.note, code.lineGap,
                   code.rowGap, true);
}

TranscriptCanvasView::Typeset &TranscriptCanvasView::typesetRich(const std::string &key, const std::shared_ptr<const AttrString> &text,
                                                                  double width)
{
    std::unique_ptr<Typeset> &slot = typesetSlot(key);
    // The slot holds the text it was set from, so the same pointer is the same text.
    if (slot && slot->richSource == text && slot->width == width && slot->font == bodyFont() && slot->rich->dark() == m_dark) return *slot;
    // A row's new text goes to the layout it had: the paragraphs it still
    // holds unchanged (a growing reply's, a growing table's rows) are not
    // set again.
    std::optional<RichTextLayout> previous;
    TextDecorations decorations;
    // Inked, reading for links only past the start the text shares with
    // the row's text before when that one needed no ink.
    const AttrString *plainBefore = slot && slot->linksInked ? slot->richSource.get() : nullptr;
    InkedText inked = inkedAfter(*text, plainBefore);
    if (slot && slot->rich && slot->font == bodyFont()) {
        previous = std::move(slot->rich);
        decorations = std::move(slot->decorations);
    }
    slot = std::make_unique<Typeset>();
    slot->richSource = text;
    slot->linksInked = inked.asIs;
    slot->font = bodyFont();
    slot->width = width;
    const bool reused = previous.has_value();
    if (reused) {
        slot->rich = std::move(previous);
        slot->rich->setText(std::move(inked.text));
        slot->rich->setWidth(std::max(1.0, width));
        slot->rich->setDark(m_dark);
    } else {
        slot->rich.emplace(std::move(inked.text), std::max(1.0, width), m_dark);
        slot->rich->setDefaultFont(slot->font);
        // Prose: its links are set with the words around them.
        slot->rich->setColoursInkedOver(true);
    }
    slot->height = std::ceil(slot->rich->height());
    slot->naturalWidth = slot->rich->size().width();
    // The decorations on the lines the new layout left standing stay.
    slot->decorations = findTextDecorations(*slot->rich, reused ? &decorations : nullptr);
    return *slot;
}

namespace {

std::vector<std::string> tilePayloads(const std::vector<CanvasRow::ImageTile> &tiles)
{
    std::vector<std::string> payloads;
    payloads.reserve(tiles.size());
    for (const CanvasRow::ImageTile &tile : tiles) payloads.push_back(tile.payload);
    return payloads;
}

// The pictures a row shows as tiles: an image row's, or those under a user's bubble.
const std::vector<CanvasRow::ImageTile> *rowTiles(const CanvasRow &row)
{
    if (const auto *images = std::get_if<CanvasRow::Images>(&row.kind)) return &images->tiles;
    if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&row.kind)) return &bubble->tiles;
    return nullptr;
}

// The images a prose row's text shows inline, in order, with the index of
// the one at `offset` (none when it is not on an image). Not decoded here:
// the image window decodes those that are not yet, off the main thread.
std::pair<std::vector<ImagePreviewController::Pending>, std::optional<size_t>> inlineImages(const AttrString &text, int offset)
{
    std::vector<ImagePreviewController::Pending> items;
    std::optional<size_t> pressed;
    const RichImage *last = nullptr;
    text.forEachRun([&](AttrString::Range range, const TextAttributes &attributes) {
        const RichImage *image = attributes.assistantImage.get();
        if (!image) {
            last = nullptr;
            return;
        }
        if (image != last) {
            ImageBytes bytes;
            bytes.source = ImageBytes::Payload{image->bytes()};
            items.push_back({attributes.assistantImage, std::nullopt, std::move(bytes)});
        }
        last = image;
        if (offset >= range.location && offset < range.location + range.length) pressed = items.size() - 1;
    });
    return {std::move(items), pressed};
}

} // namespace

// A text shown to at most `maxLines` lines: attributed prose to the foot
// of its last line shown, plain text that many body lines.
double TranscriptCanvasView::clampedHeight(const Typeset &text, int maxLines) const
{
    if (text.rich) {
        const auto &lines = text.rich->lineFragments();
        return lines.size() > size_t(maxLines) ? std::ceil(lines[size_t(maxLines) - 1].rect.bottom()) : text.height;
    }
    return std::min(text.height, maxLines * QFontMetricsF(bodyFont()).lineSpacing());
}

double CanvasRow::Block::height(double width) const { return view ? gap + top + view->height(std::max(viewWidth(width), 0.0)) + bottom : gap; }

double TranscriptCanvasView::measuredHeight(const std::string &key, const CanvasRow::Kind &kind, double columnWidth)
{
    trimTypesets();
    // Rows are set in the column's measure, its margins left either side.
    const double width = measureOf(columnWidth);
    return std::visit(
        [&](const auto &value) -> double {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, CanvasRow::Prose>) {
                const Typeset &text = value.rich ? typesetRich(key, value.rich, width - value.indent)
                                                 : typeset(key, value.text, bodyFont(), width - value.indent, true);
                const double height = value.maxLines > 0 ? clampedHeight(text, value.maxLines) : text.height;
                // The first line's extra leading is taken off: the text sits flush at the row's top.
                return value.gap + height - shownTrim(value.topTrim);
            } else if constexpr (std::is_same_v<T, CanvasRow::Bubble>) {
                const double text = value.rich ? typesetRich(key, value.rich, value.textWidth).height
                                               : typeset(key, value.text, bodyFont(), value.textWidth, true).height;
                return value.gap + bubbleStripHeight(key, value, width) + text - shownTrim(value.topTrim) + 2 * bubbleVerticalPadding;
            } else if constexpr (std::is_same_v<T, CanvasRow::Code>) {
                return value.gap + codeTypeset(key, value, width).height + 2 * value.endPadding;
            } else if constexpr (std::is_same_v<T, CanvasRow::Header>) {
                const HeaderTitle title = headerTitle(value, width);
                const double lines = title.wraps ? typeset(key, value.text, bodyFont(), title.room, true).height
                                                 : std::ceil(QFontMetricsF(bodyFont()).lineSpacing());
                return value.gap + title.top + lines + title.bottom;
            } else if constexpr (std::is_same_v<T, CanvasRow::Divider>) {
                return value.gap + std::ceil(QFontMetricsF(dividerFont()).lineSpacing()) + 2 * dividerVerticalPadding;
            } else if constexpr (std::is_same_v<T, CanvasRow::Images>) {
                return value.gap + ImageStrip::layout(tilePayloads(value.tiles), ImageStrip::Style::Fitted, width).size.height;
            } else if constexpr (std::is_same_v<T, CanvasRow::Hosted>) {
                return value.gap + typeset(key, value.text, smallFont(), width, true).height;
            } else if constexpr (std::is_same_v<T, CanvasRow::Status>) {
                return value.topPad + statusRowStripHeight;
            } else if constexpr (std::is_same_v<T, CanvasRow::Block>) {
                return value.height(width);
            } else {
                return 0;
            }
        },
        kind);
}

void TranscriptCanvasView::setFeed(std::vector<CanvasRow> feed, double contentHeight, double columnWidth, double viewportHeight)
{
    std::vector<CanvasRow> previous = std::move(m_feed);
    m_feed = std::move(feed);
    dropAccessibleRows();
    // The cut texts of rows that left go with them.
    if (!m_shownLines.empty()) {
        std::unordered_set<std::string> keys;
        for (const CanvasRow &row : m_feed) keys.insert(row.key);
        std::erase_if(m_shownLines, [&](const auto &entry) { return !keys.count(entry.first); });
    }
    m_contentHeight = contentHeight;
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
    const bool widthChanged = columnWidth != m_columnWidth;
    const double previousBottomOffset = m_bottomOffset;
    m_columnWidth = columnWidth;
    m_bottomOffset = std::max(viewportHeight - contentHeight, 0.0);
    reconcileSelection(previous);
    trimTypesets();
    setMinimumHeight(int(std::ceil(std::max(contentHeight, viewportHeight))));
    resize(width(), int(std::ceil(std::max(contentHeight, viewportHeight))));
    syncIslandPositions();
    claimsMoved();
    redrawChangedRows(previous, widthChanged, previousBottomOffset);
}

void TranscriptCanvasView::redrawChangedRows(const std::vector<CanvasRow> &previous, bool widthChanged, double previousBottomOffset)
{
    if (widthChanged || previousBottomOffset != m_bottomOffset || previous.empty() || m_feed.empty()) {
        update();
        return;
    }
    // Rows far off screen are painted when they come into view; only the
    // bands near the visible part are marked.
    const QRectF visible = visibleRegion().boundingRect();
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
        if (before.key != now.key || before.y != now.y || before.height != now.height) {
            markToEnd(std::min(before.y, now.y) + m_bottomOffset);
            break;
        }
        const double top = now.y + m_bottomOffset;
        if (top + now.height >= area.top() && top <= area.bottom() && !(before.kind == now.kind)) mark(top, now.height);
    }
    if (index == common && previous.size() != m_feed.size())
        markToEnd((previous.size() > m_feed.size() ? previous[common] : m_feed[common]).y + m_bottomOffset);
    if (!dirty.isEmpty()) update(dirty.toAlignedRect());
}

void TranscriptCanvasView::claimsMoved()
{
    // What lies under a resting pointer changed: the window's cursor is
    // decided again, as after the pointer moved.
    if (!underMouse() || !isActiveWindow()) return;
    QEvent change(QEvent::CursorChange);
    QCoreApplication::sendEvent(this, &change);
}

std::optional<double> TranscriptCanvasView::spliceRows(size_t from, size_t count, std::vector<CanvasRow> rows, double viewportHeight)
{
    from = std::min(from, m_feed.size());
    count = std::min(count, m_feed.size() - from);
    const double topMargin = m_feed.empty() ? m_topMargin : m_feed.front().y;
    const double bottomMargin = m_feed.empty() ? m_contentHeight - m_topMargin : m_contentHeight - (m_feed.back().y + m_feed.back().height);
    // The first row that differs: rows equal in key, kind and height stay as they are.
    size_t first = 0;
    while (first < count && first < rows.size() && m_feed[from + first].key == rows[first].key
           && m_feed[from + first].height == rows[first].height && m_feed[from + first].kind == rows[first].kind)
        ++first;
    if (first == count && first == rows.size()) return std::nullopt;
    const size_t start = from + first;
    dropAccessibleRows();
    const bool sameKeys = count == rows.size()
        && std::equal(rows.begin(), rows.end(), m_feed.begin() + std::ptrdiff_t(from), [](const CanvasRow &a, const CanvasRow &b) { return a.key == b.key; });
    std::vector<CanvasRow> previous;
    if (!sameKeys && (m_anchor || m_focus)) previous = m_feed;
    if (!sameKeys) {
        // Rows that stay keep their typeset text (it serves only the text it
        // was set from); the frames of rows that leave go with them.
        std::unordered_set<std::string_view> staying;
        for (size_t index = first; index < rows.size(); ++index) staying.insert(rows[index].key);
        // The leading rows that stay as they were keep their keys and places.
        for (size_t index = start; index < from + count; ++index) {
            m_indexByKey.erase(m_feed[index].key);
            if (!staying.count(m_feed[index].key)) m_typesets.erase(m_feed[index].key);
        }
    }
    m_feed.erase(m_feed.begin() + std::ptrdiff_t(start), m_feed.begin() + std::ptrdiff_t(from + count));
    m_feed.insert(m_feed.begin() + std::ptrdiff_t(start), std::make_move_iterator(rows.begin() + std::ptrdiff_t(first)),
                  std::make_move_iterator(rows.end()));
    double y = start == 0 ? topMargin : m_feed[start - 1].y + m_feed[start - 1].height;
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
    if (height != this->height()) {
        setMinimumHeight(height);
        resize(width(), height);
    }
    const double changed = oldBottomOffset != m_bottomOffset ? 0 : (start < m_feed.size() ? m_feed[start].y + m_bottomOffset : y + m_bottomOffset);
    syncIslandPositions();
    claimsMoved();
    update(QRect(0, int(std::floor(changed)), width(), std::max(0, this->height() - int(std::floor(changed)))));
    return changed;
}

void TranscriptCanvasView::replaceRowKinds(std::vector<KindUpdate> updates, bool redraw)
{
    bool changed = false;
    for (KindUpdate &update : updates) {
        if (update.index >= m_feed.size() || m_feed[update.index].key != update.key) continue;
        // Code drawn again after its live cell scrolled it comes back where the cell left it.
        if (const auto *code = std::get_if<CanvasRow::Code>(&update.kind); code && code->scrolls && !std::holds_alternative<CanvasRow::Code>(m_feed[update.index].kind)) {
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

std::vector<size_t> TranscriptCanvasView::pendingRowsNear(double top, double height, double margin) const
{
    const double from = top - margin, to = top + height + margin;
    std::vector<std::pair<double, size_t>> found;
    auto it = std::partition_point(m_feed.begin(), m_feed.end(), [&](const CanvasRow &row) { return row.y + m_bottomOffset + row.height <= from; });
    for (; it != m_feed.end() && it->y + m_bottomOffset < to; ++it) {
        if (!std::holds_alternative<CanvasRow::Pending>(it->kind)) continue;
        const double rowTop = it->y + m_bottomOffset, rowBottom = rowTop + it->height;
        const double distance = rowTop > top + height ? rowTop - (top + height) : rowBottom < top ? top - rowBottom : 0;
        found.emplace_back(distance, size_t(it - m_feed.begin()));
    }
    std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<size_t> indexes;
    indexes.reserve(found.size());
    for (const auto &entry : found) indexes.push_back(entry.second);
    return indexes;
}

std::optional<double> TranscriptCanvasView::applyRowHeights(const std::vector<double> &heights, bool redraw, double viewportHeight)
{
    if (heights.size() != m_feed.size()) return std::nullopt;
    const double topMargin = m_feed.empty() ? m_topMargin : m_feed.front().y;
    const double bottomMargin = m_feed.empty() ? m_contentHeight - m_topMargin : m_contentHeight - (m_feed.back().y + m_feed.back().height);
    std::optional<double> changedAt;
    double y = topMargin;
    for (size_t index = 0; index < m_feed.size(); ++index) {
        CanvasRow &row = m_feed[index];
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
    const double from = oldBottomOffset != m_bottomOffset ? 0 : *changedAt + m_bottomOffset;
    if (redraw) update(QRect(0, int(std::floor(from)), width(), std::max(0, this->height() - int(std::floor(from)))));
    return from;
}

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

QAccessibleInterface *TranscriptCanvasView::accessibleRow(size_t row, const std::function<QAccessibleInterface *(size_t)> &make)
{
    if (row >= m_feed.size()) return nullptr;
    if (QAccessibleInterface *made = accessibleRowIfMade(row)) return made;
    QAccessibleInterface *made = make(row);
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
    for (const auto &[row, id] : m_accessibleRows) QAccessible::deleteAccessibleInterface(id);
    m_accessibleRows.clear();
}

void TranscriptCanvasView::setStatusGlyphHidden(bool hidden)
{
    if (hidden == m_statusGlyphHidden) return;
    m_statusGlyphHidden = hidden;
    update();
}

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
    return std::clamp(covered / area, 0.0, 1.0);
}

TranscriptCanvasView::LayoutAudit TranscriptCanvasView::auditLayout(double top, double bottom, double tolerance)
{
    LayoutAudit audit;
    const double width = measure();
    const auto textFinding = [&](size_t index, const CanvasRow &row, double reserved, double ink, int length) {
        if (std::abs(reserved - ink) > tolerance) {
            audit.ink.push_back({index, row.key, reserved, ink, length, {}, reserved - ink});
            if (const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind)) audit.ink.back().fallback = prose->viaTextKit;
        }
    };
    for (size_t index = 0; index < m_feed.size(); ++index) {
        const CanvasRow &row = m_feed[index];
        const double rowTop = row.y + m_bottomOffset;
        if (rowTop >= bottom) break;
        if (rowTop + row.height <= top) continue;
        std::visit(
            [&](const auto &value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, CanvasRow::Prose>) {
                    if (value.text.isEmpty()) {
                        if (value.viaTextKit) ++audit.skipped;
                        return;
                    }
                    const Typeset &text = value.rich ? typesetRich(row.key, value.rich, width - value.indent)
                                                     : typeset(row.key, value.text, bodyFont(), width - value.indent, true);
                    const double ink = value.maxLines > 0 ? clampedHeight(text, value.maxLines) : text.height;
                    textFinding(index, row, row.height - value.gap, ink - shownTrim(value.topTrim), int(value.text.size()));
                } else if constexpr (std::is_same_v<T, CanvasRow::Bubble>) {
                    if (value.text.isEmpty()) return;
                    const Typeset &text = value.rich ? typesetRich(row.key, value.rich, value.textWidth)
                                                     : typeset(row.key, value.text, bodyFont(), value.textWidth, true);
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
                    const double room = std::min(title.room, metrics.horizontalAdvance(value.text));
                    const double need = std::ceil(title.wraps ? typeset(row.key, value.text, bodyFont(), title.room, true).height
                                                              : metrics.lineSpacing());
                    const double available = row.height - value.gap - title.top - title.bottom;
                    if (room < 2 && !value.text.isEmpty())
                        audit.ink.push_back({index, row.key, row.height, available, -1,
                                             "header title has no width (" + std::to_string(std::lround(room)) + "pt)", available - need});
                    else if (available < need - 1)
                        audit.ink.push_back({index, row.key, row.height, available, -1,
                                             "header title has no height (" + std::to_string(std::lround(available)) + "pt, need "
                                                 + std::to_string(std::lround(need)) + ")",
                                             available - need});
                } else if constexpr (std::is_same_v<T, CanvasRow::Block>) {
                    const double wants = value.height(width);
                    if (wants > 0 && std::abs(wants - row.height) > 1) audit.cards.push_back({index, row.key, row.height, wants});
                }
            },
            row.kind);
    }
    return audit;
}

std::vector<TranscriptCanvasView::IslandFinding> TranscriptCanvasView::islandDiagnostics() const
{
    std::vector<IslandFinding> findings;
    for (const Island &island : m_islands) {
        if (!island.view) continue;
        const auto found = m_indexByKey.find(island.key);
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
            const double slack = island.y - row.y;
            findings.push_back({index, island.key, row.height, island.height, slack, "island is " + std::to_string(int64_t(slack)) + "pt from its row"});
            continue;
        }
        // A cell is as tall as its content wants; another view as its size hint.
        const auto *cell = dynamic_cast<const TranscriptCell *>(island.view.data());
        const double fitting = cell ? cell->wantedHeight() : double(island.view->sizeHint().height());
        if (fitting > 0 && std::abs(fitting - row.height) > 1) findings.push_back({index, island.key, row.height, fitting, row.height - fitting, {}});
    }
    return findings;
}

double TranscriptCanvasView::columnLeft() const { return std::max(0.0, std::round((width() - m_columnWidth) / 2)); }

void TranscriptCanvasView::paintEvent(QPaintEvent *event)
{
    m_hasDrawn = true;
    trimTypesets();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF exposed = event->rect();
    // From the first row that meets the exposed band to the first below it.
    const auto first = std::partition_point(m_feed.begin(), m_feed.end(),
                                            [&](const CanvasRow &row) { return row.y + m_bottomOffset + row.height < exposed.top(); });
    for (auto it = first; it != m_feed.end(); ++it) {
        const CanvasRow &row = *it;
        const double top = row.y + m_bottomOffset;
        if (top > exposed.bottom()) break;
        const size_t index = size_t(&row - m_feed.data());
        const auto selected = selectedRangeInRow(index);
        const auto found = m_highlights.find(row.key);
        // A bubble and a code row draw find's plates over their own plates.
        const bool platedRow = std::holds_alternative<CanvasRow::Bubble>(row.kind) || std::holds_alternative<CanvasRow::Code>(row.kind);
        std::vector<FindChip> rowPlates;
        if (selected || found != m_highlights.end()) {
            if (const auto frame = textFrame(index)) {
                painter.save();
                painter.setClipRect(frame->clip.intersected(exposed));
                // The selection's wash lies under everything the row draws,
                // find's plates over it. A block view draws its own matches:
                // the canvas places only its selection.
                if (selected && !m_suppressSelectionWash) {
                    const QColor wash = selectionWash();
                    for (const QRectF &rect : rangeLineRects(*frame, selected->first, selected->second, selectionContinuesPast(index)))
                        painter.fillRect(rect, wash);
                }
                if (found != m_highlights.end() && !frame->block) {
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
                        setKey += "|cut";
                    }
                const auto [drawnKey, drawn] = drawnText(row.key, setKey, shown);
                Typeset &text = drawn ? typesetRich(drawnKey, drawn, width - value.indent)
                                      : typeset(row.key, value.text, bodyFont(), width - value.indent, true);
                painter.save();
                const QRectF clip = QRectF(left, top, width, row.height).intersected(exposed);
                painter.setClipRect(clip);
                text.draw(painter, QPointF(left + value.indent, top + value.gap - shownTrim(value.topTrim)), clip);
                painter.restore();
            } else if constexpr (std::is_same_v<T, CanvasRow::Bubble>) {
                const auto [drawnKey, drawn] = drawnText(row.key, row.key, value.rich);
                Typeset &text = drawn ? typesetRich(drawnKey, drawn, value.textWidth)
                                      : typeset(row.key, value.text, bodyFont(), value.textWidth, true);
                const double strip = bubbleStripHeight(row.key, value, width);
                if (strip > 0) {
                    const WrapResult laid = bubbleStrip(row.key, value, width);
                    ImageStrip::paint(painter, QPointF(left + width - laid.size.width, top + value.gap), tilePayloads(value.tiles),
                                      ImageStrip::Style::Square, width, m_dark, tilePlaceholderInks(m_dark));
                }
                const double bubbleWidth = std::min(width, std::ceil(text.naturalWidth) + 2 * bubbleHorizontalPadding);
                const QRectF box(left + width - bubbleWidth, top + value.gap + strip, bubbleWidth, row.height - value.gap - strip);
                fillPlate(painter, box, 12, assistantUserBubbleTint(m_dark), exposed);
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
                const QPointF origin(box.left() + value.sidePadding + value.gutter - codeOffset(row.key), box.top() + value.endPadding);
                const QRectF inner = box.adjusted(value.sidePadding, 0, -value.sidePadding, 0).intersected(exposed);
                if (plates.empty()) {
                    paintCodeLines(painter, row.key, value, origin, box.intersected(exposed), inner, true, box.left(), box.right());
                } else {
                    // The line washes, then find's plates, then the text.
                    painter.save();
                    painter.setClipRect(box.intersected(exposed));
                    const bool across = !value.scrolls || !value.washesFollowText;
                    for (const auto &[band, colour] : codeLineWashes(row.key, value))
                        painter.fillRect(across ? QRectF(box.left(), origin.y() + band.top(), box.width(), band.height()) : band.translated(origin), colour);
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
                painter.fillRect(QRectF(left, hairline, std::max(0.0, label.left() - 8 - left), 1), rule);
                painter.fillRect(QRectF(label.right() + 8, hairline, std::max(0.0, left + width - label.right() - 8), 1), rule);
                painter.setFont(dividerFont());
                painter.setPen(transcriptSecondaryColor()->resolve(m_dark));
                painter.drawText(QPointF(label.left(), label.top() + metrics.ascent()), value.text);
            } else if constexpr (std::is_same_v<T, CanvasRow::Images>) {
                ImageStrip::paint(painter, QPointF(left, top + value.gap), tilePayloads(value.tiles), ImageStrip::Style::Fitted, width, m_dark,
                                  tilePlaceholderInks(m_dark));
            } else if constexpr (std::is_same_v<T, CanvasRow::Block>) {
                value.view->paint(painter, value.box(QRectF(left, top, width, row.height)), exposed);
            } else if constexpr (std::is_same_v<T, CanvasRow::Status>) {
                if (m_statusGlyphHidden) return;
                // The resting glyph: the live one's picture in the live one's
                // box, so a glyph that comes to rest stays as it was.
                paintCommandGlyph(painter, commandGlyphImage(16, m_dark, devicePixelRatioF()),
                                  QRectF(columnLeft() + statusGlyphLeading, top + value.topPad + statusGlyphTop, statusGlyphBox, statusGlyphBox), 0);
            } else if constexpr (std::is_same_v<T, CanvasRow::Hosted>) {
                // Live code is its cell's to draw.
                if (value.code) return;
                painter.setPen(ink(m_dark, 0.55));
                typeset(row.key, value.text, smallFont(), width, true).draw(painter, QPointF(left, top + value.gap), exposed);
            }
        },
        row.kind);
}

std::optional<QString> TranscriptCanvasView::rowText(size_t index) const
{
    if (index >= m_feed.size()) return std::nullopt;
    const CanvasRow::Kind &kind = m_feed[index].kind;
    if (const auto *prose = std::get_if<CanvasRow::Prose>(&kind)) return prose->text;
    if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&kind)) return bubble->text;
    if (const auto *code = std::get_if<CanvasRow::Code>(&kind)) return code->text;
    if (const auto *hosted = std::get_if<CanvasRow::Hosted>(&kind); hosted && hosted->code) return hosted->text;
    if (const auto *block = std::get_if<CanvasRow::Block>(&kind)) {
        QString text = block->view->selectableText();
        if (!text.isEmpty()) return text;
    }
    return std::nullopt;
}

std::optional<TranscriptCanvasView::TextFrame> TranscriptCanvasView::textFrame(size_t index)
{
    if (index >= m_feed.size()) return std::nullopt;
    const CanvasRow &row = m_feed[index];
    const double left = textLeft();
    const double width = measure();
    const double top = row.y + m_bottomOffset;
    if (const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind)) {
        Typeset &text = prose->rich ? typesetRich(row.key, prose->rich, width - prose->indent)
                                    : typeset(row.key, prose->text, bodyFont(), width - prose->indent, true);
        return TextFrame{&text, QPointF(left + prose->indent, top + prose->gap - shownTrim(prose->topTrim)), QRectF(left, top, width, row.height)};
    }
    if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&row.kind)) {
        Typeset &text = bubble->rich ? typesetRich(row.key, bubble->rich, bubble->textWidth)
                                     : typeset(row.key, bubble->text, bodyFont(), bubble->textWidth, true);
        const double bubbleWidth = std::min(width, std::ceil(text.naturalWidth) + 2 * bubbleHorizontalPadding);
        const double strip = bubbleStripHeight(row.key, *bubble, width);
        const QRectF box(left + width - bubbleWidth, top + bubble->gap + strip, bubbleWidth, row.height - bubble->gap - strip);
        return TextFrame{&text, QPointF(box.left() + bubbleHorizontalPadding, box.top() + bubbleVerticalPadding - shownTrim(bubble->topTrim)), box};
    }
    if (const auto *code = std::get_if<CanvasRow::Code>(&row.kind)) {
        const QRectF box(left + code->indent, top + code->gap, width - code->indent, row.height - code->gap);
        Typeset &text = codeTypeset(row.key, *code, width);
        return TextFrame{&text, QPointF(box.left() + code->sidePadding + code->gutter - codeOffset(row.key), box.top() + code->endPadding),
                         box.adjusted(code->sidePadding, 0, -code->sidePadding, 0)};
    }
    if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind); block && !block->view->selectableText().isEmpty()) {
        const QRectF box = block->box(QRectF(left, top, width, row.height));
        return TextFrame{nullptr, box.topLeft(), box, block->view.get()};
    }
    return std::nullopt;
}

int TranscriptCanvasView::caretOffset(const TextFrame &frame, QPointF point) const
{
    if (frame.block) return frame.block->selectionOffsetAt(point - frame.origin);
    const Typeset &text = *frame.text;
    const QPointF local = point - frame.origin;
    if (text.rich) return int(text.rich->indexAtPoint(local));
    if (!text.lines.starts.empty()) {
        // Where the characters draw: a glyph the code font lacks at its fallback's width.
        const int line = text.lines.lineAt(local.y());
        return codeLineOffsetAt(text.gridText(m_dark, codeSize()), text.text, text.font, text.lines, line, local.x());
    }
    const QTextLayout &layout = text.layout;
    if (layout.lineCount() == 0) return 0;
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        if (index + 1 == layout.lineCount() || local.y() < line.y() + line.height()) {
            if (local.y() < line.y() && index == 0) return line.textStart();
            return line.xToCursor(local.x());
        }
    }
    return int(text.text.size());
}

int TranscriptCanvasView::characterOffset(const TextFrame &frame, QPointF point) const
{
    // The character under the point rather than the nearest caret: a point
    // on the right half of a character still names it.
    const int caret = caretOffset(frame, point);
    if (caret > 0) {
        const std::vector<QRectF> before = textRangeRects(frame, caret - 1, caret);
        if (!before.empty() && point.x() >= before.back().left() - 0.5 && point.x() <= before.back().right()
            && point.y() >= before.back().top() && point.y() <= before.back().bottom())
            return caret - 1;
    }
    return caret;
}

std::vector<QRectF> TranscriptCanvasView::textRangeRects(const TextFrame &frame, int from, int to) const
{
    std::vector<QRectF> rects;
    if (from >= to) return rects;
    if (frame.block) {
        for (const QRectF &rect : frame.block->selectionRects(from, to)) rects.push_back(rect.translated(frame.origin));
        return rects;
    }
    const Typeset &text = *frame.text;
    if (text.rich) {
        for (const QRectF &rect : text.rich->rangeRects({from, to - from})) rects.push_back(rect.translated(frame.origin));
    } else if (!text.lines.starts.empty()) {
        // Where the characters draw: a glyph the code font lacks at its fallback's width.
        const AttrString *drawn = text.gridText(m_dark, codeSize());
        const QFontMetricsF codeMetrics(text.font);
        const QFontMetricsF noteMetrics(text.lines.noteFont);
        const int count = text.lines.count();
        // Only the lines the range meets.
        int line = int(std::upper_bound(text.lines.starts.begin(), text.lines.starts.end(), from) - text.lines.starts.begin()) - 1;
        for (line = std::max(line, 0); line < count; ++line) {
            const QFontMetricsF &metrics = text.lines.isNote(line) ? noteMetrics : codeMetrics;
            const int start = text.lines.starts[size_t(line)];
            if (start > to) break;
            const int end = text.lines.lineEnd(line, text.text);
            const int s = std::max(start, from), e = std::min(end, to);
            if (s > e || (s == e && !(to > end && s == end))) continue;
            const double x1 = codeLineX(drawn, text.text, text.font, text.lines, line, s);
            const double x2 = codeLineX(drawn, text.text, text.font, text.lines, line, e) + (to > end && line + 1 < count ? metrics.averageCharWidth() : 0);
            rects.emplace_back(frame.origin.x() + x1, frame.origin.y() + text.lines.top(line), x2 - x1, text.lines.height(line));
        }
    } else {
        const QTextLayout &layout = text.layout;
        for (int index = 0; index < layout.lineCount(); ++index) {
            const QTextLine line = layout.lineAt(index);
            const int start = line.textStart(), end = start + line.textLength();
            const int s = std::max(start, from), e = std::min(end, to);
            if (s >= e) continue;
            const double x1 = line.cursorToX(s), x2 = line.cursorToX(e);
            rects.emplace_back(frame.origin.x() + std::min(x1, x2), frame.origin.y() + line.y(), std::abs(x2 - x1), line.height());
        }
    }
    // Lines before the last run to the text's right edge, so a selection
    // over a wrapped paragraph reads as one block.
    for (size_t index = 0; index + 1 < rects.size(); ++index) {
        QRectF &rect = rects[index];
        if (rects[index + 1].top() > rect.top() + 0.5) rect.setRight(std::max(rect.right(), frame.origin.x() + std::max(text.width, text.naturalWidth)));
    }
    return rects;
}

namespace {

// Where a line's selection stops: at `e`, or where the line's trailing
// blanks begin when the selection reaches the end of the line (the line
// break it may end in left aside).
int shownEnd(const QString &text, int lineStart, int lineEnd, int e)
{
    const auto blank = [&](int at, WhiteSpace set) { return isWhiteSpace(text.at(at).unicode(), set); };
    int end = lineEnd;
    while (end > lineStart && blank(end - 1, WhiteSpace::Unicode) && !blank(end - 1, WhiteSpace::Horizontal)) --end;
    if (e < end) return e;
    while (end > lineStart && blank(end - 1, WhiteSpace::Unicode)) --end;
    return end;
}

// Each line of a plain layout that the range [from, to) meets, with the
// line's own start and end and the part of the range on it.
template <typename Visit>
void forEachLineMeeting(const QTextLayout &layout, int from, int to, Visit visit)
{
    for (int index = 0; index < layout.lineCount(); ++index) {
        const QTextLine line = layout.lineAt(index);
        const int start = line.textStart(), end = start + line.textLength();
        if (start >= to) break;
        const int s = std::max(start, from), e = std::min(end, to);
        if (s >= e) continue;
        visit(index, line, start, end, s, e);
    }
}

} // namespace

std::vector<QRectF> TranscriptCanvasView::rangeLineRects(const TextFrame &frame, int from, int to, bool extendLast) const
{
    if (frame.block) return textRangeRects(frame, from, to);
    std::vector<QRectF> rects;
    if (from >= to) return rects;
    const Typeset &text = *frame.text;
    // Each line the range meets: from the caret before its first character
    // there to the caret after its last, its trailing blanks left out.
    struct Piece {
        int line = 0;
        double left = 0, right = 0, top = 0, bottom = 0;
    };
    std::vector<Piece> pieces;
    if (text.rich) {
        const RichTextLayout &layout = *text.rich;
        const QString &chars = layout.text().text();
        const std::vector<RichTextLayout::LineFragment> &lines = layout.lineFragments();
        for (size_t k = layout.lineForCharacter(from).value_or(0); k < lines.size(); ++k) {
            const RichTextLayout::LineFragment &line = lines[k];
            const int start = int(line.range.location), end = int(line.range.end());
            if (start >= to) break;
            const int s = std::max(start, from), e = std::min(end, to);
            if (s >= e) continue;
            const double xs = layout.caretX(k, s), xe = layout.caretX(k, std::max(s, shownEnd(chars, start, end, e)));
            pieces.push_back({int(k), std::min(xs, xe), std::max(xs, xe), line.usedRect.top(), line.usedRect.bottom()});
        }
    } else if (!text.lines.starts.empty()) {
        // Where the characters draw: a glyph the code font lacks at its fallback's width.
        const AttrString *drawn = text.gridText(m_dark, codeSize());
        const int count = text.lines.count();
        int line = int(std::upper_bound(text.lines.starts.begin(), text.lines.starts.end(), from) - text.lines.starts.begin()) - 1;
        for (line = std::max(line, 0); line < count; ++line) {
            const int start = text.lines.starts[size_t(line)];
            if (start >= to) break;
            // The line with its break: a range that runs past it selects it.
            const int end = line + 1 < count ? text.lines.starts[size_t(line) + 1] : int(text.text.size());
            const int s = std::max(start, from), e = std::min(end, to);
            if (s >= e) continue;
            const int shown = std::min(std::max(s, shownEnd(text.text, start, end, e)), text.lines.lineEnd(line, text.text));
            const double xs = codeLineX(drawn, text.text, text.font, text.lines, line, s);
            const double xe = codeLineX(drawn, text.text, text.font, text.lines, line, std::max(s, shown));
            pieces.push_back({line, xs, std::max(xs, xe), text.lines.top(line), text.lines.top(line) + text.lines.height(line)});
        }
    } else {
        forEachLineMeeting(text.layout, from, to, [&](int index, const QTextLine &line, int start, int end, int s, int e) {
            const double xs = line.cursorToX(s), xe = line.cursorToX(std::max(s, shownEnd(text.text, start, end, e)));
            pieces.push_back({index, std::min(xs, xe), std::max(xs, xe), line.y(), line.y() + line.height()});
        });
    }
    // On device pixels: a line reaches down to the next one's top when that
    // is the very next line, so stacked lines meet without seam or overlap.
    const double scale = window()->windowHandle() ? devicePixelRatioF() : 2;
    const auto snapped = [&](double y) { return std::round((frame.origin.y() + y) * scale) / scale; };
    const double rightEdge = frame.origin.x() + std::max(text.width, text.naturalWidth);
    for (size_t index = 0; index < pieces.size(); ++index) {
        const Piece &piece = pieces[index];
        const double top = snapped(piece.top);
        double bottom = snapped(piece.bottom);
        const bool last = index + 1 == pieces.size();
        if (!last && pieces[index + 1].line == piece.line + 1 && snapped(pieces[index + 1].top) > top) bottom = snapped(pieces[index + 1].top);
        QRectF rect(frame.origin.x() + piece.left, top, piece.right - piece.left, bottom - top);
        // Lines before the last run to the text's right edge, so a selection
        // over a wrapped paragraph reads as one block; the last does too when
        // the selection goes on into a later row.
        const bool laterLine = !last && pieces[index + 1].top > piece.top + 0.5;
        if (laterLine || (last && extendLast)) rect.setRight(std::max(rect.right(), rightEdge));
        rects.push_back(rect);
    }
    return rects;
}

std::vector<FindChip> TranscriptCanvasView::highlightRects(const TextFrame &frame, const std::vector<Highlight> &highlights) const
{
    std::vector<FindChip> plates;
    if (frame.block) return plates;
    const Typeset &text = *frame.text;
    const auto add = [&](const QRectF &box, bool current) {
        if (box.width() > 0) plates.push_back({box.translated(frame.origin).adjusted(-1, 0, 1, 0), current});
    };
    for (const Highlight &highlight : highlights) {
        const int from = highlight.location, to = highlight.location + highlight.length;
        if (highlight.length <= 0 || from < 0 || to > (text.rich ? text.rich->text().length() : text.text.size())) continue;
        if (text.rich) {
            // Measured in the match's font: its inline code's, else its own,
            // else the one the layout sets unstyled characters in.
            const QFont font = assistantFont(text.rich->text(), from).value_or(text.font);
            for (const CapHeightBox &box : capHeightBoxes(*text.rich, {from, highlight.length}, font)) add(box.rect, highlight.current);
        } else if (!text.lines.starts.empty()) {
            const AttrString *drawn = text.gridText(m_dark, codeSize());
            const int count = text.lines.count();
            const auto baseline = [&](size_t line) { return text.lines.baseline(int(line)); };
            int line = int(std::upper_bound(text.lines.starts.begin(), text.lines.starts.end(), from) - text.lines.starts.begin()) - 1;
            for (line = std::max(line, 0); line < count; ++line) {
                const int start = text.lines.starts[size_t(line)];
                if (start >= to) break;
                const int s = std::max(start, from), e = std::min(text.lines.lineEnd(line, text.text), to);
                if (s >= e) continue;
                const double cap = QFontMetricsF(text.lines.isNote(line) ? text.lines.noteFont : text.font).capHeight();
                add(capHeightBox(codeLineX(drawn, text.text, text.font, text.lines, line, s), codeLineX(drawn, text.text, text.font, text.lines, line, e),
                                 baseline(size_t(line)), cap, baselineGap(size_t(line), size_t(count), baseline)),
                    highlight.current);
            }
        } else {
            const QTextLayout &layout = text.layout;
            const double cap = QFontMetricsF(text.font).capHeight();
            const auto baseline = [&](size_t line) { return layout.lineAt(int(line)).y() + layout.lineAt(int(line)).ascent(); };
            forEachLineMeeting(layout, from, to, [&](int index, const QTextLine &line, int, int, int s, int e) {
                const double x1 = line.cursorToX(s), x2 = line.cursorToX(e);
                add(capHeightBox(std::min(x1, x2), std::max(x1, x2), baseline(size_t(index)), cap,
                                 baselineGap(size_t(index), size_t(layout.lineCount()), baseline)),
                    highlight.current);
            });
        }
    }
    return plates;
}

bool TranscriptCanvasView::selectionContinuesPast(size_t index) const
{
    return m_anchor && m_focus && *m_anchor != *m_focus && std::max(*m_anchor, *m_focus).row > index;
}

std::vector<QRectF> TranscriptCanvasView::selectionRects(size_t index)
{
    const auto range = selectedRangeInRow(index);
    const auto frame = range ? textFrame(index) : std::nullopt;
    if (!frame) return {};
    return rangeLineRects(*frame, range->first, range->second, selectionContinuesPast(index));
}

std::vector<FindChip> TranscriptCanvasView::findPlates(size_t index)
{
    if (index >= m_feed.size()) return {};
    const auto found = m_highlights.find(m_feed[index].key);
    const auto frame = found != m_highlights.end() ? textFrame(index) : std::nullopt;
    if (!frame) return {};
    return highlightRects(*frame, found->second);
}

std::vector<QRectF> TranscriptCanvasView::codeSelectionRects(const std::string &key, const CanvasRow::Code &code, int from, int to, bool extendLast)
{
    Typeset &text = codeTypeset(key, code, measure());
    return rangeLineRects(TextFrame{&text, QPointF(0, 0), QRectF()}, from, to, extendLast);
}

std::vector<FindChip> TranscriptCanvasView::codeFindPlates(const std::string &key, const CanvasRow::Code &code, const std::vector<Highlight> &highlights)
{
    Typeset &text = codeTypeset(key, code, measure());
    return highlightRects(TextFrame{&text, QPointF(0, 0), QRectF()}, highlights);
}

std::optional<std::pair<int, int>> TranscriptCanvasView::selectedRangeInRow(size_t index) const
{
    if (!m_anchor || !m_focus || *m_anchor == *m_focus) return std::nullopt;
    const TextPosition start = std::min(*m_anchor, *m_focus), end = std::max(*m_anchor, *m_focus);
    if (index < start.row || index > end.row) return std::nullopt;
    const auto text = rowText(index);
    const int length = text ? int(text->size()) : std::numeric_limits<int>::max();
    const int from = index == start.row ? std::min(length, start.offset) : 0;
    const int to = index == end.row ? std::min(length, end.offset) : length;
    if (from >= to) return std::nullopt;
    return std::pair{from, to};
}

void TranscriptCanvasView::setSelection(std::optional<TextPosition> anchor, std::optional<TextPosition> focus)
{
    if (anchor == m_anchor && focus == m_focus) return;
    const bool had = hasSelectedRange();
    m_anchor = anchor;
    m_focus = focus;
    update();
    // A selection that begins claims the application's one selection; one
    // that ends lets it go.
    const bool has = hasSelectedRange();
    if (has && (!had || LinkTextView::selecting() != m_textView.get())) LinkTextView::claimSelection(m_textView.get());
    else if (!has && LinkTextView::selecting() == m_textView.get()) m_textView->clearSelection();
}

void TranscriptCanvasView::selectAll()
{
    if (m_feed.empty()) return;
    const auto last = rowText(m_feed.size() - 1);
    setSelection(TextPosition{0, 0}, TextPosition{m_feed.size() - 1, last ? int(last->size()) : std::numeric_limits<int>::max()});
}

std::optional<QString> TranscriptCanvasView::selectedText() const
{
    if (!m_anchor || !m_focus || *m_anchor == *m_focus) return std::nullopt;
    const TextPosition start = std::min(*m_anchor, *m_focus), end = std::max(*m_anchor, *m_focus);
    QStringList pieces;
    // Rows whose text goes on the line the row above ends in join that
    // row's piece as one text.
    std::optional<size_t> lastTextRow;
    for (size_t index = start.row; index <= end.row && index < m_feed.size(); ++index) {
        const CanvasRow &row = m_feed[index];
        if (const auto text = rowText(index)) {
            if (const auto range = selectedRangeInRow(index)) {
                const QString piece = text->mid(range->first, range->second - range->first);
                const auto *prose = std::get_if<CanvasRow::Prose>(&row.kind);
                if (prose && (prose->continuesLine || prose->continuesParagraph) && lastTextRow == index - 1 && !pieces.isEmpty())
                    pieces.back() += (prose->continuesParagraph ? QStringLiteral("\n") : QString()) + piece;
                else pieces.push_back(piece);
                lastTextRow = index;
            }
            continue;
        }
        if (!onHostedCopy) continue;
        const auto hosted = onHostedCopy(row.key);
        if (!hosted) continue;
        if (std::holds_alternative<CanvasRow::Pending>(row.kind)) {
            const int length = int(hosted->size());
            const int from = index == start.row ? std::min(length, start.offset) : 0;
            const int to = index == end.row ? std::min(length, end.offset) : length;
            if (from < to) pieces.push_back(hosted->mid(from, to - from));
        } else if ((index > start.row || start.offset == 0) && (index < end.row || end.offset > 0)) {
            // Rows that draw no text copy whole, and only when the selection spans them.
            pieces.push_back(*hosted);
        }
    }
    const QString joined = LinkTextView::withoutWordJoiners(pieces.join(QStringLiteral("\n\n")));
    if (joined.isEmpty()) return std::nullopt;
    return joined;
}

void TranscriptCanvasView::copySelection() const
{
    if (const auto text = selectedText()) QGuiApplication::clipboard()->setText(*text);
}

std::optional<TranscriptCanvasView::TextPosition> TranscriptCanvasView::textPositionAt(QPointF point)
{
    if (const auto index = rowIndexAt(point.y()))
        if (const auto frame = textFrame(*index)) return TextPosition{*index, caretOffset(*frame, point)};
    // Off a text row: the nearest text row, at its start when the point is
    // above it, at its end otherwise.
    const double local = point.y() - m_bottomOffset;
    std::optional<size_t> best;
    double bestDistance = 0;
    const auto consider = [&](size_t index) {
        if (!rowText(index)) return;
        const CanvasRow &row = m_feed[index];
        const double distance = local < row.y ? row.y - local : std::max(0.0, local - (row.y + row.height));
        if (!best || distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    };
    // Text rows near the point come first; the walk stops once rows only get farther.
    const auto hit = std::partition_point(m_feed.begin(), m_feed.end(), [&](const CanvasRow &row) { return row.y + row.height <= local; });
    const size_t middle = size_t(hit - m_feed.begin());
    for (size_t index = middle; index < m_feed.size(); ++index) {
        if (best && m_feed[index].y - local > bestDistance) break;
        consider(index);
    }
    for (size_t index = std::min(middle, m_feed.size()); index-- > 0;) {
        const CanvasRow &row = m_feed[index];
        if (best && local - (row.y + row.height) >= bestDistance) break;
        consider(index);
    }
    if (!best) return std::nullopt;
    const CanvasRow &row = m_feed[*best];
    return TextPosition{*best, local < row.y ? 0 : int(rowText(*best)->size())};
}

std::optional<QRectF> TranscriptCanvasView::rangeRect(const std::string &key, int location, int length)
{
    const auto found = m_indexByKey.find(key);
    if (found == m_indexByKey.end()) return std::nullopt;
    const auto text = rowText(found->second);
    if (!text || location < 0 || location + length > text->size()) return std::nullopt;
    const auto frame = textFrame(found->second);
    if (!frame) return std::nullopt;
    // The range's letters as a find match's plates hug them; a block
    // view's text, which plates its own matches, by its lines. An empty
    // range covers no letter and has no rectangle.
    QRectF united;
    const auto unite = [&](const QRectF &rect) { united = united.isNull() ? rect : united.united(rect); };
    if (frame->block)
        for (const QRectF &rect : textRangeRects(*frame, location, location + length)) unite(rect);
    else
        for (const FindChip &plate : highlightRects(*frame, {Highlight{location, length, false}})) unite(plate.box);
    if (united.isNull()) return std::nullopt;
    return united;
}

void TranscriptCanvasView::setFindHighlights(std::unordered_map<std::string, std::vector<Highlight>> highlights)
{
    if (highlights == m_highlights) return;
    m_highlights = std::move(highlights);
    m_currentMatchTexts.clear();
    update();
}

std::vector<std::pair<QString, QRectF>> TranscriptCanvasView::linkRects(size_t index)
{
    std::vector<std::pair<QString, QRectF>> links;
    if (index >= m_feed.size()) return links;
    // A reply's text and a user's bubble carry links; code carries none.
    const CanvasRow::Kind &kind = m_feed[index].kind;
    const auto *prose = std::get_if<CanvasRow::Prose>(&kind);
    const auto *bubble = std::get_if<CanvasRow::Bubble>(&kind);
    const std::shared_ptr<const AttrString> rich = prose ? prose->rich : bubble ? bubble->rich : nullptr;
    if (!rich) return links;
    const auto frame = textFrame(index);
    if (!frame) return links;
    rich->forEachRun([&](AttrString::Range range, const TextAttributes &attributes) {
        if (!attributes.link || attributes.link->empty()) return;
        // A bubble's fold link is the bubble's own click: it folds, it opens nothing.
        if (bubble && attributes.link->rfind(std::string(kBubbleFoldScheme), 0) == 0) return;
        for (const QRectF &rect : frame->text->rich->rangeRects(range))
            links.emplace_back(QString::fromStdString(*attributes.link), rect.translated(frame->origin));
    });
    return links;
}

std::optional<QString> TranscriptCanvasView::linkAt(QPointF point)
{
    const auto index = rowIndexAt(point.y());
    if (!index) return std::nullopt;
    for (const auto &[target, rect] : linkRects(*index))
        if (rect.adjusted(-1, -1, 1, 1).contains(point)) return target;
    return std::nullopt;
}

bool TranscriptCanvasView::pointInSelection(QPointF point)
{
    const auto index = rowIndexAt(point.y());
    if (!index) return false;
    for (const QRectF &rect : selectionRects(*index))
        if (rect.adjusted(-1, -1, 1, 1).contains(point)) return true;
    return false;
}

void TranscriptCanvasView::setSelectionDragging(bool dragging)
{
    if (dragging == m_draggingSelection) return;
    m_draggingSelection = dragging;
    TranscriptTextGesture::post(dragging ? TranscriptTextGesture::Kind::began : TranscriptTextGesture::Kind::ended, this);
}

void TranscriptCanvasView::keepPress()
{
    m_pressKept = true;
    LinkTextView::consumedPressTime() = LinkTextView::uptime();
}

void TranscriptCanvasView::reconcileSelection(const std::vector<CanvasRow> &previous)
{
    if (!m_anchor || !m_focus) return;
    const auto lengthOf = [&](size_t index) {
        const auto text = rowText(index);
        return text ? int(text->size()) : std::numeric_limits<int>::max();
    };
    const auto present = [&](size_t oldIndex) -> std::optional<size_t> {
        if (oldIndex >= previous.size()) return std::nullopt;
        const auto found = m_indexByKey.find(previous[oldIndex].key);
        if (found == m_indexByKey.end()) return std::nullopt;
        return found->second;
    };
    if (*m_anchor == *m_focus) {
        if (const auto index = present(m_anchor->row)) {
            m_anchor = m_focus = TextPosition{*index, std::min(lengthOf(*index), m_anchor->offset)};
        } else {
            m_anchor.reset();
            m_focus.reset();
        }
        return;
    }
    const bool forward = *m_anchor < *m_focus;
    const TextPosition start = forward ? *m_anchor : *m_focus, end = forward ? *m_focus : *m_anchor;
    std::optional<TextPosition> newStart, newEnd;
    if (const auto index = present(start.row)) {
        newStart = TextPosition{*index, std::min(lengthOf(*index), start.offset)};
    } else {
        for (size_t row = start.row + 1; row < previous.size(); ++row)
            if (const auto index = present(row)) {
                newStart = TextPosition{*index, 0};
                break;
            }
    }
    if (const auto index = present(end.row)) {
        newEnd = TextPosition{*index, std::min(lengthOf(*index), end.offset)};
    } else {
        for (size_t row = std::min(end.row, previous.size()); row-- > 0;)
            if (const auto index = present(row)) {
                newEnd = TextPosition{*index, lengthOf(*index)};
                break;
            }
    }
    if (newStart && newEnd && *newStart < *newEnd) {
        m_anchor = forward ? newStart : newEnd;
        m_focus = forward ? newEnd : newStart;
    } else {
        m_anchor.reset();
        m_focus.reset();
    }
}

void TranscriptCanvasView::mousePressEvent(QMouseEvent *event)
{
    // A press handed to a cell that the cell left comes back here: it is done.
    if (m_passingPress) return event->accept();
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressKept = false;
    // Every press is announced, and forgets the press the content last took.
    if (onPress) onPress();
    TranscriptTextGesture::post(TranscriptTextGesture::Kind::pressed, this);
    LinkTextView::consumedPressTime().reset();
    // A block view takes its own clicks (its controls, a disclosure header).
    if (const auto hit = rowAt(event->position().y())) {
        const CanvasRow &row = m_feed[m_indexByKey.at(hit->first)];
        if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind)) {
            const QPointF local = event->position() - block->box(QRectF(textLeft(), hit->second, measure(), row.height)).topLeft();
            // A disclosure header folds only from its title, as the canvas's
            // own headers do: the blank rest of the row puts the keyboard back.
            const auto titleBox = block->view->isDisclosureHeader() ? block->view->disclosureTitleBox(block->viewWidth(measure())) : std::nullopt;
            if (block->view->click(local) || (titleBox && titleBox->contains(local) && onHeaderClick && onHeaderClick(row.key))) {
                keepPress();
                event->accept();
                return;
            }
        }
    }
    const QPointF point = event->position();
    countPress(point);
    m_lastPressStamp = event->timestamp();
    m_pressedCell = nullptr;
    m_pressPassedOn = false;
    // A press in code that scrolls sideways makes it live as a rest of the pointer does.
    updateCodeRowHover(point);
    // The code under the press went live: its cell takes the press, and
    // the drag and release after it, which still come here.
    if (m_hoveredCodeRowKey && m_islandIndex.count(*m_hoveredCodeRowKey))
        if (QWidget *child = childAt(point.toPoint())) {
            QMouseEvent press(QEvent::MouseButtonPress, child->mapFrom(this, point), event->globalPosition(), event->button(), event->buttons(),
                              event->modifiers());
            m_passingPress = true;
            QCoreApplication::sendEvent(child, &press);
            m_passingPress = false;
            m_pressedCell = child;
            keepPress();
            return;
        }
    // What no row takes goes on to the transcript's background.
    m_pressPassedOn = !pressAt(point, event->modifiers(), m_clickCount);
    event->setAccepted(!m_pressPassedOn);
}

int TranscriptCanvasView::countPress(QPointF point)
{
    if (m_passingPress) return m_clickCount;
    const auto now = m_clickClock->now();
    const bool near = std::abs(point.x() - m_lastClickPoint.x()) <= 4 && std::abs(point.y() - m_lastClickPoint.y()) <= 4;
    const bool soon = m_lastClickTime && now - *m_lastClickTime <= std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    m_clickCount = soon && near ? m_clickCount + 1 : 1;
    m_lastClickTime = now;
    m_lastClickPoint = point;
    return m_clickCount;
}

void TranscriptCanvasView::autoscrollTowards(QPointF point)
{
    if (!onAutoscroll || !parentWidget()) return;
    const QPoint inParent = mapTo(parentWidget(), point.toPoint());
    if (inParent.y() < 0) onAutoscroll(inParent.y());
    else if (inParent.y() > parentWidget()->height()) onAutoscroll(inParent.y() - parentWidget()->height());
}

std::pair<int, int> TranscriptCanvasView::lineAt(const QString &text, int at)
{
    at = std::clamp(at, 0, int(text.size()));
    const int from = at == 0 ? 0 : int(text.lastIndexOf(QLatin1Char('\n'), at - 1)) + 1;
    const int end = int(text.indexOf(QLatin1Char('\n'), at));
    return {from, end < 0 ? int(text.size()) : end + 1};
}

void TranscriptCanvasView::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click usually comes as a press as well,
    // which has counted it already.
    if (event->timestamp() == m_lastPressStamp && event->position() == m_lastClickPoint) {
        event->accept();
        return;
    }
    mousePressEvent(event);
}

// A selection made by a click keeps the keyboard from a composer that
// asks for it in the same moment.
void TranscriptCanvasView::keepSelectionFocus()
{
    keepPress();
    setFocus(Qt::MouseFocusReason);
    LinkTextView::selectionClaimedAt() = LinkTextView::uptime();
}

bool TranscriptCanvasView::pressAt(QPointF point, Qt::KeyboardModifiers modifiers, int clicks)
{
    m_pendingSelectionDrag.reset();
    m_pendingLink.reset();
    m_pendingImage.reset();
    // Shift extends the selection from its anchor.
    if (clicks == 1 && (modifiers & Qt::ShiftModifier) && m_anchor) {
        const bool caretOnly = !m_focus || *m_anchor == *m_focus;
        if (!(caretOnly && linkAt(point))) {
            if (const auto position = textPositionAt(point)) {
                setSelection(m_anchor, position);
                setSelectionDragging(true);
                if (hasSelectedRange()) keepSelectionFocus();
                return true;
            }
        }
    }
    const auto index = rowIndexAt(point.y());
    if (!index) {
        setSelection(std::nullopt, std::nullopt);
        return false;
    }
    const CanvasRow &row = m_feed[*index];
    if (std::holds_alternative<CanvasRow::Header>(row.kind)) {
        setSelection(std::nullopt, std::nullopt);
        // Only the chevron, title and chip toggle: the blank rest of the row
        // is where a reader clicks to put the keyboard back, not to fold.
        const auto box = headerTitleBox(row.key);
        return box && box->contains(point) && onHeaderClick && onHeaderClick(row.key);
    }
    if (std::holds_alternative<CanvasRow::Status>(row.kind)) {
        setSelection(std::nullopt, std::nullopt);
        // The glyph's end of the row; further right is the background.
        if (point.x() >= columnLeft() + 60) return false;
        if (onStatusClick) onStatusClick();
        return true;
    }
    if (clicks == 1 && pointInSelection(point)) {
        m_pendingSelectionDrag = point;
        keepPress();
        return true;
    }
    const auto frame = textFrame(*index);
    if (clicks == 1) {
        // A press on an image tile: moving drags the image out, a release opens the preview.
        const std::vector<QRectF> tiles = tileBoxes(row, row.y + m_bottomOffset);
        const std::vector<CanvasRow::ImageTile> *held = rowTiles(row);
        for (size_t i = 0; held && i < tiles.size() && i < held->size(); ++i)
            if (tiles[i].contains(point)) {
                if (auto image = tileImage(row.key, i, (*held)[i])) {
                    m_pendingImage = std::move(image);
                    m_pendingImagePress = point;
                    m_pendingImageFrame = tiles[i];
                    m_pendingImageRow = row.key;
                    m_pendingImageOffset.reset();
                    setSelection(std::nullopt, std::nullopt);
                    keepPress();
                    return true;
                }
            }
    }
    if (clicks == 1 && frame && std::holds_alternative<CanvasRow::Prose>(row.kind)) {
        // A press on an inline image starts nothing yet: moving drags the
        // image out, a release opens it in the preview.
        if (auto image = imageAt(*frame, point)) {
            m_pendingImage = std::move(image);
            m_pendingImagePress = point;
            m_pendingImageRow = row.key;
            m_pendingImageOffset = characterOffset(*frame, point);
            m_pendingImageFrame = QRectF(point, QSizeF(1, 1));
            for (const QRectF &rect : textRangeRects(*frame, *m_pendingImageOffset, *m_pendingImageOffset + 1))
                if (rect.contains(point)) m_pendingImageFrame = rect;
            // The press leaves a caret by the picture, as a press on text does.
            const TextPosition caret{*index, caretOffset(*frame, point)};
            setSelection(caret, caret);
            setSelectionDragging(true);
            keepPress();
            return true;
        }
    }
    if (clicks == 1) {
        if (auto link = linkAt(point)) {
            keepPress();
            m_pendingLink = std::move(link);
            m_pendingLinkPress = point;
            if (frame) {
                const TextPosition caret{*index, caretOffset(*frame, point)};
                setSelection(caret, caret);
                setSelectionDragging(true);
            }
            return true;
        }
    }
    if (!frame) {
        setSelection(std::nullopt, std::nullopt);
        return false;
    }
    // A press on the text itself lets go the selection another view holds.
    if (LinkTextView::selecting() != m_textView.get()) LinkTextView::clearClaimedSelection();
    const QString text = *rowText(*index);
    const int offset = std::clamp(clicks > 1 ? characterOffset(*frame, point) : caretOffset(*frame, point), 0, int(text.size()));
    if (clicks == 2 && !text.isEmpty()) {
        // The word under the point, as the text's word boundaries have it.
        const auto [from, to] = wordRange(text, std::min(int(text.size()) - 1, offset));
        setSelection(TextPosition{*index, from}, TextPosition{*index, to});
        keepSelectionFocus();
        return true;
    }
    if (clicks >= 3) {
        const auto [from, to] = lineAt(text, offset);
        setSelection(TextPosition{*index, from}, TextPosition{*index, to});
        keepSelectionFocus();
        return true;
    }
    const TextPosition caret{*index, offset};
    setSelection(caret, caret);
    setSelectionDragging(true);
    if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&row.kind); bubble && onBubbleClick) {
        // A click on a long bubble's fold link ("Show 3 more lines", "Show
        // less") folds or unfolds it.
        const int under = bubble->rich ? characterOffset(*frame, point) : -1;
        if (bubble->rich && under >= 0 && under < bubble->rich->length()) {
            const auto &link = bubble->rich->attributesAt(under).link;
            if (link && link->rfind(std::string(kBubbleFoldScheme), 0) == 0) {
                keepPress();
                onBubbleClick(row.key);
            }
        } else if (!bubble->rich && text.contains(QStringLiteral("more line"))) {
            const int lastLine = int(text.lastIndexOf(QLatin1Char('\n'))) + 1;
            if (offset >= lastLine) {
                keepPress();
                onBubbleClick(row.key);
            }
        }
    }
    return true;
}

bool TranscriptCanvasView::passToPressedCell(QMouseEvent *event)
{
    if (m_passingPress) {
        event->accept();
        return true;
    }
    if (!m_pressedCell) return false;
    QPointer<QWidget> cell = m_pressedCell;
    if (event->type() == QEvent::MouseButtonRelease) m_pressedCell = nullptr;
    QMouseEvent passed(event->type(), cell->mapFrom(this, event->position()), event->globalPosition(), event->button(), event->buttons(),
                       event->modifiers());
    m_passingPress = true;
    QCoreApplication::sendEvent(cell, &passed);
    m_passingPress = false;
    event->accept();
    return true;
}

void TranscriptCanvasView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF point = event->position();
    if ((event->buttons() & Qt::LeftButton) && passToPressedCell(event)) return;
    if (m_pendingSelectionDrag) {
        if (std::abs(point.x() - m_pendingSelectionDrag->x()) <= LinkTextView::slop && std::abs(point.y() - m_pendingSelectionDrag->y()) <= LinkTextView::slop) return;
        const QPointF press = *m_pendingSelectionDrag;
        m_pendingSelectionDrag.reset();
        if (const auto text = selectedText()) startDragOut(*text, press);
        return;
    }
    if (m_pendingImage) {
        if (std::abs(point.x() - m_pendingImagePress.x()) <= LinkTextView::slop && std::abs(point.y() - m_pendingImagePress.y()) <= LinkTextView::slop) return;
        // The image leaves as a file in the private runtime folder, with its bytes.
        const std::shared_ptr<const RichImage> image = std::move(m_pendingImage);
        m_pendingImage.reset();
        if (std::unique_ptr<QMimeData> data = assistantImageItemProvider(image->bytes())) {
            // The drag takes the button's release: the caret's drag ends here.
            setSelectionDragging(false);
            // The picture that follows the pointer is the image itself, over
            // the place it is shown, so it lifts off where it lay.
            const double scale = devicePixelRatioF();
            QPixmap preview = QPixmap::fromImage(image->pixels());
            if (!preview.isNull() && !m_pendingImageFrame.isEmpty()) {
                preview = preview.scaled((m_pendingImageFrame.size() * scale).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                preview.setDevicePixelRatio(scale);
            }
            AssistantImageDragSource::beginDrag(std::move(data), preview, m_pendingImageFrame, this, m_pendingImagePress, Qt::CopyAction);
        }
        return;
    }
    if (m_pendingLink) {
        if (std::abs(point.x() - m_pendingLinkPress.x()) <= LinkTextView::slop && std::abs(point.y() - m_pendingLinkPress.y()) <= LinkTextView::slop) return;
        const QString target = *m_pendingLink;
        m_pendingLink.reset();
        // A file link leaves as its file, with the linked line when it has
        // one; an address as itself. Any other link's drag selects text.
        if (const auto payload = LinkTextView::linkDragPayload(target, resolveLinkFile, palette())) {
            setSelectionDragging(false);
            setSelection(std::nullopt, std::nullopt);
            const QSizeF size = payload->image.deviceIndependentSize();
            AssistantImageDragSource::beginDrag(LinkTextView::linkDragData(*payload), payload->image,
                                                QRectF(point - QPointF(size.width() / 2, size.height() / 2), size), this, point, Qt::CopyAction);
            return;
        }
    }
    if (event->buttons() == Qt::NoButton) {
        updateCodeRowHover(point);
        if (visibleRegion().contains(point.toPoint())) updateCommitHover(point);
    }
    if (m_draggingSelection && (event->buttons() & Qt::LeftButton)) {
        if (!hasFocus()) setFocus(Qt::MouseFocusReason);
        autoscrollTowards(point);
        if (const auto position = textPositionAt(point); position && position != m_focus) setSelection(m_anchor, position);
        // A drag that selects takes its press for the content.
        if (hasSelectedRange() && !m_pressKept) keepPress();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

std::vector<std::pair<std::string, QRectF>> TranscriptCanvasView::commitRects(size_t index)
{
    std::vector<std::pair<std::string, QRectF>> rects;
    const auto frame = textFrame(index);
    if (!frame || !frame->text || !frame->text->rich) return rects;
    frame->text->rich->text().forEachRun([&](AttrString::Range range, const TextAttributes &attributes) {
        if (!attributes.commitCandidate) return;
        for (const QRectF &rect : textRangeRects(*frame, int(range.location), int(range.end()))) rects.emplace_back(*attributes.commitCandidate, rect);
    });
    return rects;
}

void TranscriptCanvasView::updateCommitHover(QPointF point)
{
    if (!commitHover) return;
    const auto index = rowIndexAt(point.y());
    if (!index) return;
    for (const auto &[sha, rect] : commitRects(*index))
        if (rect.contains(point)) {
            // The hover times and closes itself once the pointer leaves.
            if (const std::shared_ptr<const CommitHoverSource> source = commitHover()) {
                m_commitHovered = true;
                CommitHover::shared().hover(sha, this, *source, rect);
            }
            return;
        }
}

std::optional<Qt::CursorShape> TranscriptCanvasView::cursorAt(QPointF point) const
{
    // Claims are asked of a const view; finding them typesets rows into the
    // same cache that drawing fills.
    auto &self = const_cast<TranscriptCanvasView &>(*this);
    if (self.imageTileAt(point)) return Qt::PointingHandCursor;
    const auto index = rowIndexAt(point.y());
    if (!index) return std::nullopt;
    const CanvasRow &row = m_feed[*index];
    // A row a block view draws shows what the view shows there: the hand
    // over its controls, the I-beam over the text it offers.
    if (const auto block = blockAt(point); block && block->first->onButton(block->second)) return Qt::PointingHandCursor;
    const bool textRow = std::holds_alternative<CanvasRow::Prose>(row.kind) || std::holds_alternative<CanvasRow::Bubble>(row.kind)
        || std::holds_alternative<CanvasRow::Code>(row.kind) || std::holds_alternative<CanvasRow::Block>(row.kind);
    if (!textRow) return std::nullopt;
    const auto frame = self.textFrame(*index);
    if (!frame) return std::nullopt;
    QRectF area = frame->clip;
    if (frame->block) {
        // A block view's own text: the I-beam over its pieces only.
        const QPointF local = point - frame->origin;
        const std::vector<QRectF> pieces = frame->block->selectionRects(0, int(frame->block->selectableText().size()));
        const bool onText = std::any_of(pieces.begin(), pieces.end(), [&](const QRectF &piece) { return piece.contains(local); });
        return onText ? std::optional<Qt::CursorShape>(Qt::IBeamCursor) : std::nullopt;
    }
    if (frame->text) {
        // The text's own frame; code that scrolls sideways claims only the
        // part of its lines its box shows.
        const double scrolled = std::holds_alternative<CanvasRow::Code>(row.kind) ? codeOffset(row.key) : 0;
        area = QRectF(frame->origin + QPointF(scrolled, 0), QSizeF(frame->text->width, frame->text->height)).intersected(frame->clip);
    }
    if (!area.contains(point)) return std::nullopt;
    if (frame->text && (self.linkAt(point) || imageAt(*frame, point))) return Qt::PointingHandCursor;
    // A bubble's fold link is a link to the eye, though its click folds the bubble.
    if (const auto *bubble = std::get_if<CanvasRow::Bubble>(&row.kind); bubble && bubble->rich && frame->text) {
        bool onFold = false;
        bubble->rich->forEachRun([&](AttrString::Range range, const TextAttributes &attributes) {
            if (onFold || !attributes.link || attributes.link->rfind(std::string(kBubbleFoldScheme), 0) != 0) return;
            for (const QRectF &rect : frame->text->rich->rangeRects(range))
                onFold = onFold || rect.translated(frame->origin).adjusted(-1, -1, 1, 1).contains(point);
        });
        if (onFold) return Qt::PointingHandCursor;
    }
    return Qt::IBeamCursor;
}

std::optional<std::pair<size_t, int>> TranscriptCanvasView::imageTileAt(QPointF point)
{
    const auto index = rowIndexAt(point.y());
    if (!index) return std::nullopt;
    const CanvasRow &row = m_feed[*index];
    const std::vector<CanvasRow::ImageTile> *held = rowTiles(row);
    if (!held) return std::nullopt;
    const std::vector<QRectF> tiles = tileBoxes(row, row.y + m_bottomOffset);
    for (size_t i = 0; i < tiles.size() && i < held->size(); ++i)
        if (tiles[i].contains(point)) {
            // The placeholder of a picture that does not decode takes no clicks.
            if (ImageStrip::decode((*held)[i].payload).isNull()) return std::nullopt;
            return std::pair{*index, int(i)};
        }
    return std::nullopt;
}

void TranscriptCanvasView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && passToPressedCell(event)) return;
    // A drag that ends with text selected leaves the keyboard here.
    if (m_draggingSelection) {
        if (hasSelectedRange()) LinkTextView::selectionClaimedAt() = LinkTextView::uptime();
        else LinkTextView::selectionClaimedAt().reset();
    }
    setSelectionDragging(false);
    // The release of a press the background took is the background's too.
    if (std::exchange(m_pressPassedOn, false)) {
        event->ignore();
        return;
    }
    if (m_pendingImage) {
        // A press on a picture that did not move: the preview opens on the
        // row's pictures at that one.
        m_pendingImage.reset();
        if (m_pendingImageOffset) {
            const auto found = m_indexByKey.find(m_pendingImageRow);
            const auto *prose = found == m_indexByKey.end() ? nullptr : std::get_if<CanvasRow::Prose>(&m_feed[found->second].kind);
            if (prose && prose->rich) {
                auto [items, pressed] = inlineImages(*prose->rich, *m_pendingImageOffset);
                ImagePreviewController::shared().showOnceDecoded(std::move(items), pressed, this);
            }
            m_pendingImageOffset.reset();
            event->accept();
            return;
        }
        if (const auto tile = imageTileAt(m_pendingImagePress)) {
            ImageStrip::openPreview(tilePayloads(*rowTiles(m_feed[tile->first])), tile->second);
            event->accept();
            return;
        }
    }
    m_pendingImage.reset();
    if (m_pendingSelectionDrag) {
        m_pendingSelectionDrag.reset();
        setSelection(std::nullopt, std::nullopt);
    }
    if (m_pendingLink) {
        const QString target = *m_pendingLink;
        m_pendingLink.reset();
        if (onLink) onLink(target, event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
    }
    event->accept();
}

void TranscriptCanvasView::startDragOut(const QString &text, QPointF press)
{
    auto [image, frame] = selectionDragImage(press);
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    AssistantImageDragSource::beginDrag(std::move(data), image, frame, this, press, Qt::CopyAction);
}

std::pair<QPixmap, QRectF> TranscriptCanvasView::selectionDragImage(QPointF press)
{
    QRectF visible = rect();
    if (QWidget *viewport = parentWidget()) visible = QRectF(QPointF(mapFrom(viewport, QPoint(0, 0))), QSizeF(viewport->size())).intersected(visible);
    const QRectF area = visible.adjusted(0, -60, 0, 60);
    QRectF covered;
    if (m_anchor && m_focus) {
        const size_t last = std::min(std::max(m_anchor->row, m_focus->row), m_feed.empty() ? 0 : m_feed.size() - 1);
        for (size_t index = std::min(m_anchor->row, m_focus->row); index <= last && index < m_feed.size(); ++index) {
            const CanvasRow &row = m_feed[index];
            const double top = row.y + m_bottomOffset;
            if (top >= area.bottom() || top + row.height <= area.top()) continue;
            const auto selected = selectedRangeInRow(index);
            const auto frame = selected ? textFrame(index) : std::nullopt;
            if (!frame) continue;
            // A code row scrolled sideways shows only what its box holds.
            for (const QRectF &line : rangeLineRects(*frame, selected->first, selected->second, selectionContinuesPast(index))) {
                const QRectF shown = line.intersected(frame->clip);
                if (!shown.isEmpty()) covered = covered.isEmpty() ? shown : covered.united(shown);
            }
        }
    }
    covered = covered.intersected(visible.adjusted(-2, -2, 2, 2));
    if (covered.isEmpty()) {
        QPixmap blank(80, 20);
        blank.fill(Qt::transparent);
        return {blank, QRectF(press.x() - 40, press.y() - 10, 80, 20)};
    }
    const QRect whole = covered.toAlignedRect();
    m_suppressSelectionWash = true;
    QPixmap image = grab(whole);
    m_suppressSelectionWash = false;
    return {image, QRectF(whole)};
}

void TranscriptCanvasView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy) && hasSelectedRange()) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->key() == Qt::Key_Escape && hasSelectedRange()) {
        setSelection(std::nullopt, std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TranscriptCanvasView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const auto block = blockAt(help->pos());
        const auto tip = block ? block->first->toolTip(block->second) : std::nullopt;
        if (tip) QToolTip::showText(help->globalPos(), plainToolTip(*tip), this);
        else QToolTip::hideText();
        return true;
    }
    // The pointer left the transcript (a live cell, being the canvas's
    // child, keeps it in): the code it rested on is drawn again. A drag
    // from a live cell keeps its cell to its end, and a menu opening or
    // closing over it (which takes the pointer and gives it back) keeps it.
    if (event->type() == QEvent::Leave && !m_draggingSelection && !QApplication::activePopupWidget()) {
        const QWidget *under = QApplication::widgetAt(QCursor::pos());
        if (!under || under->window()->windowType() != Qt::Popup) clearCodeRowHover();
    }
    // Copy and Select All reach the canvas before the window's shortcuts
    // while it holds the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->matches(QKeySequence::Copy) && hasSelectedRange()) || key->matches(QKeySequence::SelectAll)
            || (key->key() == Qt::Key_Escape && hasSelectedRange())) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void TranscriptCanvasView::contextMenuEvent(QContextMenuEvent *event)
{
    // A picture's own menu: open, copy, save, open elsewhere.
    if (const auto tile = imageTileAt(event->pos())) {
        const std::vector<std::string> payloads = tilePayloads(*rowTiles(m_feed[tile->first]));
        const std::string &payload = payloads[size_t(tile->second)];
        ImageBytes bytes;
        if (std::optional<QByteArray> data = ImageStrip::bytesOf(payload)) bytes.source = ImageBytes::Payload{std::move(*data)};
        const int index = tile->second;
        const auto image = std::make_shared<const ImageMenu>(
            ImageMenu{ImageStrip::decode(payload), std::move(bytes), [payloads, index] { ImageStrip::openPreview(payloads, index); }});
        // The picture's entries, then its row's; the canvas may be gone
        // by the time the row's menu asks for them.
        QPointer<TranscriptCanvasView> self(this);
        const MenuLead lead = [image, self](QMenu &menu) { image->addEntries(menu, self ? static_cast<QWidget *>(self) : menu.parentWidget()); };
        if (onRowMenu) {
            const std::string key = m_feed[tile->first].key;
            onRowMenu(key, event->globalPos(), std::nullopt, std::nullopt, lead);
        } else {
            QMenu entries;
            lead(entries);
            makeMenu(this, entries.actions())->exec(event->globalPos());
        }
        return;
    }
    // The block hears where the click came, whichever menu then shows its entries.
    if (const auto hit = rowAt(event->pos().y())) {
        const CanvasRow &row = m_feed[m_indexByKey.at(hit->first)];
        if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind))
            block->view->aimMenu(QPointF(event->pos()) - block->box(QRectF(textLeft(), hit->second, measure(), row.height)).topLeft());
    }
    // A block's own menu, unless text is selected: the selection's menu
    // then wins, the block's entries merged in after its Copy.
    if (!hasSelectedRange())
        if (const auto hit = rowAt(event->pos().y()))
            if (const auto *block = std::get_if<CanvasRow::Block>(&m_feed[m_indexByKey.at(hit->first)].kind))
                if (execBlockMenu(block->view, this, event->globalPos())) return;
    const QPointF point = event->pos();
    const auto index = rowIndexAt(point.y());
    if (!index || !onRowMenu) return;
    std::optional<QString> link;
    if (!pointInSelection(point)) {
        link = linkAt(point);
        if (!link) {
            // A secondary click on a word outside the selection selects
            // that word; on an inline picture, nothing.
            if (const auto frame = textFrame(*index); frame && !imageAt(*frame, point)) {
                const QString text = *rowText(*index);
                const int at = characterOffset(*frame, point);
                if (at >= 0 && at < text.size() && !text.at(at).isSpace()) {
                    const auto [from, to] = wordRange(text, at);
                    if (from < to) setSelection(TextPosition{*index, from}, TextPosition{*index, to});
                }
            }
        }
    }
    const std::optional<QString> selection = link ? std::nullopt : selectedText();
    // The key by value: the menu's own event loop may build the rows again.
    const std::string key = m_feed[*index].key;
    onRowMenu(key, event->globalPos(), selection, link, {});
}

double TranscriptCanvasView::codeOffset(const std::string &key) const
{
    const auto found = m_codeOffsets.find(key);
    return found == m_codeOffsets.end() ? 0 : found->second;
}

double TranscriptCanvasView::codeOverflow(size_t index)
{
    if (index >= m_feed.size()) return 0;
    const CanvasRow &row = m_feed[index];
    const auto *code = std::get_if<CanvasRow::Code>(&row.kind);
    if (!code || !code->scrolls) return 0;
    return codeTextSize(row.key, *code).overflow;
}

void TranscriptCanvasView::scrollCodeSideways(const std::string &key, double delta)
{
    const auto index = m_indexByKey.find(key);
    if (index == m_indexByKey.end()) return;
    const double overflow = codeOverflow(index->second);
    const double offset = std::clamp(codeOffset(key) + delta, 0.0, overflow);
    if (offset == codeOffset(key)) return;
    m_codeOffsets[key] = offset;
    if (onCodeScrolled) onCodeScrolled(key, offset);
    update();
}

void TranscriptCanvasView::wheelEvent(QWheelEvent *event)
{
    // Unwrapped code scrolls sideways under a sideways swipe; everything
    // else goes on to the transcript, which scrolls.
    const WheelPhase phase = wheelPhaseOf(*event);
    const auto deltaOf = [](const QWheelEvent &wheel) { return wheelTravel(wheel); };
    // A block view's code body that scrolls sideways (an open member's
    // output) takes the wheel as a code row does, where its body lies.
    const auto blockView = [&](size_t index) -> AssistantBlockView * {
        const auto *block = index < m_feed.size() ? std::get_if<CanvasRow::Block>(&m_feed[index].kind) : nullptr;
        return block && block->view ? block->view.get() : nullptr;
    };
    const auto room = [&](size_t index, std::optional<QPointF> at) {
        AssistantBlockView *view = blockView(index);
        if (!view) return codeOverflow(index);
        const CanvasRow &row = m_feed[index];
        const QRectF box = std::get<CanvasRow::Block>(row.kind).box(QRectF(textLeft(), row.y + m_bottomOffset, measure(), row.height));
        return view->sidewaysRoom(at ? *at - box.topLeft() : QPointF(0, box.height()));
    };
    std::optional<std::string> row;
    if (phase == WheelPhase::None || phase == WheelPhase::Began || !m_codeGestureRow) {
        m_codeGestureRow.reset();
        if (const auto index = rowIndexAt(event->position().y()); index && room(*index, event->position()) > 0) row = m_feed[*index].key;
        if (phase != WheelPhase::None && row) m_codeGestureRow = row;
    } else {
        row = m_codeGestureRow;
    }
    if (!row) {
        event->ignore();
        return;
    }
    const QPointF delta = deltaOf(*event);
    const bool wider = m_indexByKey.count(*row) && room(m_indexByKey.at(*row), std::nullopt) > 0;
    auto routed = m_codeGate.route(std::shared_ptr<QWheelEvent>(event->clone()), delta.x(), delta.y(), phase, wider);
    if (phase == WheelPhase::Ended) m_codeGestureRow.reset();
    event->accept();
    for (const std::shared_ptr<QWheelEvent> &held : routed.deliver) {
        if (routed.route == CodeScrollRoute::Local) {
            if (AssistantBlockView *view = m_indexByKey.count(*row) ? blockView(m_indexByKey.at(*row)) : nullptr) {
                if (view->scrollSideways(-deltaOf(*held).x())) update();
                continue;
            }
            scrollCodeSideways(*row, -deltaOf(*held).x());
        } else if (QWidget *viewport = parentWidget()) {
            // The transcript's scroll area takes the event from its viewport.
            QCoreApplication::sendEvent(viewport, held.get());
        }
    }
}

std::shared_ptr<const RichImage> TranscriptCanvasView::imageAt(const TextFrame &frame, QPointF point) const
{
    if (!frame.text) return nullptr;
    const Typeset &text = *frame.text;
    if (!text.rich) return nullptr;
    const int at = characterOffset(frame, point);
    const AttrString &chars = text.rich->text();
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
        const std::vector<WrapSize> &sizes = m_bubbleStripSizes[row.key].sizes;
        const double x = left + measure() - laid.size.width;
        for (size_t i = 0; i < sizes.size() && i < laid.origins.size(); ++i)
            boxes.emplace_back(x + laid.origins[i].x, top + bubble->gap + laid.origins[i].y, sizes[i].width, sizes[i].height);
    }
    return boxes;
}

WrapResult TranscriptCanvasView::bubbleStrip(const std::string &rowKey, const CanvasRow::Bubble &bubble, double measure)
{
    if (bubble.tiles.empty()) return {};
    // A picture is known by its length and its two ends.
    std::vector<std::pair<std::size_t, std::string>> payloads;
    payloads.reserve(bubble.tiles.size());
    for (const CanvasRow::ImageTile &tile : bubble.tiles) {
        const std::string &payload = tile.payload;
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
    return bubble.tiles.empty() ? 0 : bubbleStrip(rowKey, bubble, measure).size.height + stripGap;
}

std::shared_ptr<const RichImage> TranscriptCanvasView::tileImage(const std::string &rowKey, size_t index, const CanvasRow::ImageTile &tile)
{
    TileImage &slot = m_tileImages[rowKey + "#" + std::to_string(index)];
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
    return std::pair{block->view, point - block->box(QRectF(textLeft(), hit->second, measure(), row.height)).topLeft()};
}

namespace {

// A cell on the canvas is one of its children that shows.
bool onCanvas(const QWidget *view, const QWidget *canvas) { return view->parentWidget() == canvas && !view->isHidden(); }

} // namespace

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
    for (size_t index = 0; index < m_islands.size(); ++index) m_islandIndex.emplace(m_islands[index].key, index);
    frameIslands();
    for (const Island &island : m_islands) {
        if (!island.view) continue;
        if (island.view->parentWidget() != this) island.view->setParent(this);
        island.view->show();
        island.view->raise();
    }
    for (const QPointer<QWidget> &prepared : std::exchange(m_preparedIslands, {}))
        if (auto *cell = dynamic_cast<TranscriptRowCellBase *>(prepared.data())) cell->setAlpha(1);
    update();
    if (onIslandsChanged) onIslandsChanged();
}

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
        if (shown && !waiting) continue;
        island.view->setGeometry(QRect(int(std::round(left)), int(std::round(island.y + m_bottomOffset)), int(std::round(m_columnWidth)),
                                       int(std::round(island.height))));
        if (shown) continue;
        auto *cell = dynamic_cast<TranscriptRowCellBase *>(island.view.data());
        if (!cell || cell->alpha() != 1) continue;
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

std::optional<std::string> TranscriptCanvasView::islandProblem(const QWidget *view)
{
    if (!view) return std::nullopt;
    for (const QWidget *shown = view; shown; shown = shown->parentWidget())
        if (shown->isHidden()) return std::string("hidden");
    if (const auto *cell = dynamic_cast<const TranscriptRowCellBase *>(view); cell && cell->alpha() < 1) {
        char text[32];
        std::snprintf(text, sizeof text, "alpha %.2f", cell->alpha());
        return std::string(text);
    }
    if (view->width() < 1 || view->height() < 1) return "frame " + std::to_string(view->width()) + "x" + std::to_string(view->height());
    return std::nullopt;
}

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
    const double from = top - 800 - offset, to = top + height + 800 - offset;
    auto it = std::partition_point(feed.begin(), feed.end(), [&](const CanvasRow &row) { return row.y + row.height <= from; });
    for (; it != feed.end() && it->y < to; ++it)
        if (const auto *hosted = std::get_if<CanvasRow::Hosted>(&it->kind); std::holds_alternative<CanvasRow::Block>(it->kind) || (hosted && hosted->cell))
            rows.push_back({size_t(it - feed.begin()), it->key, it->y, it->height});
    return rows;
}

void TranscriptCanvasView::setAlphaValue(double alpha)
{
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (alpha == m_alphaValue) return;
    m_alphaValue = alpha;
    // Opaque, the canvas draws straight to the window; otherwise through
    // an opacity effect, which at 0 draws nothing at all, cells included.
    if (alpha >= 1) {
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

void MenuRelease::operator()(QMenu *) const { delete menu.data(); }

TranscriptCanvasView::OwnedMenu TranscriptCanvasView::makeMenu(QWidget *parent, const QList<QAction *> &items, const QList<QAction *> &further)
{
    auto *made = new QMenu(parent);
    OwnedMenu menu(made, MenuRelease{made});
    const auto adopt = [&](const QList<QAction *> &actions) {
        for (QAction *action : actions) {
            // A submenu's entry belongs to its submenu: the submenu moves.
            if (auto *submenu = action->menu<QMenu *>()) submenu->setParent(menu.get(), submenu->windowFlags());
            else action->setParent(menu.get());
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

std::pair<std::string, std::shared_ptr<const AttrString>> TranscriptCanvasView::drawnText(const std::string &rowKey, const std::string &key,
                                                                                        const std::shared_ptr<const AttrString> &text)
{
    const auto found = m_highlights.find(rowKey);
    if (!text || found == m_highlights.end()) return {key, text};
    const auto current = std::find_if(found->second.begin(), found->second.end(), [](const Highlight &highlight) { return highlight.current; });
    // A match that does not fit the text is not inked.
    if (current == found->second.end() || current->location < 0 || current->length <= 0
        || qsizetype(current->location) + current->length > text->length())
        return {key, text};
    CurrentMatchText &memo = m_currentMatchTexts[rowKey];
    if (memo.source != text || memo.location != current->location || memo.length != current->length) {
        auto inked = std::make_shared<AttrString>(*text);
        inked->modify({current->location, current->length}, [](TextAttributes &attributes) { attributes.foreground = RichColor(QColor(Qt::black)); });
        memo = {text, current->location, current->length, std::move(inked)};
    }
    return {key + "|cur" + std::to_string(current->location) + "-" + std::to_string(current->length), memo.text};
}

std::shared_ptr<const AttrString> TranscriptCanvasView::shownLines(const std::string &key, const std::shared_ptr<const AttrString> &text,
                                                                    double width, int maxLines)
{
    const auto &lines = typesetRich(key, text, width).rich->lineFragments();
    if (lines.size() <= size_t(maxLines)) return text;
    ShownLines &memo = m_shownLines[key];
    if (memo.text && memo.source == text && memo.width == width && memo.maxLines == maxLines && memo.dark == m_dark) return memo.text;
    const qsizetype start = lines[size_t(maxLines) - 1].range.location;
    if (start <= 0 || start >= text->length()) return text;
    const TextAttributes attributes = text->attributesAt(start);
    const auto cutAt = [&](qsizetype keep) {
        qsizetype end = start + keep;
        // Never between the halves of a character.
        if (end > start && end < text->length() && text->text().at(end).isLowSurrogate()) --end;
        auto cut = std::make_shared<AttrString>(*text);
        cut->truncate(end);
        cut->append(QStringLiteral("\u2026"), attributes);
        return cut;
    };
    const auto fits = [&](const AttrString &cut) {
        RichTextLayout layout(cut, std::max(1.0, width), m_dark);
        layout.setDefaultFont(bodyFont());
        return layout.lineFragments().size() <= size_t(maxLines);
    };
    // The most of the last line that still leaves room for the ellipsis.
    qsizetype low = 0, high = lines[size_t(maxLines) - 1].range.length;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (fits(*cutAt(middle))) low = middle;
        else high = middle - 1;
    }
    memo = {text, width, maxLines, m_dark, cutAt(low)};
    return memo.text;
}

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
        if (hosted && hosted->code && row.key == m_hoveredCodeRowKey) key = row.key;
        if (code && code->scrolls) {
            const double top = row.y + m_bottomOffset;
            const QRectF text(textLeft() + code->indent + code->sidePadding, top + code->gap + code->endPadding,
                              std::max(0.0, measure() - code->indent - 2 * code->sidePadding),
                              std::max(0.0, row.height - code->gap - 2 * code->endPadding));
            if (text.contains(point)) key = row.key;
        }
    }
    if (key == m_hoveredCodeRowKey) return;
    m_hoveredCodeRowKey = std::move(key);
    if (onCodeRowHover) onCodeRowHover(m_hoveredCodeRowKey);
}

void TranscriptCanvasView::clearCodeRowHover()
{
    if (!m_hoveredCodeRowKey) return;
    m_hoveredCodeRowKey.reset();
    if (onCodeRowHover) onCodeRowHover(std::nullopt);
}

void TranscriptCanvasView::setCodeScrollOffset(const std::string &key, double offset)
{
    const auto index = m_indexByKey.find(key);
    if (index == m_indexByKey.end()) return;
    offset = std::clamp(offset, 0.0, codeOverflow(index->second));
    if (offset == codeOffset(key)) return;
    m_codeOffsets[key] = offset;
    const CanvasRow &row = m_feed[index->second];
    update(QRect(0, int(std::floor(row.y + m_bottomOffset)), width(), int(std::ceil(row.height)) + 1));
}

double TranscriptCanvasView::codeScrollRange(const std::string &key)
{
    const auto index = m_indexByKey.find(key);
    return index == m_indexByKey.end() ? 0 : codeOverflow(index->second);
}

void TranscriptCanvasView::paintCodeLines(QPainter &painter, const std::string &key, const CanvasRow::Code &code, QPointF origin, const QRectF &clip,
                                          const QRectF &plainClip, bool washes, double washLeft, double washRight)
{
    if (!washes) washLeft = washRight = 0;
    const std::optional<double> along = washes && code.scrolls && code.washesFollowText ? std::optional<double>(code.sidePadding) : std::nullopt;
    // Code still streaming or not coloured yet reads in the theme's text colour.
    painter.setPen(codePlainInk(m_dark));
    Typeset &text = codeTypeset(key, code, measure());
    // Colours from the worker, once landed and still of this text.
    std::shared_ptr<const AttrString> coloured = code.colours ? code.colours->current() : nullptr;
    if (coloured && coloured->text() != code.text) coloured.reset();
    painter.save();
    painter.setClipRect(coloured ? clip : plainClip, Qt::IntersectClip);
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

TranscriptCanvasView::CodeTextSize TranscriptCanvasView::codeTextSize(const std::string &key, const CanvasRow::Code &code)
{
    const double shown = measure() - code.indent - code.gutter - 2 * code.sidePadding;
    Typeset &text = codeTypeset(key, code, measure());
    CodeTextSize size;
    size.height = text.height;
    if (!code.scrolls) {
        size.widest = std::min(text.naturalWidth, shown);
        return size;
    }
    if (!text.widestLine) {
        // Each line as it draws: a glyph the code font lacks at its fallback's width.
        const AttrString *drawn = text.gridText(m_dark, codeSize());
        double widest = 0;
        const int count = text.lines.count();
        for (int line = 0; line < count; ++line) widest = std::max(widest, codeLineAdvance(drawn, text.text, text.font, text.lines, line));
        text.widestLine = widest;
    }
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

std::vector<std::pair<QRectF, QColor>> TranscriptCanvasView::codeLineWashes(const std::string &key, const CanvasRow::Code &code)
{
    std::vector<std::pair<QRectF, QColor>> bands;
    std::shared_ptr<const AttrString> coloured = code.colours ? code.colours->current() : nullptr;
    if (!coloured || coloured->text() != code.text) return bands;
    Typeset &text = codeTypeset(key, code, measure());
    const int count = text.lines.count();
    // Across the plate, from its left edge (before the padding and the gutter) to its right.
    const double before = code.sidePadding + code.gutter;
    const double plate = measure() - code.indent;
    const bool along = code.scrolls && code.washesFollowText;
    for (int line = 0; line < count; ++line) {
        const qsizetype start = text.lines.starts[size_t(line)];
        const qsizetype end = text.lines.lineEnd(line, coloured->text());
        if (start >= coloured->length() || end <= start) continue;
        const TextAttributes &head = coloured->attributesAt(start);
        if (!head.lineWash.isSet()) continue;
        const double left = along ? -code.sidePadding : -before;
        const double width = along ? codeLineAdvance(coloured.get(), code.text, codeFont(), text.lines, line) + 2 * code.sidePadding : plate;
        bands.push_back({QRectF(left, text.lines.top(line), width, text.lines.height(line)), head.lineWash.resolve(m_dark)});
    }
    return bands;
}

int TranscriptCanvasView::codeTextOffsetAt(const std::string &key, const CanvasRow::Code &code, QPointF point)
{
    Typeset &text = codeTypeset(key, code, measure());
    return caretOffset(TextFrame{&text, QPointF(0, 0), QRectF()}, point);
}

int TranscriptCanvasView::codeCharacterAt(const std::string &key, const CanvasRow::Code &code, QPointF point)
{
    Typeset &text = codeTypeset(key, code, measure());
    return characterOffset(TextFrame{&text, QPointF(0, 0), QRectF()}, point);
}

std::vector<QRectF> TranscriptCanvasView::codeTextRangeRects(const std::string &key, const CanvasRow::Code &code, int from, int to)
{
    Typeset &text = codeTypeset(key, code, measure());
    return textRangeRects(TextFrame{&text, QPointF(0, 0), QRectF()}, from, to);
}

std::pair<int, int> TranscriptCanvasView::wordAt(const QString &text, int at) { return wordRange(text, at); }

std::optional<size_t> TranscriptCanvasView::rowIndexOf(const std::string &key) const
{
    const auto found = m_indexByKey.find(key);
    if (found == m_indexByKey.end()) return std::nullopt;
    return found->second;
}

QColor TranscriptCanvasView::selectionWash() const
{
    QColor wash = palette().color(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    wash.setAlpha(hasFocus() ? 110 : 70);
    return wash;
}

void TranscriptCanvasView::setMenuRow(std::optional<std::string> key)
{
    if (key == m_menuRow) return;
    m_menuRow = std::move(key);
    update();
}

} // namespace tamb
