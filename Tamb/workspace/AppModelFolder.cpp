// Opening a folder, the launch inputs, opening files and the sidebar's
// layout.

#include "workspace/AppModel.h"

#include "language/diagnostics/DiagnosticsState.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "editor/model/NavigationHistory.h"
#include "editor/model/TabContent.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/PathComponents.h"
#include "foundation/PerfLog.h"
#include "git/pane/GitPaneState.h"
#include "workspace-tools/FileNode.h"
#include "workspace/LaunchInputs.h"
#include "workspace/WorkspaceStore.h"

namespace tamb {

template<class F>
void AppModel::timed(const char *label, F &&step)
{
    if (!m_core.services.perfLog->writing()) {
        step();
        return;
    }
    const double start = PerfLog::now();
    step();
    m_core.services.perfLog->elapsed(label, start);
}

bool AppModel::openFolder(const std::string &path)
{
    const std::string url = canonicalURL(path.ends_with("/") ? path : path + "/");
    if (!isExistingDirectory(url)) return false;
    m_core.services.defaults->pushRecent(url, "recentFolders", 10);

    // An untitled window's unsaved text stays under its untitled key rather
    // than vanishing with the panes: snapshot it now, keep the record.
    m_persistence.setKeepUntitledRecord(false);
    m_documents.takeEditorEdits();
    if (!m_core.workspaceRoot && !m_core.restoring && anyUnsavedText()) {
        m_persistence.persistTabs();
        m_persistence.setKeepUntitledRecord(true);
    }
    resetToEmptyPane();

    auto node = FileNode::makeRoot(url, m_sidebar.showsIgnoredFiles());
    timed("[launch]   \u00b7 loadChildren(root dir)", [&] { node->loadChildren(); });
    timed("[launch]   \u00b7 root = node (installs sidebar)", [&] { setRoot(node); });
    setSelectedURL(std::nullopt);
    m_persistence.forgetUntitledState();
    m_core.workspaceRoot = url;

    // The old folder's statuses say nothing of the new one.
    if (!m_git.gitFileStatus().empty()) m_git.setGitFileStatus({});
    timed("[launch]   \u00b7 refreshGitFileStatus", [&] { m_git.refreshGitFileStatus(); });
    timed("[launch]   \u00b7 startWatchingWorkspace", [&] { m_watcher.startWatchingWorkspace(url); });
    timed("[launch]   \u00b7 workspaceSearch.setRoot", [&] {
        if (features.workspaceSearch) features.workspaceSearch->setRoot(url);
    });
    timed("[launch]   \u00b7 gitPane.setRoot (pre-fetches refs)", [&] {
        gitPane().setRoot(url);
    });
    timed("[launch]   \u00b7 repository.setRoot", [&] {
        if (features.repository) features.repository->setRoot(url);
    });
    timed("[launch]   \u00b7 format/diagnostics/lsp.setRoot", [&] { setLanguageToolRoots(url); });
    timed("[launch]   \u00b7 WorkspaceStore.load", [&] {
        m_core.workspace = m_core.services.store->state(url, *m_core.services.defaults);
    });
    m_persistence.reportUnreadableState(url);
    m_core.workspace.reconcileFileMRU();
    if (!m_core.restoring) {
        std::vector<std::shared_ptr<EditorTab>> built;
        m_persistence.migrateLegacyBottomPane({}, built);
    }
    timed("[launch]   \u00b7 assistant history restore", [&] { restoreChatHistory(); });
    timed("[launch]   \u00b7 restoreExpandedFolders", [&] {
        m_persistence.restoreExpandedFolders();
        // The tree view came with the root, before the folders it opens
        // were marked open: it reads them again.
        if (!m_core.workspace.expanded.empty()) m_watcher.outlineReload.emit(std::nullopt);
    });
    m_sidebar.expectSidebarRestore();
    if (auto mode = sidebarModeFromRaw(m_core.workspace.sidebarMode); mode && *mode != m_sidebar.mode()) setSidebarMode(*mode);
    timed("[launch]   \u00b7 restoreSidebarLayout", [&] { m_sidebar.restoreSidebarLayout(); });
    afterCurrentWork([](AppModel &model) { model.persistence().applyStoredWindowFrame(); });
    if (!m_core.restoring) setLaunchOpenSettled();
    return true;
}

void AppModel::resetToEmptyPane()
{
    auto kept = activePane();
    kept->clearDocument();
    kept->setTabs({});
    kept->setActiveTabID(std::nullopt);
    setPanes({kept});
    setLayout(PaneLayout::leaf(kept->id));
    setActivePaneID(kept->id);
}

void AppModel::setLanguageToolRoots(const std::optional<std::string> &root)
{
    if (features.format) features.format->setRoot(root);
    if (features.diagnostics) features.diagnostics->setRoot(root);
    if (m_diagnostics) m_diagnostics->setRoot(root);
    if (features.lsp) features.lsp->setRoot(root);
}

void AppModel::restoreChatHistory()
{
    if (!chats) return;
    m_core.workspace.assistantHistory = chats->restoreHistory(m_core.workspace.assistantHistory);
    restoreHubState();
}

void AppModel::restoreHubState()
{
    if (chats) chats->restoreHubState(m_core.workspace.assistantBookmarks, m_core.workspace.assistantTaskWorktree);
}

bool AppModel::switchWorkspace(const std::string &path)
{
    const std::string url = canonicalURL(path.ends_with("/") ? path : path + "/");
    if (m_core.root && m_core.root->url == url) return true;
    if (!isExistingDirectory(url)) return false;
    if (m_core.workspaceRoot) m_persistence.flushSession();
    std::vector<AssistantTabChat *> ended;
    auto endChat = [&](const std::shared_ptr<AssistantTabChat> &chat) {
        if (!chat || std::find(ended.begin(), ended.end(), chat.get()) != ended.end()) return;
        ended.push_back(chat.get());
        chat->endForWorkspaceSwitch();
    };
    if (chats) endChat(chats->windowChat());
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs()) {
            if (t->kind == TabKind::Assistant) endChat(t->assistantState);
            if (t->terminalSession) t->terminalSession->terminate();
        }
    // Closed tabs and back/forward stops belong to the folder being left.
    m_documents.forgetClosedTabs();
    m_backAndForward.history().clear();
    m_core.restoring = true;
    const bool opened = openFolder(url);
    if (opened) m_persistence.beginRestore();
    else m_core.restoring = false;
    return opened;
}

bool AppModel::handleLaunch(const LaunchInputs &inputs)
{
    bool opened = false;
    if (inputs.folder) {
        opened = openLaunchFolder(*inputs.folder, inputs.restoreDisabled);
        if (!inputs.file && !opened) return false;
    }
    if (inputs.file) {
        if (!opened) {
            m_persistence.setCollapseSidebarOnLoad();
            m_sidebar.collapseSidebar();
        }
        std::string path = *inputs.file;
        if (!path.starts_with("/")) {
            std::error_code error;
            path = (std::filesystem::current_path(error) / path).lexically_normal().string();
        }
        openFile(canonicalURL(path));
    } else if (!inputs.folder) {
        return false;
    }
    if (hooks.activateApplication) hooks.activateApplication();
    return true;
}

bool AppModel::openLaunchFolder(const std::string &path, bool restoreDisabled)
{
    if (restoreDisabled) return openFolder(path);
    if (!isExistingDirectory(path)) return false;
    m_persistence.restoreLastWorkspace(path);
    return m_core.root != nullptr;
}

namespace {

// How the timing log names the tab a switch brought forward.
std::string switchLabel(const EditorTab &tab)
{
    if (tab.kind != TabKind::Assistant)
        return std::string(rawName(tab.kind)) + " " + (tab.url ? lastPathComponent(*tab.url) : std::string("untitled"));
    // The chat's title as its tab shows it: the pane's side of a chat knows
    // no more of it (neither the generated title alone nor its messages).
    const std::string title = tab.assistantState ? tab.assistantState->title() : std::string();
    return "assistant[" + (title.empty() ? std::string("?") : title) + "]";
}

} // namespace

void AppModel::selectTab(const std::shared_ptr<EditorPane> &target, const std::shared_ptr<EditorTab> &tab, bool focus)
{
    if (target == activePane() && target->isActive(*tab)) return;
    const double started = PerfLog::now();
    const bool alreadyActive = target->isActive(*tab);
    m_core.focusEditorOnSelect = focus && tab->kind == TabKind::Document && !tab->previewing ? std::optional(tab->id) : std::nullopt;
    if (target != activePane()) {
        auto previous = activePane();
        saveFileViewState(previous);
        previous->saveActiveTabState();
    }
    timed("[tabswitch]   flush+snapshot+loadTab", [&] {
        if (!alreadyActive) {
            saveFileViewState(target);
            // The outgoing document takes its undo history along, to be put
            // back when it is shown again; without a live editor to ask, it
            // keeps the history it has.
            if (auto outgoing = target->activeTab(); outgoing && outgoing->kind == TabKind::Document)
                target->keepUndoHistoryOn(*outgoing);
            target->saveActiveTabState();
            target->setActiveTabID(tab->id);
            target->stampActiveTabFocus();
        }
        activatePane(target);
        if (!alreadyActive) loadTabContent(*tab, *target);
    });
    if (focus) timed("[tabswitch]   focusContent", [&] { target->focusActiveTab(); });
    m_backAndForward.recordTabVisit(*tab, *target);
    timed("[tabswitch]   persistTabs", [&] { m_persistence.persistTabs(); });
    if (tab->kind == TabKind::Assistant) m_chatTabs.noteAssistantTabFocused(tab->id);
    m_core.services.perfLog->log([&] {
        return "[tabswitch] activate " + switchLabel(*tab) + " " + PerfLog::fixed((PerfLog::now() - started) * 1000, 2) +
               " ms (main-thread; async settle follows)";
    });
}

void AppModel::loadTabContent(EditorTab &tab, EditorPane &target)
{
    // The tab's own state comes back with it: a document's text and view,
    // and the find bar pointed at what the tab shows.
    if (tab.kind != TabKind::Document) target.clearDocument();
    target.restoreFromTab(tab);
    // Its change bars and blame may be out of date: git may have moved on
    // while it was hidden.
    if (auto shown = target.activeTab(); shown && shown->kind == TabKind::Document) {
        // Its server hears of it however it came to be shown (a restored
        // tab, one brought back or moved, one switched to): opening it again
        // tells a server that has it only of a text that changed.
        if (target.openedURL() && !target.isBinary() && hooks.languageDocumentOpened)
            hooks.languageDocumentOpened(*target.openedURL(), target.sharedText());
        m_git.reloadGitBaseline(shown);
        m_git.refreshInlineBlame(shown);
    }
    if (!m_core.restoring && m_core.root) m_persistence.noteFolderExpansionChanged();
    if (target.id != m_core.activePaneID) {
        // Shown in a pane the user does not work in (the tab in front of it
        // closed from the pane's title): a clean tab read its file last
        // when it was shown before, and another program (git) may have
        // changed the file since.
        if (tab.kind == TabKind::Document && !m_core.restoring) m_documents.checkDocumentsOnDisk();
        return;
    }
    if (tab.kind != TabKind::Document) {
        if (tab.kind != TabKind::Diff) setSelectedURL(std::nullopt);
        return;
    }
    std::weak_ptr<AppModel> weak = weak_from_this();
    m_core.services.mainQueue->async([weak, url = target.openedURL()] {
        if (auto model = weak.lock()) model->setSelectedURL(url);
    });
    sayWhyColouringIsHeld(tab);
    // Another program may have changed the file while its tab was hidden.
    if (!m_core.restoring) m_documents.checkDocumentsOnDisk();
}

} // namespace tamb
