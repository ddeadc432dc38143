#include "shell/WindowGitTrust.h"

#include "foundation/PathComponents.h"
#include "git/GitFolderTools.h"
#include "git/pane/GitPaneState.h"
#include "language/LSPState.h"
#include "language/WorkspaceTrustStore.h"
#include "workspace/AppModel.h"

namespace tamb {

bool workspaceTrustsDirectory(const WorkspaceTrustStore &store, const std::string &directory)
{
    const std::string start = absoluteStandardizedPath(directory);
    for (std::string at = start;; at = parentFolder(at)) {
        if (const std::optional<bool> decided = store.decision(at)) return *decided;
        if (at == "/") break;
    }
    bool trusted = false;
    for (const auto &[workspace, decided] : store.decisions())
        if (isPathBelow(workspace, start)) {
            if (!decided) return false;
            trusted = true;
        }
    return trusted;
}

void wireWindowGitTrust(const std::shared_ptr<AppModel> &model, const std::shared_ptr<LSPState> &servers)
{
    // Every window the application wires has its servers, and they hold
    // the application's record. Without them (a host wiring a window of
    // its own) git still runs guarded: with no policy installed no folder
    // counts as trusted. Only the question is missing there, as there is
    // no record to keep its answer in.
    if (!servers || !servers->workspaceTrust()) return;
    // One record for the whole application, as for the language servers:
    // installed once, read by every git run of every window.
    static const bool installed = [store = servers->workspaceTrust()] {
        GitFolderTools::setTrustPolicy([store](const std::string &directory) { return workspaceTrustsDirectory(*store, directory); });
        return true;
    }();
    (void)installed;
    const std::weak_ptr<LSPState> weakServers = servers;
    model->hooks.gitFolderHasPrograms = [weakServers, weakModel = std::weak_ptr<AppModel>(model)](const std::string &) {
        const auto held = weakServers.lock();
        const auto owner = weakModel.lock();
        if (!held || !owner || !owner->workspaceRoot()) return;
        // The question names the workspace, as it does for its language
        // servers and formatters: one answer covers both.
        held->askWorkspaceTrustOnce(standardizedPath(*owner->workspaceRoot()));
    };
    servers->workspaceTrustChangedHandlers.push_back([weakModel = std::weak_ptr<AppModel>(model)](const std::string &) {
        if (const auto held = weakModel.lock()) {
            held->git().refreshGitState();
            held->gitPane().refresh();
        }
    });
}

} // namespace tamb
