// The repository browser's hook-up: which folder may be browsed, the
// panel made on first use with its handlers, the toggle of the repository
// command, a confirmed ref delete, and the teardown with the window.

#include "workspace/AppModel.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "git/diff/DiffLoadCache.h"
#include "git/diff/DiffSyntaxColoring.h"
#include "foundation/DefaultsStore.h"
#include "look/palette/SyntaxTheme.h"
#include "git/GitRepository.h"
#include "git/GitText.h"
#include "git/pane/GitPaneState.h"
#include "git/RepositoryWindowControl.h"
#include "workspace-tools/FileNode.h"

namespace tamb {

// Out of line: the browser's panel is only declared in the header.
AppModelGit::AppModelGit(AppModelCore &core) : m_core(core) {}
AppModelGit::~AppModelGit() = default;

void AppModelGit::attachRepositoryDefaults() { m_repository->defaults = m_core.services.defaults; }

bool AppModelGit::isBrowsableRepo()
{
    if (!m_core.root) return false;
    if (m_browsableRepoRoot && m_browsableRepoRoot->first == m_core.root->url) return m_browsableRepoRoot->second;
    const bool found = enclosingGitRepository(m_core.root->url).has_value();
    m_browsableRepoRoot = std::pair(m_core.root->url, found);
    return found;
}

void AppModelGit::showRepositoryWindow()
{
    if (!m_repositoryWindow && model().hooks.makeRepositoryWindow) {
        m_repositoryWindow = model().hooks.makeRepositoryWindow();
        std::weak_ptr<AppModel> weak = model().weak_from_this();
        m_repository->hostChanged = [weak](RepositoryState::Host host) {
            if (auto model = weak.lock()) model->repositoryHostChanged(host);
        };
        model().gitPane().onHeadMoved = [weak] {
            if (auto model = weak.lock()) model->repository().headMoved(model->currentRefScope());
        };
        // A browser asked for before the pane knew HEAD opened on the
        // working copy; it lands on HEAD's history once HEAD is known.
        model().gitPane().onHeadKnown = [weak] {
            auto model = weak.lock();
            if (!model) return;
            model->repository().noteHeadScope(model->currentRefScope());
            if (model->repository().wantsHeadLanding) model->repository().showScope(model->currentRefScope());
        };
        if (model().gitPane().headSignature()) m_repository->noteHeadScope(currentRefScope());
        m_repository->loadDetail = [weak](const std::shared_ptr<EditorTab> &tab) {
            if (auto model = weak.lock()) model->loadDiff(tab);
        };
        m_repository->prewarmDiff = [weak](const DiffSpec &compared) {
            if (auto model = weak.lock()) model->prewarmCommitDiff(compared);
        };
        m_repository->fetchRemote = [weak](const std::string &remote) {
            if (auto model = weak.lock()) model->fetchRemote(remote);
        };
        m_repository->gitPaneForRemotes = &model().gitPane();
    }
    const std::optional<std::string> root = m_core.root ? std::optional(m_core.root->url) : std::nullopt;
    m_repository->setRoot(root);
    model().gitPane().setRoot(root);
}

void AppModelGit::repositoryHostChanged(RepositoryState::Host host)
{
    if (!m_repositoryWindow) return;
    if (host != RepositoryState::Host::Absent) {
        model().gitPane().addChangeReader(GitPaneState::ChangeReader::Repository);
        model().watcher().flushDeferredWatcherWork();
        if (host == RepositoryState::Host::Window) {
            m_repositoryWindow->show();
            return;
        }
    } else {
        model().gitPane().removeChangeReader(GitPaneState::ChangeReader::Repository);
    }
    if (m_repositoryWindow->isPanelVisible()) m_repositoryWindow->detachFromParent();
}

RepositoryState::Scope AppModelGit::currentRefScope() const
{
    if (model().gitPane().currentBranch()) return RepositoryState::Scope::ref(*model().gitPane().currentBranch());
    if (model().gitPane().detachedAt()) return RepositoryState::Scope::ref(*model().gitPane().detachedAt());
    return RepositoryState::Scope::workingCopy();
}

void AppModelGit::toggleRepositoryBrowser(const std::optional<RepositoryState::Scope> &scope, bool focusList)
{
    if (!isBrowsableRepo()) return;
    showRepositoryWindow();
    const RepositoryState::Scope shown = scope.value_or(currentRefScope());
    std::function<void()> restore = m_repositoryWindow ? m_repositoryWindow->focusRestorer() : std::function<void()>();
    if (!restore) restore = [] {};
    if (m_repository->host() == RepositoryState::Host::Window) m_repository->closeWindow(true);
    else if (m_repository->presentInWindow(shown, focusList, std::move(restore)) && !scope && !model().gitPane().headSignature())
        m_repository->wantsHeadLanding = true;
}

void AppModelGit::confirmRefDelete()
{
    std::optional<RepositoryState::RefDelete> pending = m_repository->pendingDelete();
    if (!pending) return;
    // The ref captured when the confirmation opened is the one deleted.
    m_repository->setPendingDelete(std::nullopt);
    if (pending->kind == RepositoryState::RefDelete::Kind::Tag) {
        if (!isValidRefName("refs/tags/" + pending->name)) {
            Log::app().error("delete tag: refused a name that is no tag name");
            return;
        }
        runGitAction("Delete tag", {"tag", "-d", "--", pending->name});
        return;
    }
    deleteBranches({pending->name});
    model().sidebar().showSourceControl();
    m_repository->closeWindow(true);
}

void AppModelGit::openRepositoryDetailInEditor(bool keepOpen)
{
    const std::optional<DiffSpec> shown = m_repository->detailTab()->diffSpec;
    if (!shown) return;
    std::shared_ptr<EditorPane> pane = model().activeDocumentPane();
    if (!pane && !model().panes().empty()) pane = model().panes().front();
    if (!pane) return;
    model().openDiff(*shown, pane);
    if (!keepOpen) m_repository->closeWindow(false);
}

void AppModelGit::tearDownRepositoryWindow()
{
    m_repository->closeWindow(false);
    if (m_repositoryWindow) m_repositoryWindow->close();
    m_repositoryWindow.reset();
    m_repository->loadDetail = nullptr;
    m_repository->prewarmDiff = nullptr;
    m_repository->fetchRemote = nullptr;
    m_repository->gitPaneForRemotes = nullptr;
    model().gitPane().onHeadMoved = nullptr;
    model().gitPane().onHeadKnown = nullptr;
}

} // namespace tamb
