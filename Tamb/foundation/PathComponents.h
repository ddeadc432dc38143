#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tamb {

// Components of a slash-separated path, read as text (nothing is looked up
// on disk). Trailing slashes do not count: "a/b/" ends in "b"; "/" is "/".
inline std::string lastPathComponent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos || path == "/") return std::string(path);
    return std::string(path.substr(slash + 1));
}

// The folder holding `path`: "/a/b" -> "/a", "/a" -> "/", "a/b/" -> "a";
// "." for a bare name, as dirname(1) has it.
inline std::string parentFolder(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

// `name` inside `folder`, one slash between them: "/" and "a" give "/a".
inline std::string joinedPath(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
    return path;
}

// A file name without its extension: "review.sock" -> "review"; a leading
// dot does not start an extension (".profile" stays).
inline std::string deletingPathExtension(std::string_view name)
{
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

// True when `path` lies below `folder`, not at it, as text: "/a/b" is below
// "/a" and "/", "/ab" is not below "/a". A slash ending `folder` does not
// count; nothing lies below an empty folder.
inline bool isPathBelow(std::string_view path, std::string_view folder)
{
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (folder.empty()) return false;
    if (folder == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// `path` is `folder` or lies below it.
inline bool isPathAtOrBelow(std::string_view path, std::string_view folder)
{
    std::string_view bare = folder;
    while (bare.size() > 1 && bare.back() == '/') bare.remove_suffix(1);
    return (!bare.empty() && path == bare) || isPathBelow(path, bare);
}

// `path` with "." and ".." worked out as text and no trailing slash:
// "/a/./b/../c/" -> "/a/c". The root stays "/", and an empty path is "/"
// too. Symbolic links are left alone.
inline std::string standardizedPath(std::string_view path)
{
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal.empty() ? std::string("/") : normal;
}

// The same, a relative path taken from the process's current folder first.
inline std::string absoluteStandardizedPath(std::string_view path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    if (error) absolute = std::filesystem::path(path);
    return standardizedPath(absolute.string());
}

} // namespace tamb
