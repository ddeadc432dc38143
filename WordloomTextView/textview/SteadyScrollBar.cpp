#include "WordloomTextView/textview/SteadyScrollBar.h"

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
    if (m_painted && isVisible() && look() == *m_painted) return;
    QScrollBar::sliderChange(change);
}

void SteadyScrollBar::paintEvent(QPaintEvent *event)
{
    m_painted = look();
    QScrollBar::paintEvent(event);
}

} // namespace wordloom
