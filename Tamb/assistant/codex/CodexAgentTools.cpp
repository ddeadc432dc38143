#include "assistant/codex/CodexAgentTools.h"

#include <mutex>

namespace tamb {

namespace {

std::mutex &toolsLock()
{
    static std::mutex lock;
    return lock;
}

CodexAgentTools &installedTools()
{
    static CodexAgentTools *tools = new CodexAgentTools();
    return *tools;
}

} // namespace

void installCodexAgentTools(CodexAgentTools tools)
{
    std::lock_guard lock(toolsLock());
    installedTools() = std::move(tools);
}

CodexAgentTools codexAgentTools()
{
    std::lock_guard lock(toolsLock());
    return installedTools();
}

} // namespace tamb
