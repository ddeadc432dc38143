#pragma once

#include <QColor>

namespace tamb {

// The editor's base colours for an appearance: the syntax theme's own
// background and text colours when it has them.
struct EditorPalette {
    static QColor background(bool dark);
    static QColor foreground(bool dark);
};

} // namespace tamb
