#pragma once

#include <memory>
#include <string>

namespace tamb {

class AppModel;
class LSPState;
class WorkspaceTrustStore;

// Whether `directory` may run its folder's programs, by the trust record:
// the nearest decided folder at or above it rules. A repository whose top
// lies above the workspace (a workspace in a subfolder) runs git from
// there: it counts as trusted when the workspaces decided inside it were
// all trusted.
bool workspaceTrustsDirectory(const WorkspaceTrustStore &store, const std::string &directory);

// Puts git under the workspace trust: every git the application runs may
// start the programs a repository's own settings name (hooks, filters, an
// fsmonitor hook, diff and merge drivers) only in a folder the user
// trusted, and a window whose repository names some asks the workspace
// trust question for its folder. A decision reaches the window's git at
// once: the status, the diffs and blame are read again. Main thread.
void wireWindowGitTrust(const std::shared_ptr<AppModel> &model, const std::shared_ptr<LSPState> &servers);

} // namespace tamb
