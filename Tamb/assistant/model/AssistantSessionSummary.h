#pragma once

// Kept header-only so the workspace state can carry a workspace's chat list
// without linking the assistant's model library.

#include <cmath>
#include <optional>
#include <string>

#include "foundation/Date.h"
#include "foundation/JSONValue.h"
#include "foundation/Result.h"

namespace tamb {

// One entry of a workspace's chat list, identified by its conversation id.
// JSON keys equal the field names; "conversationID" and "title" are
// required, the rest are written only when present. `updated` is stored as
// seconds since 2001-01-01.
struct AssistantSessionSummary {
    std::string conversationID;
    std::string title;
    std::optional<Date> updated;
    std::optional<std::string> backendSessionID;
    std::optional<std::string> accountID;
    std::optional<std::string> providerKind; // raw value of the chat's provider kind
    std::optional<std::string> opening;

    const std::string &id() const { return conversationID; }

    JSONValue toJSON() const
    {
        JSONValue::Object object;
        object["conversationID"] = JSONValue(conversationID);
        object["title"] = JSONValue(title);
        if (updated && std::isfinite(updated->sinceReferenceDate))
            object["updated"] = JSONValue(updated->sinceReferenceDate);
        const auto put = [&](const char *key, const std::optional<std::string> &value) {
            if (value) object[key] = JSONValue(*value);
        };
        put("backendSessionID", backendSessionID);
        put("accountID", accountID);
        put("providerKind", providerKind);
        put("opening", opening);
        return JSONValue(std::move(object));
    }

    // A missing required key, or any present key of the wrong JSON type, is
    // an error; a null counts as absent.
    static Result<AssistantSessionSummary> fromJSON(const JSONValue &json)
    {
        const JSONValue::Object *object = json.asObject();
        if (!object) return Error("A chat list entry must be a JSON object.");
        AssistantSessionSummary summary;
        std::string problem;
        const auto present = [&](const char *key) -> const JSONValue * {
            const auto found = object->find(key);
            return found == object->end() || found->second.isNull() ? nullptr : &found->second;
        };
        const auto text = [&](const char *key, bool required) -> std::optional<std::string> {
            const JSONValue *value = present(key);
            if (!value) {
                if (required && problem.empty()) problem = std::string("\"") + key + "\" is required";
                return std::nullopt;
            }
            if (!value->isString()) {
                if (problem.empty()) problem = std::string("\"") + key + "\" must be a string";
                return std::nullopt;
            }
            return value->asString();
        };
        if (auto value = text("conversationID", true)) summary.conversationID = *value;
        if (auto value = text("title", true)) summary.title = *value;
        if (const JSONValue *value = present("updated")) {
            if (value->isNumber()) summary.updated = Date::fromReference(*value->asNumber());
            else if (problem.empty()) problem = "\"updated\" must be a number";
        }
        summary.backendSessionID = text("backendSessionID", false);
        summary.accountID = text("accountID", false);
        summary.providerKind = text("providerKind", false);
        summary.opening = text("opening", false);
        if (!problem.empty()) return Error("The chat list entry could not be read: " + problem + ".");
        return summary;
    }

    friend bool operator==(const AssistantSessionSummary &, const AssistantSessionSummary &) = default;
};

} // namespace tamb
