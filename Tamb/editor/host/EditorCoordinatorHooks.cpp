// The coordinator's operations behind the pane's hooks and the view's
// callbacks: the diagnostics presenter, navigation points, the text's
// insets between the gutters, the selection offered to the assistant and
// a formatter's rewrite applied in place.

#include "editor/host/EditorCoordinator.h"

#include "foundation/ask/SelectionAskContext.h"
#include "editor/completion/CompletionDriver.h"
#include "editor/fonts/EditorFonts.h"
#include "editor/gutter/GutterView.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/host/NativeEditorViewDetail.h"
#include "editor/model/EditorPane.h"
#include "editor/model/NavigationHistory.h"
#include "editor/view/EditorTextView.h"
#include "foundation/DefaultsStore.h"
#include "git/view/BlameGutterView.h"
#include "syntax/TreeSitterHighlighter.h"
#include "editor/host/EditorWorkspace.h"

#include "WordloomLanguages/TreeSitterLanguage.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace tamb {

// --- Diagnostics ---

DiagnosticsPresenter &EditorCoordinator::diagnostics()
{
    if (!m_diagnostics) {
        // The presenter holds the coordinator weakly: the handle shares the
        // lifetime of `m_alive`, which ends with the coordinator.
        std::shared_ptr<DiagnosticsEditor> handle(m_alive, static_cast<DiagnosticsEditor *>(this));
        m_diagnostics = std::make_unique<DiagnosticsPresenter>(m_pane, m_model, handle);
    }
    return *m_diagnostics;
}

CompletionDriver &EditorCoordinator::completion()
{
    if (!m_completion) {
        std::shared_ptr<EditorCoordinator> handle(m_alive, this);
        m_completion = std::make_unique<CompletionDriver>(m_pane, m_model, handle);
        m_completion->install();
    }
    return *m_completion;
}

void EditorCoordinator::setDiagnosticMarks(const std::vector<OverviewMark> &marks, bool dark)
{
    if (services.setDiagnosticMarks) services.setDiagnosticMarks(marks, dark);
}

void EditorCoordinator::requestSyncRecolor()
{
    if (highlighting) highlighting->highlighter().pendingSyncRecolor = true;
}

std::optional<std::string> EditorCoordinator::diagnosticsLanguage() const
{
    if (!highlighting) return std::nullopt;
    const auto language = highlighting->highlighter().languageID();
    if (!language) return std::nullopt;
    return std::string(wordloom::rawValue(*language));
}

// --- Navigation ---

void EditorCoordinator::recordNavigationPoint(NavigationCause cause)
{
    wordloom::TextView *view = textView;
    if (!view || !view->selectionManager()) return;
    const std::vector<wordloom::TextRange> ranges = view->selectionManager()->selectedRanges();
    if (ranges.empty()) return;
    wordloom::TextOffset offset = ranges.front().location;
    for (const auto &range : ranges) offset = std::min(offset, range.location);
    wordloom::TextLayoutManager *layout = view->layoutManager();
    const auto line = layout ? layout->textLineForOffset(offset) : std::nullopt;
    if (!line) return;
    auto pane = m_pane.lock();
    auto model = m_model.lock();
    if (!pane || !model || !pane->hasDocument() || pane->isBinary()) return;
    NavigationHistory::Location location;
    location.url = pane->openedURL();
    location.tabID = pane->activeTabID();
    location.paneID = pane->id;
    location.line = int(line->index) + 1;
    location.column = int(offset - line->range.location);
    location.isDocument = true;
    // The history weighs the cause: caret moves near the current stop only
    // refine it, so walking through a file does not flood the back list.
    NavigationHistory::Cause historyCause = NavigationHistory::Cause::jump;
    if (cause == NavigationCause::caretMove) historyCause = NavigationHistory::Cause::caretMove;
    else if (cause == NavigationCause::click) historyCause = NavigationHistory::Cause::click;
    model->navigation().record(location, historyCause);
}

// --- Insets ---

double detail::defaultsSpaceWidth(double pointSize)
{
    const std::string stored = appDefaults().string(EditorFontPreference::defaultsKey).value_or(std::string());
    const QFont font = EditorFontPreference::fromStored(stored).font(pointSize);
    return QFontMetricsF(font).horizontalAdvance(QLatin1Char(' '));
}

double EditorCoordinator::inlineBlameColumnWidth(std::optional<double> resizedWidth, double storedWidth, double editorFontSize)
{
    return BlameGutterView::resolveWidth(resizedWidth, storedWidth, editorFontSize);
}

double EditorCoordinator::rightTextInset(double spaceWidth) { return std::round(2.5 * spaceWidth); }

void EditorCoordinator::updateTextInsets()
{
    wordloom::TextView *view = textView;
    editor::GutterView *lineGutter = gutter();
    if (!view || !lineGutter) return;
    const double pointSize = view->font().pointSizeF();
    // A shown blame column takes the right edge; the text stops short of it.
    const bool blameShown = inlineBlameShown();
    double reserve = 0;
    if (blameShown) {
        reserve = blameGutter()->columnWidth();
    }
    const double right = blameShown ? 0 : rightTextInset(detail::defaultsSpaceWidth(pointSize > 0 ? pointSize : 12));
    const double gutterWidth = lineGutter->requiredWidth();
    if (auto *editorView = dynamic_cast<EditorTextView *>(view)) {
        // The gutter and the blame column stand beside the viewport, not
        // over the text, so that Qt scrolls the text by moving its pixels;
        // the text keeps its gap from the gutter.
        view->setEdgeInsets({0, 0});
        view->obscuredRightInset = 0;
        editorView->iBeamRightClearance = 0;
        editorView->setRightColumnInset(int(std::ceil(reserve)));
        view->setTextInsets({4, right});
        view->obscuredLeftInset = 0;
        editorView->setGutterInset(int(std::ceil(gutterWidth)));
        lineGutter->updateFrame();
    } else {
        view->setEdgeInsets({0, reserve});
        view->obscuredRightInset = reserve;
        view->setTextInsets({gutterWidth + 4, right});
        view->obscuredLeftInset = gutterWidth;
    }
    view->revealMargin = revealMargins(*view);
}

wordloom::RevealMargin EditorCoordinator::revealMargins(const wordloom::TextView &view)
{
    wordloom::TextLayoutManager *layout = view.layoutManager();
    const double height = layout ? layout->estimateLineHeight() : view.font().pointSizeF() * 1.2;
    const double digit = QFontMetricsF(view.font()).horizontalAdvance(QLatin1Char('0'));
    return {std::max(height, 0.0), 4 * digit, 2 * height, 4 * digit};
}

// --- The selection offered to the assistant ---

std::optional<SelectionAskContext> EditorCoordinator::editorSelectionAsk() const
{
    wordloom::TextView *view = textView;
    auto pane = m_pane.lock();
    if (!view || !pane || !view->selectionManager()) return std::nullopt;
    std::vector<wordloom::TextRange> ranges;
    for (const auto &range : view->selectionManager()->selectedRanges())
        if (range.length > 0) ranges.push_back(range);
    const wordloom::TextOffset length = view->textStorage()->length();
    if (ranges.size() != 1 || ranges.front().end() > length) return std::nullopt;
    wordloom::TextRange range = ranges.front();
    range.length = std::min<wordloom::TextOffset>(range.length, 16000);
    const std::u16string selected = view->textStorage()->substring(range);
    const std::optional<std::string> prepared = SelectionAskContext::cleanSelection(QString::fromStdU16String(selected).toStdString());
    if (!prepared) return std::nullopt;
    SelectionAskContext context;
    const auto url = pane->openedURL();
    auto model = m_model.lock();
    if (!url) {
        context.path = "Untitled";
    } else {
        const std::string root = model && model->workspaceRoot() ? *model->workspaceRoot() : std::string();
        const std::filesystem::path file(*url);
        if (!root.empty() && (url->starts_with(root + "/") || *url == root)) context.path = model->relativePath(*url);
        else context.path = *url;
        std::string extension = file.extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        context.language = extension;
    }
    if (const auto span = lineSpan(ranges.front())) context.lines = *span;
    context.text = SelectionAskContext::capText(*prepared);
    return context;
}

// --- Formatting ---

namespace {

// The text the edits make of `text` (ranges of `text`, applied from the
// last down); none when an edit lies off the text or edits overlap.
std::optional<std::u16string> textAfterFormatEdits(std::u16string text, const std::vector<EditorCoordinator::FormatEdit> &lastFirst)
{
    wordloom::TextOffset limit = wordloom::TextOffset(text.size());
    for (const auto &edit : lastFirst) {
        if (edit.range.location < 0 || edit.range.length < 0 || edit.range.end() > limit) return std::nullopt;
        text.replace(size_t(edit.range.location), size_t(edit.range.length), edit.replacement);
        limit = edit.range.location;
    }
    return text;
}

} // namespace

void EditorCoordinator::applyFormattedInPlace(const std::u16string &text, const std::optional<std::vector<FormatEdit>> &edits,
                                              const std::u16string &undoTitle)
{
    wordloom::TextView *view = textView;
    if (!view) return;
    const std::u16string current = view->textStorage()->string();
    if (current.empty() && text.empty()) return;
    suppressCaretFollow = true;
    if (undoManager) {
        undoManager->setPendingActionName(undoTitle);
        undoManager->breakCoalescing();
    }
    std::vector<FormatEdit> lastFirst;
    if (edits && !edits->empty() && edits->size() <= maxFormatEdits) {
        lastFirst = *edits;
        std::stable_sort(lastFirst.begin(), lastFirst.end(),
                         [](const FormatEdit &a, const FormatEdit &b) { return a.range.location > b.range.location; });
        // Edits computed against another state of the text would scramble
        // it: only edits that make exactly the formatter's text are applied
        // in place.
        if (textAfterFormatEdits(current, lastFirst) != text) lastFirst.clear();
    }
    if (!lastFirst.empty()) {
        std::vector<wordloom::TextView::Edit> replacements;
        for (const FormatEdit &edit : lastFirst) replacements.push_back({edit.range, edit.replacement});
        view->replaceCharacters(replacements, false, true);
    } else {
        if (highlighting) highlighting->highlighter().pendingSyncRecolor = true;
        view->replaceCharacters(wordloom::TextRange{0, wordloom::TextOffset(current.size())}, text, false, true);
    }
    if (undoManager) undoManager->breakCoalescing();
    restorePendingViewState();
    // Queued after the restore's own release, so it has the last word.
    later([](EditorCoordinator &self) { self.suppressCaretFollow = false; });
}

} // namespace tamb
