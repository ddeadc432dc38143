#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "assistant/model/ProviderKind.h"

namespace tamb {

// One skill an agent offers for a workspace, as the skill catalog lists it.
struct Skill {
    enum class Scope { Project, Personal, Plugin, System };

    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> url; // the skill's file, as a local path
    Scope scope = Scope::System;
    std::optional<ProviderKind> provider;
    std::optional<std::string> accountID;
    std::optional<std::string> prompt;
    // A built-in workflow carries its instructions and the label of the
    // argument it asks for.
    std::optional<std::string> inlineInstructions;
    std::optional<std::string> inlineArgumentLabel;

    friend bool operator==(const Skill &, const Skill &) = default;
};

std::string_view rawValue(Skill::Scope scope);
std::ostream &operator<<(std::ostream &out, const Skill &skill);

} // namespace tamb
