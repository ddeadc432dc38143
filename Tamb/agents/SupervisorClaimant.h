#pragma once

#include "agents/FileHandle.h"

#include <map>
#include <memory>
#include <string>
#include <vector>
#include <sys/types.h>

namespace tamb {

class ChildProcesses;

// One session the previous instance's keeper holds, shown to a claimant.
struct SupervisorOffer {
    std::string key;
    std::string meta; // what the claimant's predecessor stored; "" when none
    friend bool operator==(const SupervisorOffer &, const SupervisorOffer &) = default;
};

// What happens to a session a claimant received and then declined.
enum class SupervisorRefusal {
    terminate, // SIGTERM to the process (its group when it leads one), then close
    hangUp,    // only close the descriptors (a shell sees a hang-up)
};

// One session received from the keeper.
struct AdoptedChild {
    std::string key;
    pid_t pid = 0;
    double start = 0; // kernel start time as registered, seconds since 1970
    std::string meta;
    bool ended = false; // the keeper saw the end of its output
    bool lossy = false; // the keeper dropped some of its output
    std::map<std::string, std::shared_ptr<FileHandle>> handles; // role -> received descriptor
    std::map<std::string, std::string> buffered;                 // role -> output held meanwhile (non-empty only)

    // Close errors are ignored.
    void closeHandles();
    // Held again with this instance's keeper, so it survives the next
    // restart too (hold 30 s, the descriptors of `handles`).
    void registerWith(ChildProcesses &registry, const std::string &registrationKey, const std::string &registrationMeta,
                      const std::string &label) const;
};

// A part of the application that takes held sessions back at launch
// (terminal shells, Codex servers, Claude sessions). Called on the
// launching thread, outside the hand-over's lock.
class SupervisorClaimant {
public:
    virtual ~SupervisorClaimant() = default;
    // The keys that belong to this claimant start with this.
    virtual std::string keyPrefix() const = 0;
    virtual SupervisorRefusal refusal() const = 0;
    // Given the offers with its prefix in ascending key order, the ones to
    // claim, in claiming order.
    virtual std::vector<SupervisorOffer> choose(const std::vector<SupervisorOffer> &offers) = 0;
    // True: the claimant keeps the child and owns its handles.
    virtual bool adopt(AdoptedChild child) = 0;
    // Once, after the last claim (also when nothing was chosen).
    virtual void finishClaiming() = 0;
};

} // namespace tamb
