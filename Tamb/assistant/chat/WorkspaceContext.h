#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/JSONValue.h"

namespace tamb {

// How a chat reaches its window's workspace model. The model implements it
// and hands the chat a weak reference; every call is on the main thread and
// every completion runs there, exactly once.
class WorkspaceContext {
public:
    struct ToolOutcome {
        std::string content;
        bool isError = false;
    };

    virtual ~WorkspaceContext() = default;
    // The root folder, when one is open.
    virtual std::optional<std::string> rootFolder() const = 0;
    // The active document's path relative to the root (its file name when it
    // lies outside), when there is one.
    virtual std::optional<std::string> activeFileRelativePath() const { return std::nullopt; }
    // The files of the window's document tabs, pane by pane and tab by tab,
    // relative to the root in the same way, without repeats.
    virtual std::vector<std::string> openFileRelativePaths() const { return {}; }
    // Whether an editor of the window holds unsaved edits of the file at
    // `path` (absolute, or relative to the root).
    virtual bool holdsUnsavedEdits(const std::string &path) const
    {
        (void)path;
        return false;
    }
    // Moves when paths of the transcript that named no file may now name
    // one.
    virtual int64_t pathResolveEpoch() { return 0; }
    // The editor-context block a turn carries, or nothing when the editors
    // report nothing.
    virtual void editorContextBlock(std::function<void(std::optional<std::string>)> done) = 0;
    // Runs one of the workspace tools ("read_file", "list_directory", "grep")
    // on `root` (the folder the chat read before the reply's first call) for
    // a provider that does not run tools itself.
    virtual void runWorkspaceTool(const std::string &name, const JSONValue &input, const std::string &root,
                                  std::function<void(ToolOutcome)> done) = 0;
};

} // namespace tamb
