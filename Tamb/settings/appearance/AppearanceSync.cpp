/*
 * Redraws the windows after a light/dark flip, directly for those that can be seen and later for
 * those that cannot. A palette change leads to syncWindows(), which refreshes or remembers each
 * top-level window; show, state, activation and expose events then queue a check of the remembered
 * ones. The list of missed windows links the two paths and holds guarded pointers, so a window may
 * be destroyed while it waits.
 */
#include "settings/appearance/AppearanceSync.h"

#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/view/ObjectKinds.h"
#include "settings/appearance/AccentMonitor.h"
#include "settings/appearance/Appearance.h"

#include <QtCore/QEvent>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <algorithm>
#include <chrono>

namespace tamb {

AppearanceSync &AppearanceSync::shared()
{
    static AppearanceSync *sync = new AppearanceSync(Clock::system());
    return *sync;
}

Signal<> &AppearanceSync::didChange()
{
    static Signal<> signal;
    return signal;
}

// An empty function selects the application's own darkness test or the shared monitor's token.
AppearanceSync::AppearanceSync(Clock &clock, std::function<bool()> isDark, std::function<void()> bumpToken)
    : m_clock(clock), m_isDark(isDark ? std::move(isDark) : std::function<bool()>(applicationIsDark)),
      m_bumpToken(bumpToken ? std::move(bumpToken) : std::function<void()>([] { AccentMonitor::shared().bumpAppearanceToken(); }))
{
}

AppearanceSync::~AppearanceSync() = default;

void AppearanceSync::start()
{
    if (m_started) return;
    m_started = true;
    // Taken before the filter is installed, so the first palette change has a value to be compared
    // with.
    m_lastDark = m_isDark();
    qApp->installEventFilter(this);
}

bool AppearanceSync::canBeSeen(const QWidget &window)
{
    if (!window.isVisible() || window.isMinimized()) return false;
    const QWindow *handle = window.windowHandle();
    // A visible widget without a native window handle has no exposure to ask about and counts as
    // seen.
    return !handle || handle->isExposed();
}

// Not the plain opposite of canBeSeen: a hidden window that is not minimized fails both tests and
// is skipped.
bool AppearanceSync::shouldRemember(const QWidget &window)
{
    if (window.isMinimized()) return true;
    const QWindow *handle = window.windowHandle();
    return window.isVisible() && handle && !handle->isExposed();
}

int AppearanceSync::refreshViewTree(QWidget *view)
{
    if (!view) return 0;
    view->update();
    int count = 1;
    // Direct children only, as the recursion reaches the deeper ones; a recursive search here
    // would visit them repeatedly.
    for (QWidget *child : view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) count += refreshViewTree(child);
    return count;
}

size_t AppearanceSync::missedCount() const
{
    // Destroyed windows stay in the list as null entries until the next late repair, so they are
    // left out of the count.
    return size_t(std::count_if(m_missed.begin(), m_missed.end(), [](const QPointer<QWidget> &window) { return !window.isNull(); }));
}

void AppearanceSync::appearanceMayHaveChanged()
{
    const bool dark = m_isDark();
    if (!storeIfChanged(m_lastDark, dark)) return;
    syncWindows();
    using namespace std::chrono_literals;
    QPointer<AppearanceSync> self(this);
    // Each later pass lists the windows afresh, so one opened since the flip is included.
    for (const Clock::Duration delay : {Clock::Duration(50ms), Clock::Duration(300ms)})
        m_clock.schedule(delay, mainQueue(), [self] {
            if (self) self->syncWindows();
        });
}

void AppearanceSync::syncWindows()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isWindow()) continue;
        if (canBeSeen(*window)) {
            m_refreshed += refreshViewTree(window);
        } else if (shouldRemember(*window)) {
            // One flip makes three passes, so a window minimized throughout would be listed three
            // times without this search.
            if (std::find(m_missed.begin(), m_missed.end(), window) == m_missed.end()) m_missed.emplace_back(window);
        }
    }
    didChange().emit();
}

void AppearanceSync::windowMayHaveReturned()
{
    // Showing a window can send several of these events; the flag folds them into one queued pass.
    // Quiet is tested only here, so a pass already queued still runs.
    if (m_lateRepairsQuiet || m_resyncQueued) return;
    m_resyncQueued = true;
    QPointer<AppearanceSync> self(this);
    mainQueue().async([self] {
        if (!self) return;
        // Cleared before the pass, so events arriving during it can queue another.
        self->m_resyncQueued = false;
        self->resyncMissedWindows();
    });
}

void AppearanceSync::resyncMissedWindows()
{
    // Null entries must go first, since the loop below dereferences each pointer.
    std::erase_if(m_missed, [](const QPointer<QWidget> &window) { return window.isNull(); });
    if (m_missed.empty()) return;
    int handled = 0;
    for (auto it = m_missed.begin(); it != m_missed.end();) {
        if (canBeSeen(**it)) {
            m_refreshed += refreshViewTree(*it);
            ++m_lateResyncs;
            ++handled;
            it = m_missed.erase(it);
        } else {
            ++it;
        }
    }
    // With three windows remembered and two visible again, both are refreshed, one stays listed,
    // and a single token and notice follow. With none visible, neither is sent.
    if (handled == 0) return;
    // Before the notice, so its listeners run after the token was bumped.
    m_bumpToken();
    didChange().emit();
}

bool AppearanceSync::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
        if (watched == QCoreApplication::instance()) appearanceMayHaveChanged();
        break;
    case QEvent::WindowStateChange:
    case QEvent::Show:
    case QEvent::WindowActivate:
    case QEvent::Expose:
        // Widgets and windows only: the web engine's render items pass here too.
        if (!m_missed.empty() && (asWidget(watched) || asWindow(watched))) windowMayHaveReturned();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tamb
