#pragma once

#include <QtCore/QPointF>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

namespace tamb {

// A press becomes a drag once the pointer is more than 3 points from where
// it went down.
inline bool movedPastPressSlop(QPointF pressedAt, QPointF now)
{
    const QPointF moved = now - pressedAt;
    return moved.x() * moved.x() + moved.y() * moved.y() > 9;
}

// Hands the window that holds `widget` to the window manager to move, as a
// drag on a title bar does.
inline void startWindowMove(QWidget *widget)
{
    QWidget *window = widget->window();
    if (window && window->windowHandle()) window->windowHandle()->startSystemMove();
}

} // namespace tamb
