#pragma once

#include "git/GitBlame.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class Clock;

// Which commit of a repository a hash names, remembered: a found commit
// until the table is emptied, a miss for a minute. Concurrent requests for
// one hash and repository folder share one git run.
//
// Main thread only; only the lookup itself runs elsewhere (through
// `runner`).
class CommitLookupCache {
public:
    using Answer = std::optional<BlameCommit>;
    // Blocking: (hash, repository folder) → the commit.
    using Lookup = std::function<Answer(const std::string &hash, const std::string &root)>;
    // Runs the work and then calls the completion with its result on the
    // main thread.
    using Runner = std::function<void(std::function<Answer()> work, std::function<void(Answer)> completion)>;

    static constexpr double missLifetime = 60;  // seconds
    static constexpr std::size_t tableLimit = 512;

    // Null functions take the defaults (gitLookup, backgroundRunner); a
    // null clock is the system clock.
    CommitLookupCache(Lookup lookup = nullptr, Runner runner = nullptr, Clock *clock = nullptr);
    ~CommitLookupCache();
    CommitLookupCache(const CommitLookupCache &) = delete;
    CommitLookupCache &operator=(const CommitLookupCache &) = delete;

    // Calls `completion` with the commit, or none: before returning when an
    // answer is at hand, else later on the main thread. Dropped when the
    // cache goes first.
    void resolve(const std::string &hash, const std::string &root, std::function<void(Answer)> completion);

    // Git runs started so far.
    int lookups() const { return m_lookups; }
    std::size_t storedAnswers() const { return m_answers.size(); }

    // `git log -1` for the hash in the repository holding `root`; none for
    // a folder in no repository, a hash that is not hexadecimal, or any
    // failure. Blocking.
    static Answer gitLookup(const std::string &hash, const std::string &root);
    // One record of "%H%x00%an%x00%ae%x00%at%x00%s%x00%b".
    static Answer parseLogRecord(const std::string &text);
    // The subprocess queue, then the main queue.
    static void backgroundRunner(std::function<Answer()> work, std::function<void(Answer)> completion);

private:
    struct Stored {
        Answer commit;
        double at = 0; // seconds since the reference date
    };
    std::optional<Answer> cachedAnswer(const std::string &key, double now) const;
    void finish(Answer result, const std::string &key);

    Lookup m_lookup;
    Runner m_runner;
    Clock *m_clock;
    std::map<std::string, Stored> m_answers;
    std::map<std::string, std::vector<std::function<void(Answer)>>> m_waiting;
    int m_lookups = 0;
    std::shared_ptr<CommitLookupCache *> m_alive;
};

} // namespace tamb
