#pragma once

#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tamb {

// The member of `members` whose stored name `rawOf` gives is `raw`; none for
// a name no member has (a record a newer or damaged file wrote), so that each
// caller keeps its own fallback. Of two members under one name, the first
// listed.
template<typename Members, typename RawOf>
auto memberForRaw(const Members &members, std::string_view raw, RawOf rawOf)
    -> std::optional<std::decay_t<decltype(*std::begin(members))>>
{
    for (const auto &member : members)
        if (rawOf(member) == raw) return member;
    return std::nullopt;
}

template<typename Member, typename RawOf>
std::optional<Member> memberForRaw(std::initializer_list<Member> members, std::string_view raw, RawOf rawOf)
{
    for (const Member &member : members)
        if (rawOf(member) == raw) return member;
    return std::nullopt;
}

// The same by each member's `rawValue`, found beside its type.
template<typename Members>
auto memberForRaw(const Members &members, std::string_view raw)
{
    return memberForRaw(members, raw, [](const auto &member) { return rawValue(member); });
}

template<typename Member>
std::optional<Member> memberForRaw(std::initializer_list<Member> members, std::string_view raw)
{
    return memberForRaw(members, raw, [](const Member &member) { return rawValue(member); });
}

} // namespace tamb
