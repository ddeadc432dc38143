/*
 * Interprets one account record and converts it to and from its stored JSON. The kind and the
 * runner test feed the fallback name, which in turn serves the display name when no nickname is
 * set. Reading stops at the first member of a wrong type, so a caller gets a complete record or an
 * error and never a half-filled one.
 */
#include "assistant/accounts/AssistantAccount.h"

#include <algorithm>
#include <cctype>
#include <functional>

#include "agents/AgentRunner.h"
#include "foundation/JSONValue.h"

namespace tamb {

namespace {
// A missing or null member is absent; any other type than `want` fails.
template <typename T>
Result<std::optional<T>> member(const JSONValue::Object &object, const char *key)
{
    auto found = object.find(key);
    if (found == object.end() || found->second.isNull()) return std::optional<T>();
    std::optional<T> value;
    if constexpr (std::is_same_v<T, bool>) value = found->second.asBool();
    else value = found->second.asString();
    if (!value) return Error(std::string("the account member \"") + key + "\" has the wrong type");
    return value;
}
} // namespace

ProviderKind AssistantAccount::kind() const
{
    if (!kindRawValue) return ProviderKind::ClaudeCodeStreaming;
    // An unknown kind still loads as the default one, and since toJSON writes the raw text, saving
    // the account does not lose it.
    return providerKindFromRaw(*kindRawValue).value_or(ProviderKind::ClaudeCodeStreaming);
}

bool AssistantAccount::hasRunner() const
{
    return command && !AgentRunner{*command}.isEmpty();
}

std::string AssistantAccount::fallbackLabel() const
{
    if (label) return *label;
    // The order matters: the primary login is named as such even with a runner, and a runner goes
    // before the provider kind.
    if (isPrimary()) return "Primary login";
    if (hasRunner()) return "New runner";
    if (kind() == ProviderKind::Codex) return "New Codex account";
    return "New organization";
}

std::string AssistantAccount::displayName() const
{
    if (nickname && !nickname->empty()) return *nickname;
    return fallbackLabel();
}

JSONValue AssistantAccount::toJSON() const
{
    JSONValue::Object object;
    object["id"] = JSONValue(id);
    const auto put = [&](const char *key, const std::optional<std::string> &value) {
        // Absent fields leave no key, so reading the object back gives an equal record.
        if (value) object[key] = JSONValue(*value);
    };
    put("configDir", configDir);
    put("label", label);
    if (signedOut) object["signedOut"] = JSONValue(*signedOut);
    put("nickname", nickname);
    put("command", command);
    put("kindRawValue", kindRawValue);
    return JSONValue(std::move(object));
}

Result<AssistantAccount> AssistantAccount::fromJSON(const JSONValue &value)
{
    const JSONValue::Object *object = value.asObject();
    if (!object) return Error("an account is not a JSON object");
    AssistantAccount account;
    auto id = member<std::string>(*object, "id");
    if (!id) return id.error();
    if (!id.value()) return Error("an account has no \"id\"");
    account.id = std::move(*id.value());
    // The pair is a copy, but its second half points into `account`, so the assignment in the loop
    // fills the record itself.
    for (auto [key, field] : {std::pair{"configDir", &account.configDir}, std::pair{"label", &account.label},
                              std::pair{"nickname", &account.nickname}, std::pair{"command", &account.command},
                              std::pair{"kindRawValue", &account.kindRawValue}}) {
        auto read = member<std::string>(*object, key);
        if (!read) return read.error();
        *field = std::move(read.value());
    }
    // Stays unset when the key is absent, because "not known" differs from a stored false.
    auto signedOut = member<bool>(*object, "signedOut");
    if (!signedOut) return signedOut.error();
    account.signedOut = signedOut.value();
    return account;
}

} // namespace tamb
