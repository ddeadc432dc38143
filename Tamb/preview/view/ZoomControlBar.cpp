/*
 * Draws a capsule of navigation and zoom buttons and turns clicks on it into callbacks. When the
 * state object signals a change, refit sizes the bar from itemRects and repaints; painting and hit
 * testing work out the same rectangles afresh. An item is known only by its index, so itemRects,
 * actions and paintEvent must agree on the order. The bar never writes to the state itself: a
 * click runs a callback, and new values show once the signal comes.
 */
#include "preview/view/ZoomControlBar.h"
#include "foundation/ChangedField.h"
#include "look/glyphs/FileGlyphs.h"

#include "preview/ImageZoom.h"
#include "look/glass/TambGlass.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace tamb {

void ZoomBarState::setMagnification(double value)
{
    if (storeIfChanged(m_magnification, value)) changed.emit();
}

void ZoomBarState::setImageIndex(int value)
{
    if (storeIfChanged(m_imageIndex, value)) changed.emit();
}

// Going from one image to two turns three items into six and moves zoom out from index 0 to index
// 3, so an index kept from before the change may name another item or none.
void ZoomBarState::setImageCount(int value)
{
    if (storeIfChanged(m_imageCount, value)) changed.emit();
}

namespace {

// The standard text font, whose digits share one width; the transparent
// "100%" keeps the readout from narrowing below three digits.
QFont readoutFont(const QFont &base) { return base; }

// The bar's buttons' symbols, from the one set, 16 points across.
void paintGlyph(QPainter &painter, std::string_view symbol, const QRectF &item, const QColor &ink)
{
    const QPointF c = item.center();
    FileGlyphs::paintSymbol(painter, symbol, QRectF(c.x() - 8, c.y() - 8, 16, 16), ink, 1.6);
}

} // namespace

// The state is held by reference and must outlive the bar. An empty zoom callback only makes its
// item dead, but step is called from inside lambdas that are never empty themselves, so it must be
// callable once there are two images.
ZoomControlBar::ZoomControlBar(ZoomBarState &state, std::function<void()> zoomOut, std::function<void()> zoomIn, std::function<void()> toggleActualSize,
                               std::function<void(int)> step, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_zoomOut(std::move(zoomOut))
    , m_zoomIn(std::move(zoomIn))
    , m_toggleActualSize(std::move(toggleActualSize))
    , m_step(std::move(step))
{
    setObjectName(QStringLiteral("imagePreviewBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, Qt sends moves only while a button is down, and hovering would light
    // nothing.
    setMouseTracking(true);
    // A click on the bar leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    m_glass = new TambGlass(this, Glass::regular(), GlassShape::capsule(), "imagePreviewBar", false);
    m_observed = m_state.changed.connect([this] { refit(); });
    refit();
}

ZoomControlBar::~ZoomControlBar() = default;

QString ZoomControlBar::counterText() const
{
    return QString::fromStdString(ImageZoom::counterText(m_state.imageIndex(), m_state.imageCount()));
}

QString ZoomControlBar::percentText() const { return QString::fromStdString(ImageZoom::percentText(m_state.magnification())); }

// Lays the items out from left to right. With two images and a counter w wide, previous spans 3 to
// 33, the counter starts at 34, next spans 35 + w to 65 + w, and zoom out starts at 80 + w,
// seamGap beyond next.
std::vector<QRectF> ZoomControlBar::itemRects() const
{
    const QFontMetricsF metrics(readoutFont(font()));
    std::vector<QRectF> rects;
    double x = barPadding;
    const auto add = [&](double width) {
        if (!rects.empty()) x += itemGap;
        rects.emplace_back(x, barPadding, width, itemSide);
        x += width;
    };
    if (navigates()) {
        add(itemSide);
        add(std::ceil(metrics.horizontalAdvance(counterText())) + 2 * readoutPadding);
        add(itemSide);
        // The seam's room lies outside the zoom-out button.
        x += seamGap - itemGap;
    }
    add(itemSide);
    add(std::ceil(std::max(metrics.horizontalAdvance(QStringLiteral("100%")), metrics.horizontalAdvance(percentText()))) + 2 * readoutPadding);
    add(itemSide);
    return rects;
}

std::vector<std::function<void()>> ZoomControlBar::actions() const
{
    std::vector<std::function<void()>> list;
    if (navigates()) {
        // Copied so that the lambdas hold no pointer to the bar.
        auto step = m_step;
        list.push_back([step] { step(-1); });
        // Keeps the indexes level with itemRects; itemAt skips an empty action, so the counter
        // neither lights up nor takes a press.
        list.push_back(nullptr);
        list.push_back([step] { step(1); });
    }
    list.push_back(m_zoomOut);
    list.push_back(m_toggleActualSize);
    list.push_back(m_zoomIn);
    return list;
}

bool ZoomControlBar::showsSeam() const
{
    // The size check covers the reads of items 2 and 3 in paintEvent.
    if (!navigates() || itemRects().size() < 4) return false;
    const std::optional<int> lit = m_pressed ? m_pressed : m_hovered;
    // Items 2 and 3 lie on either side of the seam, which gives way while one of them is
    // highlighted.
    return !(lit && (*lit == 2 || *lit == 3));
}

// For a single image with a readout r wide this is 68 + r by 36.
QSize ZoomControlBar::sizeHint() const
{
    const std::vector<QRectF> rects = itemRects();
    return QSize(int(std::ceil(rects.back().right() + barPadding)), int(itemSide + 2 * barPadding));
}

void ZoomControlBar::refit()
{
    // A change that leaves the size alone costs only a repaint. Otherwise x is worked out again
    // and y kept: a bar 200 wide in a parent 800 wide moves to x = 300.
    if (size() != sizeHint()) {
        resize(sizeHint());
        updateGeometry();
        // Kept centred over the foot of the window by its parent.
        if (parentWidget()) move((parentWidget()->width() - width()) / 2, y());
    }
    update();
}

// Tests the rounded capsule, so the padding, the gaps and an item's corners all give none.
std::optional<int> ZoomControlBar::itemAt(QPointF point) const
{
    const std::vector<QRectF> rects = itemRects();
    const std::vector<std::function<void()>> list = actions();
    for (size_t i = 0; i < rects.size(); ++i) {
        if (!list[i]) continue;
        QPainterPath capsule;
        capsule.addRoundedRect(rects[i], rects[i].height() / 2, rects[i].height() / 2);
        if (capsule.contains(point)) return int(i);
    }
    return std::nullopt;
}

void ZoomControlBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_glass->paint(painter);
    const bool dark = TambGlass::isDark(*this);
    const QColor primary = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    const std::vector<QRectF> rects = itemRects();
    // The highlight: the pressed item, else the hovered one.
    const std::optional<int> lit = m_pressed ? m_pressed : m_hovered;
    // A hovered index can be left over from a longer bar, such as 5 when only three items remain.
    if (lit && *lit >= 0 && size_t(*lit) < rects.size()) {
        QColor fill = primary;
        fill.setAlphaF(m_pressed ? 0.2f : 0.12f);
        QPainterPath capsule;
        capsule.addRoundedRect(rects[size_t(*lit)], rects[size_t(*lit)].height() / 2, rects[size_t(*lit)].height() / 2);
        painter.fillPath(capsule, fill);
    }
    if (showsSeam()) {
        QColor tertiary = primary;
        tertiary.setAlphaF(0.25f);
        const QRectF next = rects[2], out = rects[3];
        const double midX = (next.right() + out.left()) / 2;
        painter.fillRect(QRectF(midX - 0.5, next.center().y() - next.height() / 4, 1, next.height() / 2), tertiary);
    }
    QColor ink = primary;
    ink.setAlphaF(0.85f);
    size_t i = 0;
    if (navigates()) {
        paintGlyph(painter, "chevron.left", rects[0], ink);
        painter.setFont(readoutFont(font()));
        painter.setPen(ink);
        painter.drawText(rects[1], Qt::AlignCenter, counterText());
        paintGlyph(painter, "chevron.right", rects[2], ink);
        // The zoom items follow the three navigation items.
        i = 3;
    }
    paintGlyph(painter, "minus.magnifyingglass", rects[i], ink);
    painter.setFont(readoutFont(font()));
    painter.setPen(ink);
    painter.drawText(rects[i + 1], Qt::AlignCenter, percentText());
    paintGlyph(painter, "plus.magnifyingglass", rects[i + 2], ink);
}

void ZoomControlBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    m_pressed = itemAt(event->position());
    update();
}

void ZoomControlBar::mouseMoveEvent(QMouseEvent *event)
{
    const std::optional<int> under = itemAt(event->position());
    if (under != m_hovered && !m_pressed) {
        m_hovered = under;
        update();
    }
}

void ZoomControlBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed) return;
    const int index = *m_pressed;
    // Cleared before the action runs, so a callback that changes the state finds no press under
    // way.
    m_pressed.reset();
    update();
    // Released off the item it was pressed on: nothing.
    const std::vector<QRectF> rects = itemRects();
    // The bounds check covers an image count that dropped while the button was down. The release
    // may land anywhere in the rectangle, corners included, though the press had to hit the
    // capsule.
    if (size_t(index) >= rects.size() || !rects[size_t(index)].contains(event->position())) return;
    const std::vector<std::function<void()>> list = actions();
    if (list[size_t(index)]) list[size_t(index)]();
}

// Only the hover ends here. Qt keeps sending the mouse to the widget that took the press, so a
// held item still runs if the pointer comes back before the release.
void ZoomControlBar::leaveEvent(QEvent *)
{
    m_hovered.reset();
    update();
}

} // namespace tamb
