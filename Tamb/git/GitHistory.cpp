// History pages, commit counts and commit search over the log format.

#include "git/GitLog.h"

#include "foundation/PieceThreads.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "git/GitCommand.h"
#include "git/GitRepository.h"
#include "git/GitText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace tamb {

namespace {

std::optional<std::string> nonEmpty(const std::optional<std::string> &text)
{
    if (!text || text->empty()) return std::nullopt;
    return text;
}

// A ref from outside input is either a ref name or an object name, and is
// placed after --end-of-options so that no value can become an option.
bool acceptedRef(const std::string &ref)
{
    return isValidRefName(ref) || isHexObjectName(ref);
}

bool appendRefAndPath(std::vector<std::string> &arguments, const std::optional<std::string> &ref,
                      const std::optional<std::string> &path)
{
    if (const std::optional<std::string> given = nonEmpty(ref)) {
        if (!acceptedRef(*given)) return false;
        arguments.push_back("--end-of-options");
        arguments.push_back(*given);
    }
    if (const std::optional<std::string> given = nonEmpty(path)) {
        arguments.push_back("--");
        arguments.push_back(*given);
    }
    return true;
}

// `soFar`, when given, gets the commits of the records git has written
// whole so far, each time more come.
std::optional<std::vector<GitCommit>> runLog(const std::vector<std::string> &arguments, const std::string &root,
                                             const std::function<void(std::vector<GitCommit>)> &soFar = {})
{
    size_t records = 0;
    const auto read = [&](std::string_view output) {
        // A record's separator is one byte of ASCII: the text up to the
        // last one ends on a whole character.
        const size_t last = output.rfind(GitLog::recordSep);
        if (last == std::string_view::npos) return;
        const size_t whole = size_t(std::count(output.begin(), output.begin() + long(last) + 1, GitLog::recordSep));
        if (whole == records) return;
        records = whole;
        soFar(GitLog::parse(decodeUtf8Lossy(output.substr(0, last + 1))));
    };
    GitResult<std::string> output = GitCommand::runData(arguments, root, std::nullopt, GitCommand::kHistoryTimeout,
                                                        soFar ? std::function<void(std::string_view)>(read) : nullptr);
    if (!output) return std::nullopt;
    return GitLog::parse(decodeUtf8Lossy(*output));
}

// The search's lists (hash, message, author) merged newest first: on equal
// dates the earlier list wins; a commit found twice is listed once.
std::vector<GitCommit> mergedNewestFirst(const std::vector<const std::vector<GitCommit> *> &lists, long long limit)
{
    struct Queue {
        const std::vector<GitCommit> *commits;
        size_t next = 0;
        bool done() const { return next >= commits->size(); }
    };
    std::vector<Queue> queues;
    for (const std::vector<GitCommit> *list : lists)
        if (!list->empty()) queues.push_back({list});
    std::vector<GitCommit> result;
    std::unordered_set<std::string> seen;
    while (static_cast<long long>(result.size()) < limit && !queues.empty()) {
        size_t chosen = 0;
        for (size_t index = 1; index < queues.size(); ++index) {
            const GitCommit &candidate = (*queues[index].commits)[queues[index].next];
            const GitCommit &best = (*queues[chosen].commits)[queues[chosen].next];
            if (candidate.date > best.date) chosen = index;
        }
        const GitCommit &commit = (*queues[chosen].commits)[queues[chosen].next++];
        if (seen.insert(commit.hash).second) result.push_back(commit);
        if (queues[chosen].done()) queues.erase(queues.begin() + static_cast<std::ptrdiff_t>(chosen));
    }
    return result;
}

// Whether the search can match in one walk of its own: git's
// --regexp-ignore-case folds only ASCII letters for an ASCII fixed string,
// which the walk matches alike; any other query goes to git's own
// matching.
bool matchedByTheWalk(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\n' || c == '\r') return false;
    return true;
}

// What one walk of the history reads of each commit to match a query:
// the hash, the author as git's --author sees it (mailmap applied, then the
// time) and the whole message as --grep sees it.
const std::string &walkFormat()
{
    static const std::string text = std::string("%H") + GitLog::fieldSep + "%aN <%aE> %at" + GitLog::fieldSep + "%B" +
                                    GitLog::recordSep;
    return text;
}

// Reads the walk's records as git writes them, and keeps the hashes of
// those whose author or message holds the query.
class WalkMatcher {
public:
    WalkMatcher(std::string_view query, long long limit) : m_limit(limit)
    {
        for (const char c : query) m_query.push_back(static_cast<char>(folded(c)));
        m_skip.fill(m_query.size());
        for (size_t index = 0; index + 1 < m_query.size(); ++index)
            m_skip[static_cast<unsigned char>(m_query[index])] = m_query.size() - 1 - index;
    }

    // False once `limit` commits matched: the walk has found what it needs.
    bool take(std::string_view piece, const std::function<void(std::string)> &matched)
    {
        m_pending.append(piece);
        size_t start = 0;
        while (true) {
            const size_t end = m_pending.find(GitLog::recordSep, start);
            if (end == std::string::npos) break;
            const std::string_view record(m_pending.data() + start, end - start);
            start = end + 1;
            if (std::optional<std::string> hash = matchedHash(record)) {
                matched(std::move(*hash));
                if (++m_found >= m_limit) return false;
            }
        }
        m_pending.erase(0, start);
        return true;
    }

private:
    std::optional<std::string> matchedHash(std::string_view record)
    {
        // git ends each record's format with a line feed before the next.
        while (!record.empty() && (record.front() == '\n' || record.front() == '\r')) record.remove_prefix(1);
        const size_t hashEnd = record.find(GitLog::fieldSep);
        if (hashEnd == std::string_view::npos) return std::nullopt;
        const std::string_view hash = record.substr(0, hashEnd);
        if (!isHexObjectName(std::string(hash))) return std::nullopt;
        // The author line and the message, each matched on its own so that a
        // query never spans the two.
        const std::string_view rest = record.substr(hashEnd + 1);
        const size_t authorEnd = rest.find(GitLog::fieldSep);
        if (authorEnd == std::string_view::npos) return std::nullopt;
        if (holds(rest.substr(0, authorEnd)) || holds(rest.substr(authorEnd + 1))) return std::string(hash);
        return std::nullopt;
    }

    static unsigned char folded(char c)
    {
        return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }

    // Horspool's search with ASCII letters folded: the walk reads every
    // message of the history through it.
    bool holds(std::string_view text) const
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

    std::string m_query; // folded
    std::array<size_t, 256> m_skip{};
    long long m_limit;
    long long m_found = 0;
    std::string m_pending;
};

} // namespace

std::optional<std::vector<std::string>> GitCommit::historyArguments(const std::optional<std::string> &ref,
                                                                     const std::optional<std::string> &path,
                                                                     long long skip, long long limit)
{
    std::vector<std::string> arguments{"log",
                                       "--no-show-signature",
                                       "--format=" + GitLog::format(),
                                       "--skip=" + std::to_string(skip),
                                       "-n",
                                       std::to_string(limit)};
    if (!appendRefAndPath(arguments, ref, path)) return std::nullopt;
    return arguments;
}

std::optional<std::vector<GitCommit>> GitCommit::history(const std::string &root, const std::optional<std::string> &ref,
                                                         const std::optional<std::string> &path, long long skip,
                                                         long long limit)
{
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(root);
    if (!location) return std::nullopt;
    const std::optional<std::vector<std::string>> arguments = historyArguments(ref, path, skip, limit);
    if (!arguments) return std::nullopt;
    return runLog(*arguments, location->root);
}

std::optional<long long> GitCommit::parseCount(std::string_view output)
{
    std::string_view text = trimmed(output, WhiteSpace::Unicode);
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<long long> GitCommit::commitCount(const std::string &root, const std::optional<std::string> &ref,
                                                const std::optional<std::string> &path)
{
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(root);
    if (!location) return std::nullopt;
    std::vector<std::string> arguments{"rev-list", "--count"};
    if (!appendRefAndPath(arguments, nonEmpty(ref).value_or("HEAD"), path)) return std::nullopt;
    GitResult<std::string> output = GitCommand::runData(arguments, location->root, std::nullopt,
                                                        GitCommand::kHistoryTimeout);
    if (!output) return std::nullopt;
    return parseCount(decodeUtf8Lossy(*output));
}

std::optional<std::vector<GitCommit>> GitCommit::searchRun(const std::vector<std::string> &extraArguments,
                                                           long long limit, const std::optional<std::string> &ref,
                                                           const std::optional<std::string> &path,
                                                           const std::string &root,
                                                           const std::function<void(std::vector<GitCommit>)> &soFar)
{
    std::vector<std::string> arguments{"log",
                                       "--no-show-signature",
                                       "--format=" + GitLog::format(),
                                       "-n",
                                       std::to_string(limit),
                                       "--regexp-ignore-case",
                                       "--fixed-strings"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    if (!appendRefAndPath(arguments, ref, path)) return std::nullopt;
    return runLog(arguments, root, soFar);
}

std::optional<std::vector<GitCommit>> GitCommit::search(const std::string &root, const std::optional<std::string> &ref,
                                                        const std::optional<std::string> &path,
                                                        const std::string &query, long long limit,
                                                        const std::function<void(const std::vector<GitCommit> &)> &foundSoFar)
{
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(root);
    if (!location) return std::nullopt;
    const std::string text(trimmed(query, WhiteSpace::Unicode));
    if (text.empty()) return std::nullopt;
    const std::string &top = location->root;

    if (limit <= 0) return std::vector<GitCommit>{};

    std::mutex found;
    std::vector<GitCommit> soFar[3]; // hash, message, author
    const auto report = [&](size_t list) {
        return std::function<void(std::vector<GitCommit>)>([&, list](std::vector<GitCommit> commits) {
            if (!foundSoFar) return;
            std::lock_guard<std::mutex> hold(found);
            soFar[list] = std::move(commits);
            foundSoFar(mergedNewestFirst({&soFar[0], &soFar[1], &soFar[2]}, limit));
        });
    };
    std::vector<GitCommit> byHash;
    const auto searchHash = [&] {
        if (!isHexObjectName(text, 4)) return;
        // The commit the query names, alone (not the history below it),
        // and only when the searched ref reaches it: listed beside the
        // ref, it would stand for the ref's newest commit instead.
        std::vector<std::string> arguments{"log", "--no-show-signature", "--format=" + GitLog::format(), "--no-walk"};
        if (!appendRefAndPath(arguments, text, path)) return;
        std::optional<std::vector<GitCommit>> named = runLog(arguments, top);
        if (!named || named->size() != 1) return;
        const std::optional<std::string> given = nonEmpty(ref);
        const bool reached = !given || (acceptedRef(*given) &&
                                        GitCommand::runLine({"merge-base", "--end-of-options", named->front().hash, *given},
                                                            top) == named->front().hash);
        if (reached) {
            byHash = std::move(*named);
            report(0)(byHash);
        }
    };

    if (!matchedByTheWalk(text)) {
        // git's own matching, for what its case folding decides: the message
        // and the author each in a run of their own, at once.
        std::optional<std::vector<GitCommit>> byMessage;
        std::vector<GitCommit> byAuthor;
        runInPieces(3, [&](size_t piece) {
            if (piece == 0) {
                byMessage = searchRun({"--grep=" + text}, limit, ref, path, top, report(1));
            } else if (piece == 1) {
                byAuthor = searchRun({"--author=" + text}, limit, ref, path, top, report(2)).value_or(std::vector<GitCommit>{});
            } else {
                searchHash();
            }
        });
        // A failed message search fails the whole search.
        if (!byMessage) return std::nullopt;
        return mergedNewestFirst({&byHash, &*byMessage, &byAuthor}, limit);
    }

    // One walk of the history answers the message and the author at once
    // (git would AND --author with --grep, and two walks cost twice): it
    // reads each commit's author and message, matches them here, and stops
    // once `limit` commits matched. The matched commits' records are read
    // in batches beside it, in the walk's order, and handed on as they come.
    std::vector<std::string> walk{"log", "--no-show-signature", "--format=" + walkFormat()};
    if (!appendRefAndPath(walk, ref, path)) return std::nullopt;
    std::mutex queue;
    std::condition_variable queued;
    std::vector<std::string> pendingHashes;
    bool walkEnded = false;
    bool walkFailed = false;
    bool readFailed = false;
    std::vector<GitCommit> byWalk;
    runInPieces(3, [&](size_t piece) {
        if (piece == 0) {
            WalkMatcher matcher(text, limit);
            const GitResult<bool> walked =
                GitCommand::runStream(walk, top, GitCommand::kHistoryTimeout, [&](std::string_view piece) {
                    return matcher.take(piece, [&](std::string hash) {
                        std::lock_guard<std::mutex> hold(queue);
                        pendingHashes.push_back(std::move(hash));
                        queued.notify_one();
                    });
                });
            std::lock_guard<std::mutex> hold(queue);
            walkEnded = true;
            walkFailed = !walked;
            queued.notify_one();
        } else if (piece == 1) {
            while (true) {
                std::vector<std::string> batch;
                {
                    std::unique_lock<std::mutex> hold(queue);
                    queued.wait(hold, [&] { return walkEnded || !pendingHashes.empty(); });
                    if (pendingHashes.empty()) return;
                    batch.swap(pendingHashes);
                }
                std::vector<std::string> arguments{"log", "--no-show-signature", "--format=" + GitLog::format(),
                                                   "--no-walk=unsorted", "--end-of-options"};
                arguments.insert(arguments.end(), batch.begin(), batch.end());
                std::optional<std::vector<GitCommit>> records = runLog(arguments, top);
                if (!records) {
                    readFailed = true;
                    return;
                }
                byWalk.insert(byWalk.end(), records->begin(), records->end());
                report(1)(byWalk);
            }
        } else {
            searchHash();
        }
    });
    // A failed walk fails the whole search, as a failed read of what it found.
    if (walkFailed || readFailed) return std::nullopt;
    return mergedNewestFirst({&byHash, &byWalk}, limit);
}


std::pair<std::vector<GitCommit>, bool> GitCommit::mergeRefreshedPage(const std::vector<GitCommit> &fresh,
                                                                      const std::vector<GitCommit> &loaded)
{
    if (loaded.empty() || fresh.empty()) return {fresh, true};
    size_t first = 0;
    while (first < fresh.size() && fresh[first].hash != loaded.front().hash) ++first;
    if (first == fresh.size()) return {fresh, true};
    const size_t overlap = std::min(fresh.size() - first, loaded.size());
    std::vector<GitCommit> merged(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(first + overlap));
    merged.insert(merged.end(), loaded.begin() + static_cast<std::ptrdiff_t>(overlap), loaded.end());
    return {std::move(merged), false};
}

} // namespace tamb
