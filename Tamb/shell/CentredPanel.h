#pragma once

// How the application's own panels (About Tamb, Acknowledgements) come to
// the front: centred on their screen, shown over the other windows with
// the keyboard, which goes back to where it was when the panel closes.

#include "foundation/view/KeyboardReturn.h"

#include <QtCore/QPoint>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QWidget>

namespace tamb::shell {

inline void showCentredPanel(QWidget *panel)
{
    if (QScreen *screen = panel->screen() ? panel->screen() : QGuiApplication::primaryScreen())
        panel->move(screen->availableGeometry().center() - QPoint(panel->width() / 2, panel->height() / 2));
    giveKeyboardBackOnClose(panel);
    panel->show();
    panel->raise();
    panel->activateWindow();
}

} // namespace tamb::shell
