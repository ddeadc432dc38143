#pragma once

// Whether a top-level window's backing store, once its pending repaints
// have run, holds the same pixels as a fresh paint of the whole window: the
// check that a partial repaint (a frame of live ink, a caret step) left the
// screen as a paint from nothing would draw it. False when the backing store
// is not an image (a platform other than offscreen or xcb's image store).
// Header only, for the tests that link Qt's widgets.

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QBackingStore>
#include <QtGui/QImage>
#include <QtGui/QPaintDevice>
#include <QtWidgets/QWidget>

namespace tamb::testing {

inline bool shownAsFresh(QWidget &window)
{
    QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
    QBackingStore *store = window.backingStore();
    if (!store || !store->paintDevice() || store->paintDevice()->devType() != QInternal::Image) return false;
    const auto *shown = static_cast<const QImage *>(store->paintDevice());
    const QImage drawn = shown->copy(QRect(QPoint(0, 0), window.size())).convertToFormat(QImage::Format_RGB32);
    return drawn == window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace tamb::testing
