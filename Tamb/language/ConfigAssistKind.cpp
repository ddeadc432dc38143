/*
 * Chooses the configuration assistance for a document from its editor language and path, and
 * forwards local-action lookups to GitHubActions.
 */
#include "language/ConfigAssistKind.h"

namespace tamb {

std::optional<ConfigAssistKind> configAssistKind(std::optional<wordloom::TreeSitterLanguage> language,
                                                 std::optional<std::string_view> filePath)
{
    // Tested first, so an nginx document never reaches the path check below.
    if (language == wordloom::TreeSitterLanguage::nginx) return ConfigAssistKind::nginx();
    if (std::optional<GitHubActions::Kind> kind = GitHubActions::kind(filePath)) return ConfigAssistKind::gitHubActions(*kind);
    return std::nullopt;
}

std::optional<GitHubActions::LocalAction> workflowLocalAction(std::string_view uses, std::string_view documentPath)
{
    return GitHubActions::localAction(uses, documentPath);
}

} // namespace tamb
