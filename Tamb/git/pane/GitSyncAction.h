#pragma once

#include <string_view>

namespace tamb {

// The sync runs of a window's source control, and their names.
enum class GitSyncAction { Fetch, Pull, Push, Rebase };

// "Fetch", "Pull", "Push", "Rebase…"; the failure label drops the ellipsis.
std::string_view gitSyncTitle(GitSyncAction action);
std::string_view gitSyncFailureLabel(GitSyncAction action);

} // namespace tamb
