#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Date.h"

namespace tamb {

class Clock;
class DefaultsStore;
class DispatchQueue;
class WorkItem;

// How a clone task runs; the defaults are the application's.
struct GitCloneOptions {
    DispatchQueue *callbackQueue = nullptr; // main queue when null
    DispatchQueue *watchdogQueue = nullptr; // the compute queue when null
    Clock *clock = nullptr;                 // system clock when null
    std::chrono::seconds stallLimit{120};
    std::chrono::milliseconds killGrace{2000};
    std::optional<std::string> git; // the git to run; GitCommand::locateGit() when absent
};

// One `git clone` in the background. Git never asks for anything (no
// prompts, no askpass, ssh in batch mode) and may fetch only over https,
// http, ssh, git and file. It runs as the leader of its own process group:
// cancel and the watchdog end the whole group (SIGTERM, then SIGKILL after
// a grace), so a helper such as ssh cannot keep the clone alive.
//
// The destination folder is created by the task itself, exclusively, before
// git starts; every clean-up removes only that folder. Handlers run on the
// callback queue (the main queue unless told otherwise).
class GitCloneTask final : public std::enable_shared_from_this<GitCloneTask> {
public:
    using Options = GitCloneOptions;
    using Progress = std::function<void(const std::string &phase, std::optional<double> fraction)>;
    // Nothing on success, else the text to show. Not called after cancel.
    using Completion = std::function<void(const std::optional<std::string> &message)>;

    static std::shared_ptr<GitCloneTask> create(std::string remote, std::string destination, Options options = GitCloneOptions());
    ~GitCloneTask();

    // Call once. Handlers run on the callback queue; progress never after
    // the completion.
    void start(Progress progress, Completion completion);
    // Any thread, any number of times; the first call ends git.
    void cancel();

    const std::string &remote() const { return m_remote; }
    const std::string &destination() const { return m_destination; }

    // Message for a clone ended by the watchdog.
    static std::string stallMessage(std::chrono::seconds limit);

    // What the user typed, as a clone source; nothing when it cannot be one.
    static std::optional<std::string> cloneURL(std::string_view text);
    static std::string repositoryName(std::string_view source);
    // parent/name, or parent/name-2, -3, ... : the first that does not exist.
    static std::string uniqueDestination(const std::string &parent, std::string_view source);
    // The "Clones" folder of the application's storage; created once.
    static std::optional<std::string> clonesFolder();

    // The record of finished clones (path -> date) kept in `store` under
    // kEphemeralClonesKey, and the launch sweep of the expired ones.
    static constexpr std::string_view kEphemeralClonesKey = "ephemeralClones";
    static constexpr double kEphemeralLifetime = 604800; // seconds
    static void recordEphemeral(const std::string &root, Date date, DefaultsStore &store);
    static std::vector<std::string> expiredEphemeral(const std::set<std::string> &keep, Date now,
                                                     const DefaultsStore &store);
    // The launch sweep's halves, run apart because the store may go while
    // the clones are looked at: the deletion of each expired clone that
    // still lies directly in the clones folder and holds no work (blocking;
    // reads no store; false, with nothing looked at, without a clones
    // folder), and the record's forgetting of every expired entry.
    static bool deletePristine(const std::vector<std::string> &expired, const std::optional<std::string> &clonesFolder);
    static void forgetEphemeral(const std::vector<std::string> &paths, DefaultsStore &store);
    // A clone holding nothing of the user's: its own repository, no change,
    // no untracked or ignored file, no stash, nothing its upstream lacks and
    // no branch with commits on no remote. Blocking.
    static bool isPristine(const std::string &root);

    struct ProgressLine {
        std::string phase;
        std::optional<double> fraction;
        friend bool operator==(const ProgressLine &, const ProgressLine &) = default;
    };
    static std::optional<ProgressLine> progressLine(std::string_view line);
    static std::string failureText(std::string_view tail, int status);
    // Lines at CR, LF and CR LF, empty lines dropped.
    static std::vector<std::string_view> splitLines(std::string_view text);
    // The schemes git may use (GIT_ALLOW_PROTOCOL).
    static constexpr std::string_view kAllowedProtocols = "https:http:ssh:git:file";

private:
    GitCloneTask(std::string remote, std::string destination, Options options);
    void run(int errorDescriptor, int pid, int group, Progress progress, Completion completion);
    void armWatchdog();
    void stop(bool stalled);
    void post(std::function<void()> work);

    const std::string m_remote;
    const std::string m_destination;
    const Options m_options;
    std::mutex m_lock;
    bool m_started = false;
    bool m_cancelled = false;
    bool m_stalled = false;
    int m_pid = -1;   // while git runs
    int m_group = -1; // git's process group while git is unreaped
    std::chrono::steady_clock::time_point m_terminatedAt;
    bool m_terminated = false;
    std::shared_ptr<WorkItem> m_watchdog;
};

} // namespace tamb
