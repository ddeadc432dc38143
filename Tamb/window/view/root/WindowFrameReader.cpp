#include "window/view/root/WindowFrameReader.h"

namespace tamb {

WindowFrameReader::WindowFrameReader(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // It draws nothing, so it takes no paints either: it covers a whole
    // editor column, and every key's rows would be drawn through it too.
    setUpdatesEnabled(false);
}

void WindowFrameReader::report()
{
    if (!m_onChange || !isVisible()) return;
    QWidget *top = window();
    if (!top || top == this) return;
    const QPoint origin = mapTo(top, QPoint(0, 0));
    m_onChange(toWindowCoordinates(FrameRect{double(origin.x()), double(origin.y()), double(width()), double(height())},
                                   double(top->height())));
}

void WindowFrameReader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    report();
}

void WindowFrameReader::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    report();
}

void WindowFrameReader::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    report();
}

} // namespace tamb
