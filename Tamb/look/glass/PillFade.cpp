/*
 * Fades a widget through an opacity effect driven by one animation. A fade towards hidden keeps
 * the widget visible until the animation finishes, and the target is stored first so that the
 * finish handler knows which way the last fade went.
 */
#include "look/glass/PillFade.h"

#include "foundation/ChangedField.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

namespace tamb {

PillFade::PillFade(QWidget *pill, int milliseconds)
    : QObject(pill)
    , m_pill(pill)
    , m_opacity(new QGraphicsOpacityEffect(pill))
    , m_animation(new QPropertyAnimation(m_opacity, "opacity", this))
{
    m_opacity->setOpacity(0);
    pill->setGraphicsEffect(m_opacity);
    m_animation->setDuration(milliseconds);
    connect(m_animation, &QPropertyAnimation::finished, this, [this] {
        if (!m_shown) m_pill->hide();
    });
    pill->hide();
}

PillFade::PillFade(QWidget *pill, int inMilliseconds, int outMilliseconds) : PillFade(pill, inMilliseconds)
{
    m_inMilliseconds = inMilliseconds;
    m_outMilliseconds = outMilliseconds;
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
}

double PillFade::opacity() const { return m_opacity->opacity(); }

void PillFade::fadeTo(bool shown)
{
    if (!storeIfChanged(m_shown, shown)) return;
    // Stopping midway does not emit finished, so a turned fade cannot hide the pill; the next run
    // starts from the opacity reached.
    m_animation->stop();
    if (shown) m_pill->show();
    if (!m_pill->isVisible()) {
        // Nothing on screen to fade: take the end state at once.
        m_opacity->setOpacity(shown ? 1 : 0);
        if (!shown) m_pill->hide();
        return;
    }
    // The single-duration constructor leaves this at 0 and its own duration stands.
    if (m_inMilliseconds > 0) m_animation->setDuration(shown ? m_inMilliseconds : m_outMilliseconds);
    m_animation->setStartValue(m_opacity->opacity());
    m_animation->setEndValue(shown ? 1.0 : 0.0);
    m_animation->start();
}

} // namespace tamb
