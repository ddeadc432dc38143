/*
 * Answers questions about a repository, mostly from the file system and by running git where its
 * own reading is needed. A status scan finds the enclosing repository, waits for the index lock,
 * reports the index's stamp, then runs git and turns its output into a map of files and the
 * folders above them. The conflict check instead parses the index's bytes, giving no answer for a
 * layout it doesn't recognise. Sets of strings per repository live in one dictionary under a
 * defaults key, which is rewritten whole when a set changes.
 */
#include "git/GitRepository.h"

#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"
#include "foundation/PathComponents.h"
#include "foundation/WhiteSpace.h"
#include "git/GitCommand.h"
#include "git/GitStatusKind.h"
#include "git/GitText.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tamb {

namespace {

namespace fs = std::filesystem;

// Fails when some part of the path doesn't exist, which is why callers have a fallback. PATH_MAX
// is the buffer size realpath requires.
std::optional<std::string> resolvedPath(const std::string &path)
{
    char buffer[PATH_MAX];
    if (!realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

// Follows links, so a link to nothing counts as absent, as does a path that can't be reached.
bool exists(const std::string &path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

} // namespace

std::optional<GitRepositoryLocation> enclosingGitRepository(const std::string &path)
{
    if (path.empty()) return std::nullopt;
    const std::string start = absoluteStandardizedPath(path);
    std::string resolved;
    if (std::optional<std::string> direct = resolvedPath(start)) {
        resolved = *direct;
    } else if (start == "/") {
        resolved = start;
    } else {
        // Not there yet: resolve the folder it will be created in.
        const std::string parent = parentFolder(start);
        // With "/w" a link to "/real", the missing "/w/new.txt" becomes "/real/new.txt", so it
        // compares with a resolved root.
        const std::string name = start.substr(start.find_last_of('/') + 1);
        const std::string folder = resolvedPath(parent).value_or(parent);
        resolved = folder == "/" ? "/" + name : folder + "/" + name;
    }

    std::string candidate = resolved;
    // The walk normally ends at "/"; the bound ends it for a path that never gets there.
    for (int depth = 0; depth < 1024; ++depth) {
        const std::string marker = candidate == "/" ? "/.git" : candidate + "/.git";
        if (exists(marker)) {
            const std::string root = resolvedPath(candidate).value_or(candidate);
            if (resolved == root) return GitRepositoryLocation{root, ""};
            // The slash keeps root "/w/repo" from matching "/w/repo2". For "/w/repo/src/a.c" the
            // relative path is "src/a.c".
            const std::string prefix = root == "/" ? "/" : root + "/";
            if (resolved.starts_with(prefix)) return GitRepositoryLocation{root, resolved.substr(prefix.size())};
            return std::nullopt;
        }
        if (candidate == "/") break;
        candidate = parentFolder(candidate);
    }
    return std::nullopt;
}

std::optional<std::string> gitDirectory(const std::string &root)
{
    const std::string marker = root + "/.git";
    struct stat info{};
    if (stat(marker.c_str(), &info) != 0) return std::nullopt;
    if (S_ISDIR(info.st_mode)) return marker;
    Result<std::string> text = readFile(marker);
    if (!text) return std::nullopt;
    const std::string_view content = *text;
    if (!content.starts_with("gitdir:")) return std::nullopt;
    // Skips the seven characters of "gitdir:" and the line end after the value.
    const std::string_view value = trimmed(content.substr(7), WhiteSpace::Ascii);
    if (value.empty()) return std::nullopt;
    if (value.front() == '/') return std::string(value);
    // A relative value counts from the folder holding the ".git" file, not from the process's
    // working directory.
    return absoluteStandardizedPath(root + "/" + std::string(value));
}

// Returns nothing to tell a freed lock from a timeout, so callers go on either way. The steady
// clock keeps the limit right when the system time is changed.
void waitForIndexLock(const std::string &root, std::chrono::milliseconds limit)
{
    const std::optional<std::string> directory = gitDirectory(root);
    if (!directory) return;
    const std::string lock = *directory + "/index.lock";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (exists(lock) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kIndexLockPoll);
}

std::optional<FileStamp> indexStamp(const std::string &root)
{
    const std::optional<std::string> directory = gitDirectory(root);
    if (!directory) return std::nullopt;
    return fileStamp(*directory + "/index");
}

namespace {

// The caller checks that four bytes remain. The cast matters where char is signed: a byte of 0x80
// or more would otherwise extend its sign over the bits already read.
uint32_t bigEndian32(std::string_view bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t index = 0; index < 4; ++index) value = value << 8 | static_cast<unsigned char>(bytes[at + index]);
    return value;
}

uint16_t bigEndian16(std::string_view bytes, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]));
}

// Whether the index's entries, read with object names of `hashSize` bytes,
// hold one at a merge stage; nothing unless every entry and extension reads
// that way to the checksum at the end, each entry with a known file mode
// and its name of the length its flags give.
std::optional<bool> conflictInIndex(std::string_view index, size_t hashSize)
{
    // Signature, version and entry count, four bytes each.
    constexpr size_t kHeader = 12;
    constexpr size_t kStat = 40; // times, device, inode, mode, owner, group, size
    if (index.size() < kHeader + hashSize || index.substr(0, 4) != "DIRC") return std::nullopt;
    const uint32_t version = bigEndian32(index, 4);
    if (version < 2 || version > 4) return std::nullopt;
    const uint32_t count = bigEndian32(index, 8);
    // Entries and extensions stop where the checksum begins. Every step below keeps `at` no
    // greater than `end`, so `end - at` can't wrap around.
    const size_t end = index.size() - hashSize;
    size_t at = kHeader;
    size_t previousName = 0;
    bool conflict = false;
    for (uint32_t entry = 0; entry < count; ++entry) {
        const size_t start = at;
        if (end - at < kStat + hashSize + 2) return std::nullopt;
        // The mode follows 24 bytes of times, device and inode; its top bits give the type. A
        // plain file's 0100644 shifted by 12 is 010.
        const uint32_t type = bigEndian32(index, at + 24) >> 12;
        // A file, a symbolic link, a submodule, a sparse folder.
        if (type != 010 && type != 012 && type != 016 && type != 004) return std::nullopt;
        at += kStat + hashSize;
        const uint16_t flags = bigEndian16(index, at);
        at += 2;
        // The extended bit announces two more bytes of flags, which exist from version 3 on.
        if (flags & 0x4000) {
            if (version < 3 || end - at < 2) return std::nullopt;
            at += 2;
        }
        // Stage 0 is an ordinary entry, 1 to 3 are the sides of a conflict: flags 0x2005 mean
        // stage 2 and a five-byte name. Reading goes on after a hit, because the answer counts
        // only if the whole index parses.
        if ((flags >> 12) & 3) conflict = true;
        const size_t fixed = at - start;
        size_t stripped = 0;
        if (version == 4) {
            // The name is the previous one less `stripped` bytes at its end,
            // then the bytes up to a NUL (a variable-length number first).
            size_t read = 0;
            unsigned char byte = 0;
            do {
                // Nine bytes of seven bits are 63, which fits a 64-bit size.
                if (at >= end || ++read > 9) return std::nullopt;
                byte = static_cast<unsigned char>(index[at++]);
                // Each continuation adds one before shifting, so no number has two encodings: 0x80
                // 0x05 gives (0 + 1) * 128 + 5 = 133.
                stripped = read == 1 ? (byte & 0x7f) : ((stripped + 1) << 7 | (byte & 0x7f));
            } while (byte & 0x80);
            if (stripped > previousName) return std::nullopt;
        }
        const size_t nul = index.find('\0', at);
        if (nul == std::string_view::npos || nul >= end) return std::nullopt;
        // Lengths are enough here, so names aren't rebuilt. A previous name of 10 bytes less 4,
        // plus 6 new ones, is 12.
        const size_t name = (version == 4 ? previousName - stripped : 0) + (nul - at);
        const size_t declared = flags & 0xfff;
        // The length field has twelve bits; 0xfff in it means 4095 bytes or more.
        if (declared < 0xfff ? name != declared : name < 0xfff) return std::nullopt;
        previousName = name;
        at = nul + 1;
        // With SHA-1 and no extended flags, `fixed` is 62: a five-byte name gives (62 + 5 + 8)
        // rounded down to 72, so five NULs, the first already passed. Version 4 has no padding.
        if (version < 4) {
            // NULs pad the entry to a multiple of eight bytes.
            const size_t next = start + ((fixed + name + 8) & ~size_t(7));
            if (next > end) return std::nullopt;
            for (; at < next; ++at)
                if (index[at] != '\0') return std::nullopt;
        }
    }
    while (at < end) {
        if (end - at < 8) return std::nullopt;
        const std::string_view signature = index.substr(at, 4);
        // A split index keeps entries in another file; an extension named
        // in lower case changes how the index reads, and only the sparse
        // folders' is known here.
        if (signature[0] >= 'a' && signature[0] <= 'z' && signature != "sdir") return std::nullopt;
        const uint32_t size = bigEndian32(index, at + 4);
        // Compares by subtraction, so a huge size can't overflow `at` before it is rejected.
        if (end - at - 8 < size) return std::nullopt;
        at += 8 + size;
    }
    return conflict;
}

} // namespace

// The index doesn't say which hash it uses, so the layout that parses to the end decides. A "no
// conflict" from the first reading is an answer and doesn't lead to the second.
std::optional<bool> indexBytesHoldConflict(std::string_view index)
{
    // SHA-1 names, else SHA-256 ones.
    if (std::optional<bool> conflict = conflictInIndex(index, 20)) return conflict;
    return conflictInIndex(index, 32);
}

std::optional<bool> indexHoldsConflict(const std::string &root)
{
    const std::optional<std::string> directory = gitDirectory(root);
    if (!directory) return std::nullopt;
    const Result<std::string> index = readFile(*directory + "/index");
    if (!index) return std::nullopt;
    return indexBytesHoldConflict(*index);
}

GitFileStatusScan scanFileStatus(const std::string &folder,
                                 const std::function<bool(const std::optional<FileStamp> &index)> &reading)
{
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(folder);
    if (!location) return {};
    waitForIndexLock(location->root, kIndexLockWait);
    // The stamp is taken before git starts, so an index changed during the scan differs from the
    // stamp reported.
    if (reading && !reading(indexStamp(location->root))) return {GitFileStatusScan::Kind::Failed, {}, GitFailure::launch()};
    // Run at the root, so the paths start where `relativePath` does. NUL separators keep names
    // unquoted, a rename arrives as two single-path entries, and files in untracked folders are
    // listed one by one.
    GitResult<std::string> output = GitCommand::runData(
        {"status", "--porcelain=v1", "-z", "--no-renames", "--untracked-files=all"}, location->root, std::nullopt,
        GitCommand::kQueryTimeout);
    if (!output) return {GitFileStatusScan::Kind::Failed, {}, output.error()};
    return {GitFileStatusScan::Kind::Map, parseFileStatus(*output, location->relativePath), {}};
}

namespace {

// Ranks kinds for folders: a conflict beats a tracked change, which beats an untracked file.
int propagationPriority(GitStatusKind kind)
{
    switch (kind) {
    case GitStatusKind::Unmerged: return 4;
    case GitStatusKind::Modified:
    case GitStatusKind::Added:
    case GitStatusKind::Deleted: return 3;
    case GitStatusKind::Untracked: return 1;
    }
    return 3;
}

// The file tree marks a deleted path (its folders, since the path itself
// is gone) as modified.
GitStatusKind fileStatusKind(char x, char y)
{
    const GitStatusKind kind = gitStatusKindOf(x, y);
    return kind == GitStatusKind::Deleted ? GitStatusKind::Modified : kind;
}

} // namespace

GitFileStatusMap parseFileStatus(std::string_view porcelain, std::string_view prefix)
{
    // The slash keeps prefix "src" from taking in "src2/a.c".
    const std::string filter = prefix.empty() ? std::string() : std::string(prefix) + "/";
    GitFileStatusMap map;
    map.reserve(porcelain.size() / 32);

    // The parent and kind of the last path that propagated, which a run of
    // siblings of the same kind need not repeat.
    bool hasPrevious = false;
    std::string previousParent;
    GitStatusKind previousKind = GitStatusKind::Modified;
    forEachGitStatusEntry(porcelain, [&](const GitStatusEntry &entry) {
        const GitStatusKind kind = fileStatusKind(entry.x, entry.y);
        // Git's own bytes, as the file tree has the names from the disk: a
        // name that is not UTF-8 must find its own file, not one whose name
        // reads the same once decoded.
        std::string path(entry.path);
        if (!filter.empty()) {
            if (!path.starts_with(filter)) return;
            path.erase(0, filter.size());
        }
        // A path with a leading slash would mark the root, which holds
        // nothing changed.
        if (path.empty() || path.front() == '/') return;
        map[path] = kind;

        const size_t lastSlash = path.find_last_of('/');
        // A file at the top has no folder to mark.
        if (lastSlash == std::string::npos) {
            hasPrevious = false;
            return;
        }
        const std::string_view parent = std::string_view(path).substr(0, lastSlash);
        // The same parent and kind have just marked every folder above, so doing it again would
        // change nothing.
        if (hasPrevious && previousKind == kind && previousParent == parent) return;
        // A folder holding an added file existed or not regardless; it shows as modified.
        const GitStatusKind folderKind = kind == GitStatusKind::Added ? GitStatusKind::Modified : kind;
        // For "ui/x/a.c" this visits "ui", then "ui/x".
        for (size_t slash = path.find('/'); slash != std::string::npos && slash <= lastSlash;
             slash = path.find('/', slash + 1)) {
            auto [stored, inserted] = map.try_emplace(path.substr(0, slash), folderKind);
            // An untracked file (1) followed by a modified one (3) leaves the folder modified; in
            // the other order the modified mark stays.
            if (!inserted && propagationPriority(stored->second) <= propagationPriority(folderKind))
                stored->second = folderKind;
        }
        hasPrevious = true;
        // Copied, because `parent` points into a string that ends with this callback.
        previousParent = std::string(parent);
        previousKind = kind;
    });
    return map;
}

namespace {

// The stored dictionary under `key`, when it maps strings to string lists
// and nothing else.
std::optional<JSONValue::Object> storedRepoSets(std::string_view key, const DefaultsStore &store)
{
    // One malformed entry rejects the whole dictionary: readers then see no set, and a write
    // starts from an empty one.
    std::optional<JSONValue> value = store.value(key);
    if (!value || !value->isObject()) return std::nullopt;
    for (const auto &[repository, list] : *value->asObject()) {
        (void)repository;
        if (!list.isArray()) return std::nullopt;
        for (const JSONValue &item : *list.asArray())
            if (!item.isString()) return std::nullopt;
    }
    return *value->asObject();
}

// Dereferences without checking, so `list` must have passed storedRepoSets.
std::set<std::string> setFrom(const JSONValue &list)
{
    std::set<std::string> values;
    for (const JSONValue &item : *list.asArray()) values.insert(*item.asString());
    return values;
}

} // namespace

std::set<std::string> repoStringSet(const std::string &root, std::string_view key, const DefaultsStore &store)
{
    if (root.empty()) return {};
    const std::optional<JSONValue::Object> stored = storedRepoSets(key, store);
    if (!stored) return {};
    const auto entry = stored->find(root);
    if (entry == stored->end()) return {};
    return setFrom(entry->second);
}

bool repositoryEntryIsGone(const std::string &root)
{
    return !exists(root) && exists(parentFolder(root));
}

void setRepoStringSet(const std::set<std::string> &values, const std::string &root, std::string_view key,
                      DefaultsStore &store)
{
    if (root.empty()) return;
    JSONValue::Object dictionary = storedRepoSets(key, store).value_or(JSONValue::Object{});
    const auto current = dictionary.find(root);
    const std::set<std::string> previous = current == dictionary.end() ? std::set<std::string>{} : setFrom(current->second);
    // An unchanged set writes nothing, so stale entries of other repositories wait for the next
    // real change.
    if (previous == values) return;
    if (values.empty()) {
        dictionary.erase(root);
    } else {
        JSONValue::Array list;
        for (const std::string &value : values) list.emplace_back(value);
        dictionary[root] = JSONValue(std::move(list));
    }
    for (auto entry = dictionary.begin(); entry != dictionary.end();) {
        // The repository being written is exempt, so its new set is kept even if its folder is
        // missing.
        if (entry->first != root && repositoryEntryIsGone(entry->first)) entry = dictionary.erase(entry);
        else ++entry;
    }
    store.setValue(key, JSONValue(std::move(dictionary)));
}

std::optional<std::string> defaultBaseBranch(const std::string &root)
{
    // Git fails here on a detached head or a branch without an upstream, which moves on to the
    // next choice.
    if (auto upstream = GitCommand::runLine({"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"}, root))
        return upstream;
    if (auto remoteHead = GitCommand::runLine({"symbolic-ref", "--short", "refs/remotes/origin/HEAD"}, root))
        return remoteHead;
    // The full ref name restricts the match to local branches, so a tag called "main" doesn't
    // count.
    for (const char *name : {"main", "master"}) {
        if (GitCommand::runData({"rev-parse", "--verify", "--quiet", std::string("refs/heads/") + name}, root))
            return std::string(name);
    }
    return std::nullopt;
}

} // namespace tamb
