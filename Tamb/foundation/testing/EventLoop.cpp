#include "foundation/testing/EventLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <thread>

namespace tamb::testing {

bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        QCoreApplication *application = QCoreApplication::instance();
        if (application && QThread::currentThread() == application->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool runPassesUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A pass that finds nothing to do waits for an event: this one comes
    // often enough to see the deadline.
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        // One pass: posted events, then timers, then what the window system
        // delivered; a pass that finds nothing waits for the next event.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace tamb::testing
