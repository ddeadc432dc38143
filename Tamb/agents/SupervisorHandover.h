#pragma once

#include "agents/SupervisorClaimant.h"
#include "agents/SupervisorRendezvous.h"

#include "wire/LineFramer.h"
#include "wire/WireMessage.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// The launch-time claim of sessions that the previous instance left with
// its keeper: connect over the rendezvous socket, list, offer each session
// to the claimants, receive the chosen ones' descriptors and held output,
// let each claimant adopt or decline, then say goodbye (the keeper ends
// whatever was not claimed). Blocking; every read waits at most 5 s.
class SupervisorHandover {
public:
    static constexpr int protocolVersion = 2;
    // No role buffers more than this in the keeper; a larger count is a
    // broken stream, not something to allocate for.
    static constexpr int64_t maximumBufferedBytesPerRole = 8388608;

    static SupervisorHandover &shared();
    explicit SupervisorHandover(SupervisorRendezvous rendezvous);
    ~SupervisorHandover();
    SupervisorHandover(const SupervisorHandover &) = delete;
    SupervisorHandover &operator=(const SupervisorHandover &) = delete;

    // The whole exchange, claimants in the given order. Only the first call
    // in a process does anything.
    void claimSessions(const std::vector<SupervisorClaimant *> &claimants);

    // True when a predecessor was reached and holds at least one session.
    bool connect();
    std::vector<SupervisorOffer> offers(std::string_view keyPrefix);
    std::optional<AdoptedChild> claim(const std::string &key);
    void bye();

private:
    // The next reply line; descriptors that arrive meanwhile are kept in
    // `descriptors` when given, closed otherwise.
    std::optional<std::string> readLine(std::vector<int> *descriptors);
    std::optional<std::string> readBytes(int64_t count);
    bool sendRequest(const wire::Json &request);
    void closeConnection(); // lock held

    SupervisorRendezvous m_rendezvous;
    std::mutex m_lock;
    int m_socket = -1;
    wire::LineFramer m_framer{wire::LineFramer::defaultCap};
    std::map<std::string, wire::WireMessage> m_available;
    bool m_connected = false;
};

} // namespace tamb
