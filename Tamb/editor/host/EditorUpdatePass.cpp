#include "editor/host/NativeEditorView.h"

#include "editor/commands/Indentation.h"
#include "editor/commands/PassiveHighlights.h"
#include "foundation/Utf8.h"
#include "editor/gutter/GutterView.h"
#include "editor/host/EditorBlameColumn.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/host/PaneTextWriter.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/host/EditorWorkspace.h"
#include "editor/host/NativeEditorViewDetail.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "look/palette/EditorPalette.h"
#include "editor/view/EditorContainer.h"
#include "editor/view/EditorTextView.h"
#include "editor/view/OverviewMarksView.h"
#include "foundation/Dispatch.h"
#include "foundation/ScrollSmoother.h"
#include "git/view/BlameGutterView.h"
#include "language/LSPServerKind.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelection.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/textview/TextView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPalette>

#include <filesystem>
#include <functional>
#include <optional>

namespace tamb {

namespace {

// The gutter is a plain widget class (no meta-object of its own), so it is
// told apart from the view's other children by its type.
editor::GutterView *gutterViewOf(wordloom::TextView &view)
{
    for (QObject *child : view.children())
        if (auto *gutter = dynamic_cast<editor::GutterView *>(child)) return gutter;
    return nullptr;
}

// A relayout (a font or wrap change) keeps the reading position: the
// anchor taken before it is settled on after, in at most 8 passes and half
// a second, and the caret is not followed meanwhile.
void relayoutKeepingReadingPosition(EditorCoordinator &coordinator, const std::function<void()> &change)
{
    wordloom::TextView *view = coordinator.textView;
    if (!view) return;
    const ViewportAnchor anchor = coordinator.captureViewportAnchor();
    const bool savedSuppress = coordinator.suppressCaretFollow;
    coordinator.suppressCaretFollow = true;
    change();
    if (wordloom::TextLayoutManager *layout = view->layoutManager()) {
        layout->setNeedsLayout();
        view->layoutIfNeeded();
    }
    view->updateFrameIfNeeded();
    view->scrollConverging(8, 0.5, [&coordinator, &anchor] { return coordinator.resolveViewportAnchor(anchor); });
    view->updatedViewport();
    if (coordinator.smoother) {
        const QPointF origin = view->scrollOrigin();
        coordinator.smoother->scrollTo({origin.x(), origin.y()});
    }
    coordinator.suppressCaretFollow = savedSuppress;
}

} // namespace

// Fractions of the line count (a count under 2 counts as 1), the end past
// the hunk's last line.
void EditorCoordinator::updateOverviewGitMarks()
{
    if (!overviewMarks) return;
    std::vector<OverviewMarksView::GitMark> marks;
    const auto pane = m_pane.lock();
    const auto tab = pane ? pane->activeTab() : nullptr;
    const wordloom::TextLayoutManager *manager = textView ? textView->layoutManager() : nullptr;
    if (tab && manager && tab->gitDiff() && !tab->gitDiff()->hunks.empty()) {
        const double lines = manager->lineCount() < 2 ? 1.0 : double(manager->lineCount());
        for (const GitHunk &hunk : tab->gitDiff()->hunks) marks.push_back({hunk.startLine / lines, (hunk.endLine + 1) / lines, hunk.kind});
    }
    overviewMarks->setGitMarks(marks);
}

namespace detail {

std::u16string indentationSample(std::string_view text)
{
    // Only as many bytes are decoded as make the units the inference reads
    // (one more where its last unit opens a pair): a long file's first
    // screen never waits on the whole of it written out as UTF-16.
    const std::size_t units = editor::Indentation::maxInferredUnits;
    std::optional<std::size_t> end = utf8OffsetOfUtf16(text, units);
    if (!end) end = utf8OffsetOfUtf16(text, units + 1);
    return utf16FromUtf8(end ? text.substr(0, *end) : text);
}

void applyDocumentIndentationAndJumps(EditorTextView &view, std::u16string_view text, const EditorPane &pane,
                                      const std::optional<wordloom::TreeSitterLanguage> &languageOverride)
{
    std::optional<std::filesystem::path> path;
    if (pane.openedURL()) path = std::filesystem::path(*pane.openedURL());
    view.indentUnit = editor::Indentation::resolved(text, int64_t(pane.textVersion()), path, languageOverride);
    view.setTabColumns(editor::Indentation::tabColumns(view.indentUnit, path));
    view.definitionJumpEnabled = pane.openedURL() && LSPServerKind::forURL(*pane.openedURL()).has_value();
}

void takeTypingUnlessBinary(EditorTextView &view, const EditorPane &pane)
{
    // A binary file shows its own view over the editor, which holds none of
    // the file's bytes: nothing typed may become an edit of it.
    if (view.isEditable() == pane.isBinary()) view.setEditable(!pane.isBinary());
}

} // namespace detail

void NativeEditorView::update(Record record)
{
    m_record = std::move(record);
    updatePass();
}

void NativeEditorView::scheduleUpdatePass()
{
    if (m_updateScheduled) return;
    m_updateScheduled = true;
    std::weak_ptr<NativeEditorView *> alive = m_alive;
    mainQueue().async([alive] {
        if (auto strong = alive.lock(); strong && *strong && (*strong)->m_updateScheduled) (*strong)->updatePass();
    });
    // The first document an editor shows (a restored window's, a new
    // pane's) goes in before the window's next frame: that frame, asked for
    // as the pane came in, comes before the pass, and would show the pane's
    // tabs over an empty editor and hold the text back by as long as it
    // takes to draw.
    QWidget *frame = window();
    if (!m_coordinator->loadedTab.lock() && frame && frame->isVisible() && !m_frameAwaitingPass) {
        m_frameAwaitingPass = frame;
        frame->installEventFilter(this);
    }
}

bool NativeEditorView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_frameAwaitingPass && event->type() == QEvent::UpdateRequest) {
        m_frameAwaitingPass->removeEventFilter(this);
        m_frameAwaitingPass = nullptr;
        if (m_updateScheduled) {
            updatePass();
            // What the pass asked to be placed is placed before the frame.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NativeEditorView::updateNow()
{
    if (m_updateScheduled) updatePass();
}

void NativeEditorView::updatePass()
{
    m_updateScheduled = false;
    EditorCoordinator &coordinator = *m_coordinator;
    wordloom::TextView *view = coordinator.textView;
    auto pane = m_pane.lock();
    if (!view || !pane) return;
    const Record &record = m_record;
    const std::optional<wordloom::TreeSitterLanguage> languageOverride = detail::chosenLanguage(*pane, record.languageOverride);
    const bool dark = record.dark;
    const double oldTopInset = coordinator.lastTopInset;
    coordinator.lastTopInset = record.topInset;
    coordinator.topContentInset = safeAreaTop(record);
    if (EditorTextView *editorView = textView()) editorView->setSafeAreaInsets(safeAreaTop(record), record.bottomInset);
    view->setOverscrollPoints(record.dividerBelow ? 18 : 10);
    view->updateFrameIfNeeded();
    if (m_container) m_container->setDividerBelow(record.dividerBelow);
    // The ruler starts below the band above the text.
    if (m_container) m_container->clipInsetChanged();
    if (m_overviewMarks) m_overviewMarks->setDark(dark);
    const std::string themeID = dark ? record.darkThemeID : record.lightThemeID;

    bool swapFinished = false;
    m_lastPassReadDocument = int64_t(pane->loadToken()) != coordinator.lastToken;
    if (!m_lastPassReadDocument) {
        if ((dark != coordinator.lastDark || themeID != coordinator.lastThemeID) && coordinator.highlighting)
            coordinator.highlighting->setDark(dark);
        if (oldTopInset != record.topInset) {
            // The text keeps its place below the band above it: the view
            // kept its offset from the text's top as the inset changed, so
            // its origin moved by as much.
            view->updatedViewport();
            if (coordinator.smoother) {
                const QPointF moved = view->scrollOrigin();
                coordinator.smoother->scrollTo({moved.x(), moved.y()});
            }
        }
    } else {
        coordinator.lastToken = int64_t(pane->loadToken());
        coordinator.lastLanguageOverride = languageOverride;
        if (EditorTextView *editorView = textView()) {
            applyDocumentSettings(*editorView, pane->openedURL(), languageOverride);
            // A held text gives its lead without being written out.
            const std::u16string sample = pane->heldText()
                                              ? pane->heldText()->lead(editor::Indentation::maxInferredUnits)
                                              : detail::indentationSample(pane->text());
            detail::applyDocumentIndentationAndJumps(*editorView, sample, *pane, languageOverride);
            editorView->setWrapIndentUnit(detail::defaultsSpaceWidth(record.fontSize) * editorView->indentUnit.width);
            detail::takeTypingUnlessBinary(*editorView, *pane);
        }
        swapFinished = coordinator.swapDocument(pane->openedURL(), dark, languageOverride);
    }
    coordinator.lastDark = dark;
    coordinator.lastThemeID = themeID;

    if (languageOverride != coordinator.lastLanguageOverride) {
        coordinator.lastLanguageOverride = languageOverride;
        if (coordinator.highlighting) coordinator.highlighting->setLanguageOverride(languageOverride);
        if (EditorTextView *editorView = textView()) {
            // Only the link flags follow the language; the indentation the
            // document was given stays.
            const IndentUnit indentation = editorView->indentUnit;
            applyDocumentSettings(*editorView, pane->openedURL(), languageOverride);
            editorView->indentUnit = indentation;
        }
    }
    const bool fontChanged = record.fontSize != coordinator.lastFontSize || record.editorFont.family != coordinator.lastEditorFamily;
    if (fontChanged) {
        coordinator.lastFontSize = record.fontSize;
        coordinator.lastEditorFamily = record.editorFont.family;
        relayoutKeepingReadingPosition(coordinator, [&] {
            view->setFont(record.editorFont.font(record.fontSize));
            if (coordinator.highlighting) {
                coordinator.highlighting->setEditorFontFamily(record.editorFont.family);
                coordinator.highlighting->fontDidChange();
            }
            if (EditorTextView *editorView = textView()) editorView->setWrapIndentUnit(detail::defaultsSpaceWidth(record.fontSize) * editorView->indentUnit.width);
            view->updateFrameIfNeeded();
            if (editor::GutterView *gutter = coordinator.gutter()) {
                gutter->setNumberFont(editor::lineNumberFont(record.fontSize * 0.92));
                gutter->updateFrame();
            }
            editorblame::fontChanged(coordinator, record.fontSize);
            coordinator.updateTextInsets();
            if (BlameGutterView *column = coordinator.blameGutter()) column->layoutInEditor();
            // Remembered caret columns were measured in the old font.
            if (wordloom::TextSelectionManager *selections = view->selectionManager()) {
                for (const auto &selection : selections->textSelections()) selection->suggestedXPos.reset();
                selections->removeCursors();
            }
        });
    }
    if (EditorTextView *editorView = textView(); editorView && editorView->caretSpeed() != record.caretSpeed)
        editorView->setCaretSpeed(record.caretSpeed);
    if (record.wrapLines != coordinator.lastWrapLines) {
        coordinator.lastWrapLines = record.wrapLines;
        relayoutKeepingReadingPosition(coordinator, [&] {
            view->setWrapLines(record.wrapLines);
            view->updateFrameIfNeeded();
            if (editor::GutterView *gutter = coordinator.gutter()) gutter->updateFrame();
        });
    }
    coordinator.lastShowLineNumbers = record.showLineNumbers;
    // Switching inline blame on blames the shown document.
    if (record.showInlineBlame && !coordinator.inlineBlameEnabled)
        if (auto model = m_model.lock(); model && pane->activeTab()) model->scheduleInlineBlame(pane->activeTab());
    coordinator.inlineBlameEnabled = record.showInlineBlame;
    if (record.bracketMatching != coordinator.bracketMatchingEnabled) {
        coordinator.bracketMatchingEnabled = record.bracketMatching;
        if (coordinator.passiveHighlights) {
            coordinator.passiveHighlights->bracketMatchingEnabled = record.bracketMatching;
            coordinator.passiveHighlights->updateBracketMatch();
        }
    }
    if (dark != coordinator.lastMatchDark) {
        // The shown pair and occurrences take the new appearance's colours
        // without being searched again.
        coordinator.lastMatchDark = dark;
        if (coordinator.passiveHighlights) {
            coordinator.passiveHighlights->lastDark = dark;
            coordinator.passiveHighlights->reapplyBracketMatch();
            coordinator.passiveHighlights->reapplyOccurrences();
        }
        coordinator.diagnostics().update();
    }
    // New results of the active tab show; the same ones, or any while a
    // swap is pending, change nothing.
    coordinator.diagnostics().refresh(false);
    // A swap that finished in this pass has placed them already.
    if (!swapFinished) coordinator.updateOverviewGitMarks();
    detail::applySelectionColors(*view, dark, record.lineHighlight);
    if (editor::GutterView *gutter = gutterViewOf(*view)) {
        detail::applyGutterSettings(*gutter, dark, record.lineHighlight, record.showLineNumbers);
        const auto tab = pane->activeTab();
        std::vector<GitHunk> hunks = tab && tab->gitDiff() ? tab->gitDiff()->hunks : std::vector<GitHunk>();
        if (gutter->diffMarks() != hunks) gutter->setDiffMarks(std::move(hunks));
        if (gutter->onWidthChange) gutter->onWidthChange();
    }
    editorblame::update(coordinator, *pane, record.showInlineBlame, dark);

    QPalette palette = view->palette();
    const QColor background = EditorPalette::background(dark);
    if (palette.color(QPalette::Base) != background) {
        palette.setColor(QPalette::Base, background);
        view->setPalette(palette);
    }
}

} // namespace tamb
