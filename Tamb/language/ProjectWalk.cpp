#include "language/ProjectWalk.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace tamb {

namespace fs = std::filesystem;

std::string standardizedPath(const std::string &path)
{
    std::string normal = fs::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal.empty() ? std::string("/") : normal;
}

std::string parentFolder(const std::string &path)
{
    const std::string standard = standardizedPath(path);
    const size_t slash = standard.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return standard.substr(0, slash);
}

bool isWithinFolder(const std::string &folder, const std::string &path)
{
    const std::string base = standardizedPath(folder);
    const std::string candidate = standardizedPath(path);
    if (candidate == base) return true;
    if (base == "/") return candidate.starts_with('/');
    return candidate.size() > base.size() && candidate.starts_with(base) && candidate[base.size()] == '/';
}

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

std::optional<std::string> findInNodeModules(const std::string &relativePath, const std::string &start)
{
    std::error_code error;
    fs::path resolved = fs::canonical(start, error);
    const std::string from = error ? standardizedPath(start) : resolved.string();
    for (const std::string &folder : urlAncestors(from, std::nullopt)) {
        if (fs::path(folder).filename() == "node_modules") continue;
        const std::string candidate = (folder == "/" ? std::string() : folder) + "/node_modules/" + relativePath;
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), R_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::string projectRootForFile(const std::string &file, const std::vector<std::string> &markers,
                               const std::optional<std::string> &root)
{
    const std::string folder = parentFolder(file);
    if (!root || !isWithinFolder(*root, folder)) return folder;
    std::error_code error;
    for (const std::string &candidate : urlAncestors(folder, root))
        for (const std::string &marker : markers)
            if (fs::exists(fs::path(candidate) / marker, error)) return candidate;
    return standardizedPath(*root);
}

} // namespace tamb
