/*
 * Turns lines into JSON objects and back and reads typed fields from them. The free readers look a
 * key up through member and return nothing for a missing key or a wrong kind, so callers need a
 * single check. WireMessage wraps a decoded object and builds on the same functions, but its
 * number, integer and boolean also take true and false as 1 and 0.
 */
#include "wire/WireMessage.h"

#include <cmath>

namespace wire {

std::optional<Json> decodeMessage(std::string_view line)
{
    if (line.empty()) return std::nullopt;
    try {
        Json value = Json::parse(line.begin(), line.end(), nullptr, /*allow_exceptions=*/false);
        // A syntax error yields a discarded value, which is no object either, so this one check
        // refuses both.
        if (!value.is_object()) return std::nullopt;
        return value;
    } catch (...) {
        // Only allocation failure can get here; a line is never worth a crash.
        return std::nullopt;
    }
}

std::string encodeMessage(const Json &message)
{
    // Line feeds inside strings come out escaped, so the one added below is the only one in the
    // line. Invalid UTF-8 is replaced, where the default handler would throw.
    std::string line = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    line.push_back('\n');
    return line;
}

namespace {
// The result points into message and is valid only while that lives unchanged.
const Json *member(const Json &message, std::string_view key)
{
    if (!message.is_object()) return nullptr;
    const auto found = message.find(key);
    return found == message.end() ? nullptr : &*found;
}
} // namespace

std::optional<std::string> stringField(const Json &message, std::string_view key)
{
    const Json *value = member(message, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<int64_t> integerField(const Json &message, std::string_view key)
{
    const Json *value = member(message, key);
    if (!value) return std::nullopt;
    // is_number_integer is true for unsigned values as well, so those are left to the range check
    // below.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<int64_t>();
    if (value->is_number_unsigned()) {
        const uint64_t number = value->get<uint64_t>();
        if (number > uint64_t(INT64_MAX)) return std::nullopt;
        return int64_t(number);
    }
    if (value->is_number_float()) {
        const double number = std::trunc(value->get<double>());
        // The bounds lie just inside int64_t, because converting a double outside its range is
        // undefined. 2.9 becomes 2 and -3.7 becomes -3.
        if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18) return std::nullopt;
        return int64_t(number);
    }
    return std::nullopt;
}

std::optional<double> numberField(const Json &message, std::string_view key)
{
    const Json *value = member(message, key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<std::vector<std::string>> stringArrayField(const Json &message, std::string_view key)
{
    const Json *value = member(message, key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(value->size());
    for (const Json &element : *value) {
        // One element of another kind refuses the whole array, while an empty array gives an empty
        // list.
        if (!element.is_string()) return std::nullopt;
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

std::optional<WireMessage> WireMessage::parse(std::string_view line)
{
    auto decoded = decodeMessage(line);
    if (!decoded) return std::nullopt;
    return WireMessage{std::move(*decoded)};
}

const Json *WireMessage::find(std::string_view key) const
{
    return member(fields, key);
}

std::optional<std::string> WireMessage::string(std::string_view key) const
{
    return stringField(fields, key);
}

std::optional<double> WireMessage::number(std::string_view key) const
{
    const Json *value = member(fields, key);
    if (value && value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    return numberField(fields, key);
}

std::optional<int64_t> WireMessage::integer(std::string_view key) const
{
    const Json *value = member(fields, key);
    if (value && value->is_boolean()) return value->get<bool>() ? 1 : 0;
    return integerField(fields, key);
}

std::optional<bool> WireMessage::boolean(std::string_view key) const
{
    const auto value = number(key);
    if (!value) return std::nullopt;
    // 0.5 reads as true and 0 as false; a string gives nothing.
    return *value != 0;
}

std::string quotedNames(const std::vector<std::string> &names)
{
    std::string text = "[";
    for (size_t index = 0; index < names.size(); ++index) {
        if (index > 0) text += ", ";
        text += "\"" + names[index] + "\"";
    }
    return text + "]";
}

} // namespace wire
