#include "foundation/view/WindowGround.h"

#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QRegion>
#include <QtWidgets/QWidget>

namespace tamb::WindowGround {

void stand(QWidget &widget) { widget.setAttribute(Qt::WA_OpaquePaintEvent); }

void paint(QWidget &widget, const QRegion &region)
{
    const QWidget *window = widget.window();
    QPainter painter(&widget);
    // The window's own paint copies its brush in, alpha and all, from the
    // window's origin.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setBrushOrigin(-widget.mapTo(window, QPoint(0, 0)));
    const QBrush ground = window->palette().brush(QPalette::Window);
    for (const QRect &rect : region) painter.fillRect(rect, ground);
}

} // namespace tamb::WindowGround
