#pragma once

#include <deque>
#include <functional>
#include <string>

#include "foundation/Dispatch.h"

namespace tamb::testing {

// Holds submitted work until the test runs it, so that a test decides
// exactly when a scan, a ranking job or a delivery happens.
class HeldQueue final : public DispatchQueue {
public:
    void async(std::function<void()> work) override { m_work.push_back(std::move(work)); }
    const std::string &label() const override { return m_label; }
    size_t waiting() const { return m_work.size(); }
    void runAll()
    {
        while (!m_work.empty()) {
            auto work = std::move(m_work.front());
            m_work.pop_front();
            work();
        }
    }

private:
    std::string m_label = "test.held";
    std::deque<std::function<void()>> m_work;
};

} // namespace tamb::testing
