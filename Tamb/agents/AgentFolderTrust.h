#pragma once

#include "foundation/Observable.h"

#include <functional>
#include <string>
#include <vector>

namespace tamb {

// Whether an agent started in a folder may take the folder's own agent
// configuration: the settings files that name hooks (commands the agent
// runs at session start, on every prompt, around each tool), MCP servers
// (commands it starts) and the rest of what the project asks of it. A
// folder just cloned is someone else's: until the user trusts it, every
// agent the application starts there runs with the user's own
// configuration only. The application installs the answer once, from the
// workspace trust record; without one no folder is trusted.
//
// Threads: any. The policy is installed at start-up, before agents run.
struct AgentFolderTrust {
    using Policy = std::function<bool(const std::string &folder)>;
    static void setPolicy(Policy policy);
    static bool trusts(const std::string &folder);

    // Told, on the main thread, of the folder the user has just answered
    // for (the application emits it once the answer is recorded): what was
    // read of the folder's agent configuration before may be stale.
    static Signal<std::string> &decided();

    // The files of `folder` (relative to it, in a fixed order) through
    // which it configures claude or codex: what the trust question names.
    static std::vector<std::string> settingsFiles(const std::string &folder);
    // Every path that list is taken from.
    static const std::vector<std::string> &settingsFileNames();
};

} // namespace tamb
