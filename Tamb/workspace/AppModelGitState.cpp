// After git changed the repository under the window (a commit, a pull, a
// branch switch, or simply coming back to the window), every view of git
// state catches up in one pass.

#include "workspace/AppModel.h"

#include "workspace-tools/FileNode.h"

namespace tamb {

void AppModel::refreshGitState()
{
    if (m_restoring) return;
    // A watched folder that holds its own .git reports its files' changes
    // through the watcher, which refreshes them itself.
    const std::optional<std::string> ownedPrefix =
        watchedRootOwnsItsGitDir && m_root ? std::optional(m_root->url + "/") : std::nullopt;
    const auto refreshedByWatcher = [&](const std::optional<std::string> &url) {
        return ownedPrefix && url && url->starts_with(*ownedPrefix);
    };

    std::vector<std::shared_ptr<EditorTab>> front;
    for (const auto &pane : m_panes) {
        auto tab = pane->activeTab();
        if (!tab) continue;
        if (refreshedByWatcher(pane->urlForTab(*tab))) continue;
        front.push_back(std::move(tab));
    }
    if (hooks.reloadGitBaselines) hooks.reloadGitBaselines(front);
    if (hooks.refreshInlineBlame)
        for (const auto &tab : front) hooks.refreshInlineBlame(tab);
    if (hooks.loadDiff)
        for (const auto &pane : std::vector(m_panes))
            for (const auto &tab : std::vector(pane->tabs())) {
                if (tab->kind != TabKind::Diff) continue;
                if (refreshedByWatcher(tab->fileURL())) continue;
                hooks.loadDiff(tab);
            }
    refreshGitFileStatus();
}

} // namespace tamb
