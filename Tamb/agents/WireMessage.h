#pragma once

// The transport both channels to the session keeper share: newline-ended
// JSON objects, with descriptors passed beside the bytes (SCM_RIGHTS).
// The keeper frames its side by the same rules with its own copy.

#include "foundation/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// One decoded JSON object with lenient typed getters: a missing key or a
// value of another kind gives nothing, never an error.
struct WireMessage {
    JSONValue::Object fields;

    // Nothing for an empty line, malformed JSON or a non-object top level.
    static std::optional<WireMessage> parse(std::string_view line);

    std::optional<std::string> string(std::string_view key) const;
    // Numbers truncated toward zero; true and false read as 1 and 0.
    // Nothing outside the 64-bit range.
    std::optional<int64_t> integer(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    // Booleans, and numbers (non-zero is true).
    std::optional<bool> boolean(std::string_view key) const;
    const JSONValue *find(std::string_view key) const;
};

// Compact JSON plus one line feed.
std::string encodeWireLine(const JSONValue &message);

} // namespace tamb
