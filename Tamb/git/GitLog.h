#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Date.h"

namespace tamb {

// A person named by a commit.
struct GitPerson {
    std::string name;
    std::string email; // without angle brackets; "" when the commit names none
    friend bool operator==(const GitPerson &, const GitPerson &) = default;
};

std::ostream &operator<<(std::ostream &stream, const GitPerson &person);

// One commit of history. Its identity is `hash`.
struct GitCommit {
    std::string hash;
    std::string shortHash;
    std::string author;
    Date date;                       // the committer date
    std::vector<std::string> refs;   // decorations, in git's order
    std::string summary;
    std::string body;                // after the subject, trimmed
    std::string authorEmail;
    std::string committer;
    std::string committerEmail;
    std::optional<Date> authorDate;  // absent when git gave none or it was no number
    std::vector<std::string> parents; // full hashes; empty for a root commit
    std::vector<GitPerson> coAuthors; // from Co-authored-by trailers, without the author, no repeats

    friend bool operator==(const GitCommit &, const GitCommit &) = default;

    // The author's name alone, or the author and every co-author joined
    // with ", ".
    std::string authorsText() const;
    // A date as a list shows it: relative ("5 min ago", "3 days ago") when
    // it lies less than seven days before `now`, else day and abbreviated
    // month in local time ("4 Mar"), with a two-digit year ("4 Mar 25")
    // only when the year is not the current one.
    static std::string relativeDate(Date date, Date now);

    // History queries. Each finds the repository holding `root` (a file or
    // folder), runs git there and parses the page; nothing when there is no
    // repository, git fails, or a ref is neither a valid ref name nor a
    // hexadecimal object name. Blocking: callers run them off the main
    // thread.
    static std::optional<std::vector<GitCommit>> history(const std::string &root, const std::optional<std::string> &ref,
                                                         const std::optional<std::string> &path, long long skip,
                                                         long long limit);
    static std::optional<long long> commitCount(const std::string &root, const std::optional<std::string> &ref,
                                                const std::optional<std::string> &path);
    // Message, author and (for a hexadecimal query of four or more digits)
    // hash search, merged newest first without repeats. Nothing for an empty
    // query, or when the message search fails. `foundSoFar`, when given, is
    // handed the merge of what the runs have found so far each time one
    // finds more (on a thread of the search, one call at a time).
    // `answered`, when given, may be handed the search's answer before the
    // search returns it: as soon as it is certain (the limit's matches
    // read), while the gits it no longer needs end. At most once, after
    // the last `foundSoFar`.
    static std::optional<std::vector<GitCommit>> search(const std::string &root, const std::optional<std::string> &ref,
                                                        const std::optional<std::string> &path,
                                                        const std::string &query, long long limit,
                                                        const std::function<void(const std::vector<GitCommit> &)> &foundSoFar = {},
                                                        const std::function<void(const std::vector<GitCommit> &)> &answered = {});
    // Keeps what a search of `ref` (HEAD when absent) reads first, so that
    // the next one, while nothing it depends on changed, starts no git for
    // it (GitHistoryWalk::keepNewest). Blocking; false when git failed.
    static bool keepSearchedNewest(const std::string &root, const std::optional<std::string> &ref);
    // One log query of the search, run in `root`; `soFar`, when given, gets
    // the commits git has written so far as they come.
    static std::optional<std::vector<GitCommit>> searchRun(const std::vector<std::string> &extraArguments,
                                                           long long limit, const std::optional<std::string> &ref,
                                                           const std::optional<std::string> &path,
                                                           const std::string &root,
                                                           const std::function<void(std::vector<GitCommit>)> &soFar = {});

    // A freshly loaded first page merged into the list already shown; the
    // flag is true when the fresh page replaced the list.
    static std::pair<std::vector<GitCommit>, bool> mergeRefreshedPage(const std::vector<GitCommit> &fresh,
                                                                      const std::vector<GitCommit> &loaded);

    // The arguments of a history page, without the repository; nothing when
    // the ref is refused. Exposed for tests.
    static std::optional<std::vector<std::string>> historyArguments(const std::optional<std::string> &ref,
                                                                    const std::optional<std::string> &path,
                                                                    long long skip, long long limit);
    // The count's output read as a whole decimal integer; nothing otherwise.
    static std::optional<long long> parseCount(std::string_view output);
};

std::ostream &operator<<(std::ostream &stream, const GitCommit &commit);

// The log format every history query passes to git, and its parser. Pure
// functions, any thread.
namespace GitLog {

inline constexpr char fieldSep = '\x1f';
inline constexpr char recordSep = '\x1e';
// The text after "--format=".
const std::string &format();

// Every commit of one log output (already valid UTF-8), in output order;
// records that do not parse are skipped.
std::vector<GitCommit> parse(std::string_view text);
std::optional<GitCommit> parseRecord(std::string_view record);
std::vector<std::string> parseRefs(std::string_view text);
std::vector<GitPerson> coAuthors(std::string_view body, const std::string &authorName);
// The co-author that line `index` names; adds the name to `seen`.
std::optional<GitPerson> coAuthorLine(size_t index, const std::vector<std::string_view> &lines,
                                      std::set<std::string> &seen);

// A time field: a decimal number filling the whole field, as seconds since
// 1970, that a 64-bit time holds; nothing otherwise.
std::optional<double> parseTime(std::string_view field);

} // namespace GitLog

} // namespace tamb
