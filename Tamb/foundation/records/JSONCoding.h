#pragma once

// Shared by the stored records' coders: strict reads that follow one rule
// everywhere (an absent key or a JSON null takes the default; a present key
// of the wrong JSON type fails the whole record) and writes that never put a
// non-finite number into a record.

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JSONValue.h"
#include "foundation/Result.h"
#include "foundation/Uuid.h"

namespace tamb::workspace_detail {

// The first decoding failure of one record, with the path of the value that
// caused it ("groups[1].openTabs[0].terminalCols: expected an integer").
struct Decoding {
    std::optional<Error> error;

    bool failed() const { return error.has_value(); }
    void fail(const std::string &path, std::string_view what);
};

std::string memberPath(const std::string &path, std::string_view key);
std::string elementPath(const std::string &path, size_t index);

// The value under `key`, or nothing when it is absent or null.
const JSONValue *member(const JSONValue::Object &object, std::string_view key);

// Every read gives nothing for an absent or null key, and nothing plus a
// failure in `decoding` for a value of the wrong type.
std::optional<std::string> readString(const JSONValue::Object &, std::string_view key, const std::string &path, Decoding &);
std::optional<bool> readBool(const JSONValue::Object &, std::string_view key, const std::string &path, Decoding &);
// Integers: an integral number within 64 bits; a fraction is a wrong type.
std::optional<int64_t> readInteger(const JSONValue::Object &, std::string_view key, const std::string &path, Decoding &);
std::optional<double> readNumber(const JSONValue::Object &, std::string_view key, const std::string &path, Decoding &);
std::optional<Uuid> readUuid(const JSONValue::Object &, std::string_view key, const std::string &path, Decoding &);
std::optional<std::vector<std::string>> readStringArray(const JSONValue::Object &, std::string_view key,
                                                        const std::string &path, Decoding &);
std::optional<std::vector<double>> readNumberArray(const JSONValue::Object &, std::string_view key,
                                                   const std::string &path, Decoding &);
const JSONValue::Object *readObject(const JSONValue::Object &, std::string_view key, const std::string &path, Decoding &);

// The value itself must be an object; fails otherwise.
const JSONValue::Object *expectObject(const JSONValue &value, const std::string &path, Decoding &);

// Reads an array whose elements are decoded by `element` (value, element path).
template<class T, class F>
std::optional<std::vector<T>> readArray(const JSONValue::Object &object, std::string_view key, const std::string &path,
                                        Decoding &decoding, F element)
{
    const JSONValue *value = member(object, key);
    if (!value) return std::nullopt;
    const std::string here = memberPath(path, key);
    const JSONValue::Array *array = value->asArray();
    if (!array) {
        decoding.fail(here, "expected an array");
        return std::nullopt;
    }
    std::vector<T> result;
    result.reserve(array->size());
    for (size_t i = 0; i < array->size(); ++i) {
        result.push_back(element((*array)[i], elementPath(here, i)));
        if (decoding.failed()) return std::nullopt;
    }
    return result;
}

// A stored number that must be finite: NaN and infinities become `fallback`.
inline double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// Writes `value` under `key` when present and finite; an optional number
// that is not finite is left out, as if absent.
void putOptionalNumber(JSONValue::Object &, const char *key, const std::optional<double> &value);

JSONValue stringArray(const std::vector<std::string> &items);

// Wraps a failed decoding of a whole record into the error callers see.
Error recordError(const char *record, const Decoding &decoding);

// A whole record read by its type's `decode`, or why it does not read,
// `record` naming it ("tab").
template<class Record>
Result<Record> decodeWhole(const JSONValue &json, const char *record)
{
    Decoding decoding;
    Record decoded = Record::decode(json, "", decoding);
    if (decoding.failed()) return recordError(record, decoding);
    return decoded;
}

} // namespace tamb::workspace_detail
