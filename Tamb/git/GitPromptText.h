#pragma once

#include <optional>
#include <string>
#include <vector>

#include "git/GitChange.h"

namespace tamb {

// The words of the source-control confirmations, from the changes or the
// branch they ask about. A change counts as new when it is untracked or
// added; every other change is tracked.
std::string discardTitle(const std::vector<GitChange> &changes);
std::string discardMessage(const std::vector<GitChange> &changes);
// What the discard says of the new changes among `changes` that are open
// with unsaved edits (`unsaved`, in the same order): those tabs stay open
// with their text. Empty when there are none.
std::string discardUnsavedNote(const std::vector<GitChange> &changes, const std::vector<GitChange> &unsaved);

// Rebasing local commits onto the upstream; without an upstream name it is
// called "the upstream". `trackedChanges`: the work tree holds a change that
// is not untracked, which is set aside for the rebase.
std::string rebaseTitle(int ahead, const std::optional<std::string> &upstream);
std::string rebaseMessage(int ahead, int behind, const std::optional<std::string> &upstream, bool trackedChanges);

} // namespace tamb
