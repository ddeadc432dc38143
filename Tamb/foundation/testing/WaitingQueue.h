#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "foundation/Dispatch.h"

namespace tamb::testing {

// A queue that takes work from any thread and holds it until the test runs
// it on its own thread: the main queue of a test whose work is handed back
// from threads of the code under test.
class WaitingQueue final : public DispatchQueue {
public:
    explicit WaitingQueue(std::string label = "test.waiting") : m_label(std::move(label)) {}
    ~WaitingQueue() override { retire(); }
    void async(std::function<void()> work) override
    {
        std::lock_guard guard(m_lock);
        m_work.push_back(std::move(work));
        m_ready.notify_all();
    }
    const std::string &label() const override { return m_label; }
    // Waits up to `limit` for an item without running it; false when none came.
    bool waitForWork(std::chrono::milliseconds limit)
    {
        std::unique_lock guard(m_lock);
        return m_ready.wait_for(guard, limit, [&] { return !m_work.empty(); });
    }
    // Takes the next item off the queue unrun, waiting up to `limit` for
    // it; empty when none came. A caller that times its turns runs it.
    std::function<void()> take(std::chrono::milliseconds limit)
    {
        std::unique_lock guard(m_lock);
        if (!m_ready.wait_for(guard, limit, [&] { return !m_work.empty(); })) return {};
        auto work = std::move(m_work.front());
        m_work.pop_front();
        return work;
    }
    // Runs one item, waiting up to `limit` for it; false when none came.
    bool runOne(std::chrono::milliseconds limit)
    {
        auto work = take(limit);
        if (!work) return false;
        work();
        return true;
    }
    // Runs posted work until `done` holds or `limit` passes without work.
    bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        while (!done())
            if (!runOne(limit)) return false;
        return true;
    }

private:
    std::string m_label;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_work;
};

} // namespace tamb::testing
