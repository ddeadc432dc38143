#pragma once

#include <QtCore/QPointer>

class QWidget;

namespace tamb {

// Where the keyboard goes when a window that takes it comes and goes: a
// popover, a sheet, an alert, a panel. Without a window manager nothing
// activates another window once the window holding the keyboard is
// unmapped (the display gives the keyboard to its root window, and every
// key is lost), and nothing raises a window over the one it belongs to; so
// the application does both itself. Main thread only.

// Gives the keyboard back when `popup` closes (hides, or goes while shown):
// to `returnTo` and its window. Without `returnTo`, to what held the
// keyboard outside the popup when the popup last showed (or when this was
// called, for a popup already shown), else the window of the popup's
// parent. On the next turn of the event loop, once the popup has gone, and
// only while the keyboard is nowhere else: a window that holds it by then,
// or one opened while the popup was up (the answer's own), keeps it. The
// widget is focused again only while its window has not moved its focus
// elsewhere meanwhile (a click that closed the popup). Each time the popup
// closes, for as long as it lives.
void giveKeyboardBackOnClose(QWidget *popup, QWidget *returnTo = nullptr);

// Makes `window` the one that holds the keyboard, `focus` holding it inside
// (else what the window focuses itself): raised over the window it sits
// over and activated at once; asked again for a short while when the
// display has not given it the keyboard yet (a window just mapped), and
// raised and activated again when the window it sits over shows after it.
void takeKeyboard(QWidget *window, QWidget *focus = nullptr);

// From now on, every modal window of the application (an alert, a sheet, a
// file panel, a message box Qt makes itself) does both as it shows: it
// takes the keyboard, and gives it back to where it was when it closes.
// Installed once for the application's life; a second call does nothing.
void handKeyboardToModalWindows();

// Raises `window` and activates it; while a modal alert or dialog sits over
// it, that one comes up over it and takes the keyboard instead, so that a
// window brought forward never hides the question that blocks it.
void bringWindowForward(QWidget *window);

// Taken when work that gives a view the keyboard a turn or more later is
// asked for (the editor once a tab has shown): whether a window over the
// view's own window has shown since (a form a click opened meanwhile, a
// question) and still does. That window takes the keyboard as it becomes
// active, and the late work leaves it there. Main thread only.
class KeyboardAsk {
public:
    KeyboardAsk();
    // `taker`: the view the late work gives the keyboard to; its own
    // window does not count. Such a window that came while the keyboard
    // was still where it was at the ask (a question the same click raised)
    // gives it to `taker` as it closes: back where it was, it would stay
    // with the view the late work was to take it from (another pane's
    // terminal, while the click made the taker's pane the active one).
    bool windowOpenedSince(QWidget *taker) const;

private:
    unsigned long long m_windowsShown;
    QPointer<QWidget> m_holder;
};


} // namespace tamb
