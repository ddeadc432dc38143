// The sidebar's modes, the reveal of files and chats in it, and its
// collapse toggle and width: kept in the workspace state and put back when
// the folder opens again.

#include "workspace/AppModel.h"

#include <cmath>

#include "editor/model/TabContent.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "git/pane/GitPaneState.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileTreeRefresh.h"
#include "sidebar/SidebarModeSpringLoad.h"
#include "workspace/SidebarSplitController.h"

namespace tamb {

// Drives the sidebar through a registered split controller, while the mode and collapsed flag are
// set through the window so that the model can announce them. A toggle starts up to three timed
// jobs: clearing the toggling flag, ending the resize and, after rapid toggles, settling the
// width. The controller reports back through sidebarLayoutChanged, which adjusts the resize wait
// and stores the layout unless a restore is pending. Deferred callbacks capture a raw this, so
// they lock the window's lifetime before touching members.
AppModelSidebar::AppModelSidebar(AppModelCore &core, std::unique_ptr<Window> window)
    : m_core(core), m_window(std::move(window)), m_mode(SidebarMode::Files)
{
}

AppModelSidebar::~AppModelSidebar() = default;

namespace {

constexpr double kDefaultSidebarWidth = 230;

std::chrono::nanoseconds seconds(double value)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

} // namespace

void AppModelSidebar::setSidebarRevealTarget(std::optional<std::string> target)
{
    if (target == m_sidebarRevealTarget) return;
    m_sidebarRevealTarget = std::move(target);
    m_window->notify(AppModelProperty::SidebarRevealTarget);
}

void AppModelSidebar::uncollapseSidebar()
{
    if (!m_splitController || !m_splitController->hasSidebarItem()) return;
    if (m_splitController->isSidebarCollapsed()) m_splitController->setSidebarCollapsed(false);
}

void AppModelSidebar::collapseSidebar()
{
    // Through the split view when there is one, so the column and the
    // model's state move together; before the split exists, the model's
    // state alone, which the split takes over when it registers.
    if (m_splitController && m_splitController->hasSidebarItem()) m_splitController->setSidebarCollapsed(true);
    else m_window->setSidebarCollapsed(true);
}

// ---- Modes ----

void AppModel::activateSidebarMode(SidebarMode mode)
{
    // Files needs no open folder, and Run checks for one here. Search, Git and Assistant make the
    // same check inside the methods they call, so without a root those modes leave the sidebar as
    // it was.
    switch (mode) {
    case SidebarMode::Files:
        m_sidebar.uncollapseSidebar();
        setSidebarMode(SidebarMode::Files);
        return;
    case SidebarMode::Search: m_sidebar.showWorkspaceSearch(); return;
    case SidebarMode::Git: m_sidebar.showSourceControl(); return;
    case SidebarMode::Run:
        if (!m_core.root) return;
        m_sidebar.uncollapseSidebar();
        setSidebarMode(SidebarMode::Run);
        return;
    case SidebarMode::Assistant: m_sidebar.revealAssistantInSidebar(true); return;
    }
}

SidebarModeSpringLoad &AppModelSidebar::sidebarSpringLoad()
{
    if (!m_sidebarSpringLoad) {
        Window &window = *m_window;
        std::weak_ptr<void> life = window.lifetime();
        m_sidebarSpringLoad = std::make_unique<SidebarModeSpringLoad>(
            *m_core.services.clock, *m_core.services.mainQueue,
            [this, life]() -> std::optional<SidebarMode> {
                if (auto alive = life.lock()) return m_mode;
                return std::nullopt;
            },
            [&window, life](SidebarMode mode) {
                if (auto alive = life.lock()) window.activateSidebarMode(mode);
            });
    }
    return *m_sidebarSpringLoad;
}

void AppModelSidebar::showWorkspaceSearch()
{
    if (!m_core.root) return;
    auto feature = m_window->workspaceSearch();
    auto search = std::dynamic_pointer_cast<WorkspaceSearchFeature>(feature);
    if (feature) feature->setRoot(m_core.root->url);
    uncollapseSidebar();
    // The query is replaced only on the way in from another mode. When Search is already showing,
    // a typed query stays and the call just refreshes the root and asks for focus again.
    if (m_mode != SidebarMode::Search) {
        // The word selected in the editor becomes the query.
        auto pane = m_window->activeTabIsNonDocument() ? m_window->activePane() : m_window->activeDocumentPane();
        if (!pane) pane = m_window->activePane();
        if (pane && search)
            if (auto snapshot = pane->activeTextSnapshot(); snapshot && !snapshot->selectedText.empty())
                search->setQuery(snapshot->selectedText);
        m_window->setSidebarMode(SidebarMode::Search);
    }
    if (search) search->requestFocus();
}

void AppModelSidebar::showSourceControl()
{
    if (!m_core.root) return;
    m_window->gitPane().setRoot(m_core.root->url);
    uncollapseSidebar();
    m_window->setSidebarMode(SidebarMode::Git);
}

void AppModelSidebar::revealAssistantInSidebar(bool revealChat)
{
    if (!m_core.root) return;
    uncollapseSidebar();
    if (revealChat) {
        // A counter and not a flag: two reveals in a row give 1 and then 2, so observers can tell
        // a new request even when the mode is already Assistant.
        ++m_assistantRevealRequest;
        m_window->notify(AppModelProperty::AssistantRevealRequest);
        if (auto pane = m_window->focusedPane())
            if (auto active = pane->activeTab(); active && active->kind == TabKind::Assistant) ++pane->revealActiveRequest;
    }
    m_window->setSidebarMode(SidebarMode::Assistant);
}

// ---- Reveal and focus ----

std::shared_ptr<FileNode> AppModelSidebar::expandTreeTo(const std::string &url)
{
    return tamb::expandTreeTo(m_core.root, url);
}

void AppModel::revealInSidebar(const std::string &path)
{
    const std::string url = canonicalURL(path);
    auto node = m_sidebar.expandTreeTo(url);
    // The tree node's own url is preferred, and the canonical path stands in when there is no
    // node. Selection and reveal target get the same string, and the target is set last, after the
    // sidebar is open in Files mode.
    const std::string target = node ? node->url : url;
    setSelectedURL(target);
    m_sidebar.uncollapseSidebar();
    setSidebarMode(SidebarMode::Files);
    m_sidebar.setSidebarRevealTarget(target);
}

void AppModelSidebar::focusFileTree()
{
    // With a current file, revealing it ends the call and the focus counter is untouched. The
    // counter is the route for a window with no current file.
    if (auto current = m_window->currentFileURL()) {
        m_window->revealInSidebar(*current);
        return;
    }
    uncollapseSidebar();
    m_window->setSidebarMode(SidebarMode::Files);
    ++m_sidebarFocusRequest;
    m_window->notify(AppModelProperty::SidebarFocusRequest);
}

void AppModelSidebar::focusActiveTabSoon()
{
    // A file being opened for the user (Return on a search match, a link)
    // makes the tab in front once it is read: the keyboard waits for it.
    m_window->afterOpensLand([this, life = m_window->lifetime()] {
        if (auto alive = life.lock())
            if (auto pane = m_window->activePane()) pane->focusActiveTab();
    });
}

bool AppModelSidebar::sidebarHasFocus() const
{
    return m_splitController && m_splitController->hasSidebarItem() && m_splitController->sidebarHasFocus();
}

// ---- Collapse toggle and its settling ----

void AppModelSidebar::toggleSidebar()
{
    if (!m_splitController) return;
    // The old value tells whether an earlier toggle is still inside its 0.55 s window. Each toggle
    // cancels the earlier clearing and starts it anew, so toggles at 0 s and 0.3 s keep the flag
    // set until about 0.85 s.
    const bool wasToggling = std::exchange(m_sidebarToggling, true);
    if (m_sidebarToggleClear) m_sidebarToggleClear->cancel();
    m_sidebarToggleClear = m_core.services.clock->schedule(seconds(0.55), *m_core.services.mainQueue,
                                                           [this, life = m_window->lifetime()] {
        if (auto alive = life.lock()) m_sidebarToggling = false;
    });
    m_window->setPanesResizing(true);
    m_sidebarDividerMoved = false;
    if (slideDetailPane) slideDetailPane(true);
    // Scheduled before the split view moves, since sidebarLayoutChanged takes a pending resize end
    // as the sign that a resize is under way. With the divider flag just reset, this first wait is
    // 0.5 s.
    scheduleSidebarResizeEnd();
    m_splitController->toggleSidebar();
    ++m_sidebarToggleGen;
    if (wasToggling) scheduleSidebarSettle(m_sidebarToggleGen);
}

void AppModelSidebar::scheduleSidebarResizeEnd(std::optional<double> delaySeconds)
{
    if (m_sidebarResizeEnd) m_sidebarResizeEnd->cancel();
    const double delay = delaySeconds.value_or(m_sidebarDividerMoved ? 0.15 : 0.5);
    auto end = [this, life = m_window->lifetime()] {
        if (auto alive = life.lock()) endSidebarResize();
    };
    // A zero delay still goes through the queue, so the end runs after the current layout report
    // and not inside it.
    if (delay <= 0) m_sidebarResizeEnd = m_core.services.mainQueue->asyncItem(std::move(end));
    else m_sidebarResizeEnd = m_core.services.clock->schedule(seconds(delay), *m_core.services.mainQueue, std::move(end));
}

void AppModelSidebar::endSidebarResize()
{
    // The handle doubles as the pending flag that sidebarLayoutChanged reads, so it is dropped
    // first; a layout report caused by the calls below then does not schedule another end.
    m_sidebarResizeEnd.reset();
    if (slideDetailPane) slideDetailPane(false);
    m_window->setPanesResizing(false);
}

void AppModelSidebar::scheduleSidebarSettle(int generation)
{
    if (m_sidebarResetWork) m_sidebarResetWork->cancel();
    m_sidebarResetWork = m_core.services.clock->schedule(seconds(0.4), *m_core.services.mainQueue,
                                                         [this, life = m_window->lifetime(), generation] {
        if (auto alive = life.lock()) settleSidebarWidth(generation);
    });
}

void AppModelSidebar::settleSidebarWidth(int generation)
{
    // A check queued for generation 3 does nothing once the counter reads 4.
    if (m_sidebarToggleGen != generation || !m_splitController || !m_splitController->hasSidebarItem()) return;
    const double expected = m_core.workspace.sidebarWidth.value_or(kDefaultSidebarWidth);
    if (!m_splitController->isSidebarCollapsed()) {
        const double current = m_splitController->hasArrangedColumns() ? m_splitController->sidebarWidth() : expected;
        // Differences up to 1 are left alone: with 230 stored, 230.6 stays and 232 is moved back.
        // Before the columns are arranged the current width is taken as the expected one, so
        // nothing moves.
        if (std::abs(current - expected) > 1) m_splitController->placeDivider(expected);
        return;
    }
    // A collapsed sidebar is put at its width underneath, so the next
    // expansion comes back at the stored width.
    m_splitController->placeDivider(expected);
    m_splitController->layoutNow();
    m_splitController->setSidebarCollapsed(true);
}

bool AppModelSidebar::sidebarAtStoredWidth() const
{
    if (!m_splitController) return false;
    // A collapsed sidebar has arrived at width 0, an open one at the stored width, or at 230 when
    // none is stored.
    const double target = m_splitController->isSidebarCollapsed() ? 0 : m_core.workspace.sidebarWidth.value_or(kDefaultSidebarWidth);
    const double current = m_splitController->hasArrangedColumns() ? m_splitController->sidebarWidth() : 0;
    return std::abs(current - target) <= 1;
}

// ---- Storing and restoring the layout ----

void AppModelSidebar::sidebarLayoutChanged()
{
    if (m_sidebarResizeEnd) {
        // While a resize is pending, each report moves its end: to a later queue turn if the width
        // has arrived, otherwise to 0.15 s from now.
        m_sidebarDividerMoved = true;
        if (sidebarAtStoredWidth()) scheduleSidebarResizeEnd(0);
        else scheduleSidebarResizeEnd();
    }
    // Nothing is stored during a restore or before a pending one has run, since the reported width
    // would overwrite the stored one that the restore still has to apply.
    if (m_core.restoring || m_pendingSidebarRestore || !m_core.workspaceRoot || !m_splitController ||
        !m_splitController->hasSidebarItem())
        return;
    const bool collapsed = m_splitController->isSidebarCollapsed();
    m_core.workspace.sidebarCollapsed = collapsed;
    m_window->setSidebarCollapsed(collapsed);
    // Widths passed through while a toggle animates are never stored.
    if (!m_sidebarToggling && !collapsed) {
        const double width = m_splitController->hasArrangedColumns() ? m_splitController->sidebarWidth() : 0;
        // Widths of 1 or less, including the 0 used before the columns are arranged, are dropped,
        // so the last real width is kept for the next expansion.
        if (width > 1) m_core.workspace.sidebarWidth = width;
    }
    m_window->saveWorkspaceStateSoon();
}

void AppModelSidebar::saveSidebarMode()
{
    if (m_core.restoring || m_pendingSidebarRestore || !m_core.workspaceRoot) return;
    m_core.workspace.sidebarMode = std::string(rawName(m_mode));
    m_window->saveWorkspaceStateSoon();
}

void AppModelSidebar::restoreSidebarLayout()
{
    if (m_splitController && m_splitController->hasSidebarItem()) {
        // The divider goes first, so a collapsed sidebar opens later at the
        // stored width.
        m_splitController->placeDivider(m_core.workspace.sidebarWidth.value_or(kDefaultSidebarWidth));
        if (!m_core.workspace.sidebarCollapsed) {
            m_splitController->layoutNow();
            m_splitController->setSidebarCollapsed(false);
        } else {
            m_splitController->setSidebarCollapsed(true);
        }
    }
    // Cleared last, so reports that arrive during the calls above are not stored. It is cleared
    // even when no sidebar item is registered.
    m_pendingSidebarRestore = false;
}

} // namespace tamb
