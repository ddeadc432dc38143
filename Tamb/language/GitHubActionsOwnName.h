#pragma once

#include "language/GitHubActionsHit.h"
#include "language/GitHubActionsLocalAction.h"

#include <tree_sitter/api.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tamb::GitHubActions {

// The names a workflow or action file defines itself, which its expressions
// refer to. Strings are UTF-8.
struct MatrixName {
    std::string key;
    std::string job;
    std::vector<std::string> values; // distinct, the direct ones first
    int direct = 0;                  // how many values the key lists itself; the rest come from `include`
    friend bool operator==(const MatrixName &, const MatrixName &) = default;
};
struct JobName {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> runsOn;
    std::vector<std::string> outputs; // output names in document order
    friend bool operator==(const JobName &, const JobName &) = default;
};
struct StepName {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> uses;
    std::optional<std::string> run; // the first non-empty line of the script
    friend bool operator==(const StepName &, const StepName &) = default;
};
struct InputName {
    std::string declaredIn; // "workflow_dispatch", "workflow_call" or "action"
    LocalAction::Input input;
    friend bool operator==(const InputName &, const InputName &) = default;
};
struct EnvSetting {
    std::string level; // "workflow", "job `<id>`" or "step"
    std::string value;
    friend bool operator==(const EnvSetting &, const EnvSetting &) = default;
};
struct EnvName {
    std::string name;
    std::vector<EnvSetting> settings; // outermost first
    friend bool operator==(const EnvName &, const EnvName &) = default;
};
using OwnName = std::variant<MatrixName, JobName, StepName, InputName, EnvName>;

// What the value or expression of `hit` names in the document itself:
// a job in `needs`, or matrix.<key>, needs.<job>, steps.<id>, inputs.<name>
// and env.<name>. `position` is where the hit's range starts. Reads only
// the given tree of `text`.
std::optional<OwnName> ownName(const Hit &hit, std::ptrdiff_t position, TSNode root, std::u16string_view text);

std::optional<OwnName> resolveMatrix(std::string_view key, std::string_view job, TSNode root, std::u16string_view text);
std::optional<OwnName> resolveJob(std::string_view id, TSNode root, std::u16string_view text);
std::optional<OwnName> resolveStep(std::string_view id, const std::optional<std::string> &job, TSNode root,
                                   std::u16string_view text);
std::optional<OwnName> resolveInput(std::string_view name, TSNode root, std::u16string_view text);
std::optional<OwnName> resolveEnv(std::string_view name, std::ptrdiff_t position, TSNode root, std::u16string_view text);

} // namespace tamb::GitHubActions
