#pragma once

#include "language/GitHubActions.h"
#include "language/GitHubActionsLocalAction.h"

#include "WordloomLanguages/TreeSitterLanguage.h"

#include <optional>
#include <string_view>

namespace tamb {

// Configuration-file assistance that applies to a document apart from any
// language server: GitHub Actions files (carrying which kind) or nginx
// configuration.
struct ConfigAssistKind {
    enum class Family { GitHubActions, Nginx };
    Family family = Family::Nginx;
    GitHubActions::Kind gitHubActionsKind = GitHubActions::Kind::Workflow; // meaningful for GitHubActions only

    static ConfigAssistKind gitHubActions(GitHubActions::Kind kind) { return {Family::GitHubActions, kind}; }
    static ConfigAssistKind nginx() { return {Family::Nginx, GitHubActions::Kind::Workflow}; }

    friend bool operator==(const ConfigAssistKind &a, const ConfigAssistKind &b)
    {
        return a.family == b.family && (a.family == Family::Nginx || a.gitHubActionsKind == b.gitHubActionsKind);
    }
};

// Computed afresh on every call. Only the editor language decides nginx (a
// file's name or place never does); only the path decides GitHub Actions.
std::optional<ConfigAssistKind> configAssistKind(std::optional<wordloom::TreeSitterLanguage> language,
                                                 std::optional<std::string_view> filePath);

// The local-action lookup the workflow completion is handed, bound to the
// edited document's path: exactly GitHubActions::localAction. Blocking.
std::optional<GitHubActions::LocalAction> workflowLocalAction(std::string_view uses, std::string_view documentPath);

} // namespace tamb
