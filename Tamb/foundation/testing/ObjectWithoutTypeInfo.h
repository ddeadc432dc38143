#pragma once

#include <QtCore/QObject>

namespace tamb::testing {

// An object of a class compiled without C++ type information, as the web
// engine's render items are: its vtable has no type_info, so a
// dynamic_cast of it crashes, and a sanitizer build flags a member call on
// it. The object is `parent`'s child (or the caller's to delete).
QObject *makeObjectWithoutTypeInfo(QObject *parent = nullptr);

} // namespace tamb::testing
