// The window's side of its finders: the three quick-open commands that
// show, switch or hide the panel, what choosing a row does (a palette
// command run, a file opened, a line gone to), and the opening of a
// workspace search match and the edits the search follows.

#include "workspace/AppModel.h"

#include "editor/model/EditorTab.h"
#include "foundation/DefaultsStore.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/RecentLists.h"
#include "workspace-tools/quick-open/QuickOpenState.h"

namespace tamb {

namespace {

std::optional<std::string> rootURL(const AppModel &model)
{
    return model.root() ? std::optional<std::string>(model.root()->url) : std::nullopt;
}

} // namespace

void AppModel::closeQuickOpen(bool focusEditor)
{
    quickOpen().dismiss();
    if (hooks.quickOpenPanel) hooks.quickOpenPanel(false);
    if (focusEditor)
        if (auto pane = activePane()) pane->focusActiveTab();
}

void AppModel::toggleQuickOpen()
{
    if (!m_core.root) return;
    QuickOpenState &state = quickOpen();
    if (state.isPresented() && !state.isCommandMode()) {
        closeQuickOpen(true);
        return;
    }
    presentQuickOpen(&QuickOpenState::showFiles, "");
}

void AppModel::showGoToLine()
{
    if (!m_core.root) return;
    presentQuickOpen(&QuickOpenState::showGoToLine, ":");
}

void AppModel::toggleCommandPalette()
{
    if (hooks.scanSkills) hooks.scanSkills(rootURL(*this));
    QuickOpenState &state = quickOpen();
    if (state.isPresented() && state.isCommandMode()) {
        closeQuickOpen(true);
        return;
    }
    presentQuickOpen(&QuickOpenState::showCommands, "> ");
}

void AppModel::presentQuickOpen(void (QuickOpenState::*switchMode)(), const char *prefix)
{
    QuickOpenState &state = quickOpen();
    if (state.isPresented()) {
        (state.*switchMode)();
    } else {
        auto documentPane = activeDocumentPane();
        state.present(rootURL(*this), documentPane ? documentPane->openedURL() : std::nullopt, prefix);
    }
    if (hooks.quickOpenPanel) hooks.quickOpenPanel(true);
}

void AppModel::chooseQuickOpenResult()
{
    QuickOpenState &state = quickOpen();
    // Return right after the last letter: the rows may still be those of
    // the query before it.
    state.catchUp();
    if (state.isCommandMode()) {
        runSelectedCommand();
        return;
    }
    const std::optional<QuickOpenState::Item> row = state.selectedItem();
    if (!row) return;
    const std::optional<QuickOpenState::GotoTarget> target = state.gotoTarget();
    closeQuickOpen(false);
    const std::string url = canonicalURL(row->path);
    if (target) {
        auto documentPane = activeDocumentPane();
        auto documentTab = m_panes.activeDocumentTab();
        const bool inPlace = documentPane && documentPane->openedURL() &&
                             canonicalURL(*documentPane->openedURL()) == url && !(documentTab && documentTab->previewing);
        if (inPlace && documentPane->revealRange) {
            documentPane->revealRange(target->line, target->column, 0, false, true, std::nullopt);
            return;
        }
        openAndReveal(url, target->line, target->column);
        // As below: the panel had the keyboard, and a pane that showed no
        // tab has no editor to give it to until the file is read.
        focusEditor();
        return;
    }
    openFile(url, OpenRequest{true, true, true, nullptr});
    // The panel had the keyboard: the editor that shows the file takes it,
    // once it has the file.
    focusEditor();
}

void AppModel::runSelectedCommand()
{
    QuickOpenState &state = quickOpen();
    const std::optional<QuickOpenState::CommandItem> row = state.selectedCommand();
    if (!row) return;
    std::vector<PaletteCommand> offered = quickActionCommands();
    const auto found = std::find_if(offered.begin(), offered.end(), [&](const PaletteCommand &command) { return command.id == row->id; });
    if (found == offered.end()) return;
    const PaletteCommand command = *found;
    closeQuickOpen(false);
    // Offered a moment ago, but the window may have changed since.
    if (command.isEnabled && !command.isEnabled(*this)) return;
    RecentLists::recordRecentCommand(*m_core.services.defaults, command.id);
    if (!command.takesFocus)
        if (auto pane = activePane()) pane->focusActiveTab();
    if (command.run) command.run(*this);
}

void AppModel::openSearchMatch(const std::string &rawURL, int64_t line, int64_t column, int64_t length,
                               const std::optional<std::string> &lineText, bool extend)
{
    const std::string url = canonicalURL(rawURL);
    auto documentPane = activeDocumentPane();
    auto documentTab = m_panes.activeDocumentTab();
    const bool shownHere = documentPane && documentPane->openedURL() && canonicalURL(*documentPane->openedURL()) == url &&
                           !(documentTab && documentTab->previewing);
    if (extend && shownHere && documentPane->addRevealRange) {
        documentPane->addRevealRange(int(line), int(column), int(length), lineText);
        return;
    }
    EditorPane::StagedReveal reveal;
    reveal.line = int(std::max<int64_t>(line, 1));
    reveal.column = int(std::max<int64_t>(column, 0));
    reveal.length = int(std::max<int64_t>(length, 0));
    reveal.center = true;
    reveal.anchor = lineText;
    reveal.url = url;
    auto target = documentPane ? documentPane : activePane();
    stageReveal(target, std::move(reveal));
}

void AppModel::noteBufferEdited(const std::optional<std::string> &url)
{
    if (m_core.restoring) return;
    // Called on every key: the path is resolved only for a search that
    // records the edit.
    auto search = std::dynamic_pointer_cast<WorkspaceSearchFeature>(features.workspaceSearch);
    if (!search || !search->notesBufferEdits()) return;
    search->noteBufferEdited(url ? std::optional<std::string>(canonicalURL(*url)) : std::nullopt);
}

} // namespace tamb
