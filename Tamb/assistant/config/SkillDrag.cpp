/*
 * Turns a skill into a small JSON payload when a drag starts, and reads it back on the drop to
 * find the skill in the receiving list. The match points into the caller's vector, so it holds
 * only while that vector is unchanged.
 */
#include "assistant/config/SkillDrag.h"

#include "foundation/JSONValue.h"

namespace tamb {

SkillDrag SkillDrag::of(const Skill &skill)
{
    SkillDrag drag;
    drag.name = skill.name;
    if (skill.provider) drag.providerRawValue = std::string(rawValue(*skill.provider));
    drag.accountID = skill.accountID;
    return drag;
}

std::string SkillDrag::encoded() const
{
    JSONValue object = JSONValue::object({{"name", name}});
    if (providerRawValue) object["providerRawValue"] = *providerRawValue;
    if (accountID) object["accountID"] = *accountID;
    return object.serialize();
}

std::optional<SkillDrag> SkillDrag::decoded(std::string_view bytes)
{
    const JSONValue parsed = JSONValue::parse(bytes);
    if (!parsed.isObject()) return std::nullopt;
    SkillDrag drag;
    const JSONValue *name = parsed.find("name");
    if (!name || !name->asString()) return std::nullopt;
    drag.name = *name->asString();
    for (auto [key, into] : {std::pair{"providerRawValue", &drag.providerRawValue}, std::pair{"accountID", &drag.accountID}}) {
        const JSONValue *value = parsed.find(key);
        // An explicit null reads the same as a missing key; any other non-string value rejects the
        // payload.
        if (!value || value->isNull()) continue;
        if (!value->asString()) return std::nullopt;
        *into = *value->asString();
    }
    return drag;
}

const Skill *SkillDrag::match(const std::vector<Skill> &skills) const
{
    for (const Skill &skill : skills) {
        if (skill.name != name) continue;
        if (!providerRawValue) return &skill;
        const std::optional<ProviderKind> provider = providerKindFromRaw(*providerRawValue);
        if (skill.provider != provider) continue;
        // Two absent accounts are equal, so a payload with a provider but no account doesn't match
        // a skill that has one.
        if (skill.accountID != accountID) continue;
        return &skill;
    }
    return nullptr;
}

} // namespace tamb
