#include "shell/EditorContent.h"

#include "editor/host/NativeEditorView.h"
#include "editor/model/EditorPane.h"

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

} // namespace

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
    return factories;
}

} // namespace tamb::shell
