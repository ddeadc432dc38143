/*
 * Finds the .editorconfig settings that apply to a file path, and applies the save-time ones to a
 * text. A lookup goes through the store, which walks from the file's directory up towards "/",
 * parses each .editorconfig it meets and turns the merged string pairs into typed properties.
 * Section headers become regular expressions at parse time, so later lookups only run them. Both
 * caches keep their answers until clear(), so a file changed on disk is not seen before that. No
 * lock is taken around them, so calls must not overlap across threads.
 */
#include "editor/model/EditorConfig.h"

#include <QRegularExpression>
#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "foundation/AsciiCase.h"
#include "foundation/AtomicFile.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

// Backtracking steps one section match may take.
constexpr int kGlobMatchLimit = 200000;
// Bounds the recursion of translate: a brace group met deeper than this is taken as a literal "{".
constexpr int kMaxBraceDepth = 31;
constexpr size_t kResolvedCacheLimit = 4095;
// Ends the walk for a relative path, which never reaches "/": once the directory is "src", with no
// slash left to cut, the parent step yields "src" again.
constexpr int kMaxAncestors = 1024;
// A real .editorconfig is a few hundred bytes; anything past this is not
// one, and is not read on the main thread.
constexpr size_t kMaxFileBytes = 1 << 20;

// A folder's .editorconfig as text: a regular file within the size limit
// holding UTF-8; none otherwise. Opening never waits, so a FIFO or a
// device of that name cannot hold the window.
std::optional<std::string> editorConfigText(const std::string &path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> bytes;
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && uint64_t(info.st_size) <= kMaxFileBytes)
        bytes = readUpTo(descriptor, kMaxFileBytes + 1);
    ::close(descriptor);
    // The read asks for one byte more than the limit, so a file that grew after fstat shows up
    // here as too long instead of being cut short unnoticed.
    if (!bytes || bytes->size() > kMaxFileBytes || !isValidUtf8(*bytes)) return std::nullopt;
    return bytes;
}

// The text passes through QString, so callers must hand over whole UTF-8 characters; a split one
// would be decoded as replacement characters.
std::string escaped(std::string_view literal)
{
    return QRegularExpression::escape(QString::fromUtf8(literal.data(), qsizetype(literal.size()))).toStdString();
}

// Length in bytes of the UTF-8 sequence starting at `at`.
size_t sequenceLength(std::string_view text, size_t at)
{
    // A stray continuation byte counts as one byte, and a sequence cut off by the end of the text
    // is clipped to what is left, so the caller's index moves on but never past the end.
    const auto lead = uint8_t(text[at]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(length, text.size() - at);
}

// The whole text must be one number: "12px", an empty text and a value too large for long long
// give none. A leading "+" is dropped first because from_chars does not accept it.
std::optional<long long> decimal(std::string_view text)
{
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The upper bound also keeps the cast to int lossless.
std::optional<int> positiveInteger(const std::string &value)
{
    auto number = decimal(value);
    if (!number || *number < 1 || *number > 1000000) return std::nullopt;
    return int(*number);
}

} // namespace

// Walks the glob once and appends the matching regular expression piece by piece, calling itself
// for the alternatives of a brace group. For example "*.{js,ts}" becomes "[^/]*\.(?:js|ts)".
std::string EditorConfigGlob::translate(std::string_view glob, int depth)
{
    std::string out;
    size_t i = 0;
    while (i < glob.size()) {
        const char c = glob[i];
        if (c == '*') {
            if (i + 1 < glob.size() && glob[i + 1] == '*') {
                if (i + 2 < glob.size() && glob[i + 2] == '/') {
                    out += "(?:.*/)?";
                    i += 3;
                } else {
                    out += ".*";
                    i += 2;
                }
            } else {
                out += "[^/]*";
                ++i;
            }
        } else if (c == '?') {
            out += "[^/]";
            ++i;
        } else if (c == '[') {
            const size_t close = glob.find(']', i + 1);
            if (close == std::string_view::npos) {
                out += "\\[";
                ++i;
                continue;
            }
            std::string_view body = glob.substr(i + 1, close - i - 1);
            out += '[';
            if (!body.empty() && body.front() == '!') {
                out += '^';
                body.remove_prefix(1);
            }
            for (char member : body) {
                // These two would otherwise act as an escape or a negation inside the class. A "-"
                // passes unchanged, so "[a-z]" stays a range.
                if (member == '\\' || member == '^') out += '\\';
                out += member;
            }
            out += ']';
            i = close + 1;
        } else if (c == '{') {
            int nesting = 0;
            size_t close = std::string_view::npos;
            // Counts nesting to find the brace that closes this group, so in "{a,{b,c}}" the first
            // "}" is passed over.
            for (size_t j = i; j < glob.size(); ++j) {
                if (glob[j] == '{') ++nesting;
                else if (glob[j] == '}' && --nesting == 0) {
                    close = j;
                    break;
                }
            }
            if (depth > kMaxBraceDepth || close == std::string_view::npos) {
                out += "\\{";
                ++i;
                continue;
            }
            const std::string_view body = glob.substr(i + 1, close - i - 1);
            i = close + 1;
            // Exactly one ".." with a number on each side makes a numeric range, in either order:
            // "{3..1}" gives "(?:1|2|3)". Anything else, such as "{a..c}", falls through to the
            // comma list below.
            if (const size_t dots = body.find(".."); dots != std::string_view::npos &&
                                                     body.find("..", dots + 2) == std::string_view::npos) {
                auto first = decimal(body.substr(0, dots));
                auto second = decimal(body.substr(dots + 2));
                if (first && second) {
                    const long long lo = std::min(*first, *second), hi = std::max(*first, *second);
                    // Listing every number of a wide range would bloat the pattern, so past this
                    // width the group accepts an integer of any size.
                    if (hi - lo > 4096) {
                        out += "(?:-?[0-9]+)";
                    } else {
                        out += "(?:";
                        for (long long n = lo; n <= hi; ++n) {
                            if (n != lo) out += '|';
                            out += escaped(std::to_string(n));
                        }
                        out += ')';
                    }
                    continue;
                }
            }
            std::vector<std::string_view> alternatives;
            int inner = 0;
            size_t start = 0;
            // Only commas outside inner braces split: "a,{b,c}" gives "a" and "{b,c}", and the
            // recursive call then expands the second.
            for (size_t j = 0; j < body.size(); ++j) {
                if (body[j] == '{') ++inner;
                else if (body[j] == '}') --inner;
                else if (body[j] == ',' && inner == 0) {
                    alternatives.push_back(body.substr(start, j - start));
                    start = j + 1;
                }
            }
            alternatives.push_back(body.substr(start));
            out += "(?:";
            for (size_t k = 0; k < alternatives.size(); ++k) {
                if (k) out += '|';
                out += translate(alternatives[k], depth + 1);
            }
            out += ')';
        } else if (c == '\\') {
            // The character after a backslash is taken literally, as a whole UTF-8 sequence. A
            // backslash at the very end stands for itself.
            if (i + 1 < glob.size()) {
                const size_t length = sequenceLength(glob, i + 1);
                out += escaped(glob.substr(i + 1, length));
                i += 1 + length;
            } else {
                out += "\\\\";
                ++i;
            }
        } else if (c == '/') {
            out += '/';
            ++i;
        } else {
            const size_t length = sequenceLength(glob, i);
            out += escaped(glob.substr(i, length));
            i += length;
        }
    }
    return out;
}

EditorConfigGlob EditorConfigGlob::compile(std::string_view sectionPattern)
{
    EditorConfigGlob glob;
    const bool hasSlash = sectionPattern.find('/') != std::string_view::npos;
    // hasSlash was read before this slash is dropped, so "/Makefile" is still matched against the
    // relative path and applies only beside its .editorconfig, while "Makefile" matches that name
    // at any depth.
    if (hasSlash && sectionPattern.front() == '/') sectionPattern.remove_prefix(1);
    glob.matchesBasename = !hasSlash;
    // PCRE honours the limit only at the very start of the pattern. The alternations from
    // translate sit inside groups, so "^" and "$" bind the whole pattern.
    glob.pattern = "(*LIMIT_MATCH=" + std::to_string(kGlobMatchLimit) + ")^" + translate(sectionPattern) + "$";
    auto regex = std::make_shared<QRegularExpression>(QString::fromStdString(glob.pattern));
    // An invalid pattern leaves regex null, and matches() then returns false: that section never
    // applies, but the rest of the file still does.
    if (regex->isValid()) glob.regex = std::move(regex);
    return glob;
}

bool EditorConfigGlob::matches(const std::string &subject) const
{
    if (!regex) return false;
    // A match that runs into the limit reports no match (and no error we
    // need to act on): the section simply does not apply.
    return regex->match(QString::fromStdString(subject)).hasMatch();
}

ParsedEditorConfig ParsedEditorConfig::parse(std::string_view text)
{
    ParsedEditorConfig parsed;
    // The section being filled; it moves to the result when the next header or the end of the text
    // is reached.
    std::optional<std::pair<EditorConfigGlob, std::map<std::string, std::string>>> open;
    bool beforeFirstSection = true;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trimmed(text.substr(at, end - at), WhiteSpace::SpacesAndTabs);
        // CR LF is consumed as one break. At the end of the text this steps one past its size,
        // which ends the loop.
        at = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            if (open) parsed.sections.push_back(std::move(*open));
            open.emplace(EditorConfigGlob::compile(line.substr(1, line.size() - 2)), std::map<std::string, std::string>{});
            beforeFirstSection = false;
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string key = asciiLowercased(std::string(trimmed(line.substr(0, equals), WhiteSpace::SpacesAndTabs)));
        std::string value(trimmed(line.substr(equals + 1), WhiteSpace::SpacesAndTabs));
        // Before the first section only "root" counts; other pairs there are dropped.
        if (beforeFirstSection) {
            if (key == "root") parsed.root = asciiLowercased(value) == "true";
        } else if (open) {
            // A key repeated within a section keeps its last value. The value keeps its case here
            // and is lowercased in fromPairs.
            open->second[key] = std::move(value);
        }
    }
    if (open) parsed.sections.push_back(std::move(*open));
    return parsed;
}

EditorConfigProperties EditorConfigProperties::fromPairs(const std::map<std::string, std::string> &pairs)
{
    EditorConfigProperties properties;
    auto value = [&](const char *key) -> std::optional<std::string> {
        auto found = pairs.find(key);
        if (found == pairs.end()) return std::nullopt;
        return asciiLowercased(found->second);
    };
    if (auto style = value("indent_style")) {
        if (*style == "tab") properties.indentStyle = IndentStyle::Tab;
        else if (*style == "space") properties.indentStyle = IndentStyle::Space;
    }
    // "tab" leaves the size empty, so indentUnit falls back to the tab width.
    if (auto size = value("indent_size"); size && *size != "tab") properties.indentSize = positiveInteger(*size);
    if (auto width = value("tab_width")) properties.tabWidth = positiveInteger(*width);
    if (auto ending = value("end_of_line")) {
        if (*ending == "lf") properties.endOfLine = EditorConfigLineEnding::LF;
        else if (*ending == "cr") properties.endOfLine = EditorConfigLineEnding::CR;
        else if (*ending == "crlf") properties.endOfLine = EditorConfigLineEnding::CRLF;
    }
    if (auto trim = value("trim_trailing_whitespace")) properties.trimTrailingWhitespace = *trim == "true";
    if (auto final = value("insert_final_newline")) properties.insertFinalNewline = *final == "true";
    if (auto length = value("max_line_length"); length && *length != "off")
        if (auto number = decimal(*length); number && *number >= INT32_MIN && *number <= INT32_MAX)
            properties.maxLineLength = int(*number);
    return properties;
}

std::pair<bool, int> EditorConfigProperties::indentUnit(bool defaultTabs, int defaultWidth) const
{
    // The caller's default decides only when neither style nor size is set: a lone indent_size of
    // 2 means spaces, even where tabs are the default.
    const bool tabs = indentStyle == IndentStyle::Tab || (!indentStyle && !indentSize && defaultTabs);
    // defaultWidth belongs to the default style, so it is used only when the chosen style agrees
    // with it; otherwise the last resort is 4. With defaults of two spaces, a bare indent_style of
    // tab gives tabs of width 4.
    int width = tabs ? tabWidth.value_or(indentSize.value_or(defaultTabs ? defaultWidth : 4))
                     : indentSize.value_or(tabWidth.value_or(defaultTabs ? 4 : defaultWidth));
    return {tabs, std::max(width, 1)};
}

std::string EditorConfigProperties::applyOnSave(const std::string &input) const
{
    std::string text = input;
    if (trimTrailingWhitespace == true) {
        // Drop runs of spaces and tabs before a line break or at the end.
        std::string out;
        out.reserve(text.size());
        // Start of the pending run of blanks, or npos. The run is copied only once another
        // character follows on the same line, so "a  b  \n" becomes "a  b\n" and a run at the end
        // of the text is never copied.
        size_t runStart = std::string::npos;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == ' ' || c == '\t') {
                if (runStart == std::string::npos) runStart = i;
                continue;
            }
            if (runStart != std::string::npos && c != '\n' && c != '\r') out.append(text, runStart, i - runStart);
            runStart = std::string::npos;
            out += c;
        }
        text = std::move(out);
    } else if (!endOfLine && !insertFinalNewline) {
        return text;
    }
    // Without a configured ending, the break to append follows the text itself. CR LF is looked
    // for before CR, since every CR LF also contains a CR.
    const char *lineBreak = endOfLine == EditorConfigLineEnding::CRLF ? "\r\n"
                            : endOfLine == EditorConfigLineEnding::CR ? "\r"
                            : endOfLine == EditorConfigLineEnding::LF ? "\n"
                            : text.find("\r\n") != std::string::npos ? "\r\n"
                            : text.find('\r') != std::string::npos ? "\r"
                                                                   : "\n";
    // Runs after trimming, so "a\n  " is already "a\n" here and gets no second break. An empty
    // text stays empty.
    if (insertFinalNewline == true) {
        if (!text.empty() && text.back() != '\n' && text.back() != '\r') text += lineBreak;
    } else if (insertFinalNewline == false) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    }
    // CR LF counts as one break, so "a\r\nb\r" becomes "a\nb\n" for LF.
    if (endOfLine) {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\r') {
                if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
                out += lineBreak;
            } else if (text[i] == '\n') {
                out += lineBreak;
            } else {
                out += text[i];
            }
        }
        text = std::move(out);
    }
    return text;
}

EditorConfigStore &EditorConfigStore::shared()
{
    static EditorConfigStore store;
    return store;
}

void EditorConfigStore::clear()
{
    m_parsedByDirectory.clear();
    m_resolved.clear();
}

EditorConfigProperties EditorConfigStore::properties(const std::string &path)
{
    if (auto found = m_resolved.find(path); found != m_resolved.end()) return found->second;
    EditorConfigProperties resolved = resolve(path);
    // Clearing drops the parsed files too, not just the resolved paths. The result is a local
    // copy, so it survives and is stored afterwards.
    if (m_resolved.size() > kResolvedCacheLimit) clear();
    m_resolved[path] = resolved;
    return resolved;
}

EditorConfigProperties EditorConfigStore::resolve(const std::string &path)
{
    std::map<std::string, std::string> merged;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    const std::string name = path.substr(slash + 1);
    std::string directory = slash == 0 ? "/" : path.substr(0, slash);
    for (int level = 0; level < kMaxAncestors; ++level) {
        auto cached = m_parsedByDirectory.find(directory);
        if (cached == m_parsedByDirectory.end()) {
            std::optional<ParsedEditorConfig> parsed;
            if (auto text = editorConfigText(directory == "/" ? "/.editorconfig" : directory + "/.editorconfig"))
                parsed = ParsedEditorConfig::parse(*text);
            // A directory without a usable .editorconfig is cached as an empty optional, so it is
            // not opened again on later lookups.
            cached = m_parsedByDirectory.emplace(directory, std::move(parsed)).first;
        }
        if (cached->second) {
            const std::string prefix = directory == "/" ? "/" : directory + "/";
            const std::string relative = path.substr(prefix.size());
            std::map<std::string, std::string> own;
            for (const auto &[glob, pairs] : cached->second->sections)
                if (glob.matches(glob.matchesBasename ? name : relative))
                    for (const auto &[key, value] : pairs) own[key] = value;
            // Within one file a later section overrides an earlier one, through the assignment
            // into own. Across files emplace keeps what is already there, so the nearer directory
            // wins: an indent_size from "/a/b" stands against one from "/a".
            for (const auto &[key, value] : own) merged.emplace(key, value);
            // Tested after merging, so a root file's own settings still count and only the
            // directories above it are ignored.
            if (cached->second->root) break;
        }
        if (directory == "/") break;
        const size_t up = directory.rfind('/');
        directory = up == 0 ? "/" : directory.substr(0, up);
    }
    return EditorConfigProperties::fromPairs(merged);
}

} // namespace tamb
