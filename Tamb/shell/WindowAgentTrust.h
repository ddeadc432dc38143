#pragma once

#include <memory>

namespace tamb {

class AppModel;
class LSPState;

// Makes every agent start read the application's workspace trust record
// (one policy for the process; installing it again changes nothing).
void installAgentFolderTrust();

// Puts the coding agents under the workspace trust: every agent the
// application starts in a folder the user has not trusted (chats, the
// catalog probes, codex's threads) runs with the user's own configuration
// only, without the folder's settings, hooks and MCP servers. A window
// whose folder has such settings, and no answer yet, asks the workspace
// trust question when an agent first starts there. The record is read
// whether or not the window starts language servers. Main thread.
void wireWindowAgentTrust(const std::shared_ptr<AppModel> &model, const std::shared_ptr<LSPState> &servers);

} // namespace tamb
