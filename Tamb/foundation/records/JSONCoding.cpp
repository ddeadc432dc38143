/*
 * Reads single keys out of JSON objects strictly and reports failures by path. The keyed readers
 * look their value up through member and record a wrong type in the Decoding passed by the caller.
 * They do not stop the caller: an empty result means either an absent key or a bad one, and only
 * Decoding::failed() tells the two apart. Since the first failure is the one kept, the order in
 * which a caller reads its keys decides which problem is reported.
 */
#include "foundation/records/JSONCoding.h"

namespace tamb::workspace_detail {

void Decoding::fail(const std::string &path, std::string_view what)
{
    // Later failures are dropped, so a caller may go on reading after one without losing the
    // original cause.
    if (error) return;
    // An empty path stands for the outermost value, giving "record: expected an object".
    error = Error((path.empty() ? std::string("record") : path) + ": " + std::string(what));
}

// Shares the one error slot with fail, so whichever is called first wins; the message is stored as
// given, with no path added.
void Decoding::failWith(std::string message)
{
    if (!error) error = Error(std::move(message));
}

std::string memberPath(const std::string &path, std::string_view key)
{
    // At the top level the key stands alone, without a leading dot: "cursor", but
    // "selections[2].length" further down.
    if (path.empty()) return std::string(key);
    return path + "." + std::string(key);
}

std::string elementPath(const std::string &path, size_t index)
{
    return path + "[" + std::to_string(index) + "]";
}

// The pointer refers into `object` and is good only while that object lives and keeps the entry.
// Because null counts as absent, a required key holding null is reported as missing rather than as
// a wrong type.
const JSONValue *member(const JSONValue::Object &object, std::string_view key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->second.isNull()) return nullptr;
    return &found->second;
}

namespace {

// A member read as one kind of value: none when it is absent or null; one of
// another kind (`read` gives nothing for it) fails the member with `expected`.
template <class T>
std::optional<T> readKind(const JSONValue::Object &object, std::string_view key, const std::string &path,
                          Decoding &decoding, std::optional<T> (JSONValue::*read)() const, const char *expected)
{
    // The path is put together inside the callback, so a successful read builds no path string.
    return takeKind<T>(member(object, key), read, expected,
                       [&](std::string_view what) { decoding.fail(memberPath(path, key), what); });
}

} // namespace

std::optional<std::string> readString(const JSONValue::Object &object, std::string_view key, const std::string &path,
                                      Decoding &decoding)
{
    return readKind(object, key, path, decoding, &JSONValue::asString, "expected a string");
}

std::optional<bool> readBool(const JSONValue::Object &object, std::string_view key, const std::string &path,
                             Decoding &decoding)
{
    return readKind(object, key, path, decoding, &JSONValue::asBool, "expected a boolean");
}

std::optional<int64_t> readInteger(const JSONValue::Object &object, std::string_view key, const std::string &path,
                                   Decoding &decoding)
{
    return readKind(object, key, path, decoding, &JSONValue::asInteger, "expected an integer");
}

std::optional<double> readNumber(const JSONValue::Object &object, std::string_view key, const std::string &path,
                                 Decoding &decoding)
{
    return readKind(object, key, path, decoding, &JSONValue::asNumber, "expected a number");
}

std::optional<Uuid> readUuid(const JSONValue::Object &object, std::string_view key, const std::string &path,
                             Decoding &decoding)
{
    // A value that is no string and a string that does not parse give the same failure.
    return takeUuid(member(object, key), "expected a UUID string",
                    [&](std::string_view what) { decoding.fail(memberPath(path, key), what); });
}

std::optional<std::vector<std::string>> readStringArray(const JSONValue::Object &object, std::string_view key,
                                                        const std::string &path, Decoding &decoding)
{
    return readArray<std::string>(object, key, path, decoding, [&](const JSONValue &value, const std::string &at) {
        // The rule that null means absent holds for keys, not for elements: ["a", null] fails at
        // index 1. The empty string returned then is only a placeholder, as readArray checks for a
        // failure after each element and discards the list.
        if (!value.isString()) {
            decoding.fail(at, "expected a string");
            return std::string();
        }
        return *value.asString();
    });
}

std::optional<std::vector<double>> readNumberArray(const JSONValue::Object &object, std::string_view key,
                                                   const std::string &path, Decoding &decoding)
{
    return readArray<double>(object, key, path, decoding, [&](const JSONValue &value, const std::string &at) {
        if (!value.isNumber()) {
            decoding.fail(at, "expected a number");
            // A placeholder as well; it never reaches the caller, because the recorded failure
            // makes readArray return nothing.
            return 0.0;
        }
        return *value.asNumber();
    });
}

const JSONValue::Object *readObject(const JSONValue::Object &object, std::string_view key, const std::string &path,
                                    Decoding &decoding)
{
    // A null result covers both an absent key and a value that is no object; only the latter
    // records a failure.
    const JSONValue *value = member(object, key);
    if (!value) return nullptr;
    return expectObject(*value, memberPath(path, key), decoding);
}

const JSONValue::Object *expectObject(const JSONValue &value, const std::string &path, Decoding &decoding)
{
    const JSONValue::Object *object = value.asObject();
    if (!object) decoding.fail(path, "expected an object");
    return object;
}

void putOptionalNumber(JSONValue::Object &object, const char *key, const std::optional<double> &value)
{
    // A skipped value leaves `object` untouched, so no null is written under the key.
    if (value && std::isfinite(*value)) object[key] = JSONValue(*value);
}

JSONValue stringArray(const std::vector<std::string> &items)
{
    // An empty vector gives an empty array, not null, so it reads back as a present, empty list.
    JSONValue::Array array;
    array.reserve(items.size());
    for (const auto &item : items) array.emplace_back(item);
    return JSONValue(std::move(array));
}

Error recordError(const char *record, const Decoding &decoding)
{
    // A run task without a command gives "The stored run task could not be read: command: is
    // required". The fallback text serves a Decoding that holds no error, which decodeWhole never
    // passes.
    return Error(std::string("The stored ") + record + " could not be read: " +
                 (decoding.error ? decoding.error->message : std::string("unknown error")));
}

} // namespace tamb::workspace_detail
