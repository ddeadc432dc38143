#include "agents/AgentFolderTrust.h"

#include <filesystem>
#include <memory>
#include <mutex>

namespace tamb {

namespace {

std::mutex &policyLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<const AgentFolderTrust::Policy> &installedPolicy()
{
    static std::shared_ptr<const AgentFolderTrust::Policy> policy;
    return policy;
}

} // namespace

void AgentFolderTrust::setPolicy(Policy policy)
{
    std::lock_guard guard(policyLock());
    installedPolicy() = policy ? std::make_shared<const Policy>(std::move(policy)) : nullptr;
}

bool AgentFolderTrust::trusts(const std::string &folder)
{
    std::shared_ptr<const Policy> policy;
    {
        std::lock_guard guard(policyLock());
        policy = installedPolicy();
    }
    // Asked outside the lock: the policy may read its own record (and ask
    // the user) without holding up another thread's launch.
    return policy && (*policy)(folder);
}

Signal<std::string> &AgentFolderTrust::decided()
{
    static Signal<std::string> signal;
    return signal;
}

const std::vector<std::string> &AgentFolderTrust::settingsFileNames()
{
    // claude: the shared and the local project settings (hooks, MCP
    // approvals, environment, permissions) and the project's MCP servers;
    // codex: the project layer of its configuration and its hooks.
    static const std::vector<std::string> names = {".claude/settings.json", ".claude/settings.local.json", ".mcp.json",
                                                   ".codex/config.toml", ".codex/hooks.json"};
    return names;
}

std::vector<std::string> AgentFolderTrust::settingsFiles(const std::string &folder)
{
    std::vector<std::string> found;
    for (const std::string &name : settingsFileNames()) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(folder + "/" + name, error))) found.push_back(name);
    }
    return found;
}

} // namespace tamb
