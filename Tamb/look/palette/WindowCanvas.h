#pragma once

class QWidget;

namespace tamb {

// Whether a widget is shown dark: its palette's window colour is a dark
// one. The canvas colour itself is EditorPalette::background.
bool isDarkScheme(const QWidget &widget);

} // namespace tamb
