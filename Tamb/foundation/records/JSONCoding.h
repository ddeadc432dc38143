#pragma once

// Shared by the stored records' coders: strict reads that follow one rule
// everywhere (an absent key or a JSON null takes the default; a present key
// of the wrong JSON type fails the whole record) and writes that never put a
// non-finite number into a record.
//
// Two faces over the same rule. The path readers (readString, readArray, ...)
// take one key at a time and name a failure by its path ("groups[1].name:
// expected a string"). The field tables (RecordReader, RecordWriter and
// TAMB_RECORD_FIELDS) walk a record's keys once for both directions and name
// a failure by its record and key ("the chat \"started\" is required"),
// nested records inside their parent's words.

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
    // The first failure in words of its own (a field table's record and key).
    void failWith(std::string message);
};

std::string memberPath(const std::string &path, std::string_view key);
std::string elementPath(const std::string &path, size_t index);

// The value under `key`, or nothing when it is absent or null.
const JSONValue *member(const JSONValue::Object &object, std::string_view key);

// The one reading rule for a single value, under both faces: nothing for an
// absent value; the value as `read` (JSONValue's own reading) takes it; and
// `fail(expected)` with nothing for a value of another kind.
template<class T, class Read, class Fail>
std::optional<T> takeKind(const JSONValue *value, Read read, std::string_view expected, Fail fail)
{
    if (!value) return std::nullopt;
    auto taken = (value->*read)();
    if (!taken) {
        fail(expected);
        return std::nullopt;
    }
    return T(*taken);
}
// A UUID is a string that parses as one, in either case.
template<class Fail>
std::optional<Uuid> takeUuid(const JSONValue *value, std::string_view expected, Fail fail)
{
    if (!value) return std::nullopt;
    const auto text = value->asString();
    const auto uuid = text ? Uuid::parse(*text) : std::nullopt;
    if (!uuid) fail(expected);
    return uuid;
}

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

// --- Field tables ----------------------------------------------------------------

// A record's keys, written once: `fields(io, record)` names every key with
// the member it holds, in reading order (the first broken rule is the one
// reported), and a RecordReader or a RecordWriter walks it.
// `TAMB_RECORD_FIELDS(a, b, c)` there walks the members a, b and c of
// `record`, each under the key of its own name (a stored key is its
// member's name, exactly).
#define TAMB_RECORD_FIELDS(...) __VA_OPT__(TAMB_RECORD_EXPAND(TAMB_RECORD_FIELD(__VA_ARGS__)))
#define TAMB_RECORD_FIELD(member, ...)                                                                                    \
    io.field(#member, record.member);                                                                                     \
    __VA_OPT__(TAMB_RECORD_FIELD_AGAIN TAMB_RECORD_PARENS(__VA_ARGS__))
#define TAMB_RECORD_FIELD_AGAIN() TAMB_RECORD_FIELD
#define TAMB_RECORD_PARENS ()
// Enough rescans for 64 members.
#define TAMB_RECORD_EXPAND(...)                                                                                           \
    TAMB_RECORD_EXPAND3(TAMB_RECORD_EXPAND3(TAMB_RECORD_EXPAND3(TAMB_RECORD_EXPAND3(__VA_ARGS__))))
#define TAMB_RECORD_EXPAND3(...)                                                                                          \
    TAMB_RECORD_EXPAND2(TAMB_RECORD_EXPAND2(TAMB_RECORD_EXPAND2(TAMB_RECORD_EXPAND2(__VA_ARGS__))))
#define TAMB_RECORD_EXPAND2(...)                                                                                          \
    TAMB_RECORD_EXPAND1(TAMB_RECORD_EXPAND1(TAMB_RECORD_EXPAND1(TAMB_RECORD_EXPAND1(__VA_ARGS__))))
#define TAMB_RECORD_EXPAND1(...) __VA_ARGS__

// How a field table's record reads and writes what it nests. `Codec`
// gives `template<class T> static Result<T> decode(const JSONValue &)` and
// `template<class T> static JSONValue encode(const T &)` for records, list
// items and map values; a type stored as a plain value of its own (a date as
// its seconds) gives `static void read(RecordReader<Codec> &, key, T &)`
// too, read in that plain value's words.

// Reads one JSON object by a field table. Every member is required unless
// it is optional; a failure reads "<record> \"<key>\" <what>", a nested
// one "<record> \"<key>\" could not be read: <its own>" (list items by
// index), and only the first is kept, in `decoding`. Reads after it give
// defaults; the caller checks ok() before using the record.
template<class Codec>
class RecordReader {
public:
    RecordReader(const JSONValue &json, std::string record, Decoding &decoding)
        : m_object(json.asObject()), m_record(std::move(record)), m_decoding(decoding)
    {
        if (!m_object) fail("is not a JSON object");
    }

    bool ok() const { return !m_decoding.failed(); }

    void fail(const std::string &what) { m_decoding.failWith(m_record + " " + what); }
    void failKey(std::string_view key, const std::string &what) { fail("\"" + std::string(key) + "\" " + what); }

    // The member, or nothing when it is missing or null.
    const JSONValue *present(std::string_view key) const { return m_object ? member(*m_object, key) : nullptr; }
    const JSONValue *required(std::string_view key)
    {
        const JSONValue *value = present(key);
        if (!value && m_object) failKey(key, "is required");
        return value;
    }

    std::optional<std::string> optText(std::string_view key) { return asText(key, present(key)); }
    std::string text(std::string_view key) { return asText(key, required(key)).value_or(std::string()); }
    std::optional<bool> optFlag(std::string_view key) { return asFlag(key, present(key)); }
    bool flag(std::string_view key) { return asFlag(key, required(key)).value_or(false); }
    std::optional<long long> optInteger(std::string_view key) { return asInteger(key, present(key)); }
    long long integer(std::string_view key) { return asInteger(key, required(key)).value_or(0); }
    std::optional<double> optNumber(std::string_view key) { return asNumber(key, present(key)); }
    double number(std::string_view key) { return asNumber(key, required(key)).value_or(0); }
    // A UUID in either case, read back in the one form Uuid writes.
    std::optional<std::string> optUUID(std::string_view key) { return asUUID(key, present(key)); }
    std::string uuid(std::string_view key) { return asUUID(key, required(key)).value_or(std::string()); }

    // A nested record through its own decoder.
    template<class T>
    std::optional<T> optRecord(std::string_view key, const std::function<Result<T>(const JSONValue &)> &decode)
    {
        return asRecord<T>(key, present(key), decode);
    }
    template<class T>
    std::optional<T> record(std::string_view key, const std::function<Result<T>(const JSONValue &)> &decode)
    {
        return asRecord<T>(key, required(key), decode);
    }
    template<class T>
    std::optional<std::vector<T>> optList(std::string_view key, const std::function<Result<T>(const JSONValue &)> &decode)
    {
        return asList<T>(key, present(key), decode);
    }
    template<class T>
    std::vector<T> list(std::string_view key, const std::function<Result<T>(const JSONValue &)> &decode)
    {
        return asList<T>(key, required(key), decode).value_or(std::vector<T>());
    }
    // A list whose items stand alone: one that cannot be read is set aside
    // (and counted in `skipped`) while the others are kept.
    template<class T>
    std::optional<std::vector<T>> optListSkipping(std::string_view key, const std::function<Result<T>(const JSONValue &)> &decode,
                                                  size_t &skipped)
    {
        const JSONValue::Array *array = listAt(key, present(key));
        if (!array) return std::nullopt;
        std::vector<T> items;
        for (const JSONValue &entry : *array) {
            Result<T> item = decode(entry);
            if (item) items.push_back(std::move(item).value());
            else ++skipped;
        }
        return items;
    }

    // The reading side of a field table: each member read by its type.
    void field(std::string_view key, std::string &value) { value = text(key); }
    void field(std::string_view key, std::optional<std::string> &value) { value = optText(key); }
    void field(std::string_view key, bool &value) { value = flag(key); }
    void field(std::string_view key, std::optional<bool> &value) { value = optFlag(key); }
    void field(std::string_view key, long long &value) { value = integer(key); }
    void field(std::string_view key, std::optional<long long> &value) { value = optInteger(key); }
    void field(std::string_view key, double &value) { value = number(key); }
    void field(std::string_view key, std::optional<double> &value) { value = optNumber(key); }
    template<class T>
    void field(std::string_view key, T &value)
    {
        if constexpr (requires { Codec::read(*this, key, value); }) Codec::read(*this, key, value);
        else if (auto read = record<T>(key, Codec::template decode<T>)) value = std::move(*read);
    }
    template<class T>
    void field(std::string_view key, std::optional<T> &value)
    {
        if constexpr (requires(T &plain) { Codec::read(*this, key, plain); }) {
            if (!present(key)) return;
            T plain{};
            Codec::read(*this, key, plain);
            if (ok()) value = std::move(plain);
        } else {
            value = optRecord<T>(key, Codec::template decode<T>);
        }
    }
    template<class T>
    void field(std::string_view key, std::vector<T> &value)
    {
        value = list<T>(key, Codec::template decode<T>);
    }
    template<class T>
    void field(std::string_view key, std::optional<std::vector<T>> &value)
    {
        value = optList<T>(key, Codec::template decode<T>);
    }
    // A map of texts, or of lists of texts, by name.
    void field(std::string_view key, std::map<std::string, std::string> &value)
    {
        const JSONValue::Object *object = objectAt(key);
        if (!object) return;
        for (const auto &[name, text] : *object) {
            if (!text.isString()) failKey(key, "must hold strings");
            else value[std::string(name)] = *text.asString();
        }
    }
    void field(std::string_view key, std::map<std::string, std::vector<std::string>> &value)
    {
        const JSONValue::Object *object = objectAt(key);
        if (!object) return;
        for (const auto &[name, labels] : *object) {
            const JSONValue::Array *array = labels.asArray();
            if (!array) {
                failKey(key, "must map each question to a list");
                break;
            }
            std::vector<std::string> texts;
            for (const JSONValue &label : *array) {
                if (!label.isString()) failKey(key, "must hold strings");
                else texts.push_back(*label.asString());
            }
            value[std::string(name)] = std::move(texts);
        }
    }
    void uuid(std::string_view key, std::string &value) { value = uuid(key); }
    void uuid(std::string_view key, std::optional<std::string> &value) { value = optUUID(key); }
    // A checked enumeration stored as its raw text.
    template<class E, class ToRaw, class FromRaw>
    void choice(std::string_view key, E &value, ToRaw, FromRaw fromRaw, const char *unknown)
    {
        const std::string raw = text(key);
        if (!ok()) return;
        if (std::optional<E> known = fromRaw(raw)) value = *known;
        else failKey(key, unknown);
    }
    // A record that carries nothing but its presence: any object.
    template<class T>
    void marker(std::string_view key, std::optional<T> &value)
    {
        const JSONValue *present = this->present(key);
        if (!present) return;
        if (present->isObject()) value = T{};
        else failKey(key, "must be an object");
    }
    // A list whose items stand alone; see optListSkipping.
    template<class T>
    void fieldSkipping(std::string_view key, std::optional<std::vector<T>> &value, size_t &skipped)
    {
        value = optListSkipping<T>(key, Codec::template decode<T>, skipped);
    }

private:
    template<class T, class Read>
    std::optional<T> asKind(std::string_view key, const JSONValue *value, std::string_view expected, Read read)
    {
        return takeKind<T>(value, read, expected, [&](std::string_view what) { failKey(key, std::string(what)); });
    }
    std::optional<std::string> asText(std::string_view key, const JSONValue *value)
    {
        return asKind<std::string>(key, value, "must be a string", &JSONValue::asString);
    }
    std::optional<bool> asFlag(std::string_view key, const JSONValue *value)
    {
        return asKind<bool>(key, value, "must be true or false", &JSONValue::asBool);
    }
    std::optional<long long> asInteger(std::string_view key, const JSONValue *value)
    {
        return asKind<long long>(key, value, "must be a whole number", &JSONValue::asInteger);
    }
    std::optional<double> asNumber(std::string_view key, const JSONValue *value)
    {
        return asKind<double>(key, value, "must be a number", &JSONValue::asNumber);
    }
    std::optional<std::string> asUUID(std::string_view key, const JSONValue *value)
    {
        if (value && !asText(key, value)) return std::nullopt;
        const std::optional<Uuid> uuid = takeUuid(value, "must be a UUID", [&](std::string_view what) { failKey(key, std::string(what)); });
        if (!uuid) return std::nullopt;
        return uuid->toString();
    }
    template<class T>
    std::optional<T> asRecord(std::string_view key, const JSONValue *value, const std::function<Result<T>(const JSONValue &)> &decode)
    {
        if (!value) return std::nullopt;
        if (!ok()) return std::nullopt;
        Result<T> result = decode(*value);
        if (!result) {
            failKey(key, "could not be read: " + result.error().message);
            return std::nullopt;
        }
        return std::move(result).value();
    }
    // The list a present value holds; anything else fails the key.
    const JSONValue::Array *listAt(std::string_view key, const JSONValue *value)
    {
        if (!value) return nullptr;
        const JSONValue::Array *array = value->asArray();
        if (!array) failKey(key, "must be a list");
        return array;
    }
    template<class T>
    std::optional<std::vector<T>> asList(std::string_view key, const JSONValue *value,
                                         const std::function<Result<T>(const JSONValue &)> &decode)
    {
        const JSONValue::Array *array = listAt(key, value);
        if (!array) return std::nullopt;
        std::vector<T> items;
        items.reserve(array->size());
        for (size_t index = 0; index < array->size() && ok(); ++index) {
            Result<T> item = decode((*array)[index]);
            if (!item) {
                failKey(key, "item " + std::to_string(index) + " could not be read: " + item.error().message);
                return std::nullopt;
            }
            items.push_back(std::move(item).value());
        }
        return items;
    }
    const JSONValue::Object *objectAt(std::string_view key)
    {
        const JSONValue *value = required(key);
        if (!value) return nullptr;
        if (!value->isObject()) failKey(key, "must be an object");
        return value->asObject();
    }

    const JSONValue::Object *m_object;
    std::string m_record;
    Decoding &m_decoding;
};

// Writes one JSON object by a field table. An optional member is written
// only when set; a UUID in the one form Uuid writes (a text that is none
// as it is).
template<class Codec>
class RecordWriter {
public:
    JSONValue json = JSONValue::object();

    void field(std::string_view key, const std::string &value) { json[key] = value; }
    void field(std::string_view key, bool value) { json[key] = value; }
    void field(std::string_view key, long long value) { json[key] = static_cast<int64_t>(value); }
    void field(std::string_view key, double value) { json[key] = value; }
    template<class T>
    void field(std::string_view key, const T &value)
    {
        json[key] = Codec::encode(value);
    }
    template<class T>
    void field(std::string_view key, const std::optional<T> &value)
    {
        if (value) field(key, *value);
    }
    template<class T>
    void field(std::string_view key, const std::vector<T> &items)
    {
        json[key] = list(items);
    }
    template<class Value>
    void field(std::string_view key, const std::map<std::string, Value> &map)
    {
        JSONValue::Object object;
        for (const auto &[name, value] : map) object[name] = Codec::encode(value);
        json[key] = JSONValue(std::move(object));
    }
    void uuid(std::string_view key, const std::string &value)
    {
        const std::optional<Uuid> parsed = Uuid::parse(value);
        json[key] = parsed ? parsed->toString() : value;
    }
    void uuid(std::string_view key, const std::optional<std::string> &value)
    {
        if (value) uuid(key, *value);
    }
    template<class E, class ToRaw, class FromRaw>
    void choice(std::string_view key, E value, ToRaw toRaw, FromRaw, const char *)
    {
        json[key] = std::string(toRaw(value));
    }
    template<class T>
    void marker(std::string_view key, const std::optional<T> &value)
    {
        if (value) json[key] = value->toJSON();
    }
    template<class T>
    void fieldSkipping(std::string_view key, const std::optional<std::vector<T>> &value, size_t &)
    {
        field(key, value);
    }

    template<class T>
    static JSONValue list(const std::vector<T> &items)
    {
        JSONValue::Array array;
        array.reserve(items.size());
        for (const T &item : items) array.push_back(Codec::encode(item));
        return JSONValue(std::move(array));
    }
};

// A whole record by its field table, `name` naming it in a failure, and the
// failure when it does not read.
template<class Codec, class Record, class Fields>
Result<Record> readRecord(const JSONValue &json, const char *name, Fields fields)
{
    Decoding decoding;
    RecordReader<Codec> read(json, name, decoding);
    Record record{};
    fields(read, record);
    if (decoding.failed()) return *decoding.error;
    return record;
}

template<class Codec, class Record, class Fields>
JSONValue writeRecord(const Record &record, Fields fields)
{
    RecordWriter<Codec> write;
    fields(write, record);
    return std::move(write.json);
}

} // namespace tamb::workspace_detail
