// The commit search's walk: ranges of the log order read side by side.

#include "git/GitHistoryWalk.h"

#include "foundation/AtomicFile.h"
#include "foundation/Fnv1a.h"
#include "foundation/PerfLog.h"
#include "foundation/PieceThreads.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "foundation/XdgFolders.h"
#include "git/GitCommand.h"
#include "git/GitLog.h"
#include "git/GitText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

namespace tamb {

namespace {

unsigned char folded(char c)
{
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
}

// One range of the log order: its hashes as `--stdin` reads them, and the
// records its reader has matched so far.
struct Range {
    std::string hashes;
    size_t count = 0;
    std::vector<std::string> matched;
    bool done = false;
};

// Where git keeps what the search reads of `top` (a linked work tree's
// objects and configuration are the main one's, its HEAD its own), asked
// of git once per repository.
struct RepositoryPaths {
    std::string objects;
    std::string head;
    std::string config;
    std::string worktreeConfig;
    std::string grafts;
    std::string shallow;
    std::string refs;
    std::string packedRefs;
};

std::optional<RepositoryPaths> repositoryPaths(const std::string &top)
{
    static std::mutex lock;
    static std::map<std::string, RepositoryPaths> known;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (const auto found = known.find(top); found != known.end()) return found->second;
    }
    const GitResult<std::string> output =
        GitCommand::runData({"rev-parse", "--git-path", "objects", "--git-path", "HEAD", "--git-path", "config",
                             "--git-path", "config.worktree", "--git-path", "info/grafts", "--git-path", "shallow",
                             "--git-path", "refs", "--git-path", "packed-refs"},
                            top, std::nullopt, GitCommand::kQueryTimeout);
    if (!output) return std::nullopt;
    const std::vector<std::string_view> lines = splitLines(*output);
    if (lines.size() < 8) return std::nullopt;
    const auto resolved = [&](std::string_view line) {
        const std::filesystem::path absolute = std::filesystem::path(top) / std::string(line);
        std::error_code error;
        const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
        return (error ? absolute : canonical).string();
    };
    const RepositoryPaths paths{resolved(lines[0]), resolved(lines[1]), resolved(lines[2]), resolved(lines[3]),
                                resolved(lines[4]), resolved(lines[5]), resolved(lines[6]), resolved(lines[7])};
    std::lock_guard<std::mutex> hold(lock);
    known[top] = paths;
    return paths;
}

std::optional<std::string> objectFolder(const std::string &top)
{
    const std::optional<RepositoryPaths> paths = repositoryPaths(top);
    if (!paths) return std::nullopt;
    return paths->objects;
}

// The refs last read of each repository, with the stamp they were read
// under.
struct KeptDecorations {
    std::string stamp;
    std::map<std::string, std::string> refs;
};
std::mutex keptDecorationsLock;
std::map<std::string, KeptDecorations> &keptDecorations()
{
    static std::map<std::string, KeptDecorations> value;
    return value;
}
// The read of each repository's refs under way, with its stamp: a second
// asker under the same stamp (a search right after the window opened)
// waits for it rather than reading every ref again.
struct ReadingDecorations {
    std::string stamp;
    std::shared_future<std::optional<std::map<std::string, std::string>>> refs;
};
std::map<std::string, ReadingDecorations> &readingDecorations()
{
    static std::map<std::string, ReadingDecorations> value;
    return value;
}

std::optional<std::map<std::string, std::string>> readDecorations(const std::string &top)
{
    // Every commit that has refs is the tip of one: the tips of all refs
    // and HEAD, each with its refs as any log of it writes them.
    const GitResult<std::string> output = GitCommand::runData(
        {"log", "--no-show-signature", std::string("--format=%H") + GitLog::fieldSep + "%D" + GitLog::recordSep,
         "--no-walk=unsorted", "--all"},
        top, std::nullopt, GitCommand::kHistoryTimeout);
    if (!output) return std::nullopt;
    std::map<std::string, std::string> refs;
    const std::string_view text(*output);
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find(GitLog::recordSep, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view record = text.substr(start, end - start);
        start = end + 1;
        while (!record.empty() && (record.front() == '\n' || record.front() == '\r')) record.remove_prefix(1);
        const size_t hashEnd = record.find(GitLog::fieldSep);
        if (hashEnd == std::string_view::npos || hashEnd + 1 == record.size()) continue;
        refs.emplace(std::string(record.substr(0, hashEnd)), std::string(record.substr(hashEnd + 1)));
    }
    return refs;
}

// The records of the newest stretch of a history as its log wrote them,
// with what they depend on beside the refs: the files git reads for the
// authors' mailmap, the grafts and the shallow boundary, each with its
// stamp when read (none for a file that was not there).
struct KeptStretch {
    std::vector<std::string> revisions;
    std::string refs;
    std::optional<std::string> filed; // filedRefsStamp, read before `refs`
    std::vector<std::pair<std::string, std::optional<FileStamp>>> files;
    std::string records;
    size_t count = 0;
    bool whole = false; // the history ended within it
    std::shared_ptr<const std::unordered_map<std::string, GitCommit>> commits; // each record parsed, by hash
    // The log's order past the stretch, one hash a line as `--stdin` reads
    // them, listed under the same stamps when a commit-graph lists it
    // without reading a commit (none otherwise): a search the stretch does
    // not fill cuts its ranges from it, and no git lists the order again.
    std::string order;
    size_t ordered = 0;       // hashes in `order`
    bool orderListed = false; // whether it was listed at all
    bool orderWhole = false;  // it goes on to the history's end
};
std::mutex keptStretchLock;
std::map<std::string, std::shared_ptr<const KeptStretch>> &keptStretches()
{
    static std::map<std::string, std::shared_ptr<const KeptStretch>> value;
    return value;
}

std::shared_ptr<const KeptStretch> keptStretch(const std::string &top, const std::vector<std::string> &revisions)
{
    std::lock_guard<std::mutex> hold(keptStretchLock);
    const auto found = keptStretches().find(top);
    if (found == keptStretches().end() || found->second->revisions != revisions) return nullptr;
    return found->second;
}

// What the refs are read from, without git, where every change git makes
// to them shows: HEAD, the packed refs and each loose ref with its stamp
// (git writes a ref into a new file and renames it over the old one, so a
// changed ref is a file with another inode), and every folder beneath the
// refs listed (a ref added or deleted is a name more or less), beside the
// stamps of the settings that decide what git lists. Nothing where it
// cannot be told so (a linked work tree's refs live in two places, and a
// HEAD that is no file of its own, as reftable's) or would cost more than
// asking git (many loose refs).
std::optional<std::string> filedRefsStamp(const RepositoryPaths &paths)
{
    namespace fs = std::filesystem;
    if (fs::path(paths.head).parent_path() != fs::path(paths.refs).parent_path()) return std::nullopt;
    const Result<std::string> head = readFile(paths.head);
    if (!head || head->starts_with("ref: refs/heads/.invalid")) return std::nullopt;
    std::string stamp = *head;
    const auto add = [&](const std::string &path, const std::optional<FileStamp> &filed) {
        stamp += '\0';
        stamp += path;
        if (filed)
            stamp += ' ' + std::to_string(filed->seconds) + '.' + std::to_string(filed->nanoseconds) + ' ' +
                     std::to_string(filed->size) + ' ' + std::to_string(filed->inode);
    };
    const char *home = std::getenv("HOME");
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string settings[] = {"/etc/gitconfig", paths.config, paths.worktreeConfig, paths.head, paths.packedRefs,
                                    std::string(home ? home : "") + "/.gitconfig",
                                    xdg && *xdg ? std::string(xdg) + "/git/config"
                                                : std::string(home ? home : "") + "/.config/git/config"};
    for (const std::string &file : settings) add(file, fileStamp(file));
    constexpr size_t mostEntries = 512;
    std::vector<std::string> entries;
    std::error_code error;
    for (fs::recursive_directory_iterator walk(paths.refs, error), end; !error && walk != end; walk.increment(error)) {
        if (entries.size() >= mostEntries) return std::nullopt;
        entries.push_back(walk->path().string());
    }
    if (error) return std::nullopt;
    std::sort(entries.begin(), entries.end());
    for (const std::string &entry : entries) add(entry, fileStamp(entry));
    return stamp;
}

bool stillHolds(const KeptStretch &kept, const std::optional<std::string> &refs)
{
    if (!refs || *refs != kept.refs) return false;
    return std::all_of(kept.files.begin(), kept.files.end(),
                       [](const auto &file) { return fileStamp(file.first) == file.second; });
}

bool hasOwnGraph(const std::string &objects)
{
    std::error_code error;
    return std::filesystem::exists(objects + "/info/commit-graph", error) ||
           std::filesystem::exists(objects + "/info/commit-graphs/commit-graph-chain", error);
}

std::map<std::string, std::string> keptGraphEnvironment(const std::string &kept)
{
    // An alternate of the user's own comes along.
    std::string alternates = kept;
    if (const char *given = std::getenv("GIT_ALTERNATE_OBJECT_DIRECTORIES"); given && *given)
        alternates += std::string(":") + given;
    return {{"GIT_ALTERNATE_OBJECT_DIRECTORIES", alternates}};
}

// The hashes of the stretch's records, in their order, one a line.
std::string stretchHashes(const std::string &records)
{
    std::string hashes;
    for (size_t start = 0; start < records.size();) {
        size_t end = records.find(GitLog::recordSep, start);
        if (end == std::string::npos) end = records.size();
        const std::string_view record(records.data() + start, end - start);
        start = end + 1;
        const size_t logStart = record.find('\0');
        if (logStart == std::string_view::npos) continue;
        const std::string_view log = record.substr(logStart + 1);
        hashes.append(log.substr(0, log.find(GitLog::fieldSep)));
        hashes.push_back('\n');
    }
    return hashes;
}

// Lists the order of `revisions` past the kept stretch into `kept`, when a
// commit-graph lists it (the repository's own or the one kept for it): one
// `rev-list`, whose first hashes must be the stretch's own, else nothing
// is kept. At most keptOrderBytes of it are kept; a search goes on past
// them with a lister of its own.
void keepOrder(const std::string &top, const std::vector<std::string> &revisions, KeptStretch &kept)
{
    const std::optional<std::string> objects = objectFolder(top);
    const std::map<std::string, std::string> environment = GitHistoryWalk::orderEnvironment(top);
    if (kept.whole || !objects || (environment.empty() && !hasOwnGraph(*objects))) return;
    const std::string stretch = stretchHashes(kept.records);
    std::vector<std::string> list{"rev-list"};
    list.insert(list.end(), revisions.begin(), revisions.end());
    std::string listed;
    bool cut = false;
    const GitResult<bool> ran = GitCommand::runStream(
        list, top, GitCommand::kHistoryTimeout,
        [&](std::string_view output) {
            if (listed.size() + output.size() <= stretch.size() + GitHistoryWalk::keptOrderBytes) {
                listed.append(output);
                return true;
            }
            listed.append(output.substr(0, stretch.size() + GitHistoryWalk::keptOrderBytes - listed.size()));
            cut = true;
            return false;
        },
        std::nullopt, environment);
    if ((!ran && !cut) || listed.compare(0, stretch.size(), stretch) != 0) return;
    // Whole lines only: the rest is the search's own lister's to list.
    const size_t last = listed.rfind('\n');
    listed.resize(last == std::string::npos || last < stretch.size() ? stretch.size() : last + 1);
    kept.order = listed.substr(stretch.size());
    kept.ordered = size_t(std::count(kept.order.begin(), kept.order.end(), '\n'));
    kept.orderWhole = !cut;
    kept.orderListed = true;
}

} // namespace

WalkMatcher::WalkMatcher(std::string_view query)
{
    for (const char c : query) m_query.push_back(static_cast<char>(folded(c)));
    m_skip.fill(m_query.size());
    for (size_t index = 0; index + 1 < m_query.size(); ++index)
        m_skip[static_cast<unsigned char>(m_query[index])] = m_query.size() - 1 - index;
}

bool WalkMatcher::take(std::string_view piece, const std::function<bool(std::string)> &matched)
{
    m_pending.append(piece);
    size_t start = 0;
    bool going = true;
    while (going) {
        const size_t end = m_pending.find(GitLog::recordSep, start);
        if (end == std::string::npos) break;
        const std::string_view record(m_pending.data() + start, end - start);
        start = end + 1;
        ++m_records;
        if (std::optional<std::string_view> matchedText = matchedRecord(record)) going = matched(std::string(*matchedText));
    }
    m_pending.erase(0, start);
    return going;
}

std::optional<std::string_view> WalkMatcher::matchedRecord(std::string_view record) const
{
    // git ends each record's format with a line feed before the next.
    while (!record.empty() && (record.front() == '\n' || record.front() == '\r')) record.remove_prefix(1);
    const size_t authorEnd = record.find(GitLog::fieldSep);
    if (authorEnd == std::string_view::npos) return std::nullopt;
    const size_t messageEnd = record.find('\0', authorEnd + 1);
    if (messageEnd == std::string_view::npos) return std::nullopt;
    const std::string_view log = record.substr(messageEnd + 1);
    if (!isHexObjectName(std::string(log.substr(0, log.find(GitLog::fieldSep))))) return std::nullopt;
    // The author line and the message, each matched on its own so that a
    // query never spans the two.
    if (holds(record.substr(0, authorEnd)) || holds(record.substr(authorEnd + 1, messageEnd - authorEnd - 1)))
        return log;
    return std::nullopt;
}

// Horspool's search with ASCII letters folded: the walk reads every message
// of the history through it.
bool WalkMatcher::holds(std::string_view text) const
{
    const size_t length = m_query.size();
    if (length == 0) return true;
    for (size_t at = 0; at + length <= text.size();) {
        size_t matched = length;
        while (matched > 0 && folded(text[at + matched - 1]) == static_cast<unsigned char>(m_query[matched - 1]))
            --matched;
        if (matched == 0) return true;
        at += m_skip[folded(text[at + length - 1])];
    }
    return false;
}

const std::string &GitHistoryWalk::recordFormat()
{
    static const std::string text = [] {
        std::string log = GitLog::format();
        const std::string refs = std::string(1, GitLog::fieldSep) + "%D" + GitLog::fieldSep;
        const size_t at = log.find(refs);
        if (at != std::string::npos) log.replace(at, refs.size(), std::string(2, GitLog::fieldSep));
        return std::string("%aN <%aE> %at") + GitLog::fieldSep + "%B%x00" + log;
    }();
    return text;
}

std::optional<std::string> GitHistoryWalk::refsStamp(const std::string &top)
{
    const std::optional<RepositoryPaths> paths = repositoryPaths(top);
    if (!paths) return std::nullopt;
    // HEAD's file names its branch, or holds the commit it stands on; a
    // HEAD kept elsewhere (reftable's stub names no real branch) cannot be
    // told from it.
    const Result<std::string> head = readFile(paths->head);
    if (!head || head->starts_with("ref: refs/heads/.invalid")) return std::nullopt;
    std::string stamp = *head;
    stamp += '\0';
    const char *home = std::getenv("HOME");
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string files[] = {"/etc/gitconfig", paths->config, paths->worktreeConfig,
                                 std::string(home ? home : "") + "/.gitconfig",
                                 xdg && *xdg ? std::string(xdg) + "/git/config"
                                             : std::string(home ? home : "") + "/.config/git/config"};
    for (const std::string &file : files) {
        const std::optional<FileStamp> filed = fileStamp(file);
        if (filed)
            stamp += std::to_string(filed->seconds) + '.' + std::to_string(filed->nanoseconds) + ' ' +
                     std::to_string(filed->size) + ' ' + std::to_string(filed->inode);
        stamp += '\0';
    }
    // Every ref with its value, and each tag's peeled one (which the packed
    // refs hold, so no object is read). A repository without refs lists
    // none, which git says by failing.
    const GitResult<std::string> listed =
        GitCommand::runData({"show-ref", "--head", "--dereference"}, top, std::nullopt, GitCommand::kQueryTimeout);
    if (!listed && !(listed.error().kind == GitFailure::Kind::Exited && listed.error().status == 1)) return std::nullopt;
    if (listed) stamp += *listed;
    return stamp;
}

std::optional<std::map<std::string, std::string>> GitHistoryWalk::decorations(const std::string &top)
{
    // Stamped before the read: a change made while git reads is seen by
    // the next search.
    return decorations(top, refsStamp(top));
}

std::optional<std::map<std::string, std::string>> GitHistoryWalk::decorations(const std::string &top,
                                                                              const std::optional<std::string> &stamp)
{
    if (!stamp) return readDecorations(top);
    std::promise<std::optional<std::map<std::string, std::string>>> reading;
    std::optional<std::shared_future<std::optional<std::map<std::string, std::string>>>> readElsewhere;
    {
        std::lock_guard<std::mutex> hold(keptDecorationsLock);
        if (const auto found = keptDecorations().find(top); found != keptDecorations().end() && found->second.stamp == *stamp)
            return found->second.refs;
        if (const auto found = readingDecorations().find(top); found != readingDecorations().end() && found->second.stamp == *stamp)
            readElsewhere = found->second.refs;
        else
            readingDecorations()[top] = ReadingDecorations{*stamp, reading.get_future().share()};
    }
    if (readElsewhere) return readElsewhere->get();
    std::optional<std::map<std::string, std::string>> refs = readDecorations(top);
    std::lock_guard<std::mutex> hold(keptDecorationsLock);
    if (refs) keptDecorations()[top] = KeptDecorations{*stamp, *refs};
    if (const auto found = readingDecorations().find(top); found != readingDecorations().end() && found->second.stamp == *stamp)
        readingDecorations().erase(found);
    reading.set_value(refs);
    return refs;
}

size_t GitHistoryWalk::rangeSize(size_t index)
{
    // The newest stretch, where a common query ends, is read by one log
    // that walks it and writes each commit as it reads it: its matches show
    // as git finds them, and a query that has enough there costs one git,
    // as git's own search does. After it, a range's git reads all of its
    // commits before it writes the first, and a search that has enough
    // waits for the ranges still being read: the first few are small, read
    // side by side beside the stretch; then larger ones, since each range
    // costs a git of its own to start (about as long as reading 400
    // commits).
    if (index == 0) return 2048;
    if (index < 3) return 256;
    if (index < 6) return 512;
    if (index < 7) return 1024;
    return 2048;
}

size_t GitHistoryWalk::readers()
{
    // Each reader is a git of its own, reading from the same packs: a few
    // share the machine's cores with the editor, the order's lister and
    // whatever else runs.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, 4);
}

std::optional<std::string> GitHistoryWalk::keptGraphFolder(const std::string &top)
{
    const std::optional<std::string> objects = objectFolder(top);
    if (!objects) return std::nullopt;
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(fnv1a64(*objects)));
    return xdg::cacheHome() + "/org.tamb.Tamb/commit-graphs/" + name;
}

std::map<std::string, std::string> GitHistoryWalk::orderEnvironment(const std::string &top)
{
    const std::optional<std::string> objects = objectFolder(top);
    if (!objects || hasOwnGraph(*objects)) return {};
    const std::optional<std::string> kept = keptGraphFolder(top);
    std::error_code error;
    if (!kept || !std::filesystem::exists(*kept + "/info/commit-graphs/commit-graph-chain", error)) return {};
    return keptGraphEnvironment(*kept);
}

bool GitHistoryWalk::keepOrderGraph(const std::string &top)
{
    const std::optional<std::string> objects = objectFolder(top);
    if (!objects) return false;
    if (hasOwnGraph(*objects)) return true;
    const std::optional<std::string> kept = keptGraphFolder(top);
    if (!kept) return false;
    std::error_code error;
    std::filesystem::create_directories(*kept + "/info", error);
    if (error) return false;
    // Split: a later write adds a layer of the commits that came since.
    const GitResult<bool> written =
        GitCommand::runStream({"commit-graph", "write", "--reachable", "--split", "--no-progress", "--object-dir=" + *kept},
                              top, GitCommand::kHistoryTimeout, [](std::string_view) { return true; }, std::nullopt,
                              keptGraphEnvironment(*kept));
    return written.hasValue();
}

bool GitHistoryWalk::keepNewest(const std::string &top, const std::vector<std::string> &revisions)
{
    const std::optional<RepositoryPaths> paths = repositoryPaths(top);
    if (!paths) return false;
    // Stamped before the read: a change made while git reads is seen by
    // the next search, which then reads the stretch itself.
    const std::optional<std::string> filed = filedRefsStamp(*paths);
    const std::optional<std::string> refs = refsStamp(top);
    if (!refs) return false;
    if (const std::shared_ptr<const KeptStretch> kept = keptStretch(top, revisions);
        kept && stillHolds(*kept, refs) && kept->filed == filed) {
        // Kept before a commit-graph listed the order: it is listed now.
        if (kept->orderListed || kept->whole) return true;
        auto ordered = std::make_shared<KeptStretch>(*kept);
        keepOrder(top, revisions, *ordered);
        if (!ordered->orderListed) return true;
        std::lock_guard<std::mutex> hold(keptStretchLock);
        if (keptStretches()[top] == kept) keptStretches()[top] = std::move(ordered);
        return true;
    }
    auto kept = std::make_shared<KeptStretch>();
    kept->revisions = revisions;
    kept->refs = *refs;
    kept->filed = filed;
    std::vector<std::string> files{top + "/.mailmap", paths->grafts, paths->shallow};
    // A mailmap file the settings name (their stamps are among the refs').
    const GitResult<std::string> named =
        GitCommand::runData({"config", "--type=path", "--get", "mailmap.file"}, top, std::nullopt, GitCommand::kQueryTimeout);
    if (named) {
        const std::string_view path = trimmed(*named, WhiteSpace::Ascii);
        if (!path.empty()) files.push_back((std::filesystem::path(top) / std::string(path)).string());
    } else if (!(named.error().kind == GitFailure::Kind::Exited && named.error().status == 1)) {
        return false;
    }
    for (const std::string &file : files) kept->files.emplace_back(file, fileStamp(file));
    const size_t length = rangeSize(0);
    std::vector<std::string> arguments{"log", "--no-show-signature", "--format=" + recordFormat(), "-n",
                                       std::to_string(length)};
    arguments.insert(arguments.end(), revisions.begin(), revisions.end());
    bool cut = false;
    const GitResult<bool> ran = GitCommand::runStream(
        arguments, top, GitCommand::kHistoryTimeout,
        [&](std::string_view output) {
            if (kept->records.size() + output.size() <= keptStretchBytes) {
                kept->records.append(output);
                return true;
            }
            kept->records.append(output.substr(0, keptStretchBytes - kept->records.size()));
            cut = true;
            return false;
        },
        std::nullopt, orderEnvironment(top));
    if (!ran && !cut) return false;
    // Whole records only: a cut one is read by the search's git.
    const size_t last = kept->records.rfind(GitLog::recordSep);
    kept->records.resize(last == std::string::npos ? 0 : last + 1);
    kept->count = size_t(std::count(kept->records.begin(), kept->records.end(), GitLog::recordSep));
    kept->whole = !cut && kept->count < length;
    auto commits = std::make_shared<std::unordered_map<std::string, GitCommit>>();
    for (size_t start = 0; start < kept->records.size();) {
        const size_t end = kept->records.find(GitLog::recordSep, start);
        std::string_view record(kept->records.data() + start, end - start);
        start = end + 1;
        // The log's record follows the author and message, after a NUL.
        const size_t logStart = record.find('\0');
        if (logStart == std::string_view::npos) continue;
        if (std::optional<GitCommit> commit = GitLog::parseRecord(decodeUtf8Lossy(record.substr(logStart + 1))))
            commits->emplace(commit->hash, std::move(*commit));
    }
    kept->commits = std::move(commits);
    keepOrder(top, revisions, *kept);
    std::lock_guard<std::mutex> hold(keptStretchLock);
    keptStretches()[top] = std::move(kept);
    return true;
}

bool GitHistoryWalk::keepsNewest(const std::string &top, const std::vector<std::string> &revisions)
{
    return keptStretch(top, revisions) != nullptr;
}

std::optional<std::string> GitHistoryWalk::keptRefsStampWhileFiledAlike(const std::string &top,
                                                                       const std::vector<std::string> &revisions)
{
    const std::shared_ptr<const KeptStretch> kept = keptStretch(top, revisions);
    if (!kept || !kept->filed) return std::nullopt;
    const std::optional<RepositoryPaths> paths = repositoryPaths(top);
    if (!paths || filedRefsStamp(*paths) != kept->filed) return std::nullopt;
    return kept->refs;
}

std::shared_ptr<const std::unordered_map<std::string, GitCommit>>
GitHistoryWalk::keptCommits(const std::string &top, const std::vector<std::string> &revisions,
                            const std::optional<std::string> &stamp)
{
    const std::shared_ptr<const KeptStretch> kept = keptStretch(top, revisions);
    if (!kept || !stillHolds(*kept, stamp)) return nullptr;
    return kept->commits;
}

void GitHistoryWalk::forgetKeptStretches()
{
    std::lock_guard<std::mutex> hold(keptStretchLock);
    keptStretches().clear();
}

bool GitHistoryWalk::search(const std::string &top, const std::vector<std::string> &revisions, std::string_view query,
                            long long limit, const std::function<void(std::vector<std::string>)> &matched,
                            const std::map<std::string, std::string> &environment,
                            const std::shared_future<std::optional<std::string>> &stamp)
{
    if (limit <= 0) return true;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Range> ranges; // grows at its end only: a range's place stays
    size_t taken = 0;         // ranges handed to a reader
    size_t handedRange = 0;   // the first range not yet handed on whole
    size_t handedInRange = 0; // of which this many matches are
    long long handed = 0;
    bool listed = false;
    bool failed = false;
    std::atomic<bool> stop{false};
    // Whether the stretch's end is decided (below): until then no range
    // exists, and nothing waits for the stretch but the lister of the
    // order, woken only by the decision, the stop or the stretch's end.
    bool decided = false;
    // The kept stretch whose order past it was kept with it, once it was
    // matched: the ranges are cut from that order, and no git lists it.
    std::shared_ptr<const KeptStretch> orderKept;

    // Under `lock`: hands on every match before which no range is still
    // being read, until `limit` are.
    const auto handOn = [&] {
        std::vector<std::string> certain;
        while (handedRange < ranges.size() && handed < limit) {
            Range &range = ranges[handedRange];
            while (handedInRange < range.matched.size() && handed < limit) {
                certain.push_back(std::move(range.matched[handedInRange++]));
                ++handed;
            }
            if (!range.done) break;
            ++handedRange;
            handedInRange = 0;
        }
        if (handed >= limit && !stop) perfLog([] { return "[walk] list full @" + PerfLog::fixed(PerfLog::now(), 4); });
        if (handed >= limit) stop = true;
        if (!certain.empty()) matched(std::move(certain));
        if (stop || decided) changed.notify_all();
    };

    // The first range is the newest stretch, read by a log of its own
    // that walks the history and writes each commit as it reads it; where
    // it ends is decided as it goes (below), and the order beyond that end
    // is listed for the ranges.
    ranges.push_back(Range{{}, 0, {}, false});
    taken = 1;
    size_t streamed = 0; // commits of the stretch its log has written so far
    bool streamEnded = false;
    // Where the stretch ends, once decided (the commits the log reads);
    // until then the log reads on. Read by the log between its pieces.
    std::atomic<size_t> stretchEnd{std::numeric_limits<size_t>::max()};
    // Under `lock`: decides where the stretch ends, from the pace of its
    // matches so far. A query whose matches at that pace fill the list
    // soon after the commits read so far needs nothing but the one log:
    // it reads on until the list is full, as git's own search does, and
    // starts no other git. A query that will take longer (a rare one, or
    // one whose pace fell) ends the stretch a share of the way there and
    // has the rest read by the ranges side by side beside it, so that the
    // stretch and the first ranges end at about the same time, at most
    // rangeSize(0) on (or a glance past what the log read already, when it
    // read on that far). A stretch that ends short of its end is the whole
    // history.
    constexpr size_t glance = 256;
    const auto decide = [&] {
        if (decided || streamEnded || streamed < glance) return;
        const size_t held = ranges[0].matched.size();
        const double depth = held ? double(limit) * double(streamed) / double(held) : std::numeric_limits<double>::infinity();
        const double beyond = depth - double(streamed);
        if (beyond <= 2.0 * double(rangeSize(0))) return;
        const double share = beyond / double(readers() + 1);
        const size_t end = std::max(streamed + glance, size_t(std::min(double(rangeSize(0)), double(streamed) + share)));
        ranges[0].count = end;
        stretchEnd = end;
        decided = true;
        changed.notify_all();
    };
    // Under `lock`: whether the ranges beyond the stretch are wanted: once
    // its end is decided, unless the history ended before it.
    const auto rangesWanted = [&] { return decided && !(streamEnded && streamed < ranges[0].count); };
    // Under `lock`: whether range `index` may still be wanted, from the
    // matches the ranges before it hold and, for those still being read,
    // will hold at the stretch's pace. A range well past enough is not read
    // (the readers would otherwise run ahead of the stretch, and slow it,
    // on ranges whose matches come too late to be listed); since the pace
    // of the newest stretch is no sure guide to an older one, the ranges
    // are read up to twice what it says is enough, and one past that is
    // read once the ranges before it fall short.
    const auto rangeWanted = [&](size_t index) {
        const double pace = streamed >= glance ? double(ranges[0].matched.size()) / double(streamed) : 0;
        double expected = 0;
        for (size_t before = 0; before < index; ++before) {
            const Range &range = ranges[before];
            const double held = double(range.matched.size());
            expected += range.done ? held : std::max(held, pace * double(range.count));
        }
        return expected < 2.0 * double(limit);
    };

    std::vector<std::string> walk{"log", "--no-show-signature", "--format=" + recordFormat()};
    walk.insert(walk.end(), revisions.begin(), revisions.end());
    const std::vector<std::string> read{"log", "--no-show-signature", "--format=" + recordFormat(), "--no-walk=unsorted",
                                        "--stdin"};
    // The stretch as it was kept, when nothing its text depends on changed
    // since: no git reads it, and the ranges beyond it (if the history goes
    // on past it) begin where it ends. Whether it was read so.
    const auto readKept = [&] {
        const std::shared_ptr<const KeptStretch> kept = stamp.valid() ? keptStretch(top, revisions) : nullptr;
        if (!kept) return false;
        WalkMatcher matcher(query);
        std::vector<std::string> found;
        matcher.take(kept->records, [&](std::string record) {
            found.push_back(std::move(record));
            return static_cast<long long>(found.size()) < limit;
        });
        if (!stillHolds(*kept, stamp.get())) return false;
        perfLog([&] {
            return "[walk] stretch kept, " + std::to_string(matcher.records()) + " read @" + PerfLog::fixed(PerfLog::now(), 4);
        });
        std::lock_guard<std::mutex> hold(lock);
        for (std::string &record : found) ranges[0].matched.push_back(std::move(record));
        streamed = matcher.records();
        streamEnded = true;
        if (!kept->whole && static_cast<long long>(found.size()) < limit) {
            ranges[0].count = streamed;
            stretchEnd = streamed;
            decided = true;
            if (kept->orderListed && streamed == kept->count) orderKept = kept;
        }
        ranges[0].done = true;
        handOn();
        changed.notify_all();
        return true;
    };
    // With its stamp at hand (read from the refs' files), the kept stretch
    // is matched here at once: a list it fills needs no thread beside.
    bool keptRead = false;
    if (stamp.valid() && stamp.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        keptRead = readKept();
        if (keptRead && stop) return !failed;
    }
    // A reader of the ranges: takes the next wanted one until none is left.
    const auto readRanges = [&] {
        while (true) {
            size_t index = 0;
            Range *range = nullptr;
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] {
                    return stop || (taken < ranges.size() && rangeWanted(taken)) || (listed && taken >= ranges.size());
                });
                if (stop || taken >= ranges.size()) return;
                index = taken++;
                range = &ranges[index];
            }
            WalkMatcher matcher(query);
            perfLog([&] {
                return "[walk] range " + std::to_string(index) + " (" + std::to_string(range->count) + ") starts @" +
                       PerfLog::fixed(PerfLog::now(), 4);
            });
            const GitResult<bool> ran = GitCommand::runStream(
                read, top, GitCommand::kHistoryTimeout,
                [&](std::string_view output) {
                    // What a piece of output matched is handed on once the
                    // piece is read: a few calls a range, not one a match.
                    std::vector<std::string> found;
                    const bool going = matcher.take(output, [&](std::string record) {
                        found.push_back(std::move(record));
                        return !stop;
                    });
                    if (!found.empty()) {
                        std::lock_guard<std::mutex> hold(lock);
                        for (std::string &record : found) range->matched.push_back(std::move(record));
                        if (index == handedRange) handOn();
                    }
                    return going && !stop;
                },
                range->hashes);
            perfLog([&] {
                return "[walk] range " + std::to_string(index) + " ends, " + std::to_string(matcher.records()) + " read @" +
                       PerfLog::fixed(PerfLog::now(), 4);
            });
            std::lock_guard<std::mutex> hold(lock);
            if (!ran && !stop) failed = true;
            if (failed) stop = true;
            range->done = true;
            handOn();
        }
    };
    runInPieces(2 + readers(), [&](size_t piece) {
        if (piece == 1) {
            if (keptRead || readKept()) return;
            WalkMatcher matcher(query);
            // The stretch: matched as its log writes it.
            perfLog([] { return "[walk] stretch's git starts @" + PerfLog::fixed(PerfLog::now(), 4); });
            bool firstOutput = true;
            const GitResult<bool> ran = GitCommand::runStream(
                walk, top, GitCommand::kHistoryTimeout,
                [&](std::string_view output) {
                    if (std::exchange(firstOutput, false))
                        perfLog([] { return "[walk] stretch's first output @" + PerfLog::fixed(PerfLog::now(), 4); });
                    std::vector<std::string> found;
                    // A commit past the stretch's end is the ranges' to read.
                    const size_t end = stretchEnd;
                    const bool going = matcher.take(output, [&](std::string record) {
                        if (matcher.records() > end) return false;
                        found.push_back(std::move(record));
                        return !stop;
                    });
                    std::lock_guard<std::mutex> hold(lock);
                    for (std::string &record : found) ranges[0].matched.push_back(std::move(record));
                    streamed = std::min(matcher.records(), end);
                    decide();
                    if (!found.empty()) handOn();
                    if (stop || decided) changed.notify_all();
                    return going && !stop && streamed < stretchEnd;
                },
                std::nullopt, environment);
            perfLog([&] {
                return "[walk] stretch's git ended, " + std::to_string(matcher.records()) + " read @" +
                       PerfLog::fixed(PerfLog::now(), 4);
            });
            std::lock_guard<std::mutex> hold(lock);
            streamed = std::min(matcher.records(), size_t(stretchEnd));
            streamEnded = true;
            if (!ran && !stop) {
                failed = true;
                stop = true;
            }
            ranges[0].done = true;
            handOn();
            changed.notify_all();
            return;
        }
        if (piece == 0) {
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return stop || streamEnded || rangesWanted(); });
                if (stop || !rangesWanted()) {
                    listed = true;
                    changed.notify_all();
                    return;
                }
            }
            Range next;
            const auto cut = [&] {
                std::lock_guard<std::mutex> hold(lock);
                ranges.push_back(std::move(next));
                next = Range{};
                changed.notify_all();
            };
            // The order kept with the stretch, cut into ranges at once.
            size_t skipped = stretchEnd;
            if (orderKept) {
                const std::string_view order(orderKept->order);
                for (size_t start = 0; start < order.size() && !stop;) {
                    size_t end = start;
                    for (size_t count = rangeSize(ranges.size()); count > 0 && end < order.size(); --count) {
                        const size_t line = order.find('\n', end);
                        end = line == std::string_view::npos ? order.size() : line + 1;
                    }
                    next.hashes.assign(order.substr(start, end - start));
                    next.count = size_t(std::count(next.hashes.begin(), next.hashes.end(), '\n'));
                    start = end;
                    cut();
                }
                skipped += orderKept->ordered;
                if (orderKept->orderWhole || stop) {
                    {
                        std::lock_guard<std::mutex> hold(lock);
                        perfLog([&] {
                            return "[walk] order kept, " + std::to_string(ranges.size()) + " ranges @" +
                                   PerfLog::fixed(PerfLog::now(), 4);
                        });
                        listed = true;
                        changed.notify_all();
                    }
                    // No git lists the order: this piece reads ranges too,
                    // and as many gits read at once as beside a lister.
                    readRanges();
                    return;
                }
            }
            // The order beyond: cut into ranges as rev-list writes it.
            std::vector<std::string> list{"rev-list", "--skip=" + std::to_string(skipped)};
            list.insert(list.end(), revisions.begin(), revisions.end());
            std::string unended;
            const GitResult<bool> ran = GitCommand::runStream(
                list, top, GitCommand::kHistoryTimeout,
                [&](std::string_view output) {
                    unended.append(output);
                    size_t start = 0;
                    for (size_t end; (end = unended.find('\n', start)) != std::string::npos; start = end + 1) {
                        next.hashes.append(unended, start, end + 1 - start);
                        if (++next.count >= rangeSize(ranges.size())) cut();
                    }
                    unended.erase(0, start);
                    return !stop;
                },
                std::nullopt, environment);
            if (next.count > 0) cut();
            std::lock_guard<std::mutex> hold(lock);
            perfLog([&] {
                return "[walk] order listed, " + std::to_string(ranges.size()) + " ranges @" + PerfLog::fixed(PerfLog::now(), 4);
            });
            listed = true;
            if (!ran) {
                failed = true;
                stop = true;
            }
            changed.notify_all();
            return;
        }
        readRanges();
    });
    return !failed;
}

} // namespace tamb
