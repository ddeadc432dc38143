/*
 * Keeps one process-wide set of agent tools behind a lock.
 */
#include "assistant/codex/CodexAgentTools.h"

#include "foundation/LockedValue.h"

namespace tamb {

namespace {

LockedValue<CodexAgentTools> &installedTools()
{
    // Never deleted, so threads still running during exit can use it.
    static auto *tools = new LockedValue<CodexAgentTools>();
    return *tools;
}

} // namespace

void installCodexAgentTools(CodexAgentTools tools) { installedTools().set(std::move(tools)); }

CodexAgentTools codexAgentTools() { return installedTools().get(); }

} // namespace tamb
