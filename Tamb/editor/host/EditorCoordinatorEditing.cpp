/*
 * Connects a text view to the editor around it, turning edits, caret moves, scrolling and resizes
 * into calls on service callbacks that may each be unset. An edit runs in stages: the will-replace
 * hook reads the old text, the did-replace hook moves what depends on offsets, and one queued pass
 * then does the work needed once per batch. Edits mirrored from a sender go through the same hooks
 * with m_applyingMirror set, while programmaticEdit makes the hooks skip their bookkeeping. A
 * caret move leads to an immediate scroll, a glide or a follow deferred to a later turn, and
 * suppressCaretFollow holds all of these back.
 */
#include "editor/host/EditorCoordinator.h"

#include "editor/coordinator/CaretFollow.h"
#include "editor/gutter/GutterView.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/model/EditorPane.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace tamb {

using namespace editor;
using wordloom::TextOffset;

namespace {

constexpr double kViewStateSaveDelay = 30.0;
constexpr double kViewStateRescheduleGap = 1.0;

// An unset service answers the fallback.
template<class R, class... Params, class... Args>
R callOr(const std::function<R(Params...)> &function, std::type_identity_t<R> fallback, Args &&...args)
{
    // The fallback's type takes no part in template deduction, so R comes from the function alone
    // and a plain false or an empty optional converts to it.
    return function ? function(std::forward<Args>(args)...) : fallback;
}

// An unset service skips its step.
template<class F, class... Args>
void call(const std::function<F> &function, Args &&...args)
{
    // The arguments are evaluated before this check, so a call written inside them runs even when
    // the function is unset.
    if (function)
        function(std::forward<Args>(args)...);
}

} // namespace

// A null view is stored too and ends the method there; the other methods test textView before they
// use it.
void EditorCoordinator::attach(wordloom::TextView *view)
{
    textView = view;
    if (!view)
        return;
    view->setDelegate(this);
    // The view's own signals take no QObject context that would end them together with the
    // coordinator, so their callbacks hold a guarded pointer and test it on each call.
    QPointer<EditorCoordinator> self(this);
    m_textDidChange = view->textDidChange.connect([self](wordloom::TextView &) {
        if (self)
            self->textContentDidChange();
    });
    // Scrolling moves the view state; a scroller drag is a live scroll.
    for (QScrollBar *bar : {view->verticalScrollBar(), view->horizontalScrollBar()}) {
        connect(bar, &QScrollBar::valueChanged, this, [this] { viewStateChanged(); });
        connect(bar, &QScrollBar::sliderPressed, this, [this] { liveScrollWillStart(); });
        connect(bar, &QScrollBar::sliderReleased, this, [this] { liveScrollDidEnd(); });
    }
    view->installEventFilter(this);
    if (wordloom::TextSelectionManager *selections = view->selectionManager()) {
        m_selectionChanged = selections->selectionChanged.connect([self](wordloom::TextSelectionManager &) {
            // When the carets were moved off the mark, the selection this notification reports has
            // already been replaced, so the rest is skipped.
            if (!self || self->keepCaretsAfterByteOrderMark())
                return;
            self->viewStateChanged();
            // Tested again because viewStateChanged runs a service callback, which could have
            // ended the coordinator.
            if (self)
                self->caretSelectionChanged();
        });
    }
}

bool EditorCoordinator::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == textView && event->type() == QEvent::Resize)
        editorFrameChanged(static_cast<QResizeEvent *>(event)->size().width());
    // The filter just looks on: the base class returns false, so the resize still reaches the
    // view.
    return QObject::eventFilter(watched, event);
}

void EditorCoordinator::setGutter(GutterView *gutter)
{
    m_gutter = gutter;
}

GutterView *EditorCoordinator::gutter() const
{
    // The cast relies on the stored object being a GutterView, which is what setGutter takes. The
    // result can be null, so callers test it.
    return static_cast<GutterView *>(m_gutter.data());
}

// The line index counts from zero; callers that show a line number add one. Without a layout, or
// for an offset the layout has no line for, there is no value.
std::optional<int> EditorCoordinator::lineOfOffset(TextOffset offset) const
{
    if (!textView || !textView->layoutManager())
        return std::nullopt;
    const auto line = textView->layoutManager()->textLineForOffset(offset);
    if (!line)
        return std::nullopt;
    return int(line->index);
}

// --- The delegate: before and after an edit ---

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;

bool startsWithByteOrderMark(const wordloom::TextStorage &storage)
{
    // The length is tested first so that character 0 is not read from an empty text.
    return storage.length() > 0 && storage.characterAt(0) == kByteOrderMark;
}

} // namespace

// Moves each selection that starts at offset 0 to start behind a leading byte order mark and keeps
// its end: (0, 5) becomes (1, 4). A bare caret (0, 0) becomes (1, 0), as the length is held at
// zero or more. Returns true if at least one range was changed.
bool EditorCoordinator::keepCaretsAfterByteOrderMark()
{
    wordloom::TextView *view = textView;
    if (!view || !view->textStorage() || !startsWithByteOrderMark(*view->textStorage())) return false;
    wordloom::TextSelectionManager *selections = view->selectionManager();
    if (!selections) return false;
    std::vector<wordloom::TextRange> ranges = selections->selectedRanges();
    bool moved = false;
    for (wordloom::TextRange &range : ranges) {
        if (range.location != 0) continue;
        range = wordloom::TextRange(1, std::max<wordloom::TextOffset>(range.length - 1, 0));
        moved = true;
    }
    // Setting the ranges only after a change stops a loop: a notification raised by this call
    // finds no range at offset 0 and moves nothing.
    if (moved) selections->setSelectedRanges(ranges);
    return moved;
}

// Refuses a single case: an empty replacement for exactly the mark at offset 0. Deleting (0, 2) or
// replacing (0, 1) with a letter goes through. Programmatic and mirrored edits pass whatever they
// delete, since a refused mirrored edit would leave this text different from the sender's.
bool EditorCoordinator::textViewShouldReplaceContents(wordloom::TextView &view, wordloom::TextRange range,
                                                      const std::u16string &replacement)
{
    // A delete key next to the mark would remove it and nothing the user
    // sees; replacing more than the mark is an edit like any other.
    return programmaticEdit || m_applyingMirror || !(range.location == 0 && range.length == 1 && replacement.empty() &&
                                                     view.textStorage() && startsWithByteOrderMark(*view.textStorage()));
}

// Runs while the storage still holds the old text, which is the last chance to read the replaced
// characters and the lines they lie on.
void EditorCoordinator::textViewWillReplaceContents(wordloom::TextView &view, wordloom::TextRange range, const std::u16string &replacement)
{
    if (programmaticEdit)
        return;
    if (highlighting)
        highlighting->willReplaceCharacters({range.location, range.length}, replacement);
    wordloom::TextStorage *storage = view.textStorage();
    if (!storage)
        return;
    // Both ends are cut to the text's length so that the substring stays inside it. In a text of
    // 10, the range 8 to 12 yields 2 characters instead of 4, and noteGitShift sees from that
    // difference that the range reached too far.
    const wordloom::TextRange clamped = wordloom::TextRange::fromBounds(std::min(range.location, storage->length()),
                                                    std::min(range.end(), storage->length()));
    noteGitShift(range, replacement, storage->substring(clamped));
    call(services.noteTextEdit, range, replacement);
}

// Works out how the edit will move the diff's hunks and keeps the result in m_pendingGitShift. It
// is applied after the replacement, by applyPendingGitShift.
void EditorCoordinator::noteGitShift(wordloom::TextRange range, const std::u16string &replacement, std::u16string_view replacedText)
{
    // Cleared before the early returns, so a shift left from an earlier edit cannot be applied to
    // this one.
    m_pendingGitShift.reset();
    const std::optional<DocumentGitDiff> diff = callOr(services.activeTabGitDiff, std::optional<DocumentGitDiff>());
    if (!diff || diff->hunks.empty() || !textView)
        return;
    if (TextOffset(replacedText.size()) != range.length)
        return; // the range reaches past the text
    wordloom::TextView *view = textView.data();
    m_pendingGitShift = gitShiftFor(view->textStorage()->length(), range.location, replacedText, replacement,
                                    [view](int64_t offset) {
                                        if (wordloom::TextLayoutManager *layout = view->layoutManager())
                                            if (const auto line = layout->textLineForOffset(offset))
                                                return int(line->index);
                                        const std::u16string before = view->textStorage()->substring(wordloom::TextRange(0, offset));
                                        return int(std::count(before.begin(), before.end(), u'\n'));
                                    });
}

// Runs once for each replaced range, with the range in the old text's offsets. What depends on
// offsets is moved at once, since the next edit of the same turn is given in the offsets this one
// leaves; the costlier work waits for the queued pass.
void EditorCoordinator::textViewDidReplaceContents(wordloom::TextView &, wordloom::TextRange range, const std::u16string &replacement)
{
    if (programmaticEdit)
        return;
    // m_batch.ranges is read before note() takes in this edit, so it describes the edits that came
    // before it.
    call(services.setCompletionTypedChar, typedCharacter(range.length, m_batch.ranges, replacement));
    m_batch.note(replacement);
    call(services.resetPassState);
    // The old range and the new length are enough to move what lies behind the edit: (10, 3)
    // replaced by 5 characters moves later offsets by 2.
    call(services.shiftFindMatches, range, int64_t(replacement.size()));
    call(services.shiftDiagnostics, range, int64_t(replacement.size()));
    applyPendingGitShift();
    // Edits that came in mirrored are not queued for sending again, or the same edit could travel
    // back to where it came from.
    if (!m_applyingMirror) {
        pendingMirrorOut.push_back({range.location, range.length, replacement});
        // The text is no longer the one a mirrored batch led to.
        m_mirrorFollowBroken = true;
    }
    call(services.forgetOccurrenceKey);
    scheduleEditPass();
}

void EditorCoordinator::applyPendingGitShift()
{
    if (!m_pendingGitShift)
        return;
    // The member is emptied before any service runs, so a shift is applied once even if a callback
    // leads back here.
    const GitShift shift = *std::exchange(m_pendingGitShift, std::nullopt);
    const std::optional<DocumentGitDiff> diff = callOr(services.activeTabGitDiff, std::optional<DocumentGitDiff>());
    if (!diff)
        return;
    // The token goes up by one, so the shifted diff can be told from the one it was made from.
    const DocumentGitDiff shifted{diff->token + 1, shiftedHunks(diff->hunks, shift)};
    call(services.setActiveTabGitDiff, shifted);
    if (gutter())
        gutter()->setDiffMarks(shifted.hunks);
}

void EditorCoordinator::scheduleEditPass()
{
    // Edits made in one turn, such as one for each caret, share a single queued pass.
    if (m_editPending)
        return;
    m_editPending = true;
    QMetaObject::invokeMethod(this, [this] { editPass(); }, Qt::QueuedConnection);
}

// Runs on the view's text change signal, without waiting for the queued pass, so that find
// highlights and diagnostics do not show at old places until then.
void EditorCoordinator::textContentDidChange()
{
    if (programmaticEdit || !textView)
        return;
    wordloom::TextView &view = *textView;
    call(services.applyPendingIncrementalEdit);
    call(services.completionTextDidChange);
    const bool findShown = callOr(services.findPresented, false);
    // With neither find nor diagnostics on show, nothing here needs line positions, and the layout
    // below is not forced on each keystroke.
    if (!findShown && !callOr(services.diagnosticsShown, false))
        return;
    // The lines are laid out before the highlights are updated, so that these are placed on the
    // lines as they are after the edit.
    if (wordloom::TextLayoutManager *layout = view.layoutManager())
        layout->layoutLines();
    if (findShown)
        call(services.updateFindHighlights);
    call(services.updateDiagnostics);
}

// --- The edit pass ---

void EditorCoordinator::editPass()
{
    if (!textView)
        return;
    wordloom::TextView &view = *textView;
    // The flag and the batch are both reset before the work starts. An edit made by one of the
    // services below then starts a new batch and queues its own pass.
    m_editPending = false;
    const EditBatch batch = std::exchange(m_batch, EditBatch{});
    // Flushed before the edit is noted and the tabs are persisted, so that neither runs ahead of
    // the pane.
    flushEditsToPane(true);
    if (!callOr(services.modelIsRestoring, false)) {
        call(services.noteBufferEdited);
        call(services.persistTabsSoon);
    }
    const bool active = callOr(services.isActivePane, false);
    // True is the value that leaves the caret line unmarked, so an inactive pane or an unset
    // refresh service does not reach markCaretLineModified.
    bool gitRefreshed = true;
    if (active) {
        call(services.scheduleLiveLint);
        call(services.notifyLanguageServer);
        gitRefreshed = callOr(services.scheduleGitDiffRefresh, true);
        call(services.scheduleBlameRefresh);
    }
    // After an inline reparse the highlighting step is skipped, and a pending recolor is then not
    // taken either.
    if (!callOr(services.takeDidReparseInline, false)) {
        const bool pendingRecolor = callOr(services.takePendingSyncRecolor, false);
        call(services.highlightAfterEdit, batch.wantsSyncReparse(pendingRecolor));
    }
    view.updateFrameIfNeeded();
    wordloom::TextLayoutManager *layout = view.layoutManager();
    const int64_t lineCount = layout ? layout->lineCount() : 0;
    const int64_t oldCount = std::exchange(lastLineCount, lineCount);
    // Fills in for a git refresh that did not start, and just where the caret's line is surely the
    // one edited. Typing a letter qualifies. Replacing one newline with another keeps the line
    // count but is ruled out by hadNewline, and an edit at several carets by the range count.
    if (lineCount == oldCount && active && !gitRefreshed && !batch.hadNewline && batch.ranges <= 1)
        markCaretLineModified();
    if (batch.forcesLayout(lineCount, oldCount) && layout) {
        // Lines the edit moved are placed again; the ones it left alone
        // keep their typesetting, so a Return does not shape the screen.
        layout->forceLayoutKeepingTypesetting();
        view.setNeedsLayout();
        view.layoutIfNeeded();
    }
    if (gutter())
        gutter()->updateFrame();
    if (callOr(services.findPresented, false))
        call(services.scheduleLiveSearch);
}

// Marks the first selection's line as modified in the tab's diff without computing a new diff. If
// there is no committed baseline, no diff, no selection, or nothing to change in the hunks, the
// marks stay as they are.
void EditorCoordinator::markCaretLineModified()
{
    if (!callOr(services.activeTabHasCommittedBaseline, false))
        return;
    const std::optional<DocumentGitDiff> diff = callOr(services.activeTabGitDiff, std::optional<DocumentGitDiff>());
    if (!diff || !textView || !textView->selectionManager() || textView->selectionManager()->textSelections().empty())
        return;
    const std::optional<int> line = lineOfOffset(textView->selectionManager()->textSelections().front()->range.location);
    if (!line)
        return;
    const auto marked = withCaretLineModified(diff->hunks, *line);
    if (!marked)
        return;
    call(services.setActiveTabGitDiff, DocumentGitDiff{diff->token + 1, *marked});
    if (gutter())
        gutter()->setDiffMarks(*marked);
}

// --- Mirrored edits ---

void EditorCoordinator::receiveMirroredEdits(const MirroredEdits &batch)
{
    // Read before the queue grows: the batch that finds it empty posts the flush, and later ones
    // of the same turn are taken along by it.
    const bool wasEmpty = m_pendingMirroredEdits.empty();
    // Edits of one sender within a turn are applied as one batch.
    if (!wasEmpty && m_pendingMirroredEdits.back().senderUndo.get() == batch.senderUndo.get()) {
        // Just the newest batch is joined, which keeps the edits of different senders in the order
        // they arrived. A pending batch from 4 to 5 joined with one from 5 to 7 covers 4 to 7.
        // Joined with one from 6 to 7 it keeps all edits but loses its versions, since the step
        // from 5 to 6 is unaccounted for.
        MirroredEdits &pending = m_pendingMirroredEdits.back();
        pending.edits.insert(pending.edits.end(), batch.edits.begin(), batch.edits.end());
        // One batch leads on from where the one before it left the text.
        if (pending.versions.known() && batch.versions.known() && pending.versions.to == batch.versions.from)
            pending.versions.to = batch.versions.to;
        else
            pending.versions = {};
    } else {
        m_pendingMirroredEdits.push_back(batch);
    }
    if (wasEmpty)
        QMetaObject::invokeMethod(this, [this] { flushMirroredEdits(); }, Qt::QueuedConnection);
}

void EditorCoordinator::flushMirroredEdits()
{
    // The queue is swapped out before the edits are applied, so a batch received meanwhile finds
    // it empty and posts a flush of its own.
    for (const MirroredEdits &batch : std::exchange(m_pendingMirroredEdits, {}))
        applyReceivedEdits(batch);
}

// Replays a sender's edits on this view without scrolling it or sending them on. The undo history,
// the follow flag and the mirror flag are changed around the replacement and must all be put back
// after it.
void EditorCoordinator::applyReceivedEdits(const MirroredEdits &batch)
{
    if (!textView || !textView->isEditable() || batch.edits.empty())
        return;
    wordloom::TextView &view = *textView;
    // While this is set, textViewShouldReplaceContents lets every edit through and
    // textViewDidReplaceContents does not queue the edits for sending.
    m_applyingMirror = true;
    wordloom::WLUndoManager *undo = view.undoManager();
    // A history shared with the sender recorded these edits already: it must
    // neither record them again nor move its ranges over them. A history of
    // our own skips them but moves past them.
    const bool sharedWithSender =
        undo && (batch.senderUndo ? batch.senderUndo.get() == undo : usingSharedUndo || sharesUndoWithAnotherPane());
    // The scope object lives until the method returns, so it covers the replacement below.
    std::optional<wordloom::WLUndoManager::ProvisionalScope> leaveAlone;
    bool reenable = false;
    if (sharedWithSender) {
        leaveAlone.emplace(undo);
    } else if (undo && !undo->isDisabled()) {
        // Disabled here only if it was enabled, so a history that someone else has disabled stays
        // that way afterwards.
        undo->disable();
        reenable = true;
    }
    // A text of the batch's first stamp (the one it had at its last write
    // to the pane, or the one an earlier batch led to) becomes the sender's
    // text of its last.
    const std::optional<uint64_t> current =
        m_mirrorFollows ? m_mirrorFollows : paneTextWriter.versionOf(*view.textStorage());
    // With the text at version 4, a batch from 4 to 6 sets m_mirrorFollows to 6, and the next
    // batch has to start at 6. After a gap, an unknown version or a local edit the chain counts as
    // broken, and later batches do not mend it while the flag is set.
    if (!m_mirrorFollowBroken && batch.versions.known() && current == batch.versions.from) {
        m_mirrorFollows = batch.versions.to;
    } else {
        m_mirrorFollows.reset();
        m_mirrorFollowBroken = true;
    }
    m_mirrorAppliedSinceWrite = true;
    // The edits move this view's carets too, and following them would scroll the pane because of
    // typing done elsewhere. The earlier value is put back later, as following may already be off.
    const bool savedSuppress = std::exchange(suppressCaretFollow, true);
    std::vector<wordloom::TextView::Edit> edits;
    edits.reserve(batch.edits.size());
    for (const MirroredEdit &edit : batch.edits)
        edits.push_back({wordloom::TextRange(TextOffset(edit.location), TextOffset(edit.length)), edit.string});
    view.replaceCharacters(edits, false, true);
    suppressCaretFollow = savedSuppress;
    if (reenable && undo)
        undo->enable();
    m_applyingMirror = false;
}

// --- Frame, scroll and view state ---

void EditorCoordinator::editorFrameChanged(double width)
{
    // A resize that changes just the height ends here, with no redraw asked for.
    if (width == lastEditorWidth)
        return;
    lastEditorWidth = width;
    if (textView)
        textView->setNeedsDisplay();
    if (gutter())
        gutter()->update();
}

// Puts off the save while changes keep coming, but replaces the timer no more than once per gap.
// After a reschedule at 10, calls at 10.4 and 11 leave the timer alone; one at 11.2 cancels the
// save planned for 40 and plans it for 41.2. The completion is repositioned on every call, ahead
// of that limit.
void EditorCoordinator::viewStateChanged()
{
    call(services.repositionCompletion);
    const double now = m_engineClock->now();
    if (now - m_lastViewStateReschedule <= kViewStateRescheduleGap)
        return;
    m_lastViewStateReschedule = now;
    if (m_saveViewStateWork)
        m_saveViewStateWork->cancel();
    QPointer<EditorCoordinator> self(this);
    m_saveViewStateWork = m_engineClock->schedule(kViewStateSaveDelay, [self] {
        if (self)
            call(self->services.saveFileViewState);
    });
}

void EditorCoordinator::liveScrollWillStart()
{
    if (!services.currentEventIsKeyDown || services.currentEventIsKeyDown())
        return; // no event, or a scroll started from the keyboard
    call(services.resetDiagnosticsHover);
    call(services.suspendSmoother);
    call(services.beginLiveColoring);
}

// Runs after a skipped start as well, so both services have to accept an end that had no
// beginning.
void EditorCoordinator::liveScrollDidEnd()
{
    call(services.endLiveColoring);
    call(services.resumeSmoother);
}

// --- Caret follow ---

void EditorCoordinator::caretSelectionChanged()
{
    call(services.resetDiagnosticsHover);
    call(services.completionSelectionDidChange);
    const bool held = callOr(services.heldKeyDriving, false);
    call(services.startSmootherLink);
    // Bracket matching is left out while a held key drives the caret, as it would run again at
    // each step.
    if (!held)
        call(services.updateBracketMatch);
    updateCaretMarks(caretMarksShouldGlide());
    call(services.updateOccurrences);
    // The steps above run for suppressed changes too, because marks and occurrences have to fit
    // the selection even when the view stays still.
    if (suppressCaretFollow)
        return;
    const bool mouse = callOr(services.currentEventIsMouse, false);
    call(services.recordNavigationPoint, mouse ? NavigationCause::click : NavigationCause::caretMove);
    // Suppression is tested again because the navigation service ran in between. A follow that is
    // already queued is enough, since it computes its target from the carets as they are when it
    // runs.
    if (suppressCaretFollow || m_caretFollowPending || !textView)
        return;
    const QKeyEvent *event = callOr(services.currentKeyEvent, static_cast<const QKeyEvent *>(nullptr));
    if (!held && callOr(services.currentEventIsSecondaryClickOrDrag, false))
        return;
    wordloom::WLUndoManager *undo = textView->undoManager();
    // Undo and redo scroll at once without a glide, and the parse and bracket match are refreshed
    // here.
    if (undo && (undo->isUndoing() || undo->isRedoing())) {
        call(services.setNotSmoothScrolling);
        if (const auto target = caretFollowTarget(false, false))
            scrollTo(*target);
        refreshAfterUndo();
        return;
    }
    if (callOr(services.isSelectingAllOrPasting, false))
        return;
    // A one-time request: both flags are cleared before use so that the next caret move is handled
    // as usual.
    if (programmaticFollowPending) {
        programmaticFollowPending = false;
        if (programmaticFollowEdgeOnly) {
            programmaticFollowEdgeOnly = false;
            if (const auto target = caretFollowTarget(true, true))
                followTarget(*target);
            return;
        }
        call(services.setNotSmoothScrolling);
        // Laid out first so that the caret's rectangle comes from the current lines and not from
        // places the edit has made stale.
        if (wordloom::TextLayoutManager *layout = textView->layoutManager())
            layout->layoutLines();
        if (const auto target = caretFollowTarget(false, false))
            scrollTo(*target);
        return;
    }
    // Set before the targets below are computed, because caretFollowTarget reads it to decide on a
    // return to the left edge.
    caretMoveWasForwardLine = held ? callOr(services.heldKeyMovesForwardLine, false) : isForwardLineKey(event);
    const bool keyDown = event && event->type() == QEvent::KeyPress && !hasCommand(event);
    if (held || (keyDown && isArrowKey(event))) {
        const auto target = caretFollowTarget(false, false);
        if (!target)
            return;
        // With the option modifier, or with no glide service, the view jumps to the target; other
        // arrow moves glide.
        const bool option = held ? callOr(services.heldKeyHasOption, std::optional<bool>()).value_or(false) : hasOption(event);
        if (option || !services.glideTo) {
            call(services.setNotSmoothScrolling);
            scrollTo(*target);
        } else {
            services.glideTo(*target);
        }
        return;
    }
    if (keyDown && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (const auto target = caretFollowTarget(false, false))
            followTarget(*target);
        return;
    }
    if (keyDown && event->key() == Qt::Key_Backspace && !hasOption(event))
        return; // the deletion follows the caret itself
    // The queued call gets plain flags instead of the event, which may no longer exist when the
    // call runs.
    const bool typing = isTypingKey(event);
    const bool returnOrDelete = isReturnOrDeleteKey(event);
    m_caretFollowPending = true;
    QMetaObject::invokeMethod(
        this, [this, mouse, typing, returnOrDelete] { deferredCaretFollow(mouse, typing, returnOrDelete); }, Qt::QueuedConnection);
}

void EditorCoordinator::deferredCaretFollow(bool mouse, bool typing, bool returnOrDelete)
{
    // Cleared first, so a selection change caused by the scroll below can queue a new follow.
    m_caretFollowPending = false;
    // A mouse selection follows without margins, so a click on a visible line near the edge does
    // not make the text move under the pointer.
    const auto target = caretFollowTarget(mouse, false);
    if (!target)
        return;
    if (!typing || returnOrDelete || !services.glideTo) {
        call(services.setNotSmoothScrolling);
        scrollTo(*target);
    } else {
        services.glideTo(*target);
    }
}

// Joins a layout glide that is already under way; otherwise it stops smooth scrolling and jumps.
void EditorCoordinator::followTarget(QPointF point)
{
    if (callOr(services.layoutGliding, false) && services.glideTo) {
        services.glideTo(point);
        return;
    }
    call(services.setNotSmoothScrolling);
    scrollTo(point);
}

void EditorCoordinator::scrollTo(QPointF point)
{
    if (textView)
        textView->scrollToPoint(point);
}

// Returns the scroll origin that brings the carets into view, or nothing if the view can stay. It
// also records lastFollowLine, so a second call for the same move finds the line unchanged and no
// longer treats it as a step forward.
std::optional<QPointF> EditorCoordinator::caretFollowTarget(bool edgeOnly, bool)
{
    if (suppressCaretFollow || !textView || !textView->layoutManager() || !textView->selectionManager())
        return std::nullopt;
    wordloom::TextView &view = *textView;
    wordloom::TextLayoutManager &layout = *view.layoutManager();
    wordloom::TextSelectionManager &selections = *view.selectionManager();
    if (selections.textSelections().empty() || !view.selectionsFitViewport())
        return std::nullopt;
    std::optional<QRectF> caret;
    for (const wordloom::TextSelectionPtr &selection : selections.textSelections()) {
        std::optional<QRectF> rect = layout.rectForOffset(selection->caretLocation());
        if (!rect)
            continue;
        if (selections.caretFloating && selection->isCursor() && selection->suggestedXPos)
            rect->moveLeft(*selection->suggestedXPos);
        // With several carets the united rectangle of all that have a place is followed; those
        // without one are left out.
        caret = caret ? caret->united(*rect) : *rect;
    }
    if (!caret)
        return std::nullopt;
    FollowMargins margins;
    if (!edgeOnly)
        margins = {view.revealMargin.top, view.revealMargin.left, view.revealMargin.bottom, view.revealMargin.right};
    const QPointF current = view.scrollOrigin();
    // A running glide is measured from where it will end. If the view is at y 100 and gliding to
    // 160, the visible band is moved down by 60, so quick caret moves add up and are not computed
    // from a point halfway.
    const QPointF origin = callOr(services.glideTarget, std::optional<QPointF>()).value_or(current);
    const QRectF visible = view.clearBand().translated(origin - current);
    QPointF delta = followDelta(*caret, visible, margins);

    if (selections.textSelections().size() == 1) {
        const std::optional<int> line = lineOfOffset(selections.textSelections().front()->caretLocation());
        // A step to a later line may bring a sideways scrolled view back to the left. With the
        // origin at x 300 and leftmost 0, the band is tried 300 further left; if the caret needs
        // no scroll to the right from there, delta.x becomes -300.
        if (line && caretMoveWasForwardLine && lastFollowLine >= 0 && lastFollowLine < *line) {
            // A hugely negative x is constrained to find the smallest allowed one; the division
            // leaves room so that sums with it do not overflow.
            const double leftmost = view.constrainedOrigin(QPointF(-std::numeric_limits<double>::max() / 4, origin.y())).x();
            const QPointF atLeft = followDelta(*caret, visible.translated(leftmost - origin.x(), 0), margins);
            if (atLeft.x() <= 0)
                delta.setX(leftmost - origin.x());
        }
        lastFollowLine = line.value_or(-1);
    } else {
        // -1 stands for no known line, and the test above then skips the return to the left on the
        // next move.
        lastFollowLine = -1;
    }
    if (delta.x() == 0 && delta.y() == 0)
        return std::nullopt;
    const QPointF target = view.constrainedOrigin(origin + delta);
    // At the end of the scrollable area the constraint can cancel the whole move, and then there
    // is nothing to scroll.
    if (target == origin)
        return std::nullopt;
    return target;
}

// Marks glide for plain arrow keys and for a held key without the option modifier; for other
// changes they are set directly.
bool EditorCoordinator::caretMarksShouldGlide() const
{
    if (suppressCaretFollow)
        return false;
    if (callOr(services.heldKeyDriving, false))
        return !callOr(services.heldKeyHasOption, std::optional<bool>()).value_or(false);
    const QKeyEvent *event = callOr(services.currentKeyEvent, static_cast<const QKeyEvent *>(nullptr));
    return event && event->type() == QEvent::KeyPress && isArrowKey(event) && !hasCommand(event) && !hasOption(event);
}

// Places are given as fractions of the text: line index 25 of 100 gives 0.25. The count is held at
// 1 or more so that nothing is divided by zero. Without a view an empty list is sent, which
// replaces the earlier marks.
void EditorCoordinator::updateCaretMarks(bool glide)
{
    if (!services.setCaretMarks)
        return;
    std::vector<double> marks;
    if (textView && textView->layoutManager() && textView->selectionManager()) {
        const double count = std::max<double>(double(textView->layoutManager()->lineCount()), 1);
        for (const wordloom::TextSelectionPtr &selection : textView->selectionManager()->textSelections())
            if (const auto line = lineOfOffset(selection->range.location))
                marks.push_back(*line / count);
    }
    services.setCaretMarks(marks, glide);
}

void EditorCoordinator::refreshAfterUndo()
{
    const QKeyEvent *event = callOr(services.currentKeyEvent, static_cast<const QKeyEvent *>(nullptr));
    // While the undo key repeats, the reparse is skipped for each repeated step.
    if (event && event->type() == QEvent::KeyPress && event->isAutoRepeat())
        return;
    call(services.reparseInline);
    call(services.updateBracketMatch);
}

void EditorCoordinator::reveal(TextOffset location, TextOffset length, bool center, bool focus)
{
    if (!textView || !textView->selectionManager())
        return;
    wordloom::TextView &view = *textView;
    const wordloom::TextRange range(location, length);
    // The selection change below would otherwise start a caret follow that competes with the
    // scroll made here.
    const bool saved = std::exchange(suppressCaretFollow, true);
    const std::vector<wordloom::TextRange> current = view.selectionManager()->selectedRanges();
    // If the range is already the sole selection, the view just scrolls, and no navigation point
    // is recorded.
    if (current.size() == 1 && current.front() == range) {
        view.scrollToRange(range, center);
    } else {
        view.selectionManager()->setSelectedRange(range);
        view.scrollToRange(range, center);
        // Put back before the service runs, so that recording the jump happens with the caller's
        // own setting.
        suppressCaretFollow = saved;
        view.setNeedsDisplay();
        call(services.recordNavigationPoint, NavigationCause::jump);
    }
    suppressCaretFollow = saved;
    if (focus) {
        QPointer<wordloom::TextView> target(&view);
        // Focus is taken on a later turn, after the event that asked for the reveal has been
        // handled; the view may be gone by then, hence the guarded pointer.
        QTimer::singleShot(0, &view, [target] {
            if (target) {
                target->setFocus(Qt::OtherFocusReason);
                target->becomeFirstResponder();
            }
        });
    }
}

void EditorCoordinator::addSelectionRange(wordloom::TextRange range)
{
    if (!textView || !textView->selectionManager())
        return;
    // The whole list is set again with the new range at its end, which keeps the selections
    // already there.
    std::vector<wordloom::TextRange> ranges = textView->selectionManager()->selectedRanges();
    ranges.push_back(range);
    textView->selectionManager()->setSelectedRanges(ranges);
    textView->scrollToRange(range, false);
}

bool EditorCoordinator::applyStagedReveal(bool focus)
{
    const std::shared_ptr<EditorPane> pane = this->pane();
    if (!pane || !textView || !textView->layoutManager())
        return false;
    // A place staged for the document the pane now shows waits while the
    // view still holds the one before (a restore of that one's place can
    // come after a link or a search has moved the pane on): the incoming
    // document's load takes it, on its own lines.
    if (!showsPaneDocument())
        return false;
    // Taking the reveal uses it up, so the checks that can fail come before this line.
    const std::optional<EditorPane::StagedReveal> staged = pane->takeDueReveal();
    if (!staged)
        return false;
    wordloom::TextView &view = *textView;
    wordloom::TextLayoutManager &layout = *view.layoutManager();
    wordloom::TextStorage &storage = *view.textStorage();
    const TextOffset textLength = storage.length();
    auto lineStart = [&](int line) -> TextOffset {
        const auto position = layout.textLineForIndex(line - 1);
        return position ? position->range.location : textLength;
    };
    wordloom::TextRange range;
    if (!staged->endLine) {
        std::optional<std::u16string> anchor;
        if (staged->anchor)
            anchor = QString::fromStdString(*staged->anchor).toStdU16String();
        range = revealTarget(staged->line, staged->column, staged->length, anchor);
    } else {
        // A reveal with an end line selects whole lines, the last one included. An end before the
        // start gives an empty range at the start, because of the maximum below.
        const TextOffset start = lineStart(staged->line);
        const auto last = layout.textLineForIndex(*staged->endLine - 1);
        const TextOffset end = last ? last->range.end() : textLength;
        range = wordloom::TextRange::fromBounds(start, std::max(start, end));
    }
    reveal(range.location, range.length, staged->center, focus);
    return true;
}

// Turns following on whatever it was before, whereas restoreCaretFollowSoon puts back a value the
// caller saved.
void EditorCoordinator::releaseCaretFollowSoon()
{
    later([](EditorCoordinator &self) { self.suppressCaretFollow = false; });
}

void EditorCoordinator::restoreCaretFollowSoon(bool saved)
{
    later([saved](EditorCoordinator &self) { self.suppressCaretFollow = saved; });
}

// --- Utilities ---

std::pair<int, int> EditorCoordinator::lineAndColumn(TextOffset offset) const
{
    if (!textView || !textView->layoutManager())
        return {1, int(offset) + 1};
    const auto line = textView->layoutManager()->textLineForOffset(offset);
    if (!line)
        return {1, int(offset) + 1};
    // The offset is held between the line's start and the text's end, so the prefix is empty
    // rather than reversed for an offset outside them.
    const TextOffset end = std::min(offset, textView->textStorage()->length());
    const std::u16string prefix = textView->textStorage()->substring(wordloom::TextRange::fromBounds(line->range.location, std::max(end, line->range.location)));
    const QString text = QString::fromStdU16String(prefix);
    // Columns count what a reader sees as characters: the prefix "a", "e" and a combining accent
    // is 3 units long but has 2 clusters, which gives column 3.
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (clusters.position() < text.size() && clusters.toNextBoundary() >= 0)
        ++count;
    return {int(line->index) + 1, count + 1};
}

// Gives the first and last line, counted from 1, with both included. The last is looked up at the
// final character: "ab\n" ends at offset 3, the start of the next line, but offset 2 is used, so
// that line is not counted.
std::optional<std::pair<int, int>> EditorCoordinator::lineSpan(wordloom::TextRange range) const
{
    const std::optional<int> first = lineOfOffset(range.location);
    if (!first)
        return std::nullopt;
    int last = *first;
    if (range.length > 0)
        last = lineOfOffset(range.location + range.length - 1).value_or(*first);
    return std::pair(*first + 1, std::max(*first, last) + 1);
}

// Describes the scroll place in terms that outlast a change of layout. The ends are tried first,
// then the last selection if it is in view, then the text at the middle of the viewport.
ViewportAnchor EditorCoordinator::captureViewportAnchor() const
{
    if (!textView || !textView->layoutManager())
        return {ViewportAnchor::Top{}};
    wordloom::TextView &view = *textView;
    const double y = view.scrollOrigin().y();
    const QRectF visible = view.visibleRect();
    // At the text's top the origin lies the top inset above it.
    if (y <= 1 - view.contentInsets().top)
        return {ViewportAnchor::Top{}};
    // One unit of tolerance lets rounding still count as the bottom: a height of 1000 in a view of
    // 400 gives 599 rather than 600.
    const double bottomLimit = std::max(view.documentSize().height() - visible.height(), 0.0) - 1;
    if (y >= bottomLimit)
        return {ViewportAnchor::Bottom{}};
    wordloom::TextLayoutManager &layout = *view.layoutManager();
    if (view.selectionManager() && !view.selectionManager()->textSelections().empty()) {
        const TextOffset location = view.selectionManager()->textSelections().back()->range.location;
        // The fraction is the line's place within the viewport: a centre at y 500 with the visible
        // top at 400 and a height of 400 gives 0.25.
        if (const auto rect = layout.rectForOffset(location); rect && rect->bottom() > visible.top() && rect->top() < visible.bottom())
            return {ViewportAnchor::At{location, (rect->center().y() - visible.top()) / std::max(visible.height(), 1.0)}};
    }
    const TextOffset offset = layout.textOffsetAtPoint(QPointF(visible.left(), visible.center().y())).value_or(0);
    return {ViewportAnchor::At{offset, 0.5}};
}

// Turns an anchor back into a scroll origin with the current layout and keeps the horizontal
// place. There is no result if the anchored offset has no rectangle.
std::optional<QPointF> EditorCoordinator::resolveViewportAnchor(const ViewportAnchor &anchor) const
{
    if (!textView || !textView->layoutManager())
        return std::nullopt;
    wordloom::TextView &view = *textView;
    const double height = view.visibleRect().height();
    const double maxY = std::max(view.documentSize().height() - height, 0.0);
    // The text's top shows below the top inset, the origin that far above it.
    double y = -view.contentInsets().top;
    if (std::holds_alternative<ViewportAnchor::Bottom>(anchor.value)) {
        y = maxY;
    } else if (const auto *at = std::get_if<ViewportAnchor::At>(&anchor.value)) {
        const auto rect = view.layoutManager()->rectForOffset(at->offset);
        if (!rect)
            return std::nullopt;
        // Reverses the captured fraction: with a height of 400 and 0.25, a centre now at 540 gives
        // y 440, so the line stays 100 below the visible top although text above it grew.
        y = rect->center().y() - height * at->fraction;
    }
    // maxY is zero or more, so the clamp's bounds are in order as long as the top inset is not
    // negative.
    return QPointF(view.scrollOrigin().x(), std::clamp(y, -view.contentInsets().top, maxY));
}

} // namespace tamb
