#include "assistant/config/ToolFilePlace.h"

#include "foundation/PathComponents.h"
#include "foundation/SharedCache.h"

#include <filesystem>
#include <mutex>
#include <unordered_map>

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

constexpr size_t keptLimit = 4096;

// The few thousand paths used last.
SharedCache<ToolFilePlace> &keptPlaces()
{
    static SharedCache<ToolFilePlace> kept(keptLimit);
    return kept;
}

} // namespace

ToolFilePlace toolFilePlace(const std::string &path, const std::string &root)
{
    if (root.empty() || path.empty()) return {path, false};
    std::string key = root;
    key += '\0';
    key += path;
    SharedCache<ToolFilePlace> &kept = keptPlaces();
    if (std::optional<ToolFilePlace> found = kept.find(key)) return *found;
    const std::string absolute = path.front() == '/' ? path : joinedPath(root, path);
    ToolFilePlace place{resolvedPath(absolute), false};
    place.outside = !isPathAtOrBelow(place.whole, resolvedPath(root));
    kept.store(key, place);
    return place;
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
