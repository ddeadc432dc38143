#pragma once

#include <algorithm>
#include <compare>
#include <cstring>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Result.h"

namespace tamb {

// An object member's key in 16 bytes: a key of up to 15 bytes (every key
// of an agent's tool input) in place, a longer one in a block of its own.
// A std::string takes 32 bytes, and an object of thousands of to-dos holds
// a key for each of their members. Reads as a string_view and converts to
// a std::string, so a member's key reads as a string key did.
class JSONKey {
public:
    JSONKey() noexcept { setInPlace(0); }
    JSONKey(std::string_view text) { assign(text); }
    JSONKey(const std::string &text) : JSONKey(std::string_view(text)) {}
    JSONKey(const char *text) : JSONKey(std::string_view(text)) {}
    JSONKey(const JSONKey &other) { assign(other.view()); }
    JSONKey(JSONKey &&other) noexcept
    {
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        other.setInPlace(0);
    }
    JSONKey &operator=(const JSONKey &other)
    {
        JSONKey copy(other);
        swap(copy);
        return *this;
    }
    JSONKey &operator=(JSONKey &&other) noexcept
    {
        JSONKey taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~JSONKey() { release(); }
    void swap(JSONKey &other) noexcept
    {
        char bytes[sizeof m_bytes];
        std::memcpy(bytes, m_bytes, sizeof m_bytes);
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        std::memcpy(other.m_bytes, bytes, sizeof m_bytes);
    }

    const char *data() const noexcept { return held() ? block() + sizeof(std::size_t) : m_bytes; }
    // Followed by a zero byte, as a std::string's.
    const char *c_str() const noexcept { return data(); }
    std::size_t size() const noexcept
    {
        if (!held()) return inPlace - std::size_t(uint8_t(m_bytes[inPlace]));
        std::size_t size;
        std::memcpy(&size, block(), sizeof size);
        return size;
    }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return size() == 0; }
    std::string_view view() const noexcept { return std::string_view(data(), size()); }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return std::string(view()); }
    char operator[](std::size_t index) const noexcept { return data()[index]; }
    char front() const noexcept { return data()[0]; }
    char back() const noexcept { return data()[size() - 1]; }
    bool starts_with(std::string_view prefix) const noexcept { return view().starts_with(prefix); }
    bool ends_with(std::string_view suffix) const noexcept { return view().ends_with(suffix); }
    std::size_t find(std::string_view part, std::size_t from = 0) const noexcept { return view().find(part, from); }
    std::size_t find(char c, std::size_t from = 0) const noexcept { return view().find(c, from); }
    std::string substr(std::size_t from, std::size_t count = std::string::npos) const { return std::string(view().substr(from, count)); }
    int compare(std::string_view other) const noexcept { return view().compare(other); }

    friend bool operator==(const JSONKey &a, const JSONKey &b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const JSONKey &a, std::string_view b) noexcept { return a.view() == b; }
    friend bool operator==(const JSONKey &a, const std::string &b) noexcept { return a.view() == b; }
    friend bool operator==(const JSONKey &a, const char *b) noexcept { return a.view() == b; }
    friend std::strong_ordering operator<=>(const JSONKey &a, const JSONKey &b) noexcept { return a.view() <=> b.view(); }
    friend std::strong_ordering operator<=>(const JSONKey &a, std::string_view b) noexcept { return a.view() <=> b; }
    friend std::strong_ordering operator<=>(const JSONKey &a, const std::string &b) noexcept { return a.view() <=> std::string_view(b); }
    friend std::strong_ordering operator<=>(const JSONKey &a, const char *b) noexcept { return a.view() <=> std::string_view(b); }
    friend std::string operator+(const JSONKey &a, std::string_view b) { return std::string(a.view()).append(b); }
    friend std::string operator+(std::string_view a, const JSONKey &b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const std::string &a, const JSONKey &b) { return a + std::string(b.view()); }
    friend std::string operator+(const JSONKey &a, const std::string &b) { return std::string(a.view()) + b; }
    friend std::string operator+(const char *a, const JSONKey &b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const JSONKey &a, const char *b) { return std::string(a.view()).append(b); }
    friend std::ostream &operator<<(std::ostream &out, const JSONKey &key);

private:
    static constexpr std::size_t inPlace = 15;
    static constexpr uint8_t heldMark = 0xff;
    // Byte 15 says where the text is: 15 less its size when the text is in
    // place (so a key of 15 bytes ends in a zero byte there too), or
    // `heldMark` when bytes 0-7 point to a block of its size then its
    // text and a zero byte.
    bool held() const noexcept { return uint8_t(m_bytes[inPlace]) == heldMark; }
    const char *block() const noexcept
    {
        const char *at;
        std::memcpy(&at, m_bytes, sizeof at);
        return at;
    }
    void setInPlace(std::size_t size) noexcept
    {
        m_bytes[size] = 0;
        m_bytes[inPlace] = char(uint8_t(inPlace - size));
    }
    void assign(std::string_view text)
    {
        if (text.size() <= inPlace) {
            if (!text.empty()) std::memcpy(m_bytes, text.data(), text.size());
            setInPlace(text.size());
            return;
        }
        const std::size_t size = text.size();
        char *at = new char[sizeof size + size + 1];
        std::memcpy(at, &size, sizeof size);
        std::memcpy(at + sizeof size, text.data(), size);
        at[sizeof size + size] = 0;
        std::memcpy(m_bytes, &at, sizeof at);
        m_bytes[inPlace] = char(heldMark);
    }
    void release() noexcept
    {
        if (held()) delete[] block();
    }

    alignas(8) char m_bytes[16];
};

// An object's members as one sorted run: a map's lookups, iteration in key
// order and its ways to add, change and erase, with the members side by
// side instead of a node each (a to-do of three members takes one block
// rather than three). Adding or erasing a member moves the ones after it,
// so references and iterators into it do not outlive a change of its
// members, as with a vector. A repeated key keeps the first member given,
// as a map's constructors do.
template<class Value> class SortedMembers {
public:
    using key_type = JSONKey;
    using mapped_type = Value;
    using value_type = std::pair<JSONKey, Value>;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = value_type &;
    using const_reference = const value_type &;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;
    using reverse_iterator = typename std::vector<value_type>::reverse_iterator;
    using const_reverse_iterator = typename std::vector<value_type>::const_reverse_iterator;

    SortedMembers() = default;
    SortedMembers(std::initializer_list<value_type> members) : m_members(members) { sortKeepingFirst(); }
    template<class Iterator> SortedMembers(Iterator first, Iterator last) : m_members(first, last) { sortKeepingFirst(); }

    // Members already in key order with no key twice, taken as they are.
    static SortedMembers fromSorted(std::vector<value_type> members)
    {
        SortedMembers sorted;
        sorted.m_members = std::move(members);
        return sorted;
    }

    iterator begin() { return m_members.begin(); }
    iterator end() { return m_members.end(); }
    const_iterator begin() const { return m_members.begin(); }
    const_iterator end() const { return m_members.end(); }
    const_iterator cbegin() const { return m_members.cbegin(); }
    const_iterator cend() const { return m_members.cend(); }
    reverse_iterator rbegin() { return m_members.rbegin(); }
    reverse_iterator rend() { return m_members.rend(); }
    const_reverse_iterator rbegin() const { return m_members.rbegin(); }
    const_reverse_iterator rend() const { return m_members.rend(); }

    bool empty() const { return m_members.empty(); }
    size_type size() const { return m_members.size(); }
    void clear() { m_members.clear(); }
    void swap(SortedMembers &other) noexcept { m_members.swap(other.m_members); }

    iterator lower_bound(std::string_view key) { return m_members.begin() + firstNotBelow(key); }
    const_iterator lower_bound(std::string_view key) const { return m_members.begin() + firstNotBelow(key); }
    iterator find(std::string_view key)
    {
        const auto at = lower_bound(key);
        return at != end() && std::string_view(at->first) == key ? at : end();
    }
    const_iterator find(std::string_view key) const
    {
        const auto at = lower_bound(key);
        return at != end() && std::string_view(at->first) == key ? at : end();
    }
    bool contains(std::string_view key) const { return find(key) != end(); }
    size_type count(std::string_view key) const { return contains(key) ? 1 : 0; }

    Value &at(std::string_view key)
    {
        const auto found = find(key);
        if (found == end()) throw std::out_of_range("SortedMembers::at: no such key");
        return found->second;
    }
    const Value &at(std::string_view key) const
    {
        const auto found = find(key);
        if (found == end()) throw std::out_of_range("SortedMembers::at: no such key");
        return found->second;
    }

    Value &operator[](const std::string &key) { return try_emplace(key).first->second; }
    Value &operator[](std::string &&key) { return try_emplace(std::move(key)).first->second; }

    template<class... Args> std::pair<iterator, bool> try_emplace(const std::string &key, Args &&...args)
    {
        const auto at = lower_bound(key);
        if (at != end() && at->first == key) return {at, false};
        return {m_members.emplace(at, std::piecewise_construct, std::forward_as_tuple(key),
                                  std::forward_as_tuple(std::forward<Args>(args)...)),
                true};
    }
    template<class... Args> std::pair<iterator, bool> try_emplace(std::string &&key, Args &&...args)
    {
        const auto at = lower_bound(key);
        if (at != end() && at->first == key) return {at, false};
        return {m_members.emplace(at, std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                                  std::forward_as_tuple(std::forward<Args>(args)...)),
                true};
    }
    std::pair<iterator, bool> insert(value_type member)
    {
        const auto at = lower_bound(member.first);
        if (at != end() && at->first == member.first) return {at, false};
        return {m_members.insert(at, std::move(member)), true};
    }
    template<class Iterator> void insert(Iterator first, Iterator last)
    {
        for (; first != last; ++first) insert(value_type(*first));
    }
    void insert(std::initializer_list<value_type> members) { insert(members.begin(), members.end()); }
    template<class... Args> std::pair<iterator, bool> emplace(Args &&...args)
    {
        return insert(value_type(std::forward<Args>(args)...));
    }
    template<class V> std::pair<iterator, bool> insert_or_assign(std::string key, V &&value)
    {
        const auto at = lower_bound(key);
        if (at != end() && at->first == key) {
            at->second = std::forward<V>(value);
            return {at, false};
        }
        return {m_members.emplace(at, std::move(key), std::forward<V>(value)), true};
    }

    iterator erase(const_iterator at) { return m_members.erase(at); }
    iterator erase(iterator at) { return m_members.erase(at); }
    iterator erase(const_iterator first, const_iterator last) { return m_members.erase(first, last); }
    size_type erase(std::string_view key)
    {
        const auto found = find(key);
        if (found == end()) return 0;
        m_members.erase(found);
        return 1;
    }

    friend bool operator==(const SortedMembers &a, const SortedMembers &b) { return a.m_members == b.m_members; }

private:
    size_type firstNotBelow(std::string_view key) const
    {
        // Most objects are built in key order: a key past the last member
        // goes on the end without a search.
        if (m_members.empty() || std::string_view(m_members.back().first) < key) return m_members.size();
        return size_type(std::lower_bound(m_members.begin(), m_members.end(), key,
                                          [](const value_type &member, std::string_view k) { return std::string_view(member.first) < k; }) -
                         m_members.begin());
    }
    void sortKeepingFirst()
    {
        std::stable_sort(m_members.begin(), m_members.end(),
                         [](const value_type &a, const value_type &b) { return std::string_view(a.first) < std::string_view(b.first); });
        m_members.erase(std::unique(m_members.begin(), m_members.end(),
                                    [](const value_type &a, const value_type &b) { return a.first == b.first; }),
                        m_members.end());
    }

    std::vector<value_type> m_members;
};

// A JSON document as a value: string, number, bool, array, object or null.
// Numbers are doubles, but a number read from an integer literal keeps its
// exact 64-bit integer too, so 2^53+1 prints back unchanged. Objects keep
// their keys sorted; equality ignores insertion order, as JSON's does.
// Plain C++: safe to copy between threads, no Qt. A value is 16 bytes: a
// number or a string of up to 14 bytes in place, a longer string, an array
// or an object in a block shared by its copies.
class JSONValue {
public:
    enum class Kind { String, Number, Bool, Array, Object, Null };
    using Array = std::vector<JSONValue>;
    using Object = SortedMembers<JSONValue>;

    JSONValue();                         // null
    JSONValue(std::nullptr_t);           // null
    JSONValue(std::string value);
    JSONValue(std::string_view value);
    JSONValue(const char *value);
    JSONValue(double value);
    JSONValue(int value);
    JSONValue(int64_t value);
    JSONValue(uint64_t value);
    JSONValue(bool value);
    JSONValue(Array value);
    JSONValue(Object value);

    JSONValue(const JSONValue &);
    JSONValue(JSONValue &&) noexcept;
    JSONValue &operator=(const JSONValue &);
    JSONValue &operator=(JSONValue &&) noexcept;
    ~JSONValue();

    static JSONValue array(Array items = {});
    static JSONValue object(Object members = {});

    Kind kind() const { return Kind(m_kind); }
    bool isNull() const { return kind() == Kind::Null; }
    bool isString() const { return kind() == Kind::String; }
    bool isNumber() const { return kind() == Kind::Number; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }
    // True when the number came from (or was made from) an exact integer.
    bool isInteger() const;

    // Typed reads; nullopt when the case does not match.
    std::optional<std::string> asString() const;
    // A string's bytes where the value holds them, without a copy; valid
    // while this value lives and is not changed (a copy of a long string
    // shares its block, so a view of the copy stays valid as long).
    std::optional<std::string_view> asStringView() const;
    std::optional<double> asNumber() const;
    std::optional<int64_t> asInteger() const;   // exact integers, or integral doubles within int64
    std::optional<bool> asBool() const;
    const Array *asArray() const;
    Array *asArray();
    const Object *asObject() const;
    Object *asObject();

    // Member lookups on an object; nothing when not an object or the member
    // is missing or of another case.
    const JSONValue *find(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<int64_t> integer(std::string_view key) const;

    // Object member access; turns a null (or any other non-object) into an
    // empty object first.
    JSONValue &operator[](std::string_view key);
    // Array append; turns a null (or any other non-array) into an empty
    // array first.
    void push(JSONValue value);

    // Lenient parse: blank or malformed text gives an empty object (the
    // JSON value type's own rule); never throws.
    static JSONValue parse(std::string_view text);
    // Strict parse: a clear error for malformed text, invalid UTF-8 or
    // nesting deeper than maxDepth.
    static Result<JSONValue> parseStrict(std::string_view text, int maxDepth = 512);
    // The start of a JSON text cut off at its end (the head of a line too
    // long to keep whole): what it says up to the cut, each array and object
    // still open there closed with the members read so far, the string or
    // literal the cut went through left out (a number at the cut may read
    // short). An error when the text breaks the grammar before the cut.
    static Result<JSONValue> parseHead(std::string_view text, int maxDepth = 512);
    // What a text that breaks the grammar says before the break, read as a
    // head cut there (a text without a fault reads whole). An error when
    // nothing comes before the break.
    static Result<JSONValue> parseBeforeFault(std::string_view text, int maxDepth = 512);

    // To and from nlohmann::json, the library that parses our JSON. Going
    // out, an integral number below 2^53 in magnitude becomes an integer
    // (so it prints without a fraction) and exact integers stay exact.
    static JSONValue fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;

    // Compact JSON text (no blanks), keys sorted. Exact integers print as
    // integers, integral doubles below 2^53 without a fraction, other
    // numbers in the shortest form that reads back to the same double.
    // Non-finite numbers are written as null and invalid UTF-8 in strings
    // as U+FFFD, so the output is always valid JSON.
    std::string serialize() const;
    // Indented with two blanks per level.
    std::string serializePretty() const;

    friend bool operator==(const JSONValue &, const JSONValue &);

private:
    struct Payload;
    friend struct JSONValueParts;
    // A string's text and its size, wherever it is held.
    std::string_view text() const;
    bool holdsPayload() const;
    void releasePayload();

    // The case, then what it needs: for a Bool its value, for a Number
    // whether it is an exact integer (and one above INT64_MAX), for a
    // String its length when its bytes are in place (from byte 2 on, over
    // `m_chars` and the union) or 0xff when a payload holds them.
    uint8_t m_kind = uint8_t(Kind::Null);
    uint8_t m_bits = 0;
    char m_chars[6] = {};
    union {
        double m_number = 0;
        int64_t m_integer;  // exact integers (the bits of a uint64 above INT64_MAX)
        Payload *m_payload; // a held string, an array or an object; counts one holder
        char m_moreChars[8];
    };
};

std::ostream &operator<<(std::ostream &, const JSONValue &);

// So that a JSONValue field of a record converts with nlohmann's
// `j["input"] = value` and `j.at("input").get<JSONValue>()`, written and
// read as plain JSON in place.
void to_json(nlohmann::json &out, const JSONValue &value);
void from_json(const nlohmann::json &in, JSONValue &value);

} // namespace tamb
