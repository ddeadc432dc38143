#pragma once

#include <QtCore/QPointer>

class QWidget;

namespace tamb::shell {

// Gives the keyboard back to the window that had it when one of the
// application's own windows (About, Acknowledgements) came up, once that
// window has closed: without a window manager nothing else activates a
// window then, and the next key would reach none. Main thread only.
class KeyboardReturn {
public:
    // Notes the active window, unless it is `shown` itself (shown again).
    void shown(const QWidget &shown);
    // Once `closed` has gone, activates the noted window when it still
    // shows and `closed` was not shown again meanwhile.
    void closed(const QWidget &closed);

private:
    QPointer<QWidget> m_returnTo;
};

} // namespace tamb::shell
