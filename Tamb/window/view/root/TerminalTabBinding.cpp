/*
 * Adapts a terminal session to what a tab needs, and gives terminals access to their window's
 * model. TerminalTabBinding builds or reattaches a session in make() and then forwards the tab's
 * queries and actions to it. WindowTerminalWorkspace runs the other way: calls that need the model
 * lock the weak pointer first and return an empty result or do nothing once the model is gone. The
 * two meet in isTerminalShowing(), which looks through a tab's binding to compare the underlying
 * sessions.
 */
#include "window/view/root/TerminalTabBinding.h"

#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"
#include "workspace/AppModel.h"
#include "workspace/WorkspaceFeatures.h"

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace tamb {

// The session must not be null, since the forwarding methods below dereference it unchecked.
TerminalTabBinding::TerminalTabBinding(std::shared_ptr<TerminalSession> session) : m_session(std::move(session)) {}

std::shared_ptr<TerminalTabBinding> TerminalTabBinding::make(const TerminalSessionRequest &request)
{
    auto session = TerminalSession::create(request.id);
    // Both directories are in place before a restored session tries to reattach.
    session->setStartCWD(request.workingDirectory);
    session->setWorkspaceRootPath(request.workspaceRoot);
    if (request.restored) {
        // The request's columns and rows go along with the reattach, and its result is handed to
        // restoreTitle(), so the title is restored with knowledge of whether the old shell was
        // recovered.
        const bool reattached = session->reattachIfHeld(request.columns, request.rows);
        session->restoreTitle(request.title, reattached);
    }
    return std::make_shared<TerminalTabBinding>(std::move(session));
}

Uuid TerminalTabBinding::id() const { return m_session->id(); }
std::optional<std::string> TerminalTabBinding::currentDirectory() const { return m_session->currentDirectory(); }
std::optional<std::string> TerminalTabBinding::startDirectory() const { return m_session->startCWD(); }
std::string TerminalTabBinding::title() const { return m_session->title(); }
int TerminalTabBinding::columns() const { return m_session->terminal().columns(); }
int TerminalTabBinding::rows() const { return m_session->terminal().rows(); }
void TerminalTabBinding::terminate() { m_session->terminate(); }
void TerminalTabBinding::focus() { m_session->focus(8); }

std::optional<std::string> WindowTerminalWorkspace::workspaceFolder() const
{
    auto model = m_model.lock();
    return model ? model->workspaceRoot() : std::nullopt;
}

std::map<std::string, std::string> WindowTerminalWorkspace::childProcessEnvironment(const TerminalSession &) const
{
    return {};
}

bool WindowTerminalWorkspace::isTerminalShowing(const TerminalSession &session) const
{
    auto model = m_model.lock();
    if (!model) return false;
    for (const auto &pane : model->panes()) {
        const auto tab = pane->activeTab();
        // Just the active tab of each pane counts, so a terminal behind another tab is reported as
        // not showing.
        if (!tab || tab->kind != TabKind::Terminal) continue;
        // Sessions are matched by address, not by id. The cast gives null for an empty session or
        // one of another type, and the loop then moves on to the next pane.
        if (auto *binding = dynamic_cast<TerminalTabBinding *>(tab->terminalSession.get()); binding && binding->session().get() == &session)
            return true;
    }
    return false;
}

void WindowTerminalWorkspace::showWarning(const std::string &message, const std::string &label,
                                          const std::optional<std::string> &detail)
{
    auto model = m_model.lock();
    if (!model) return;
    EditorWarning warning = EditorWarning::make(message);
    warning.label = label;
    warning.detail = detail;
    model->setWarning(warning);
}

void WindowTerminalWorkspace::openWebURL(const std::string &url)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

void WindowTerminalWorkspace::revealInSidebar(const std::string &path)
{
    if (auto model = m_model.lock()) model->setSelectedURL(path);
}

void WindowTerminalWorkspace::openFile(const std::string &path)
{
    if (auto model = m_model.lock()) model->openFile(path);
}

std::string WindowTerminalWorkspace::canonicalPath(const std::string &path) const { return AppModel::canonicalURL(path); }

std::optional<std::string> WindowTerminalWorkspace::activeDocumentSourcePath() const
{
    auto model = m_model.lock();
    if (!model) return std::nullopt;
    auto tab = model->activeDocumentTab();
    // A tab in preview has no source position to offer, so it answers like a missing document.
    if (!tab || tab->previewing) return std::nullopt;
    auto url = model->activeDocumentURL();
    if (!url) return std::nullopt;
    return AppModel::canonicalURL(*url);
}

void WindowTerminalWorkspace::revealInActiveDocument(int line, int column)
{
    auto model = m_model.lock();
    if (!model) return;
    auto pane = model->activeDocumentPane();
    if (!pane) return;
    // No url is set here, unlike in openAndReveal(): the target is whatever the document pane
    // already holds.
    EditorPane::StagedReveal reveal;
    reveal.line = line;
    reveal.column = column;
    model->stageReveal(pane, reveal);
}

void WindowTerminalWorkspace::openAndReveal(const std::string &path, int line, int column)
{
    auto model = m_model.lock();
    if (!model) return;
    // With no document pane, for example when just terminals are open, the file goes to the active
    // pane instead.
    auto pane = model->activeDocumentPane() ? model->activeDocumentPane() : model->activePane();
    if (!pane) return;
    EditorPane::StagedReveal reveal;
    reveal.line = line;
    reveal.column = column;
    reveal.url = path;
    model->stageReveal(pane, reveal);
}

} // namespace tamb
