#pragma once

#include "agents/SupervisorClaimant.h"
#include "foundation/Uuid.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class Clock;
class WorkItem;

// The claimant of held terminal shells at launch: parks each shell that
// the previous instance's keeper handed over under its session id until
// the restored session with that id takes it back; shells nobody takes
// within 60 s are hung up (their pseudo-terminal's master side is closed).
// Main thread only.
class TerminalHandover final : public SupervisorClaimant {
public:
    static constexpr double unclaimedHoldSeconds = 60;

    static TerminalHandover &shared();
    explicit TerminalHandover(Clock *clock = nullptr);
    ~TerminalHandover() override;

    std::string keyPrefix() const override { return "terminal:"; }
    SupervisorRefusal refusal() const override { return SupervisorRefusal::hangUp; }
    std::vector<SupervisorOffer> choose(const std::vector<SupervisorOffer> &offers) override { return offers; }
    bool adopt(AdoptedChild child) override;
    void finishClaiming() override;

    bool hasParked(const Uuid &session) const;
    // The shells parked now, each by its session and the folder its shell
    // was last in (from the keeper's record), in session order.
    struct Parked {
        Uuid session;
        std::optional<std::string> directory;
    };
    std::vector<Parked> parked() const;
    // The parked shell, removed from the table; nothing when none is parked
    // or its process no longer has the recorded start time (its handles are
    // then closed).
    std::optional<AdoptedChild> take(const Uuid &session);
    void hangUpUnclaimed();

    size_t parkedCount() const { return m_parked.size(); }
    bool swept() const { return m_swept; }

private:
    Clock &m_clock;
    std::map<Uuid, AdoptedChild> m_parked;
    bool m_swept = false;
    std::shared_ptr<WorkItem> m_pendingSweep;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb
