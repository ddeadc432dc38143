#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/Dispatch.h"

namespace tamb::testing {

// A main queue for tests: any thread posts, the test thread runs what was
// posted when it drains, so that deliveries happen where the test looks.
class PostedQueue final : public DispatchQueue {
public:
    ~PostedQueue() override { retire(); }
    void async(std::function<void()> work) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_work.push_back(std::move(work));
        m_posted.notify_all();
    }
    const std::string &label() const override { return m_label; }
    void drain()
    {
        for (;;) {
            std::function<void()> work;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_work.empty()) return;
                work = std::move(m_work.front());
                m_work.pop_front();
            }
            work();
        }
    }
    // Drains until `done` holds; false after the time-out.
    bool drainUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            drain();
            if (done()) return true;
            std::unique_lock<std::mutex> guard(m_lock);
            if (std::chrono::steady_clock::now() >= deadline) return false;
            m_posted.wait_for(guard, std::chrono::milliseconds(20), [&] { return !m_work.empty(); });
        }
    }

private:
    std::string m_label = "test.posted";
    std::mutex m_lock;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_work;
};

} // namespace tamb::testing
