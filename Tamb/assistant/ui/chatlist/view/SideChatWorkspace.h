#pragma once

#include "editor/model/DocMenuEntry.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class EditorPane;
class SideChatState;
struct BlameCommit;

// What the side chat panel needs of its window's model: the side chat's
// state, and for links and commit hashes in its answers the pane they open
// in, the link menus and the repository they are looked up in. The
// workspace model implements it; the panel depends on nothing more of it.
// Main thread only.
class SideChatWorkspace {
public:
    virtual ~SideChatWorkspace() = default;

    virtual SideChatState &sideChatState() const = 0;
    // Where a link in an answer opens: the window's document pane, else
    // the active pane.
    virtual std::shared_ptr<EditorPane> sideChatLinkPane() const = 0;
    virtual void followSideChatLink(const std::string &link, const std::shared_ptr<EditorPane> &pane) = 0;
    virtual std::vector<DocMenuEntry> sideChatLinkMenuEntries(const std::string &link, const std::shared_ptr<EditorPane> &pane) = 0;
    // The open folder (none without one).
    virtual const std::optional<std::string> &sideChatRoot() const = 0;
    // Shows `commit` of the repository holding `url`.
    virtual void showSideChatCommit(const BlameCommit &commit, const std::string &url) = 0;
};

} // namespace tamb
