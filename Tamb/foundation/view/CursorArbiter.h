#pragma once

#include <QtCore/QObject>
#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/qnamespace.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace tamb {

class Clock;
class DispatchQueue;
class WorkItem;

// The one process-wide decision of the mouse cursor. It watches the mouse,
// wheel and modifier events of every window, finds the window and the view
// under the pointer, asks the views there which cursor they claim (a
// CursorProviding view first, else a view's own cursor, as text views and
// split handles set theirs), and stamps the answer as the application's
// override cursor. It also keeps the cursor steady while content scrolls
// under a resting pointer, while a button is held, and while a menu is open
// (then it stands aside and the menu's own cursor shows).
//
// Another party's override cursor (a platform drag's, a busy cursor) is
// never touched: the arbiter stamps only while its own is on top.
//
// Made on first use, installed once at launch, never torn down. Main
// thread only.
class CursorArbiter final : public QObject {
public:
    enum class Source { None, Provider, Standard, Overlay, Web };
    struct Claim {
        QWidget *hit = nullptr;
        std::optional<Qt::CursorShape> cursor;
        Source source = Source::None;
    };

    // What the arbiter reads of the desktop; tests replace it.
    struct Environment {
        std::function<QPoint()> pointer;                 // global position
        std::function<Qt::MouseButtons()> buttons;       // held now
        std::function<bool()> applicationActive;
        Clock *clock = nullptr;                          // null: the system clock
        DispatchQueue *queue = nullptr;                  // null: the main queue
    };

    static CursorArbiter &shared();

    // Installs the event watch; a second call does nothing.
    void install();
    bool installed() const { return m_installed; }
    // Takes the event watch away and forgets every hold, freeze, menu count
    // and stamp, dropping its own override cursor; for tests, which each
    // start from a fresh arbiter.
    void uninstall();
    void setEnvironment(Environment environment);

    // Decides and stamps the cursor now. `onlyClaims`: over a plain area,
    // or an overlay's claim, the cursor stays as it is.
    void refreshCursor(bool onlyClaims);
    // One refresh on the next turn of the main queue; requests before it
    // runs merge, `onlyClaims` only while every request passed it.
    void setNeedsRefresh(bool onlyClaims);
    bool refreshScheduled() const { return m_resolveScheduled; }
    // Stamps a cursor (the window it is meant for may be null).
    void applyCursor(Qt::CursorShape cursor, QWidget *window = nullptr);

    // A cursor that overrides every decision while set (a held button, a
    // drag). Cleared at a release with no button down.
    std::optional<Qt::CursorShape> held;
    // The cursor to stamp again while the left button stays down; the wait
    // below polls it.
    std::function<Qt::CursorShape()> heldWhileMouseDown;
    // Waits for the left button to come up (polling every 0.03 s, stamping
    // `heldWhileMouseDown` meanwhile), then drops the provider and `held`,
    // refreshes, and runs `completion`. The wait also ends when the
    // application loses the focus or a platform drag returns, so a release
    // Qt never saw leaves no stuck cursor.
    void holdWhileMouseDown(std::function<void()> completion);
    bool waitingForMouseUp() const { return bool(m_holdWait); }
    // A platform drag (QDrag::exec) has returned: its button is up.
    void dragReturned();

    // The cursor frozen while content scrolls under the pointer.
    const std::optional<Qt::CursorShape> &scrollFreeze() const { return m_scrollFreeze; }

    // Views that claim cursors without taking the mouse (they adopt
    // CursorOverlayClaiming); a view adds itself when it enters a window,
    // and leaves by going away.
    static void registerOverlayClaimer(QWidget *view);

    // What lies under a point, and what it claims.
    QWidget *windowUnderMouse(QPoint global) const;
    Claim resolveClaim(QWidget *window, QPoint windowPos) const;

    // State, for tests and the window's diagnostics.
    std::optional<Qt::CursorShape> lastStamped() const { return m_lastStamped; }
    int menusTracking() const { return m_menusTracking; }
    int eventResolves() const { return m_eventResolves; }
    int freezeBegins() const { return m_freezeBegins; }
    bool holdTimerRunning() const { return bool(m_holdTimer); }
    // The override cursor the arbiter has on the application's stack.
    bool stampsOverride() const { return m_pushed; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CursorArbiter();
    double now() const;
    QPoint pointer() const;
    Qt::MouseButtons buttons() const;
    void holdOnMouseDown(QWidget *window, QPoint windowPos);
    void updateHoldTimer();
    void holdTimerFired();
    void pollHold();
    void finishHold();
    void beginScrollFreeze();
    void scheduleFreezeSweep();
    void sweepScrollFreeze();
    void endScrollFreeze();
    void menuShown();
    void menuHidden();
    void standAside();
    std::optional<Qt::CursorShape> overlayClaim(QWidget *window, QWidget *hit, QPoint windowPos) const;
    bool ownsTopOverride() const;

    bool m_installed = false;
    Environment m_env;
    std::optional<Qt::CursorShape> m_lastStamped;
    double m_lastScrollEvent = -1e9;
    double m_lastPointerMove = -1e9;
    std::optional<Qt::CursorShape> m_scrollFreeze;
    int m_freezeBegins = 0;
    bool m_sweepScheduled = false;
    int m_menusTracking = 0;
    bool m_resolveScheduled = false;
    bool m_scheduledOnlyClaims = false;
    int m_eventResolves = 0;
    bool m_pushed = false;
    Qt::CursorShape m_pushedShape = Qt::ArrowCursor;
    std::shared_ptr<WorkItem> m_holdTimer;
    std::shared_ptr<WorkItem> m_holdWait;
    std::vector<std::function<void()>> m_holdCompletions;
    std::shared_ptr<CursorArbiter *> m_self;
};

// What drags use: holds the arrow (or the drag-copy cursor while a copy is
// allowed and a copy modifier is held) until the left button comes up,
// then runs `done` once. A second call while one waits replaces the cursor
// provider and joins that wait.
void holdDragCursorUntilMouseUp(std::function<void()> done = {});

} // namespace tamb
