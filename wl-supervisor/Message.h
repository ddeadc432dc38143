#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace wlsupervisor {

using Json = nlohmann::json;

// One line of either channel as a JSON object. Nothing for an empty line,
// malformed JSON or a top level that is not an object. Never throws.
std::optional<Json> decodeMessage(std::string_view line);

// Compact JSON plus one line feed. Never throws (text that is not valid
// UTF-8 is written with U+FFFD in its place).
std::string encodeMessage(const Json &message);

// Field readers: nothing when the field is absent or of another kind.
std::optional<std::string> stringField(const Json &message, std::string_view key);
// Any JSON number, truncated toward zero; nothing outside the 64-bit range.
std::optional<int64_t> integerField(const Json &message, std::string_view key);
std::optional<double> numberField(const Json &message, std::string_view key);
// An array whose every element is a string; nothing otherwise.
std::optional<std::vector<std::string>> stringArrayField(const Json &message, std::string_view key);

} // namespace wlsupervisor
