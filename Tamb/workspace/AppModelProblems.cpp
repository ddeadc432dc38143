// The window model's side of the Problems panel: which document it shows,
// when linting runs, and revealing and fixing a problem.

#include "workspace/AppModel.h"

#include <sys/stat.h>

#include "foundation/Utf8.h"
#include "language/ConfigAssistKind.h"
#include "language/LSPServerKind.h"
#include "language/LSPState.h"
#include "language/diagnostics/DiagnosticsState.h"
#include "language/formatting/FormatState.h"

namespace tamb {

namespace {

DiagnosticsState::Tab lintTarget(const std::shared_ptr<EditorTab> &tab)
{
    const std::weak_ptr<EditorTab> weak = tab;
    DiagnosticsState::Tab target;
    target.id = tab->id;
    target.read = [weak]() -> std::optional<DocumentDiagnostics> {
        const auto held = weak.lock();
        return held ? held->diagnostics() : std::nullopt;
    };
    target.write = [weak](DocumentDiagnostics record) {
        if (const auto held = weak.lock()) held->setDiagnostics(std::move(record));
    };
    return target;
}

bool holdsDocument(const EditorPane &pane)
{
    const auto tab = pane.activeTab();
    return tab && tab->kind == TabKind::Document;
}

} // namespace

std::shared_ptr<FormatWorker> AppModelTools::lintWorker() const
{
    FormatState *format = m_core.services.formatter;
    return format && format->registry().allowsProjectPrograms ? format->worker() : nullptr;
}

std::shared_ptr<EditorTab> AppModel::diagnosticsDocumentTab() const
{
    if (auto tab = m_panes.activeDocumentTab()) return tab;
    if (const auto active = activePane(); holdsDocument(*active)) return active->activeTab();
    std::shared_ptr<EditorTab> best;
    for (const auto &candidate : m_core.panes) {
        if (!holdsDocument(*candidate)) continue;
        auto tab = candidate->activeTab();
        if (!best || tab->focusSeq > best->focusSeq) best = std::move(tab);
    }
    return best;
}

std::shared_ptr<EditorPane> AppModel::diagnosticsDocumentPane() const
{
    const auto tab = diagnosticsDocumentTab();
    if (!tab) return nullptr;
    for (const auto &candidate : m_core.panes)
        if (candidate->recentDocumentTab() == tab) return candidate;
    return nullptr;
}

std::shared_ptr<const std::string> AppModelTools::diagnosticsDocumentText() const
{
    const auto tab = m_window->diagnosticsDocumentTab();
    if (!tab) return nullptr;
    if (tab == m_window->activeDocumentTab()) {
        const auto documentPane = m_window->activeDocumentPane();
        if (!documentPane) return std::make_shared<const std::string>();
        // A saved document's text is its saved bytes, shared: read without
        // having the editor write its text out, and kept by the lint's
        // record without a copy of the file.
        if (documentPane->textEquals(documentPane->savedText())) return documentPane->sharedSavedText();
        return std::make_shared<const std::string>(documentPane->text());
    }
    return std::make_shared<const std::string>(tab->text.str());
}

void AppModel::toggleProblemsPanel()
{
    const auto tab = diagnosticsDocumentTab();
    if (!m_diagnostics || !tab || !tab->url) return;
    if (m_diagnostics->panelOpen() && m_diagnostics->listFocused()) {
        closeProblemsPanel();
        return;
    }
    m_diagnostics->setPanelOpen(true);
    m_diagnostics->setPendingFocus(true);
    refreshActiveDiagnostics();
}

void AppModel::closeProblemsPanel()
{
    if (m_diagnostics) m_diagnostics->closePanel();
}

void AppModel::refreshActiveDiagnostics()
{
    const auto tab = diagnosticsDocumentTab();
    if (!m_diagnostics || !tab || !tab->url) return;
    auto text = m_tools.diagnosticsDocumentText();
    if (!text) return;
    // A live lint still waiting for the typing pause would lint this text
    // again with the typing linters only, and as the newer run it would put
    // out this run's problems of the linters that read the saved file
    // (oxlint, biome) until the next save: a save made within the pause
    // showed none of them. A key typed after now schedules a new one.
    if (tab == m_panes.activeDocumentTab()) m_tools.cancelLiveLint();
    m_diagnostics->lint(lintTarget(tab), std::move(text), *tab->url, m_tools.lintWorker(), false);
}

void AppModel::problemsFollowDocument()
{
    if (!m_diagnostics || m_core.restoring) return;
    m_diagnostics->setSelectedIndex(0);
    if (m_diagnostics->panelOpen()) refreshActiveDiagnostics();
}

void AppModel::scheduleLiveLint()
{
    if (!m_diagnostics || m_core.restoring) return;
    const auto documentPane = activeDocumentPane();
    if (!documentPane || !documentPane->openedURL()) return;
    // Read on every key: nothing here has the editor write its text out.
    // The length: the editor's count while it holds the text, else from
    // the bytes written last (a UTF-16 unit takes one to three of them).
    if (const auto units = documentPane->unwrittenUnits()) {
        if (*units > AppModelTools::liveLintTextLimit) return;
    } else if (const std::string &written = documentPane->writtenText(); written.size() > AppModelTools::liveLintTextLimit) {
        if (written.size() > 3 * AppModelTools::liveLintTextLimit || utf16Length(written) > AppModelTools::liveLintTextLimit) return;
    }
    // Which linters apply comes from the file (its name, its saved "#!").
    if (!m_diagnostics->canLintLive(*documentPane->openedURL(), documentPane->savedText(), m_tools.lintWorker())) return;
    m_tools.runLiveLintAfter(AppModelTools::liveLintDelay);
}

void AppModelTools::runLiveLintAfter(std::chrono::milliseconds delay)
{
    m_window->debounce(m_liveLintWork, delay, [this] { runLiveLint(); });
}

void AppModelTools::cancelLiveLint()
{
    if (m_liveLintWork) m_liveLintWork->cancel();
    m_liveLintWork.reset();
}

void AppModelTools::runLiveLint()
{
    const auto tab = m_window->activeDocumentTab();
    const auto documentPane = m_window->activeDocumentPane();
    if (!m_window->diagnostics() || !tab || !documentPane || !documentPane->openedURL()) return;
    m_window->diagnostics()->lint(lintTarget(tab), std::make_shared<const std::string>(documentPane->text()),
                                *documentPane->openedURL(), lintWorker(), true);
}

void AppModel::revealDiagnostic(const Diagnostic &diagnostic)
{
    const auto tab = diagnosticsDocumentTab();
    const auto text = m_tools.diagnosticsDocumentText();
    if (!tab || !tab->url || !text) return;
    const Diagnostic::TextSpan span = diagnostic.range(std::u16string_view(utf16FromUtf8(*text)));
    const int line = int(diagnostic.line);
    const int column = int(std::max<int64_t>(diagnostic.column - 1, 0));
    const auto documentPane = activeDocumentPane();
    const bool shown = documentPane && documentPane->openedURL() &&
                       canonicalURL(*documentPane->openedURL()) == canonicalURL(*tab->url) &&
                       !(documentPane->activeTab() && documentPane->activeTab()->previewing);
    if (shown && documentPane->revealRange) {
        documentPane->revealRange(line, column, int(span.length), false, false, std::nullopt);
        return;
    }
    struct stat info {};
    if (::stat(canonicalURL(*tab->url).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    auto target = documentPane ? documentPane : activePane();
    EditorPane::StagedReveal reveal;
    reveal.line = std::max(line, 1);
    reveal.column = column;
    reveal.length = int(span.length);
    reveal.url = canonicalURL(*tab->url);
    stageReveal(target, std::move(reveal));
}

void AppModel::revealLocation(const std::string &path, int64_t line, int64_t column)
{
    const std::string url = canonicalURL(path);
    const int zeroBased = int(std::max<int64_t>(column - 1, 0));
    const auto documentPane = activeDocumentPane();
    const bool shown = documentPane && documentPane->openedURL() && canonicalURL(*documentPane->openedURL()) == url &&
                       !(documentPane->activeTab() && documentPane->activeTab()->previewing);
    if (shown && documentPane->revealRange) {
        documentPane->revealRange(int(line), zeroBased, 0, false, true, std::nullopt);
        return;
    }
    // A place a tool's report names opens only a regular file: a FIFO or
    // a device opens nothing (and never holds up the window).
    struct stat info {};
    if (::stat(url.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    auto target = documentPane ? documentPane : activePane();
    EditorPane::StagedReveal reveal;
    reveal.line = std::max(int(line), 1);
    reveal.column = zeroBased;
    reveal.url = url;
    stageReveal(target, std::move(reveal));
}

namespace {

// The configuration-file assistance of a pane's document: its editor's
// language and its file.
std::optional<ConfigAssistKind> assistOf(const EditorPane &pane)
{
    const auto raw = pane.editorLanguage ? pane.editorLanguage() : std::nullopt;
    const auto language = raw ? wordloom::treeSitterLanguageFromRawValue(*raw) : std::nullopt;
    const auto &url = pane.openedURL();
    return configAssistKind(language, url ? std::optional<std::string_view>(*url) : std::nullopt);
}

} // namespace

bool AppModelTools::canGoToDefinition() const
{
    const auto pane = m_window->activeDocumentPane();
    if (!pane || !pane->openedURL()) return false;
    if (LSPServerKind::forURL(*pane->openedURL())) return true;
    const auto assist = assistOf(*pane);
    return assist && assist->family == ConfigAssistKind::Family::Nginx;
}

bool AppModelTools::canTriggerCompletion() const
{
    const auto pane = m_window->activeDocumentPane();
    if (!pane || !pane->openedURL()) return false;
    return LSPServerKind::forURL(*pane->openedURL()) || assistOf(*pane);
}

bool AppModel::fixDiagnostic(const Diagnostic &diagnostic)
{
    const auto beep = [this] {
        if (hooks.beep) hooks.beep();
    };
    const auto documentPane = diagnosticsDocumentPane();
    if (documentPane && documentPane->canApplyDiagnosticFix && documentPane->canApplyDiagnosticFix(diagnostic)) {
        if (documentPane->applyDiagnosticFix && documentPane->applyDiagnosticFix(diagnostic)) return true;
        beep();
        return false;
    }
    if (diagnostic.codeActions.empty() && !LSPState::ownedSources().count(diagnostic.source)) {
        beep();
        return false;
    }
    if (!documentPane || !documentPane->openedURL()) {
        beep();
        return false;
    }
    const std::weak_ptr<AppModel> weak = weak_from_this();
    auto apply = [weak](std::vector<LSPCodeAction> actions) {
        const auto model = weak.lock();
        if (!model) return;
        const auto pane = model->diagnosticsDocumentPane();
        if (actions.empty() || !pane || !pane->applyCodeAction || !pane->applyCodeAction(actions.front())) {
            if (model->hooks.beep) model->hooks.beep();
        }
    };
    // A problem that carries its actions is served from them.
    if (!diagnostic.codeActions.empty()) apply(diagnostic.codeActions);
    else if (hooks.languageCodeActions)
        hooks.languageCodeActions(*documentPane->openedURL(), documentPane->text(), diagnostic, std::move(apply));
    else beep();
    return true;
}

Connection AppModel::watchPanes(std::function<void(PaneChange)> handler)
{
    return changed.connect([handler = std::move(handler)](Property property) {
        switch (property) {
        case Property::ActivePaneID: handler(PaneChange::ActivePane); break;
        case Property::ActiveDocumentPaneID: handler(PaneChange::ActiveDocumentPane); break;
        case Property::Panes: handler(PaneChange::Panes); break;
        default: break;
        }
    });
}

bool AppModel::beepForProblems()
{
    if (!hooks.beep) return false;
    hooks.beep();
    return true;
}

} // namespace tamb
