/*
 * Fades a child preview in when a zone arrives and out when it goes, and passes zone changes in
 * between straight to that child. The child exists from the first zone until a fade-out finishes,
 * so code that touches it checks for null first.
 */
#include "window/view/panes/OuterDropPreviewView.h"

#include <QVariantAnimation>

#include "window/view/panes/NewPaneDropPreview.h"

namespace tamb {

OuterDropPreviewView::OuterDropPreviewView(QWidget *parent, bool slim) : QWidget(parent), m_slim(slim)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

void OuterDropPreviewView::setContent(const std::optional<DropZone> &zone, bool fadeUnderSidebar)
{
    const bool wasShown = m_zone.has_value();
    m_zone = zone;
    if (zone) {
        if (!m_preview) {
            m_preview = new NewPaneDropPreview(*zone, fadeUnderSidebar, m_slim, this);
            m_preview->setGeometry(rect());
            // The fade reads its start value from the preview, so a new one has to begin at 0.
            m_preview->setOverallOpacity(0);
            m_preview->show();
        } else {
            m_preview->setZone(*zone);
            m_preview->setFadeUnderSidebar(fadeUnderSidebar);
        }
        if (!wasShown) fadeTo(1);
    } else if (wasShown) {
        fadeTo(0);
    }
}

void OuterDropPreviewView::fadeTo(double opacity)
{
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(120);
        m_fade->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            if (m_preview) m_preview->setOverallOpacity(value.toDouble());
        });
        // The end of a fade-in arrives here too; the zone is set then and the preview stays.
        connect(m_fade, &QVariantAnimation::finished, this, [this] {
            // Faded out: the next drag starts from a fresh preview, ghost-free.
            if (!m_zone && m_preview) {
                delete m_preview;
                m_preview = nullptr;
            }
        });
    }
    m_fade->stop();
    // Starting from the present opacity lets a fade turn round midway without a jump: a zone that
    // returns at 0.4 goes from 0.4 up to 1.
    m_fade->setStartValue(m_preview ? m_preview->overallOpacity() : 0.0);
    m_fade->setEndValue(opacity);
    m_fade->start();
}

void OuterDropPreviewView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_preview) m_preview->setGeometry(rect());
}

} // namespace tamb
