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

AppModelSidebar::AppModelSidebar(AppModelCore &core) : m_core(core) {}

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
    model().notify(AppModelProperty::SidebarRevealTarget);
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
    else model().setSidebarCollapsed(true);
}

// ---- Modes ----

void AppModel::activateSidebarMode(SidebarMode mode)
{
    switch (mode) {
    case SidebarMode::Files:
        uncollapseSidebar();
        setSidebarMode(SidebarMode::Files);
        return;
    case SidebarMode::Search: showWorkspaceSearch(); return;
    case SidebarMode::Git: showSourceControl(); return;
    case SidebarMode::Run:
        if (!m_core.root) return;
        uncollapseSidebar();
        setSidebarMode(SidebarMode::Run);
        return;
    case SidebarMode::Assistant: revealAssistantInSidebar(true); return;
    }
}

SidebarModeSpringLoad &AppModelSidebar::sidebarSpringLoad()
{
    if (!m_sidebarSpringLoad) {
        std::weak_ptr<AppModel> weak = model().weak_from_this();
        m_sidebarSpringLoad = std::make_unique<SidebarModeSpringLoad>(
            *m_core.services.clock, *m_core.services.mainQueue,
            [weak]() -> std::optional<SidebarMode> {
                if (auto model = weak.lock()) return model->sidebarMode();
                return std::nullopt;
            },
            [weak](SidebarMode mode) {
                if (auto model = weak.lock()) model->activateSidebarMode(mode);
            });
    }
    return *m_sidebarSpringLoad;
}

Connection AppModel::watchSidebarMode(std::function<void()> handler)
{
    return changed.connect([handler = std::move(handler)](Property property) {
        if (property == Property::SidebarMode) handler();
    });
}

void AppModel::springLoadHover(std::optional<SidebarMode> mode) { sidebarSpringLoad().hover(mode); }

void AppModel::springLoadCancel() { sidebarSpringLoad().cancel(); }

std::optional<SidebarMode> AppModel::springLoadFlashing() { return sidebarSpringLoad().flashing(); }

Connection AppModel::watchSpringLoad(std::function<void()> handler) { return sidebarSpringLoad().changed.connect(std::move(handler)); }

void AppModelSidebar::showWorkspaceSearch()
{
    if (!m_core.root) return;
    auto search = std::dynamic_pointer_cast<WorkspaceSearchFeature>(model().features.workspaceSearch);
    if (model().features.workspaceSearch) model().features.workspaceSearch->setRoot(m_core.root->url);
    uncollapseSidebar();
    if (model().sidebarMode() != SidebarMode::Search) {
        // The word selected in the editor becomes the query.
        auto pane = model().activeTabIsNonDocument() ? model().activePane() : model().activeDocumentPane();
        if (!pane) pane = model().activePane();
        if (pane && search)
            if (auto snapshot = pane->activeTextSnapshot(); snapshot && !snapshot->selectedText.empty())
                search->setQuery(snapshot->selectedText);
        model().setSidebarMode(SidebarMode::Search);
    }
    if (search) search->requestFocus();
}

void AppModelSidebar::showSourceControl()
{
    if (!m_core.root) return;
    model().gitPane().setRoot(m_core.root->url);
    uncollapseSidebar();
    model().setSidebarMode(SidebarMode::Git);
}

void AppModelSidebar::revealAssistantInSidebar(bool revealChat)
{
    if (!m_core.root) return;
    uncollapseSidebar();
    if (revealChat) {
        ++m_assistantRevealRequest;
        model().notify(AppModelProperty::AssistantRevealRequest);
        if (auto pane = model().focusedPane())
            if (auto active = pane->activeTab(); active && active->kind == TabKind::Assistant) ++pane->revealActiveRequest;
    }
    model().setSidebarMode(SidebarMode::Assistant);
}

// ---- Reveal and focus ----

std::shared_ptr<FileNode> AppModelSidebar::expandTreeTo(const std::string &url)
{
    return tamb::expandTreeTo(m_core.root, url);
}

void AppModel::revealInSidebar(const std::string &path)
{
    const std::string url = canonicalURL(path);
    auto node = expandTreeTo(url);
    const std::string target = node ? node->url : url;
    setSelectedURL(target);
    uncollapseSidebar();
    setSidebarMode(SidebarMode::Files);
    setSidebarRevealTarget(target);
}

void AppModelSidebar::focusFileTree()
{
    if (auto current = model().currentFileURL()) {
        model().revealInSidebar(*current);
        return;
    }
    uncollapseSidebar();
    model().setSidebarMode(SidebarMode::Files);
    ++m_sidebarFocusRequest;
    model().notify(AppModelProperty::SidebarFocusRequest);
}

void AppModelSidebar::focusActiveTabSoon()
{
    // A file being opened for the user (Return on a search match, a link)
    // makes the tab in front once it is read: the keyboard waits for it.
    std::weak_ptr<AppModel> weak = model().weak_from_this();
    model().afterOpensLand([weak] {
        if (auto model = weak.lock())
            if (auto pane = model->activePane()) pane->focusActiveTab();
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
    const bool wasToggling = std::exchange(m_sidebarToggling, true);
    if (m_sidebarToggleClear) m_sidebarToggleClear->cancel();
    std::weak_ptr<AppModel> weak = model().weak_from_this();
    m_sidebarToggleClear = m_core.services.clock->schedule(seconds(0.55), *m_core.services.mainQueue, [weak] {
        if (auto model = weak.lock()) model->m_sidebarToggling = false;
    });
    model().setPanesResizing(true);
    m_sidebarDividerMoved = false;
    if (slideDetailPane) slideDetailPane(true);
    scheduleSidebarResizeEnd();
    m_splitController->toggleSidebar();
    ++m_sidebarToggleGen;
    if (wasToggling) scheduleSidebarSettle(m_sidebarToggleGen);
}

void AppModelSidebar::scheduleSidebarResizeEnd(std::optional<double> delaySeconds)
{
    if (m_sidebarResizeEnd) m_sidebarResizeEnd->cancel();
    const double delay = delaySeconds.value_or(m_sidebarDividerMoved ? 0.15 : 0.5);
    std::weak_ptr<AppModel> weak = model().weak_from_this();
    auto end = [weak] {
        if (auto model = weak.lock()) model->endSidebarResize();
    };
    if (delay <= 0) m_sidebarResizeEnd = m_core.services.mainQueue->asyncItem(std::move(end));
    else m_sidebarResizeEnd = m_core.services.clock->schedule(seconds(delay), *m_core.services.mainQueue, std::move(end));
}

void AppModelSidebar::endSidebarResize()
{
    m_sidebarResizeEnd.reset();
    if (slideDetailPane) slideDetailPane(false);
    model().setPanesResizing(false);
}

void AppModelSidebar::scheduleSidebarSettle(int generation)
{
    if (m_sidebarResetWork) m_sidebarResetWork->cancel();
    std::weak_ptr<AppModel> weak = model().weak_from_this();
    m_sidebarResetWork = m_core.services.clock->schedule(seconds(0.4), *m_core.services.mainQueue, [weak, generation] {
        if (auto model = weak.lock()) model->settleSidebarWidth(generation);
    });
}

void AppModelSidebar::settleSidebarWidth(int generation)
{
    if (m_sidebarToggleGen != generation || !m_splitController || !m_splitController->hasSidebarItem()) return;
    const double expected = m_core.workspace.sidebarWidth.value_or(kDefaultSidebarWidth);
    if (!m_splitController->isSidebarCollapsed()) {
        const double current = m_splitController->hasArrangedColumns() ? m_splitController->sidebarWidth() : expected;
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
    const double target = m_splitController->isSidebarCollapsed() ? 0 : m_core.workspace.sidebarWidth.value_or(kDefaultSidebarWidth);
    const double current = m_splitController->hasArrangedColumns() ? m_splitController->sidebarWidth() : 0;
    return std::abs(current - target) <= 1;
}

// ---- Storing and restoring the layout ----

void AppModelSidebar::sidebarLayoutChanged()
{
    if (m_sidebarResizeEnd) {
        m_sidebarDividerMoved = true;
        if (sidebarAtStoredWidth()) scheduleSidebarResizeEnd(0);
        else scheduleSidebarResizeEnd();
    }
    if (m_core.restoring || m_pendingSidebarRestore || !m_core.workspaceRoot || !m_splitController ||
        !m_splitController->hasSidebarItem())
        return;
    const bool collapsed = m_splitController->isSidebarCollapsed();
    m_core.workspace.sidebarCollapsed = collapsed;
    model().setSidebarCollapsed(collapsed);
    // Widths passed through while a toggle animates are never stored.
    if (!m_sidebarToggling && !collapsed) {
        const double width = m_splitController->hasArrangedColumns() ? m_splitController->sidebarWidth() : 0;
        if (width > 1) m_core.workspace.sidebarWidth = width;
    }
    model().saveWorkspaceStateSoon();
}

void AppModelSidebar::saveSidebarMode()
{
    if (m_core.restoring || m_pendingSidebarRestore || !m_core.workspaceRoot) return;
    m_core.workspace.sidebarMode = std::string(rawName(model().sidebarMode()));
    model().saveWorkspaceStateSoon();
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
    m_pendingSidebarRestore = false;
}

} // namespace tamb
