#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace tamb {

// What is worked out once and kept for the whole process, by name, for any
// thread to read and add to (a path's resolved place, an ignore file's
// patterns). With a `limit`, a store that finds that many entries first
// forgets them all: the next ones start afresh rather than in any order.
template <typename Value>
class SharedTable {
public:
    explicit SharedTable(std::size_t limit = 0) : m_limit(limit) {}
    SharedTable(const SharedTable &) = delete;
    SharedTable &operator=(const SharedTable &) = delete;

    // The value kept under `key`, when there is one and `usable` holds for
    // it (an entry read from a file that has changed since is not).
    template <typename Usable>
    std::optional<Value> find(const std::string &key, Usable usable) const
    {
        std::lock_guard guard(m_mutex);
        const auto found = m_entries.find(key);
        if (found == m_entries.end() || !usable(found->second)) return std::nullopt;
        return found->second;
    }
    std::optional<Value> find(const std::string &key) const
    {
        return find(key, [](const Value &) { return true; });
    }
    void store(const std::string &key, Value value)
    {
        std::lock_guard guard(m_mutex);
        if (m_limit > 0 && m_entries.size() >= m_limit && !m_entries.contains(key)) m_entries.clear();
        m_entries.insert_or_assign(key, std::move(value));
    }
    void erase(const std::string &key)
    {
        std::lock_guard guard(m_mutex);
        m_entries.erase(key);
    }
    std::size_t size() const
    {
        std::lock_guard guard(m_mutex);
        return m_entries.size();
    }

private:
    const std::size_t m_limit;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Value> m_entries;
};

} // namespace tamb
