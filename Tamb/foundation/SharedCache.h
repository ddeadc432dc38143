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
// place, an ignore file's patterns, a font's line height, a decoded
// image). Past `maxCount` entries, or `maxCost` in all, the least recently
// used go.
template <typename Value>
class SharedCache {
public:
    explicit SharedCache(std::size_t maxCount = std::numeric_limits<std::size_t>::max(),
                         std::size_t maxCost = std::numeric_limits<std::size_t>::max())
        : m_cache(maxCount, maxCost)
    {
    }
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
    // `cost` counts against `maxCost` (bytes, say); a value costlier than
    // that alone is not kept.
    void store(const std::string &key, Value value, std::size_t cost = 1)
    {
        std::lock_guard guard(m_mutex);
        m_cache.insert(key, std::move(value), cost);
    }
    void erase(const std::string &key)
    {
        std::lock_guard guard(m_mutex);
        m_cache.erase(key);
    }
    void clear()
    {
        std::lock_guard guard(m_mutex);
        m_cache.clear();
    }
    std::size_t size()
    {
        std::lock_guard guard(m_mutex);
        return m_cache.size();
    }
    std::size_t cost()
    {
        std::lock_guard guard(m_mutex);
        return m_cache.cost();
    }

private:
    std::mutex m_mutex;
    LruCache<std::string, Value> m_cache;
};

} // namespace tamb
