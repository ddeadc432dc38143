#include "foundation/view/KeyboardReturn.h"

#include "foundation/ChildSearch.h"
#include "foundation/view/ObjectKinds.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

namespace tamb {

namespace {

// The offscreen platform has no stacking and says so on every call.
void raiseWindow(QWidget *window)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) window->raise();
}

// The window `window` sits over, if any: its parent's.
QWidget *ownerWindow(const QWidget *window)
{
    return window->parentWidget() ? window->parentWidget()->window() : nullptr;
}

// Windows a user works in or answers: menus, tool tips and splash screens
// come and go by themselves.
bool isWorkingWindow(const QWidget *window)
{
    const Qt::WindowType type = window->windowType();
    return window->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

// Whether a working window has shown since `before` was taken (other than
// `window` and `popup`): one the closed popup's answer opened.
bool openedSince(const std::vector<QPointer<QWidget>> &before, const QWidget *window, const QWidget *popup)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top == popup || top == window || !isWorkingWindow(top)) continue;
        bool old = false;
        for (const QPointer<QWidget> &each : before) old = old || each == top;
        if (!old) return true;
    }
    return false;
}

// Activates `window`, and focuses `focus` in it unless the window's focus
// moved since the popup showed (`focusBefore`): a click that closed the
// popup chose where it goes.
void handBack(QWidget *window, QWidget *focus, const QWidget *popup, const QWidget *focusBefore)
{
    window->activateWindow();
    QWidget *now = window->focusWidget();
    const bool focusMoved = now && now != focusBefore && !(popup && now->window() == popup);
    if (focus && !focusMoved && focus->window() == window && focus->isVisible() && focus->isEnabled())
        focus->setFocus(Qt::ActiveWindowFocusReason);
}

// For a short while after a popup closed with its window holding the
// keyboard: when the keyboard goes to no window of the application and
// stays there for a turn, the window takes it back. A window that takes it
// meanwhile, or one that opened since the popup showed, keeps it.
class LateLossWatch final : public QObject {
public:
    static void watch(QWidget *window, QWidget *focus, std::vector<QPointer<QWidget>> before, QWidget *focusBefore)
    {
        for (QObject *child : window->children())
            if (auto *old = dynamic_cast<LateLossWatch *>(child)) old->deleteLater();
        new LateLossWatch(window, focus, std::move(before), focusBefore);
    }

private:
    LateLossWatch(QWidget *window, QWidget *focus, std::vector<QPointer<QWidget>> before, QWidget *focusBefore)
        : QObject(window), m_window(window), m_focus(focus), m_before(std::move(before)), m_focusBefore(focusBefore)
    {
        QTimer::singleShot(600, this, [this] { deleteLater(); });
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
            if (QApplication::activeWindow()) return;
            QTimer::singleShot(0, this, [this] {
                if (QApplication::activeWindow() || !m_window->isVisible() || m_window->isMinimized()) return;
                if (QApplication::activeModalWidget() || openedSince(m_before, m_window, nullptr)) return;
                handBack(m_window, m_focus, nullptr, m_focusBefore);
                deleteLater();
            });
        });
    }

    QWidget *m_window;
    QPointer<QWidget> m_focus;
    std::vector<QPointer<QWidget>> m_before;
    QPointer<QWidget> m_focusBefore;
};

class KeyboardReturn final : public QObject {
public:
    KeyboardReturn(QWidget *popup, QWidget *returnTo, bool fixed) : QObject(popup), m_popup(popup), m_fixed(fixed)
    {
        note(returnTo);
        m_shown = popup->isVisible();
        if (m_shown) noteWindows();
        popup->installEventFilter(this);
    }
    // A popup deleted while it shows goes without a hide of its own.
    ~KeyboardReturn() override
    {
        if (m_shown) giveBack(true);
    }
    // From now on, back to `returnTo`, whatever holds the keyboard when the
    // popup shows.
    void returnTo(QWidget *returnTo)
    {
        m_fixed = true;
        note(returnTo);
    }
    // Whether the popup shows and gives the keyboard back to `place`, which
    // held it when the popup came (not a place named for it).
    bool returnsTo(const QWidget *place) const { return m_shown && !m_fixed && place && m_focus == place; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_popup) return false;
        if (event->type() == QEvent::Show && !m_shown) {
            m_shown = true;
            if (!m_fixed) {
                // A window can hold the keyboard with no view focused in it
                // (About, whose pill takes no focus): then that window.
                QWidget *focused = QApplication::focusWidget();
                if (!focused) focused = QApplication::activeWindow();
                if (focused && focused->window() != m_popup) note(focused);
            }
            noteWindows();
        } else if (event->type() == QEvent::Hide && m_shown) {
            m_shown = false;
            giveBack(false);
        }
        return false;
    }

private:
    void note(QWidget *returnTo)
    {
        // What lies in the popup itself is no place to come back to.
        if (returnTo && returnTo->window() == m_popup) returnTo = nullptr;
        if (!returnTo) returnTo = ownerWindow(m_popup);
        m_window = returnTo ? returnTo->window() : nullptr;
        m_focus = returnTo && returnTo != m_window ? returnTo : nullptr;
        if (!m_focus && m_window) m_focus = m_window->focusWidget();
    }
    void noteWindows()
    {
        m_windowFocus = m_window ? m_window->focusWidget() : nullptr;
        m_windowsBefore.clear();
        for (QWidget *top : QApplication::topLevelWidgets())
            if (isWorkingWindow(top)) m_windowsBefore.emplace_back(top);
    }

    // `gone`: the popup is being deleted, and no longer to be looked at.
    void giveBack(bool gone) const
    {
        if (!m_window) return;
        QTimer::singleShot(0, m_window, [window = m_window, focus = m_focus, popup = QPointer<QWidget>(gone ? nullptr : m_popup),
                                          before = m_windowsBefore, focusBefore = m_windowFocus] {
            if (!window || !window->isVisible() || window->isMinimized()) return;
            // A window that holds the keyboard keeps it, unless it is the
            // closed popup itself (the display has not told us yet).
            QWidget *active = QApplication::activeWindow();
            if (active == window) {
                // Back already, it can still be lost a moment later: a
                // click on a menu's item asked the display to activate the
                // menu, and that activation lands once the menu has gone,
                // leaving the keyboard in no window at all.
                LateLossWatch::watch(window, focus, before, focusBefore);
                return;
            }
            if (active && active != popup && active->isVisible()) return;
            // A modal window over another one (a question the answer raised)
            // keeps the keyboard it is about to take.
            if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != window && modal != popup) return;
            // Opened while the popup was up: the answer's own window.
            if (openedSince(before, window, popup)) return;
            handBack(window, focus, popup, focusBefore);
        });
    }

    QWidget *m_popup;
    bool m_fixed;
    bool m_shown = false;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
    // What the window focused when the popup showed, and the windows then
    // up: a focus or a window that differs at the close was the user's.
    QPointer<QWidget> m_windowFocus;
    std::vector<QPointer<QWidget>> m_windowsBefore;
};

// Keeps asking for the keyboard on behalf of a window that should hold it:
// for a short while after it was asked for, and when the window it sits
// over shows after it (without a window manager, that one would cover it).
class KeyboardClaim final : public QObject {
public:
    static KeyboardClaim *of(QWidget *window)
    {
        if (auto *found = findChildOfType<KeyboardClaim>(window, Qt::FindDirectChildrenOnly)) return found;
        return new KeyboardClaim(window);
    }

    void claim(QWidget *focus)
    {
        m_focus = focus;
        watchOwner();
        m_attempts = 0;
        ask();
        if (!m_retry.isActive()) m_retry.start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_owner && event->type() == QEvent::Show && m_window->isVisible())
            // Once the owner's own showing (and raising) has run its course.
            QTimer::singleShot(0, this, [this] {
                if (!m_window->isVisible()) return;
                raiseWindow(m_window);
                claim(m_focus);
            });
        return false;
    }

private:
    explicit KeyboardClaim(QWidget *window) : QObject(window), m_window(window)
    {
        m_retry.setInterval(25);
        connect(&m_retry, &QTimer::timeout, this, [this] {
            // A button held is the user clicking into a window: that window
            // keeps the keyboard, however the claim's asking stood.
            if (!m_window->isVisible() || m_window->isActiveWindow() || ++m_attempts > 20 || !keyboardIsFree()
                || QGuiApplication::mouseButtons() != Qt::NoButton) {
                m_retry.stop();
                return;
            }
            ask();
        });
    }
    void watchOwner()
    {
        QWidget *owner = ownerWindow(m_window);
        if (owner == m_owner) return;
        if (m_owner) m_owner->removeEventFilter(this);
        m_owner = owner;
        if (m_owner) m_owner->installEventFilter(this);
    }
    // Nobody else holds the keyboard: no window, or the one this sits over
    // (blocked by it), or a window that has gone.
    bool keyboardIsFree() const
    {
        QWidget *active = QApplication::activeWindow();
        return !active || active == m_window || active == m_owner || !active->isVisible();
    }
    void ask()
    {
        if (m_focus && m_focus->window() == m_window) m_focus->setFocus(Qt::ActiveWindowFocusReason);
        m_window->activateWindow();
    }

    QWidget *m_window;
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_focus;
    QTimer m_retry;
    int m_attempts = 0;
};

// Hands each modal window the keyboard as it shows, and gives it back as
// it closes.
class ModalWindowWatch final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Every object's events pass here, the web engine's render items'
        // among them: asked through its meta-object only.
        QWidget *window = event->type() == QEvent::Show ? asWidget(watched) : nullptr;
        if (!window || !window->isWindow() || !window->isModal() || !isWorkingWindow(window)) return false;
        giveKeyboardBackOnClose(window);
        // Once its own showing has chosen the view that holds the keyboard.
        QTimer::singleShot(0, window, [window] {
            if (window->isVisible()) takeKeyboard(window);
        });
        return false;
    }
};

KeyboardReturn *keyboardReturnOf(QWidget *popup)
{
    return findChildOfType<KeyboardReturn>(popup, Qt::FindDirectChildrenOnly);
}

} // namespace

void giveKeyboardBackOnClose(QWidget *popup, QWidget *returnTo)
{
    if (!popup) return;
    // One way back per popup: a named place replaces the one noted before.
    if (KeyboardReturn *existing = keyboardReturnOf(popup)) {
        if (returnTo) existing->returnTo(returnTo);
        return;
    }
    const bool fixed = returnTo != nullptr;
    QWidget *holder = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    new KeyboardReturn(popup, returnTo ? returnTo : holder, fixed);
}

namespace {

// The count of windows shown when this window last showed.
constexpr const char *shownAtProperty = "tambShownAt";

// Counts the working windows as they show, and marks each with the count.
class WindowShowCounter final : public QObject {
public:
    using QObject::QObject;
    unsigned long long shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (QWidget *window = asWidget(watched); window && window->isWindow() && isWorkingWindow(window))
                window->setProperty(shownAtProperty, ++shown);
        return false;
    }
};

WindowShowCounter &windowShows()
{
    static QPointer<WindowShowCounter> counter;
    if (!counter) {
        counter = new WindowShowCounter(qApp);
        qApp->installEventFilter(counter);
    }
    return *counter;
}

} // namespace

KeyboardAsk::KeyboardAsk() : m_windowsShown(windowShows().shown), m_holder(QApplication::focusWidget()) {}

bool KeyboardAsk::windowOpenedSince(QWidget *taker) const
{
    const QWidget *takersWindow = taker ? taker->window() : nullptr;
    if (!takersWindow) return false;
    bool opened = false;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top == takersWindow || ownerWindow(top) != takersWindow || !top->isVisible() || !isWorkingWindow(top) ||
            top->property(shownAtProperty).toULongLong() <= m_windowsShown)
            continue;
        opened = true;
        if (KeyboardReturn *back = keyboardReturnOf(top); back && m_holder && m_holder != taker && back->returnsTo(m_holder))
            back->returnTo(taker);
    }
    return opened;
}

void handKeyboardToModalWindows()
{
    static QPointer<ModalWindowWatch> watch;
    if (watch || !qApp) return;
    watch = new ModalWindowWatch(qApp);
    qApp->installEventFilter(watch);
}

void takeKeyboard(QWidget *window, QWidget *focus)
{
    if (!window) return;
    window = window->window();
    if (!window->isVisible()) return;
    raiseWindow(window);
    KeyboardClaim::of(window)->claim(focus);
}

void bringWindowForward(QWidget *window)
{
    if (!window) return;
    window = window->window();
    raiseWindow(window);
    // The question over it, if one is up: the active modal window when it
    // is one of them.
    QWidget *question = nullptr;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top == window || !top->isVisible() || !top->isModal()) continue;
        const bool over = top->windowModality() == Qt::ApplicationModal || ownerWindow(top) == window;
        if (!over) continue;
        raiseWindow(top);
        if (!question || top == QApplication::activeModalWidget()) question = top;
    }
    if (question) {
        raiseWindow(question);
        takeKeyboard(question);
        return;
    }
    window->activateWindow();
}

} // namespace tamb
