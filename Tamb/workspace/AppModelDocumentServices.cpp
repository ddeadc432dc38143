// What follows a document through its life besides its text: the git
// baseline and change marks of its tab, and the language services (servers,
// lint, navigation) told of its opening, edits, saving and closing.

#include "workspace/AppModel.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "git/GitBlobBatch.h"

namespace tamb {

void AppModel::reloadGitBaseline(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab || tab->kind != TabKind::Document) return;
    auto holder = paneContaining(*tab);
    const std::optional<std::string> url = holder ? holder->urlForTab(*tab) : tab->fileURL();
    const bool binary = holder && holder->isActive(*tab) ? holder->isBinary() : tab->isBinary;
    if (!url || binary) {
        tab->gitBaseline.reset();
        tab->setGitDiff(DocumentGitDiff::withHunks(tab->gitDiff() ? &*tab->gitDiff() : nullptr, {}));
        tab->setGitDiffOnDisk(false);
        return;
    }
    std::weak_ptr<AppModel> weak = weak_from_this();
    std::weak_ptr<EditorTab> weakTab = tab;
    auto main = m_services.mainQueue->handle();
    const std::string path = *url;
    m_services.backgroundQueue->async([weak, weakTab, main, path] {
        const auto baselines = GitBlobBatch::headBlobs({path});
        const auto found = baselines.find(path);
        GitBaseline baseline = found != baselines.end() ? found->second : GitBaseline::untracked();
        DispatchQueue::asyncIfAlive(main, [weak, weakTab, path, baseline = std::move(baseline)] {
            auto model = weak.lock();
            auto tab = weakTab.lock();
            if (!model || !tab) return;
            auto holder = model->paneContaining(*tab);
            // The tab moved on to another file while git was read.
            if (!holder || holder->urlForTab(*tab) != path) return;
            tab->gitBaseline = baseline;
            model->recomputeGitDiff(tab);
        });
    });
}

void AppModel::recomputeGitDiff(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab || !tab->gitBaseline) return;
    auto holder = paneContaining(*tab);
    if (!holder) return;
    const GitBaseline &baseline = *tab->gitBaseline;
    std::vector<GitHunk> hunks;
    // Only a committed file has a base to mark against; a file outside any
    // repository, or not yet in one, shows no marks.
    if (baseline.kind == GitBaseline::Kind::Blob && hooks.lineChangeRuns)
        hunks = hooks.lineChangeRuns(baseline.text, holder->textForTab(*tab));
    tab->setGitDiff(DocumentGitDiff::withHunks(tab->gitDiff() ? &*tab->gitDiff() : nullptr, std::move(hunks)));
    const std::string &saved = holder->isActive(*tab) ? holder->savedText() : tab->savedText;
    tab->setGitDiffOnDisk(baseline.kind == GitBaseline::Kind::Blob && saved != baseline.text);
}

void AppModel::refreshGitDiffs(const std::string &url)
{
    const std::string wanted = canonicalURL(url);
    for (const auto &pane : m_panes)
        for (const auto &tab : pane->tabs()) {
            if (tab->kind != TabKind::Document) continue;
            const auto shown = pane->urlForTab(*tab);
            const bool binary = pane->isActive(*tab) ? pane->isBinary() : tab->isBinary;
            if (shown && !binary && canonicalURL(*shown) == wanted) recomputeGitDiff(tab);
        }
}

bool AppModel::scheduleGitDiffRefresh(const std::shared_ptr<EditorPane> &pane)
{
    if (!pane) return false;
    auto &pending = m_gitDiffRefreshes[pane->id];
    if (pending) pending->cancel();
    std::weak_ptr<AppModel> weak = weak_from_this();
    std::weak_ptr<EditorPane> weakPane = pane;
    pending = m_services.mainQueue->asyncAfter(gitDiffRefreshDelay, [weak, weakPane] {
        auto model = weak.lock();
        auto refreshed = weakPane.lock();
        if (!model || !refreshed) return;
        model->m_gitDiffRefreshes.erase(refreshed->id);
        if (auto tab = refreshed->activeTab()) model->recomputeGitDiff(tab);
    }, m_services.clock);
    return true;
}

void AppModel::documentOpened(const std::shared_ptr<EditorPane> &pane)
{
    if (!pane) return;
    auto tab = pane->activeTab();
    if (!tab || tab->kind != TabKind::Document) return;
    reloadGitBaseline(tab);
    if (pane->openedURL() && !pane->isBinary() && hooks.languageDocumentOpened)
        hooks.languageDocumentOpened(*pane->openedURL(), pane->text());
}

void AppModel::documentSaved(const std::shared_ptr<EditorPane> &pane, const std::string &url)
{
    if (pane && hooks.languageDocumentSaved) hooks.languageDocumentSaved(url, pane->text());
    if (auto search = std::dynamic_pointer_cast<WorkspaceSearchFeature>(features.workspaceSearch); search && pane)
        search->noteFileSaved(canonicalURL(url), pane->text());
    refreshGitDiffs(url);
}

void AppModel::documentClosed(const EditorTab &tab, const std::optional<std::string> &url)
{
    if (tab.kind != TabKind::Document || !url || !hooks.languageDocumentClosed) return;
    const std::string closed = canonicalURL(*url);
    for (const auto &pane : m_panes)
        for (const auto &other : pane->tabs()) {
            const auto shown = pane->urlForTab(*other);
            if (other.get() != &tab && shown && canonicalURL(*shown) == closed) return; // still shown elsewhere
        }
    hooks.languageDocumentClosed(*url);
}

} // namespace tamb
