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
