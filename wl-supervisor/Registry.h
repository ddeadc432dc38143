#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

namespace wlsupervisor {

// One recorded child of the application. The keeper owns every descriptor
// in `descriptors` and closes each exactly once.
struct Registration {
    pid_t pid = 0;
    pid_t pgid = 0;
    double start = 0;              // seconds since 1970, microsecond fraction
    std::optional<std::string> key;
    bool hold = false;             // "hold" rather than "killOnDetach"
    std::optional<std::string> meta;
    double holdSeconds = 0;
    std::map<std::string, int> descriptors;   // role -> descriptor
    std::map<std::string, std::string> buffered; // role -> output held
    bool lossy = false;
    bool ended = false;
    bool claimed = false;

    // The roles other than "stdin", in ascending order: what the hold polls.
    std::vector<std::string> outputRoles() const;
    size_t bufferedTotal() const;
    std::string keyOrPlaceholder() const { return key ? *key : std::string("?"); }
};

// The kernel's start time of `pid` in seconds since 1970; nothing when there
// is no such process.
std::optional<double> processStartTime(pid_t pid);
// The registration still denotes the process it was made for: the pid's
// start time is present and within 0.000001 s of the recorded one.
bool stillDenotesProcess(const Registration &registration);
void closeDescriptors(Registration &registration);

// The keeper's memory of the application's children, by pid.
class Registry {
public:
    explicit Registry(int pruneInterval = 256) : m_pruneInterval(pruneInterval) {}
    ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    // Replaces (closing its descriptors) any registration under the same
    // pid; prunes once every pruneInterval recordings.
    void record(Registration registration);
    // Closes and forgets the pid's registration; false when none.
    bool release(pid_t pid);
    void pruneDeadRegistrations();

    Registration *find(pid_t pid);
    std::map<pid_t, Registration> &all() { return m_registrations; }
    // Policy "hold" and not yet claimed, in table order.
    std::vector<Registration *> heldUnclaimed();
    std::vector<Registration *> unheld();

    int registered() const { return m_registered; }
    int sinceLastPrune() const { return m_sinceLastPrune; }
    size_t size() const { return m_registrations.size(); }

private:
    std::map<pid_t, Registration> m_registrations;
    int m_registered = 0;
    int m_sinceLastPrune = 0;
    int m_pruneInterval;
};

// Ends the listed children: SIGTERM to each still-identical process (its
// group when it still leads the group it was registered with), up to `grace`
// seconds of 50 ms checks, then SIGKILL for those still there. Closes every
// listed registration's descriptors. Blocking.
void terminateRegistrations(const std::vector<Registration *> &registrations, std::string_view reason, double grace = 2.0);

} // namespace wlsupervisor
