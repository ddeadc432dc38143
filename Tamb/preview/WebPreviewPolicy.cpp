/*
 * Decides from text and the file system alone what a previewed page may read, where its
 * navigations go, which colours stand for its background and which local files it depends on.
 * mayRead, trackablePath and FileStamps resolve links through canonicalPath before they compare or
 * store a path. Colours run from computed-style text through cssColor and cssGradientColors into
 * pageBackground, and canvasHex gives the text form. FileStamps alone keeps state: track fills its
 * table, and stale and restamp bring the stamps up to date.
 */
#include "preview/WebPreviewPolicy.h"

#include "foundation/FileTimes.h"
#include "foundation/PathComponents.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

namespace tamb::WebPreviewPolicy {

// The error_code overload turns a missing file, a loop of links or a folder that cannot be entered
// into none instead of an exception.
std::optional<std::string> canonicalPath(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error) return std::nullopt;
    return resolved.string();
}

// An empty root counts as no workspace. The paths are passed on as given; mayRead and
// trackablePath resolve the folder they receive.
std::string readAccessFolder(const std::string &file, const std::optional<std::string> &workspaceRoot)
{
    if (workspaceRoot && !workspaceRoot->empty() && isPathAtOrBelow(file, *workspaceRoot)) return *workspaceRoot;
    return parentFolder(file);
}

bool mayRead(const std::string &path, const std::string &folder)
{
    // Both sides are resolved before the comparison: a link /w/a.png that points to /etc/hosts is
    // judged as /etc/hosts and refused for the folder /w.
    const std::optional<std::string> file = canonicalPath(path);
    const std::optional<std::string> root = canonicalPath(folder);
    if (!file || !root) return false;
    std::error_code error;
    // Folders, sockets and devices are refused even inside the folder.
    if (!std::filesystem::is_regular_file(*file, error) || error) return false;
    return isPathAtOrBelow(*file, *root);
}

std::optional<std::string> trackablePath(const std::string &path, const std::string &folder)
{
    const std::optional<std::string> root = canonicalPath(folder);
    if (!root) return std::nullopt;
    std::error_code error;
    // symlink_status does not follow a final link, so a dangling link counts as present; mayRead
    // then refuses it because it has no canonical path. Only a name with nothing behind it reaches
    // the branch for files still to come.
    if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found) {
        if (!mayRead(path, folder)) return std::nullopt;
        return canonicalPath(path);
    }
    // Not there yet: its folder must be, inside.
    const std::optional<std::string> parent = canonicalPath(parentFolder(path));
    const std::string name = lastPathComponent(path);
    // The last component is joined on unresolved, so "." and ".." must not pass as names. With
    // /w/img present inside the root, /w/img/new.png is accepted before it exists.
    if (!parent || name.empty() || name == "." || name == ".." || !isPathAtOrBelow(*parent, *root)) return std::nullopt;
    // The root folder already ends in a slash; joining with another would give "//name", which
    // matches no canonical path.
    return *parent == "/" ? "/" + name : *parent + "/" + name;
}

Route route(const Navigation &navigation)
{
    // Tested before the gesture, so a reload or anchor jump started by the page's own script still
    // stays.
    if (navigation.isLoadedDocument) return Route::Stay;
    std::string scheme = navigation.scheme;
    // Schemes compare without case, so "HTTPS" routes as "https". The unsigned char parameter
    // matters: tolower is undefined for negative values.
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

// Splits the text between the parentheses at commas, spaces and slashes, so "rgb(30, 30, 30)" and
// "rgb(30 30 30 / 1)" both give 30 / 255 per channel. Channels are not clamped here; canvasHex
// does that.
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
        // ", " is two separators in a row and leaves an empty piece between them.
        if (!piece.empty()) {
            double value = 0;
            const auto [ptr, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
            // A piece counts only when it is a number to its last character: "rgb(50%, 50%, 50%)"
            // collects nothing and ends as none.
            if (error == std::errc() && ptr == piece.data() + piece.size()) numbers.push_back(value);
        }
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    // Written as a negated comparison so that an alpha of NaN is refused too.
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
        // A translucent stop is skipped, so the ends are the outermost opaque stops, and a single
        // one serves as both.
        if (const auto colour = cssColor(text.substr(start, close - start + 1))) kept.push_back(*colour);
        at = close + 1;
    }
    if (kept.empty()) return std::nullopt;
    std::pair<RGBColor, RGBColor> ends{kept.front(), kept.back()};
    // Stops are listed from where the gradient starts. "linear-gradient(to top, rgb(0, 0, 0),
    // rgb(255, 255, 255))" collects black then white, but black lies at the bottom, so the pair
    // becomes white, black.
    if (text.starts_with("linear-gradient(to top")) std::swap(ends.first, ends.second);
    return ends;
}

// An unset background computes to "rgba(0, 0, 0, 0)", which cssColor refuses for its alpha; that
// is what lets the search move on to the next source.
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
    // The clamp also keeps each component to two digits, so "#", six digits and the terminator
    // fill the buffer exactly. 30 / 255 becomes 30, written "1e".
    const auto component = [](double value) { return std::clamp(int(std::lround(value * 255)), 0, 255); };
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02x%02x%02x", component(colour.red), component(colour.green), component(colour.blue));
    return buffer;
}

namespace {

// Through unsigned char, as a negative char would widen to a huge code point.
bool isCssSpace(char c) { return isWhiteSpace(char32_t(static_cast<unsigned char>(c)), WhiteSpace::Ascii); }

// A scheme needs a colon before any other character a scheme cannot hold: "data:x" has one,
// "img/a:b.png" does not, as the slash comes first.
bool hasScheme(std::string_view text)
{
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    for (char c : text) {
        if (c == ':') return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '.' && c != '-') return false;
    }
    return false;
}

// The texts of url(…) (a quote on either side allowed) and of @import
// "…", in the order the two kinds are found: every url() first.
std::vector<std::string_view> cssReferenceTexts(std::string_view text)
{
    std::vector<std::string_view> found;
    for (size_t at = text.find("url("); at != std::string_view::npos; at = text.find("url(", at + 1)) {
        size_t from = at + 4;
        while (from < text.size() && isCssSpace(text[from])) ++from;
        if (from < text.size() && (text[from] == '\'' || text[from] == '"')) ++from;
        size_t end = from;
        while (end < text.size() && text[end] != '\'' && text[end] != '"' && text[end] != ')') ++end;
        if (end == from) continue;
        // Steps over a closing quote and spaces to the parenthesis: for url( "a.png" ) the text
        // kept is a.png. Without a parenthesis there, the match is dropped and the search resumes
        // just past its start.
        size_t close = end;
        if (close < text.size() && (text[close] == '\'' || text[close] == '"')) ++close;
        while (close < text.size() && isCssSpace(text[close])) ++close;
        if (close >= text.size() || text[close] != ')') continue;
        found.push_back(text.substr(from, end - from));
        at = close;
    }
    for (size_t at = text.find("@import"); at != std::string_view::npos; at = text.find("@import", at + 1)) {
        size_t from = at + 7;
        const size_t spaces = from;
        while (from < text.size() && isCssSpace(text[from])) ++from;
        // An import written as @import url(a.css) stops here; the first loop has already taken it.
        if (from == spaces || from >= text.size() || (text[from] != '\'' && text[from] != '"')) continue;
        const size_t end = text.find_first_of("'\"", from + 1);
        if (end == std::string_view::npos || end == from + 1) continue;
        found.push_back(text.substr(from + 1, end - from - 1));
        at = end;
    }
    return found;
}

} // namespace

std::vector<std::string> cssReferences(const std::string &path)
{
    constexpr size_t cap = 4 * 1024 * 1024;
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // One byte more than the cap tells a longer sheet from one that fits exactly.
    std::string bytes(cap + 1, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // A file shorter than the buffer sets only the end and fail bits, so this catches real read
    // errors alone.
    if (in.bad()) return {};
    bytes.resize(size_t(in.gcount()));
    std::string_view text = bytes;
    // A sheet past the cap is read as far as its first 4 MiB decode.
    if (text.size() > cap) text = utf8PrefixWithin(text.substr(0, cap), cap);
    if (!isValidUtf8(text)) return {};
    const std::string base = parentFolder(path);
    std::set<std::string> seen;
    std::vector<std::string> references;
    for (const std::string_view found : cssReferenceTexts(text)) {
        const std::string reference(trimmed(found, WhiteSpace::Ascii));
        if (reference.empty() || reference.starts_with('#') || reference.starts_with("//")) continue;
        if (!seen.insert(reference).second) continue;
        if (hasScheme(reference)) continue;
        // The query and fragment are cut before decoding, so an encoded "#" stays in the name:
        // "a%23b.png?v=1" gives "a#b.png".
        const std::string relative = percentDecoded(std::string_view(reference).substr(0, reference.find_first_of("?#")));
        if (relative.empty()) continue;
        const std::filesystem::path resolved = relative.starts_with('/') ? std::filesystem::path(relative) : std::filesystem::path(base) / relative;
        // Works on the text alone, so a file that does not exist is named too: "../img/a.png" in
        // /w/css gives /w/img/a.png.
        std::string normal = resolved.lexically_normal().string();
        if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
        references.push_back(normal);
    }
    return references;
}

std::optional<int64_t> FileStamps::modificationTime(const std::string &path) { return fileModificationNanoseconds(path); }

bool FileStamps::track(const std::string &path)
{
    if (path.size() > assetPathCap || m_stamps.size() >= assetCap) return false;
    // A file not there yet has no canonical path and is kept under the path given, which should
    // therefore already be in trackablePath's form.
    const std::string canonical = canonicalPath(path).value_or(path);
    // The old stamp stays, so a repeated report cannot hide a change that stale has yet to see.
    if (m_stamps.count(canonical)) return true;
    // A missing file is stamped none; its creation later differs from that and counts as a change.
    m_stamps[canonical] = modificationTime(canonical);
    m_directories.insert(parentFolder(canonical));
    return true;
}

// Keeps the next stale from reporting a save already accounted for.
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
    // The watcher names folders by their real paths (it watches the
    // workspace's canonical root), as the table's folders are: a batch
    // elsewhere costs one set test and touches no file.
    if (directories && std::none_of(directories->begin(), directories->end(),
                                    [&](const std::string &folder) { return m_directories.count(folder) != 0; }))
        return false;
    // There is no early return at the first change: every changed stamp must be refreshed in this
    // pass, or the same batch of changes would be reported again by the next call.
    bool changed = false;
    for (auto &[path, stamp] : m_stamps) {
        if (directories && !directories->count(parentFolder(path))) continue;
        const std::optional<int64_t> now = modificationTime(path);
        // Optionals compare by presence as well, so creation and deletion are changes, while a
        // file missing both times is not.
        if (now == stamp) continue;
        stamp = now;
        changed = true;
    }
    return changed;
}

// Both go together, as the folders are derived from the stamped paths and serve as the quick test
// in stale.
void FileStamps::clear()
{
    m_stamps.clear();
    m_directories.clear();
}

} // namespace tamb::WebPreviewPolicy
