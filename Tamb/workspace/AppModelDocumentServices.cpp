// What follows a document through its life besides its text: the git
// baseline and change marks of its tab, and the language services (servers,
// lint, navigation) told of its opening, edits, saving and closing.

#include "workspace/AppModel.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "git/GitBlobBatch.h"

#include <algorithm>

namespace tamb {

const std::string &AppModel::liveSavedText(const EditorTab &tab) const
{
    for (const auto &pane : m_panes)
        if (pane->isActive(tab)) return pane->savedText();
    return tab.savedText;
}

void AppModel::applyGitHunks(std::vector<GitHunk> hunks, EditorTab &tab)
{
    tab.setGitDiff(DocumentGitDiff::withHunks(tab.gitDiff() ? &*tab.gitDiff() : nullptr, std::move(hunks)));
}

void AppModel::reloadGitBaseline(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab || tab->kind != TabKind::Document) return;
    reloadGitBaselines({tab});
}

void AppModel::reloadGitBaselines(const std::vector<std::shared_ptr<EditorTab>> &tabs)
{
    std::vector<std::pair<Uuid, std::string>> work;
    std::vector<std::string> paths;
    for (const auto &tab : tabs) {
        if (!tab || tab->kind != TabKind::Document) continue;
        auto holder = paneContaining(*tab);
        const std::optional<std::string> url = holder ? holder->urlForTab(*tab) : tab->fileURL();
        const bool binary = holder && holder->isActive(*tab) ? holder->isBinary() : tab->isBinary;
        if (!url || binary) {
            // Nothing to compare a binary or unnamed document with: no git
            // run, no marks.
            tab->gitBaseline = GitBaseline::notRepo();
            if (!tab->gitDiff() || !tab->gitDiff()->hunks.empty()) applyGitHunks({}, *tab);
            tab->setGitDiffOnDisk(false);
            continue;
        }
        work.emplace_back(tab->id, *url);
        paths.push_back(*url);
    }
    if (work.empty()) return;
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto main = m_services.mainQueue->handle();
    // The old baselines and marks stay until the answer arrives.
    gitQueue().async([weak, main, work = std::move(work), paths = std::move(paths)] {
        std::map<std::string, GitBaseline> baselines = GitBlobBatch::headBlobs(paths);
        DispatchQueue::asyncIfAlive(main, [weak, work, baselines = std::move(baselines)] {
            auto model = weak.lock();
            if (!model) return;
            for (const auto &[id, path] : work) {
                auto tab = model->tab(id);
                if (!tab) continue;
                auto holder = model->paneContaining(*tab);
                // The tab moved on to another file while git was read.
                const std::optional<std::string> url = holder ? holder->urlForTab(*tab) : tab->fileURL();
                if (url != path) continue;
                const auto found = baselines.find(path);
                tab->gitBaseline = found != baselines.end() ? found->second : GitBaseline::notRepo();
                model->recomputeGitDiff(tab);
            }
        });
    });
}

bool AppModel::recomputeGitDiff(const std::shared_ptr<EditorTab> &tab, const std::string &text)
{
    return compareWithGitBaseline(tab, &text, {});
}

bool AppModel::recomputeGitDiff(const std::shared_ptr<EditorTab> &tab)
{
    // Without a baseline there is nothing to compare, and no text to read.
    if (!tab || !tab->gitBaseline || tab->gitBaseline->kind != GitBaseline::Kind::Blob || !hooks.lineChangeRuns)
        return compareWithGitBaseline(tab, nullptr, {});
    for (const auto &pane : m_panes) {
        if (!pane->isActive(*tab)) continue;
        // UTF-8 takes at least a byte a unit, so a text this long is compared
        // off the main thread anyway: it is written out there as well.
        const std::optional<std::size_t> units = pane->unwrittenUnits();
        if ((units && *units > kGitDiffInlineBytes) || pane->heldText())
            return compareWithGitBaseline(tab, nullptr, pane->textForWorker());
        const std::string &text = pane->text();
        if (text.size() > kGitDiffInlineBytes) return compareWithGitBaseline(tab, nullptr, pane->textForWorker());
        return recomputeGitDiff(tab, text);
    }
    // A background tab's text: a held one is written out on the worker from
    // its snapshot, a large one read there from its shared bytes.
    if (tab->text.isHeld() || tab->text.size() > kGitDiffInlineBytes)
        return compareWithGitBaseline(tab, nullptr, tab->text.forWorker());
    return recomputeGitDiff(tab, tab->text.str());
}

bool AppModel::compareWithGitBaseline(const std::shared_ptr<EditorTab> &tab, const std::string *text,
                                      std::function<std::shared_ptr<const std::string>()> readLater)
{
    if (!tab) return true;
    if (!tab->gitBaseline || tab->gitBaseline->kind != GitBaseline::Kind::Blob) {
        applyGitHunks({}, *tab);
        tab->setGitDiffOnDisk(false);
        return true;
    }
    const std::string &base = tab->gitBaseline->text;
    tab->setGitDiffOnDisk(base != liveSavedText(*tab));
    // The newest comparison of each tab wins; another tab's comparison never
    // stops this one's from landing.
    const int64_t token = ++m_gitDiffGen;
    m_gitDiffTokens[tab->id] = token;
    if (!hooks.lineChangeRuns) {
        applyGitHunks({}, *tab);
        return true;
    }
    if (text && std::max(base.size(), text->size()) <= kGitDiffInlineBytes) {
        applyGitHunks(hooks.lineChangeRuns(base, *text), *tab);
        return true;
    }
    if (!text && !readLater) {
        applyGitHunks({}, *tab);
        return true;
    }
    if (text) readLater = [copy = std::make_shared<const std::string>(*text)] { return copy; };
    std::weak_ptr<AppModel> weak = weak_from_this();
    std::weak_ptr<EditorTab> weakTab = tab;
    auto main = m_services.mainQueue->handle();
    DispatchQueue &queue = m_services.computeQueue ? *m_services.computeQueue : computeQueue();
    queue.async([weak, weakTab, main, token, runs = hooks.lineChangeRuns, base, readLater = std::move(readLater)] {
        const std::shared_ptr<const std::string> live = readLater();
        std::vector<GitHunk> hunks = runs(base, live ? *live : std::string());
        DispatchQueue::asyncIfAlive(main, [weak, weakTab, token, hunks = std::move(hunks)]() mutable {
            auto model = weak.lock();
            auto marked = weakTab.lock();
            if (!model || !marked) return;
            const auto newest = model->m_gitDiffTokens.find(marked->id);
            if (newest == model->m_gitDiffTokens.end() || newest->second != token) return;
            model->applyGitHunks(std::move(hunks), *marked);
        });
    });
    return false;
}

void AppModel::recomputeGitDiffForFile(const std::string &url)
{
    const std::string wanted = canonicalURL(url);
    for (const auto &pane : std::vector(m_panes)) {
        auto tab = pane->activeTab();
        if (!tab || tab->kind != TabKind::Document || pane->isBinary()) continue;
        const auto shown = pane->openedURL();
        if (!shown || canonicalURL(*shown) != wanted) continue;
        recomputeGitDiff(tab);
    }
}

bool AppModel::scheduleGitDiff()
{
    if (m_restoring) return true;
    auto tab = activeDocumentTab();
    if (!tab) return true;
    auto pane = activeDocumentPane();
    if (m_gitDiffDebounce) m_gitDiffDebounce->cancel();
    m_gitDiffDebounce.reset();
    // A clean document's text is its saved text: compared from there, the
    // editor is never asked to write its text out.
    if (!pane) return recomputeGitDiff(tab);
    if (!pane->isDirty()) return recomputeGitDiff(tab, liveSavedText(*tab));
    std::weak_ptr<AppModel> weak = weak_from_this();
    std::weak_ptr<EditorTab> weakTab = tab;
    m_gitDiffDebounce = m_services.clock->schedule(kGitDiffDelay, *m_services.mainQueue, [weak, weakTab] {
        auto model = weak.lock();
        auto marked = weakTab.lock();
        if (!model) return;
        model->m_gitDiffDebounce.reset();
        if (marked) model->recomputeGitDiff(marked);
    });
    return false;
}

void AppModel::documentOpened(const std::shared_ptr<EditorPane> &pane)
{
    if (!pane) return;
    auto tab = pane->activeTab();
    if (!tab || tab->kind != TabKind::Document) return;
    reloadGitBaseline(tab);
    refreshInlineBlame(tab);
    if (pane->openedURL() && !pane->isBinary() && hooks.languageDocumentOpened)
        hooks.languageDocumentOpened(*pane->openedURL(), pane->sharedText());
    problemsFollowDocument();
}

void AppModel::documentSaved(const std::shared_ptr<EditorPane> &pane, const std::string &url)
{
    // The bytes just written, which the saved text keeps.
    if (pane && hooks.languageDocumentSaved) hooks.languageDocumentSaved(url, pane->sharedSavedText());
    if (auto search = std::dynamic_pointer_cast<WorkspaceSearchFeature>(features.workspaceSearch); search && pane)
        search->noteFileSaved(canonicalURL(url), pane->savedText());
    recomputeGitDiffForFile(url);
    if (pane) refreshInlineBlame(pane->activeTab());
    // The saved text is linted again (tools that read the file see it now).
    if (pane) refreshActiveDiagnostics();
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
