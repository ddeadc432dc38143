#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace tamb {

// A cache bounded by a count of entries and a total cost (bytes, say):
// inserting past either bound drops the least recently used entries. A
// value too costly for the cache alone is not kept. Not thread-safe: a
// cache shared between threads is used under its owner's lock.
template<typename Key, typename Value, typename Hash = std::hash<Key>>
class LruCache {
public:
    explicit LruCache(std::size_t maxCount, std::size_t maxCost = std::numeric_limits<std::size_t>::max())
        : m_maxCount(maxCount), m_maxCost(maxCost)
    {
    }

    // The value under `key`, which becomes the most recently used.
    const Value *find(const Key &key)
    {
        auto hit = m_index.find(key);
        if (hit == m_index.end()) return nullptr;
        m_entries.splice(m_entries.begin(), m_entries, hit->second);
        return &hit->second->value;
    }

    void insert(const Key &key, Value value, std::size_t cost = 1)
    {
        if (auto old = m_index.find(key); old != m_index.end()) {
            m_cost -= old->second->cost;
            m_entries.erase(old->second);
            m_index.erase(old);
        }
        if (cost > m_maxCost || m_maxCount == 0) return;
        m_entries.push_front({key, std::move(value), cost});
        m_index.emplace(key, m_entries.begin());
        m_cost += cost;
        while (m_entries.size() > m_maxCount || m_cost > m_maxCost) {
            m_cost -= m_entries.back().cost;
            m_index.erase(m_entries.back().key);
            m_entries.pop_back();
        }
    }

    // Drops the value under `key`; whether there was one.
    bool erase(const Key &key)
    {
        auto hit = m_index.find(key);
        if (hit == m_index.end()) return false;
        m_cost -= hit->second->cost;
        m_entries.erase(hit->second);
        m_index.erase(hit);
        return true;
    }

    void clear()
    {
        m_index.clear();
        m_entries.clear();
        m_cost = 0;
    }
    std::size_t size() const { return m_entries.size(); }
    std::size_t cost() const { return m_cost; }

private:
    struct Entry {
        Key key;
        Value value;
        std::size_t cost = 1;
    };
    std::size_t m_maxCount;
    std::size_t m_maxCost;
    std::size_t m_cost = 0;
    std::list<Entry> m_entries; // most recently used first
    std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> m_index;
};

} // namespace tamb
