/*
 * Finds, reads and caches the definition behind a "./" reference. The text is first checked as a
 * path, then resolved against the enclosing repository to an existing file, whose modification
 * time decides between the cached result and a new read. Reading is bounded in size, and the
 * classification of the path selects the action or the workflow parser; both share parseInputs.
 * The process-wide cache is the only lasting state, and results own their strings, so nothing
 * refers to a syntax tree after parsing.
 */
#include "language/GitHubActionsLocalAction.h"

#include "foundation/PathComponents.h"
#include "foundation/Utf8.h"
#include "git/GitRepository.h"
#include "language/GitHubActions.h"
#include "language/GitHubActionsTree.h"
#include "foundation/SharedCache.h"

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

// Carries absence through the conversion, so a missing value stays distinct from an empty one.
std::optional<std::string> utf8(const std::optional<std::u16string> &text)
{
    if (!text) return std::nullopt;
    return utf8FromUtf16(*text);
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
    // The path later reaches system calls through c_str(), where a NUL would end it early and a
    // different path from the one checked would be opened.
    if (relative.starts_with('/') || relative.find('\0') != std::string_view::npos) return false;
    // Counts how many folders below the top the path stands, judging by text alone. "a/../b" runs
    // 1, 0, 1 and passes; "a/../../b" reaches -1 and is refused, even though it names a place
    // further on. Links are not seen here; localActionFile checks them on the resolved path.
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

// An empty relative part returns the folder itself, so "./" names the repository's top folder. The
// separator is added only if missing: "/" and "a" give "/a".
std::string appendingPath(const std::string &folder, std::string_view relative)
{
    std::string result = folder;
    if (relative.empty()) return result;
    if (result.empty() || result.back() != '/') result += '/';
    result += relative;
    return result;
}

// realpath resolves every link and ".." and fails for a path that does not exist, so a result
// names something that was there at the time of the call.
std::optional<std::string> canonicalPath(const std::string &path)
{
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

// The time belongs to the file the action was read from. An empty action is a valid entry: it
// records that the file gave no definition.
struct CacheEntry {
    timespec modified{};
    std::optional<LocalAction> action;
};

// Tests for equality, not for "newer", so a file replaced by one with an older time is read again.
// The nanoseconds tell apart two changes within one second.
bool sameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Process-wide: one entry per metadata file ever read, replaced when its
// file changes, never removed.
SharedCache<CacheEntry> &actionCache()
{
    static SharedCache<CacheEntry> cache;
    return cache;
}

// Returns the whole file or nothing, never a cut-off beginning. A file of exactly "limit" bytes is
// still accepted.
std::optional<std::string> readWholeFileCapped(const std::string &path, std::uint64_t limit)
{
    // O_NONBLOCK: opening a FIFO planted under the name must not wait for
    // a writer; such a file is refused just below.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) return std::nullopt;
    std::optional<std::string> contents;
    struct stat info{};
    // Checks the open descriptor, not the path, so the file examined is the one read even if the
    // name is replaced meanwhile.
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
            // A signal may interrupt the read before any byte arrives; that is no failure, and the
            // read is repeated.
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) {
                failed = true;
                break;
            }
            if (count == 0) break;
            total += static_cast<std::size_t>(count);
            // A full buffer means the file has grown since fstat. Seen at 10 bytes, it starts with
            // a buffer of 11, then 22, then 44. The cap of limit + 1 leaves room for just the one
            // byte that proves the file too large.
            if (total == buffer.size() && total <= limit) buffer.resize(std::min<std::uint64_t>(buffer.size() * 2, limit + 1));
        }
        if (!failed && total <= limit) {
            // Drops the spare byte, and more if the file shrank while being read.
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
    // The quotes keep an absent value apart from an empty one and from the text "none".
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

// Works from cheap to costly: the prefix and the path text are checked before the repository is
// searched for and candidates are tried.
std::optional<std::string> localActionFile(std::string_view uses, std::string_view documentPath)
{
    if (!uses.starts_with("./")) return std::nullopt;
    const std::string_view relative = uses.substr(2);
    if (!staysBelowTop(relative)) return std::nullopt;
    const std::optional<GitRepositoryLocation> repository = enclosingGitRepository(std::string(documentPath));
    if (!repository) return std::nullopt;

    const std::string target = appendingPath(repository->root, relative);
    std::vector<std::string> candidates;
    // A path classified as a workflow is the file itself; any other is taken as a folder that
    // holds the metadata file.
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
        // The first candidate that exists decides. If it leads outside, the search ends without
        // trying "action.yaml".
        if (!resolved || !isPathAtOrBelow(*resolved, repository->root)) return std::nullopt;
        // Returns the path as named, not as resolved, so the cache key and the later
        // classification follow the name in the repository.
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
    // The time is taken before the file is read. If the file changes in between, the new contents
    // are stored under the old time, and the next call sees a difference and reads again. Taken
    // afterwards, it could hide such a change.
    const timespec modified = info.st_mtim;

    SharedCache<CacheEntry> &cache = actionCache();
    if (std::optional<CacheEntry> found = cache.find(*file, [&](const CacheEntry &kept) { return sameTime(kept.modified, modified); }))
        return found->action;
    std::optional<LocalAction> action = readLocalAction(*file);
    // Failed reads are stored too, so a broken file is not parsed again on each hover until its
    // time changes.
    cache.store(*file, CacheEntry{modified, action});
    return action;
}

std::optional<LocalAction> readLocalAction(const std::string &path)
{
    const std::optional<std::string> bytes = readWholeFileCapped(path, kLocalActionMaxFileSize);
    if (!bytes) return std::nullopt;
    if (!isValidUtf8(*bytes)) return std::nullopt;
    std::optional<std::u16string> text = utf16FromUtf8(*bytes);
    // A leading byte order mark is not part of the YAML content and would otherwise stand before
    // the first key.
    if (text->starts_with(u'\uFEFF')) text->erase(0, 1);
    if (kind(path) == Kind::Workflow) return parseReusableWorkflow(*text);
    return parseActionMetadata(*text);
}

// The nodes point into the tree, so "tree" must live until the last value is copied out as a
// string.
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

// More lenient than parseActionMetadata: a root without a mapping still gives a result, with no
// name and no inputs. "description" and "runsUsing" are left unset.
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

// A missing node or one without a mapping gives an empty list, so callers can pass the result of
// valueNode unchecked.
std::vector<LocalAction::Input> parseInputs(std::optional<TSNode> node, std::u16string_view text)
{
    std::vector<LocalAction::Input> inputs;
    if (!node) return inputs;
    const std::optional<TSNode> mapping = mappingNode(*node);
    if (!mapping) return inputs;
    for (const MappingEntry &entry : mappingEntries(*mapping, text)) {
        LocalAction::Input input;
        input.name = utf8FromUtf16(entry.key);
        if (const std::optional<TSNode> fields = mappingNode(entry.value)) {
            input.description = valueTextAt(mappingValue(u"description", *fields, text), text);
            // Only the exact text "true" counts. An absent field compares unequal and leaves the
            // input optional, as does "True".
            input.required = valueTextAt(mappingValue(u"required", *fields, text), text) == "true";
            input.defaultValue = valueTextAt(mappingValue(u"default", *fields, text), text);
            input.type = valueTextAt(mappingValue(u"type", *fields, text), text);
        }
        inputs.push_back(std::move(input));
    }
    return inputs;
}

} // namespace tamb::GitHubActions
