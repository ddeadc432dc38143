#pragma once

#include "foundation/Result.h"
#include "git/GitProgramSettings.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tamb {

// Why a git run gave no usable result.
struct GitFailure {
    enum class Kind {
        Exited,      // runData: git ended with a non-zero status (`status`)
        Unavailable, // no usable git on the search path
        Launch,      // git could not be started
        TimedOut,    // runData: git was ended by the time-out
        Refused,     // the call refused its arguments before running git
    };
    Kind kind = Kind::Launch;
    int status = 0; // meaningful for Exited only
    // The sentence to show in place of the kind's own, when the call that
    // failed knows better: why it refused, or what git said of an action.
    std::optional<std::string> detail;

    static GitFailure exited(int status) { return {Kind::Exited, status, std::nullopt}; }
    static GitFailure unavailable() { return {Kind::Unavailable, 0, std::nullopt}; }
    static GitFailure launch() { return {Kind::Launch, 0, std::nullopt}; }
    static GitFailure timedOut() { return {Kind::TimedOut, 0, std::nullopt}; }
    static GitFailure refused(std::string reason) { return {Kind::Refused, 0, std::move(reason)}; }

    // The user-facing sentence for this failure: its detail, when it has
    // one, else the kind's own.
    std::string message() const;

    friend bool operator==(const GitFailure &a, const GitFailure &b)
    {
        return a.kind == b.kind && (a.kind != Kind::Exited || a.status == b.status) && a.detail == b.detail;
    }
};

std::ostream &operator<<(std::ostream &stream, const GitFailure &failure);

// A git run's value or its failure.
template<class T>
using GitResult = Result<T, GitFailure>;

// A finished `run`, whatever its status.
struct GitOutput {
    // The exit code, or the number of the signal that ended git.
    int status = 0;
    // True when git was ended by the time-out; `status` then holds the
    // signal (SIGTERM, or SIGKILL when it did not stop in time).
    bool timedOut = false;
    std::string standardOutput; // UTF-8, U+FFFD in place of invalid bytes
    std::string standardError;  // idem; at most GitRunner::kKeptErrorBytes of it
    friend bool operator==(const GitOutput &, const GitOutput &) = default;
};

// Runs one git executable in a fixed environment. Each run is the leader of
// its own process group, with standard input on /dev/null unless input is
// given. When the time-out passes, the group gets SIGTERM and, after
// `killGrace`, SIGKILL; once git has exited, output still held open by a
// descendant (a hook, an ssh) is read for at most `drainGrace`. So no run
// outlives its time-out by more than the two graces. Thread-safe; every
// call blocks until git has ended.
class GitRunner {
public:
    struct Configuration {
        std::vector<std::string> searchEntries;        // folders searched for "git", in order
        std::map<std::string, std::string> environment; // git's whole environment
        std::chrono::milliseconds killGrace{500};
        std::chrono::milliseconds drainGrace{200};
        // No run lasts longer than this, whatever time-out it asks for (a
        // stand-in git's tests shorten it).
        std::chrono::milliseconds longestTimeout = std::chrono::milliseconds::max();
    };
    static constexpr size_t kKeptErrorBytes = 1u << 20;

    explicit GitRunner(Configuration configuration);

    // The first executable "git" along the search entries; looked up on
    // every run, never cached.
    std::optional<std::string> locateGit() const;

    // Standard output of a run that exited with status 0. Standard error is
    // read and discarded. Input, when given, is written to git's standard
    // input, which is then closed; git may exit without reading it all.
    // `onOutput`, when given, is handed the standard output read so far
    // each time more arrives, on the calling thread. `environmentChanges`
    // go over the configured environment for this run.
    GitResult<std::string> runData(const std::vector<std::string> &arguments, const std::string &root,
                                   const std::optional<std::string> &input, std::chrono::milliseconds timeout,
                                   const std::function<void(std::string_view)> &onOutput = {},
                                   const std::map<std::string, std::string> &environmentChanges = {}) const;
    // Standard output handed to `consume` as it is read, on the calling
    // thread, and not kept; standard error is read and discarded. A false
    // return from `consume` ends the run there, which is no failure. True
    // when git ran to its end with status 0, false when `consume` ended it.
    // Input, when given, goes to git's standard input as with runData.
    // `consume` is also handed an empty piece each few milliseconds that
    // git writes nothing, so that it can end a run whose output has not
    // begun (a git that reads all its input before it writes).
    GitResult<bool> runStream(const std::vector<std::string> &arguments, const std::string &directory,
                              std::chrono::milliseconds timeout, const std::function<bool(std::string_view)> &consume,
                              const std::map<std::string, std::string> &environmentChanges = {},
                              const std::optional<std::string> &input = std::nullopt) const;
    // Both output streams as text and the status, whatever the status, also
    // after a time-out. Fails only as Unavailable or Launch. Input, when
    // given, goes to git's standard input as with runData.
    GitResult<GitOutput> run(const std::vector<std::string> &arguments, const std::string &root,
                             std::chrono::milliseconds timeout,
                             const std::optional<std::string> &input = std::nullopt,
                             const std::map<std::string, std::string> &environmentChanges = {}) const;

    const Configuration &configuration() const { return m_configuration; }

private:
    Configuration m_configuration;
};

// The application's git: found along the login-shell search path, run with
// that path and a non-interactive environment. All members are static,
// thread-safe and blocking; callers run them off the main thread.
class GitCommand final {
public:
    GitCommand() = delete;

    // The time-outs that callers pass, by kind of work.
    static constexpr std::chrono::milliseconds kQueryTimeout{5000};     // status, refs, single lookups
    static constexpr std::chrono::milliseconds kBlameTimeout{10000};
    static constexpr std::chrono::milliseconds kBlobTimeout{15000};     // cat-file --batch
    static constexpr std::chrono::milliseconds kHistoryTimeout{20000};  // log, rev-list, numstat
    static constexpr std::chrono::milliseconds kActionTimeout{30000};   // stage, commit, checkout, sync
    static constexpr std::chrono::milliseconds kOperationTimeout{60000}; // continue, skip, abort

    static GitResult<std::string> runData(const std::vector<std::string> &arguments, const std::string &root,
                                          const std::optional<std::string> &input = std::nullopt,
                                          std::chrono::milliseconds timeout = kQueryTimeout,
                                          const std::function<void(std::string_view)> &onOutput = {});
    // `environmentChanges` go over the guarded run's environment.
    static GitResult<bool> runStream(const std::vector<std::string> &arguments, const std::string &root,
                                     std::chrono::milliseconds timeout,
                                     const std::function<bool(std::string_view)> &consume,
                                     const std::optional<std::string> &input = std::nullopt,
                                     const std::map<std::string, std::string> &environmentChanges = {});
    static GitResult<GitOutput> run(const std::vector<std::string> &arguments, const std::string &root,
                                    std::chrono::milliseconds timeout = kActionTimeout,
                                    const std::optional<std::string> &input = std::nullopt);

    // runData with no input and the query time-out, decoded and trimmed of
    // white space; nothing on failure or for an empty answer.
    static std::optional<std::string> runLine(const std::vector<std::string> &arguments, const std::string &root);

    static std::optional<std::string> locateGit();
    // `arguments` as a run in `root` passes them: unchanged for a
    // trusted folder, else with every program a git setting can name
    // switched off, whatever the folder's configuration says
    // (GitFolderTools::guard). Every call above runs through it; a refused
    // run fails to launch.
    static GitGuardedRun guardedRun(const std::vector<std::string> &arguments, const std::string &root);
    // The application's environment with PATH set to the login search path,
    // GIT_TERMINAL_PROMPT=0, GIT_OPTIONAL_LOCKS=0 and GIT_EDITOR=":". Built
    // once.
    static const std::map<std::string, std::string> &environment();
    // The runner every call above uses.
    static const GitRunner &runner();
    // How long a timed-out git gets after SIGTERM to finish its lock files
    // and reflogs before SIGKILL.
    static constexpr std::chrono::milliseconds kKillGrace{2000};

    // While one lives, every call above runs `runner` instead (a stand-in
    // git that hangs or fails, in tests); the one before comes back when it
    // goes. Overrides nest; create and destroy them on one thread.
    class RunnerOverride {
    public:
        explicit RunnerOverride(const GitRunner &runner);
        ~RunnerOverride();
        RunnerOverride(const RunnerOverride &) = delete;
        RunnerOverride &operator=(const RunnerOverride &) = delete;

    private:
        const GitRunner *m_previous;
    };

    // One readable sentence from git's error output, or nothing.
    static std::optional<std::string> errorSummary(std::string_view text);
    // The text to show for a `run` result: nothing for status 0; the
    // failure's message; "git timed out" for a timed-out run (whatever git
    // managed to print); else errorSummary of standard error (or of
    // standard output when standard error is empty), else `fallback`.
    static std::optional<std::string> failureMessage(const GitResult<GitOutput> &result, std::string_view fallback);
    static constexpr std::string_view kTimedOutDetail = "git timed out";
};

} // namespace tamb
