#include "WordloomTextView/textview/SteadyScrollBar.h"

#include <QCoreApplication>
#include <QEvent>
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

void SteadyScrollBar::sliderChange(SliderChange change)
{
    // The change still counts (values, signals, accessibility); only the
    // paint of pixels that stay the same is saved.
    if (!m_painted || !isVisible()) {
        QScrollBar::sliderChange(change);
        return;
    }
    if (change == SliderValueChange) {
        if (look() != *m_painted) QScrollBar::sliderChange(change);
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
    if (!m_painted || look() != *m_painted) update();
    return true;
}

void SteadyScrollBar::paintEvent(QPaintEvent *event)
{
    m_painted = look();
    QScrollBar::paintEvent(event);
}

} // namespace wordloom
