/*
 * Shows the sign when the state's wrap pulse changes and hides it again once the hold time has
 * passed. The change handler filters out notifications that leave the pulse as it was, showPulse
 * sets the direction and restarts the hold, and paintEvent draws the face from the pulse on
 * display and the current mirror value. The flip animation only writes that mirror value and asks
 * for a repaint.
 */
#include "editor/find/view/FindWrapHUD.h"

#include "foundation/ChangedField.h"
#include "look/glyphs/FileGlyphs.h"
#include "foundation/Dispatch.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace tamb {

// The members are initialised in their declared order, so the state is already held when the pulse
// seen so far is read from it; the moved-from parameter is empty by then.
FindWrapHUD::FindWrapHUD(std::shared_ptr<FindState> find, QWidget *parent, Clock *clock)
    : QWidget(parent), m_find(std::move(find)), m_clock(clock), m_seen(m_find->wrapPulse()),
      m_self(std::make_shared<FindWrapHUD *>(this))
{
    setObjectName(QStringLiteral("findWrapHUD"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QString());
    const int side = int(faceSide + 2 * shadowMargin);
    resize(side, side);
    m_flip = new QVariantAnimation(this);
    m_flip->setDuration(350);
    m_flip->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_flip, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_mirror = value.toDouble();
        update();
    });
    // Only a change counts: a pulse raised before the indicator was made is
    // not shown again.
    m_changed = m_find->changed.connect([this] {
        const std::optional<FindState::WrapPulse> &pulse = m_find->wrapPulse();
        if (!storeIfChanged(m_seen, pulse)) return;
        if (pulse) showPulse(*pulse);
    });
}

FindWrapHUD::~FindWrapHUD()
{
    *m_self = nullptr;
    if (m_retire) m_retire->cancel();
}

QSize FindWrapHUD::sizeHint() const
{
    const int side = int(faceSide + 2 * shadowMargin);
    return {side, side};
}

void FindWrapHUD::setReduceTransparency(bool on)
{
    m_reduceTransparency = on;
    update();
}

void FindWrapHUD::showPulse(const FindState::WrapPulse &pulse)
{
    // Read before the new pulse is stored, or every pulse would look like a follow-up and animate.
    const bool wasShowing = m_showing.has_value();
    m_showing = pulse;
    const double target = pulse.backwards ? -1 : 1;
    if (!wasShowing || m_reduceMotion) {
        // A flip still running would overwrite the mirror value set here on its next tick.
        m_flip->stop();
        m_mirror = m_mirrorTarget = target;
    } else {
        setMirrorTarget(target);
    }
    show();
    raise();
    update();
    if (m_retire) m_retire->cancel();
    std::weak_ptr<FindWrapHUD *> weak = m_self;
    m_retire = mainQueue().asyncAfter(
        holdTime,
        [weak, pulse] {
            auto hud = weak.lock();
            if (!hud || !*hud) return;
            FindWrapHUD &view = **hud;
            // A newer pulse restarted the hold; this one clears nothing.
            if (view.m_showing != pulse) return;
            view.m_showing.reset();
            view.m_flip->stop();
            view.hide();
        },
        m_clock);
}

void FindWrapHUD::setMirrorTarget(double target)
{
    // A second wrap in the same direction leaves a running flip alone. A reversal starts from the
    // mirror value of the moment, say 0.2 on the way to 1, so the symbol does not jump.
    if (!storeIfChanged(m_mirrorTarget, target)) return;
    m_flip->stop();
    m_flip->setStartValue(m_mirror);
    m_flip->setEndValue(target);
    m_flip->start();
}

void FindWrapHUD::paintEvent(QPaintEvent *)
{
    if (!m_showing) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face(shadowMargin, shadowMargin, faceSide, faceSide);
    QPainterPath shape;
    shape.addRoundedRect(face, 20, 20);

    // A soft shadow 4 points down: black at 0.28 spread over a 12-point blur.
    for (int step = 12; step >= 1; --step) {
        // The rings are nested and painted from the largest inward, so their faint alphas add up
        // towards the face. The largest reaches 12 out and 4 down, 16 in all, within the 20-point
        // margin.
        QPainterPath ring;
        ring.addRoundedRect(face.translated(0, 4).adjusted(-step, -step, step, step), 20 + step, 20 + step);
        painter.fillPath(ring, QColor(0, 0, 0, int(255 * 0.28 / 12 * (13 - step) / 6.5 / 2)));
    }

    QColor fill = QColor::fromRgbF(0.24f, 0.24f, 0.24f);
    painter.setOpacity(m_reduceTransparency ? 1.0 : 0.97);
    painter.fillPath(shape, fill);
    painter.setOpacity(1);
    QPainterPath inner;
    // Half a point in, the one-point stroke lies wholly inside the face's edge.
    inner.addRoundedRect(face.adjusted(0.5, 0.5, -0.5, -0.5), 19.5, 19.5);
    painter.strokePath(inner, QPen(QColor(255, 255, 255, int(255 * 0.1)), 1));

    painter.save();
    // With the origin at the centre, a negative scale mirrors the symbol in place instead of
    // moving it across the widget.
    painter.translate(face.center());
    painter.scale(m_mirror, 1);
    const double symbol = 64;
    FileGlyphs::paintSymbol(painter, "arrow.triangle.capsulepath", QRectF(-symbol / 2, -symbol / 2, symbol, symbol),
                    QColor(255, 255, 255, int(255 * 0.55)));
    painter.restore();
}

} // namespace tamb
