/*
 * Keeps a table of which agent commands can be run, filled by searching the tool path's folders on
 * a detached thread. refresh copies what the search needs, probe builds a new table, and a block
 * on the main thread stores it and emits changed if it differs. Members are touched only on the
 * main thread, so they need no lock.
 */
#include "agents/AgentCLIAvailability.h"

#include "foundation/ChangedField.h"
#include "foundation/Dispatch.h"
#include "agents/ToolPath.h"

#include <thread>
#include <unistd.h>
#include <sys/stat.h>

namespace tamb {

AgentCLIAvailability &AgentCLIAvailability::shared()
{
    static AgentCLIAvailability *instance = [] {
        // Built without an immediate refresh because refresh copies m_usesToolPath: started from
        // the constructor, the first probe would search the empty path.
        auto *availability = new AgentCLIAvailability(std::string(), false);
        availability->m_usesToolPath = true;
        availability->refresh();
        return availability;
    }();
    return *instance;
}

AgentCLIAvailability::AgentCLIAvailability(std::string searchPath, bool refreshNow) : m_searchPath(std::move(searchPath))
{
    if (refreshNow) refresh();
}

// Tells a result still on its way to the main thread to leave this object alone.
AgentCLIAvailability::~AgentCLIAvailability()
{
    *m_alive = false;
}

AgentCLIAvailability::Status AgentCLIAvailability::status(const AgentCLI &agent) const
{
    auto found = m_statuses.find(agent.executable);
    return found == m_statuses.end() ? Status::unknown() : found->second;
}

// Only a finished search that found nothing counts: before the first probe ends the status is
// Unknown and this gives false.
bool AgentCLIAvailability::isMissing(ProviderKind kind, const std::string &runnerCommand) const
{
    if (!AgentRunner{runnerCommand}.isEmpty()) return false;
    if (kind == ProviderKind::Claude) return false;
    const AgentCLI &agent = kind == ProviderKind::Codex ? AgentCLI::codex() : AgentCLI::claude();
    return status(agent).kind == Status::Kind::Missing;
}

void AgentCLIAvailability::refresh()
{
    if (m_refreshing) return;
    m_refreshing = true;
    const bool usesToolPath = m_usesToolPath;
    const std::string searchPath = m_searchPath;
    std::weak_ptr<bool> alive = m_alive;
    std::thread([this, alive, usesToolPath, searchPath] {
        Table table = probe(usesToolPath ? ToolPath::searchPath() : searchPath);
        runOnMain([this, alive, table = std::move(table)]() mutable {
            auto living = alive.lock();
            // Must precede any member access, as the object may be gone by now.
            if (!living || !*living) return;
            // Cleared before changed is emitted, so a listener can call refresh again.
            m_refreshing = false;
            if (!storeIfChanged(m_statuses, std::move(table))) return;
            changed.emit();
        });
    }).detach();
}

AgentCLIAvailability::Table AgentCLIAvailability::probe(const std::string &searchPath)
{
    const std::vector<std::string> folders = ToolPath::splitEntries(searchPath);
    Table table;
    for (const AgentCLI &agent : AgentCLI::all()) {
        Status status = Status::missing();
        for (const std::string &folder : folders) {
            const std::string candidate = folder + (folder.ends_with('/') ? "" : "/") + agent.executable;
            struct stat info {};
            // stat follows symbolic links, so a link to an executable file counts, while a folder
            // named like the agent does not. The first match wins, as in a PATH lookup.
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
                status = Status::installed(candidate);
                break;
            }
        }
        table[agent.executable] = status;
    }
    return table;
}

} // namespace tamb
