#pragma once

#include <QtGui/QColor>

class QWidget;

namespace tamb {

// The editor canvas behind every pane, in the light and dark schemes (the
// default themes' backgrounds), and whether a widget is shown dark: its
// palette's window colour is a dark one.
QColor editorCanvasColor(bool dark);
bool isDarkScheme(const QWidget &widget);

} // namespace tamb
