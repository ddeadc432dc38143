#pragma once

#include <memory>
#include <mutex>

namespace tamb {

// A one-way stop signal shared between whoever starts background work and
// the work itself: the starter may raise it at any time, the work reads it
// at its checkpoints and drops its result once it is raised. It never goes
// back down. Share it by `std::shared_ptr` so it lives as long as either
// side. Any thread.
class CancelFlag {
public:
    void cancel()
    {
        std::lock_guard lock(m_lock);
        m_flag = true;
    }
    bool isCancelled() const
    {
        std::lock_guard lock(m_lock);
        return m_flag;
    }

private:
    mutable std::mutex m_lock;
    bool m_flag = false;
};

} // namespace tamb
