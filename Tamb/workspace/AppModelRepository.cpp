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
AppModelGit::AppModelGit(AppModelCore &core, const AppModelHooks &hooks, std::unique_ptr<Window> window)
    : m_core(core), m_hooks(hooks), m_window(std::move(window))
{
}
AppModelGit::~AppModelGit() = default;

void AppModelGit::attachRepositoryDefaults() { m_repository->defaults = m_core.services.defaults; }

void AppModelGit::makeGitPane()
{
    GitPaneState::Services gitPaneServices;
    gitPaneServices.mainQueue = m_core.services.mainQueue;
    gitPaneServices.workQueue = &gitQueue();
    gitPaneServices.defaults = m_core.services.defaults;
    gitPaneServices.clock = m_core.services.clock;
    m_gitPane = GitPaneState::make(std::move(gitPaneServices));
}

// Replaces the whole map. The generation goes up only when the new map differs from the old one,
// so a refresh that finds nothing new sends no notice. Map and counter are both set before the
// notice, so an observer that reads them back gets the new state.
void AppModelGit::setGitFileStatus(std::map<std::string, GitStatusKind> status)
{
    if (status == m_gitFileStatus) return;
    m_gitFileStatus = std::move(status);
    ++m_gitStatusGeneration;
    m_window->notify(AppModelProperty::GitStatusGeneration);
}

bool AppModelGit::isBrowsableRepo()
{
    if (!m_core.root) return false;
    // One answer is remembered, for one folder, and a "no" is kept as well as a "yes". The search
    // for an enclosing repository runs again once the root's url differs from the remembered one.
    if (m_browsableRepoRoot && m_browsableRepoRoot->first == m_core.root->url) return m_browsableRepoRoot->second;
    const bool found = enclosingGitRepository(m_core.root->url).has_value();
    m_browsableRepoRoot = std::pair(m_core.root->url, found);
    return found;
}

void AppModelGit::showRepositoryWindow()
{
    // The panel and its handlers are made together, once. Without a factory hook there is no panel
    // and no handler is set, yet the roots below are still passed on.
    if (!m_repositoryWindow && m_hooks.makeRepositoryWindow) {
        m_repositoryWindow = m_hooks.makeRepositoryWindow();
        // The handlers capture a bare this, so each one first locks this token. A call that comes
        // after the window's lifetime has ended does nothing.
        std::weak_ptr<void> life = m_window->lifetime();
        m_repository->hostChanged = [this, life](RepositoryState::Host host) {
            if (auto alive = life.lock()) repositoryHostChanged(host);
        };
        gitPane().onHeadMoved = [this, life] {
            if (auto alive = life.lock()) repository().headMoved(currentRefScope());
        };
        // A browser asked for before the pane knew HEAD opened on the
        // working copy; it lands on HEAD's history once HEAD is known.
        gitPane().onHeadKnown = [this, life] {
            auto alive = life.lock();
            if (!alive) return;
            repository().noteHeadScope(currentRefScope());
            if (repository().wantsHeadLanding) repository().showScope(currentRefScope());
        };
        // HEAD may have become known before onHeadKnown was set, so its scope is noted here too.
        if (gitPane().headSignature()) m_repository->noteHeadScope(currentRefScope());
        m_repository->loadDetail = [this, life](const std::shared_ptr<EditorTab> &tab) {
            if (auto alive = life.lock()) m_window->loadDiff(tab);
        };
        m_repository->prewarmDiff = [this, life](const DiffSpec &compared) {
            if (auto alive = life.lock()) m_window->prewarmCommitDiff(compared);
        };
        m_repository->fetchRemote = [this, life](const std::string &remote) {
            if (auto alive = life.lock()) fetchRemote(remote);
        };
        m_repository->gitPaneForRemotes = &gitPane();
    }
    // Runs on each call, not only the first, so a browser made for one folder follows the root to
    // another. With no folder open both receive an empty root.
    const std::optional<std::string> root = m_core.root ? std::optional(m_core.root->url) : std::nullopt;
    m_repository->setRoot(root);
    gitPane().setRoot(root);
}

void AppModelGit::repositoryHostChanged(RepositoryState::Host host)
{
    // hostChanged stays set after the teardown has dropped the panel; this check turns such a call
    // into nothing.
    if (!m_repositoryWindow) return;
    // Any host but Absent counts as a reader of changes. Only Window shows the panel and returns;
    // the other hosts go on to the last line, which detaches a panel still visible.
    if (host != RepositoryState::Host::Absent) {
        gitPane().addChangeReader(GitPaneState::ChangeReader::Repository);
        m_window->flushDeferredWatcherWork();
        if (host == RepositoryState::Host::Window) {
            m_repositoryWindow->show();
            return;
        }
    } else {
        gitPane().removeChangeReader(GitPaneState::ChangeReader::Repository);
    }
    if (m_repositoryWindow->isPanelVisible()) m_repositoryWindow->detachFromParent();
}

// The current branch wins, then the commit of a detached HEAD. With neither, as before HEAD is
// known, the result is the working copy.
RepositoryState::Scope AppModelGit::currentRefScope() const
{
    if (gitPane().currentBranch()) return RepositoryState::Scope::ref(*gitPane().currentBranch());
    if (gitPane().detachedAt()) return RepositoryState::Scope::ref(*gitPane().detachedAt());
    return RepositoryState::Scope::workingCopy();
}

void AppModelGit::toggleRepositoryBrowser(const std::optional<RepositoryState::Scope> &scope, bool focusList)
{
    if (!isBrowsableRepo()) return;
    showRepositoryWindow();
    const RepositoryState::Scope shown = scope.value_or(currentRefScope());
    // Taken before the browser is presented, while the focus is still where the user had it. An
    // empty restorer becomes one that does nothing, so it can be called without a check.
    std::function<void()> restore = m_repositoryWindow ? m_repositoryWindow->focusRestorer() : std::function<void()>();
    if (!restore) restore = [] {};
    // An open browser window is closed whatever scope was asked for. The landing on HEAD is
    // requested only if presenting succeeded, the caller named no scope and HEAD is still unknown.
    if (m_repository->host() == RepositoryState::Host::Window) m_repository->closeWindow(true);
    else if (m_repository->presentInWindow(shown, focusList, std::move(restore)) && !scope && !gitPane().headSignature())
        m_repository->wantsHeadLanding = true;
}

void AppModelGit::confirmRefDelete()
{
    // A copy, since the pending delete is cleared before any work starts; a second confirmation
    // then finds nothing to delete.
    std::optional<RepositoryState::RefDelete> pending = m_repository->pendingDelete();
    if (!pending) return;
    // The ref captured when the confirmation opened is the one deleted.
    m_repository->setPendingDelete(std::nullopt);
    if (pending->kind == RepositoryState::RefDelete::Kind::Tag) {
        // The name is checked as a full ref: "v1.0" is tested as "refs/tags/v1.0". The "--" passed
        // to git below keeps a name from being read as an option.
        if (!isValidRefName("refs/tags/" + pending->name)) {
            Log::app().error("delete tag: refused a name that is no tag name");
            return;
        }
        runGitAction("Delete tag", {"tag", "-d", "--", pending->name});
        return;
    }
    // Unlike a deleted tag, which leaves the browser as it is, a branch delete moves the user to
    // source control and closes the browser.
    deleteBranches({pending->name});
    m_window->showSourceControl();
    m_repository->closeWindow(true);
}

void AppModelGit::openRepositoryDetailInEditor(bool keepOpen)
{
    const std::optional<DiffSpec> shown = m_repository->detailTab()->diffSpec;
    if (!shown) return;
    std::shared_ptr<EditorPane> pane = m_window->activeDocumentPane();
    // With no active document pane the first pane takes the diff; with no panes at all nothing
    // opens and the browser stays.
    if (!pane && !m_core.panes.empty()) pane = m_core.panes.front();
    if (!pane) return;
    m_window->openDiff(*shown, pane);
    if (!keepOpen) m_repository->closeWindow(false);
}

void AppModelGit::tearDownRepositoryWindow()
{
    // Closing comes first, while the panel and handlers still exist, so a host change it reports
    // can still be handled. Once the panel is reset, showRepositoryWindow would build a new one
    // and set the handlers again.
    m_repository->closeWindow(false);
    if (m_repositoryWindow) m_repositoryWindow->close();
    m_repositoryWindow.reset();
    m_repository->loadDetail = nullptr;
    m_repository->prewarmDiff = nullptr;
    m_repository->fetchRemote = nullptr;
    m_repository->gitPaneForRemotes = nullptr;
    gitPane().onHeadMoved = nullptr;
    gitPane().onHeadKnown = nullptr;
}

} // namespace tamb
