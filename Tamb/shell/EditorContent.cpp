#include "shell/EditorContent.h"

#include "assistant/ui/view/TranscriptView.h"
#include "editor/drag/EditorModeDrag.h"

#include <QtCore/QMimeData>

#include "editor/host/NativeEditorView.h"
#include "editor/host/PaneCornerPills.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "language/view/LSPStatusPillView.h"
#include "language/view/ProblemsPillView.h"
#include "shell/WindowChats.h"
#include "shell/WindowLanguageServers.h"
#include "window/view/tabs/TabCapsule.h"
#include "workspace-tools/view/FileGlyphs.h"
#include "workspace/AppModel.h"
#include "assistant/ui/composer/view/ChatFootView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "workspace-tools/file-index/WorkspaceFileIndex.h"
#include "workspace-tools/file-index/WorkspaceFileIndexRanker.h"
#include "editor/model/EditorTab.h"
#include "foundation/DefaultsStore.h"
#include "git/diff/view/DiffPaneView.h"
#include "shell/WindowChats.h"

namespace tamb::shell {

namespace {

// The column already places its content below the pane's chrome and above
// its bottom inset, so the editor draws no inset of its own.
NativeEditorView::Record editorRecord(const PaneContentRequest &request)
{
    const EditorColumnSettings &settings = request.settings;
    NativeEditorView::Record record;
    record.dark = request.dark;
    record.dividerBelow = request.dividerBelow;
    record.lineHighlight = settings.lineHighlight;
    record.wrapLines = settings.wrapLines;
    record.showLineNumbers = settings.showLineNumbers;
    record.bracketMatching = settings.bracketMatching;
    record.showInlineBlame = settings.showInlineBlame;
    record.fontSize = settings.fontSize;
    if (!settings.fontFamily.empty()) record.editorFont = EditorFontPreference::fromStored(settings.fontFamily);
    record.caretSpeed = settings.fastCaret ? CaretSpeed::fast : CaretSpeed::normal;
    record.lightThemeID = settings.lightThemeID;
    record.darkThemeID = settings.darkThemeID;
    return record;
}

DiffPaneView::Settings diffSettings(const PaneContentRequest &request)
{
    DiffPaneView::Settings settings;
    settings.dark = request.dark;
    settings.fontSize = request.settings.fontSize;
    settings.fontFamily = request.settings.fontFamily;
    settings.topInset = request.topInset;
    settings.bottomInset = request.bottomInset;
    return settings;
}

// The corner row's status pill follows the window's servers for the file
// the pane shows; the problems pill counts that document's results.
PaneCornerPills::Makers cornerPillMakers(const std::shared_ptr<AppModel> &model)
{
    PaneCornerPills::Makers makers;
    makers.problemsPill = [](QWidget *parent) -> QWidget * { return new ProblemsPillView(parent); };
    makers.showResults = [](QWidget *pill, const std::vector<Diagnostic> &results) {
        if (auto *problems = dynamic_cast<ProblemsPillView *>(pill)) problems->setResults(results);
    };
    makers.statusPill = [weakModel = std::weak_ptr<AppModel>(model)](QWidget *parent) -> QWidget * {
        const auto held = weakModel.lock();
        const std::shared_ptr<LSPState> servers = held ? windowLanguageServers(*held) : nullptr;
        return servers ? new LSPStatusPillView(servers, parent) : nullptr;
    };
    makers.showFile = [](QWidget *pill, const std::optional<std::string> &fileURL) {
        if (auto *status = dynamic_cast<LSPStatusPillView *>(pill)) status->model().setDocumentURL(fileURL);
    };
    return makers;
}

} // namespace

PaneCornerPillsKind cornerPillsKind()
{
    return {[](const PaneCornerPillsRequest &request, QWidget *parent) -> QWidget * {
                if (!request.model || !request.pane) return nullptr;
                auto *row = new PaneCornerPills(request.model, request.pane, cornerPillMakers(request.model), parent);
                row->update(request.bottomInset, request.showsLSP, request.showsWarning);
                return row;
            },
            [](QWidget *view, const PaneCornerPillsRequest &request) {
                if (auto *row = dynamic_cast<PaneCornerPills *>(view))
                    row->update(request.bottomInset, request.showsLSP, request.showsWarning);
            }};
}

// A chat tab's screen: what the chat kind shows, over its queued messages
// and its composer.
static PaneContentKind withComposer(PaneContentKind inner)
{
    PaneContentKind kind;
    kind.make = [inner](const PaneContentRequest &request, QWidget *parent) -> QWidget * {
        std::shared_ptr<AssistantState> state = request.tab ? WindowChat::stateOf(request.tab->assistantState.get()) : nullptr;
        QWidget *content = inner.make ? inner.make(request, parent) : nullptr;
        if (!state) return content;
        auto *foot = new ChatFootView(std::move(state), content, &appDefaults(), request.dark, parent);
        // Mentions rank the window's files: at most 8 rows, after a short
        // pause in the typing.
        std::weak_ptr<AppModel> weakModel = request.model;
        foot->composer()->rankMentions = [weakModel](const std::optional<std::string> &query,
                                                     std::function<void(std::vector<std::string>)> done) {
            auto model = weakModel.lock();
            if (!model) return;
            if (!query) {
                model->mentionRanker().cancel();
                return;
            }
            // The index lists the window's folder, as quick open points it.
            if (const std::optional<std::string> &root = model->workspaceRoot(); root && model->fileIndex().root() != root)
                model->fileIndex().setRoot(*root);
            model->mentionRanker().request(*query, 8, std::chrono::milliseconds(30),
                                           [done = std::move(done)](std::vector<WorkspaceFileIndex::Item> items) {
                                               std::vector<std::string> paths;
                                               for (const WorkspaceFileIndex::Item &item : items) paths.push_back(item.relativePath);
                                               done(std::move(paths));
                                           });
        };
        return foot;
    };
    kind.refresh = [inner](QWidget *view, const PaneContentRequest &request) {
        auto *foot = dynamic_cast<ChatFootView *>(view);
        if (foot) foot->setDark(request.dark);
        QWidget *content = foot ? foot->content() : view;
        if (inner.refresh && content) inner.refresh(content, request);
    };
    return kind;
}

static PaneContentFactories editorPaneKinds()
{
    PaneContentFactories factories = PaneContentFactories::standard();
    factories.document = {[](const PaneContentRequest &request, QWidget *parent) -> QWidget * {
                              if (!request.model || !request.pane) return nullptr;
                              return new NativeEditorView(request.model, request.pane, editorRecord(request), parent);
                          },
                          [](QWidget *view, const PaneContentRequest &request) {
                              // Another tab of the pane swaps itself in when the
                              // pane's document changes; only the settings come here.
                              if (auto *editor = dynamic_cast<NativeEditorView *>(view)) {
                                  NativeEditorView::Record record = editorRecord(request);
                                  record.languageOverride = editor->record().languageOverride;
                                  if (!(record == editor->record())) editor->update(std::move(record));
                              }
                          }};
    factories.cornerPills = cornerPillsKind();
    // A mode dragged out of a pane title carries its file in that mode.
    factories.modeDrag = [](const std::string &path, const std::string &mode, const std::optional<std::string> &base) {
        return EditorModeDrag{path, mode, base}.mimeData();
    };
    // A diff tab shows its rows, editable where they are the file's lines.
    factories.diff = {[](const PaneContentRequest &request, QWidget *parent) -> QWidget * {
                          if (!request.model || !request.tab) return nullptr;
                          return new DiffPaneView(request.model, request.pane, request.tab, diffSettings(request), parent);
                      },
                      [](QWidget *view, const PaneContentRequest &request) {
                          if (auto *diff = dynamic_cast<DiffPaneView *>(view)) diff->setSettings(diffSettings(request));
                      }};
    // A chat tab shows its transcript.
    factories.chat = {[](const PaneContentRequest &request, QWidget *parent) -> QWidget * {
                          std::shared_ptr<AssistantState> state =
                              request.tab ? WindowChat::stateOf(request.tab->assistantState.get()) : nullptr;
                          if (!state) return nullptr;
                          return new TranscriptView(std::move(state), request.dark, parent);
                      },
                      [](QWidget *view, const PaneContentRequest &request) {
                          if (auto *transcript = dynamic_cast<TranscriptView *>(view)) transcript->setDark(request.dark);
                      }};
    return factories;
}

void installTabFileIcons()
{
    TabCapsule::installFileIconPainter([](QPainter &painter, const std::string &path,
                                          const std::optional<std::string> &language, QPointF centre, bool dark,
                                          bool greyscale) {
        std::optional<QColor> color;
        if (greyscale) {
            // A window in the background shows its tabs' icons without colour.
            const std::optional<FileIcon::Glyph> glyph = FileIcon::glyph(path, language);
            const QColor tint = FileGlyphs::tintColor(
                glyph ? FileIcon::glyphTint(*glyph) : FileIcon::symbolAndTint(path, language).tint, dark);
            const int grey = qGray(tint.rgb());
            color = QColor(grey, grey, grey, tint.alpha());
        }
        FileGlyphs::paintFileIcon(painter, path, language, centre, color, dark);
    });
}

PaneContentFactories editingContentFactories()
{
    PaneContentFactories factories = editorPaneKinds();
    factories.chat = withComposer(std::move(factories.chat));
    return factories;
}

} // namespace tamb::shell
