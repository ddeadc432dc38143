// History pages, commit counts and commit search over the log format.

#include "git/GitLog.h"

#include "foundation/PerfLog.h"
#include "foundation/PieceThreads.h"
#include "foundation/Utf8.h"
#include "foundation/WhiteSpace.h"
#include "git/GitCommand.h"
#include "git/GitHistoryWalk.h"
#include "git/GitRepository.h"
#include "git/GitText.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <system_error>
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
                                                        const std::function<void(const std::vector<GitCommit> &)> &foundSoFar,
                                                        const std::function<void(const std::vector<GitCommit> &)> &answered)
{
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(root);
    if (!location) return std::nullopt;
    const std::string text(trimmed(query, WhiteSpace::Unicode));
    if (text.empty()) return std::nullopt;
    const std::string &top = location->root;

    if (limit <= 0) return std::vector<GitCommit>{};
    perfLog([] { return "[walk] begins @" + PerfLog::fixed(PerfLog::now(), 4); });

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
    // How the commit the query names is handed on beside the rest.
    std::function<void()> hashFound = [&] { report(0)(byHash); };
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
            hashFound();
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
    // (git would AND --author with --grep, and two walks cost twice): its
    // ranges read each commit's author, message and record side by side,
    // match them here, and stop once `limit` commits matched. The matched
    // records are handed on as they become certain, in the log's order.
    std::vector<std::string> revisions;
    if (!appendRefAndPath(revisions, nonEmpty(ref).value_or("HEAD"), path)) return std::nullopt;
    std::vector<GitCommit> byWalk;
    bool walked = true;
    // With the newest stretch kept, what it matched is handed on once the
    // refs' stamp says it still holds: the stamp is read beside the walk,
    // once, for it and for the refs the records are given.
    const bool kept = GitHistoryWalk::keepsNewest(top, revisions);
    std::shared_future<std::optional<std::string>> stamp;
    // Where the files of the refs show no change since it was kept, the
    // stamp it was kept under stands, and no git is asked.
    if (const std::optional<std::string> filed = kept ? GitHistoryWalk::keptRefsStampWhileFiledAlike(top, revisions)
                                                       : std::nullopt) {
        std::promise<std::optional<std::string>> stamped;
        stamped.set_value(filed);
        stamp = stamped.get_future().share();
    } else if (kept) {
        try {
            stamp = std::async(std::launch::async, [&top] { return GitHistoryWalk::refsStamp(top); }).share();
        } catch (const std::system_error &) {
            // No thread to spare: read here, before the walk.
            std::promise<std::optional<std::string>> stamped;
            stamped.set_value(GitHistoryWalk::refsStamp(top));
            stamp = stamped.get_future().share();
        }
    }
    // The matched records wait for the refs of the commits they name, read
    // beside the walk, before they are handed on.
    std::mutex decorating;
    std::optional<std::optional<std::map<std::string, std::string>>> decorations;
    std::vector<std::string> undecorated;
    std::condition_variable recordsCame;
    bool walkEnded = false;
    // What the walk found so far reaches `foundSoFar` at most once every
    // few milliseconds, and with the last of it once the walk ends: a
    // common query's matches come a few at a time, and each hand-on copies
    // every commit found so far (once to merge, once more for the window),
    // on the thread that reads git's output while git waits for it.
    std::chrono::steady_clock::time_point reported;
    bool unreported = false;
    const auto reportWalk = [&](bool now) { // under `decorating`
        if (!foundSoFar) return;
        const auto at = std::chrono::steady_clock::now();
        if (!now && reported != std::chrono::steady_clock::time_point() && at - reported < std::chrono::milliseconds(12)) {
            unreported = true;
            return;
        }
        reported = at;
        unreported = false;
        std::lock_guard<std::mutex> hold(found);
        foundSoFar(mergedNewestFirst({&soFar[0], &byWalk}, limit));
    };
    // Once the walk's matches fill the list and the hash's run is done,
    // the answer is certain: it is handed on at once (in place of what was
    // found so far), while the walk's gits end and its threads are joined.
    bool hashDone = false;
    bool answeredEarly = false;
    const auto answerIfCertain = [&] { // under `decorating`; whether it was handed on
        if (!answered || answeredEarly || !hashDone || static_cast<long long>(byWalk.size()) < limit) return answeredEarly;
        answeredEarly = true;
        unreported = false;
        perfLog([] { return "[walk] answer certain @" + PerfLog::fixed(PerfLog::now(), 4); });
        answered(mergedNewestFirst({&byHash, &byWalk}, limit));
        return true;
    };
    hashFound = [&] {
        std::lock_guard<std::mutex> hold(decorating);
        {
            std::lock_guard<std::mutex> holdFound(found);
            soFar[0] = byHash;
        }
        reportWalk(true);
    };
    runInPieces(3, [&](size_t piece) {
        if (piece == 1) {
            searchHash();
            std::lock_guard<std::mutex> hold(decorating);
            hashDone = true;
            answerIfCertain();
            return;
        }
        if (piece == 2) {
            // The refs, then the records the walk matched, parsed here as
            // they come: the thread that reads git's output only hands
            // them over, and git never waits for a parse.
            std::optional<std::map<std::string, std::string>> refs =
                kept ? GitHistoryWalk::decorations(top, stamp.get()) : GitHistoryWalk::decorations(top);
            // The kept stretch's commits were parsed as it was kept.
            const auto parsedBefore = kept ? GitHistoryWalk::keptCommits(top, revisions, stamp.get()) : nullptr;
            perfLog([] { return "[walk] refs read @" + PerfLog::fixed(PerfLog::now(), 4); });
            std::unique_lock<std::mutex> hold(decorating);
            decorations = std::move(refs);
            if (!*decorations) return;
            const std::map<std::string, std::string> &tips = **decorations;
            while (true) {
                recordsCame.wait(hold, [&] { return walkEnded || !undecorated.empty(); });
                const bool last = walkEnded;
                std::vector<std::string> records = std::move(undecorated);
                undecorated.clear();
                hold.unlock();
                std::vector<GitCommit> parsed;
                for (const std::string &record : records) {
                    std::optional<GitCommit> commit;
                    if (parsedBefore)
                        if (const auto known = parsedBefore->find(record.substr(0, record.find(GitLog::fieldSep)));
                            known != parsedBefore->end())
                            commit = known->second;
                    if (!commit) commit = GitLog::parseRecord(decodeUtf8Lossy(record));
                    if (!commit) continue;
                    if (const auto tip = tips.find(commit->hash); tip != tips.end())
                        commit->refs = GitLog::parseRefs(decodeUtf8Lossy(tip->second));
                    parsed.push_back(std::move(*commit));
                }
                hold.lock();
                byWalk.insert(byWalk.end(), std::make_move_iterator(parsed.begin()), std::make_move_iterator(parsed.end()));
                if (!answerIfCertain() && !parsed.empty()) reportWalk(false);
                if (last && undecorated.empty()) return;
            }
        }
        walked = GitHistoryWalk::search(
            top, revisions, text, limit,
            [&](std::vector<std::string> records) {
                std::lock_guard<std::mutex> hold(decorating);
                undecorated.insert(undecorated.end(), std::make_move_iterator(records.begin()),
                                   std::make_move_iterator(records.end()));
                recordsCame.notify_one();
            },
            GitHistoryWalk::orderEnvironment(top), stamp);
        std::lock_guard<std::mutex> hold(decorating);
        walkEnded = true;
        recordsCame.notify_one();
    });
    {
        std::lock_guard<std::mutex> hold(decorating);
        if (unreported) reportWalk(true);
    }
    // A failed walk fails the whole search, as a failed read of the refs.
    if (!walked || !decorations || !*decorations) return std::nullopt;
    return mergedNewestFirst({&byHash, &byWalk}, limit);
}


bool GitCommit::keepSearchedNewest(const std::string &root, const std::optional<std::string> &ref)
{
    const std::optional<GitRepositoryLocation> location = enclosingGitRepository(root);
    if (!location) return false;
    std::vector<std::string> revisions;
    if (!appendRefAndPath(revisions, nonEmpty(ref).value_or("HEAD"), std::nullopt)) return false;
    return GitHistoryWalk::keepNewest(location->root, revisions);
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
