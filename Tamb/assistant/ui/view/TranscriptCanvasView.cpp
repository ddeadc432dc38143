/*
 * Measures, paints and hit-tests the rows of a transcript. A caller asks measuredHeight for each
 * row's height, places the rows and installs them with setFeed; paintEvent then walks the feed and
 * paintRow draws each exposed row. Measuring and painting fetch text from one cache keyed by row
 * key, so both must ask with the same font, width and wrapping, or the slot is set again on each
 * switch. Mouse events find their row through rowAt and go to the block view or to the callbacks.
 */
#include "assistant/ui/view/TranscriptCanvasView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "assistant/ui/view/BlockView.h"
#include "assistant/ui/view/TranscriptBlockHost.h"
#include "richtext/RichTextFonts.h"
#include "richtext/RichTextLayout.h"

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

constexpr double codePadding = 8;
constexpr double bubbleHorizontalPadding = 10;
constexpr double bubbleVerticalPadding = 7;
constexpr double chevronColumn = 15;
constexpr double tileGap = 6;

// White on dark and black on light, with the alpha cut to a whole number: 0.85 gives 216.
QColor ink(bool dark, double alpha) { return dark ? QColor(255, 255, 255, int(255 * alpha)) : QColor(0, 0, 0, int(255 * alpha)); }

} // namespace

// One row's text ready to draw, in one of three forms: rich when attributed prose was set,
// lineStarts when lines are kept unwrapped, otherwise layout. draw tells them apart by which
// member is filled, so a slot is built afresh instead of being refilled.
struct TranscriptCanvasView::Typeset {
    QString text;
    QFont font;
    double width = 0;
    bool wrap = true;
    QTextLayout layout;
    double height = 0;
    // The widest line's text width, from which a bubble takes its size; the unwrapped form leaves
    // it at 0.
    double naturalWidth = 0;
    // Text that keeps its lines (code that scrolls sideways) is not laid
    // out as a whole: its height is its line count, and a paint sets only
    // the lines it shows.
    std::vector<int> lineStarts;
    double lineHeight = 0;
    double ascent = 0;
    // Attributed prose, kept with the text it was set from.
    std::shared_ptr<const AttrString> richSource;
    std::optional<RichTextLayout> rich;

    void draw(QPainter &painter, QPointF origin, const QRectF &clip) const
    {
        if (rich) {
            rich->draw(painter, origin, clip);
            return;
        }
        if (lineStarts.empty()) {
            layout.draw(&painter, origin, {}, clip);
            return;
        }
        const int count = int(lineStarts.size());
        const int first = std::clamp(int(std::floor((clip.top() - origin.y()) / lineHeight)), 0, count);
        const int last = std::clamp(int(std::ceil((clip.bottom() - origin.y()) / lineHeight)), 0, count);
        painter.setFont(font);
        for (int line = first; line < last; ++line) {
            const int start = lineStarts[size_t(line)];
            // The next start less one leaves out the line break itself: in "ab\ncd" the starts are
            // 0 and 3, so the first line ends at 2.
            const int end = line + 1 < count ? lineStarts[size_t(line) + 1] - 1 : int(text.size());
            painter.drawText(QPointF(origin.x(), origin.y() + line * lineHeight + ascent), text.mid(start, end - start));
        }
    }
};

TranscriptCanvasView::TranscriptCanvasView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

TranscriptCanvasView::~TranscriptCanvasView() = default;

// The cache can stay: plain text takes its colour from the painter's pen, and typesetRich compares
// the appearance before it reuses a slot.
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
    // Each cached text was set in a font derived from the old size. Row heights in the installed
    // feed stay as they were until the caller measures again and calls setFeed.
    m_typesets.clear();
}

// Sizes are text sizes, as the rich text's fonts take them.
QFont TranscriptCanvasView::bodyFont() const { return systemFont(m_bodySize); }

// Code is set one below the body size and small text two below, so a body of 14 gives 13 and 12.
QFont TranscriptCanvasView::codeFont() const { return monospacedSystemFont(m_bodySize - 1); }

QFont TranscriptCanvasView::smallFont() const { return systemFont(m_bodySize - 2); }

// Returns the slot for a key, setting the text again when anything it depends on differs. The
// reference holds until the same key is set with other values, the size changes or setFeed drops
// the key; the unique_ptr keeps it in place when the map grows.
TranscriptCanvasView::Typeset &TranscriptCanvasView::typeset(const std::string &key, const QString &text, const QFont &font, double width,
                                                              bool wrap)
{
    std::unique_ptr<Typeset> &slot = m_typesets[key];
    // Rows hand the canvas copies of one shared text: the same storage is
    // the same text, without reading a long one through.
    const auto sameText = [&] { return slot->text.size() == text.size() && (slot->text.constData() == text.constData() || slot->text == text); };
    if (slot && sameText() && slot->font == font && slot->width == width && slot->wrap == wrap) return *slot;
    slot = std::make_unique<Typeset>();
    slot->text = text;
    slot->font = font;
    slot->width = width;
    slot->wrap = wrap;
    if (!wrap) {
        const QFontMetricsF metrics(font);
        slot->lineHeight = metrics.lineSpacing();
        slot->ascent = metrics.ascent();
        // Even an empty text gets this one start, which is also how draw recognises the unwrapped
        // form. A trailing break counts as a further line: "a\nb\n" gives starts 0, 2 and 4, so
        // three lines.
        slot->lineStarts.push_back(0);
        for (int at = text.indexOf(QLatin1Char('\n')); at >= 0; at = text.indexOf(QLatin1Char('\n'), at + 1)) slot->lineStarts.push_back(at + 1);
        slot->height = std::ceil(double(slot->lineStarts.size()) * slot->lineHeight);
        return *slot;
    }
    QString shown = text;
    // QTextLayout breaks lines at the separator character and not at a newline. One character
    // replaces one, so the length stays the same.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    slot->layout.setText(shown);
    slot->layout.setFont(font);
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    slot->layout.setTextOption(option);
    slot->layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = slot->layout.createLine();
        if (!line.isValid()) break;
        // At least 1, so that an indent wider than the column cannot pass a zero or negative
        // width.
        line.setLineWidth(wrap ? std::max(1.0, width) : 1e6);
        line.setPosition(QPointF(0, y));
        y += line.height();
        slot->naturalWidth = std::max(slot->naturalWidth, double(line.naturalTextWidth()));
    }
    slot->layout.endLayout();
    slot->height = std::ceil(y);
    return *slot;
}

TranscriptCanvasView::Typeset &TranscriptCanvasView::typesetRich(const std::string &key, const std::shared_ptr<const AttrString> &text,
                                                                  double width)
{
    // A slot filled by typeset has a null richSource and so cannot match the non-null text passed
    // here; a match therefore means that rich is set and may be asked for its appearance.
    std::unique_ptr<Typeset> &slot = m_typesets[key];
    // The slot holds the text it was set from, so the same pointer is the same text.
    if (slot && slot->richSource == text && slot->width == width && slot->font == bodyFont() && slot->rich->dark() == m_dark) return *slot;
    slot = std::make_unique<Typeset>();
    slot->richSource = text;
    slot->font = bodyFont();
    slot->width = width;
    slot->rich.emplace(*text, std::max(1.0, width), m_dark);
    slot->rich->setDefaultFont(slot->font);
    slot->height = std::ceil(slot->rich->height());
    slot->naturalWidth = slot->rich->size().width();
    return *slot;
}

// Each branch adds up the same gap, paddings and text width that paintRow uses for that kind, so a
// change to one has to be made in the other as well.
double TranscriptCanvasView::measuredHeight(const std::string &key, const CanvasRow::Kind &kind, double width)
{
    return std::visit(
        [&](const auto &value) -> double {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, CanvasRow::Prose>) {
                double height = value.rich ? typesetRich(key, value.rich, width - value.indent).height
                                           : typeset(key, value.text, bodyFont(), width - value.indent, true).height;
                // Caps the height only; the whole text is still typeset, and paintRow's clip to
                // the row's height hides the lines beyond. Zero means no cap.
                if (value.maxLines > 0) height = std::min(height, value.maxLines * QFontMetricsF(bodyFont()).lineSpacing());
                return value.gap + height;
            } else if constexpr (std::is_same_v<T, CanvasRow::Bubble>) {
                const double text = typeset(key, value.text, bodyFont(), value.textWidth, true).height;
                // Tiles add one fixed 62 however many there are: a text 34 high with tiles comes
                // to 34 + 62 + 14 = 110 plus the gap.
                const double tiles = value.tiles.empty() ? 0 : 56 + tileGap;
                return value.gap + text + tiles + 2 * bubbleVerticalPadding;
            } else if constexpr (std::is_same_v<T, CanvasRow::Code>) {
                // Padding is taken off both sides before wrapping, so a column of 600 without
                // indent leaves 584 for the code. Code that scrolls sideways is not wrapped.
                return value.gap + typeset(key, value.text, codeFont(), width - value.indent - 2 * codePadding, !value.scrolls).height
                    + 2 * codePadding;
            } else if constexpr (std::is_same_v<T, CanvasRow::Header>) {
                // Of the extra 4, paintRow puts 2 above the text.
                return value.gap + std::ceil(QFontMetricsF(bodyFont()).lineSpacing()) + 4;
            } else if constexpr (std::is_same_v<T, CanvasRow::Divider>) {
                return value.gap + std::ceil(QFontMetricsF(smallFont()).lineSpacing()) + 8;
            } else if constexpr (std::is_same_v<T, CanvasRow::Images>) {
                double rowHeight = 0;
                // The tiles stand side by side in a single row, so the tallest one decides.
                for (const auto &tile : value.tiles) rowHeight = std::max(rowHeight, tile.size.height());
                return value.gap + rowHeight;
            } else if constexpr (std::is_same_v<T, CanvasRow::Hosted>) {
                return value.gap + typeset(key, value.text, smallFont(), width, true).height;
            } else if constexpr (std::is_same_v<T, CanvasRow::Status>) {
                return value.topPad + std::ceil(QFontMetricsF(smallFont()).lineSpacing());
            } else if constexpr (std::is_same_v<T, CanvasRow::Block>) {
                return value.gap + value.view->height(width - value.indent);
            } else {
                return 0;
            }
        },
        kind);
}

// The order matters: the index is built from the new feed, and the cache is then pruned by that
// index, so texts measured just before for rows in this feed survive.
void TranscriptCanvasView::setFeed(std::vector<CanvasRow> feed, double contentHeight, double columnWidth, double viewportHeight)
{
    m_feed = std::move(feed);
    m_indexByKey.clear();
    for (size_t index = 0; index < m_feed.size(); ++index) m_indexByKey[m_feed[index].key] = index;
    // Typeset rows of keys that left the feed are freed with them.
    for (auto it = m_typesets.begin(); it != m_typesets.end();) it = m_indexByKey.count(it->first) ? std::next(it) : m_typesets.erase(it);
    m_columnWidth = columnWidth;
    // Content shorter than the viewport is pushed down: 300 in a viewport of 500 gives an offset
    // of 200, while taller content gives 0. Row positions in the feed stay free of this offset,
    // and each method that deals in canvas coordinates applies it.
    m_bottomOffset = std::max(viewportHeight - contentHeight, 0.0);
    setMinimumHeight(int(std::ceil(std::max(contentHeight, viewportHeight))));
    resize(width(), int(std::ceil(std::max(contentHeight, viewportHeight))));
    update();
}

std::optional<std::pair<std::string, double>> TranscriptCanvasView::rowAt(double y) const
{
    const double local = y - m_bottomOffset;
    // A binary search, valid because the rows are sorted and do not overlap. A bottom edge belongs
    // to the next row: with rows 0 to 20 and 20 to 50, a y of 20 finds the second. A y above the
    // first row, or between two rows, gives the row that follows.
    auto found = std::partition_point(m_feed.begin(), m_feed.end(), [&](const CanvasRow &row) { return row.y + row.height <= local; });
    if (found == m_feed.end()) return std::nullopt;
    return std::pair{found->key, found->y + m_bottomOffset};
}

std::optional<std::pair<double, double>> TranscriptCanvasView::rowPosition(const std::string &key) const
{
    const auto found = m_indexByKey.find(key);
    if (found == m_indexByKey.end()) return std::nullopt;
    const CanvasRow &row = m_feed[found->second];
    return std::pair{row.y + m_bottomOffset, row.height};
}

// Rounded to a whole coordinate and held at 0 when the view is narrower than the column; a view
// 800 wide with a column of 600 gives 100.
double TranscriptCanvasView::columnLeft() const { return std::max(0.0, std::round((width() - m_columnWidth) / 2)); }

void TranscriptCanvasView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF exposed = event->rect();
    for (const CanvasRow &row : m_feed) {
        const double top = row.y + m_bottomOffset;
        // The rows are sorted by y, so once one starts below the exposed area the rest do too.
        if (top > exposed.bottom()) break;
        if (top + row.height < exposed.top()) continue;
        paintRow(painter, row, top, exposed);
    }
}

void TranscriptCanvasView::paintRow(QPainter &painter, const CanvasRow &row, double top, const QRectF &exposed)
{
    const double left = columnLeft();
    const double width = m_columnWidth;
    std::visit(
        [&](const auto &value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, CanvasRow::Prose>) {
                painter.setPen(ink(m_dark, 0.85));
                Typeset &text = value.rich ? typesetRich(row.key, value.rich, width - value.indent)
                                           : typeset(row.key, value.text, bodyFont(), width - value.indent, true);
                painter.save();
                const QRectF clip = QRectF(left, top, width, row.height).intersected(exposed);
                // Cuts off the lines beyond a maxLines cap, since the row's height already
                // includes that cap.
                painter.setClipRect(clip);
                text.draw(painter, QPointF(left + value.indent, top + value.gap), clip);
                painter.restore();
            } else if constexpr (std::is_same_v<T, CanvasRow::Bubble>) {
                Typeset &text = typeset(row.key, value.text, bodyFont(), value.textWidth, true);
                // The bubble hugs its widest line and sits at the column's right edge: a natural
                // width of 99.2 gives 100 + 20 = 120, so in a column of 600 it starts at 480.
                const double bubbleWidth = std::min(width, std::ceil(text.naturalWidth) + 2 * bubbleHorizontalPadding);
                const QRectF box(left + width - bubbleWidth, top + value.gap, bubbleWidth, row.height - value.gap);
                QPainterPath path;
                path.addRoundedRect(box, 10, 10);
                painter.fillPath(path, ink(m_dark, m_dark ? 0.1 : 0.05));
                painter.setPen(ink(m_dark, 0.85));
                text.draw(painter, QPointF(box.left() + bubbleHorizontalPadding, box.top() + bubbleVerticalPadding), exposed);
            } else if constexpr (std::is_same_v<T, CanvasRow::Code>) {
                const QRectF box(left + value.indent, top + value.gap, width - value.indent, row.height - value.gap);
                QPainterPath path;
                path.addRoundedRect(box, 6, 6);
                painter.fillPath(path, ink(m_dark, m_dark ? 0.07 : 0.035));
                painter.setPen(ink(m_dark, 0.85));
                Typeset &text = typeset(row.key, value.text, codeFont(), width - value.indent - 2 * codePadding, !value.scrolls);
                painter.save();
                // The sides are clipped at the padding, so code shifted by offsetX does not run
                // over the plate's margins.
                const QRectF clip = box.adjusted(codePadding, 0, -codePadding, 0).intersected(exposed);
                painter.setClipRect(clip);
                text.draw(painter, QPointF(box.left() + codePadding - value.offsetX, box.top() + codePadding), clip);
                painter.restore();
            } else if constexpr (std::is_same_v<T, CanvasRow::Header>) {
                const QFontMetricsF metrics(bodyFont());
                const double baseline = top + value.gap + 2 + metrics.ascent();
                painter.setFont(bodyFont());
                painter.setPen(ink(m_dark, 0.5));
                // A triangle pointing down when expanded and to the right when folded.
                painter.drawText(QPointF(left, baseline), value.expanded ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"));
                painter.setPen(ink(m_dark, 0.6));
                const QString title = metrics.elidedText(value.text, Qt::ElideRight, width - chevronColumn);
                painter.drawText(QPointF(left + chevronColumn, baseline), title);
                if (value.chip) {
                    painter.setFont(smallFont());
                    // The title was drawn in the body font, so its advance comes from the body
                    // metrics even though the painter now holds the small font. Measuring the
                    // elided title keeps the chip right behind what is shown.
                    painter.drawText(QPointF(left + chevronColumn + metrics.horizontalAdvance(title) + 8, baseline), *value.chip);
                }
            } else if constexpr (std::is_same_v<T, CanvasRow::Divider>) {
                const QFontMetricsF metrics(smallFont());
                const double middle = top + value.gap + (row.height - value.gap) / 2;
                const double textWidth = metrics.horizontalAdvance(value.text);
                painter.setPen(ink(m_dark, 0.12));
                // The rule stops 8 short of the text on both sides: in a column of 600 with a text
                // 100 wide, the left part ends at 242 and the right part begins at 358.
                painter.drawLine(QPointF(left, middle), QPointF(left + (width - textWidth) / 2 - 8, middle));
                painter.drawLine(QPointF(left + (width + textWidth) / 2 + 8, middle), QPointF(left + width, middle));
                painter.setFont(smallFont());
                painter.setPen(ink(m_dark, 0.5));
                // drawText takes a baseline, so about half the ascent is added to centre the
                // letters on the rule.
                painter.drawText(QPointF(left + (width - textWidth) / 2, middle + metrics.ascent() / 2 - 1), value.text);
            } else if constexpr (std::is_same_v<T, CanvasRow::Images>) {
                double x = left;
                for (const auto &tile : value.tiles) {
                    const QRectF box(x, top + value.gap, tile.size.width(), tile.size.height());
                    QPainterPath path;
                    path.addRoundedRect(box, 6, 6);
                    painter.fillPath(path, ink(m_dark, 0.08));
                    painter.setFont(smallFont());
                    painter.setPen(ink(m_dark, 0.5));
                    painter.drawText(box, Qt::AlignCenter, QStringLiteral("Image"));
                    x += tile.size.width() + tileGap;
                }
            } else if constexpr (std::is_same_v<T, CanvasRow::Block>) {
                // The rect starts at indent and gap; mousePressEvent subtracts the same two, so a
                // click reaches the view relative to this corner.
                value.view->paint(painter, QRectF(left + value.indent, top + value.gap, width - value.indent, row.height - value.gap), exposed);
            } else if constexpr (std::is_same_v<T, CanvasRow::Hosted>) {
                painter.setPen(ink(m_dark, 0.55));
                typeset(row.key, value.text, smallFont(), width, true).draw(painter, QPointF(left, top + value.gap), exposed);
            }
        },
        row.kind);
}

void TranscriptCanvasView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const auto hit = rowAt(event->position().y());
    if (!hit) return;
    const CanvasRow &row = m_feed[m_indexByKey.at(hit->first)];
    if (const auto *block = std::get_if<CanvasRow::Block>(&row.kind)) {
        const QPointF local = event->position() - QPointF(columnLeft() + block->indent, hit->second + block->gap);
        // The view gets the click first. Only if it declines, and is a disclosure header, does the
        // header callback get it, and a callback that returns false leaves the click unaccepted
        // here.
        if (block->view->click(local) || (block->view->isDisclosureHeader() && onHeaderClick && onHeaderClick(row.key))) {
            event->accept();
            return;
        }
    }
    if (std::holds_alternative<CanvasRow::Header>(row.kind) && onHeaderClick && onHeaderClick(row.key)) {
        event->accept();
        return;
    }
    if (std::holds_alternative<CanvasRow::Bubble>(row.kind) && onBubbleClick) onBubbleClick(row.key);
}

void TranscriptCanvasView::contextMenuEvent(QContextMenuEvent *event)
{
    const auto hit = rowAt(event->pos().y());
    // A block's own menu comes first; when it has no items, execBlockMenu returns false and the
    // row's menu is offered instead. A point below the last row gets neither.
    if (hit)
        if (const auto *block = std::get_if<CanvasRow::Block>(&m_feed[m_indexByKey.at(hit->first)].kind))
            if (execBlockMenu(*block->view, this, event->globalPos())) return;
    if (hit && onRowMenu) onRowMenu(hit->first, event->globalPos());
}

} // namespace tamb
