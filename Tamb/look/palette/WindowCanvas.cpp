/*
 * Splits the window colour's 0 to 255 lightness: 127 is dark, 128 light.
 */
#include "look/palette/WindowCanvas.h"

#include <QtWidgets/QWidget>

namespace tamb {

bool isDarkScheme(const QWidget &widget)
{
    return widget.palette().color(QPalette::Window).lightness() < 128;
}

} // namespace tamb
