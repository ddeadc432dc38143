/*
 * Supplies the canvas colours and treats a widget as dark when its window colour's lightness is
 * below 128.
 */
#include "window/view/root/WindowCanvas.h"

#include <QtWidgets/QWidget>

namespace tamb {

QColor editorCanvasColor(bool dark)
{
    return dark ? QColor(0x28, 0x2c, 0x34) : QColor(0xef, 0xf1, 0xf5);
}

bool isDarkScheme(const QWidget &widget)
{
    return widget.palette().color(QPalette::Window).lightness() < 128;
}

} // namespace tamb
