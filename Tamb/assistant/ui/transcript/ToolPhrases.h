#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamb {

class JSONValue;

// The words a transcript shows for an agent's tool calls instead of their
// JSON: a short headline, mostly in the past tense, and an optional detail;
// the reading of tool results into short outcomes; and the recognition of
// git commits. Pure functions.

struct ToolHeadline {
    std::string headline;
    std::optional<std::string> detail;
    friend bool operator==(const ToolHeadline &, const ToolHeadline &) = default;
};

// The headline and detail of a call of the named tool with this input.
ToolHeadline toolHeadline(std::string_view name, const JSONValue &input);
// A shell command's comment headline ("# Build the app"), else its first
// line, else "Ran a command".
std::string commandHeadline(std::string_view command);
// The first non-empty line trimmed of blanks, with " …" when more lines
// follow; nothing for a text without one. A line longer than
// kLongestSummary bytes keeps that much of it (whole characters) and " …".
inline constexpr size_t kLongestSummary = 2000;
std::optional<std::string> firstLineSummary(std::string_view text);
// The file name of "file_path", else of "notebook_path".
std::optional<std::string> toolFileName(const JSONValue &input);
// The paths a file tool's input names, as it gives them: its "file_path",
// else its "notebook_path"; for a change given as a unified diff, each of
// the paths "file_path" joins with ", ". None when the path is empty.
std::vector<std::string> toolFilePaths(const JSONValue &input);
std::optional<std::string> workflowName(const JSONValue &input);
// The first non-empty of the members an unknown tool is usually about.
std::optional<std::string> toolTarget(const JSONValue &input);
// The names of an explicit "select:A,B" tool selection.
std::optional<std::vector<std::string>> selectNames(std::string_view query);
// The tool names a tool search's result lists.
std::optional<std::vector<std::string>> toolSearchResultNames(std::string_view result);

// A finished tool's result text (already through toolErrorText) as the
// transcript shows it.
std::string toolResultSummary(std::string_view name, const JSONValue &input, std::string_view result);
// A peer's reply worth showing; nothing for an empty one or an echo of the
// message sent.
std::optional<std::string> sendMessageReplyText(std::string_view text);
// The result without its <tool_use_error> tags; untouched when untagged.
std::string toolErrorText(std::string_view result);
// "kept planning", "rejected" or "accepted" from a plan tool's result.
std::optional<std::string> planOutcome(const std::optional<std::string> &result);

// Whether a shell command makes a git commit: "git … commit" within one
// simple command, and no "--dry-run".
bool isGitCommitCommand(std::string_view text);
// The words that open a title naming a commit.
const std::set<std::string> &commitWords();

// The byte index `limit` bytes in, moved back to the start of a character
// it would split; the end for a shorter text.
size_t utf8PrefixEnd(std::string_view text, size_t limit);
// The byte length of the line break at `index` (LF, VT, FF, CR, NEL, LINE
// and PARAGRAPH SEPARATOR); nothing for another character or one that would
// run past `end`.
std::optional<size_t> lineTerminatorLength(std::string_view text, size_t index, size_t end);

// The text's lines, split at the line breaks above (a CR LF pair is one).
std::vector<std::string_view> splitLines(std::string_view text, bool keepEmpty);

} // namespace tamb
