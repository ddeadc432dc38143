/*
 * Classifies a path as an action, a workflow or neither from its last three components, without
 * reading the file system.
 */
#include "language/GitHubActions.h"

#include "foundation/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace tamb::GitHubActions {

namespace {

// The path's components, ignoring empty ones (repeated or trailing "/").
struct PathTail {
    std::string_view name;
    std::string_view folder;
    std::string_view parentFolder;
};

// Walks back from the end, skipping empty components: "/r/.github//workflows/ci.yml" gives
// "ci.yml", "workflows" and ".github". Missing components stay empty. The views point into `path`
// and must not outlive its text.
PathTail tailOf(std::string_view path)
{
    PathTail tail;
    std::string_view *slots[] = {&tail.name, &tail.folder, &tail.parentFolder};
    std::size_t filled = 0;
    std::size_t end = path.size();
    while (filled < 3 && end > 0) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        if (end > start) *slots[filled++] = path.substr(start, end - start);
        if (slash == std::string_view::npos) break;
        end = slash;
    }
    return tail;
}

} // namespace

std::optional<Kind> kind(std::optional<std::string_view> filePath)
{
    if (!filePath) return std::nullopt;
    const PathTail tail = tailOf(*filePath);
    // A leading dot starts a hidden name, not an extension.
    const std::size_t dot = tail.name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string extension = asciiLowercased(tail.name.substr(dot + 1));
    if (extension != "yml" && extension != "yaml") return std::nullopt;
    // This test comes first and ignores the folder, so .github/workflows/action.yml is an Action.
    // Only the extension ignores case: "action.YML" matches, "Action.yml" does not.
    if (tail.name.substr(0, dot) == "action") return Kind::Action;
    if (tail.parentFolder == ".github" && tail.folder == "workflows") return Kind::Workflow;
    return std::nullopt;
}

} // namespace tamb::GitHubActions
