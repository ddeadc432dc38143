#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/JSONValue.h"
#include "foundation/Result.h"
#include "foundation/SharedString.h"

namespace tamb {

// Who speaks.
enum class Role { User, Assistant };
std::string_view rawValue(Role role);
std::optional<Role> roleFromRaw(std::string_view raw);

// One block of a message; also the stored form of message content.
struct ContentBlock {
    enum class Kind { Text, Thinking, ToolUse, ToolResult, Image };

    struct Text {
        std::string text;
        friend bool operator==(const Text &, const Text &) = default;
    };
    struct Thinking {
        std::string text;
        std::optional<std::string> signature;
        friend bool operator==(const Thinking &, const Thinking &) = default;
    };
    struct ToolUse {
        std::string id;
        std::string name;
        JSONValue input;
        friend bool operator==(const ToolUse &, const ToolUse &) = default;
    };
    struct ToolResult {
        std::string toolUseID;
        SharedString content; // shared by the message's copies and the transcript's items
        bool isError = false;
        friend bool operator==(const ToolResult &, const ToolResult &) = default;
    };
    struct Image {
        std::string mediaType;
        std::string data; // base64
        friend bool operator==(const Image &, const Image &) = default;
    };

    std::variant<Text, Thinking, ToolUse, ToolResult, Image> value;

    static ContentBlock text(std::string text) { return {Text{std::move(text)}}; }
    static ContentBlock thinking(std::string text, std::optional<std::string> signature = std::nullopt)
    {
        return {Thinking{std::move(text), std::move(signature)}};
    }
    static ContentBlock toolUse(std::string id, std::string name, JSONValue input)
    {
        return {ToolUse{std::move(id), std::move(name), std::move(input)}};
    }
    static ContentBlock toolResult(std::string toolUseID, std::string content, bool isError)
    {
        return {ToolResult{std::move(toolUseID), std::move(content), isError}};
    }
    static ContentBlock image(std::string mediaType, std::string data) { return {Image{std::move(mediaType), std::move(data)}}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    template<class T> const T *as() const { return std::get_if<T>(&value); }
    template<class T> T *as() { return std::get_if<T>(&value); }

    // {"kind": ..., payload members}; see the members of each kind.
    JSONValue toJSON() const;
    // Reads "kind" first; an unknown kind or a missing required member is an error.
    static Result<ContentBlock> fromJSON(const JSONValue &json);

    friend bool operator==(const ContentBlock &, const ContentBlock &) = default;
};

std::string_view rawValue(ContentBlock::Kind kind);
std::optional<ContentBlock::Kind> contentBlockKindFromRaw(std::string_view raw);

// One message as sent to or received from a back-end.
struct APIMessage {
    Role role = Role::User;
    std::vector<ContentBlock> content;
};

} // namespace tamb
