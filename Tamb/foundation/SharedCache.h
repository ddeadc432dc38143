#pragma once

#include "foundation/LruCache.h"

#include <cstddef>
#include <limits>
#include <mutex>
#include <optional>
#include <string>

namespace tamb {

// An LruCache by name that any thread may read and add to, under a lock of
// its own: what a process works out once and keeps (a path's resolved
// place, an ignore file's patterns, a font's line height). Past
// `maxCount` entries the least recently used goes.
template <typename Value>
class SharedCache {
public:
    explicit SharedCache(std::size_t maxCount = std::numeric_limits<std::size_t>::max()) : m_cache(maxCount) {}
    SharedCache(const SharedCache &) = delete;
    SharedCache &operator=(const SharedCache &) = delete;

    // The value kept under `key`, when there is one and `usable` holds for
    // it (an entry read from a file that has changed since is not).
    template <typename Usable>
    std::optional<Value> find(const std::string &key, Usable usable)
    {
        std::lock_guard guard(m_mutex);
        const Value *found = m_cache.find(key);
        if (!found || !usable(*found)) return std::nullopt;
        return *found;
    }
    std::optional<Value> find(const std::string &key)
    {
        return find(key, [](const Value &) { return true; });
    }
    void store(const std::string &key, Value value)
    {
        std::lock_guard guard(m_mutex);
        m_cache.insert(key, std::move(value));
    }
    void erase(const std::string &key)
    {
        std::lock_guard guard(m_mutex);
        m_cache.erase(key);
    }
    std::size_t size()
    {
        std::lock_guard guard(m_mutex);
        return m_cache.size();
    }

private:
    std::mutex m_mutex;
    LruCache<std::string, Value> m_cache;
};

} // namespace tamb
