#include "editor/host/EditorPaneServices.h"

#include "editor/host/EditorBlameColumn.h"

#include "editor/gutter/GutterView.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/model/EditorPane.h"
#include "editor/host/EditorWorkspace.h"

namespace tamb {

struct EditorPaneServices::Private {
    std::weak_ptr<EditorCoordinator> coordinator;
    std::weak_ptr<EditorWorkspace> model;
    std::weak_ptr<EditorPane> pane;
    Connection activeTab;
    Connection tabChanged;
    std::shared_ptr<EditorPaneServices *> alive;

    std::shared_ptr<EditorCoordinator> liveCoordinator() const { return coordinator.lock(); }
    std::shared_ptr<EditorTab> activeDocumentTab() const
    {
        auto shown = pane.lock();
        auto tab = shown ? shown->activeTab() : nullptr;
        return tab && tab->kind == TabKind::Document ? tab : nullptr;
    }
};

EditorPaneServices::EditorPaneServices(const std::shared_ptr<EditorCoordinator> &coordinator,
                                       std::weak_ptr<EditorWorkspace> model, std::weak_ptr<EditorPane> pane)
    : d(std::make_unique<Private>())
{
    d->coordinator = coordinator;
    d->model = model;
    d->pane = pane;
    d->alive = std::make_shared<EditorPaneServices *>(this);
    std::weak_ptr<EditorPaneServices *> alive = d->alive;
    const auto live = [alive]() -> Private * {
        auto strong = alive.lock();
        return strong && *strong ? (*strong)->d.get() : nullptr;
    };

    auto &services = coordinator->services;
    // The edit pass tells the window's services (lint, language servers,
    // change bars, blame) only of edits in its document pane: a pane that
    // mirrors the file takes the same edits and leaves that to the pane
    // typed in.
    services.isActivePane = [live] {
        Private *self = live();
        auto model = self ? self->model.lock() : nullptr;
        auto shown = self ? self->pane.lock() : nullptr;
        return model && shown && model->activeDocumentPane() == shown;
    };
    services.activeTabGitDiff = [live]() -> std::optional<DocumentGitDiff> {
        Private *self = live();
        auto tab = self ? self->activeDocumentTab() : nullptr;
        return tab ? tab->gitDiff() : std::nullopt;
    };
    services.setActiveTabGitDiff = [live](const DocumentGitDiff &diff) {
        Private *self = live();
        if (auto tab = self ? self->activeDocumentTab() : nullptr) tab->setGitDiff(diff);
    };
    services.activeTabHasCommittedBaseline = [live] {
        Private *self = live();
        auto tab = self ? self->activeDocumentTab() : nullptr;
        return tab && tab->gitBaseline && tab->gitBaseline->kind == GitBaseline::Kind::Blob;
    };
    services.scheduleBlameRefresh = [live] {
        Private *self = live();
        auto model = self ? self->model.lock() : nullptr;
        auto tab = self ? self->activeDocumentTab() : nullptr;
        if (model && tab) model->scheduleInlineBlame(tab);
    };
    // True when the marks are current on return; while they wait for the
    // typing to pause, the editor marks the caret's line itself.
    services.scheduleGitDiffRefresh = [live] {
        Private *self = live();
        auto model = self ? self->model.lock() : nullptr;
        return !model || model->scheduleGitDiff();
    };
    services.notifyLanguageServer = [live] {
        Private *self = live();
        auto model = self ? self->model.lock() : nullptr;
        auto shown = self ? self->pane.lock() : nullptr;
        if (!model || !shown || !shown->openedURL() || !model->editorHooks().languageDocumentChanged) return;
        // Read when the servers take the change: the text then, of the pane
        // that still shows the file, else of the tab that holds it, as a
        // reader a worker calls (a snapshot of the editor's storage, or
        // shared bytes), so the main thread writes nothing out.
        const std::string url = *shown->openedURL();
        std::weak_ptr<EditorWorkspace> weakModel = model;
        std::weak_ptr<EditorPane> weakPane = shown;
        model->editorHooks().languageDocumentChanged(url, [weakModel, weakPane, url]() -> std::optional<EditorWorkspaceHooks::TextReader> {
            const auto pane = weakPane.lock();
            if (pane && pane->openedURL() == url) return pane->textForWorker();
            const auto model = weakModel.lock();
            const auto open = model ? model->findOpenTab(url) : std::nullopt;
            if (!open) return std::nullopt;
            return open->first->textForWorkerOfTab(*open->second);
        });
    };
    services.noteBufferEdited = [live] {
        Private *self = live();
        auto model = self ? self->model.lock() : nullptr;
        auto shown = self ? self->pane.lock() : nullptr;
        if (model && shown) model->noteBufferEdited(shown->openedURL());
    };
    // Unsaved text reaches the workspace's store a while after typing
    // pauses, so a crash or a kill loses at most those last seconds.
    services.persistTabsSoon = [live] {
        Private *self = live();
        if (auto model = self ? self->model.lock() : nullptr) model->noteTextEdited();
    };
    // The caret and scroll place, a while after they last moved, so a
    // crash brings the file back where the user was.
    services.saveFileViewState = [live] {
        Private *self = live();
        auto model = self ? self->model.lock() : nullptr;
        auto shown = self ? self->pane.lock() : nullptr;
        if (model && shown) model->saveFileViewState(shown);
    };
    services.modelIsRestoring = [live] {
        Private *self = live();
        auto model = self ? self->model.lock() : nullptr;
        return model && model->restoring();
    };
    services.scheduleLiveLint = [live] {
        Private *self = live();
        auto model = self ? self->model.lock() : nullptr;
        if (model) model->scheduleLiveLint();
    };
    // A document read again from its file (fixed by another program) is
    // linted again, as after an edit or a save, so the Problems list and
    // its pill never keep problems the file no longer has.
    services.documentReread = [live] {
        Private *self = live();
        auto model = self ? self->model.lock() : nullptr;
        auto shown = self ? self->pane.lock() : nullptr;
        if (model && shown && model->activeDocumentPane() == shown && !model->restoring()) model->refreshActiveDiagnostics();
    };
    services.recordNavigationPoint = [live](EditorCoordinator::NavigationCause cause) {
        Private *self = live();
        if (auto coordinator = self ? self->liveCoordinator() : nullptr) coordinator->recordNavigationPoint(cause);
    };

    if (auto shown = pane.lock())
        d->activeTab = shown->activeTabChanged.connect([this] { showActiveMarks(); });
    showActiveMarks();
}

EditorPaneServices::~EditorPaneServices() = default;

void EditorPaneServices::showActiveMarks()
{
    auto tab = d->activeDocumentTab();
    d->tabChanged.reset();
    const auto draw = [state = d.get()] {
        auto coordinator = state->liveCoordinator();
        auto shown = state->activeDocumentTab();
        // New results (from a linter or a language server) show as soon as
        // the tab holds them; the same ones again change nothing.
        if (coordinator && coordinator->textView) coordinator->diagnostics().refresh(false);
        // The tab's blame reaches the inline blame column as it arrives.
        if (coordinator)
            if (auto livePane = state->pane.lock())
                editorblame::update(*coordinator, *livePane, coordinator->inlineBlameEnabled, coordinator->lastDark);
        // Change bars that arrive after the document was shown reach the
        // ruler beside the gutter.
        if (coordinator) coordinator->updateOverviewGitMarks();
        if (!coordinator || !coordinator->gutter()) return;
        std::vector<GitHunk> hunks = shown && shown->gitDiff() ? shown->gitDiff()->hunks : std::vector<GitHunk>();
        if (coordinator->gutter()->diffMarks() != hunks) coordinator->gutter()->setDiffMarks(std::move(hunks));
    };
    if (tab) d->tabChanged = tab->changed.connect(draw);
    draw();
    // A document shown without blame is blamed (while the setting is on).
    if (auto model = d->model.lock(); model && tab && !tab->blame()) model->scheduleInlineBlame(tab);
}

} // namespace tamb
