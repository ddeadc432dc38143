#pragma once

// What an object Qt hands over is, asked without touching the object.
//
// Code that is handed any object of the process (an event filter on the
// application, an accessibility factory, a walk over the objects a view
// holds) meets the web engine's render items, and their library is built
// without C++ type information. A dynamic_cast of one crashes; a member
// call on one through QObject, even isWidgetType() (and so
// qobject_cast<QWidget *>, which Qt answers with it), fails a sanitizer
// build's type check. These ask the object's meta-object inside Qt
// (QMetaObject::cast), and give back only an object of the class asked for.

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

namespace tamb {

// `object` as a widget; null for any other object.
inline QWidget *asWidget(QObject *object)
{
    return static_cast<QWidget *>(QWidget::staticMetaObject.cast(object));
}

// `object` as a window (a QWindow); null for any other object.
inline QWindow *asWindow(QObject *object)
{
    return static_cast<QWindow *>(QWindow::staticMetaObject.cast(object));
}

// For an accessibility factory (QAccessible::installFactory): `object` as a
// `View`, or null. Qt asks a factory once for each class of an object's
// meta-object chain, from the object's own class up, and names the class;
// only under the name of `View`'s meta-object (that of its nearest class
// with one, a Qt widget class) can the object be a `View`, and only then is
// it looked at.
template <class View>
View *accessibleViewOf(const QString &className, QObject *object)
{
    if (!object || className != QLatin1String(View::staticMetaObject.className())) return nullptr;
    return dynamic_cast<View *>(object);
}

} // namespace tamb
