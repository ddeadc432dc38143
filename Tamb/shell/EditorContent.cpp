#include "shell/EditorContent.h"

#include "editor/drag/EditorModeDrag.h"

#include <QtCore/QMimeData>

#include "editor/host/NativeEditorView.h"
#include "editor/host/PaneCornerPills.h"
#include "editor/model/EditorPane.h"
#include "language/view/LSPStatusPillView.h"
#include "language/view/ProblemsPillView.h"
#include "shell/WindowLanguageServers.h"
#include "window/view/tabs/TabCapsule.h"
#include "workspace-tools/view/FileGlyphs.h"
#include "workspace/AppModel.h"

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

PaneContentFactories editingContentFactories()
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

} // namespace tamb::shell
