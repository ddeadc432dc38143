#include "git/pane/GitSyncAction.h"

namespace tamb {

std::string_view gitSyncRawValue(GitSyncAction action)
{
    switch (action) {
    case GitSyncAction::Fetch: return "fetch";
    case GitSyncAction::Pull: return "pull";
    case GitSyncAction::Push: return "push";
    case GitSyncAction::Rebase: return "rebase";
    }
    return "fetch";
}

std::optional<GitSyncAction> gitSyncActionFromRawValue(std::string_view raw)
{
    for (GitSyncAction action : {GitSyncAction::Fetch, GitSyncAction::Pull, GitSyncAction::Push, GitSyncAction::Rebase})
        if (gitSyncRawValue(action) == raw) return action;
    return std::nullopt;
}

std::string_view gitSyncFailureLabel(GitSyncAction action)
{
    switch (action) {
    case GitSyncAction::Fetch: return "Fetch";
    case GitSyncAction::Pull: return "Pull";
    case GitSyncAction::Push: return "Push";
    case GitSyncAction::Rebase: return "Rebase";
    }
    return "Fetch";
}

std::string_view gitSyncTitle(GitSyncAction action)
{
    return action == GitSyncAction::Rebase ? "Rebase\u2026" : gitSyncFailureLabel(action);
}

} // namespace tamb
