#include "foundation/JSONValue.h"
#include "foundation/JSONPretty.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <new>
#include <ostream>

namespace tamb {

static_assert(sizeof(JSONValue) == 16, "a JSONValue is two words");

// A held string, array or object, shared by the copies of a value: a copy
// counts one more holder, and a holder that changes an array or object
// takes a copy of its own first (one level deep: the members stay shared).
// A reply's tool inputs are copied into the chat, its saved record and its
// rows without their megabytes or thousands of members being copied each
// time. A string is never changed in place, so its copies always share it.
struct JSONValue::Payload {
    Payload() = default;
    // A copy of a payload starts with its one holder.
    Payload(const Payload &) {}
    Payload &operator=(const Payload &) = delete;
    std::atomic<long> holders{1};
};

struct JSONValueParts {
    // A string's bytes right after its count and size: one block of its own
    // size, however it was made (a parsed 3 MB string holds 3 MB, not the
    // room the reader grew while reading it).
    struct Text : JSONValue::Payload {
        size_t size = 0;
        const char *chars() const { return reinterpret_cast<const char *>(this + 1); }
        char *chars() { return reinterpret_cast<char *>(this + 1); }
    };
    struct Items : JSONValue::Payload {
        explicit Items(JSONValue::Array held) : items(std::move(held)) {}
        JSONValue::Array items;
    };
    struct Members : JSONValue::Payload {
        explicit Members(JSONValue::Object held) : members(std::move(held)) {}
        JSONValue::Object members;
    };

    static JSONValue::Payload *newText(std::string_view text)
    {
        void *block = ::operator new(sizeof(Text) + text.size());
        Text *held = new (block) Text;
        held->size = text.size();
        if (!text.empty()) std::memcpy(held->chars(), text.data(), text.size());
        return held;
    }

    // The last holder of a payload deletes it, as what it is.
    static void releaseHeld(JSONValue::Kind kind, JSONValue::Payload *payload)
    {
        if (payload->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        switch (kind) {
        case JSONValue::Kind::String: {
            Text *text = static_cast<Text *>(payload);
            text->~Text();
            ::operator delete(text);
            break;
        }
        case JSONValue::Kind::Array: delete static_cast<Items *>(payload); break;
        case JSONValue::Kind::Object: delete static_cast<Members *>(payload); break;
        default: break;
        }
    }

    // An array's or object's payload about to change becomes its holder's
    // own: a copy of it when other values hold it too (their counts stay
    // theirs).
    template<class Held> static Held *ownPayload(JSONValue::Kind kind, JSONValue::Payload *&payload)
    {
        Held *held = static_cast<Held *>(payload);
        if (held->holders.load(std::memory_order_acquire) == 1) return held;
        Held *copy = new Held(*held);
        releaseHeld(kind, payload);
        payload = copy;
        return copy;
    }

    static std::string_view text(const JSONValue &value) { return value.text(); }
};

namespace {

using HeldText = JSONValueParts::Text;
using HeldItems = JSONValueParts::Items;
using HeldMembers = JSONValueParts::Members;

constexpr double kTwoToThe53 = 9007199254740992.0;
// Byte 2 on: the in-place bytes of a short string.
constexpr size_t kJSONCharsOffset = 2;
constexpr size_t kJSONInPlaceChars = 14;
constexpr uint8_t kJSONHeldString = 0xff;
constexpr uint8_t kJSONIntegral = 1;
constexpr uint8_t kJSONUnsigned = 2;

bool isIntegralBelow2To53(double value)
{
    return std::isfinite(value) && std::nearbyint(value) == value && std::fabs(value) < kTwoToThe53;
}

} // namespace

bool JSONValue::holdsPayload() const
{
    switch (Kind(m_kind)) {
    case Kind::String: return m_bits == kJSONHeldString;
    case Kind::Array:
    case Kind::Object: return true;
    default: return false;
    }
}

void JSONValue::releasePayload()
{
    if (holdsPayload()) JSONValueParts::releaseHeld(Kind(m_kind), m_payload);
    m_kind = uint8_t(Kind::Null);
    m_bits = 0;
    m_number = 0;
}

std::ostream &operator<<(std::ostream &out, const JSONKey &key) { return out << key.view(); }

std::string_view JSONValue::text() const
{
    if (m_bits == kJSONHeldString) {
        const HeldText *held = static_cast<const HeldText *>(m_payload);
        return std::string_view(held->chars(), held->size);
    }
    return std::string_view(reinterpret_cast<const char *>(this) + kJSONCharsOffset, m_bits);
}

JSONValue::JSONValue() = default;
JSONValue::JSONValue(std::nullptr_t) {}
JSONValue::JSONValue(std::string value) : JSONValue(std::string_view(value)) {}
JSONValue::JSONValue(std::string_view value) : m_kind(uint8_t(Kind::String))
{
    if (value.size() <= kJSONInPlaceChars) {
        m_bits = uint8_t(value.size());
        if (!value.empty()) std::memcpy(reinterpret_cast<char *>(this) + kJSONCharsOffset, value.data(), value.size());
    } else {
        m_bits = kJSONHeldString;
        m_payload = JSONValueParts::newText(value);
    }
}
JSONValue::JSONValue(const char *value) : JSONValue(std::string_view(value ? value : "")) {}
JSONValue::JSONValue(double value) : m_kind(uint8_t(Kind::Number)), m_number(value) {}
JSONValue::JSONValue(int value) : JSONValue(int64_t(value)) {}
JSONValue::JSONValue(int64_t value) : m_kind(uint8_t(Kind::Number)), m_bits(kJSONIntegral) { m_integer = value; }
JSONValue::JSONValue(uint64_t value)
    : m_kind(uint8_t(Kind::Number)),
      m_bits(uint8_t(kJSONIntegral | (value > uint64_t(std::numeric_limits<int64_t>::max()) ? kJSONUnsigned : 0)))
{
    m_integer = int64_t(value);
}
JSONValue::JSONValue(bool value) : m_kind(uint8_t(Kind::Bool)), m_bits(value ? 1 : 0) {}
JSONValue::JSONValue(Array value) : m_kind(uint8_t(Kind::Array)) { m_payload = new HeldItems(std::move(value)); }
JSONValue::JSONValue(Object value) : m_kind(uint8_t(Kind::Object)) { m_payload = new HeldMembers(std::move(value)); }

JSONValue::JSONValue(const JSONValue &other)
{
    std::memcpy(static_cast<void *>(this), &other, sizeof(JSONValue));
    if (holdsPayload()) m_payload->holders.fetch_add(1, std::memory_order_relaxed);
}

JSONValue::JSONValue(JSONValue &&other) noexcept
{
    std::memcpy(static_cast<void *>(this), &other, sizeof(JSONValue));
    other.m_kind = uint8_t(Kind::Null);
    other.m_bits = 0;
    other.m_number = 0;
}

JSONValue &JSONValue::operator=(const JSONValue &other)
{
    if (this != &other) *this = JSONValue(other);
    return *this;
}

JSONValue &JSONValue::operator=(JSONValue &&other) noexcept
{
    if (this != &other) {
        // `other` may live inside our own payload (doc = std::move(doc["x"])):
        // take everything out of it before the old payload is released.
        JSONValue taken(std::move(other));
        releasePayload();
        std::memcpy(static_cast<void *>(this), &taken, sizeof(JSONValue));
        taken.m_kind = uint8_t(Kind::Null);
        taken.m_bits = 0;
    }
    return *this;
}

JSONValue::~JSONValue() { releasePayload(); }

JSONValue JSONValue::array(Array items) { return JSONValue(std::move(items)); }
JSONValue JSONValue::object(Object members) { return JSONValue(std::move(members)); }

bool JSONValue::isInteger() const { return Kind(m_kind) == Kind::Number && (m_bits & kJSONIntegral); }

std::optional<std::string> JSONValue::asString() const
{
    if (Kind(m_kind) != Kind::String) return std::nullopt;
    return std::string(text());
}

std::optional<std::string_view> JSONValue::asStringView() const
{
    if (Kind(m_kind) != Kind::String) return std::nullopt;
    return text();
}

std::optional<double> JSONValue::asNumber() const
{
    if (Kind(m_kind) != Kind::Number) return std::nullopt;
    if (m_bits & kJSONUnsigned) return double(uint64_t(m_integer));
    if (m_bits & kJSONIntegral) return double(m_integer);
    return m_number;
}

std::optional<int64_t> JSONValue::asInteger() const
{
    if (Kind(m_kind) != Kind::Number) return std::nullopt;
    if (m_bits & kJSONIntegral) {
        if (m_bits & kJSONUnsigned) return std::nullopt;
        return m_integer;
    }
    // 2^63 itself is not representable; the range check is on the open bound.
    if (std::isfinite(m_number) && std::nearbyint(m_number) == m_number && m_number >= -9223372036854775808.0 &&
        m_number < 9223372036854775808.0)
        return int64_t(m_number);
    return std::nullopt;
}

std::optional<bool> JSONValue::asBool() const
{
    if (Kind(m_kind) != Kind::Bool) return std::nullopt;
    return m_bits != 0;
}

const JSONValue::Array *JSONValue::asArray() const
{
    return Kind(m_kind) == Kind::Array ? &static_cast<const HeldItems *>(m_payload)->items : nullptr;
}
JSONValue::Array *JSONValue::asArray()
{
    if (Kind(m_kind) != Kind::Array) return nullptr;
    return &JSONValueParts::ownPayload<HeldItems>(Kind::Array, m_payload)->items;
}
const JSONValue::Object *JSONValue::asObject() const
{
    return Kind(m_kind) == Kind::Object ? &static_cast<const HeldMembers *>(m_payload)->members : nullptr;
}
JSONValue::Object *JSONValue::asObject()
{
    if (Kind(m_kind) != Kind::Object) return nullptr;
    return &JSONValueParts::ownPayload<HeldMembers>(Kind::Object, m_payload)->members;
}

const JSONValue *JSONValue::find(std::string_view key) const
{
    const Object *members = asObject();
    if (!members) return nullptr;
    auto it = members->find(key);
    return it == members->end() ? nullptr : &it->second;
}

std::optional<std::string> JSONValue::string(std::string_view key) const
{
    const JSONValue *member = find(key);
    return member ? member->asString() : std::nullopt;
}
std::optional<bool> JSONValue::boolean(std::string_view key) const
{
    const JSONValue *member = find(key);
    return member ? member->asBool() : std::nullopt;
}
std::optional<double> JSONValue::number(std::string_view key) const
{
    const JSONValue *member = find(key);
    return member ? member->asNumber() : std::nullopt;
}
std::optional<int64_t> JSONValue::integer(std::string_view key) const
{
    const JSONValue *member = find(key);
    return member ? member->asInteger() : std::nullopt;
}

JSONValue &JSONValue::operator[](std::string_view key)
{
    if (Kind(m_kind) != Kind::Object) *this = JSONValue(Object{});
    Object &members = *asObject();
    auto it = members.lower_bound(key);
    if (it == members.end() || std::string_view(it->first) != key) it = members.try_emplace(std::string(key)).first;
    return it->second;
}

void JSONValue::push(JSONValue value)
{
    if (Kind(m_kind) != Kind::Array) *this = JSONValue(Array{});
    asArray()->push_back(std::move(value));
}

bool operator==(const JSONValue &a, const JSONValue &b)
{
    if (a.m_kind != b.m_kind) return false;
    switch (JSONValue::Kind(a.m_kind)) {
    case JSONValue::Kind::Null: return true;
    case JSONValue::Kind::Bool: return a.m_bits == b.m_bits;
    case JSONValue::Kind::Number:
        // Two exact integers compare exactly, so 2^53 and 2^53+1 differ.
        if ((a.m_bits & kJSONIntegral) && (b.m_bits & kJSONIntegral)) return a.m_integer == b.m_integer && a.m_bits == b.m_bits;
        return *a.asNumber() == *b.asNumber();
    case JSONValue::Kind::String: return a.text() == b.text();
    case JSONValue::Kind::Array: return a.m_payload == b.m_payload || *a.asArray() == *b.asArray();
    case JSONValue::Kind::Object: return a.m_payload == b.m_payload || *a.asObject() == *b.asObject();
    }
    return false;
}

// --- parsing -------------------------------------------------------------------

namespace {

// Builds JSONValues straight from nlohmann's SAX events. The parser itself
// keeps no recursion on the machine stack, and this handler stops at the
// depth limit, so hostile nesting gives an error instead of a crash. An
// open array or object gathers its entries as they come and is made once
// it closes, at its own size: an object's members are sorted then, so
// thousands of keys in any order cost a sort, not a move of the members
// after each one.
class Builder {
public:
    explicit Builder(int maxDepth) : m_maxDepth(maxDepth) {}

    bool null() { return add(JSONValue()); }
    bool boolean(bool value) { return add(JSONValue(value)); }
    bool number_integer(nlohmann::json::number_integer_t value) { return add(JSONValue(int64_t(value))); }
    bool number_unsigned(nlohmann::json::number_unsigned_t value)
    {
        if (value <= uint64_t(std::numeric_limits<int64_t>::max())) return add(JSONValue(int64_t(value)));
        return add(JSONValue(uint64_t(value)));
    }
    bool number_float(nlohmann::json::number_float_t value, const std::string &) { return add(JSONValue(double(value))); }
    // The reader's buffer grew by doubling while it read the string: the
    // value takes a copy at the string's own size, and the buffer is kept
    // for the next string.
    bool string(std::string &value) { return add(JSONValue(std::string_view(value))); }
    bool binary(nlohmann::json::binary_t &) { return add(JSONValue()); }

    bool start_object(std::size_t) { return open(true); }
    bool key(std::string &value)
    {
        m_stack.back().key = value;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string &, const nlohmann::json::exception &error)
    {
        m_errorPosition = position;
        m_errorText = error.what();
        m_errorId = error.id;
        return false;
    }

    // Closes every array and object still open, innermost first, as if
    // the text had ended there.
    void closeOpenContainers()
    {
        while (!m_stack.empty()) close();
    }

    bool depthExceeded() const { return m_depthExceeded; }
    size_t errorPosition() const { return m_errorPosition; }
    const std::string &errorText() const { return m_errorText; }
    int errorId() const { return m_errorId; }
    JSONValue takeResult() { return std::move(m_root); }

private:
    struct Open {
        bool object = false;
        std::string key;
        JSONValue::Array items;
        std::vector<JSONValue::Object::value_type> members;
    };

    bool open(bool object)
    {
        if (int(m_stack.size()) >= m_maxDepth) {
            m_depthExceeded = true;
            return false;
        }
        m_stack.emplace_back();
        m_stack.back().object = object;
        return true;
    }

    bool close()
    {
        Open done = std::move(m_stack.back());
        m_stack.pop_back();
        if (!done.object) {
            done.items.shrink_to_fit();
            return add(JSONValue(std::move(done.items)));
        }
        auto &members = done.members;
        std::stable_sort(members.begin(), members.end(),
                         [](const auto &a, const auto &b) { return std::string_view(a.first) < std::string_view(b.first); });
        // A repeated key keeps its last value, as most readers do.
        size_t kept = 0;
        for (size_t index = 0; index < members.size(); ++index) {
            if (index + 1 < members.size() && members[index + 1].first == members[index].first) continue;
            if (kept != index) members[kept] = std::move(members[index]);
            ++kept;
        }
        members.erase(members.begin() + std::ptrdiff_t(kept), members.end());
        members.shrink_to_fit();
        return add(JSONValue(JSONValue::Object::fromSorted(std::move(members))));
    }

    bool add(JSONValue value)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return true;
        }
        Open &parent = m_stack.back();
        if (parent.object) parent.members.emplace_back(std::move(parent.key), std::move(value));
        else parent.items.push_back(std::move(value));
        return true;
    }

    int m_maxDepth;
    std::vector<Open> m_stack;
    JSONValue m_root;
    bool m_depthExceeded = false;
    size_t m_errorPosition = 0;
    std::string m_errorText;
    int m_errorId = 0;
};

std::string describeError(const Builder &builder)
{
    std::string detail = builder.errorText();
    // nlohmann's messages start with "[json.exception.parse_error.101] parse error at ...".
    if (auto bracket = detail.find("] "); detail.rfind("[json.exception", 0) == 0 && bracket != std::string::npos)
        detail.erase(0, bracket + 2);
    if (detail.find("UTF-8") != std::string::npos || detail.find("utf-8") != std::string::npos)
        return "The JSON text is not valid UTF-8 near byte " + std::to_string(builder.errorPosition()) + ".";
    return "The JSON text is malformed near byte " + std::to_string(builder.errorPosition()) + ": " + detail;
}

// Reads `text` into `builder`: whether the reading reached its end, or the
// error that stopped it short of a fault in the text itself (something
// thrown, a nesting too deep).
Result<bool> readInto(Builder &builder, std::string_view text, int maxDepth)
{
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception &error) {
        // sax_parse reports through parse_error; anything thrown past it
        // (allocation failure) still must not escape a parser.
        return Error(std::string("The JSON text could not be read: ") + error.what());
    }
    if (builder.depthExceeded())
        return Error("The JSON text nests deeper than " + std::to_string(maxDepth) + " levels.");
    return ok;
}

} // namespace

Result<JSONValue> JSONValue::parseStrict(std::string_view text, int maxDepth)
{
    if (maxDepth < 1) maxDepth = 1;
    Builder builder(maxDepth);
    const Result<bool> read = readInto(builder, text, maxDepth);
    if (!read) return read.error();
    if (!*read) {
        if (trimmed(text, WhiteSpace::Ascii).empty()) return Error("The JSON text is empty.");
        return Error(describeError(builder));
    }
    return builder.takeResult();
}

namespace {

// What a text says up to where its reading stopped, its open containers
// closed there; `anywhere` lets a fault before the text's end stop it too.
Result<JSONValue> readUpToStop(std::string_view text, int maxDepth, bool anywhere)
{
    if (maxDepth < 1) maxDepth = 1;
    Builder builder(maxDepth);
    const Result<bool> read = readInto(builder, text, maxDepth);
    if (!read) return read.error();
    if (*read) return builder.takeResult();
    if ((!anywhere && builder.errorPosition() < text.size()) || trimmed(text, WhiteSpace::Ascii).empty())
        return Error(describeError(builder));
    builder.closeOpenContainers();
    JSONValue head = builder.takeResult();
    if (anywhere && head.isNull()) return Error(describeError(builder));
    return head;
}

} // namespace

Result<JSONValue> JSONValue::parseHead(std::string_view text, int maxDepth)
{
    // Only the text's end may stop the reading: an error before it is a
    // fault of the text, not of the cut.
    return readUpToStop(text, maxDepth, false);
}

Result<JSONValue> JSONValue::parseBeforeFault(std::string_view text, int maxDepth)
{
    return readUpToStop(text, maxDepth, true);
}

JSONValue JSONValue::parse(std::string_view text)
{
    text = trimmed(text, WhiteSpace::Ascii);
    if (text.empty()) return JSONValue::object();
    auto result = parseStrict(text);
    if (!result) return JSONValue::object();
    return std::move(result).value();
}

// --- nlohmann interop ------------------------------------------------------------

JSONValue JSONValue::fromJson(const nlohmann::json &value)
{
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::string: return JSONValue(std::string_view(value.get_ref<const std::string &>()));
    case Type::boolean: return JSONValue(value.get<bool>());
    case Type::number_integer: return JSONValue(int64_t(value.get<nlohmann::json::number_integer_t>()));
    case Type::number_unsigned: {
        const uint64_t n = value.get<nlohmann::json::number_unsigned_t>();
        return n <= uint64_t(std::numeric_limits<int64_t>::max()) ? JSONValue(int64_t(n)) : JSONValue(n);
    }
    case Type::number_float: return JSONValue(double(value.get<double>()));
    case Type::array: {
        Array items;
        items.reserve(value.size());
        for (const auto &item : value) items.push_back(fromJson(item));
        return JSONValue(std::move(items));
    }
    case Type::object: {
        Object members;
        for (auto it = value.begin(); it != value.end(); ++it) members.insert_or_assign(it.key(), fromJson(it.value()));
        return JSONValue(std::move(members));
    }
    default: return JSONValue();
    }
}

nlohmann::json JSONValue::toJson() const
{
    switch (kind()) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return m_bits != 0;
    case Kind::String: return std::string(text());
    case Kind::Number:
        if (m_bits & kJSONIntegral) {
            if (m_bits & kJSONUnsigned) return uint64_t(m_integer);
            return m_integer;
        }
        if (isIntegralBelow2To53(m_number)) return int64_t(m_number);
        if (!std::isfinite(m_number)) return nullptr;
        return m_number;
    case Kind::Array: {
        nlohmann::json out = nlohmann::json::array();
        for (const auto &item : *asArray()) out.push_back(item.toJson());
        return out;
    }
    case Kind::Object: {
        nlohmann::json out = nlohmann::json::object();
        for (const auto &[key, member] : *asObject()) out[std::string(key)] = member.toJson();
        return out;
    }
    }
    return nullptr;
}

void to_json(nlohmann::json &out, const JSONValue &value) { out = value.toJson(); }

void from_json(const nlohmann::json &in, JSONValue &value) { value = JSONValue::fromJson(in); }

// --- printing --------------------------------------------------------------------

namespace {

void writeString(std::string &out, std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            // A run of characters that need no escape goes in at once.
            size_t end = i + 1;
            while (end < s.size()) {
                const unsigned char next = static_cast<unsigned char>(s[end]);
                if (next < 0x20 || next >= 0x80 || next == '"' || next == '\\') break;
                ++end;
            }
            out.append(s.data() + i, end - i);
            i = end;
            continue;
        }
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += char(c);
                }
            }
            ++i;
            continue;
        }
        const size_t length = utf8SequenceLength(s, i);
        if (length == 0) {
            out += "\\ufffd";
            ++i;
        } else {
            out.append(s.data() + i, length);
            i += length;
        }
    }
    out += '"';
}

void writeDouble(std::string &out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    if (isIntegralBelow2To53(value)) {
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, int64_t(value));
        out.append(buffer, end);
        return;
    }
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

void writeValue(std::string &out, const JSONValue &value, int indent, int level, std::string_view keySeparator)
{
    const auto newline = [&](int depth) {
        if (indent < 0) return;
        out += '\n';
        out.append(size_t(indent * depth), ' ');
    };
    // An array's items or an object's members, comma-separated, each on a
    // line of its own when indenting; an empty one stays on its line.
    const auto writeContainer = [&](char open, const auto &entries, char close, const auto &writeEntry) {
        out += open;
        if (entries.empty()) {
            out += close;
            return;
        }
        bool first = true;
        for (const auto &entry : entries) {
            if (!first) out += ',';
            first = false;
            newline(level + 1);
            writeEntry(entry);
        }
        newline(level);
        out += close;
    };
    switch (value.kind()) {
    case JSONValue::Kind::Null: out += "null"; break;
    case JSONValue::Kind::Bool: out += *value.asBool() ? "true" : "false"; break;
    case JSONValue::Kind::String: writeString(out, JSONValueParts::text(value)); break;
    case JSONValue::Kind::Number: {
        if (value.isInteger()) {
            const auto exact = value.asInteger();
            char buffer[32];
            if (exact) {
                auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *exact);
                out.append(buffer, end);
            } else {
                // Above INT64_MAX: only reachable through the unsigned form.
                const auto json = value.toJson();
                out += json.dump();
            }
        } else {
            writeDouble(out, *value.asNumber());
        }
        break;
    }
    case JSONValue::Kind::Array:
        writeContainer('[', *value.asArray(), ']',
                       [&](const JSONValue &item) { writeValue(out, item, indent, level + 1, keySeparator); });
        break;
    case JSONValue::Kind::Object:
        writeContainer('{', *value.asObject(), '}', [&](const auto &keyAndMember) {
            writeString(out, keyAndMember.first);
            out += indent < 0 ? std::string_view(":") : keySeparator;
            writeValue(out, keyAndMember.second, indent, level + 1, keySeparator);
        });
        break;
    }
}

} // namespace

std::string JSONValue::serialize() const
{
    std::string out;
    writeValue(out, *this, -1, 0, ":");
    return out;
}

std::string JSONValue::serializePretty() const
{
    std::string out;
    writeValue(out, *this, 2, 0, ": ");
    return out;
}

std::string serializePretty(const JSONValue &value, std::string_view keySeparator)
{
    std::string out;
    writeValue(out, value, 2, 0, keySeparator);
    return out;
}

std::ostream &operator<<(std::ostream &stream, const JSONValue &value)
{
    return stream << value.serialize();
}

} // namespace tamb
