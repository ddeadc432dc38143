#pragma once

// A drag over a real window as the window system delivers one: enter,
// moves and a drop (or a leave), each to the widget under its point that
// takes drops, a change of widget leaving the one before.

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDragLeaveEvent>
#include <QtGui/QDragMoveEvent>
#include <QtGui/QDropEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <vector>

namespace tamb::shell {

struct WindowDrag {
    QWidget *window = nullptr;
    QPointer<QWidget> hovered;

    // The widget a drag at a window point reaches, as Qt picks it: the
    // deepest one there that takes drops.
    QWidget *dropTargetAt(QPoint windowPoint) const
    {
        QWidget *target = window->childAt(windowPoint);
        while (target && !target->acceptDrops()) target = target->parentWidget();
        return target;
    }
    // Enters at the first window point, moves through each, then drops at
    // the last one (`drop`) or stays hovering. Answers whether the last
    // move, or the drop, was taken.
    bool drag(const QMimeData &data, const std::vector<QPoint> &points, bool drop)
    {
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        bool taken = false;
        for (const QPoint &point : points) {
            QWidget *target = dropTargetAt(point);
            if (!target) return false;
            const QPoint local = target->mapFrom(window, point);
            if (target != hovered) {
                if (hovered) {
                    QDragLeaveEvent leave;
                    QApplication::sendEvent(hovered, &leave);
                }
                hovered = target;
                QDragEnterEvent enter(local, actions, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(target, &enter);
            }
            QDragMoveEvent move(local, actions, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            taken = move.isAccepted() && move.dropAction() != Qt::IgnoreAction;
        }
        if (!drop) return taken;
        QDropEvent dropped(hovered->mapFrom(window, points.back()), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(hovered, &dropped);
        hovered = nullptr;
        return dropped.isAccepted();
    }
    void leave()
    {
        if (!hovered) return;
        QDragLeaveEvent leave;
        QApplication::sendEvent(hovered, &leave);
        hovered = nullptr;
    }
};

} // namespace tamb::shell
