#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

namespace wordloom {

// The identity of a line or a fragment, made when the object is made and
// never reused within the process. Views and glides are keyed by it. A
// process-wide counter: the ids are never stored or shared, so uniqueness
// within the process is all they need, and a million lines get theirs
// without a million calls to the random source.
class ObjectId {
public:
    constexpr ObjectId() = default;
    static ObjectId make();

    constexpr std::uint64_t value() const { return m_value; }
    constexpr bool isNull() const { return m_value == 0; }
    friend constexpr bool operator==(ObjectId, ObjectId) = default;
    friend constexpr auto operator<=>(ObjectId, ObjectId) = default;

private:
    constexpr explicit ObjectId(std::uint64_t value) : m_value(value) {}
    std::uint64_t m_value = 0;
};

inline std::ostream &operator<<(std::ostream &out, ObjectId id)
{
    return out << "#" << id.value();
}

} // namespace wordloom

template <>
struct std::hash<wordloom::ObjectId> {
    std::size_t operator()(wordloom::ObjectId id) const noexcept { return std::hash<std::uint64_t>()(id.value()); }
};
