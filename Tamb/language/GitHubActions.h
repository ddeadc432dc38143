#pragma once

#include <optional>
#include <string_view>

namespace tamb::GitHubActions {

// The two kinds of GitHub Actions file the workflow assistance knows.
enum class Kind {
    Workflow, // a .yml/.yaml file directly in .github/workflows
    Action,   // an action definition: action.yml or action.yaml anywhere
};

// Classifies a file by its path alone (nothing is read): nothing without a
// path or when the extension, in any letter case, is neither "yml" nor
// "yaml"; Action when the name without its extension is exactly "action";
// Workflow when the folder's last two components are ".github" and
// "workflows"; otherwise nothing.
std::optional<Kind> kind(std::optional<std::string_view> filePath);

} // namespace tamb::GitHubActions
