#pragma once

// The queues a benchmark turns itself: the work waits until the benchmark
// runs it, so that each turn of the main thread can be timed on its own.

#include "foundation/Dispatch.h"
#include "foundation/testing/HeldQueue.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace benchsupport {

// A queue whose work runs only when the benchmark turns it, one item at a
// time, so that each turn of the main thread can be timed on its own (and
// background work kept out of the figures).
using TurnQueue = tamb::testing::HeldQueue;

// The main thread's queue when work runs on threads of its own, as in the
// application: handed in from any thread, turned by the benchmark on its.
class SharedTurnQueue final : public tamb::DispatchQueue {
public:
    explicit SharedTurnQueue(std::string label = "org.tamb.bench-main") : m_label(std::move(label)) {}
    ~SharedTurnQueue() override { retire(); }
    void async(std::function<void()> work) override
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    const std::string &label() const override { return m_label; }
    bool runOne()
    {
        std::function<void()> work;
        {
            std::lock_guard lock(m_mutex);
            if (m_work.empty()) return false;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
        return true;
    }
    // Drops what waits, unrun.
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_work.clear();
    }

private:
    std::string m_label;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_work;
};

} // namespace benchsupport
