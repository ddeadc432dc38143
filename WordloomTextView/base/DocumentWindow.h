#pragma once

#include <QPointF>
#include <QWidget>

namespace wordloom {

// A widget in a document window that waits for the window to take up what
// it was asked (a place, to be shown, to go): it keeps what it wants and
// takes it up in `takePlace()`.
class DocumentChild {
public:
    virtual ~DocumentChild() = default;
    // Takes up everything asked of the child since it last did.
    virtual void takePlace() = 0;
};

// A widget that shows a window onto a document larger than a widget may be
// (16,777,215 pixels a side): it knows the document point at its top-left
// corner. What paints into it or places children in it in document
// coordinates subtracts that point.
class DocumentWindow {
public:
    virtual ~DocumentWindow() = default;
    virtual QPointF documentOrigin() const = 0;
    // Has `child` take its place: at once, unless the window has reason to
    // let it wait (it does so before it next paints).
    virtual void placeChild(QWidget &, DocumentChild &child) { child.takePlace(); }
};

// The document point at the top-left of `widget`: its own, when it is a
// document window, else (0, 0).
inline QPointF documentOriginOf(const QWidget *widget)
{
    const auto *window = dynamic_cast<const DocumentWindow *>(widget);
    return window ? window->documentOrigin() : QPointF();
}

// Has `child` take its place through its parent's document window, or at
// once in any other parent.
template <typename Child>
void placeInDocument(Child &child)
{
    if (auto *window = dynamic_cast<DocumentWindow *>(child.parentWidget()))
        window->placeChild(child, child);
    else
        child.takePlace();
}

} // namespace wordloom
