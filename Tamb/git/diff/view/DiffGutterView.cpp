/*
 * Paints the column beside a diff's text with line numbers, row washes and expander symbols, and
 * turns a press on an expander into a call of onExpand. Rows, block geometry and the dark flag are
 * read from m_body, so the column lines up with the text it belongs to. visibleHits() joins the
 * hunk rows on screen with the marks that expanders() returns; painting, pressing and hovering
 * each refill m_hits from it before using it. The accessibility classes reach the same expanders
 * by index through expanderHits(). The width depends on the longest line number and the font, so a
 * font change is reported back to the body.
 */
#include "git/diff/view/DiffGutterView.h"

#include "foundation/ChangedField.h"
#include "look/palette/EditorPalette.h"
#include "foundation/view/ObjectKinds.h"
#include "git/diff/view/DiffInk.h"
#include "look/glyphs/FileGlyphs.h"
#include "foundation/view/WidgetPartAccessible.h"

#include <QtGui/QAccessible>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainterPath>
#include <QtGui/QTextBlock>
#include <QtWidgets/QAccessibleWidget>

#include <algorithm>
#include <cmath>

namespace tamb {

namespace {

using Kind = DiffDocument::Row::Kind;
using Direction = DiffExpansion::Direction;

// `from` moved a fraction of the way towards `to`, alpha included.
QColor towards(const QColor &from, const QColor &to, double fraction)
{
    const auto mix = [fraction](double a, double b) { return a + (b - a) * fraction; };
    return QColor::fromRgbF(float(mix(from.redF(), to.redF())), float(mix(from.greenF(), to.greenF())),
                            float(mix(from.blueF(), to.blueF())), float(mix(from.alphaF(), to.alphaF())));
}

// The symbol of an expander: an arrow up or down (bold), or both ways
// (semibold), by its direction.
std::string_view symbolOf(Direction direction)
{
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when a direction is added; such a value would draw the double arrow.
    switch (direction) {
    case Direction::Up: return "arrow.up";
    case Direction::Down: return "arrow.down";
    case Direction::All: break;
    }
    return "arrow.up.and.down";
}

FileIcon::Weight weightOf(Direction direction)
{
    return direction == Direction::All ? FileIcon::Weight::Semibold : FileIcon::Weight::Bold;
}

// The symbol at its natural size (a box of `size` points), its box's origin
// on whole points so its strokes fall on the same pixels in every row.
void drawSymbol(QPainter &painter, QPointF centre, qreal size, Direction direction, const QColor &colour)
{
    // The corner is rounded, not the centre: with a centre at 20.3 and a size of 11 the corner
    // 14.8 becomes 15, and the symbol is then centred on 20.5.
    const QPointF origin(std::round(centre.x() - size / 2), std::round(centre.y() - size / 2));
    FileGlyphs::paintSymbol(painter, symbolOf(direction), origin + QPointF(size / 2, size / 2), size, weightOf(direction), colour);
}

} // namespace

QSizeF DiffGutterView::symbolInkSize(Direction direction, qreal pointSize)
{
    // The arrow rendered in its own box, and the box of its pixels whose
    // alpha passes 0.35.
    const int side = int(std::ceil(pointSize * 2));
    // The image is twice the point size on each side, which leaves room for strokes that leave the
    // symbol's box: at 64 points the image is 128 wide and the box spans 32 to 96.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixels are read below.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        FileGlyphs::paintSymbol(painter, symbolOf(direction), QPointF(side / 2.0, side / 2.0), pointSize, weightOf(direction),
                                Qt::black);
    }
    // The bounds start inside out, so the first inked pixel sets all four, and right stays at -1
    // when no pixel passes. The threshold int(0.35 * 255) is 89, so an alpha of 90 is the first
    // that counts.
    int left = side, right = -1, top = side, bottom = -1;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (qAlpha(image.pixel(x, y)) > int(0.35 * 255)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    // With no ink the result is an invalid QSizeF, whose height is -1; arrowScale() tests for
    // heights above zero for this reason. Otherwise both bounds are inclusive, hence the + 1.
    if (right < 0) return QSizeF();
    return QSizeF(right - left + 1, bottom - top + 1);
}

qreal DiffGutterView::arrowScale()
{
    // The double arrow stands 1.21 times as tall as a single one, whatever
    // the strokes make of their ink; measured once.
    static const qreal scale = [] {
        // Measured at 64 points, where a pixel of rounding weighs little. If the single arrow were
        // 50 high and the double one 55, the scale would be 50 * 1.21 / 55 = 1.1, which brings the
        // double arrow to 60.5.
        const qreal single = symbolInkSize(Direction::Up, 64).height();
        const qreal both = symbolInkSize(Direction::All, 64).height();
        return single > 0 && both > 0 ? single * 1.21 / both : 1.0;
    }();
    return scale;
}

namespace {

// Each expander of the gutter as a button assistive technology can press.
class ExpanderAccessible final : public WidgetPartAccessible {
public:
    ExpanderAccessible(DiffGutterView *gutter, size_t index) : WidgetPartAccessible(gutter), m_gutter(gutter), m_index(index) {}
    // The index is a position in the list as it stands at the time of the call, not a fixed row.
    // After a scroll the same object may describe another expander, or none when the list has
    // become shorter, so the other methods check this before they index.
    bool isValid() const override { return m_gutter && m_index < m_gutter->expanderHits().size(); }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid()) return QString();
        const auto &expander = m_gutter->expanderHits()[m_index].expander;
        return DiffGutterView::expanderLabel(expander.direction, expander.hidden.first, expander.hidden.second);
    }
    QRect rect() const override
    {
        if (!isValid()) return QRect();
        const QRect local = m_gutter->expanderHits()[m_index].rect.toAlignedRect();
        // The hit rectangle is in the gutter's coordinates, while accessibility clients expect
        // screen coordinates.
        return QRect(m_gutter->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override { return {}; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && isValid() && m_gutter->onExpand) m_gutter->onExpand(m_gutter->expanderHits()[m_index].expander);
    }

private:
    QPointer<DiffGutterView> m_gutter;
    size_t m_index;
};

// The gutter is no element of its own; its expanders are.
class GutterAccessible final : public QAccessibleWidget {
public:
    explicit GutterAccessible(DiffGutterView *gutter) : QAccessibleWidget(gutter, QAccessible::Grouping) {}
    int childCount() const override { return int(gutter()->expanderHits().size()); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount()) return nullptr;
        // Children are made on demand and in order, so that m_children[i] stands for expander i:
        // asking an empty cache for child 2 makes 0, 1 and 2. The cache does not shrink with the
        // list; surplus entries report themselves as not valid.
        while (m_children.size() <= size_t(index)) {
            auto *made = new ExpanderAccessible(gutter(), m_children.size());
            m_children.push_back(QAccessible::registerAccessibleInterface(made));
        }
        return QAccessible::accessibleInterface(m_children[size_t(index)]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Compares with children already made by child(); an interface that did not come from
        // there gives -1.
        for (size_t i = 0; i < m_children.size(); ++i)
            if (QAccessible::accessibleInterface(m_children[i]) == child) return int(i);
        return -1;
    }
    ~GutterAccessible() override
    {
        // Registering handed the interfaces to Qt's accessibility cache, which keeps them until
        // they are deleted by id.
        for (const auto id : m_children) QAccessible::deleteAccessibleInterface(id);
    }

private:
    DiffGutterView *gutter() const { return static_cast<DiffGutterView *>(widget()); }
    // Mutable because child() is const in Qt's interface, yet fills this cache.
    mutable std::vector<QAccessible::Id> m_children;
};

QAccessibleInterface *gutterAccessible(const QString &className, QObject *object)
{
    if (auto *gutter = accessibleViewOf<DiffGutterView>(className, object)) return new GutterAccessible(gutter);
    // A null result lets Qt go on to the other installed factories.
    return nullptr;
}

} // namespace

DiffGutterView::DiffGutterView(DiffRowGeometry *body) : QWidget(body->columnParent()), m_body(body)
{
    // The static's initialiser runs once per process, however many gutters are made.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(gutterAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    body->setColumn(this);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
}

int DiffGutterView::digits() const
{
    // The last numbers are the largest.
    int oldLast = 1;
    int newLast = 1;
    const auto &rows = m_body->rows();
    // The scan runs backwards past rows that lack the number, since a diff may end in rows that
    // carry only one of the two. Last numbers of 98 and 1204 give four digits.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (row->oldLine) {
            oldLast = *row->oldLine;
            break;
        }
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (row->newLine) {
            newLast = *row->newLine;
            break;
        }
    int largest = std::max(oldLast, newLast);
    int count = 1;
    while (largest >= 10) {
        largest /= 10;
        ++count;
    }
    return std::max(count, 3);
}

qreal DiffGutterView::digitWidth() const
{
    return QFontMetricsF(font()).horizontalAdvance(QLatin1Char('8'));
}

int DiffGutterView::neededWidth() const
{
    // Two number columns plus 24 for the gap and margins: three digits of width 7 need 2 * 3 * 7 +
    // 24 = 66. Rounded up so that the last fraction is not cut off.
    return int(std::ceil(2 * digits() * digitWidth() + 24));
}

void DiffGutterView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The numbers' width follows the font: a live font change lays the
    // column out again, or the numbers are cut or hidden under the text.
    if (event->type() == QEvent::FontChange) m_body->columnWidthChanged();
}

QString DiffGutterView::expanderLabel(Direction direction, int lower, int upper)
{
    const int count = upper - lower + 1;
    switch (direction) {
    case Direction::Up: return QStringLiteral("Expand %1 lines up").arg(std::min(count, 20));
    case Direction::Down: return QStringLiteral("Expand %1 lines down").arg(std::min(count, 20));
    case Direction::All: break;
    }
    return QStringLiteral("Expand %1 hidden line%2").arg(count).arg(lower == upper ? QString() : QStringLiteral("s"));
}

QColor DiffGutterView::numberColour(Kind kind, bool dark)
{
    const QColor base = dark ? QColor::fromRgbF(86 / 255.f, 95 / 255.f, 137 / 255.f, 0.55f)
                             : QColor::fromRgbF(200 / 255.f, 204 / 255.f, 212 / 255.f, 0.9f);
    if (kind != Kind::Addition && kind != Kind::Removal) return base;
    QColor tinted = towards(base, kind == Kind::Addition ? DiffInk::added(dark) : DiffInk::removed(dark), 0.35);
    // The alpha is set from the base, replacing the one towards() mixed in: 0.55 becomes 0.70 in
    // the dark, and 0.9 would become 1.05 in the light, so it is capped at 1.
    tinted.setAlphaF(std::min(1.0f, float(base.alphaF() + 0.15)));
    return tinted;
}

QColor DiffGutterView::ellipsisColour(bool dark)
{
    // Each colour is computed once and kept. towards() mixes alpha as well, so the dark ellipsis
    // goes from 0.55 to 0.685 on its way to opaque white.
    static const QColor darkEllipsis = towards(numberColour(Kind::Context, true), QColor(255, 255, 255), 0.3);
    static const QColor lightEllipsis = towards(numberColour(Kind::Context, false), QColor(0, 0, 0), 0.3);
    return dark ? darkEllipsis : lightEllipsis;
}

QColor DiffGutterView::expanderColour(bool dark)
{
    return dark ? QColor::fromRgbF(1, 1, 1, 0.54f) : QColor::fromRgbF(0, 0, 0, 0.5f);
}

qreal DiffGutterView::expanderCenterX(size_t row) const
{
    const auto &rows = m_body->rows();
    std::optional<int> sample;
    // The symbol is centred over a nearby new line number, so it sits in the middle of the digits
    // really drawn there. Up to 32 rows below are tried first, then up to 32 above; the limit
    // keeps the search short on each paint.
    for (size_t i = row + 1; i < rows.size() && i <= row + 32 && !sample; ++i) sample = rows[i].newLine;
    // The index is compared before it is decremented, so row 40 visits 39 down to 8, and row 0
    // visits nothing although the index is unsigned.
    for (size_t i = row; i-- > (row > 32 ? row - 32 : 0) && !sample;) sample = rows[i].newLine;
    // With no number near, the centre of a full-width number is used.
    if (!sample) return newRight() - digits() * digitWidth() / 2;
    return newRight() - QFontMetricsF(font()).horizontalAdvance(QString::number(*sample)) / 2;
}

void DiffGutterView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const bool dark = m_body->dark();
    painter.fillRect(rect(), EditorPalette::background(dark));
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &rows = m_body->rows();
    const QFontMetricsF metrics(font());
    const qreal digitsWide = digits() * digitWidth();
    // Expanders come from the rows as they are now, on every pass.
    m_hits = visibleHits();
    // The hits cover the whole visible gutter, not just the area being repainted, so a small
    // repaint does not shorten m_hits.
    const std::vector<ExpanderHit> &hits = m_hits;
    const QColor ellipsis = ellipsisColour(dark);
    const QColor arrow = expanderColour(dark);
    struct Slot {
        size_t index;
        QRectF rect;
    };
    std::vector<Slot> shown;
    for (QTextBlock block = m_body->firstShownBlock(); block.isValid(); block = block.next()) {
        const QRectF rect = m_body->blockRect(block);
        if (rect.top() > height()) break;
        const size_t index = size_t(block.blockNumber());
        // A block without a matching row is skipped, which keeps the later rows[index] lookups in
        // range.
        if (index >= rows.size() || rect.bottom() < 0) continue;
        if (!QRectF(0, rect.top(), width(), rect.height()).intersects(QRectF(event->rect()))) continue;
        shown.push_back({index, rect});
    }

    // Washes and edges; beside the sidebar they are drawn on a layer of
    // their own that fades toward the left edge.
    const qreal fadeWidth = m_fadesAtSidebar ? std::min<qreal>(width(), 36) : 0;
    // The image is declared before its painter, so it is destroyed after it. A separate layer is
    // needed because the fade must thin the washes without touching the background already painted
    // below them.
    QImage layer;
    QPainter layerPainter;
    QPainter *washes = &painter;
    if (fadeWidth > 0) {
        const qreal ratio = devicePixelRatioF();
        layer = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        layer.setDevicePixelRatio(ratio);
        layer.fill(Qt::transparent);
        layerPainter.begin(&layer);
        washes = &layerPainter;
    }
    for (const Slot &slot : shown) {
        const size_t index = slot.index;
        const QRectF &rect = slot.rect;
        const auto &row = rows[index];
        const bool refused = m_body->refusedRow() == index;
        QColor wash;
        // The refused row takes precedence over its kind. A plain context row leaves the colour
        // invalid, and no wash is drawn for it.
        if (refused) wash = row.kind == Kind::Addition ? DiffInk::addedFlash(dark)
                            : row.kind == Kind::Removal ? DiffInk::removedFlash(dark)
                                                        : DiffInk::contextFlash(dark);
        else if (row.kind == Kind::Addition) wash = DiffInk::addedWash(dark);
        else if (row.kind == Kind::Removal) wash = DiffInk::removedWash(dark);
        else if (row.kind == Kind::Hunk) wash = DiffInk::hunkWash(dark);
        // Rounding both ends makes neighbours meet on a whole pixel: a row ending at 40.4 stops at
        // 40, where the next one, starting at 40.4, begins. Fractional edges would be blended by
        // antialiasing and show as seams.
        const qreal top = qRound(rect.top());
        const qreal bottom = qRound(rect.bottom());
        if (wash.isValid()) washes->fillRect(QRectF(0, top, width(), bottom - top), wash);
        // The edges of a run of added or removed rows run through the gutter.
        if (row.kind == Kind::Addition || row.kind == Kind::Removal) {
            const QColor edge = row.kind == Kind::Addition ? DiffInk::addedFlash(dark) : DiffInk::removedFlash(dark);
            const bool topEdge = index == 0 || rows[index - 1].kind != row.kind;
            // Removals directly followed by additions draw no bottom edge, because the first
            // addition draws its own top edge there; otherwise two lines would lie against each
            // other.
            const bool bottomEdge = index + 1 == rows.size() ||
                                    (rows[index + 1].kind != row.kind &&
                                     !(row.kind == Kind::Removal && rows[index + 1].kind == Kind::Addition));
            if (topEdge) washes->fillRect(QRectF(0, top, width(), 1), edge);
            if (bottomEdge) washes->fillRect(QRectF(0, bottom - 1, width(), 1), edge);
        }
    }
    if (fadeWidth > 0) {
        QLinearGradient fade(0, 0, fadeWidth, 0);
        fade.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.15f));
        fade.setColorAt(1, QColor::fromRgbF(0, 0, 0, 1));
        // DestinationIn multiplies what is in the layer by the gradient's alpha. With a fade width
        // of 36 the washes keep 15% at the left edge, 57.5% at 18 and all from 36 on.
        layerPainter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        layerPainter.fillRect(QRectF(0, 0, fadeWidth, height()), fade);
        // Painting on the layer has to end before the layer is drawn as an image.
        layerPainter.end();
        painter.drawImage(QPointF(0, 0), layer);
    }

    // Symbols and numbers come in a second pass straight onto the widget, above the washes and
    // outside the fade.
    for (const Slot &slot : shown) {
        const size_t index = slot.index;
        const QRectF &rect = slot.rect;
        const auto &row = rows[index];
        // A wrapped row is numbered on its first line.
        const qreal middle = rect.top() + std::min(rect.height(), m_body->rowLine(index).height) / 2;
        if (row.kind == Kind::Hunk) {
            const qreal x = expanderCenterX(index);
            const auto hit = std::find_if(hits.begin(), hits.end(), [&](const ExpanderHit &each) { return each.expander.row == index; });
            if (hit != hits.end()) {
                const qreal size = std::round(font().pointSizeF() * 0.92);
                drawSymbol(painter, QPointF(x, middle), hit->expander.direction == Direction::All ? size * arrowScale() : size,
                           hit->expander.direction, arrow);
            } else {
                // A hunk row with no expander gets a midline ellipsis at the same horizontal
                // centre.
                painter.setPen(ellipsis);
                const QString dots = QStringLiteral("\u22EF");
                const qreal wide = metrics.horizontalAdvance(dots);
                painter.drawText(QPointF(x - wide / 2, middle - metrics.height() / 2 + metrics.ascent()), dots);
            }
            continue;
        }
        painter.setPen(numberColour(row.kind, dark));
        // drawText() takes a baseline, so half the text height is subtracted and the ascent added:
        // a middle of 30 with height 16 and ascent 12 gives 34.
        const qreal baseline = middle - metrics.height() / 2 + metrics.ascent();
        const auto number = [&](int value, qreal right) {
            const QString text = QString::number(value);
            painter.drawText(QPointF(right - metrics.horizontalAdvance(text), baseline), text);
        };
        // Numbers are aligned by their right edge. Either one may be absent, and the other keeps
        // its column.
        if (row.oldLine) number(*row.oldLine, oldRight());
        if (row.newLine) number(*row.newLine, oldRight() + 8 + digitsWide);
    }
}

void DiffGutterView::setFadesAtSidebar(bool fades)
{
    if (storeIfChanged(m_fadesAtSidebar, fades)) update();
}

std::vector<DiffGutterView::ExpanderHit> DiffGutterView::visibleHits() const
{
    std::vector<ExpanderHit> hits;
    std::vector<DiffExpansion::Expander> marks = expanders ? expanders() : std::vector<DiffExpansion::Expander>();
    if (marks.empty()) return hits;
    // The binary search below needs the marks ordered by row.
    std::sort(marks.begin(), marks.end(), [](const auto &a, const auto &b) { return a.row < b.row; });
    const auto &rows = m_body->rows();
    for (QTextBlock block = m_body->firstShownBlock(); block.isValid(); block = block.next()) {
        const QRectF rect = m_body->blockRect(block);
        if (rect.top() > height()) break;
        const size_t index = size_t(block.blockNumber());
        if (index >= rows.size() || rect.bottom() < 0 || rows[index].kind != Kind::Hunk) continue;
        const auto found = std::lower_bound(marks.begin(), marks.end(), index,
                                            [](const DiffExpansion::Expander &e, size_t r) { return e.row < r; });
        // lower_bound gives the first mark at or after the row, so the row must be compared too. A
        // hunk row yields at most one hit, and the hit spans the gutter's full width, not just the
        // symbol.
        if (found != marks.end() && found->row == index) hits.push_back({QRectF(0, rect.top(), width(), rect.height()), *found});
    }
    return hits;
}

void DiffGutterView::mousePressEvent(QMouseEvent *event)
{
    m_body->columnPressed();
    // The hits are rebuilt because the rows or the scroll position may have changed since the last
    // paint.
    m_hits = visibleHits();
    for (const ExpanderHit &hit : m_hits)
        if (hit.rect.contains(event->position())) {
            if (onExpand) onExpand(hit.expander);
            // A press on an expander ends here, even when no onExpand is set; other presses go on
            // to QWidget.
            return;
        }
    QWidget::mousePressEvent(event);
}

// Expanders take clicks: the pointing hand over them.
void DiffGutterView::mouseMoveEvent(QMouseEvent *event)
{
    m_hits = visibleHits();
    const bool over = std::any_of(m_hits.begin(), m_hits.end(), [&](const ExpanderHit &hit) { return hit.rect.contains(event->position()); });
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

} // namespace tamb
