#include "assistant/config/ToolFilePlace.h"

#include "foundation/PathComponents.h"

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

struct KeptPlaces {
    std::mutex lock;
    std::unordered_map<std::string, ToolFilePlace> places;
};

KeptPlaces &keptPlaces()
{
    static KeptPlaces kept;
    return kept;
}

constexpr size_t keptLimit = 4096;

} // namespace

ToolFilePlace toolFilePlace(const std::string &path, const std::string &root)
{
    if (root.empty() || path.empty()) return {path, false};
    std::string key = root;
    key += '\0';
    key += path;
    KeptPlaces &kept = keptPlaces();
    {
        std::lock_guard guard(kept.lock);
        if (const auto found = kept.places.find(key); found != kept.places.end()) return found->second;
    }
    const std::string absolute = path.front() == '/' ? path : joinedPath(root, path);
    ToolFilePlace place{resolvedPath(absolute), false};
    place.outside = !isPathAtOrBelow(place.whole, resolvedPath(root));
    std::lock_guard guard(kept.lock);
    // Emptied whole rather than kept in order: the next few thousand paths
    // start afresh.
    if (kept.places.size() >= keptLimit) kept.places.clear();
    kept.places.emplace(std::move(key), place);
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
