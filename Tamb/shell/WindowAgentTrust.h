#pragma once

#include <memory>

namespace tamb {

class AppModel;
class LSPState;

// Puts the coding agents under the workspace trust: every agent the
// application starts in a folder the user has not trusted (chats, the
// catalog probes, codex's threads) runs with the user's own configuration
// only, without the folder's settings, hooks and MCP servers. A window
// whose folder has such settings, and no answer yet, asks the workspace
// trust question when an agent first starts there. Main thread.
void wireWindowAgentTrust(const std::shared_ptr<AppModel> &model, const std::shared_ptr<LSPState> &servers);

} // namespace tamb
