#pragma once

#include <QtCore/QString>

class QStyle;

namespace tamb {

// The application's style: `name`'s style as QStyleFactory makes it, with
// the overflow icon of toolbars and menu bars read only once it is first
// drawn or measured. Qt reads that icon from an image as each toolbar and
// menu bar is made, and the process's first image read loads every
// image-format plugin: about 7 ms of the main thread before a window's
// first frame, for a button shown only when a bar overflows. Every other
// part of the style is `name`'s own. Null when no style has that name.
QStyle *makeApplicationStyle(const QString &name);

// The name of `style`'s own look: the name QStyleFactory knows it by, that
// of the style it wraps for an application style. Empty for none.
QString styleName(const QStyle *style);

// Whether `style` is an application style of `name` (any case).
bool isApplicationStyle(const QStyle *style, const QString &name);

} // namespace tamb
