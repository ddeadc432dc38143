#include "settings/view/TambGlass.h"

#include "foundation/DefaultsStore.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace tamb {

namespace {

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
    const double radius = kind == Kind::Capsule ? std::min(bounds.width(), bounds.height()) / 2
                                                : std::min({cornerRadius, bounds.width() / 2, bounds.height() / 2});
    outline.addRoundedRect(bounds, radius, radius);
    return outline;
}

TambGlass::TambGlass(QWidget *content, Glass glass, GlassShape shape, std::string name, bool rebuild)
    : QObject(content), m_content(content), m_glass(std::move(glass)), m_shape(shape), m_name(std::move(name)),
      m_rebuild(rebuild)
{
    build();
    if (!m_rebuild) return;
    m_content->installEventFilter(this);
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
    m_dark = isDark(*m_content);
    m_fill = m_dark ? QColor(44, 44, 48) : QColor(250, 250, 252);
    m_fill.setAlphaF(m_dark ? 0.78f : 0.82f);
    if (m_glass.tint) m_fill = mixed(m_fill, *m_glass.tint, 0.35);
    m_sheen = QColor(255, 255, 255);
    m_sheen.setAlphaF(m_dark ? 0.08f : 0.45f);
    m_edge = m_dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    m_edge.setAlphaF(m_dark ? 0.16f : 0.12f);
    ++m_generation;
}

bool TambGlass::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content) {
        switch (event->type()) {
        case QEvent::PaletteChange:
        case QEvent::ApplicationPaletteChange:
        case QEvent::StyleChange:
        case QEvent::ThemeChange:
            if (isDark(*m_content) != m_dark) {
                build();
                m_content->update();
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TambGlass::paint(QPainter &painter) const { paint(painter, QRectF(m_content->rect())); }

void TambGlass::paint(QPainter &painter, const QRectF &bounds) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inner = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath outline = m_shape.path(inner);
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

} // namespace tamb
