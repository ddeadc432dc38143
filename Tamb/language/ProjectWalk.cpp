/*
 * Walks from a folder towards the root to find installed modules, check file ownership and locate
 * a project's root. The walks share urlAncestors, which compares standardized paths as text and
 * doesn't resolve symbolic links. Callers that need real locations therefore resolve both the
 * start and the boundary first.
 */
#include "language/ProjectWalk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace tamb {

namespace fs = std::filesystem;

std::string parentFolder(const std::string &path)
{
    const std::string standard = standardizedPath(path);
    const size_t slash = standard.rfind('/');
    // A path directly under the root, such as /etc, has its only slash at 0, and the root is its
    // own parent.
    if (slash == std::string::npos || slash == 0) return "/";
    return standard.substr(0, slash);
}

bool isWithinFolder(const std::string &folder, const std::string &path)
{
    return isPathAtOrBelow(standardizedPath(path), standardizedPath(folder));
}

// From /a/b/c with boundary /a this gives /a/b/c, /a/b and /a. A boundary that isn't an ancestor
// is never met, so the walk goes on to the root.
std::vector<std::string> urlAncestors(const std::string &start, const std::optional<std::string> &boundary)
{
    std::vector<std::string> folders;
    const std::optional<std::string> stop = boundary ? std::optional(standardizedPath(*boundary)) : std::nullopt;
    std::string current = standardizedPath(start);
    while (folders.size() < 1024) {
        folders.push_back(current);
        if ((stop && current == *stop) || current == "/") break;
        current = parentFolder(current);
    }
    return folders;
}

std::optional<std::string> findInNodeModules(const std::string &relativePath, const std::string &start,
                                             const std::optional<std::string> &boundary)
{
    std::error_code error;
    fs::path resolved = fs::canonical(start, error);
    const std::string from = error ? standardizedPath(start) : resolved.string();
    std::optional<std::string> stop = boundary;
    // The start was resolved, so the boundary must be too, or a linked one would not match and the
    // walk would pass it. If it can't be resolved, it is used as given.
    if (boundary)
        if (auto real = fs::canonical(*boundary, error); !error) stop = real.string();
    for (const std::string &folder : urlAncestors(from, stop)) {
        if (fs::path(folder).filename() == "node_modules") continue;
        // The root is replaced by an empty string to avoid a double slash.
        const std::string candidate = (folder == "/" ? std::string() : folder) + "/node_modules/" + relativePath;
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), R_OK) == 0) return candidate;
    }
    return std::nullopt;
}

bool isTrustedProjectFile(const std::string &path, const std::string &base)
{
    std::error_code error;
    const fs::path real = fs::canonical(path, error);
    if (error) return false;
    const fs::path realBase = fs::canonical(base, error);
    const auto trusted = [](const std::string &item) {
        struct stat info {};
        if (::stat(item.c_str(), &info) != 0) return false;
        return (info.st_uid == ::getuid() || info.st_uid == 0) && !(info.st_mode & S_IWOTH);
    };
    if (!trusted(real.string())) return false;
    const std::string folder = parentFolder(real.string());
    // `error` now tells whether `base` could be resolved; if not, the file is handled like one
    // outside it.
    if (error || !isWithinFolder(realBase.string(), folder)) return trusted(folder);
    for (const std::string &ancestor : urlAncestors(folder, realBase.string()))
        if (!trusted(ancestor)) return false;
    return true;
}

std::string projectRootForFile(const std::string &file, const std::vector<std::string> &markers,
                               const std::optional<std::string> &root)
{
    const std::string folder = parentFolder(file);
    if (!root || !isWithinFolder(*root, folder)) return folder;
    std::error_code error;
    // Folders form the outer loop, so the nearest folder with any marker wins over the order of
    // the markers.
    for (const std::string &candidate : urlAncestors(folder, root))
        for (const std::string &marker : markers)
            if (fs::exists(fs::path(candidate) / marker, error)) return candidate;
    return standardizedPath(*root);
}

} // namespace tamb
