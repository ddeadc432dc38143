#pragma once

#include <memory>

namespace tamb {

class AppModel;
class LSPState;

// Puts git under the workspace trust: every git the application runs may
// start the programs a repository's own settings name (hooks, filters, an
// fsmonitor hook, diff and merge drivers) only in a folder the user
// trusted, and a window whose repository names some asks the workspace
// trust question for its folder. A decision reaches the window's git at
// once: the status, the diffs and blame are read again. Main thread.
void wireWindowGitTrust(const std::shared_ptr<AppModel> &model, const std::shared_ptr<LSPState> &servers);

} // namespace tamb
