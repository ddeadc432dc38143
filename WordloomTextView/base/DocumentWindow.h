#pragma once

#include <QPointF>
#include <QWidget>

namespace wordloom {

// A widget that shows a window onto a document larger than a widget may be
// (16,777,215 pixels a side): it knows the document point at its top-left
// corner. What paints into it or places children in it in document
// coordinates subtracts that point.
class DocumentWindow {
public:
    virtual ~DocumentWindow() = default;
    virtual QPointF documentOrigin() const = 0;
};

// The document point at the top-left of `widget`: its own, when it is a
// document window, else (0, 0).
inline QPointF documentOriginOf(const QWidget *widget)
{
    const auto *window = dynamic_cast<const DocumentWindow *>(widget);
    return window ? window->documentOrigin() : QPointF();
}

} // namespace wordloom
