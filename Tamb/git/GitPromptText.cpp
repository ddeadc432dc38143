/*
 * Builds the sentences shown before a discard or a rebase from the changes and counts it is
 * handed, without running git or reading the disk. The discard texts are separate calls over one
 * list of changes: the title counts or names them, the message says what becomes of tracked and
 * new files, and the note covers open tabs with unsaved edits. The rebase title and message share
 * the wording for the upstream, so both name it alike.
 */
#include "git/GitPromptText.h"
#include "foundation/VisibleEscapes.h"

#include <algorithm>

#include "foundation/PathComponents.h"
#include "foundation/Utf8.h"

namespace tamb {

namespace {

bool isNew(const GitChange &change)
{
    return change.status == GitStatusKind::Untracked || change.status == GitStatusKind::Added;
}

// An absent name and an empty one are treated the same, so the sentences have no gap where the
// name goes.
std::string upstreamName(const std::optional<std::string> &upstream)
{
    return upstream && !upstream->empty() ? *upstream : std::string("the upstream");
}

} // namespace

std::string discardTitle(const std::vector<GitChange> &changes)
{
    if (changes.size() == 1) return "Discard changes to \u201c" + visiblePath(lastPathComponent(changes.front().relPath)) + "\u201d?";
    return "Discard all " + std::to_string(changes.size()) + " changes?";
}

std::string discardMessage(const std::vector<GitChange> &changes)
{
    const size_t fresh = size_t(std::count_if(changes.begin(), changes.end(), isNew));
    // An empty list stops here too, so below this line there is at least one change. With 3
    // changes of which 1 is new, the next test picks the mixed text; past it every change is new.
    if (fresh == 0) return "This cannot be undone.";
    if (fresh < changes.size())
        return "Tracked files go back to their committed state, which cannot be undone. New files are moved to the Trash.";
    if (changes.size() == 1)
        return changes.front().isDirectory ? "The folder and everything in it will be moved to the Trash."
                                           : "The file will be moved to the Trash.";
    return "The files will be moved to the Trash.";
}

std::string discardUnsavedNote(const std::vector<GitChange> &changes, const std::vector<GitChange> &unsaved)
{
    if (unsaved.empty()) return {};
    if (changes.size() == 1)
        return unsaved.front().isDirectory ? "Unsaved edits of its files stay open in their tabs."
                                           : "Its unsaved edits stay open in its tab.";
    if (unsaved.size() > 3) return "Unsaved edits of " + std::to_string(unsaved.size()) + " files stay open in their tabs.";
    std::string names;
    for (size_t index = 0; index < unsaved.size(); ++index) {
        // Three names read "a", "b" and "c"; two are joined by "and" alone.
        if (index > 0) names += index + 1 == unsaved.size() ? " and " : ", ";
        names += "\u201c" + visiblePath(lastPathComponent(unsaved[index].relPath)) + "\u201d";
    }
    // A folder counts as several tabs, since more than one file below it may be open.
    const bool one = unsaved.size() == 1 && !unsaved.front().isDirectory;
    return "Unsaved edits of " + names + (one ? " stay open in its tab." : " stay open in their tabs.");
}

std::string rebaseTitle(int ahead, const std::optional<std::string> &upstream)
{
    return "Rebase " + std::to_string(ahead) + " local commit" + (ahead == 1 ? "" : "s") + " onto " +
           upstreamName(upstream) + "?";
}

std::string rebaseMessage(int ahead, int behind, const std::optional<std::string> &upstream, bool trackedChanges)
{
    std::string text = ahead == 1 ? "Your commit is" : "Your " + std::to_string(ahead) + " commits are";
    text += " replayed on top of the " + std::to_string(behind) + " commit" + (behind == 1 ? "" : "s") + " from " +
            upstreamName(upstream) + ".";
    if (trackedChanges) text += " Uncommitted changes are set aside and put back after.";
    return text;
}

} // namespace tamb
