#include "assistant/config/ToolFilePlace.h"

#include "foundation/PathComponents.h"

#include <filesystem>

namespace tamb {

namespace {

// The path absolute, its existing links followed, "." and ".." worked out.
std::string resolvedPath(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    if (error) return standardizedPath(path);
    return standardizedPath(resolved.string());
}

} // namespace

ToolFilePlace toolFilePlace(const std::string &path, const std::string &root)
{
    if (root.empty() || path.empty()) return {path, false};
    // Resolved afresh for every row and card: an agent can swap a folder
    // for a link between two writes, and an answer kept from before the
    // swap would name the old place.
    const std::string absolute = path.front() == '/' ? path : joinedPath(root, path);
    ToolFilePlace place{resolvedPath(absolute), false};
    place.outside = !isPathAtOrBelow(place.whole, resolvedPath(root));
    return place;
}

std::optional<std::string> runsContentMark(std::string_view relative)
{
    // Everything under .git is git's own: hooks it runs, a config that
    // names programs (editors, filters, fsmonitor), attributes that pick
    // filters, the config of every submodule and worktree.
    if (relative == ".git" || relative.starts_with(".git/")) return std::string("git runs what is written here: ");
    static constexpr std::string_view settings[] = {".claude/settings.json", ".claude/settings.local.json", ".mcp.json", ".envrc",
                                                    ".vscode/tasks.json", ".vscode/settings.json", ".gitattributes", ".gitmodules"};
    for (const std::string_view each : settings)
        if (relative == each) return std::string("programs run as this says: ");
    return std::nullopt;
}

std::string cardFileLabel(const std::string &path, const std::string &root)
{
    if (root.empty() || path.empty()) return path;
    const ToolFilePlace place = toolFilePlace(path, root);
    if (place.outside) return "outside the workspace: " + place.whole;
    const std::string resolvedRoot = resolvedPath(root);
    std::string relative = place.whole == resolvedRoot ? std::string(".") : place.whole.substr(resolvedRoot.size() + (resolvedRoot == "/" ? 0 : 1));
    if (const auto mark = runsContentMark(relative)) return *mark + relative;
    return relative;
}

bool isFileTool(std::string_view name)
{
    return name == "Read" || name == "Edit" || name == "Write" || name == "MultiEdit" || name == "NotebookEdit";
}

std::optional<std::string> outsideWorkspaceLabel(const std::string &path, const std::string &root)
{
    const ToolFilePlace place = toolFilePlace(path, root);
    if (!place.outside) return std::nullopt;
    // The mark first: a row cut to its width keeps it.
    return "outside the workspace: " + place.whole;
}

} // namespace tamb
