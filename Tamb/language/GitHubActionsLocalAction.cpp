#include "language/GitHubActionsLocalAction.h"

#include "git/GitRepository.h"
#include "language/GitHubActions.h"
#include "language/GitHubActionsTree.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace tamb::GitHubActions {

namespace {

// Strict UTF-8: overlong forms, surrogates and values above U+10FFFF are
// refused, as is any truncated sequence.
std::optional<std::u16string> decodeUTF8(std::string_view bytes)
{
    std::u16string result;
    result.reserve(bytes.size());
    std::size_t index = 0;
    const auto continuation = [&](std::size_t at, unsigned char low, unsigned char high) -> std::optional<unsigned> {
        if (at >= bytes.size()) return std::nullopt;
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte < low || byte > high) return std::nullopt;
        return byte & 0x3Fu;
    };
    while (index < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[index]);
        char32_t scalar = 0;
        std::size_t length = 1;
        if (lead < 0x80) {
            scalar = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            const auto second = continuation(index + 1, 0x80, 0xBF);
            if (!second) return std::nullopt;
            scalar = ((lead & 0x1Fu) << 6) | *second;
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
            const auto second = continuation(index + 1, low, high);
            const auto third = continuation(index + 2, 0x80, 0xBF);
            if (!second || !third) return std::nullopt;
            scalar = ((lead & 0x0Fu) << 12) | (*second << 6) | *third;
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
            const auto second = continuation(index + 1, low, high);
            const auto third = continuation(index + 2, 0x80, 0xBF);
            const auto fourth = continuation(index + 3, 0x80, 0xBF);
            if (!second || !third || !fourth) return std::nullopt;
            scalar = ((lead & 0x07u) << 18) | (*second << 12) | (*third << 6) | *fourth;
            length = 4;
        } else {
            return std::nullopt;
        }
        if (scalar >= 0x10000) {
            scalar -= 0x10000;
            result += static_cast<char16_t>(0xD800 + (scalar >> 10));
            result += static_cast<char16_t>(0xDC00 + (scalar & 0x3FF));
        } else {
            result += static_cast<char16_t>(scalar);
        }
        index += length;
    }
    return result;
}

// A lone surrogate (possible only in a value cut out of the text) becomes
// U+FFFD.
std::string encodeUTF8(std::u16string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        char32_t scalar = text[index];
        if (scalar >= 0xD800 && scalar <= 0xDBFF && index + 1 < text.size() && text[index + 1] >= 0xDC00
            && text[index + 1] <= 0xDFFF) {
            scalar = 0x10000 + ((scalar - 0xD800) << 10) + (text[index + 1] - 0xDC00);
            ++index;
        } else if (scalar >= 0xD800 && scalar <= 0xDFFF) {
            scalar = 0xFFFD;
        }
        if (scalar < 0x80) {
            result += static_cast<char>(scalar);
        } else if (scalar < 0x800) {
            result += static_cast<char>(0xC0 | (scalar >> 6));
            result += static_cast<char>(0x80 | (scalar & 0x3F));
        } else if (scalar < 0x10000) {
            result += static_cast<char>(0xE0 | (scalar >> 12));
            result += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (scalar & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | (scalar >> 18));
            result += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (scalar & 0x3F));
        }
    }
    return result;
}

std::optional<std::string> utf8(const std::optional<std::u16string> &text)
{
    if (!text) return std::nullopt;
    return encodeUTF8(*text);
}

std::optional<std::string> valueTextAt(std::optional<TSNode> node, std::u16string_view text)
{
    if (!node) return std::nullopt;
    return utf8(valueText(*node, text));
}

// The `uses` text after "./" comes from the document being edited, which
// may be anyone's: it may name places below the repository's top folder
// only. An absolute path, a ".." that climbs above the top and a NUL byte
// are refused before anything is looked up.
bool staysBelowTop(std::string_view relative)
{
    if (relative.starts_with('/') || relative.find('\0') != std::string_view::npos) return false;
    long depth = 0;
    while (!relative.empty()) {
        const std::size_t slash = relative.find('/');
        const std::string_view component = relative.substr(0, slash);
        if (component == "..") {
            if (--depth < 0) return false;
        } else if (!component.empty() && component != ".") {
            ++depth;
        }
        if (slash == std::string_view::npos) break;
        relative.remove_prefix(slash + 1);
    }
    return true;
}

std::string appendingPath(const std::string &folder, std::string_view relative)
{
    std::string result = folder;
    if (relative.empty()) return result;
    if (result.empty() || result.back() != '/') result += '/';
    result += relative;
    return result;
}

std::optional<std::string> canonicalPath(const std::string &path)
{
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

bool isBelow(const std::string &path, const std::string &root)
{
    if (root == "/") return path.starts_with('/');
    return path == root || (path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/');
}

struct CacheEntry {
    timespec modified{};
    std::optional<LocalAction> action;
};

bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Process-wide: one entry per metadata file ever read, replaced when its
// file changes, never removed.
struct ActionCache {
    std::mutex lock;
    std::unordered_map<std::string, CacheEntry> entries;
};

ActionCache &actionCache()
{
    static ActionCache cache;
    return cache;
}

std::optional<std::string> readWholeFileCapped(const std::string &path, std::uint64_t limit)
{
    // O_NONBLOCK: opening a FIFO planted under the name must not wait for
    // a writer; such a file is refused just below.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    std::optional<std::string> contents;
    struct stat info{};
    if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0
        && static_cast<std::uint64_t>(info.st_size) <= limit) {
        std::string buffer;
        buffer.resize(static_cast<std::size_t>(info.st_size) + 1);
        std::size_t total = 0;
        bool failed = false;
        // Reads one byte past the size seen, so that a file growing past the
        // limit meanwhile is still refused.
        while (total < buffer.size()) {
            const ssize_t count = read(descriptor, buffer.data() + total, buffer.size() - total);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) {
                failed = true;
                break;
            }
            if (count == 0) break;
            total += static_cast<std::size_t>(count);
            if (total == buffer.size() && total <= limit) buffer.resize(std::min<std::uint64_t>(buffer.size() * 2, limit + 1));
        }
        if (!failed && total <= limit) {
            buffer.resize(total);
            contents = std::move(buffer);
        }
    }
    close(descriptor);
    return contents;
}

} // namespace

void PrintTo(const LocalAction::Input &input, std::ostream *out)
{
    const auto optional = [](const std::optional<std::string> &value) {
        return value ? "\"" + *value + "\"" : std::string("none");
    };
    *out << "{" << input.name << " description=" << optional(input.description)
         << " required=" << (input.required ? "true" : "false") << " default=" << optional(input.defaultValue)
         << " type=" << optional(input.type) << "}";
}

void PrintTo(const LocalAction &action, std::ostream *out)
{
    const auto optional = [](const std::optional<std::string> &value) {
        return value ? "\"" + *value + "\"" : std::string("none");
    };
    *out << "LocalAction{name=" << optional(action.name) << " description=" << optional(action.description)
         << " using=" << optional(action.runsUsing) << " inputs=[";
    for (const LocalAction::Input &input : action.inputs) PrintTo(input, out);
    *out << "]}";
}

std::optional<std::string> localActionFile(std::string_view uses, std::string_view documentPath)
{
    if (!uses.starts_with("./")) return std::nullopt;
    const std::string_view relative = uses.substr(2);
    if (!staysBelowTop(relative)) return std::nullopt;
    const std::optional<GitRepositoryLocation> repository = enclosingGitRepository(std::string(documentPath));
    if (!repository) return std::nullopt;

    const std::string target = appendingPath(repository->root, relative);
    std::vector<std::string> candidates;
    if (kind(target) == Kind::Workflow) {
        candidates.push_back(target);
    } else {
        candidates.push_back(appendingPath(target, "action.yml"));
        candidates.push_back(appendingPath(target, "action.yaml"));
    }
    for (const std::string &candidate : candidates) {
        struct stat info{};
        if (stat(candidate.c_str(), &info) != 0) continue;
        // A symbolic link in the repository may lead anywhere: the file
        // actually read must lie inside the repository's own folder.
        const std::optional<std::string> resolved = canonicalPath(candidate);
        if (!resolved || !isBelow(*resolved, repository->root)) return std::nullopt;
        return candidate;
    }
    return std::nullopt;
}

std::optional<LocalAction> localAction(std::string_view uses, std::string_view documentPath)
{
    const std::optional<std::string> file = localActionFile(uses, documentPath);
    if (!file) return std::nullopt;
    struct stat info{};
    if (stat(file->c_str(), &info) != 0) return std::nullopt;
    const timespec modified = info.st_mtim;

    ActionCache &cache = actionCache();
    {
        std::lock_guard guard(cache.lock);
        const auto found = cache.entries.find(*file);
        if (found != cache.entries.end() && sameTime(found->second.modified, modified)) return found->second.action;
    }
    std::optional<LocalAction> action = readLocalAction(*file);
    std::lock_guard guard(cache.lock);
    cache.entries.insert_or_assign(*file, CacheEntry{modified, action});
    return action;
}

std::optional<LocalAction> readLocalAction(const std::string &path)
{
    const std::optional<std::string> bytes = readWholeFileCapped(path, kLocalActionMaxFileSize);
    if (!bytes) return std::nullopt;
    std::optional<std::u16string> text = decodeUTF8(*bytes);
    if (!text) return std::nullopt;
    if (text->starts_with(u'\uFEFF')) text->erase(0, 1);
    if (kind(path) == Kind::Workflow) return parseReusableWorkflow(*text);
    return parseActionMetadata(*text);
}

std::optional<LocalAction> parseActionMetadata(std::u16string_view text)
{
    const YamlTree tree = parseTree(text);
    if (!tree) return std::nullopt;
    const TSNode root = ts_tree_root_node(tree.get());
    if (ts_node_is_null(root) || !mappingNode(root)) return std::nullopt;
    LocalAction action;
    action.name = valueTextAt(valueNode(root, {u"name"}, text), text);
    action.description = valueTextAt(valueNode(root, {u"description"}, text), text);
    action.runsUsing = valueTextAt(valueNode(root, {u"runs", u"using"}, text), text);
    action.inputs = parseInputs(valueNode(root, {u"inputs"}, text), text);
    return action;
}

std::optional<LocalAction> parseReusableWorkflow(std::u16string_view text)
{
    const YamlTree tree = parseTree(text);
    if (!tree) return std::nullopt;
    const TSNode root = ts_tree_root_node(tree.get());
    if (ts_node_is_null(root)) return std::nullopt;
    LocalAction action;
    action.name = valueTextAt(valueNode(root, {u"name"}, text), text);
    action.inputs = parseInputs(valueNode(root, {u"on", u"workflow_call", u"inputs"}, text), text);
    return action;
}

std::vector<LocalAction::Input> parseInputs(std::optional<TSNode> node, std::u16string_view text)
{
    std::vector<LocalAction::Input> inputs;
    if (!node) return inputs;
    const std::optional<TSNode> mapping = mappingNode(*node);
    if (!mapping) return inputs;
    for (const MappingEntry &entry : mappingEntries(*mapping, text)) {
        LocalAction::Input input;
        input.name = encodeUTF8(entry.key);
        if (const std::optional<TSNode> fields = mappingNode(entry.value)) {
            input.description = valueTextAt(mappingValue(u"description", *fields, text), text);
            input.required = valueTextAt(mappingValue(u"required", *fields, text), text) == "true";
            input.defaultValue = valueTextAt(mappingValue(u"default", *fields, text), text);
            input.type = valueTextAt(mappingValue(u"type", *fields, text), text);
        }
        inputs.push_back(std::move(input));
    }
    return inputs;
}

} // namespace tamb::GitHubActions
