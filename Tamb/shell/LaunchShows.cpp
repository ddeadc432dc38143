/*
 * Holds work back until the launch is drawn: one small object on the application listens to
 * events, posts itself a low-priority event once the conditions or the time bound are met, runs
 * the work and deletes itself.
 */
#include "shell/LaunchShows.h"

#include "foundation/view/ObjectKinds.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QWindow>

#include <utility>

namespace tamb::shell {

namespace {

// Waits for a window on screen and the launch shown, then runs its work
// once the events already posted (the frames asked for, which are posted
// at low priority too) have run.
class AfterTheLaunchShows final : public QObject {
public:
    // Being a child of the application, it goes with it, and as the timer's context it stops a
    // late timer from calling a dead object.
    AfterTheLaunchShows(std::function<void()> work, std::function<bool()> launchShown, std::optional<std::chrono::milliseconds> bound)
        : QObject(qApp), m_work(std::move(work)), m_launchShown(std::move(launchShown))
    {
        // Windows already exposed count, since their expose event may have passed.
        for (QWindow *window : QGuiApplication::topLevelWindows()) m_exposed |= window->isExposed();
        if (bound) QTimer::singleShot(*bound, this, [this] { post(); });
    }

    // True once the work is posted.
    bool check()
    {
        // An empty `launchShown` counts as holding.
        if (m_posted || !m_exposed || (m_launchShown && !m_launchShown())) return m_posted;
        post();
        return true;
    }

    void post()
    {
        // Condition and time bound can both arrive here; the exchange lets the work be posted
        // once.
        if (std::exchange(m_posted, true)) return;
        QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::LowEventPriority);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && asWindow(watched)) m_exposed = true;
        // Any event can be the one after which `launchShown` holds.
        check();
        return false;
    }

protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() != QEvent::User) return;
        qApp->removeEventFilter(this);
        m_work();
        deleteLater();
    }

private:
    std::function<void()> m_work;
    std::function<bool()> m_launchShown;
    bool m_exposed = false;
    bool m_posted = false;
};

} // namespace

void runOnceTheLaunchShows(std::function<void()> work, std::function<bool()> launchShown, std::optional<std::chrono::milliseconds> bound)
{
    auto *waiting = new AfterTheLaunchShows(std::move(work), std::move(launchShown), bound);
    if (!waiting->check()) qApp->installEventFilter(waiting);
}

void oneFillThreadUntilTheLaunchShows(std::function<bool()> launchShown, std::chrono::milliseconds bound)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    // Read before the limit drops to one, as this count is what the work restores.
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    runOnceTheLaunchShows([threads] { QThreadPool::globalInstance()->setMaxThreadCount(threads); }, std::move(launchShown), bound);
}

} // namespace tamb::shell
