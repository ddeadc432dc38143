#include "agents/ChildTimeout.h"

#include "agents/ChildHandle.h"
#include "foundation/Dispatch.h"

namespace tamb {

namespace {

// Timers of child races: never the bounded subprocess queue, so that a
// full queue cannot hold a deadline back.
DispatchQueue &childTimerQueue()
{
    static SerialQueue *queue = new SerialQueue("org.tamb.agents.timers"); // never destroyed
    return *queue;
}

} // namespace

ChildTimeout::ChildTimeout(std::shared_ptr<ChildTask> child, Clock::time_point deadline, std::function<void(bool)> finish)
    : m_child(std::move(child))
    , m_deadline(deadline)
    , m_finish(std::move(finish))
{
}

std::shared_ptr<ChildTimeout> ChildTimeout::start(std::shared_ptr<ChildTask> child, std::chrono::milliseconds timeout,
                                                  std::function<void(const ChildTimeout &)> operation,
                                                  std::function<void(bool operationWon)> finish)
{
    auto race = std::make_shared<ChildTimeout>(std::move(child), Clock::now() + timeout, std::move(finish));
    auto timer = childTimerQueue().asyncAfter(timeout, [race] { race->settle(false); });
    {
        std::lock_guard lock(race->m_mutex);
        race->m_timer = std::move(timer);
    }
    subprocessQueue().async([race, operation = std::move(operation)] {
        if (race->isSettled()) return;
        operation(*race);
        race->settle(true);
    });
    return race;
}

void ChildTimeout::cancel()
{
    settle(false);
}

void ChildTimeout::settle(bool operationWon)
{
    std::function<void(bool)> finish;
    std::shared_ptr<WorkItem> timer;
    {
        std::lock_guard lock(m_mutex);
        if (m_settled.exchange(true)) return;
        finish = std::move(m_finish);
        m_finish = nullptr;
        timer = std::move(m_timer);
    }
    if (timer) timer->cancel();
    if (m_child && m_child->isRunning()) m_child->end();
    if (finish) finish(operationWon);
}

} // namespace tamb
