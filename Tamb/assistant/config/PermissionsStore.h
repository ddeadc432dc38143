#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assistant/config/PermissionRule.h"
#include "foundation/Result.h"

namespace tamb {

// The one place that changes the `claude` agent's permission rules: it
// adds or removes one rule text (or one extra folder) in the `permissions`
// object of one of the agent's three writable settings files, and keeps
// every other member of the file. It never asks the agent; the permissions
// sheet asks it again after each edit. Every operation reads the file
// afresh, writes it atomically and returns; main thread.
class PermissionsStore {
public:
    struct WriteError {
        enum class Kind { Unreadable, Failed, NoWorkspace };
        Kind kind = Kind::Failed;
        std::string detail; // Unreadable: the file name; Failed: the message
        // What the sheet shows: "settings.json isn't valid JSON — fix it by
        // hand first.", the message, or "That scope needs a folder open."
        std::string description() const;
        friend bool operator==(const WriteError &, const WriteError &) = default;
    };
    // None when the edit was written.
    using Outcome = std::optional<WriteError>;

    PermissionsStore() = delete;

    // ~/.claude/settings.json, <root>/.claude/settings.json or
    // <root>/.claude/settings.local.json; none for a source without a file
    // (or a project source without a root). The home folder is $HOME.
    static std::optional<std::string> fileURL(PermissionRule::Source source, const std::optional<std::string> &root);

    // The bytes of a workspace's settings file (`ProjectSettings` or
    // `LocalSettings`), read as an edit reads it: never through a link, only
    // a regular file; none when it does not exist (or there is no root).
    static Result<std::optional<std::string>> readWorkspaceFile(PermissionRule::Source source, const std::optional<std::string> &root);

    // One change of one list: a rule list ("allow", "ask", "deny") or
    // "additionalDirectories".
    struct Change {
        enum class Op { Add, Remove };
        Op op = Op::Add;
        std::string member;
        std::string text;
        static Change addRule(PermissionRule::Behavior behavior, std::string text);
        static Change removeRule(PermissionRule::Behavior behavior, std::string text);
        static Change addDirectory(std::string path);
        static Change removeDirectory(std::string path);
    };
    // Applies the changes in order to one file in one write: the file is
    // read, changed and written whole, or left as it was. A workspace's
    // `.claude` folder and its files are never followed through links and
    // only regular files are read (a FIFO fails at once); a linked user
    // file is written at its target. The write is atomic, keeps the file's
    // mode and every other member, and starts over once when the file
    // changed between the read and the write.
    static Outcome apply(PermissionRule::Source source, const std::optional<std::string> &root, const std::vector<Change> &changes);

    static Outcome removeRule(PermissionRule::Source source, const std::optional<std::string> &root, PermissionRule::Behavior behavior,
                              const std::string &text);
    static Outcome removeDirectory(PermissionRule::Source source, const std::optional<std::string> &root, const std::string &path);

    // Runs between an edit's read and its check before the write, with the
    // file's path: where a test plays another process writing the file.
    static std::function<void(const std::string &path)> betweenReadAndWrite;

    // Raises the count of successful edits since launch (permissionsRevision),
    // which every turn's request carries so that a session started before an
    // edit is not reused.
    static void raiseRevision();
};

} // namespace tamb
