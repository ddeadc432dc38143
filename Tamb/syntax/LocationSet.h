#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace tamb::syntax {

// Resolved locations, kept sorted in one block: the few thousand to tens of
// thousands of a large file move over each key's edit by one pass of
// additions, copy as one block and give the stretch of a range by two
// searches, where a hashed set was rebuilt, one entry at a time, on every
// key.
class LocationSet {
public:
    using value_type = int64_t;
    using const_iterator = std::vector<int64_t>::const_iterator;
    using iterator = const_iterator;

    LocationSet() = default;
    LocationSet(std::initializer_list<int64_t> locations) : LocationSet(std::vector<int64_t>(locations)) {}
    // From locations in any order, repeats allowed.
    explicit LocationSet(std::vector<int64_t> locations);

    bool contains(int64_t location) const { return std::binary_search(m_sorted.begin(), m_sorted.end(), location); }
    size_t count(int64_t location) const { return contains(location) ? 1 : 0; }
    void insert(int64_t location);
    size_t erase(int64_t location);
    bool empty() const { return m_sorted.empty(); }
    size_t size() const { return m_sorted.size(); }
    void clear() { m_sorted.clear(); }
    void reserve(size_t count) { m_sorted.reserve(count); }
    const_iterator begin() const { return m_sorted.begin(); }
    const_iterator end() const { return m_sorted.end(); }
    // The locations at or after `location`, in order.
    const_iterator lowerBound(int64_t location) const { return std::lower_bound(m_sorted.begin(), m_sorted.end(), location); }

    // Moves every location at or after `from` by `delta` (an edit's change
    // in length at its end).
    void shiftFrom(int64_t from, int64_t delta);
    // Takes out, or puts in, each of `locations` (any order): one pass
    // over the set, however many there are.
    void eraseAll(std::vector<int64_t> locations);
    void insertAll(std::vector<int64_t> locations);

    friend bool operator==(const LocationSet &, const LocationSet &) = default;

private:
    std::vector<int64_t> m_sorted;
};

} // namespace tamb::syntax
