#include "assistant/model/ContentBlock.h"
#include "foundation/RawValues.h"

namespace tamb {

std::string_view rawValue(Role role)
{
    return role == Role::User ? "user" : "assistant";
}

std::optional<Role> roleFromRaw(std::string_view raw)
{
    if (raw == "user") return Role::User;
    if (raw == "assistant") return Role::Assistant;
    return std::nullopt;
}

std::string_view rawValue(ContentBlock::Kind kind)
{
    switch (kind) {
    case ContentBlock::Kind::Text: return "text";
    case ContentBlock::Kind::Thinking: return "thinking";
    case ContentBlock::Kind::ToolUse: return "toolUse";
    case ContentBlock::Kind::ToolResult: return "toolResult";
    case ContentBlock::Kind::Image: return "image";
    }
    return "text";
}

std::optional<ContentBlock::Kind> contentBlockKindFromRaw(std::string_view raw)
{
    using K = ContentBlock::Kind;
    return memberForRaw({K::Text, K::Thinking, K::ToolUse, K::ToolResult, K::Image}, raw);
}

JSONValue ContentBlock::toJSON() const
{
    JSONValue json = JSONValue::object();
    json["kind"] = std::string(rawValue(kind()));
    if (auto *t = as<Text>()) {
        json["text"] = t->text;
    } else if (auto *t = as<Thinking>()) {
        json["text"] = t->text;
        if (t->signature) json["signature"] = *t->signature;
    } else if (auto *t = as<ToolUse>()) {
        json["id"] = t->id;
        json["name"] = t->name;
        json["input"] = t->input;
    } else if (auto *t = as<ToolResult>()) {
        json["toolUseID"] = t->toolUseID;
        json["content"] = t->content.str();
        json["isError"] = t->isError;
    } else if (auto *t = as<Image>()) {
        json["mediaType"] = t->mediaType;
        json["data"] = t->data;
    }
    return json;
}

Result<ContentBlock> ContentBlock::fromJSON(const JSONValue &json)
{
    if (!json.isObject()) return Error("A content block is not a JSON object.");
    auto kindText = json.string("kind");
    if (!kindText) return Error("A content block has no \"kind\".");
    auto kind = contentBlockKindFromRaw(*kindText);
    if (!kind) return Error("Unknown content block kind \"" + *kindText + "\".");
    const auto required = [&](std::string_view key) -> Result<std::string> {
        auto value = json.string(key);
        if (!value) return Error("A " + *kindText + " block has no \"" + std::string(key) + "\".");
        return *value;
    };
    switch (*kind) {
    case Kind::Text: {
        auto text = required("text");
        if (!text) return text.error();
        return ContentBlock::text(std::move(*text));
    }
    case Kind::Thinking: {
        auto text = required("text");
        if (!text) return text.error();
        return ContentBlock::thinking(std::move(*text), json.string("signature"));
    }
    case Kind::ToolUse: {
        auto id = required("id");
        if (!id) return id.error();
        auto name = required("name");
        if (!name) return name.error();
        const JSONValue *input = json.find("input");
        if (!input) return Error("A toolUse block has no \"input\".");
        return ContentBlock::toolUse(std::move(*id), std::move(*name), *input);
    }
    case Kind::ToolResult: {
        auto toolUseID = required("toolUseID");
        if (!toolUseID) return toolUseID.error();
        auto content = required("content");
        if (!content) return content.error();
        auto isError = json.boolean("isError");
        if (!isError) return Error("A toolResult block has no \"isError\".");
        return ContentBlock::toolResult(std::move(*toolUseID), std::move(*content), *isError);
    }
    case Kind::Image: {
        auto mediaType = required("mediaType");
        if (!mediaType) return mediaType.error();
        auto data = required("data");
        if (!data) return data.error();
        return ContentBlock::image(std::move(*mediaType), std::move(*data));
    }
    }
    return Error("Unknown content block kind.");
}

} // namespace tamb
