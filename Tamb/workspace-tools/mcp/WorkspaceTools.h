#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "assistant/model/AssistantRequest.h"
#include "foundation/JSONValue.h"

namespace tamb {

// The three read-only tools the Messages-API model may call on the open
// folder: read_file, list_directory and grep. Plain C++; read_file and grep
// block (file reads, running ripgrep), so callers run them off the main
// thread. No shared mutable state.
struct WorkspaceToolResult {
    std::string text;
    bool isError = false;
    friend bool operator==(const WorkspaceToolResult &, const WorkspaceToolResult &) = default;
};

namespace WorkspaceTools {

// The most of a file read_file returns, and of ripgrep's output grep keeps.
inline constexpr std::size_t outputCap = 200000;
// How long grep lets ripgrep run.
inline constexpr std::chrono::milliseconds grepTimeout{15000};

const std::vector<AssistantTool> &all();

// A path inside the workspace, or nothing. "." and ".." are resolved by
// name first; then the real path of the item's folder must lie inside the
// real root, so a symbolic link to a folder elsewhere leads nowhere.
std::optional<std::string> resolve(const std::string &path, const std::string &root);

WorkspaceToolResult readFile(const JSONValue &input, const std::string &root);
WorkspaceToolResult listDirectory(const JSONValue &input, const std::string &root);
// `ripgrep`: the executable to run; nothing: "rg" in ../libexec beside this
// program, else on PATH.
WorkspaceToolResult grep(const JSONValue &input, const std::string &root,
                         const std::optional<std::string> &ripgrep = std::nullopt,
                         std::chrono::milliseconds timeout = grepTimeout);
// Runs the tool of that name; an unknown name is an error result.
WorkspaceToolResult run(const std::string &name, const JSONValue &input, const std::string &root);

// For the chat's workspace model: list_directory answers on the caller's
// thread; read_file and grep run on the subprocess queue and answer on
// the main thread. `done` is called exactly once.
void runOnMainThread(const std::string &name, const JSONValue &input, const std::string &root,
                     std::function<void(WorkspaceToolResult)> done);

// The longest prefix of `bytes` that ends on a whole UTF-8 character.
std::size_t wholeCharacterPrefix(std::string_view bytes);

} // namespace WorkspaceTools
} // namespace tamb
