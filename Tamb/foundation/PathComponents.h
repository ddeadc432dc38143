#pragma once

#include <string>
#include <string_view>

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

} // namespace tamb
