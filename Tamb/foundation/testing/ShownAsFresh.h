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
#include <QtGui/QScreen>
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

// Whether the screen shows the top-level `window` as a fresh paint of the
// whole window draws it (the screen's own grab of the window against it).
inline bool screenShowsAFreshDrawing(QWidget &window)
{
    const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
    const QImage fresh = window.grab().toImage().convertToFormat(shown.format());
    return shown == fresh;
}

} // namespace tamb::testing
