/*
 * Finds the piece of a terminal line under a column and works out what it refers to. Plain text
 * goes through token() and then resolve(), which tries it as a URL first and as a path with an
 * optional position second, and accepts only files and folders that exist. Explicit hyperlinks go
 * through hyperlinkTarget(), which never reads its input as a plain path. Both give a Target,
 * which open() hands to the workspace. The functions keep no state between calls.
 */
#include "terminal/TerminalLink.h"

#include "foundation/AsciiCase.h"
#include "foundation/PathComponents.h"
#include "foundation/PercentEncoding.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "foundation/XdgFolders.h"

#include "terminal/TerminalWorkspace.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace tamb::TerminalLink {

namespace {

namespace fs = std::filesystem;

// Columns count code points, so the line is decoded before it is indexed. The lead byte gives the
// length: E2 82 AC is three bytes long and builds 0x2, 0x82, then 0x20AC. A stray byte, or a
// sequence cut off by the end of the text, becomes one character per byte, so decoding does not
// fail.
std::u32string decode(const std::string &text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        int length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 1;
        if (i + size_t(length) > text.size()) length = 1;
        char32_t c = length == 1 ? byte : length == 2 ? (byte & 0x1F) : length == 3 ? (byte & 0x0F) : (byte & 0x07);
        for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + size_t(k)]) & 0x3F);
        out.push_back(c);
        i += size_t(length);
    }
    return out;
}

std::string encode(std::u32string_view text)
{
    std::string out;
    for (char32_t c : text) appendUtf8(out, c);
    return out;
}

bool isWhitespace(char32_t c)
{
    return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0xA0 || c == 0x3000;
}

constexpr std::u32string_view leadingTrim = U"\"'`([{<*";
// Sentence punctuation is trimmed only at the end, so a leading "./" or "../" survives.
constexpr std::u32string_view trailingTrim = U"\"'`)]}>,;:.*";

std::optional<char32_t> openerOf(char32_t closer)
{
    switch (closer) {
    case U')': return U'(';
    case U']': return U'[';
    case U'}': return U'{';
    case U'>': return U'<';
    default: return std::nullopt;
    }
}

// Pairs quotes from left to right and returns the inside of the pair around the column, end
// exclusive. In open "my file.txt" the quotes are at 5 and 17, so columns 6 to 16 give (6, 17). A
// column on a quote itself is not inside.
std::optional<std::pair<int, int>> quotedSpan(const std::u32string &line, int column)
{
    int i = 0;
    const int count = int(line.size());
    while (i < count) {
        const char32_t c = line[size_t(i)];
        if (c != U'\'' && c != U'"') {
            ++i;
            continue;
        }
        int j = i + 1;
        while (j < count && line[size_t(j)] != c) ++j;
        // An unclosed quote ends the scan, so an apostrophe with no partner also hides later
        // pairs, and token() falls back to whitespace.
        if (j >= count) return std::nullopt;
        if (i < column && column < j) return std::pair(i + 1, j);
        i = j + 1;
    }
    return std::nullopt;
}

bool isInteger(std::string_view text)
{
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int> integerValue(std::string_view text)
{
    // More than ten characters, sign included, give no value, even though isInteger() accepts a
    // run of digits of any length.
    if (!isInteger(text) || text.size() > 10) return std::nullopt;
    return int(std::strtol(std::string(text).c_str(), nullptr, 10));
}

// Each character of separators splits on its own. With keepEmpty the pieces can be joined back to
// the exact text, and an empty text gives one empty piece; without it, an empty text gives none.
std::vector<std::string> split(const std::string &text, const std::string &separators, bool keepEmpty)
{
    std::vector<std::string> pieces;
    std::string current;
    for (char c : text) {
        if (separators.find(c) != std::string::npos) {
            if (keepEmpty || !current.empty()) pieces.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (keepEmpty || !current.empty()) pieces.push_back(current);
    return pieces;
}

// The path and fragment of a file URL (file:///p, file://localhost/p, or
// file://host/p with this machine's name); none for another host's file.
std::optional<std::pair<std::string, std::string>> filePath(const std::string &url)
{
    std::string rest = url.substr(url.find(':') + 1);
    std::string fragment;
    // The fragment is cut first because a '?' after '#' belongs to it. Percent decoding comes
    // last, so an encoded %23 or %3F stays part of the file name.
    if (const size_t hash = rest.find('#'); hash != std::string::npos) {
        fragment = rest.substr(hash + 1);
        rest.erase(hash);
    }
    if (const size_t query = rest.find('?'); query != std::string::npos) rest.erase(query);
    if (rest.starts_with("//")) {
        rest.erase(0, 2);
        const size_t slash = rest.find('/');
        if (slash == std::string::npos || !namesThisHost(std::string_view(rest).substr(0, slash))) return std::nullopt;
        rest.erase(0, slash);
    }
    if (!rest.starts_with("/")) return std::nullopt;
    return std::pair(percentDecoded(rest), fragment);
}

std::vector<std::string> candidates(const std::string &path, const std::optional<std::string> &currentDirectory,
                                    const std::optional<std::string> &workspaceFolder)
{
    if (path.starts_with("/")) return {standardizedPath(path)};
    if (path.starts_with("~")) return {standardizedPath(xdg::homeFolder() + path.substr(1))};
    std::vector<std::string> names = {path};
    // Git diffs put a/ and b/ before paths, so the name is tried without them too, after the
    // literal one. With folders /w and /r, "a/x.c" gives /w/a/x.c, /r/a/x.c, /w/x.c and /r/x.c, in
    // that order. A relative path with neither folder known gives no candidates.
    if (path.starts_with("a/") || path.starts_with("b/")) names.push_back(path.substr(2));
    std::vector<std::string> bases;
    if (currentDirectory) bases.push_back(*currentDirectory);
    if (workspaceFolder) bases.push_back(*workspaceFolder);
    std::vector<std::string> result;
    for (const auto &name : names)
        for (const auto &base : bases) result.push_back(standardizedPath(base + "/" + name));
    return result;
}

} // namespace

std::optional<Token> token(const std::string &text, int column)
{
    const std::u32string line = decode(text);
    if (column < 0 || column >= int(line.size())) return std::nullopt;
    int start = 0, end = int(line.size());
    // A quoted span comes first because it may contain blanks; otherwise the token reaches to the
    // nearest whitespace on both sides.
    if (auto span = quotedSpan(line, column)) {
        start = span->first;
        end = span->second;
    } else {
        if (isWhitespace(line[size_t(column)])) return std::nullopt;
        start = column;
        while (start > 0 && !isWhitespace(line[size_t(start - 1)])) --start;
        end = column;
        while (end < int(line.size()) && !isWhitespace(line[size_t(end)])) ++end;
    }
    while (start < end && leadingTrim.find(line[size_t(start)]) != std::u32string_view::npos) ++start;
    if (start >= end) return std::nullopt;
    while (trailingTrim.find(line[size_t(end - 1)]) != std::u32string_view::npos) {
        // A closing bracket stays if its opener is still inside the token. "main.cs(42,7)," loses
        // only the comma, while "(src/a.c)." has already lost its first bracket and ends as
        // "src/a.c" with start 1 and end 8.
        if (const auto opener = openerOf(line[size_t(end - 1)])) {
            const std::u32string_view remaining(line.data() + start, size_t(end - start));
            if (remaining.find(*opener) != std::u32string_view::npos) break;
        }
        // Nothing but punctuation is left, so there is no token; this also keeps end above start
        // for the next read of end - 1.
        if (end - 1 <= start) return std::nullopt;
        --end;
    }
    return Token{encode(std::u32string_view(line.data() + start, size_t(end - start))), start, end};
}

Location parseLocation(const std::string &text)
{
    if (text.ends_with(")") && text.find('(') != std::string::npos) {
        // The last opening bracket is used, so brackets earlier in the path stay in it. For
        // "Program.cs(42,7)" open is 10 and the inner text "42,7". If the pieces are not one or
        // two integers, the text goes on to the colon form.
        const size_t open = text.rfind('(');
        const std::string inner = text.substr(open + 1, text.size() - open - 2);
        std::vector<std::string> pieces;
        for (const auto &piece : split(inner, ",", false)) pieces.emplace_back(trimmed(piece, WhiteSpace::SpacesAndTabs));
        if ((pieces.size() == 1 || pieces.size() == 2) &&
            std::all_of(pieces.begin(), pieces.end(), [](const std::string &p) { return isInteger(p); })) {
            Location location{text.substr(0, open), integerValue(pieces[0]), std::nullopt};
            if (pieces.size() == 2) location.column = integerValue(pieces[1]);
            return location;
        }
    }
    std::vector<std::string> pieces = split(text, ":", true);
    std::vector<int> numbers;
    // Takes at most two positive numbers off the end and always leaves one piece as the path.
    // "src/app.ts:12:5" removes 5, then 12, and inserting at the front restores the order {12, 5}.
    // "a:1:2:3" keeps "a:1" as its path, which is why the rest is joined with colons again.
    while (pieces.size() >= 2 && numbers.size() < 2) {
        const auto value = integerValue(pieces.back());
        if (pieces.back().empty() || !value || *value < 1) break;
        numbers.insert(numbers.begin(), *value);
        pieces.pop_back();
    }
    Location location;
    for (size_t i = 0; i < pieces.size(); ++i) location.path += (i ? ":" : "") + pieces[i];
    if (!numbers.empty()) location.line = numbers[0];
    if (numbers.size() > 1) location.column = numbers[1];
    return location;
}

std::optional<std::string> scheme(const std::string &text)
{
    const size_t colon = text.find(':');
    // The name before the first colon must start with a letter. A file name such as "foo.txt"
    // passes as well, so callers have to check which scheme they got.
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    const std::string candidate = text.substr(0, colon);
    if (!isalpha(static_cast<unsigned char>(candidate[0]))) return std::nullopt;
    for (char c : candidate)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    // What follows must be URL text: no blanks or control characters.
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    return candidate;
}

bool isWebScheme(const std::string &value)
{
    std::string lower = value;
    // tolower() is undefined for negative values other than EOF, so the lambda takes each byte as
    // unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower == "http" || lower == "https" || lower == "mailto" || lower == "ftp" || lower == "ftps";
}

std::optional<Target> resolve(const std::string &text, const std::optional<std::string> &currentDirectory,
                              const std::optional<std::string> &workspaceFolder)
{
    // A scheme that is neither web nor file is not refused here: "app.ts:12" looks like one and
    // must go on to the path lookup below.
    if (const auto found = scheme(text)) {
        std::string lower = *found;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (isWebScheme(lower)) return Web{text};
        if (lower == "file") {
            // A file URL is settled in this branch: another host or a missing file gives nothing,
            // without trying the text as a path. Its fragment is not used, so the File has no
            // line.
            const auto path = filePath(text);
            if (!path) return std::nullopt;
            std::error_code error;
            const auto status = fs::status(path->first, error);
            if (error || !fs::exists(status)) return std::nullopt;
            if (fs::is_directory(status)) return Directory{standardizedPath(path->first)};
            return File{standardizedPath(path->first), std::nullopt, std::nullopt};
        }
    }
    const Location location = parseLocation(text);
    // Text such as ":12" leaves no path, which would otherwise resolve to the base folder itself.
    if (location.path.empty()) return std::nullopt;
    for (const std::string &candidate : candidates(location.path, currentDirectory, workspaceFolder)) {
        std::error_code error;
        const auto status = fs::status(candidate, error);
        // The first candidate that exists wins, so the order of candidates() decides between equal
        // names. The error_code form keeps an unreadable or missing path from throwing.
        if (error || !fs::exists(status)) continue;
        if (fs::is_directory(status)) return Directory{candidate};
        return File{candidate, location.line, location.column};
    }
    return std::nullopt;
}

bool namesThisHost(std::string_view host)
{
    const std::string lower = asciiLowercased(host);
    if (lower.empty() || lower == "localhost") return true;
    // The zeroed buffer is one byte larger than the size passed, so the name stays terminated even
    // if it is cut short. If the name cannot be read, the host counts as foreign.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return false;
    return lower == asciiLowercased(name);
}

std::pair<std::optional<int>, std::optional<int>> fragmentLocation(const std::string &fragment)
{
    std::string rest = fragment;
    if (!rest.empty() && (rest[0] == 'L' || rest[0] == 'l')) rest.erase(0, 1);
    const auto pieces = split(rest, ":,", false);
    if (pieces.empty()) return {};
    const auto line = integerValue(pieces[0]);
    if (!line || *line <= 0) return {};
    std::optional<int> column;
    if (pieces.size() > 1)
        if (const auto value = integerValue(pieces[1]); value && *value > 0) column = value;
    return {line, column};
}

std::optional<Target> hyperlinkTarget(const std::string &link)
{
    const auto found = scheme(link);
    if (!found) return std::nullopt;
    std::string lower = *found;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower != "file") {
        if (isWebScheme(lower)) return Web{link};
        return std::nullopt;
    }
    const auto path = filePath(link);
    if (!path) return std::nullopt;
    const auto [line, column] = fragmentLocation(path->second);
    const std::string standard = standardizedPath(path->first);
    std::error_code error;
    // Unlike resolve(), this does not require the path to exist: whatever is not found to be a
    // folder, including a missing path, is returned as a File with the fragment's position.
    if (fs::is_directory(standard, error)) return Directory{standard};
    return File{standard, line, column};
}

void open(const Target &target, TerminalWorkspace &workspace)
{
    if (const auto *web = std::get_if<Web>(&target)) {
        workspace.openWebURL(web->url);
    } else if (const auto *directory = std::get_if<Directory>(&target)) {
        workspace.revealInSidebar(directory->path);
    } else if (const auto *file = std::get_if<File>(&target)) {
        if (!file->line) {
            workspace.openListedFile(file->path);
            return;
        }
        // The written column is 1-based and the workspace gets it 0-based: 5 becomes 4, and a
        // missing column or a 0 becomes 0. The line is passed on as written.
        const int column = std::max(file->column.value_or(1) - 1, 0);
        const std::string canonical = workspace.canonicalPath(file->path);
        // The active document's path is compared with the canonical form, so a file reached by
        // another spelling of its path is revealed in place and not opened again.
        if (workspace.activeDocumentSourcePath() == canonical) workspace.revealInActiveDocument(*file->line, column);
        else workspace.openAndReveal(file->path, *file->line, column);
    }
}

} // namespace tamb::TerminalLink
