#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Result.h"

namespace tamb {

// A JSON document as a value: string, number, bool, array, object or null.
// Numbers are doubles, but a number read from an integer literal keeps its
// exact 64-bit integer too, so 2^53+1 prints back unchanged. Objects keep
// their keys sorted; equality ignores insertion order, as JSON's does.
// Plain C++: safe to copy between threads, no Qt.
class JSONValue {
public:
    enum class Kind { String, Number, Bool, Array, Object, Null };
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue, std::less<>>;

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

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }
    bool isString() const { return m_kind == Kind::String; }
    bool isNumber() const { return m_kind == Kind::Number; }
    bool isBool() const { return m_kind == Kind::Bool; }
    bool isArray() const { return m_kind == Kind::Array; }
    bool isObject() const { return m_kind == Kind::Object; }
    // True when the number came from (or was made from) an exact integer.
    bool isInteger() const;

    // Typed reads; nullopt when the case does not match.
    std::optional<std::string> asString() const;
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
    struct Storage;
    Kind m_kind = Kind::Null;
    bool m_bool = false;
    bool m_integral = false;
    bool m_unsigned = false;
    double m_number = 0;
    int64_t m_integer = 0;
    std::unique_ptr<Storage> m_storage; // string, array or object payload
};

std::ostream &operator<<(std::ostream &, const JSONValue &);

// So that a JSONValue field of a record converts with nlohmann's
// `j["input"] = value` and `j.at("input").get<JSONValue>()`, written and
// read as plain JSON in place.
void to_json(nlohmann::json &out, const JSONValue &value);
void from_json(const nlohmann::json &in, JSONValue &value);

} // namespace tamb
