#include "WordloomTextView/textview/SteadyScrollBar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QStyle>
#include <QStyleOptionSlider>

namespace wordloom {

SteadyScrollBar::SteadyScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent) {}

SteadyScrollBar::Look SteadyScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return Look{style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum(), minimum() < maximum()};
}

QRect SteadyScrollBar::changedArea(const Look &from, const Look &to) const
{
    // Ends that enable or disable their arrows, or a bar that starts or
    // stops scrolling, change the whole bar; a slider that only moved or
    // grew changes where it was and where it is now (its frame and shadow
    // reach a pixel past its rectangle).
    if (from.atMinimum != to.atMinimum || from.atMaximum != to.atMaximum || from.scrolls != to.scrolls)
        return rect();
    return from.slider.united(to.slider).adjusted(-2, -2, 2, 2).intersected(rect());
}

void SteadyScrollBar::sliderChange(SliderChange change)
{
    // The change still counts (values, signals, accessibility); only the
    // paint of pixels that stay the same is saved.
    if (!m_painted || !isVisible()) {
        QScrollBar::sliderChange(change);
        return;
    }
    if (change == SliderValueChange) {
        if (const Look now = look(); now != *m_painted) update(changedArea(*m_painted, now));
        return;
    }
    // A range is often set a step before the value that goes with it (a
    // Return on the last line in view grows the range, and the scroll that
    // follows the caret comes a few events later): between the two the bar
    // looks as if it left its end. The look is compared once the events
    // already waiting are handled, as the window's own paint request is.
    if (look() == *m_painted || m_lookCheckPosted) return;
    m_lookCheckPosted = true;
    QCoreApplication::postEvent(this, new QEvent(lookCheckEvent()), Qt::LowEventPriority);
}

QEvent::Type SteadyScrollBar::lookCheckEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool SteadyScrollBar::event(QEvent *event)
{
    if (event->type() != lookCheckEvent()) return QScrollBar::event(event);
    m_lookCheckPosted = false;
    if (!m_painted) update();
    else if (const Look now = look(); now != *m_painted) update(changedArea(*m_painted, now));
    return true;
}

void SteadyScrollBar::paintEvent(QPaintEvent *event)
{
    // A paint for another reason (a sibling's exposure) may cover only part
    // of what changed since the last one: the rest is drawn next.
    const Look now = look();
    if (m_painted && now != *m_painted) {
        const QRegion rest = QRegion(changedArea(*m_painted, now)) - event->region();
        if (!rest.isEmpty()) update(rest);
    }
    m_painted = now;
    QScrollBar::paintEvent(event);
}

} // namespace wordloom
