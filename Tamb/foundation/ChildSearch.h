#pragma once

#include <QtCore/QObject>

#include <vector>

namespace tamb {

// Child lookup by C++ type. Qt's own findChild<T>/findChildren<T> match by
// meta-object, so for a class that declares no meta-object of its own they
// hand back any object of its nearest declared base (every QWidget, say) as
// a T: reading such a "T" reads past the real object. These match with
// dynamic_cast instead, so only real T objects come back. A child is cast
// only once its meta-object says it is of T's nearest class with one: the
// web engine adds objects of a library built without C++ type information,
// and a dynamic_cast of one crashes.
template <typename T>
T *objectOfType(QObject *child)
{
    return T::staticMetaObject.cast(child) ? dynamic_cast<T *>(child) : nullptr;
}

template <typename T>
std::vector<T *> findChildrenOfType(const QObject *parent, Qt::FindChildOptions options = Qt::FindChildrenRecursively)
{
    std::vector<T *> found;
    if (!parent) return found;
    for (QObject *child : parent->findChildren<QObject *>(QString(), options))
        if (T *typed = objectOfType<T>(child)) found.push_back(typed);
    return found;
}

// The first match in Qt's findChild order: the direct children first, then
// each child's own children in turn.
template <typename T>
T *findChildOfType(const QObject *parent, Qt::FindChildOptions options = Qt::FindChildrenRecursively)
{
    if (!parent) return nullptr;
    for (QObject *child : parent->children())
        if (T *typed = objectOfType<T>(child)) return typed;
    if (!(options & Qt::FindChildrenRecursively)) return nullptr;
    for (QObject *child : parent->children())
        if (T *typed = findChildOfType<T>(child, options)) return typed;
    return nullptr;
}

} // namespace tamb
