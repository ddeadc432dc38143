#include "shell/WindowLanguageServers.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/DefaultsStore.h"
#include "language/LSPState.h"
#include "workspace/AppModel.h"
#include "workspace/WorkspaceFeatures.h"

namespace tamb {

namespace {

// The model reaches its manager through its root-feature slot, so a
// changed folder stops the old folder's servers before the new one's
// documents open.
class LanguageServerRoot final : public WorkspaceRootFeature {
public:
    explicit LanguageServerRoot(std::shared_ptr<LSPState> state) : m_state(std::move(state)) {}
    void setRoot(const std::optional<std::string> &root) override { m_state->setRoot(root); }

private:
    std::shared_ptr<LSPState> m_state;
};

} // namespace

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
        for (const auto &tab : model->allTabs()) {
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
        std::vector<std::pair<std::string, std::string>> documents;
        const auto model = weakModel.lock();
        if (!model) return documents;
        for (const auto &pane : model->panes())
            for (const auto &tab : pane->tabs()) {
                const auto url = tab->fileURL();
                if (tab->kind != TabKind::Document || !url || (tab->id == pane->activeTabID() && pane->isBinary()))
                    continue;
                documents.emplace_back(*url, pane->textForTab(*tab));
            }
        return documents;
    };

    // The seams hold the manager weakly: the model owns it through its
    // feature slot, and a window that is gone has no servers to tell.
    const std::weak_ptr<LSPState> weakState = state;
    model->hooks.languageDocumentOpened = [weakState](const std::string &url, const std::string &text) {
        if (auto held = weakState.lock()) held->openDocument(url, text);
    };
    model->hooks.languageDocumentChanged = [weakState](const std::string &url, const std::string &text) {
        if (auto held = weakState.lock()) held->documentChanged(url, text);
    };
    model->hooks.languageDocumentSaved = [weakState](const std::string &url, const std::string &text) {
        if (auto held = weakState.lock()) held->documentSaved(url, text);
    };
    model->hooks.languageDocumentClosed = [weakState](const std::string &url) {
        if (auto held = weakState.lock()) held->closeDocument(url);
    };
    model->hooks.languageCompletion = [weakState](const std::string &url, const std::string &text, int64_t line, int64_t character,
                                                  const std::optional<std::string> &trigger,
                                                  std::function<void(std::optional<std::vector<LSPCompletionItem>>, bool)> completion) {
        auto held = weakState.lock();
        if (!held) {
            completion(std::nullopt, false);
            return;
        }
        held->requestCompletion(url, text, line, character, trigger,
                                [completion](LSPState::CompletionList list) { completion(std::move(list.first), list.second); });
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
    // The restored tabs not shown yet get their servers ahead of their
    // first showing.
    model->hooks.prewarmLanguageServers = [weakState](const std::vector<std::string> &urls) {
        if (auto held = weakState.lock()) held->prewarm(urls);
    };
    model->hooks.languageServerKind = [](const std::string &url) -> std::optional<std::string> {
        if (auto kind = LSPServerKind::forURL(url)) return kind->id;
        return std::nullopt;
    };
    model->features.lsp = std::make_shared<LanguageServerRoot>(state);
    if (model->workspaceRoot()) state->setRoot(model->workspaceRoot());
    return state;
}

} // namespace tamb
