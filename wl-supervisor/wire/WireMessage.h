#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The wire format of both channels between the application and its session
// keeper (the keeper's standard input and the rendezvous socket): one JSON
// object per line, compact, ended by a line feed, with descriptors passed
// beside the bytes (FDChannel). The application and the keeper both link
// this library and nothing else of each other. Plain C++; no Qt.
namespace wire {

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

// Names a message carries (descriptor roles) as both sides' log lines
// write them: ["stdin", "stdout"].
std::string quotedNames(const std::vector<std::string> &names);

// One decoded message as the application reads it: its getters treat JSON
// numbers and booleans alike as numbers (true reads as 1, a non-zero number
// as true), while the keeper's field readers above count a field of the
// wrong kind as absent. A missing key gives nothing from either.
struct WireMessage {
    Json fields = Json::object();

    // Nothing for an empty line, malformed JSON or a non-object top level.
    static std::optional<WireMessage> parse(std::string_view line);

    std::optional<std::string> string(std::string_view key) const;
    // Numbers truncated toward zero; nothing outside the 64-bit range.
    std::optional<int64_t> integer(std::string_view key) const;
    std::optional<double> number(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    const Json *find(std::string_view key) const;
};

} // namespace wire
