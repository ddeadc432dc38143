#include "foundation/JSONValue.h"
#include "foundation/JSONPretty.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <variant>

namespace tamb {

// A string, array or object payload, shared by the copies of a value: a
// copy counts one more holder, and a holder that changes it takes a copy of
// its own first (one level deep: the members stay shared). A reply's tool
// inputs are copied into the chat, its saved record and its rows without
// their megabytes or thousands of members being copied each time.
// `m_storage` holds one count of `holders`; ~JSONValue gives it back and
// the last holder deletes the payload.
struct JSONValue::Storage {
    std::variant<std::string, Array, Object> payload;
    std::atomic<long> holders{1};
};

namespace {

constexpr double kTwoToThe53 = 9007199254740992.0;

bool isIntegralBelow2To53(double value)
{
    return std::isfinite(value) && std::nearbyint(value) == value && std::fabs(value) < kTwoToThe53;
}

// A payload about to change becomes its holder's own: a copy of it when
// other values hold it too (their counts stay theirs).
template<class Storage> void ownPayload(std::unique_ptr<Storage> &storage)
{
    if (!storage || storage->holders.load(std::memory_order_acquire) == 1) return;
    Storage *shared = storage.release();
    storage.reset(new Storage{shared->payload});
    if (shared->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared;
}

} // namespace

JSONValue::JSONValue() = default;
JSONValue::JSONValue(std::nullptr_t) {}
JSONValue::JSONValue(std::string value)
    : m_kind(Kind::String), m_storage(new Storage{std::move(value)}) {}
JSONValue::JSONValue(std::string_view value) : JSONValue(std::string(value)) {}
JSONValue::JSONValue(const char *value) : JSONValue(std::string(value ? value : "")) {}
JSONValue::JSONValue(double value) : m_kind(Kind::Number), m_number(value) {}
JSONValue::JSONValue(int value) : JSONValue(int64_t(value)) {}
JSONValue::JSONValue(int64_t value)
    : m_kind(Kind::Number), m_integral(true), m_number(double(value)), m_integer(value) {}
JSONValue::JSONValue(uint64_t value)
    : m_kind(Kind::Number), m_integral(true), m_unsigned(value > uint64_t(std::numeric_limits<int64_t>::max())),
      m_number(double(value)), m_integer(int64_t(value)) {}
JSONValue::JSONValue(bool value) : m_kind(Kind::Bool), m_bool(value) {}
JSONValue::JSONValue(Array value)
    : m_kind(Kind::Array), m_storage(new Storage{std::move(value)}) {}
JSONValue::JSONValue(Object value)
    : m_kind(Kind::Object), m_storage(new Storage{std::move(value)}) {}

JSONValue::JSONValue(const JSONValue &other)
    : m_kind(other.m_kind), m_bool(other.m_bool), m_integral(other.m_integral), m_unsigned(other.m_unsigned),
      m_number(other.m_number), m_integer(other.m_integer),
      m_storage(other.m_storage ? (other.m_storage->holders.fetch_add(1, std::memory_order_relaxed), other.m_storage.get()) : nullptr) {}

JSONValue::JSONValue(JSONValue &&other) noexcept
    : m_kind(other.m_kind), m_bool(other.m_bool), m_integral(other.m_integral), m_unsigned(other.m_unsigned),
      m_number(other.m_number), m_integer(other.m_integer), m_storage(std::move(other.m_storage))
{
    other.m_kind = Kind::Null;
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
        std::swap(m_kind, taken.m_kind);
        std::swap(m_bool, taken.m_bool);
        std::swap(m_integral, taken.m_integral);
        std::swap(m_unsigned, taken.m_unsigned);
        std::swap(m_number, taken.m_number);
        std::swap(m_integer, taken.m_integer);
        std::swap(m_storage, taken.m_storage);
    }
    return *this;
}

JSONValue::~JSONValue()
{
    if (Storage *storage = m_storage.release())
        if (storage->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete storage;
}



JSONValue JSONValue::array(Array items) { return JSONValue(std::move(items)); }
JSONValue JSONValue::object(Object members) { return JSONValue(std::move(members)); }

bool JSONValue::isInteger() const { return m_kind == Kind::Number && m_integral; }

std::optional<std::string> JSONValue::asString() const
{
    if (m_kind != Kind::String) return std::nullopt;
    return std::get<std::string>(m_storage->payload);
}

std::optional<double> JSONValue::asNumber() const
{
    if (m_kind != Kind::Number) return std::nullopt;
    return m_number;
}

std::optional<int64_t> JSONValue::asInteger() const
{
    if (m_kind != Kind::Number) return std::nullopt;
    if (m_integral) {
        if (m_unsigned) return std::nullopt;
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
    if (m_kind != Kind::Bool) return std::nullopt;
    return m_bool;
}

const JSONValue::Array *JSONValue::asArray() const
{
    return m_kind == Kind::Array ? &std::get<Array>(m_storage->payload) : nullptr;
}
JSONValue::Array *JSONValue::asArray()
{
    if (m_kind == Kind::Array) ownPayload(m_storage);
    return m_kind == Kind::Array ? &std::get<Array>(m_storage->payload) : nullptr;
}
const JSONValue::Object *JSONValue::asObject() const
{
    return m_kind == Kind::Object ? &std::get<Object>(m_storage->payload) : nullptr;
}
JSONValue::Object *JSONValue::asObject()
{
    if (m_kind == Kind::Object) ownPayload(m_storage);
    return m_kind == Kind::Object ? &std::get<Object>(m_storage->payload) : nullptr;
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
    if (m_kind != Kind::Object) *this = JSONValue(Object{});
    ownPayload(m_storage);
    Object &members = std::get<Object>(m_storage->payload);
    auto it = members.find(key);
    if (it == members.end()) it = members.emplace(std::string(key), JSONValue()).first;
    return it->second;
}

void JSONValue::push(JSONValue value)
{
    if (m_kind != Kind::Array) *this = JSONValue(Array{});
    ownPayload(m_storage);
    std::get<Array>(m_storage->payload).push_back(std::move(value));
}

bool operator==(const JSONValue &a, const JSONValue &b)
{
    if (a.m_kind != b.m_kind) return false;
    switch (a.m_kind) {
    case JSONValue::Kind::Null: return true;
    case JSONValue::Kind::Bool: return a.m_bool == b.m_bool;
    case JSONValue::Kind::Number:
        // Two exact integers compare exactly, so 2^53 and 2^53+1 differ.
        if (a.m_integral && b.m_integral) return a.m_integer == b.m_integer && a.m_unsigned == b.m_unsigned;
        return a.m_number == b.m_number;
    case JSONValue::Kind::String:
    case JSONValue::Kind::Array:
    case JSONValue::Kind::Object: return a.m_storage == b.m_storage || a.m_storage->payload == b.m_storage->payload;
    }
    return false;
}

// --- parsing -------------------------------------------------------------------

namespace {

// Builds JSONValues straight from nlohmann's SAX events. The parser itself
// keeps no recursion on the machine stack, and this handler stops at the
// depth limit, so hostile nesting gives an error instead of a crash.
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
    bool string(std::string &value) { return add(JSONValue(std::move(value))); }
    bool binary(nlohmann::json::binary_t &) { return add(JSONValue()); }

    bool start_object(std::size_t) { return open(JSONValue::object()); }
    bool key(std::string &value)
    {
        m_keys.back() = std::move(value);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(JSONValue::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t position, const std::string &, const nlohmann::json::exception &error)
    {
        m_errorPosition = position;
        m_errorText = error.what();
        m_errorId = error.id;
        return false;
    }

    bool depthExceeded() const { return m_depthExceeded; }
    size_t errorPosition() const { return m_errorPosition; }
    const std::string &errorText() const { return m_errorText; }
    int errorId() const { return m_errorId; }
    JSONValue takeResult() { return std::move(m_root); }

private:
    bool open(JSONValue container)
    {
        if (int(m_stack.size()) >= m_maxDepth) {
            m_depthExceeded = true;
            return false;
        }
        m_stack.push_back(std::move(container));
        m_keys.emplace_back();
        return true;
    }

    bool close()
    {
        JSONValue done = std::move(m_stack.back());
        m_stack.pop_back();
        m_keys.pop_back();
        return add(std::move(done));
    }

    bool add(JSONValue value)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return true;
        }
        JSONValue &parent = m_stack.back();
        if (auto *members = parent.asObject()) {
            // A repeated key keeps its last value, as most readers do.
            members->insert_or_assign(std::move(m_keys.back()), std::move(value));
        } else {
            parent.asArray()->push_back(std::move(value));
        }
        return true;
    }

    int m_maxDepth;
    std::vector<JSONValue> m_stack;
    std::vector<std::string> m_keys;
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

} // namespace

Result<JSONValue> JSONValue::parseStrict(std::string_view text, int maxDepth)
{
    if (maxDepth < 1) maxDepth = 1;
    Builder builder(maxDepth);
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
    if (!ok) {
        if (trimmed(text, WhiteSpace::Ascii).empty()) return Error("The JSON text is empty.");
        return Error(describeError(builder));
    }
    return builder.takeResult();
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
    case Type::string: return JSONValue(value.get_ref<const std::string &>());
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
    switch (m_kind) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return m_bool;
    case Kind::String: return std::get<std::string>(m_storage->payload);
    case Kind::Number:
        if (m_integral) {
            if (m_unsigned) return uint64_t(m_integer);
            return m_integer;
        }
        if (isIntegralBelow2To53(m_number)) return int64_t(m_number);
        if (!std::isfinite(m_number)) return nullptr;
        return m_number;
    case Kind::Array: {
        nlohmann::json out = nlohmann::json::array();
        for (const auto &item : std::get<Array>(m_storage->payload)) out.push_back(item.toJson());
        return out;
    }
    case Kind::Object: {
        nlohmann::json out = nlohmann::json::object();
        for (const auto &[key, member] : std::get<Object>(m_storage->payload)) out[key] = member.toJson();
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
    case JSONValue::Kind::String: writeString(out, *value.asString()); break;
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
