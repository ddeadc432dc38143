#include "shell/WindowAgentTrust.h"

#include "agents/AgentFolderTrust.h"
#include "foundation/Dispatch.h"
#include "foundation/PathComponents.h"
#include "language/LSPState.h"
#include "language/WorkspaceTrustStore.h"
#include "shell/WindowGitTrust.h"
#include "shell/WindowLanguageServers.h"
#include "workspace/AppModel.h"

#include <utility>
#include <vector>

namespace tamb {

namespace {

struct AskingWindow {
    std::weak_ptr<AppModel> model;
    std::weak_ptr<LSPState> servers;
};

// Main thread only.
std::vector<AskingWindow> &askingWindows()
{
    static std::vector<AskingWindow> windows;
    return windows;
}

// The question for the workspace of the window that holds `folder`, once
// per run (an answer already given is never asked again).
void askAboutFolder(const std::string &folder)
{
    std::erase_if(askingWindows(), [](const AskingWindow &window) { return window.model.expired() || window.servers.expired(); });
    for (const AskingWindow &window : askingWindows()) {
        const auto model = window.model.lock();
        const auto servers = window.servers.lock();
        if (!model || !servers || !model->workspaceRoot()) continue;
        const std::string root = standardizedPath(*model->workspaceRoot());
        if (root != folder && !isPathBelow(folder, root)) continue;
        servers->askWorkspaceTrustOnce(root);
        return;
    }
}

} // namespace

void installAgentFolderTrust()
{
    // The application's one record, read afresh on every agent start: an
    // answer given in any window starts the next agent as it says.
    AgentFolderTrust::setPolicy([store = applicationWorkspaceTrust()](const std::string &folder) {
        const std::string at = absoluteStandardizedPath(folder);
        if (workspaceTrustsDirectory(*store, at)) return true;
        // Not trusted: the agent starts without the folder's settings. A
        // folder that has some and was never asked about gets the
        // question; an answer starts the next agent as it says.
        if (!store->decision(at) && !AgentFolderTrust::settingsFiles(at).empty()) runOnMain([at] { askAboutFolder(at); });
        return false;
    });
}

void wireWindowAgentTrust(const std::shared_ptr<AppModel> &model, const std::shared_ptr<LSPState> &servers)
{
    // Whatever else the window runs (language servers may be off): its
    // agents read the record.
    installAgentFolderTrust();
    if (!servers) return;
    askingWindows().push_back(AskingWindow{model, servers});
    // The answer recorded, what shows the folder's agent settings reads
    // them again.
    servers->workspaceTrustChangedHandlers.push_back([](const std::string &workspace) { AgentFolderTrust::decided().emit(workspace); });
}

} // namespace tamb
