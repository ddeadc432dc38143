#pragma once

// A value any thread reads and replaces whole, under a lock of its own: a
// read takes a copy, so a caller works on it without holding the lock.

#include <mutex>
#include <utility>

namespace tamb {

template<class T>
class LockedValue {
public:
    void set(T value)
    {
        std::lock_guard lock(m_lock);
        m_value = std::move(value);
    }
    T get() const
    {
        std::lock_guard lock(m_lock);
        return m_value;
    }

private:
    mutable std::mutex m_lock;
    T m_value{};
};

} // namespace tamb
