#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tamb {

class WorkspaceContext;
// Where a followed link opens (editor/model/OpenLanding.h).
enum class OpenLanding;

// What the window a chat is shown in installs for it to reach the window:
// its folder context (held weakly: the window may go first) and the hooks
// that save the chat's list, open files, text, links, settings, a sign-in,
// a fork and a side chat there. A hook left unset does nothing; the window
// that takes a chat over installs its own.
struct ChatLinks {
    std::weak_ptr<WorkspaceContext> workspace;
    std::function<void()> onPersist;
    // Opens a file (an absolute path) in the window.
    std::function<void(const std::string &path)> onOpenFile;
    std::function<void(const std::string &text, const std::string &language)> onOpenInEditor;
    std::function<void(const std::string &text)> onOpenSideChat;
    // Opens the settings window at a section ("assistant").
    std::function<void(const std::string &section)> onOpenSettings;
    // Starts the application's sign-in of an account ("/login").
    std::function<void(const std::string &accountID)> onSignIn;
    std::function<void(const std::string &text)> onFork;
    // Whether a path named in the transcript is a file; false when unset.
    std::function<bool(const std::string &path)> onResolvePath;
    // Follows a link of the chat in the window: a file in a pane, in the
    // document pane's place or beside it, a web or mail address on the
    // desktop.
    std::function<void(const std::string &link, OpenLanding landing)> onOpenLink;
    // The file a link of the chat names, as the window resolves it, and
    // the place in it the link gives (1-based line, an end line for a
    // range, a 1-based column); none for a link that names no file.
    struct LinkedFile {
        std::string path;
        std::optional<int64_t> line;
        std::optional<int64_t> endLine;
        std::optional<int64_t> column;
    };
    std::function<std::optional<LinkedFile>(const std::string &link)> onResolveLinkFile;
};

} // namespace tamb
