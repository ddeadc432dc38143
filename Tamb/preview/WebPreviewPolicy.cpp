#include "preview/WebPreviewPolicy.h"

#include "foundation/PathComponents.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace tamb::WebPreviewPolicy {

std::optional<std::string> canonicalPath(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    return resolved.string();
}

namespace {

bool inside(const std::string &path, const std::string &folder)
{
    if (folder == "/") return path.starts_with("/");
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

} // namespace

std::string readAccessFolder(const std::string &file, const std::optional<std::string> &workspaceRoot)
{
    if (workspaceRoot && !workspaceRoot->empty() && inside(file, *workspaceRoot)) return *workspaceRoot;
    return parentFolder(file);
}

bool mayRead(const std::string &path, const std::string &folder)
{
    const std::optional<std::string> file = canonicalPath(path);
    const std::optional<std::string> root = canonicalPath(folder);
    if (!file || !root) return false;
    std::error_code error;
    if (!std::filesystem::is_regular_file(*file, error) || error) return false;
    return inside(*file, *root);
}

std::optional<std::string> trackablePath(const std::string &path, const std::string &folder)
{
    const std::optional<std::string> root = canonicalPath(folder);
    if (!root) return std::nullopt;
    std::error_code error;
    if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found || error) {
        if (!mayRead(path, folder)) return std::nullopt;
        return canonicalPath(path);
    }
    // Not there yet: its folder must be, inside.
    const std::optional<std::string> parent = canonicalPath(parentFolder(path));
    const std::string name = lastPathComponent(path);
    if (!parent || name.empty() || name == "." || name == ".." || !inside(*parent, *root)) return std::nullopt;
    return *parent == "/" ? "/" + name : *parent + "/" + name;
}

Route route(const Navigation &navigation)
{
    if (navigation.isLoadedDocument) return Route::Stay;
    std::string scheme = navigation.scheme;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (!navigation.userGesture) return Route::Drop;
    if (scheme == "http" || scheme == "https") return Route::OpenExternal;
    if (scheme == "file" && !navigation.path.empty()) return Route::OpenInEditor;
    return Route::Drop;
}

std::u16string cappedSelection(std::u16string text)
{
    if (text.size() > selectionCap) text.resize(selectionCap);
    return text;
}

std::optional<RGBColor> cssColor(std::string_view text)
{
    if (!text.starts_with("rgb")) return std::nullopt;
    const size_t open = text.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view inner = text.substr(open + 1);
    if (const size_t close = inner.find(')'); close != std::string_view::npos) inner = inner.substr(0, close);
    std::vector<double> numbers;
    size_t at = 0;
    while (at < inner.size()) {
        const size_t end = inner.find_first_of(", /", at);
        const std::string_view piece = inner.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (!piece.empty()) {
            double value = 0;
            const auto [ptr, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
            if (error == std::errc() && ptr == piece.data() + piece.size()) numbers.push_back(value);
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    if (numbers.size() < 3 || (numbers.size() > 3 && !(numbers[3] > 0.99))) return std::nullopt;
    return RGBColor{numbers[0] / 255, numbers[1] / 255, numbers[2] / 255, 1};
}

std::optional<std::pair<RGBColor, RGBColor>> cssGradientColors(std::string_view text)
{
    if (text.find("gradient(") == std::string_view::npos) return std::nullopt;
    if (text.find("light-dark(") != std::string_view::npos || text.find("var(") != std::string_view::npos) return std::nullopt;
    std::vector<RGBColor> kept;
    size_t at = 0;
    while (true) {
        const size_t start = text.find("rgb", at);
        if (start == std::string_view::npos) break;
        const size_t close = text.find(')', start);
        if (close == std::string_view::npos) break;
        if (const auto colour = cssColor(text.substr(start, close - start + 1))) kept.push_back(*colour);
        at = close + 1;
    }
    if (kept.empty()) return std::nullopt;
    std::pair<RGBColor, RGBColor> ends{kept.front(), kept.back()};
    if (text.starts_with("linear-gradient(to top")) std::swap(ends.first, ends.second);
    return ends;
}

std::pair<RGBColor, RGBColor> pageBackground(const PageFacts &facts)
{
    if (const auto colour = cssColor(facts.root)) return {*colour, *colour};
    if (const auto colour = cssColor(facts.body)) return {*colour, *colour};
    if (const auto ends = cssGradientColors(facts.rootImage)) return *ends;
    if (const auto ends = cssGradientColors(facts.bodyImage)) return *ends;
    const RGBColor fallback = facts.dark ? RGBColor{30 / 255.0, 30 / 255.0, 30 / 255.0, 1} : RGBColor{1, 1, 1, 1};
    return {fallback, fallback};
}

std::string canvasHex(const RGBColor &colour)
{
    const auto component = [](double value) { return std::clamp(int(std::lround(value * 255)), 0, 255); };
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", component(colour.red), component(colour.green), component(colour.blue));
    return buffer;
}

std::optional<int64_t> FileStamps::modificationTime(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

bool FileStamps::track(const std::string &path)
{
    if (path.size() > assetPathCap || m_stamps.size() >= assetCap) return false;
    const std::string canonical = canonicalPath(path).value_or(path);
    if (m_stamps.count(canonical)) return true;
    m_stamps[canonical] = modificationTime(canonical);
    m_directories.insert(parentFolder(canonical));
    return true;
}

bool FileStamps::restamp(const std::string &path)
{
    const std::string canonical = canonicalPath(path).value_or(path);
    const auto found = m_stamps.find(canonical);
    if (found == m_stamps.end()) return false;
    found->second = modificationTime(canonical);
    return true;
}

bool FileStamps::stale(const std::set<std::string> *directories)
{
    if (directories && std::none_of(directories->begin(), directories->end(), [&](const std::string &folder) {
            return m_directories.count(canonicalPath(folder).value_or(folder)) != 0;
        }))
        return false;
    std::set<std::string> folders;
    if (directories)
        for (const std::string &folder : *directories) folders.insert(canonicalPath(folder).value_or(folder));
    bool changed = false;
    for (auto &[path, stamp] : m_stamps) {
        if (directories && !folders.count(parentFolder(path))) continue;
        const std::optional<int64_t> now = modificationTime(path);
        if (now == stamp) continue;
        stamp = now;
        changed = true;
    }
    return changed;
}

void FileStamps::clear()
{
    m_stamps.clear();
    m_directories.clear();
}

} // namespace tamb::WebPreviewPolicy
