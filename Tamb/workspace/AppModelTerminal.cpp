// What terminal tabs ask of their window: the shell's extra environment,
// whether a terminal is in view, and where the links it prints lead.

#include "workspace/AppModel.h"

#include <algorithm>

#include "editor/model/TabContent.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileTreeRefresh.h"

namespace tamb {

std::map<std::string, std::string> AppModel::childProcessEnvironment(const TerminalSession &session) const
{
    // Writing the session's MCP files is the model's own bookkeeping; the
    // terminal only asks for the entries.
    return const_cast<AppModel *>(this)->m_tools.childProcessEnvironment(session.id());
}

bool AppModel::isTerminalShowing(const TerminalSession &session) const
{
    for (const auto &candidate : m_core.panes) {
        auto tab = candidate->activeTab();
        if (tab && tab->kind == TabKind::Terminal && terminalSessionOf(tab->terminalSession.get()).get() == &session)
            return true;
    }
    return false;
}

std::vector<std::shared_ptr<EditorTab>> AppModel::freeTerminalTabs() const
{
    std::vector<std::shared_ptr<EditorTab>> free;
    for (const auto &tab : m_panes.allTabs()) {
        if (tab->kind != TabKind::Terminal) continue;
        const auto session = terminalSessionOf(tab->terminalSession.get());
        if (!session || session->freeToShow()) free.push_back(tab);
    }
    return free;
}

void AppModel::showTerminal(const std::optional<std::string> &directory)
{
    // A pane dragged smaller than it can show its content in draws only a
    // label: a terminal there is not one the user could see or type into.
    // Such a terminal is not brought forward, and a terminal the active
    // pane would show while collapsed shows in the next pane that is not.
    const auto collapsed = [this](const EditorPane &candidate) { return m_core.collapsedPanes.contains(candidate.id); };
    auto free = freeTerminalTabs();
    std::erase_if(free, [&](const std::shared_ptr<EditorTab> &tab) {
        const auto holder = m_panes.paneContaining(*tab);
        return holder && collapsed(*holder);
    });
    const auto isFree = [&free](const std::shared_ptr<EditorTab> &tab) { return std::find(free.begin(), free.end(), tab) != free.end(); };
    auto pane = activePane();
    bool movedOff = false;
    if (collapsed(*pane))
        if (auto shown = m_panes.adjacentPane(pane, 1)) {
            activatePane(shown);
            pane = shown;
            movedOff = true;
        }
    std::shared_ptr<EditorTab> chosen;
    if (const auto shown = pane->activeTab(); movedOff && shown && isFree(shown)) {
        // The terminal in front of the pane the keys moved to is the one.
        chosen = shown;
    } else if (shown && isFree(shown)) {
        // Pressed again on a free terminal, it moves on to the next one, so
        // repeated presses go round the window's free terminals.
        chosen = free[size_t(std::find(free.begin(), free.end(), shown) - free.begin() + 1) % free.size()];
        m_panes.revealTab(chosen);
    } else if (const auto here = std::find_if(pane->tabs().begin(), pane->tabs().end(), isFree); here != pane->tabs().end()) {
        chosen = *here;
        selectTab(pane, chosen, true);
    } else if (!free.empty()) {
        chosen = free.front();
        m_panes.revealTab(chosen);
    } else {
        m_panes.addTerminalTab(pane, directory);
    }
    // A terminal already in front of its pane is not selected again, and
    // selecting is what moves the keyboard: brought forward from another
    // pane, or pressed on itself while the keyboard is elsewhere, the keys
    // would stay in the editor the user left while the terminal's pane
    // became the one commands act on.
    if (chosen)
        if (auto holder = m_panes.paneContaining(*chosen); holder && holder == activePane()) holder->focusActiveTab();
    m_persistence.persistTabs();
}

void AppModel::showWarning(const std::string &message, const std::string &label, const std::optional<std::string> &detail)
{
    EditorWarning warning;
    warning.id = Uuid::random();
    warning.message = message;
    warning.label = label;
    warning.detail = detail;
    setWarning(std::move(warning));
}

void AppModel::openWebURL(const std::string &url)
{
    if (hooks.openExternalURL) hooks.openExternalURL(url);
}

std::optional<std::string> AppModel::activeDocumentSourcePath() const
{
    auto pane = activeDocumentPane();
    if (!pane || !pane->openedURL()) return std::nullopt;
    if (auto tab = pane->activeTab(); tab && tab->previewing) return std::nullopt;
    return canonicalURL(*pane->openedURL());
}

void AppModel::revealInActiveDocument(int line, int column)
{
    auto pane = activeDocumentPane();
    if (!pane) return;
    EditorPane::StagedReveal reveal;
    reveal.line = std::max(line, 1);
    reveal.column = std::max(column, 0);
    reveal.url = pane->openedURL();
    pane->pendingReveal = std::move(reveal);
    if (pane->applyPendingReveal) pane->applyPendingReveal();
}

void AppModel::openListedFile(const std::string &path)
{
    OpenRequest request;
    request.focusEditor = true;
    openFile(path, request);
}

void AppModel::openAndReveal(const std::string &path, int line, int column)
{
    auto target = activeDocumentPane();
    if (!target) target = activePane();
    EditorPane::StagedReveal reveal;
    reveal.line = std::max(line, 1);
    reveal.column = std::max(column, 0);
    reveal.url = canonicalURL(path);
    stageReveal(target, std::move(reveal));
}

} // namespace tamb
