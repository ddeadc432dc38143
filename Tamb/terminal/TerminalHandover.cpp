/*
 * Keeps adopted shells in a table keyed by session id until their sessions ask for them. Adoption
 * fills the table, finishClaiming() starts the hold time, take() removes one shell, and the sweep
 * closes the handles of those left.
 */
#include "terminal/TerminalHandover.h"

#include "agents/ChildHandle.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"

namespace tamb {

TerminalHandover &TerminalHandover::shared()
{
    // Allocated once and never deleted, so its destructor does not run at exit.
    static TerminalHandover *instance = new TerminalHandover();
    return *instance;
}

TerminalHandover::TerminalHandover(Clock *clock) : m_clock(clock ? *clock : Clock::system()) {}

TerminalHandover::~TerminalHandover()
{
    if (m_pendingSweep) m_pendingSweep->cancel();
}

bool TerminalHandover::adopt(AdoptedChild child)
{
    if (child.ended) return false;
    const auto pty = child.handles.find("pty");
    if (pty == child.handles.end() || !pty->second) return false;
    const std::string prefix = keyPrefix();
    // The length check keeps substr() from throwing on a key shorter than the prefix; the rest
    // must parse as a session id.
    if (child.key.size() < prefix.size()) return false;
    const auto session = Uuid::parse(std::string_view(child.key).substr(prefix.size()));
    if (!session) return false;
    // A second shell for the same session replaces the first, whose handles are closed before its
    // entry is overwritten.
    if (auto earlier = m_parked.find(*session); earlier != m_parked.end()) earlier->second.closeHandles();
    m_parked[*session] = std::move(child);
    return true;
}

void TerminalHandover::finishClaiming()
{
    if (m_parked.empty()) return;
    Log::terminal().info("claimed " + std::to_string(m_parked.size()) + " shell(s) from the previous app session");
    std::weak_ptr<bool> alive = m_alive;
    m_pendingSweep = m_clock.schedule(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(unclaimedHoldSeconds)),
                                      mainQueue(), [this, alive] {
                                          if (alive.lock()) hangUpUnclaimed();
                                      });
}

bool TerminalHandover::hasParked(const Uuid &session) const { return m_parked.count(session) != 0; }

std::vector<TerminalHandover::Parked> TerminalHandover::parked() const
{
    std::vector<Parked> shells;
    for (const auto &[session, child] : m_parked) {
        // The record reads "shell=<path>|cwd=<folder>" (TerminalSession::holdMeta).
        std::optional<std::string> directory;
        // The 5 is the length of "|cwd=". In "shell=/bin/zsh|cwd=/tmp" the marker is at 14, so the
        // folder starts at 19; an empty folder counts as none.
        if (const size_t at = child.meta.find("|cwd="); at != std::string::npos && at + 5 < child.meta.size())
            directory = child.meta.substr(at + 5);
        shells.push_back({session, std::move(directory)});
    }
    return shells;
}

std::optional<AdoptedChild> TerminalHandover::take(const Uuid &session)
{
    auto found = m_parked.find(session);
    if (found == m_parked.end()) return std::nullopt;
    AdoptedChild child = std::move(found->second);
    m_parked.erase(found);
    // A process id can be reused, so the start time must match too. The entry is already erased
    // here, so a failed take cannot be repeated.
    if (!isSameProcessAt(child.pid, child.start)) {
        child.closeHandles();
        return std::nullopt;
    }
    return child;
}

void TerminalHandover::hangUpUnclaimed()
{
    // Runs once: if it was called directly before the timer fired, the timer's call does nothing.
    if (m_swept) return;
    m_swept = true;
    if (m_parked.empty()) return;
    Log::terminal().info("hanging up " + std::to_string(m_parked.size()) + " unclaimed shell(s)");
    for (auto &[session, child] : m_parked) child.closeHandles();
    m_parked.clear();
}

} // namespace tamb
