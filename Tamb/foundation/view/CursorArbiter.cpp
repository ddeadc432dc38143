/*
 * Turns application-wide input events into one override cursor. The event filter reacts to events
 * as they reach a platform window, then refreshes at once, on a later queue turn, or both. A
 * refresh gives way first to open menus, then to a held cursor, then to a scroll freeze, and only
 * after these looks up the window and its claim and stamps the result. Delayed work holds a weak
 * reference to a shared token, so replacing the token cancels it. The filter returns false on
 * every path, so widgets still receive the events.
 */
#include "foundation/view/CursorArbiter.h"

#include "foundation/Clock.h"
#include "foundation/CursorProviding.h"
#include "foundation/Dispatch.h"
#include "foundation/view/CursorClaim.h"
#include "foundation/view/ObjectKinds.h"
#include "foundation/panes/TabTransfer.h"

#include <QtGui/QCursor>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <chrono>

namespace tamb {

namespace {

using namespace std::chrono_literals;

std::vector<QPointer<QWidget>> overlayClaimers() { return CursorClaimRegistry::views(); }

bool isWebView(const QWidget *widget)
{
    // Climbing the meta-object chain by class name makes subclasses of the web view count too,
    // without including the web engine's headers.
    for (const QMetaObject *meta = widget->metaObject(); meta; meta = meta->superClass())
        if (qstrcmp(meta->className(), "QWebEngineView") == 0) return true;
    return false;
}

bool insideWebView(const QWidget *widget)
{
    // The hit view is the deepest child at the point, which may be a widget inside the web view,
    // so its ancestors are tested as well.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (isWebView(w)) return true;
    return false;
}

bool isMouse(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return true;
    default:
        return false;
    }
}

bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr;
}

// A window's rank under the pointer: popups and tool tips above windows
// kept on top above the rest; then panels; then the active window; then the
// main window.
struct Rank {
    int level = 0;
    bool panel = false;
    bool key = false;
    bool main = false;
    // The defaulted comparison goes through the members in the order they are declared, so that
    // order is the ranking. A plain window kept on top (level 1, the rest false) beats an active
    // main window (level 0, key and main true). Reordering the fields changes which window wins.
    auto operator<=>(const Rank &) const = default;
};

Rank rankOf(const QWidget &window)
{
    Rank rank;
    const Qt::WindowType type = window.windowType();
    if (type == Qt::Popup || type == Qt::ToolTip) rank.level = 2;
    else if (window.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) rank.level = 1;
    rank.panel = type == Qt::Tool || type == Qt::Dialog || type == Qt::Sheet;
    rank.key = window.isActiveWindow();
    rank.main = qobject_cast<const QMainWindow *>(&window) != nullptr;
    return rank;
}

bool isOpaque(const QWidget &window) { return !window.testAttribute(Qt::WA_TranslucentBackground); }

bool visibleAt(const QWidget *view, QWidget *window, QPoint windowPos)
{
    // A parent clips its children, so the point must lie inside each ancestor up to the window,
    // not just inside the view: a row scrolled out of its viewport fails here. The window must be
    // an ancestor of the view for mapFrom to work, and overlayClaim checks that before calling.
    for (const QWidget *w = view; w; w = w->parentWidget()) {
        if (!w->isVisible() || w->windowOpacity() <= 0) return false;
        if (!w->rect().contains(w->mapFrom(window, windowPos))) return false;
        if (w == window) return true;
    }
    return true;
}

} // namespace

CursorArbiter &CursorArbiter::shared()
{
    static CursorArbiter *arbiter = new CursorArbiter;
    return *arbiter;
}

// The token points at the arbiter but does not own it. Callbacks lock a weak reference to it
// before they touch any member.
CursorArbiter::CursorArbiter() : m_self(std::make_shared<CursorArbiter *>(this)) {}

void CursorArbiter::install()
{
    if (m_installed || !qApp) return;
    m_installed = true;
    qApp->installEventFilter(this);
}

void CursorArbiter::uninstall()
{
    if (qApp) qApp->removeEventFilter(this);
    m_installed = false;
    held.reset();
    heldWhileMouseDown = nullptr;
    if (m_holdWait) m_holdWait->cancel();
    if (m_holdTimer) m_holdTimer->cancel();
    m_holdWait.reset();
    m_holdTimer.reset();
    // Waiting completions are dropped here without being run, unlike in finishHold.
    m_holdCompletions.clear();
    m_scrollFreeze.reset();
    m_sweepScheduled = false;
    m_menusTracking = 0;
    m_lastStamped.reset();
    // This has to come before m_pushed is cleared: standAside pops the override only while
    // m_pushed is true, so the other order would leave the cursor on the application's stack.
    standAside();
    m_pushed = false;
    // Work already queued finds a new generation and does nothing.
    m_self = std::make_shared<CursorArbiter *>(this);
    m_resolveScheduled = false;
}

void CursorArbiter::setEnvironment(Environment environment)
{
    m_env = std::move(environment);
    // The stamps were taken on the old clock.
    m_lastScrollEvent = m_lastPointerMove = -1e9;
}

double CursorArbiter::now() const
{
    Clock &clock = m_env.clock ? *m_env.clock : Clock::system();
    return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

QPoint CursorArbiter::pointer() const { return m_env.pointer ? m_env.pointer() : QCursor::pos(); }

Qt::MouseButtons CursorArbiter::buttons() const
{
    return m_env.buttons ? m_env.buttons() : QGuiApplication::mouseButtons();
}

void CursorArbiter::registerOverlayClaimer(QWidget *view) { CursorClaimRegistry::add(view); }

// ---- Deciding ----

QWidget *CursorArbiter::windowUnderMouse(QPoint global) const
{
    // The platform windows, not every top-level widget: listing widgets
    // walks all the application's widgets.
    QWidget *best = nullptr;
    Rank bestRank;
    bool tie = false;
    int candidates = 0;
    for (QWindow *handle : QGuiApplication::topLevelWindows()) {
        if (!handle->isVisible() || !handle->frameGeometry().contains(global)) continue;
        // A platform window that belongs to no widget gives null here and is passed over.
        QWidget *window = QWidget::find(handle->winId());
        if (!window || !window->isWindow()) continue;
        ++candidates;
        const Rank rank = rankOf(*window);
        if (!best || rank > bestRank) {
            best = window;
            bestRank = rank;
            // A higher rank settles an earlier tie: windows of level 0, 0 and 2 end with the third
            // one and no tie, while 2, 0, 0 never sets it, as the later two do not equal the best.
            tie = false;
        } else if (rank == bestRank) {
            tie = true;
        }
    }
    if (!best) return nullptr;
    // A lone candidate is returned even when it is see-through, and so is an opaque one that
    // outranks the others. The window system is asked only in the cases left over.
    if (!tie && (candidates < 2 || isOpaque(*best))) return best;
    // Equal ranks, or a see-through window over others: the window system
    // knows which is on top; when it names none of ours the cursor is left.
    if (QWidget *top = QApplication::topLevelAt(global)) return top;
    return nullptr;
}

CursorArbiter::Claim CursorArbiter::resolveClaim(QWidget *window, QPoint windowPos) const
{
    Claim claim;
    // The window was chosen by its frame geometry, which includes the title bar, while rect()
    // covers the content alone. A point on the title bar therefore returns a claim with a null
    // hit, for which refreshCursor stamps the arrow unless it was asked for claims only.
    if (!window || !window->rect().contains(windowPos)) return claim;
    QWidget *hit = window->childAt(windowPos);
    if (!hit) hit = window;
    claim.hit = hit;
    // Tested before the walk, so that a cursor the web view has set on itself is not taken for a
    // standard claim and stamped over it.
    if (insideWebView(hit)) {
        claim.source = Source::Web;
        return claim;
    }
    // The walk goes from the hit view outwards and the nearest claim wins, so a child's own cursor
    // beats a provider further up. Within one view the provider is asked first; if it returns
    // nothing, the view's own cursor is tried and then its parent. The window itself is the last
    // view asked.
    for (QWidget *view = hit; view; view = view->isWindow() ? nullptr : view->parentWidget()) {
        if (const auto *provider = dynamic_cast<const CursorProviding *>(view)) {
            if (const std::optional<Qt::CursorShape> cursor = provider->cursorAt(QPointF(view->mapFrom(window, windowPos)))) {
                claim.cursor = cursor;
                claim.source = Source::Provider;
                return claim;
            }
        }
        // A view that set a cursor of its own claims it: text views their
        // I-beam, split handles their resize cursor.
        if (view->testAttribute(Qt::WA_SetCursor)) {
            claim.cursor = view->cursor().shape();
            claim.source = Source::Standard;
            return claim;
        }
    }
    // Overlays are asked only when no view on the walk made a claim. If they decline too, the
    // source stays None with a hit set, which a full refresh shows as the arrow.
    if (const std::optional<Qt::CursorShape> overlay = overlayClaim(window, hit, windowPos)) {
        claim.cursor = overlay;
        claim.source = Source::Overlay;
    }
    return claim;
}

std::optional<Qt::CursorShape> CursorArbiter::overlayClaim(QWidget *window, QWidget *hit, QPoint windowPos) const
{
    // A claimer counts when it lies in the same window, shows at the point,
    // and shares the hit view's branch (or the hit view lies inside it).
    QWidget *only = nullptr;
    int candidates = 0;
    for (const QPointer<QWidget> &claimer : overlayClaimers()) {
        if (!claimer || claimer->window() != window) continue;
        if (!dynamic_cast<CursorOverlayClaiming *>(claimer.data())) continue;
        if (!visibleAt(claimer, window, windowPos)) continue;
        ++candidates;
        only = claimer;
    }
    if (candidates == 0) return std::nullopt;
    // With a single candidate its answer is final, even when it is empty, and the tree walk below
    // is spared.
    if (candidates == 1) {
        const auto *provider = dynamic_cast<CursorOverlayClaiming *>(only);
        return provider->cursorAt(QPointF(only->mapFrom(window, windowPos)));
    }
    // Several compete: the front-most in the view tree wins.
    const std::vector<QPointer<QWidget>> claimers = overlayClaimers();
    std::function<std::optional<Qt::CursorShape>(QWidget *)> topmost = [&](QWidget *view) -> std::optional<Qt::CursorShape> {
        if (!view->isVisible() || !view->rect().contains(view->mapFrom(window, windowPos))) return std::nullopt;
        const QObjectList &children = view->children();
        // Later children are drawn above earlier ones, so the reverse order meets the front-most
        // first. A claimer that returns nothing does not end the search: the siblings beneath it
        // are tried, and then the parent view itself.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            QWidget *child = asWidget(*it);
            if (!child || child->isWindow()) continue;
            if (const std::optional<Qt::CursorShape> found = topmost(child)) return found;
        }
        if (auto *claimer = dynamic_cast<CursorOverlayClaiming *>(view))
            if (std::find(claimers.begin(), claimers.end(), view) != claimers.end())
                return claimer->cursorAt(QPointF(view->mapFrom(window, windowPos)));
        return std::nullopt;
    };
    (void)hit;
    return topmost(window);
}

void CursorArbiter::refreshCursor(bool onlyClaims)
{
    // The order of these checks is the order of precedence. An open menu suppresses even a held
    // cursor, and a held cursor hides a scroll freeze.
    if (m_menusTracking > 0) return;
    if (held) {
        applyCursor(*held);
        return;
    }
    if (m_scrollFreeze) {
        applyCursor(*m_scrollFreeze);
        return;
    }
    const QPoint global = pointer();
    QWidget *window = windowUnderMouse(global);
    if (!window) return;
    const Claim claim = resolveClaim(window, window->mapFromGlobal(global));
    if (!claim.hit) {
        if (!onlyClaims) applyCursor(Qt::ArrowCursor, window);
        return;
    }
    if (claim.source == Source::Web) {
        // The web view decides its own cursor.
        m_lastStamped.reset();
        // With the override gone, the cursor the web view sets becomes visible. The next claim
        // outside it pushes a new override.
        standAside();
        return;
    }
    if (onlyClaims && (claim.source == Source::Overlay || claim.source == Source::None)) return;
    applyCursor(claim.cursor.value_or(Qt::ArrowCursor), window);
}

void CursorArbiter::setNeedsRefresh(bool onlyClaims)
{
    if (m_resolveScheduled) {
        // A single full request widens the pending one: true merged with false gives false, and a
        // later true cannot narrow it again.
        m_scheduledOnlyClaims = m_scheduledOnlyClaims && onlyClaims;
        return;
    }
    m_scheduledOnlyClaims = onlyClaims;
    m_resolveScheduled = true;
    std::weak_ptr<CursorArbiter *> weak = m_self;
    DispatchQueue &queue = m_env.queue ? *m_env.queue : mainQueue();
    queue.async([weak] {
        const auto self = weak.lock();
        if (!self) return;
        CursorArbiter &arbiter = **self;
        // Cleared before the refresh runs, so a request made during it queues another turn and is
        // not merged into the one already under way.
        arbiter.m_resolveScheduled = false;
        ++arbiter.m_eventResolves;
        arbiter.refreshCursor(arbiter.m_scheduledOnlyClaims);
    });
}

bool CursorArbiter::ownsTopOverride() const
{
    // Qt's override stack does not tell who pushed an entry, so the arbiter recognises its own by
    // having pushed one and by the shape on top.
    const QCursor *top = QGuiApplication::overrideCursor();
    return m_pushed && top && top->shape() == m_pushedShape;
}

void CursorArbiter::applyCursor(Qt::CursorShape cursor, QWidget *window)
{
    (void)window;
    // Ours was taken off the stack by someone else: stamp afresh.
    if (m_pushed && !QGuiApplication::overrideCursor()) m_pushed = false;
    if (m_pushed && m_lastStamped == cursor && ownsTopOverride()) return;
    if (!m_pushed) {
        // Another party's override (a drag's) is on the stack: leave it be.
        if (QGuiApplication::overrideCursor()) return;
        QGuiApplication::setOverrideCursor(QCursor(cursor));
        m_pushed = true;
    } else if (ownsTopOverride()) {
        // Changing the top entry in place keeps the arbiter at one entry on the stack, so the
        // single restore in standAside is enough to remove it.
        if (m_pushedShape != cursor) QGuiApplication::changeOverrideCursor(QCursor(cursor));
    } else {
        // Another cursor lies above ours. The recorded shape is left as it was, so that our entry
        // is recognised again once the other one has been popped.
        return;
    }
    m_pushedShape = cursor;
    m_lastStamped = cursor;
}

void CursorArbiter::standAside()
{
    // restoreOverrideCursor pops whatever is on top, so without this check another party's cursor
    // could be removed.
    if (!ownsTopOverride()) return;
    QGuiApplication::restoreOverrideCursor();
    m_pushed = false;
}

// ---- Events ----

bool CursorArbiter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    // The web engine's render items pass here too: what the watched object
    // is, is asked without touching it (ObjectKinds.h).
    if (type == QEvent::Show || type == QEvent::Hide) {
        if (qobject_cast<QMenu *>(watched)) {
            if (type == QEvent::Show) menuShown();
            else menuHidden();
        }
        return false;
    }
    if (type == QEvent::CursorChange) {
        // A view changed the cursor it claims.
        if (asWidget(watched)) setNeedsRefresh(false);
        return false;
    }
    if (type == QEvent::ApplicationStateChange) {
        if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
            held.reset();
            if (m_holdWait) finishHold();
        }
        return false;
    }
    // Only the pointer's and the keys' events are looked at further.
    if (!isMouse(type) && type != QEvent::Wheel && type != QEvent::Enter && type != QEvent::Leave && type != QEvent::KeyPress
        && type != QEvent::KeyRelease)
        return false;
    // Mouse and wheel events are taken once each, as their window receives
    // them, before any view sees them.
    QWindow *window = asWindow(watched);
    const bool atWindow = window != nullptr;
    if (!atWindow) {
        // Crossing from one child widget to another is reported to the widgets and not to the
        // window, so these two are acted on here as well.
        if (type == QEvent::Enter || type == QEvent::Leave) setNeedsRefresh(false);
        return false;
    }
    const auto menuWindow = [&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->windowHandle() == window) return qobject_cast<QMenu *>(top) != nullptr;
        return false;
    };
    if (isMouse(type) && m_menusTracking > 0 && !menuWindow()) {
        // A mouse event outside every menu: a menu's end went unseen.
        m_menusTracking = 0;
    }
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        QWidget *top = nullptr;
        for (QWidget *candidate : QApplication::topLevelWidgets())
            if (candidate->windowHandle() == window) top = candidate;
        holdOnMouseDown(top, mouse->position().toPoint());
        break;
    }
    case QEvent::MouseButtonRelease:
        // On a release, buttons() no longer includes the button that came up. With left and right
        // both down, letting go of one keeps the hold and letting go of the second ends it.
        if (held && static_cast<QMouseEvent *>(event)->buttons() == Qt::NoButton) held.reset();
        break;
    case QEvent::MouseMove:
        // Ended before the refresh below, which would otherwise stamp the frozen cursor once more.
        if (m_scrollFreeze) endScrollFreeze();
        m_lastPointerMove = now();
        break;
    case QEvent::Wheel:
        // The filter runs before the widgets handle the wheel, so the claim is read while the old
        // content still lies under the pointer.
        beginScrollFreeze();
        m_lastScrollEvent = now();
        setNeedsRefresh(false);
        updateHoldTimer();
        return false;
    case QEvent::Enter:
    case QEvent::Leave:
        setNeedsRefresh(false);
        updateHoldTimer();
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Other keys leave here without a lookup, so ordinary typing does not walk the windows and
        // views.
        if (!isModifierKey(static_cast<QKeyEvent *>(event)->key())) return false;
        break;
    default:
        return false;
    }
    ++m_eventResolves;
    // Views set their own cursors while they handle the event; look again
    // once they have.
    refreshCursor(false);
    setNeedsRefresh(false);
    updateHoldTimer();
    return false;
}

// ---- Holds ----

void CursorArbiter::holdOnMouseDown(QWidget *window, QPoint windowPos)
{
    // The first press decides. A second button, or a press during a drag's hold, leaves the held
    // cursor as it is.
    if (held) return;
    if (window) {
        QWidget *hit = window->childAt(windowPos);
        if (hit && insideWebView(hit)) return;
    }
    held = m_lastStamped.value_or(Qt::ArrowCursor);
}

void CursorArbiter::updateHoldTimer()
{
    if (m_holdTimer && !held) {
        m_holdTimer->cancel();
        m_holdTimer.reset();
        return;
    }
    // The timer runs only while something is held. It catches a release that never reached the
    // event filter, by asking for the button state every 100 ms.
    if (m_holdTimer || !held) return;
    std::weak_ptr<CursorArbiter *> weak = m_self;
    Clock &clock = m_env.clock ? *m_env.clock : Clock::system();
    DispatchQueue &queue = m_env.queue ? *m_env.queue : mainQueue();
    m_holdTimer = clock.schedule(100ms, queue, [weak] {
        if (const auto self = weak.lock()) (*self)->holdTimerFired();
    });
}

void CursorArbiter::holdTimerFired()
{
    // The fired item must be dropped first: updateHoldTimer schedules nothing while m_holdTimer is
    // set, so a hold that is still on would no longer be watched.
    m_holdTimer.reset();
    if (held && buttons() == Qt::NoButton) held.reset();
    // Releasing the hold this way does not refresh; the next event does.
    updateHoldTimer();
}

void CursorArbiter::holdWhileMouseDown(std::function<void()> completion)
{
    if (completion) m_holdCompletions.push_back(std::move(completion));
    if (m_holdWait) return;
    // The first poll happens within this call. If the left button is already up, the hold finishes
    // and the completion has run by the time the caller gets control back.
    pollHold();
}

void CursorArbiter::pollHold()
{
    m_holdWait.reset();
    const bool appActive = m_env.applicationActive ? m_env.applicationActive()
                                                   : QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (!buttons().testFlag(Qt::LeftButton) || !appActive) {
        finishHold();
        return;
    }
    std::weak_ptr<CursorArbiter *> weak = m_self;
    Clock &clock = m_env.clock ? *m_env.clock : Clock::system();
    DispatchQueue &queue = m_env.queue ? *m_env.queue : mainQueue();
    m_holdWait = clock.schedule(30ms, queue, [weak] {
        const auto self = weak.lock();
        if (!self) return;
        CursorArbiter &arbiter = **self;
        // Asked anew at each poll, so the cursor can change during the hold, as when a copy
        // modifier goes down while the pointer rests.
        if (arbiter.heldWhileMouseDown) arbiter.applyCursor(arbiter.heldWhileMouseDown());
        arbiter.pollHold();
    });
}

void CursorArbiter::finishHold()
{
    if (m_holdWait) {
        m_holdWait->cancel();
        m_holdWait.reset();
    }
    // Both the provider and the held cursor go before the refresh, which would otherwise stamp the
    // held cursor again and not the claim under the pointer.
    heldWhileMouseDown = nullptr;
    held.reset();
    refreshCursor(false);
    // The list is emptied before anything on it runs, so a completion that starts a new hold adds
    // to a fresh list and not to the one being looped over.
    std::vector<std::function<void()>> completions = std::exchange(m_holdCompletions, {});
    for (auto &completion : completions) completion();
}

void CursorArbiter::dragReturned()
{
    if (m_holdWait) finishHold();
}

// ---- Scroll freeze ----

void CursorArbiter::beginScrollFreeze()
{
    if (m_scrollFreeze) return;
    const QPoint global = pointer();
    QWidget *window = windowUnderMouse(global);
    if (!window) return;
    const Claim claim = resolveClaim(window, window->mapFromGlobal(global));
    // There is no freeze outside a window's content, where nothing is hit, nor over a web view,
    // which keeps choosing its own cursor.
    if (!claim.hit || claim.source == Source::Web) return;
    m_scrollFreeze = claim.cursor.value_or(Qt::ArrowCursor);
    ++m_freezeBegins;
    scheduleFreezeSweep();
}

void CursorArbiter::scheduleFreezeSweep()
{
    if (m_sweepScheduled) return;
    m_sweepScheduled = true;
    std::weak_ptr<CursorArbiter *> weak = m_self;
    Clock &clock = m_env.clock ? *m_env.clock : Clock::system();
    DispatchQueue &queue = m_env.queue ? *m_env.queue : mainQueue();
    clock.schedule(150ms, queue, [weak] {
        if (const auto self = weak.lock()) (*self)->sweepScrollFreeze();
    });
}

void CursorArbiter::sweepScrollFreeze()
{
    m_sweepScheduled = false;
    if (!m_scrollFreeze) return;
    // The sweep waits for 150 ms without a wheel event. If the freeze begins at 0 ms and the last
    // wheel comes at 100 ms, the sweep at 150 ms sees 50 ms of quiet and schedules another; the
    // one at 300 ms sees 200 ms and ends the freeze.
    if (now() - m_lastScrollEvent < 0.15) {
        scheduleFreezeSweep();
        return;
    }
    endScrollFreeze();
    refreshCursor(false);
}

// Whoever ends the freeze asks for the cursor again: the sweep refreshes it
// at once, a pointer move through its own handling.
void CursorArbiter::endScrollFreeze() { m_scrollFreeze.reset(); }

// ---- Menus ----

void CursorArbiter::menuShown()
{
    // A count, because a submenu is open together with its parent: the two make 2, closing the
    // submenu leaves 1, and the cursor is not looked up again until it reaches 0.
    ++m_menusTracking;
    // The menu shows its own cursor while it is open.
    standAside();
}

void CursorArbiter::menuHidden()
{
    // The count may already be 0 when a hide arrives, since a mouse event outside the menus resets
    // it; the test keeps it from going negative.
    if (m_menusTracking > 0) --m_menusTracking;
    if (m_menusTracking == 0) setNeedsRefresh(false);
}

// ---- Drags ----

void holdDragCursorUntilMouseUp(std::function<void()> done)
{
    CursorArbiter &arbiter = CursorArbiter::shared();
    // Cleared before the provider is first called, so a drop target from an earlier drag cannot
    // make this one start with the copy cursor.
    TabDragImage::dropCanCopy = false;
    arbiter.heldWhileMouseDown = [] {
        const Qt::KeyboardModifiers copy = Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier;
        // queryKeyboardModifiers asks the platform for the present state, so the polls notice a
        // modifier even when no key event was delivered. Any one of the three is enough, provided
        // the drop allows a copy.
        return TabDragImage::dropCanCopy && (QGuiApplication::queryKeyboardModifiers() & copy) ? Qt::DragCopyCursor
                                                                                               : Qt::ArrowCursor;
    };
    arbiter.held = arbiter.heldWhileMouseDown();
    arbiter.applyCursor(*arbiter.held);
    // A second hold while one waits joins that wait: its step must run at
    // the release too, or a torn-out tab would stay out of its row.
    arbiter.holdWhileMouseDown([done = std::move(done)] {
        TabDragImage::dropCanCopy = false;
        if (done) done();
    });
}

} // namespace tamb
