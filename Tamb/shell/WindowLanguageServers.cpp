#include "shell/WindowLanguageServers.h"

#include "foundation/StorageDirectories.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"
#include "language/formatting/FormatCaretMap.h"
#include "language/LSPState.h"
#include "language/WorkspaceTrustStore.h"
#include "agents/AgentFolderTrust.h"
#include "language/view/WorkspaceTrustDialog.h"
#include "shell/WorkspaceWindow.h"
#include "workspace/AppModel.h"
#include "workspace-tools/WorkspaceRootFeature.h"

#include <filesystem>

#include <QApplication>

namespace tamb {

namespace {

// The model reaches its manager through its root-feature slot, so a
// changed folder stops the old folder's servers before the new one's
// documents open.
class LanguageServerRoot final : public WorkspaceRootFeature {
public:
    explicit LanguageServerRoot(std::shared_ptr<LSPState> state) : m_state(std::move(state)) {}
    void setRoot(const std::optional<std::string> &root) override { m_state->setRoot(root); }
    const std::shared_ptr<LSPState> &state() const { return m_state; }
    // Files the folder's watcher saw change (outside git's own folder): a
    // server missing until now may have been installed.
    void followFolderFiles(AppModel &model)
    {
        const std::weak_ptr<LSPState> weak = m_state;
        m_folderFiles = model.changed.connect([weak](AppModel::Property property) {
            if (property != AppModelProperty::AssistantResolveGeneration) return;
            if (auto held = weak.lock()) held->folderFilesChanged();
        });
    }

private:
    std::shared_ptr<LSPState> m_state;
    Connection m_folderFiles;
};

// A server's workspace edit, applied to every place the window keeps each
// file's text: the live document of a pane (through its editor, so undo
// and carets survive), a tab not shown, or else the file on disk. Every
// file's new text is worked out first, so an edit that does not fit one
// file changes none.
constexpr std::uintmax_t maxClosedFileBytes = 8 * 1024 * 1024;

bool applyFileEdits(AppModel &model, LSPState &servers, const std::vector<LSPCodeAction::FileEdit> &fileEdits)
{
    struct Change {
        std::shared_ptr<EditorPane> pane; // the live document
        std::shared_ptr<EditorTab> tab;   // a tab not shown
        std::string path;                 // the file on disk, when neither
        std::string text;
    };
    std::vector<Change> changes;
    for (const auto &fileEdit : fileEdits) {
        const std::string key = LSPState::documentKey(fileEdit.url);
        bool open = false;
        for (const auto &pane : model.panes()) {
            for (const auto &tab : pane->tabs()) {
                const auto url = tab->kind == TabKind::Document ? tab->fileURL() : std::nullopt;
                if (!url || LSPState::documentKey(*url) != key) continue;
                open = true;
                const bool live = tab->id == pane->activeTabID();
                if (live && pane->isBinary()) return false;
                auto text = LSPCodeAction::applyEdits(pane->textCopyForTab(*tab), fileEdit.edits);
                if (!text) return false;
                changes.push_back({live ? pane : nullptr, live ? nullptr : tab, {}, std::move(*text)});
            }
        }
        if (open) continue;
        // A file not open is read on this thread: only a regular file of a
        // document's size, never a pipe or a device a server names.
        std::error_code error;
        const auto status = std::filesystem::status(fileEdit.url, error);
        if (error || !std::filesystem::is_regular_file(status) ||
            std::filesystem::file_size(fileEdit.url, error) > maxClosedFileBytes || error)
            return false;
        auto current = readFile(fileEdit.url);
        if (!current) return false;
        auto text = LSPCodeAction::applyEdits(*current, fileEdit.edits);
        if (!text) return false;
        changes.push_back({nullptr, nullptr, fileEdit.url, std::move(*text)});
    }
    bool applied = true;
    for (auto &change : changes) {
        if (change.pane) {
            const FormatCaretMap::Mapping map = FormatCaretMap::make(change.pane->text(), change.text);
            change.pane->setText(change.text);
            if (change.pane->applyFormattedInPlace) {
                std::vector<std::tuple<int64_t, int64_t, std::string>> edits;
                if (map.edits)
                    for (const auto &edit : *map.edits) edits.emplace_back(edit.location, edit.length, edit.replacement);
                else
                    edits.emplace_back(0, map.oldLength, change.text);
                change.pane->applyFormattedInPlace(change.text, edits, "Format");
            } else {
                change.pane->bumpLoadToken();
            }
            if (const auto url = change.pane->openedURL()) servers.documentChanged(*url, change.text);
        } else if (change.tab) {
            change.tab->setText(change.text);
            if (const auto url = change.tab->fileURL()) servers.documentChanged(*url, change.text);
        } else if (auto written = writeFileAtomically(change.path, change.text); !written) {
            model.setWarning(EditorWarning::make("Couldn\u2019t save " + change.path + ": " + written.error().message));
            applied = false;
        }
    }
    return applied;
}

} // namespace

std::shared_ptr<WorkspaceTrustStore> applicationWorkspaceTrust()
{
    static const auto trust = std::make_shared<WorkspaceTrustStore>(WorkspaceTrustStore::defaultPath().value_or(""));
    return trust;
}

std::shared_ptr<LSPState> windowLanguageServers(const AppModel &model)
{
    const auto *root = dynamic_cast<const LanguageServerRoot *>(model.features.lsp.get());
    return root ? root->state() : nullptr;
}

std::shared_ptr<LSPState> installLanguageServers(const std::shared_ptr<AppModel> &model)
{
    std::shared_ptr<LSPState> state = LSPState::create();
    state->launchEnvironment().yamlSchemaCatalogURL = LSPServerKind::schemaCatalogURL(
        appDefaults().string(LSPServerKind::schemaCatalogDefaultsKey), appDefaultsIsolated());
    const std::weak_ptr<AppModel> weakModel = model;

    state->tabsForURL = [weakModel](const std::string &path) {
        std::vector<LSPState::DiagnosticsSlot> slots;
        const auto model = weakModel.lock();
        if (!model) return slots;
        for (const auto &tab : model->panesAndTabs().allTabs()) {
            if (tab->kind != TabKind::Document || tab->fileURL() != path) continue;
            const std::weak_ptr<EditorTab> weakTab = tab;
            slots.push_back({[weakTab]() -> std::optional<DocumentDiagnostics> {
                                 if (auto held = weakTab.lock()) return held->diagnostics();
                                 return std::nullopt;
                             },
                             [weakTab](DocumentDiagnostics diagnostics) {
                                 if (auto held = weakTab.lock()) held->setDiagnostics(std::move(diagnostics));
                             }});
        }
        return slots;
    };
    state->openDocuments = [weakModel] {
        const auto model = weakModel.lock();
        return model ? model->openDocuments() : std::vector<std::pair<std::string, std::string>>{};
    };

    // The servers Tamb brings (its npm packages) are found under the
    // application's resources.
    if (auto resources = applicationResourceDirectory()) {
        std::error_code error;
        const std::string servers = *resources + "/language-servers";
        if (std::filesystem::is_directory(servers, error)) state->launchEnvironment().resourceDirectory = servers;
    }
    // A decision holds in every window of the workspace from then on.
    state->setWorkspaceTrust(applicationWorkspaceTrust());
    state->askWorkspaceTrust = [weakState = std::weak_ptr<LSPState>(state), weakModel](const std::string &workspace) {
        // The question comes up over the window whose file asked it, even
        // when no window holds the keyboard yet (a launch under a bare X
        // server), so that its answer has a window to give the keyboard to.
        QWidget *over = QApplication::activeWindow();
        if (const auto model = weakModel.lock())
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *window = dynamic_cast<shell::WorkspaceWindow *>(top); window && window->model() == model) {
                    over = window;
                    break;
                }
        // Over a sheet the window holds open (its permissions, say): the
        // answer then gives the keyboard back to that sheet, not to the
        // window the sheet blocks.
        if (QWidget *modal = QApplication::activeModalWidget(); modal && over && modal != over)
            for (QWidget *up = modal->parentWidget(); up; up = up->parentWidget())
                if (up == over) {
                    over = modal;
                    break;
                }
        WorkspaceTrustDialog::ask(
            workspace,
            [weakState, workspace](bool trusted) {
                if (auto held = weakState.lock()) ignoreResult(held->workspaceTrustDecided(workspace, trusted), "workspace trust");
            },
            over, AgentFolderTrust::settingsFiles(workspace));
    };
    state->applyFileEdits = [weakModel, weakState = std::weak_ptr<LSPState>(state)](
                                const std::vector<LSPCodeAction::FileEdit> &edits) {
        const auto model = weakModel.lock();
        const auto held = weakState.lock();
        return model && held && applyFileEdits(*model, *held, edits);
    };

    // The seams hold the manager weakly: the model owns it through its
    // feature slot, and a window that is gone has no servers to tell.
    const std::weak_ptr<LSPState> weakState = state;
    model->hooks.languageDocumentOpened = [weakState](const std::string &url, std::shared_ptr<const std::string> text) {
        if (auto held = weakState.lock()) held->openDocument(url, std::move(text));
    };
    model->hooks.languageDocumentChanged = [weakState](const std::string &url,
                                                       std::function<std::optional<AppModel::Hooks::TextReader>()> reader) {
        if (auto held = weakState.lock()) held->documentChangedLater(url, std::move(reader));
    };
    model->hooks.languageDocumentSaved = [weakState](const std::string &url, std::shared_ptr<const std::string> text) {
        if (auto held = weakState.lock()) held->documentSaved(url, std::move(text));
    };
    model->hooks.languageDocumentClosed = [weakState](const std::string &url) {
        if (auto held = weakState.lock()) held->closeDocument(url);
    };
    model->hooks.applyLanguageCodeAction = [weakState](const std::string &url, const LSPCodeAction &action,
                                                       std::function<void(bool)> done) {
        if (!done) done = [](bool) {};
        if (auto held = weakState.lock()) held->applyCodeAction(url, action, std::move(done));
        else done(false);
    };
    model->hooks.languageCompletion = [weakState](const std::string &url, AppModel::Hooks::TextReader text, int64_t line, int64_t character,
                                                  const std::optional<std::string> &trigger,
                                                  std::function<void(std::optional<std::vector<LSPCompletionItem>>, bool)> completion) {
        auto held = weakState.lock();
        if (!held) {
            completion(std::nullopt, false);
            return;
        }
        held->requestCompletion(url, std::move(text), line, character, trigger,
                                [completion](LSPState::CompletionList list) { completion(std::move(list.first), list.second); });
    };
    model->hooks.languageHover = [weakState](const std::string &url, int64_t line, int64_t character,
                                             std::function<void(std::optional<std::string>)> completion) {
        if (auto held = weakState.lock()) held->requestHover(url, line, character, std::move(completion));
        else completion(std::nullopt);
    };
    model->hooks.languageCodeActions = [weakState](const std::string &url, const std::string &text, const Diagnostic &diagnostic,
                                                   std::function<void(std::vector<LSPCodeAction>)> completion) {
        if (auto held = weakState.lock()) held->requestCodeActions(url, text, diagnostic, std::move(completion));
        else completion(diagnostic.codeActions);
    };
    model->hooks.languageResolveCompletion = [weakState](const LSPCompletionItem &item, const std::string &url, int64_t line,
                                                         int64_t character, std::function<void(LSPCompletionItem::Details)> completion) {
        if (auto held = weakState.lock()) held->resolveCompletion(item, url, line, character, std::move(completion));
        else completion({});
    };
    model->hooks.languageCompletionTriggers = [weakState](const std::string &url) {
        auto held = weakState.lock();
        return held ? held->completionTriggerCharacters(url) : std::vector<std::string>();
    };
    model->hooks.languageDefinition = [weakState](const std::string &url, int64_t line, int64_t character,
                                                  std::function<void(std::vector<AppModel::Hooks::LanguageLocation>)> completion) {
        auto held = weakState.lock();
        if (!held) {
            completion({});
            return;
        }
        held->requestDefinition(url, line, character, [completion](std::vector<LSPState::Location> found) {
            std::vector<AppModel::Hooks::LanguageLocation> locations;
            for (const LSPState::Location &location : found)
                locations.push_back({location.url, location.line, location.column, location.length});
            completion(std::move(locations));
        });
    };
    model->hooks.languageServerMissed = [weakState](const std::string &url) {
        if (auto held = weakState.lock()) held->showWhyUnavailable(url);
    };
    // The restored tabs not shown yet get their servers ahead of their
    // first showing.
    model->hooks.prewarmLanguageServers = [weakState](const std::vector<std::string> &urls) {
        if (auto held = weakState.lock()) held->prewarm(urls);
    };
    model->hooks.languageServerKind = [](const std::string &url) -> std::optional<std::string> {
        if (auto kind = LSPServerKind::forURL(url)) return kind->id;
        return std::nullopt;
    };
    auto root = std::make_shared<LanguageServerRoot>(state);
    root->followFolderFiles(*model);
    model->features.lsp = std::move(root);
    if (model->workspaceRoot()) state->setRoot(model->workspaceRoot());
    return state;
}

} // namespace tamb
