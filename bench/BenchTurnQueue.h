#pragma once

// A queue whose work runs only when the benchmark turns it, one item at a
// time, so that each turn of the main thread can be timed on its own (and
// background work kept out of the figures).

#include "foundation/Dispatch.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>

namespace benchsupport {

class TurnQueue final : public tamb::DispatchQueue {
public:
    explicit TurnQueue(std::string label) : m_label(std::move(label)) {}
    ~TurnQueue() override { retire(); }
    void async(std::function<void()> work) override { m_work.push_back(std::move(work)); }
    const std::string &label() const override { return m_label; }
    bool runOne()
    {
        if (m_work.empty()) return false;
        auto work = std::move(m_work.front());
        m_work.pop_front();
        work();
        return true;
    }
    void drain()
    {
        while (runOne()) {
        }
    }
    size_t pending() const { return m_work.size(); }
    // Drops what waits, unrun.
    void clear() { m_work.clear(); }

private:
    std::string m_label;
    std::deque<std::function<void()>> m_work;
};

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

private:
    std::string m_label;
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_work;
};

} // namespace benchsupport
