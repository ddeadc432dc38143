#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/config/Skill.h"

namespace tamb {

// What a dragged skill row carries: the skill's name, provider and account,
// not the skill itself. The drop looks the skill up again in the catalog of
// the window it lands in.
struct SkillDrag {
    static constexpr const char *mimeType = "org.tamb.skill";

    std::string name;
    std::optional<std::string> providerRawValue;
    std::optional<std::string> accountID;

    static SkillDrag of(const Skill &skill);
    // The payload's bytes: one JSON object.
    std::string encoded() const;
    // Nothing for bytes that are no such object (no "name", a value of the
    // wrong type).
    static std::optional<SkillDrag> decoded(std::string_view bytes);
    // The first skill of `skills` the payload names: by name alone without
    // a provider; with one, also by provider (an unknown raw value: a skill
    // without a provider) and account.
    const Skill *match(const std::vector<Skill> &skills) const;

    friend bool operator==(const SkillDrag &, const SkillDrag &) = default;
};

} // namespace tamb
