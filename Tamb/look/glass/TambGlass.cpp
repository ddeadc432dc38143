/*
 * Draws the translucent surface under floating controls and keeps it in step with light and dark.
 * A palette event reaches the glass through an event filter on its widget, a stored token change
 * through an observer that hops to the main thread; both end in new tones and a repaint, while
 * drawing itself just reads the tones kept. The mask answers the same token by covering the
 * surface for a while, and the container forces a rebuild of the glass below it once its own
 * palette has flipped.
 */
#include "look/glass/TambGlass.h"

#include "look/palette/EditorPalette.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace tamb {

namespace {

// Moves each colour channel `amount` of the way to the tint and keeps the base's alpha, so a tint
// does not change how translucent the glass is. A channel of 44 tinted with 255 at 0.35 becomes 44
// + 211 * 0.35, about 118.
QColor mixed(const QColor &base, const QColor &tint, double amount)
{
    const auto mix = [amount](double a, double b) { return a + (b - a) * amount; };
    return QColor::fromRgbF(float(mix(base.redF(), tint.redF())), float(mix(base.greenF(), tint.greenF())),
                            float(mix(base.blueF(), tint.blueF())), base.alphaF());
}

} // namespace

QPainterPath GlassShape::path(const QRectF &bounds) const
{
    QPainterPath outline;
    // A radius over half the shorter side is cut to that half: 20 asked for on a bar 30 high gives
    // 15, the same as a capsule.
    const double radius = kind == Kind::Capsule ? std::min(bounds.width(), bounds.height()) / 2
                                                : std::min({cornerRadius, bounds.width() / 2, bounds.height() / 2});
    outline.addRoundedRect(bounds, radius, radius);
    return outline;
}

TambGlass::TambGlass(QWidget *content, Glass glass, GlassShape shape, std::string name, bool rebuild, std::optional<bool> dark)
    : QObject(content), m_content(content), m_glass(std::move(glass)), m_shape(shape), m_name(std::move(name)),
      m_rebuild(rebuild), m_told(dark)
{
    build();
    m_content->installEventFilter(this);
    if (!m_rebuild) return;
    // The observer holds this handle weakly instead of the bare pointer, since a queued call can
    // outlive the glass; lock() then fails.
    m_self = std::make_shared<TambGlass *>(this);
    std::weak_ptr<TambGlass *> weak = m_self;
    m_tokenChanged = appDefaults().observeChanges([weak](const std::string &key) {
        if (key != appearanceTokenKey) return;
        // The store tells on the thread that wrote; the glass lives on the
        // main thread.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [weak] {
            if (const auto self = weak.lock()) {
                (*self)->build();
                (*self)->m_content->update();
            }
        }, Qt::QueuedConnection);
    });
}

TambGlass::~TambGlass() = default;

bool TambGlass::isDark(const QWidget &widget)
{
    return widget.palette().color(QPalette::Window).lightnessF() < 0.5;
}

// A translucent body that lets the canvas show through, a faint sheen at
// the top edge and a hairline rim, each in the scheme's own tones.
void TambGlass::build()
{
    colour();
    ++m_generation;
}

void TambGlass::colour()
{
    // A told scheme wins over the palette until buildAfresh() drops it; a rebuild from the token
    // keeps it.
    m_dark = m_told.value_or(isDark(*m_content));
    m_fill = m_dark ? QColor(44, 44, 48) : QColor(250, 250, 252);
    // Alpha comes before the tint because mixed() takes over the alpha of the fill.
    m_fill.setAlphaF(m_dark ? 0.78f : 0.82f);
    if (m_glass.tint) m_fill = mixed(m_fill, *m_glass.tint, 0.35);
    m_sheen = QColor(255, 255, 255);
    m_sheen.setAlphaF(m_dark ? 0.08f : 0.45f);
    m_edge = m_dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    m_edge.setAlphaF(m_dark ? 0.16f : 0.12f);
}

void TambGlass::buildAfresh()
{
    m_told.reset();
    build();
    m_content->update();
}

bool TambGlass::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content) {
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
        case QEvent::StyleChange:
        case QEvent::ThemeChange:
            if (isDark(*m_content) == m_dark) break;
            if (m_rebuild) {
                buildAfresh();
            } else if (!m_told) {
                // Kept, not built anew, but in the new scheme's tones: glass
                // left in the old ones would lie light under the dark
                // scheme's light text (or the other way round) for good.
                colour();
                m_content->update();
            }
            break;
        default:
            break;
        }
    }
    // The base filter returns false, so the widget still handles the event itself.
    return QObject::eventFilter(watched, event);
}

void TambGlass::paint(QPainter &painter) const { paint(painter, QRectF(m_content->rect())); }

void TambGlass::paint(QPainter &painter, const QRectF &bounds) const
{
    // Half a unit in on every side, the 1-wide rim centred on the outline stays inside the bounds
    // instead of being cut at their edge.
    paint(painter, m_shape.path(bounds.adjusted(0.5, 0.5, -0.5, -0.5)));
}

void TambGlass::paint(QPainter &painter, const QPainterPath &outline) const
{
    if (outline.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = outline.boundingRect();
    // Body, sheen, rim in this order: the sheen lightens the fill down to 55% of the height, and
    // the rim is drawn last so neither covers it.
    painter.fillPath(outline, m_fill);
    QLinearGradient sheen(inner.topLeft(), inner.bottomLeft());
    sheen.setColorAt(0, m_sheen);
    QColor clear = m_sheen;
    clear.setAlphaF(0);
    sheen.setColorAt(0.55, clear);
    painter.fillPath(outline, sheen);
    painter.setPen(QPen(m_edge, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

AppearanceMask::AppearanceMask(QWidget *content, GlassShape shape, std::optional<QColor> fill)
    : AppearanceMask(content, shape, fill, Clock::system())
{
}

AppearanceMask::AppearanceMask(QWidget *content, GlassShape shape, std::optional<QColor> fill, Clock &clock)
    : QObject(content), m_content(content), m_shape(shape), m_fill(fill), m_clock(clock),
      m_self(std::make_shared<AppearanceMask *>(this))
{
    std::weak_ptr<AppearanceMask *> weak = m_self;
    m_tokenChanged = appDefaults().observeChanges([weak](const std::string &key) {
        if (key != TambGlass::appearanceTokenKey) return;
        runOnMain([weak] {
            if (const auto self = weak.lock()) (*self)->tokenChanged();
        }, true);
    });
}

AppearanceMask::~AppearanceMask()
{
    // Dropped before the cancel so that a job already on its way finds no mask.
    m_self.reset();
    if (m_pending) m_pending->cancel();
}

void AppearanceMask::tokenChanged()
{
    // The number seen guards against an end that cancel() came too late for. With changes at 0 and
    // 1000 ms the mask goes at 2500 ms, not at 1500.
    const int seen = ++m_generation;
    m_masking = true;
    m_content->update();
    // A later change restarts the window: the earlier end no longer counts.
    if (m_pending) m_pending->cancel();
    std::weak_ptr<AppearanceMask *> weak = m_self;
    m_pending = m_clock.schedule(holdTime, mainQueue(), [weak, seen] {
        const auto self = weak.lock();
        if (!self || (*self)->m_generation != seen) return;
        (*self)->m_masking = false;
        (*self)->m_content->update();
    });
}

QColor AppearanceMask::underlayColour() const
{
    return m_fill ? *m_fill : EditorPalette::background(TambGlass::isDark(*m_content));
}

void AppearanceMask::paint(QPainter &painter) const { paint(painter, QRectF(m_content->rect())); }

void AppearanceMask::paint(QPainter &painter, const QRectF &bounds) const
{
    if (!m_masking) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = underlayColour();
    // Forced opaque so that nothing behind the mask shows through, even when the given fill is
    // translucent.
    colour.setAlphaF(1);
    painter.fillPath(m_shape.path(bounds.adjusted(0.5, 0.5, -0.5, -0.5)), colour);
    painter.restore();
}

ModeKeyedGlassContainer::ModeKeyedGlassContainer(QBoxLayout::Direction direction, std::optional<int> spacing, QWidget *parent)
    : QWidget(parent), m_layout(new QBoxLayout(direction, this)), m_dark(TambGlass::isDark(*this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (spacing) m_layout->setSpacing(*spacing);
}

void ModeKeyedGlassContainer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::PaletteChange && event->type() != QEvent::StyleChange) return;
    // A palette and a style change can both arrive for one flip; comparing with the stored scheme
    // counts it once.
    if (TambGlass::isDark(*this) == m_dark) return;
    m_dark = !m_dark;
    ++m_generation;
    // Children learn of the palette after their parent; building now would
    // read the scheme they are leaving.
    QMetaObject::invokeMethod(this, [this] {
        // The glass has no meta-object of its own, so it is told apart by type.
        for (QObject *child : findChildren<QObject *>())
            if (auto *glass = dynamic_cast<TambGlass *>(child)) glass->buildAfresh();
    }, Qt::QueuedConnection);
}

} // namespace tamb
