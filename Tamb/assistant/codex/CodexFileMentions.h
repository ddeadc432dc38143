#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

class JSONValue;

// A file named in a message as "@path": where it is, and the path as written.
struct CodexFileMention {
    std::filesystem::path location;
    std::string path;
    friend bool operator==(const CodexFileMention &, const CodexFileMention &) = default;
};

// The "@" mentions of a message that name regular files inside the working
// directory: at most 8, in order, each file once. A mention whose real
// location leaves the working directory's real root (through a symbolic
// link) or is not a regular file (a FIFO, a device) is passed over, so a
// message can neither leak files outside the workspace nor block on a pipe.
std::vector<CodexFileMention> mentionedFiles(std::string_view text, const std::optional<std::filesystem::path> &workingDirectory);

// The "turn/start" input items carrying the mentioned files' text: files of
// at most 64 KiB of valid UTF-8, within 64 KiB for all of them together.
// Files that do not qualify are left out without a word.
std::vector<JSONValue> mentionedFileInputs(std::string_view text, const std::optional<std::filesystem::path> &workingDirectory);

} // namespace tamb
