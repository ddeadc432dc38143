/*
 * Returns views of string literals, which stay valid for the whole run; the title takes its text
 * from the failure label except for Rebase.
 */
#include "git/pane/GitSyncAction.h"

namespace tamb {

std::string_view gitSyncFailureLabel(GitSyncAction action)
{
    switch (action) {
    case GitSyncAction::Fetch: return "Fetch";
    case GitSyncAction::Pull: return "Pull";
    case GitSyncAction::Push: return "Push";
    case GitSyncAction::Rebase: return "Rebase";
    }
    // Reached only by a value outside the four enumerators.
    return "Fetch";
}

std::string_view gitSyncTitle(GitSyncAction action)
{
    return action == GitSyncAction::Rebase ? "Rebase\u2026" : gitSyncFailureLabel(action);
}

} // namespace tamb
