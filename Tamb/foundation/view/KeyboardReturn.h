#pragma once

class QWidget;

namespace tamb {

// Gives the keyboard back when `popup` (a sheet, a dialog, a panel that
// takes the keyboard) closes: to `returnTo` (by default what had the
// keyboard when this was called) and its window. Without a window manager
// nothing activates the window below once the popup's window goes, and the
// next key would reach no window at all; so the window is activated again
// and the widget focused, on the next turn of the event loop, once the
// popup has gone. Nothing is done when another window of the application
// has the keyboard by then, or when the window or the widget has gone or
// is hidden. Each time the popup hides, for as long as it lives.
void giveKeyboardBackOnClose(QWidget *popup, QWidget *returnTo = nullptr);

} // namespace tamb
