/*
 * Decodes one JSON line into an object, reads its fields by key, and encodes a value as a line.
 * The typed getters build on find, and boolean and integer fall back on number, so its conversions
 * hold for them too.
 */
#include "agents/WireMessage.h"

#include <cmath>

namespace tamb {

std::optional<WireMessage> WireMessage::parse(std::string_view line)
{
    if (line.empty()) return std::nullopt;
    Result<JSONValue> parsed = JSONValue::parseStrict(line);
    if (!parsed || !parsed->isObject()) return std::nullopt;
    return WireMessage{*parsed->asObject()};
}

const JSONValue *WireMessage::find(std::string_view key) const
{
    const auto found = fields.find(key);
    return found == fields.end() ? nullptr : &found->second;
}

std::optional<std::string> WireMessage::string(std::string_view key) const
{
    const JSONValue *value = find(key);
    return value ? value->asString() : std::nullopt;
}

std::optional<double> WireMessage::number(std::string_view key) const
{
    const JSONValue *value = find(key);
    if (!value) return std::nullopt;
    // Flags are tested first so that true reads as 1 here, and through this in integer and
    // boolean.
    if (const auto flag = value->asBool()) return *flag ? 1.0 : 0.0;
    return value->asNumber();
}

std::optional<int64_t> WireMessage::integer(std::string_view key) const
{
    const JSONValue *value = find(key);
    if (!value) return std::nullopt;
    // Integers skip the detour through double, which would round values above 2^53.
    if (value->isInteger()) return value->asInteger();
    const auto number = this->number(key);
    if (!number) return std::nullopt;
    const double truncated = std::trunc(*number);
    // The limit lies just under 2^63 (about 9.223e18), because casting a double outside the range
    // is undefined; -2.7 passes and gives -2.
    if (!std::isfinite(truncated) || std::fabs(truncated) > 9.2e18) return std::nullopt;
    return int64_t(truncated);
}

std::optional<bool> WireMessage::boolean(std::string_view key) const
{
    const auto number = this->number(key);
    if (!number) return std::nullopt;
    return *number != 0;
}

std::string encodeWireLine(const JSONValue &message)
{
    std::string line = message.serialize();
    line.push_back('\n');
    return line;
}

} // namespace tamb
