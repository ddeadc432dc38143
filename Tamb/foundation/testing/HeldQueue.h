#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "foundation/Dispatch.h"

namespace tamb::testing {

// Holds submitted work until its owner runs it, so that a test or a
// benchmark decides exactly when a scan, a hand-back or a delivery happens
// (and a benchmark can time each piece on its own). Single-threaded: work
// is submitted and run on the owner's thread.
class HeldQueue final : public DispatchQueue {
public:
    explicit HeldQueue(std::string label = "test.held") : m_label(std::move(label)) {}
    ~HeldQueue() override { retire(); }
    void async(std::function<void()> work) override { m_work.push_back(std::move(work)); }
    const std::string &label() const override { return m_label; }
    size_t waiting() const { return m_work.size(); }
    // Runs the oldest piece of work; false when none waits.
    bool runOne()
    {
        if (m_work.empty()) return false;
        runAt(0);
        return true;
    }
    // Runs the newest piece of work; false when none waits.
    bool runNewest()
    {
        if (m_work.empty()) return false;
        runAt(m_work.size() - 1);
        return true;
    }
    // Runs the piece of work at `index` (0 is the oldest) before the rest.
    void runAt(size_t index)
    {
        auto work = std::move(m_work[index]);
        m_work.erase(m_work.begin() + std::ptrdiff_t(index));
        work();
    }
    // Runs until nothing waits, work queued meanwhile included.
    void runAll()
    {
        while (runOne()) {
        }
    }
    // Drops what waits, unrun.
    void clear() { m_work.clear(); }

private:
    std::string m_label;
    std::deque<std::function<void()>> m_work;
};

} // namespace tamb::testing
