/*
 * Calls a function about sixty times a second from a repeating Qt timer that lives as long as its
 * link, and reads the steady clock in seconds.
 */
#include "window/view/chrome/FrameTicker.h"

#include <QtCore/QTimer>

#include <chrono>

namespace tamb {

double mediaTimeNow()
{
    // The clock's starting point is unspecified, so only differences between two readings mean
    // anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

class TimerLink final : public FrameLink {
public:
    explicit TimerLink(std::function<void()> tick) : m_timer(new QTimer)
    {
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setInterval(16);
        QObject::connect(m_timer, &QTimer::timeout, [tick = std::move(tick)] { tick(); });
        m_timer->start();
    }
    // A link is often dropped from its own tick: the timer goes later.
    ~TimerLink() override
    {
        // Silenced first, so that no tick runs while the timer awaits deletion.
        m_timer->stop();
        m_timer->disconnect();
        m_timer->deleteLater();
    }

private:
    QTimer *m_timer;
};

} // namespace

FrameLinkFactory timerFrameLinks()
{
    return [](std::function<void()> tick) -> std::unique_ptr<FrameLink> { return std::make_unique<TimerLink>(std::move(tick)); };
}

} // namespace tamb
