#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "agents/ProviderKind.h"
#include "foundation/JSONValue.h"

namespace tamb {

// One skill an agent offers for a workspace, as the skill catalog lists it.
struct Skill {
    enum class Scope { Project, Personal, Plugin, System };
    // How lists split skills: the project's own, and everything else.
    enum class ScopeGroup { Workspace, Global };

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

    // "workspace:<name>" for the workspace's own skills, else
    // "<provider>:<account or ->:<name>": lists show and merge by it.
    std::string id() const;
    // The text that starts the skill in a chat of `provider` (the skill's
    // own provider decides when it has one): Codex takes the prompt, else
    // "$" and the name; the Claude agents "/" and the name.
    std::string invocation(ProviderKind provider) const;
    // The name without a plugin's "namespace:" prefix.
    std::string shortName() const;
    ScopeGroup scopeGroup() const { return scope == Scope::Project ? ScopeGroup::Workspace : ScopeGroup::Global; }

    // The stored form; a file URL's text for `url`. Nothing when a required
    // member is missing or a value is outside its enumeration.
    JSONValue toJSON() const;
    static std::optional<Skill> fromJSON(const JSONValue &json);

    friend bool operator==(const Skill &, const Skill &) = default;
};

std::string_view rawValue(Skill::Scope scope);
// "workspace", "global".
std::string_view rawValue(Skill::ScopeGroup group);
std::optional<Skill::Scope> skillScopeFromRaw(std::string_view raw);
std::ostream &operator<<(std::ostream &out, const Skill &skill);

} // namespace tamb
