/*
 * Answers which commit a hash names from a table, by joining a lookup already under way, or by
 * starting a new one. A new lookup goes through the runner, and finish() stores its result and
 * calls everyone who waited. The default runner does the blocking git work on the subprocess queue
 * and returns to the main queue, so the table and the waiting lists need no lock. Failures in git
 * or in parsing become an empty answer, which is remembered as a miss.
 */
#include "git/CommitLookupCache.h"
#include "foundation/DecimalText.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Utf8.h"
#include "git/GitCommand.h"
#include "git/GitRepository.h"
#include "git/GitText.h"
#include "foundation/WhiteSpace.h"

#include <cerrno>
#include <cstdlib>

namespace tamb {

// `m_alive` is a shared box holding this object's address. Callbacks of running lookups keep only
// a weak reference to it, so a late result can tell that the cache is gone.
CommitLookupCache::CommitLookupCache(Lookup lookup, Runner runner, Clock *clock)
    : m_lookup(lookup ? std::move(lookup) : Lookup(&CommitLookupCache::gitLookup)),
      m_runner(runner ? std::move(runner) : Runner(&CommitLookupCache::backgroundRunner)),
      m_clock(clock ? clock : &Clock::system()), m_alive(std::make_shared<CommitLookupCache *>(this))
{
}

CommitLookupCache::~CommitLookupCache() { *m_alive = nullptr; }

// Two levels of optional: an outer nullopt means that git must be asked, while an engaged result
// holding an empty Answer is a remembered miss.
std::optional<CommitLookupCache::Answer> CommitLookupCache::cachedAnswer(const std::string &key, double now) const
{
    const auto found = m_answers.find(key);
    if (found == m_answers.end()) return std::nullopt;
    if (found->second.commit) return found->second.commit;
    // A miss stored at 100 still answers at 160 but not at 161. The stale entry stays in the table
    // until a new result replaces it or the table is emptied.
    if (now - found->second.at <= missLifetime) return Answer();
    return std::nullopt;
}

void CommitLookupCache::resolve(const std::string &hash, const std::string &root, std::function<void(Answer)> completion)
{
    // The folder is used as given, so two folders of one repository have separate entries.
    const std::string key = root + "\n" + hash;
    if (const std::optional<Answer> cached = cachedAnswer(key, m_clock->secondsSinceReferenceDate())) {
        completion(*cached);
        return;
    }
    if (auto waiting = m_waiting.find(key); waiting != m_waiting.end()) {
        waiting->second.push_back(std::move(completion));
        return;
    }
    // Registered before the runner starts, so that finish() finds this completion even when a
    // runner calls back at once.
    m_waiting[key].push_back(std::move(completion));
    ++m_lookups;
    std::weak_ptr<CommitLookupCache *> alive = m_alive;
    // The work owns copies of the lookup, hash and folder, so it touches no member from another
    // thread and may outlive the cache.
    m_runner([lookup = m_lookup, hash, root] { return lookup(hash, root); },
             [alive, key](Answer result) {
                 const auto strong = alive.lock();
                 if (strong && *strong) (*strong)->finish(std::move(result), key);
             });
}

void CommitLookupCache::finish(Answer result, const std::string &key)
{
    // Emptying happens before the insertion, so the table never holds more than `tableLimit`
    // entries.
    if (m_answers.size() >= tableLimit) m_answers.clear();
    m_answers[key] = Stored{result, m_clock->secondsSinceReferenceDate()};
    std::vector<std::function<void(Answer)>> completions;
    if (auto waiting = m_waiting.find(key); waiting != m_waiting.end()) {
        // The list is taken out and erased before any completion runs. A completion may call
        // resolve() again, which can change `m_waiting`; for the same key it finds the answer
        // stored above.
        completions = std::move(waiting->second);
        m_waiting.erase(waiting);
    }
    for (const auto &completion : completions) completion(result);
}

CommitLookupCache::Answer CommitLookupCache::gitLookup(const std::string &hash, const std::string &root)
{
    // Hashes come from text an agent or a document wrote: anything else
    // than hex digits could read as an option of git log.
    if (!isHexObjectName(hash, 1)) return std::nullopt;
    const std::optional<GitRepositoryLocation> repository = enclosingGitRepository(root);
    if (!repository) return std::nullopt;
    // The two --no options override user settings that would add text to the record. `^{commit}`
    // follows a tag to its commit and makes git fail for a tree or a blob.
    const GitResult<std::string> output = GitCommand::runData(
        {"log", "-1", "--no-show-signature", "--no-color", "--format=%H%x00%an%x00%ae%x00%at%x00%s%x00%b", "--end-of-options",
         hash + "^{commit}", "--"},
        repository->root, std::nullopt, GitCommand::kQueryTimeout);
    if (!output) return std::nullopt;
    return parseLogRecord(utf8FromUtf16(utf16FromUtf8(output.value())));
}

CommitLookupCache::Answer CommitLookupCache::parseLogRecord(const std::string &text)
{
    std::vector<std::string_view> fields;
    std::string_view rest = text;
    // At most five cuts, so the sixth field, the body, keeps whatever follows. A record with fewer
    // separators yields fewer than six fields and is refused below.
    while (fields.size() < 5) {
        const size_t nul = rest.find('\0');
        if (nul == std::string_view::npos) break;
        fields.push_back(rest.substr(0, nul));
        rest.remove_prefix(nul + 1);
    }
    fields.push_back(rest);
    if (fields.size() != 6 || fields[0].size() != 40) return std::nullopt;
    const std::string time(fields[3]);
    if (time.empty() || isWhiteSpace(static_cast<unsigned char>(time.front()), WhiteSpace::Ascii)) return std::nullopt;
    const std::optional<double> read = wholeDecimal(time);
    if (!read) return std::nullopt;
    const double seconds = *read;
    BlameCommit commit;
    commit.sha = std::string(fields[0]);
    commit.author = std::string(fields[1]);
    commit.authorEmail = std::string(fields[2]);
    commit.date = Date::fromUnix(seconds);
    commit.summary = std::string(fields[4]);
    // Git ends the record with a newline, which would otherwise end up in the body.
    commit.body = std::string(trimmed(fields[5], WhiteSpace::Ascii));
    return commit;
}

void CommitLookupCache::backgroundRunner(std::function<Answer()> work, std::function<void(Answer)> completion)
{
    // `mutable` lets the lambda move its captured completion onward to the main queue.
    subprocessQueue().async([work = std::move(work), completion = std::move(completion)]() mutable {
        Answer result = work();
        mainQueue().async([completion = std::move(completion), result = std::move(result)]() mutable { completion(std::move(result)); });
    });
}

} // namespace tamb
