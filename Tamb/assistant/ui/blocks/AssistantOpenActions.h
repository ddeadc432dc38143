#pragma once

#include <QtCore/QList>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "assistant/ui/markdown/AssistantDrags.h"
#include "editor/model/OpenLanding.h"
#include "git/CommitHoverSource.h"

class QAction;

namespace tamb {

// The actions on a live tool call, by its tool-use id.
struct ToolCallActions {
    std::function<bool(const std::string &id)> isLive = [](const std::string &) { return false; };
    std::function<void(const std::string &id)> background = [](const std::string &) {};
    std::function<void(const std::string &id)> stop = [](const std::string &) {};
};

// The file a link of the transcript names, as the window resolves it, and
// the record a drag of it carries (with the linked line).
struct AssistantLinkFile {
    std::string path;
    std::optional<AssistantLinkDrag> record;
};

// What transcript rows may do to their chat, window and workspace, and
// what rendered prose needs to know of the workspace. The chat builds it;
// the transcript hands it to every block it hosts. The default value's
// actions are inert and its questions answer no, so a block shown outside
// a chat renders normally.
struct AssistantOpenActions {
    ToolCallActions toolCall;
    std::function<void(const std::string &path)> openFile = [](const std::string &) {};
    std::function<void(const std::string &text, const std::string &extension)> openInEditor = [](const std::string &, const std::string &) {};
    std::function<void(const std::optional<std::string> &accountID)> openUsage = [](const std::optional<std::string> &) {};
    std::function<void()> resumeAfterLimit = [] {};
    std::function<bool(const std::string &messageID)> canResumeAfterLimit = [](const std::string &) { return false; };
    // Follows a link in this pane's place or in the other pane.
    std::function<void(const std::string &href, OpenLanding landing)> openLink = [](const std::string &, OpenLanding) {};
    std::function<bool(const std::string &path)> resolvePath = [](const std::string &) { return false; };
    // The file a link names, for dragging it out; none for a link that
    // names no file.
    std::function<std::optional<AssistantLinkFile>(const std::string &href)> resolveLinkFile = [](const std::string &) {
        return std::optional<AssistantLinkFile>();
    };
    std::string resolveToken;
    int resolveGeneration = 0;
    // The entries that ask the assistant about the selected text, for the
    // top of a text menu, and the entries of a link's menu. Made when the
    // menu opens; the menu that shows them takes them over.
    std::function<QList<QAction *>()> selectionAskItems = [] { return QList<QAction *>(); };
    std::function<QList<QAction *>(const std::string &href)> linkMenuItems = [](const std::string &) { return QList<QAction *>(); };
    // Where the commit hashes of the rows are looked up and opened: the
    // workspace's repository; none without a workspace folder.
    std::optional<CommitHoverSource> commitHover;
    std::function<void()> focusComposer = [] {};
    std::function<void()> activatePane = [] {};
    std::set<std::string> expandedBubbles;
    // Copies the whole message of the row; absent inside tool blocks.
    std::function<void()> copyMessage;

    // The render token: the workspace root, and "#<generation>" when the
    // generation moved.
    std::string renderToken() const
    {
        return resolveGeneration != 0 ? resolveToken + "#" + std::to_string(resolveGeneration) : resolveToken;
    }

    static const std::shared_ptr<const AssistantOpenActions> &defaults()
    {
        static const std::shared_ptr<const AssistantOpenActions> value = std::make_shared<const AssistantOpenActions>();
        return value;
    }
};

} // namespace tamb
