#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "git/GitLog.h"

namespace tamb {

// Reads the walk's records (GitHistoryWalk::recordFormat) as git writes
// them, and keeps those whose author or message holds the query, ASCII
// letters folded as git's --regexp-ignore-case folds them for an ASCII
// fixed string.
class WalkMatcher {
public:
    explicit WalkMatcher(std::string_view query);

    // Each record of `piece` (with what an earlier piece left unended)
    // whose author or message holds the query hands its log record (the
    // bytes of a GitLog::format record, without its separator) to
    // `matched`; a false return from `matched` stops the reading there.
    // False once `matched` asked to stop.
    bool take(std::string_view piece, const std::function<bool(std::string)> &matched);
    // How many records have been read.
    size_t records() const { return m_records; }

private:
    std::optional<std::string_view> matchedRecord(std::string_view record) const;
    bool holds(std::string_view text) const;

    std::string m_query; // folded
    std::array<size_t, 256> m_skip{};
    std::string m_pending;
    size_t m_records = 0;
};

// A search of the history's messages and authors, cut into ranges of git's
// own log order read side by side. Reading and inflating the commits is
// what a walk costs, and listing the order is cheap beside it (a
// commit-graph answers it without reading a commit): the newest stretch is
// read by a `git log` that walks it, and only when its matches will not
// fill the list soon does `git rev-list` list the order beyond it, each
// range of which goes to a `git log --no-walk=unsorted --stdin` of its own;
// their matches are handed on in the order's order as soon as every range
// before theirs is done.
struct GitHistoryWalk {
    // What each range's log writes of a commit: the author as git's
    // --author sees it (mailmap applied, then the time), the whole message
    // as --grep sees it, a NUL (which no message holds) and the commit's
    // GitLog::format record, so that a match needs no second read. Its
    // refs field is left empty: a git that writes refs first reads every
    // ref's object (a few milliseconds for each thousand refs), which a
    // range of a few hundred commits would pay again and again; they come
    // from `decorations` instead.
    static const std::string &recordFormat();

    // What git's log writes as the refs (%D) of each commit that HEAD or a
    // ref names, by hash; every other commit has none. A git that writes
    // them reads every ref's object first (25 ms for git's own 1,018 refs,
    // most of them annotated tags), as long as a search of a common word
    // takes: the last read is kept, and is read again only when what it
    // depends on changed (refsStamp).
    static std::optional<std::map<std::string, std::string>> decorations(const std::string &top);
    // The same, given the refs' stamp (refsStamp) its caller read already.
    static std::optional<std::map<std::string, std::string>> decorations(const std::string &top,
                                                                         const std::optional<std::string> &stamp);
    // What those refs depend on, listed in a few milliseconds: each ref's
    // value and each tag's peeled one, what HEAD names (a branch, or a
    // commit when detached) and the stamps of the configuration files,
    // which may leave refs out. Nothing when it cannot be told (a
    // repository whose HEAD file does not say, as with reftable's).
    static std::optional<std::string> refsStamp(const std::string &top);

    // How many commits each range holds, in order: the first is the newest
    // stretch at most, walked by one log that writes each commit as it
    // reads it (and reads on, when the list fills soon after, to its end);
    // the next few small, read side by side beside it, then larger, so
    // that a long history is not read by a run for every few commits.
    static size_t rangeSize(size_t index);

    // How many ranges are read at once.
    static size_t readers();

    // Runs the search in `top` over the history that `revisions` (a ref
    // and a path, as rev-list takes them) names. `matched` gets the log
    // records (GitLog::format, undecoded) of the matching commits, in git's
    // log order, the first `limit` of them, a call for each batch that
    // became certain, one call at a time; no commit is read once `limit`
    // are. `environment` goes over the run that lists the
    // order (orderEnvironment). False when a git run failed.
    //
    // When the newest stretch of `revisions` is kept (keepNewest) and
    // `stamp` (refsStamp of `top`, which the caller reads for the refs
    // anyway, beside the search) says nothing it depends on changed since,
    // the stretch is matched from what was kept and no git reads it (its
    // matches are handed on once the stamp said so); the ranges beyond it
    // are read as ever.
    static bool search(const std::string &top, const std::vector<std::string> &revisions, std::string_view query,
                       long long limit, const std::function<void(std::vector<std::string>)> &matched,
                       const std::map<std::string, std::string> &environment = {},
                       const std::shared_future<std::optional<std::string>> &stamp = {});

    // Reads and keeps the records of the newest stretch of `revisions`
    // (rangeSize(0) commits, or fewer when they would exceed
    // keptStretchBytes), under the stamp of what their text depends on: the
    // refs (refsStamp), the mailmap files, the grafts and the shallow
    // boundary. Kept once for each repository, the last asked for; a kept
    // stretch whose stamp still holds is not read again. Blocking; false
    // when git failed.
    static bool keepNewest(const std::string &top, const std::vector<std::string> &revisions);
    static constexpr size_t keptStretchBytes = 16 << 20;
    // With it, when a commit-graph lists it, the log's order past it (at
    // most this much of its hashes, 41 bytes each): a search that goes on
    // past the stretch reads its ranges from it, and no git lists them.
    static constexpr size_t keptOrderBytes = 8 << 20;
    // Whether a stretch of `revisions` is kept, whether or not it still
    // holds.
    static bool keepsNewest(const std::string &top, const std::vector<std::string> &revisions);
    // The refs' stamp (refsStamp) the kept stretch of `revisions` was read
    // under, when the files git keeps the refs and their settings in show
    // that nothing changed since, read without a git; nothing otherwise
    // (the refs are then to be stamped by git).
    static std::optional<std::string> keptRefsStampWhileFiledAlike(const std::string &top,
                                                                   const std::vector<std::string> &revisions);
    // The commits of the kept stretch of `revisions` as parsed when it was
    // kept (GitLog::parseRecord of each record, by hash), while `stamp`
    // says it still holds: a search of it hands on records that need no
    // parse. Nothing otherwise.
    static std::shared_ptr<const std::unordered_map<std::string, GitCommit>>
    keptCommits(const std::string &top, const std::vector<std::string> &revisions, const std::optional<std::string> &stamp);
    // Forgets every kept stretch (for measures and tests that begin
    // without one).
    static void forgetKeptStretches();

    // The order is listed through a commit-graph when one is at hand: the
    // repository's own, or the one this application keeps for a repository
    // without one in its cache folder (git reads the graph of each object
    // folder it is given, and the repository's own folders are never
    // written). The environment of a run that lists the order of `top`
    // through the kept graph; nothing when the repository has its own, or
    // none is kept yet.
    static std::map<std::string, std::string> orderEnvironment(const std::string &top);
    // Writes the kept graph of `top`, or adds the commits that came since
    // (a walk of those alone), when the repository has no graph of its
    // own. Blocking; false when git failed.
    static bool keepOrderGraph(const std::string &top);
    // The folder the graph of `top` is kept in; nothing when `top` is no
    // repository.
    static std::optional<std::string> keptGraphFolder(const std::string &top);
};

} // namespace tamb
