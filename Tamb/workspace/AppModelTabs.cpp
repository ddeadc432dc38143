// Making tabs (untitled, transient, terminal, chat), blank-tab replacement,
// the keyboard and menu commands over existing tabs, and the queries about
// unsaved edits.

#include "workspace/AppModel.h"

#include <filesystem>

#include "editor/model/TabContent.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/PathComponents.h"
#include "language/formatting/FormatState.h"

namespace tamb {

namespace {

// A name made from outside text: no folder can be reached through it.
std::string safeFileName(std::string name)
{
    for (char &c : name)
        if (c == '/' || c == '\0') c = '-';
    if (name.empty() || name == "." || name == "..") name = "untitled";
    return name;
}

} // namespace

void AppModelPanes::presentDocumentTab(const std::shared_ptr<EditorTab> &tab, const std::shared_ptr<EditorPane> &target,
                                       const std::optional<std::string> &url, const std::string &text, bool untitled)
{
    if (target != m_window->activePane()) m_window->activatePane(target);
    m_window->saveFileViewState(target);
    target->saveActiveTabState();
    target->insertTabAfterActive(tab);
    target->setActiveTabID(tab->id);
    target->stampActiveTabFocus();
    target->loadDocument(*tab); // the tab's find flags and view state come along
    target->setText(text);
    target->setSavedText(text);
    target->setUntitled(untitled);
    target->setBinary(false);
    target->setLastModDate(std::nullopt);
    target->setExternalConflict(false);
    target->setOpenedURL(untitled ? std::nullopt : url);
    target->bumpLoadToken();
    target->refreshUntitledTitle();
    target->setPendingViewState(std::nullopt);
    m_window->activatePane(target);
    if (target->id == m_core.activePaneID) m_window->setSelectedURL(std::nullopt);
}

void AppModel::newUntitledTab() { newUntitledTab(nullptr); }

void AppModel::newUntitledTab(std::shared_ptr<EditorPane> target)
{
    if (!target) target = activeDocumentPane();
    if (!target) target = activePane();
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    tab->isUntitled = true;
    tab->untitledNumber = m_persistence.nextUntitledNumber();
    m_panes.presentDocumentTab(tab, target, std::nullopt, "", true);
    m_core.focusEditorOnSelect = tab->id;
    std::weak_ptr<EditorPane> weakPane = target;
    m_core.services.mainQueue->async([weakPane] {
        if (auto focused = weakPane.lock()) focused->focusActiveTab();
    });
    m_persistence.persistTabs();
}

void AppModelPanes::openTransientDocument(const std::string &name, const std::string &extension, const std::string &text,
                                          const std::optional<std::string> &directory)
{
    std::string folder =
        directory.value_or(m_core.workspaceRoot.value_or(std::filesystem::temp_directory_path().string()));
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::string fileName = safeFileName(extension.empty() ? name : name + "." + extension);
    auto target = m_window->activeDocumentPane();
    if (!target) target = m_window->activePane();
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    tab->url = (folder == "/" ? "" : folder) + "/" + fileName;
    tab->transient = true;
    tab->text = text;
    tab->savedText = text;
    presentDocumentTab(tab, target, tab->url, text, false);
    m_window->setActiveDocumentPaneID(target->id);
    m_core.focusEditorOnSelect = tab->id;
    std::weak_ptr<EditorPane> weakPane = target;
    m_core.services.mainQueue->async([weakPane] {
        if (auto focused = weakPane.lock()) focused->focusActiveTab();
    });
    m_window->persistTabs();
}

std::shared_ptr<EditorTab> AppModelPanes::newAssistantTab(std::shared_ptr<EditorPane> target)
{
    if (!target) target = m_window->activePane();
    auto tab = m_window->makeAssistantTab(m_chats ? m_chats->newChat() : nullptr);
    m_window->insertTab(target, tab);
    target->focusActiveTab();
    dropPristineUntitledTab(tab);
    return tab;
}

std::shared_ptr<EditorTab> AppModelPanes::addTerminalTab(std::shared_ptr<EditorPane> target,
                                                         const std::optional<std::string> &directory)
{
    if (!target) target = m_window->activePane();
    TerminalSessionRequest request;
    request.workingDirectory = directory;
    request.id = Uuid::random();
    request.workspaceRoot = m_core.workspaceRoot;
    request.callerLabel = "addTerminalTab(in:cwd:)";
    Log::terminal().info("new terminal tab " + request.id.toString() + " (fresh, from addTerminalTab(in:cwd:))");
    auto tab = m_window->makeTerminalTab(request);
    m_window->insertTab(target, tab);
    target->focusActiveTab();
    dropPristineUntitledTab(tab);
    return tab;
}

std::shared_ptr<EditorTab> AppModelPanes::openHeldTerminal(const Uuid &session, const std::optional<std::string> &directory)
{
    TerminalSessionRequest request;
    request.workingDirectory = directory;
    request.id = session;
    request.restored = true;
    request.columns = 80;
    request.rows = 24;
    request.workspaceRoot = m_core.workspaceRoot;
    request.callerLabel = "openHeldTerminal";
    auto tab = m_window->makeTerminalTab(request);
    if (!tab->terminalSession) return nullptr;
    Log::terminal().info("terminal tab " + session.toString() + " for a held shell no stored window names");
    const auto target = m_window->activePane();
    m_window->insertTab(target, tab);
    dropPristineUntitledTab(tab);
    m_window->persistTabs();
    return tab;
}

std::shared_ptr<EditorTab> AppModelPanes::tabOfKind(TabKind kind)
{
    for (const auto &t : allTabs())
        if (t->kind == kind) return t;
    auto target = m_window->activePane();
    std::shared_ptr<EditorTab> tab =
        kind == TabKind::Assistant ? m_window->makeAssistantTab(m_chats ? m_chats->newChat() : nullptr)
                                   : std::make_shared<EditorTab>(kind);
    tab->documentBufferLoaded = kind == TabKind::Document;
    target->insertTabAfterActive(tab);
    if (!target->activeTabID()) {
        target->setActiveTabID(tab->id);
        m_window->loadTabContent(*tab, *target);
    }
    dropPristineUntitledTab(tab);
    return tab;
}

bool AppModelPanes::isBlankTab(const EditorTab &tab, const EditorPane &holder) const
{
    switch (tab.kind) {
    case TabKind::Document: {
        const bool active = holder.isActive(tab);
        const bool untitled = active ? holder.isUntitled() : tab.isUntitled;
        if (holder.urlForTab(tab) || !untitled) return false;
        // An untitled buffer's dirtiness is whether it holds any text,
        // answered without the editor writing it out.
        return active ? !holder.isDirty() : tab.text.empty();
    }
    case TabKind::Terminal: return !tab.terminalSession || tab.terminalSession->isIdle();
    case TabKind::Assistant: return !tab.assistantState;
    case TabKind::Diff: return false;
    }
    return false;
}

std::shared_ptr<EditorTab> AppModelPanes::reusableBlankTab(const EditorPane &target, const EditorTab &newTab) const
{
    auto holder = paneContaining(newTab);
    if (isBlankTab(newTab, holder ? *holder : target)) return nullptr;
    for (const auto &t : target.tabs())
        if (t.get() != &newTab && t->kind == newTab.kind && isBlankTab(*t, target)) return t;
    return nullptr;
}

void AppModelPanes::dropPristineUntitledTab(const std::shared_ptr<EditorTab> &newTab)
{
    if (m_core.root || m_core.panes.size() != 1 || m_core.panes[0]->tabs().size() != 2) return;
    const auto &only = m_core.panes[0];
    for (const auto &t : only->tabs()) {
        if (t == newTab) continue;
        if (t->kind == TabKind::Document && isBlankTab(*t, *only)) m_window->closeTab(t);
        return;
    }
}

std::vector<std::shared_ptr<EditorTab>> AppModelPanes::allTabs() const
{
    std::vector<std::shared_ptr<EditorTab>> tabs;
    for (const auto &candidate : m_core.panes)
        tabs.insert(tabs.end(), candidate->tabs().begin(), candidate->tabs().end());
    return tabs;
}

std::shared_ptr<EditorPane> AppModelPanes::focusedPane() const { return m_window->activePane(); }

bool AppModelPanes::focusedPaneHasSeveralTabs() const { return focusedPane()->tabs().size() > 1; }

void AppModelPanes::selectTabFromKeyboard(const std::shared_ptr<EditorTab> &tab, const std::shared_ptr<EditorPane> &holder)
{
    const bool revealed = holder->revealTabNow && holder->revealTabNow(tab->id);
    m_window->selectTab(holder, tab, true);
    if (!revealed) ++holder->revealActiveRequest;
}

void AppModelPanes::selectNextTab()
{
    auto focused = focusedPane();
    const auto index = focused->activeTabIndex();
    const size_t count = focused->tabs().size();
    if (count < 2 || !index) return;
    selectTabFromKeyboard(focused->tabs()[(*index + 1) % count], focused);
}

void AppModelPanes::selectPreviousTab()
{
    auto focused = focusedPane();
    const auto index = focused->activeTabIndex();
    const size_t count = focused->tabs().size();
    if (count < 2 || !index) return;
    selectTabFromKeyboard(focused->tabs()[(*index + count - 1) % count], focused);
}

void AppModelPanes::selectTabNumber(int number)
{
    auto focused = focusedPane();
    if (number < 1 || size_t(number) > focused->tabs().size()) return;
    selectTabFromKeyboard(focused->tabs()[size_t(number - 1)], focused);
}

void AppModelPanes::revealTab(const std::shared_ptr<EditorTab> &tab)
{
    auto holder = paneContaining(*tab);
    if (holder && holder != m_window->activePane()) m_window->activatePane(holder);
    m_window->selectTab(holder ? holder : m_window->activePane(), tab, true);
    if (holder) ++holder->revealActiveRequest;
}

std::shared_ptr<TerminalTabSession> AppModelPanes::activeTerminalSession() const
{
    auto tab = m_window->activePane()->activeTab();
    return tab && tab->kind == TabKind::Terminal ? tab->terminalSession : nullptr;
}

void AppModelPanes::closeTabsUnder(const std::string &url, bool keepUnsaved)
{
    std::vector<std::shared_ptr<EditorTab>> closing;
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs()) {
            if (t->kind != TabKind::Document || (keepUnsaved && m_window->tabIsDirty(*t))) continue;
            auto file = candidate->isActive(*t) ? candidate->openedURL() : t->url;
            if (file && isPathAtOrBelow(*file, url)) closing.push_back(t);
        }
    for (const auto &t : closing) m_window->closeTab(t);
}

void AppModel::stageReveal(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal)
{
    const auto url = reveal.url;
    // The reveal waits in the pane that will show the file: one that holds
    // it already (the asked pane first), whose tab the open below brings
    // forward. Left in a pane that does not hold it (a link followed from
    // the document beside it), it would wait there for a file it never
    // shows, and the file would come up at its old place.
    std::shared_ptr<EditorPane> target = pane;
    if (url)
        if (auto open = findOpenTab(*url, pane)) target = open->first;
    m_persistence.placeStagedReveal(target, std::move(reveal));
    if (url) openFile(*url, OpenRequest{false, false, true, target});
    if (target->applyPendingReveal) target->applyPendingReveal();
}

std::optional<AppModelPanes::PaneSubtitle> AppModelPanes::paneSubtitle(const EditorPane &target) const
{
    auto tab = target.activeTab();
    if (tab && tab->kind == TabKind::Diff) {
        if (tab->documentBufferLoaded && tab->fileGone) return PaneSubtitle::DeletedOnDisk;
        auto file = tab->fileURL();
        if (file && m_window->hasUnsavedChanges() && m_window->unsavedTabsUnder(AppModel::canonicalURL(*file)))
            return PaneSubtitle::Edited;
        return std::nullopt;
    }
    if (!tab || tab->kind != TabKind::Document) return std::nullopt;
    if (m_core.services.formatter && m_core.services.formatter->showStatus() && target.id == m_core.activePaneID)
        return m_core.services.formatter->isSlow() ? PaneSubtitle::FormattingSlow : PaneSubtitle::Formatting;
    if (target.externalConflict()) return PaneSubtitle::ModifiedOnDisk;
    if (target.fileGone()) return PaneSubtitle::DeletedOnDisk;
    if (target.isDirty()) return PaneSubtitle::Edited;
    return std::nullopt;
}

std::string_view AppModelPanes::subtitleText(PaneSubtitle subtitle)
{
    switch (subtitle) {
    case PaneSubtitle::Formatting: return "Formatting\u2026";
    case PaneSubtitle::FormattingSlow: return "Formatting\u2026 (taking a while)";
    case PaneSubtitle::ModifiedOnDisk: return "Modified on disk";
    case PaneSubtitle::DeletedOnDisk: return "Deleted on disk";
    case PaneSubtitle::Edited: return "Edited";
    }
    return "";
}

bool AppModelPanes::showsTabClose(const EditorPane &target) const
{
    if (!target.activeTab()) return false;
    if (m_core.root) return true;
    size_t count = 0;
    for (const auto &candidate : m_core.panes) count += candidate->tabs().size();
    return count > 1;
}

bool AppModelPersistence::hasUnsavedChanges() const
{
    for (const auto &candidate : m_core.panes) {
        if (candidate->isDirty()) return true;
        for (const auto &t : candidate->tabs())
            if (m_window->tabIsDirty(*t)) return true;
    }
    return false;
}

bool AppModelPersistence::unsavedTabsUnder(const std::string &url) const
{
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs()) {
            if (!m_window->tabIsDirty(*t)) continue;
            std::optional<std::string> file;
            if (t->kind == TabKind::Diff) file = t->fileURL();
            else if (t->kind == TabKind::Document && !t->isUntitled) file = t->url;
            if (!file) continue;
            if (isPathAtOrBelow(*file, url) || isPathAtOrBelow(AppModel::canonicalURL(*file), url)) return true;
        }
    return false;
}

} // namespace tamb
