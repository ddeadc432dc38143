#include "editor/host/EditorCoordinator.h"

#include "foundation/LineUtilities.h"
#include "foundation/Utf8.h"

#include "editor/host/EditorHighlighting.h"
#include "editor/host/EditorUndoSnapshot.h"

#include "foundation/ask/SelectionAskContext.h"
#include "foundation/ScrollSmoother.h"

#include "editor/completion/CompletionDriver.h"
#include "foundation/find/FindState.h"
#include "editor/model/EditorTab.h"
#include "foundation/Dispatch.h"
#include "foundation/view/KeyboardReturn.h"
#include "syntax/TreeSitterHighlighter.h"
#include "editor/host/EditorWorkspace.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/timing/EngineClock.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QCoreApplication>
#include <QString>
#include <QWheelEvent>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace tamb {

EditorUndoSnapshot EditorUndoSnapshot::take(const wordloom::WLUndoManager &manager, const wordloom::TextStorage &text,
                                             std::optional<uint64_t> version)
{
    EditorUndoSnapshot snapshot{manager.captureState(), static_cast<int64_t>(text.length()), version, 0};
    if (!version) snapshot.textHash = std::hash<std::u16string>{}(text.string());
    return snapshot;
}

bool EditorUndoSnapshot::matches(const wordloom::TextStorage &text, std::optional<uint64_t> version) const
{
    if (textLength != static_cast<int64_t>(text.length())) return false;
    if (textVersion) return version == textVersion;
    return textHash == std::hash<std::u16string>{}(text.string());
}

EditorCoordinator::EditorCoordinator(std::weak_ptr<EditorPane> pane, std::weak_ptr<EditorWorkspace> model, Clock *clock,
                                     wordloom::EngineClock *engineClock)
    : m_pane(std::move(pane))
    , m_model(std::move(model))
    , m_clock(clock)
    , m_engineClock(engineClock ? engineClock : &wordloom::EngineClock::shared())
    , m_alive(std::make_shared<EditorCoordinator *>(this))
{
}

EditorCoordinator::~EditorCoordinator()
{
    // The pane's bytes must not stay behind an editor that is going.
    if (paneTextWriter.holdsEdits()) catchUpPaneText();
    *m_alive = nullptr;
    if (m_saveViewStateWork) m_saveViewStateWork->cancel();
    if (textView && textView->delegate() == this) textView->setDelegate(nullptr);
}

void EditorCoordinator::later(std::function<void(EditorCoordinator &)> work, std::chrono::milliseconds delay)
{
    std::weak_ptr<EditorCoordinator *> alive = m_alive;
    auto run = [alive, work = std::move(work)] {
        auto strong = alive.lock();
        if (strong && *strong) work(**strong);
    };
    if (delay.count() > 0) mainQueue().asyncAfter(delay, std::move(run), m_clock);
    else mainQueue().async(std::move(run));
}

// --- Undo ----------------------------------------------------------------------------------------

void EditorCoordinator::installOwnUndoManager()
{
    wordloom::TextView *view = textView;
    if (!view) return;
    undoManager = std::make_shared<wordloom::WLUndoManager>(&view->clock());
    view->adoptUndoManager(undoManager);
    watchDiscardStep();
}

void EditorCoordinator::watchDiscardStep()
{
    m_undoStarts = {};
    m_undoEnds = {};
    m_redoStarts = {};
    m_redoEnds = {};
    m_replayingDiscard = false;
    if (!undoManager) return;
    const auto finish = [this](bool undone) {
        if (!std::exchange(m_replayingDiscard, false)) return;
        auto pane = m_pane.lock();
        auto model = m_model.lock();
        if (pane && model) model->discardStepReplayed(*pane, undone);
    };
    m_undoStarts = undoManager->willUndo.connect([this](wordloom::WLUndoManager &manager) {
        m_replayingDiscard = manager.undoActionName() == EditorWorkspace::discardStepName;
    });
    m_undoEnds = undoManager->didUndo.connect([finish](wordloom::WLUndoManager &) { finish(true); });
    m_redoStarts = undoManager->willRedo.connect([this](wordloom::WLUndoManager &manager) {
        m_replayingDiscard = manager.redoActionName() == EditorWorkspace::discardStepName;
    });
    m_redoEnds = undoManager->didRedo.connect([finish](wordloom::WLUndoManager &) { finish(false); });
}

void EditorCoordinator::adoptSharedUndoManager()
{
    wordloom::TextView *view = textView;
    auto pane = m_pane.lock();
    if (!view || !pane) return;
    auto model = m_model.lock();
    // Only a file's views share a history: an untitled text's is its own.
    std::shared_ptr<wordloom::WLUndoManager> shared =
        model && pane->openedURL() ? model->sharedUndoManager(*pane->openedURL(), *pane) : nullptr;
    if (shared) {
        view->adoptUndoManager(shared);
        undoManager = std::move(shared);
        usingSharedUndo = true;
        watchDiscardStep();
    } else if (undoManager) {
        // A history this pane shared follows the view that last took the
        // keyboard; once the file is in this pane alone, it must apply here,
        // not in the other pane's view (which may show another file now, or
        // be gone), whichever pane's history it was at first. So must the
        // history of an untitled text shown here since, which this view's
        // manager now holds.
        undoManager->setTextView(view);
        usingSharedUndo = false;
    }
}

void EditorCoordinator::focusChanged(bool focused)
{
    auto pane = m_pane.lock();
    if (focused) {
        adoptSharedUndoManager();
        // Typing in the text takes over from the find bar's highlights.
        if (pane) pane->find->hideHighlights();
    } else if (m_completion) {
        m_completion->completionPopup.dismiss();
    }
    auto model = m_model.lock();
    if (!pane || !model || pane->editorHasFocus == focused) return;
    pane->editorHasFocus = focused;
    if (focused) {
        model->activatePane(pane);
        model->recordRecentFile(*pane);
    }
}

bool EditorCoordinator::showsPaneDocument() const
{
    auto pane = m_pane.lock();
    return pane && !swapInFlight && lastToken == int64_t(pane->loadToken());
}

// --- The pane's text ---------------------------------------------------------------------------

void EditorCoordinator::flushEditsToPane(bool holdBytes)
{
    std::vector<MirroredEdit> edits = std::exchange(pendingMirrorOut, {});
    wordloom::TextView *view = textView;
    auto pane = m_pane.lock();
    // While a swap is under way the view still shows the outgoing document,
    // which is no longer the pane's.
    if (!view || !pane || !showsPaneDocument()) return;
    const wordloom::TextStorage &storage = *view->textStorage();
    paneTextWriter.attach(view->storageDelegate());
    // The edits sent lead from the pane's stamp when they are every edit
    // the text took since it was written.
    MirroredVersions versions;
    if (!m_mirrorAppliedSinceWrite && paneTextWriter.editsSinceNote() == edits.size())
        versions.from = paneTextWriter.writtenVersion(*pane, storage);
    // (A flag and a value rather than an optional: GCC 12 takes the copied
    // optional for uninitialised once this file shares a batch.)
    const bool followsStamp = !m_mirrorFollowBroken && edits.empty() && m_mirrorFollows.has_value();
    const uint64_t follows = m_mirrorFollows.value_or(0);
    m_mirrorFollows.reset();
    m_mirrorFollowBroken = m_mirrorAppliedSinceWrite = false;
    if (holdBytes) {
        paneTextWriter.note(*pane, storage);
    } else {
        paneTextWriter.write(*pane, storage);
        releasePaneTextLater();
    }
    // Mirrored edits alone made the sender's text of that stamp here.
    if (followsStamp) paneTextWriter.restamp(*pane, storage, follows);
    if (edits.empty()) return;
    versions.to = paneTextWriter.versionOf(storage);
    if (services.propagateMirroredEdits) {
        services.propagateMirroredEdits(
            MirroredEdits{std::move(edits), wordloom::WeakRef<wordloom::WLUndoManager>(view->undoManager()), versions});
    } else if (auto model = m_model.lock()) {
        model->propagateMirroredEdits(*pane, edits, versions);
    }
}

void EditorCoordinator::catchUpPaneText()
{
    wordloom::TextView *view = textView;
    auto pane = m_pane.lock();
    if (!view || !pane) return;
    // The span is placed only in the storage it was gathered from; the
    // whole text is written only from a storage showing the pane's document.
    paneTextWriter.catchUp(*pane, *view->textStorage(), showsPaneDocument());
    releasePaneTextLater();
}

void EditorCoordinator::releasePaneTextLater()
{
    // The readers of this turn have the text; once the turn is over the
    // pane goes back to keeping none of it.
    if (m_releaseScheduled) return;
    m_releaseScheduled = true;
    later([](EditorCoordinator &coordinator) {
        coordinator.m_releaseScheduled = false;
        wordloom::TextView *view = coordinator.textView;
        auto pane = coordinator.m_pane.lock();
        if (view && pane && coordinator.showsPaneDocument()) coordinator.paneTextWriter.release(*pane, *view->textStorage());
    });
}

void EditorCoordinator::adoptSavedText(const std::shared_ptr<const std::string> &saved)
{
    wordloom::TextView *view = textView;
    auto pane = m_pane.lock();
    // Only bytes written from this very storage's text are worth the walk
    // (the storage takes a chunk only where the bytes hold its units).
    if (!view || !pane || !saved || !showsPaneDocument() || paneTextWriter.versionOf(*view->textStorage()) != pane->textVersion())
        return;
    view->textStorage()->adoptUtf8(saved);
}

// --- Mirrored edits ------------------------------------------------------------------------------

bool EditorCoordinator::applyMirroredEdits(const std::vector<MirroredEdit> &edits, const MirroredVersions &versions)
{
    // Mid-swap the view holds the outgoing document: the pane takes the
    // whole text instead, and the swap puts that in.
    if (!textView || !showsPaneDocument()) return false;
    receiveMirroredEdits(MirroredEdits{edits, {}, versions});
    return true;
}

bool EditorCoordinator::sharesUndoWithAnotherPane() const
{
    auto pane = m_pane.lock();
    auto model = m_model.lock();
    if (!pane || !model || !undoManager) return false;
    for (const auto &other : model->panes()) {
        if (other == pane || other->openedURL() != pane->openedURL() || !other->liveUndoManager) continue;
        if (other->liveUndoManager() == undoManager) return true;
    }
    return false;
}

bool EditorCoordinator::undoManagerLiveElsewhere() const
{
    auto pane = m_pane.lock();
    auto model = m_model.lock();
    if (!pane || !model || !undoManager) return false;
    for (const auto &other : model->panes())
        if (other != pane && other->liveUndoManager && other->liveUndoManager() == undoManager) return true;
    return false;
}

// --- View state ----------------------------------------------------------------------------------

std::optional<FileViewState> EditorCoordinator::currentViewState() const
{
    wordloom::TextView *view = textView;
    // During a swap the view shows the outgoing document: its carets are not
    // the pane's document's.
    if (!view || !showsPaneDocument()) return std::nullopt;
    FileViewState state;
    std::vector<wordloom::TextRange> ranges = view->selectionManager()->selectedRanges();
    std::sort(ranges.begin(), ranges.end(), [](auto a, auto b) { return a.location < b.location; });
    for (const auto &range : ranges) state.selections.push_back({int64_t(range.location), int64_t(range.length)});
    state.cursor = ranges.empty() ? 0 : int64_t(ranges.front().location);
    state.scrollY = view->scrollOrigin().y() + topContentInset;
    if (auto anchor = const_cast<wordloom::TextView *>(view)->viewportAnchor()) {
        state.topOffset = int64_t(anchor->offset);
        state.topDelta = anchor->delta;
    }
    return state;
}

EditorPosition EditorCoordinator::position(int64_t offset) const
{
    wordloom::TextView *view = textView;
    wordloom::TextLayoutManager *layout = view ? view->layoutManager() : nullptr;
    const auto line = layout ? layout->textLineForOffset(wordloom::TextOffset(offset)) : std::nullopt;
    if (!line) return {1, offset + 1};
    const std::u16string prefix = view->textStorage()->substring({line->range.location, wordloom::TextOffset(offset) - line->range.location});
    const QString text = QString::fromStdU16String(prefix);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int64_t count = 0;
    while (graphemes.toNextBoundary() > 0) ++count;
    return {int64_t(line->index) + 1, count + 1};
}

std::optional<EditorTextSnapshot> EditorCoordinator::editorTextSnapshot() const
{
    wordloom::TextView *view = textView;
    if (!view || !showsPaneDocument()) return std::nullopt;
    std::vector<wordloom::TextRange> ranges = view->selectionManager()->selectedRanges();
    std::sort(ranges.begin(), ranges.end(), [](auto a, auto b) { return a.location < b.location; });
    EditorTextSnapshot snapshot;
    std::u16string selected;
    bool first = true;
    for (const auto &range : ranges) {
        snapshot.selections.push_back({position(range.location), position(range.end()), int64_t(range.length)});
        if (range.length == 0) continue;
        if (!first) selected.push_back(u'\n');
        selected += view->textStorage()->substring(range);
        first = false;
    }
    snapshot.selectedText = QString::fromStdU16String(selected).toStdString();
    snapshot.lineCount = view->layoutManager() ? int64_t(view->layoutManager()->lineCount()) : 0;
    if (!ranges.empty()) snapshot.cursor = position(ranges.front().location);
    return snapshot;
}

std::shared_ptr<const EditorUndoSnapshot> EditorCoordinator::captureUndoState() const
{
    wordloom::TextView *view = textView;
    if (!view || !undoManager || !showsPaneDocument()) return nullptr;
    return std::make_shared<const EditorUndoSnapshot>(EditorUndoSnapshot::take(*undoManager, *view->textStorage(), storageTextVersion()));
}

std::optional<uint64_t> EditorCoordinator::storageTextVersion() const
{
    return textView ? paneTextWriter.versionOf(*textView->textStorage()) : std::nullopt;
}

void EditorCoordinator::loadPaneText(EditorPane &pane, const wordloom::TextSnapshot *prepared,
                                     std::optional<wordloom::LargeVector<std::uint32_t>> preparedLineStarts)
{
    if (wordloom::TextView *view = textView) loadPaneText(*view, pane, prepared, std::move(preparedLineStarts));
}

void EditorCoordinator::loadPaneText(wordloom::TextView &view, EditorPane &pane, const wordloom::TextSnapshot *prepared,
                                     std::optional<wordloom::LargeVector<std::uint32_t>> preparedLineStarts)
{
    // Batches mirrored into the text before belong to it, not to this one.
    m_mirrorFollows.reset();
    m_mirrorFollowBroken = m_mirrorAppliedSinceWrite = false;
    // A text this editor put away comes back as the storage it was: its
    // chunks read in place, nothing written out or decoded.
    const auto *held = dynamic_cast<const HeldStorageText *>(pane.heldText().get());
    if (held && (pane.openedURL() || pane.isUntitled())) {
        const std::shared_ptr<const HeldText> keep = pane.takeHeldText();
        setViewText(view, held->snapshot());
        paneTextWriter.attach(view.storageDelegate());
        paneTextWriter.adoptUnwritten(pane, *view.textStorage());
        return;
    }
    // Another pane's editor showing this very text (the same file in a
    // second pane): the storage shares its chunks, the decoded ones too.
    if (const std::shared_ptr<const HeldText> twin = twinEditorText(pane))
        setViewText(view, static_cast<const HeldStorageText &>(*twin).snapshot());
    else if (prepared)
        setViewText(view, *prepared, std::move(preparedLineStarts));
    else
        setViewText(view, pane.sharedText());
    paneTextWriter.attach(view.storageDelegate());
    paneTextWriter.adopt(pane, *view.textStorage());
}

std::shared_ptr<const HeldText> EditorCoordinator::twinEditorText(const EditorPane &pane) const
{
    auto model = m_model.lock();
    // A pane that keeps no bytes has its text in its own editor or nowhere.
    if (!model || !pane.openedURL() || pane.heldText() || pane.isTextUnwritten()) return nullptr;
    for (const auto &other : model->panes()) {
        if (other.get() == &pane || other->openedURL() != pane.openedURL() || other->textVersion() != pane.textVersion() ||
            !other->editorHoldText)
            continue;
        // Only a storage that holds the text of that version answers.
        if (std::shared_ptr<const HeldText> text = other->editorHoldText();
            text && dynamic_cast<const HeldStorageText *>(text.get()))
            return text;
    }
    return nullptr;
}

void EditorCoordinator::restorePendingViewState()
{
    // A save scheduled for the outgoing state would record it over the one
    // restored now.
    if (m_saveViewStateWork) m_saveViewStateWork->cancel();
    wordloom::TextView *view = textView;
    auto pane = m_pane.lock();
    if (!view || !pane) return;
    const bool savedSuppress = suppressCaretFollow;
    suppressCaretFollow = true;
    // The pane hands over a pending state (a reload, a format); a document
    // shown again brings the state its tab kept.
    FileViewState state = pane->pendingViewState().value_or(pane->viewState());
    pane->setPendingViewState(std::nullopt);

    const bool revealCentres = pane->pendingReveal && pane->pendingRevealIsDue() && pane->pendingReveal->center;
    view->layoutIfNeeded();
    if (!revealCentres) {
        if (state.topOffset) {
            view->scrollToAnchor(wordloom::TextOffset(*state.topOffset), state.topDelta.value_or(0));
        } else {
            view->scrollToPoint(view->constrainedOrigin(QPointF(view->scrollOrigin().x(), state.scrollY - topContentInset)));
        }
    }
    view->updatedViewport();
    if (smoother) {
        const QPointF origin = view->scrollOrigin();
        smoother->setPosition({origin.x(), origin.y()});
    }

    const int64_t length = view->textStorage()->length();
    std::vector<wordloom::TextRange> ranges;
    for (const auto &selection : state.selections) {
        const int64_t location = std::clamp<int64_t>(selection.location, 0, length);
        const int64_t extent = std::max<int64_t>(0, std::min<int64_t>(selection.length, length - location));
        ranges.push_back({wordloom::TextOffset(location), wordloom::TextOffset(extent)});
    }
    if (ranges.empty()) ranges.push_back({wordloom::TextOffset(std::clamp<int64_t>(state.cursor, 0, length)), 0});
    view->selectionManager()->setSelectedRanges(ranges);

    if (!applyStagedReveal(false)) recordNavigationPoint(NavigationCause::jump);
    restoreCaretFollowSoon(savedSuppress);
}

void EditorCoordinator::userInputArrives()
{
    // A key or a click that comes while the view still holds the document
    // the pane showed before (the pass that reads the pane's new one still
    // to run, or its swap waiting for the first colouring) is meant for the
    // document the pane shows now: that goes in first, uncoloured if it
    // must, or the key would land in the outgoing text the swap then drops.
    if (services.catchUpWithPane) services.catchUpWithPane();
    if (auto waiting = m_waitingSwap.lock(); waiting && swapInFlight) doSwap(waiting);
    // The place the tab kept, still waiting for the first colouring, would
    // otherwise land after the key and take its caret and scroll back.
    if (initialRestorePending) {
        initialRestorePending = false;
        restorePendingViewState();
    }
    // Input comes from the event loop itself, so no edit of the editor's
    // own holds caret following now: only a hold of a load or a restore,
    // kept until the loop's next turn. The user's key is that turn.
    suppressCaretFollow = false;
}

// --- Reveal --------------------------------------------------------------------------------------

namespace {

// The offset where 1-based line `line` starts (a line before the first is
// the first); the text's length past the last line.
int64_t lineStartOrEnd(std::u16string_view text, int line)
{
    if (line <= 1) return 0;
    return lineStartOffset(line, text).value_or(int64_t(text.size()));
}

} // namespace

wordloom::TextRange EditorCoordinator::revealTarget(int line, int column, int length, const std::optional<std::u16string> &anchor) const
{
    wordloom::TextView *view = textView;
    if (!view) return {};
    const std::u16string text = view->textStorage()->string();
    if (anchor && !anchor->empty()) {
        // The nearest line, outwards from the asked one, that still reads
        // as expected (at most 2000 lines away).
        if (const std::optional<int64_t> found = findNearestMatchingLine(std::max(line, 1), *anchor, text, 2000)) line = int(*found);
        else column = length = 0;
    }
    const int64_t total = int64_t(text.size());
    const int64_t location = std::min<int64_t>(lineStartOrEnd(text, line) + std::max(column, 0), total);
    const int64_t extent = std::max<int64_t>(0, std::min<int64_t>(length, total - location));
    return {wordloom::TextOffset(location), wordloom::TextOffset(extent)};
}

void EditorCoordinator::revealRange(int line, int column, int length, bool center, const std::optional<std::u16string> &anchor)
{
    if (!textView) return;
    const wordloom::TextRange range = revealTarget(line, column, length, anchor);
    reveal(range.location, range.length, center, false);
}

// --- Pane hooks ----------------------------------------------------------------------------------

void EditorCoordinator::installPaneHooks()
{
    auto pane = m_pane.lock();
    if (!pane) return;
    std::weak_ptr<EditorCoordinator *> alive = m_alive;
    auto self = [alive]() -> EditorCoordinator * {
        auto strong = alive.lock();
        return strong ? *strong : nullptr;
    };
    // The editor takes the keyboard on the next turn, once what asked has
    // settled; a window shown in between (on a busy machine, a form a
    // click opened from the sidebar) keeps it.
    pane->focusEditor = [self] {
        if (EditorCoordinator *coordinator = self())
            coordinator->later([asked = KeyboardAsk()](EditorCoordinator &c) {
                // A binary file's view lies over the editor and takes the
                // keyboard in its place.
                if (auto shown = c.pane(); shown && shown->isBinary()) {
                    shown->focusActiveTab();
                    return;
                }
                if (c.textView && c.textView->window() && !asked.windowOpenedSince(c.textView)) c.textView->setFocus(Qt::OtherFocusReason);
            });
    };
    pane->applyPendingReveal = [self] {
        EditorCoordinator *coordinator = self();
        if (!coordinator) return;
        auto pane = coordinator->pane();
        if (!pane || coordinator->lastToken != int64_t(pane->loadToken()) || coordinator->swapInFlight ||
            coordinator->initialRestorePending)
            return;
        coordinator->applyStagedReveal(false);
    };
    pane->currentViewState = [self]() -> std::optional<FileViewState> {
        EditorCoordinator *coordinator = self();
        return coordinator ? coordinator->currentViewState() : std::nullopt;
    };
    // Only keys the user typed and the end of the turn has not handed over
    // yet: with none waiting, the pane's text is as new as the editor's, or
    // newer (set by a reload, an agent's edit or a restore the editor has
    // still to load), and the editor's copy must not replace it.
    pane->flushEditorEdits = [self] {
        EditorCoordinator *coordinator = self();
        if (!coordinator) return;
        // Another pane's edits waiting for the end of the turn go in first:
        // whoever takes the text then has theirs too.
        if (!coordinator->m_pendingMirroredEdits.empty() && coordinator->showsPaneDocument()) coordinator->flushMirroredEdits();
        if (coordinator->isEditPending()) coordinator->flushEditsToPane();
    };
    pane->catchUpEditorText = [self] {
        if (EditorCoordinator *coordinator = self()) coordinator->catchUpPaneText();
    };
    pane->editorTextEquals = [self](std::string_view bytes) -> std::optional<bool> {
        EditorCoordinator *coordinator = self();
        if (!coordinator || !coordinator->textView || !coordinator->showsPaneDocument()) return std::nullopt;
        return utf8TextEquals(*coordinator->textView->textStorage(), bytes);
    };
    pane->editorTextLead = [self](std::size_t units) -> std::optional<std::u16string> {
        EditorCoordinator *coordinator = self();
        if (!coordinator || !coordinator->textView || !coordinator->showsPaneDocument()) return std::nullopt;
        return coordinator->textView->textStorage()->substring(wordloom::TextRange(0, wordloom::TextOffset(units)));
    };
    pane->editorTextWriter = [self]() -> std::function<std::string()> {
        EditorCoordinator *coordinator = self();
        if (!coordinator || !coordinator->textView || !coordinator->showsPaneDocument()) return {};
        return [snapshot = coordinator->textView->textStorage()->snapshot()] { return utf8Text(snapshot); };
    };
    pane->editorHoldText = [self]() -> std::shared_ptr<const HeldText> {
        EditorCoordinator *coordinator = self();
        if (!coordinator || !coordinator->textView || !coordinator->showsPaneDocument()) return nullptr;
        // Only a storage that holds the pane's text as it is now.
        auto pane = coordinator->pane();
        const wordloom::TextStorage &storage = *coordinator->textView->textStorage();
        if (!pane || coordinator->paneTextWriter.versionOf(storage) != pane->textVersion()) return nullptr;
        return std::make_shared<const HeldStorageText>(storage.snapshot());
    };
    pane->editorAdoptSavedText = [self](const std::shared_ptr<const std::string> &saved) {
        EditorCoordinator *coordinator = self();
        if (coordinator) coordinator->adoptSavedText(saved);
    };
    pane->captureUndoState = [self]() -> std::shared_ptr<const EditorUndoSnapshot> {
        EditorCoordinator *coordinator = self();
        if (!coordinator) return nullptr;
        // Keys not yet handed over go to the pane first, so the history is
        // stamped with the version of the text it belongs to.
        if (coordinator->isEditPending()) coordinator->flushEditsToPane();
        return coordinator->captureUndoState();
    };
    pane->editorTextSnapshot = [self]() -> std::optional<EditorTextSnapshot> {
        EditorCoordinator *coordinator = self();
        return coordinator ? coordinator->editorTextSnapshot() : std::nullopt;
    };
    pane->applyFormattedInPlace = [self](const std::string &text, const std::vector<std::tuple<int64_t, int64_t, std::string>> &edits,
                                         const std::string &undoTitle) {
        EditorCoordinator *coordinator = self();
        if (!coordinator) return;
        std::vector<FormatEdit> list;
        for (const auto &[location, length, replacement] : edits)
            list.push_back({{wordloom::TextOffset(location), wordloom::TextOffset(length)}, utf16FromUtf8(replacement)});
        coordinator->applyFormattedInPlace(utf16FromUtf8(text), std::move(list), utf16FromUtf8(undoTitle));
    };
    pane->editorSelectionAsk = [self]() -> std::optional<SelectionAskContext> {
        EditorCoordinator *coordinator = self();
        return coordinator ? coordinator->editorSelectionAsk() : std::nullopt;
    };
    pane->scrollSuspendState = [self]() -> std::pair<bool, int> {
        EditorCoordinator *coordinator = self();
        if (!coordinator || !coordinator->smoother) return {false, 0};
        return {coordinator->smoother->suspended, coordinator->smoother->suspendCount};
    };
    pane->scrollWheel = [self](QWheelEvent *event) {
        EditorCoordinator *coordinator = self();
        if (coordinator && coordinator->textView && event) QCoreApplication::sendEvent(coordinator->textView->viewport(), event);
    };
    // --- Diagnostics and code actions, through the presenter ---
    pane->applyDiagnosticFix = [self](const Diagnostic &diagnostic) {
        EditorCoordinator *coordinator = self();
        return coordinator && coordinator->textView && coordinator->diagnostics().applyFix(diagnostic);
    };
    pane->canApplyDiagnosticFix = [self](const Diagnostic &diagnostic) {
        EditorCoordinator *coordinator = self();
        return coordinator && coordinator->textView && coordinator->diagnostics().canApplyFix(diagnostic);
    };
    pane->applyCodeAction = [self](const LSPCodeAction &action) {
        EditorCoordinator *coordinator = self();
        return coordinator && coordinator->textView && coordinator->diagnostics().applyCodeAction(action);
    };
    pane->applyDiagnosticIgnore = [self](const Diagnostic &diagnostic) {
        EditorCoordinator *coordinator = self();
        return coordinator && coordinator->textView && coordinator->diagnostics().applyIgnore(diagnostic);
    };
    pane->canApplyDiagnosticIgnore = [self](const Diagnostic &diagnostic) {
        EditorCoordinator *coordinator = self();
        return coordinator && coordinator->textView && coordinator->diagnostics().canIgnore(diagnostic);
    };
    pane->triggerCompletionAtCaret = [self] {
        EditorCoordinator *coordinator = self();
        return coordinator && coordinator->textView && coordinator->completion().triggerAtCaret();
    };
    pane->goToDefinitionAtCaret = [self] {
        EditorCoordinator *coordinator = self();
        return coordinator && coordinator->textView && coordinator->diagnostics().goToDefinitionAtCaret();
    };
    pane->applyMirroredEdits = [self](const std::vector<MirroredEdit> &edits, const MirroredVersions &versions) {
        EditorCoordinator *coordinator = self();
        return coordinator && coordinator->applyMirroredEdits(edits, versions);
    };
    const auto anchorText = [](const std::optional<std::string> &anchor) -> std::optional<std::u16string> {
        if (!anchor || anchor->empty()) return std::nullopt;
        return QString::fromStdString(*anchor).toStdU16String();
    };
    pane->revealRange = [self, anchorText](int line, int column, int length, bool center, bool focus,
                                           const std::optional<std::string> &anchor) {
        EditorCoordinator *coordinator = self();
        if (!coordinator || !coordinator->textView) return;
        const wordloom::TextRange range = coordinator->revealTarget(line, column, length, anchorText(anchor));
        coordinator->reveal(range.location, range.length, center, focus);
    };
    pane->addRevealRange = [self, anchorText](int line, int column, int length, const std::optional<std::string> &anchor) {
        EditorCoordinator *coordinator = self();
        if (!coordinator || !coordinator->textView) return;
        const bool saved = coordinator->suppressCaretFollow;
        coordinator->suppressCaretFollow = true;
        coordinator->addSelectionRange(coordinator->revealTarget(line, column, length, anchorText(anchor)));
        coordinator->suppressCaretFollow = saved;
        coordinator->textView->viewport()->update();
        coordinator->later([asked = KeyboardAsk()](EditorCoordinator &c) {
            if (c.textView && c.textView->window() && !asked.windowOpenedSince(c.textView)) c.textView->setFocus(Qt::OtherFocusReason);
        });
    };
    pane->revealLineRange = [self](int firstLine, int lastLine, bool center) {
        EditorCoordinator *coordinator = self();
        if (!coordinator || !coordinator->textView || !coordinator->textView->layoutManager()) return;
        wordloom::TextLayoutManager &layout = *coordinator->textView->layoutManager();
        const wordloom::TextOffset textLength = coordinator->textView->textStorage()->length();
        const auto first = layout.textLineForIndex(std::max(firstLine, 1) - 1);
        const auto last = layout.textLineForIndex(std::max(lastLine, firstLine) - 1);
        const wordloom::TextOffset start = first ? first->range.location : textLength;
        // The last line without its line break.
        wordloom::TextOffset end = last ? last->range.end() : textLength;
        if (last && end > start) {
            const std::u16string tail = coordinator->textView->textStorage()->substring(
                wordloom::TextRange::fromBounds(std::max(start, end - 2), end));
            if (tail.ends_with(u"\r\n")) end -= 2;
            else if (!tail.empty() && (tail.back() == u'\n' || tail.back() == u'\r')) end -= 1;
        }
        coordinator->reveal(start, std::max<wordloom::TextOffset>(end, start) - start, center, true);
    };
    pane->editorLanguage = [self]() -> std::optional<std::string> {
        EditorCoordinator *coordinator = self();
        if (!coordinator || !coordinator->highlighting) return std::nullopt;
        const auto language = coordinator->highlighting->highlighter().languageID();
        if (!language) return std::nullopt;
        return std::string(wordloom::rawValue(*language));
    };
    pane->liveParse = [self](uint64_t textVersion) -> std::shared_ptr<const syntax::CachedParse> {
        EditorCoordinator *coordinator = self();
        if (!coordinator || !coordinator->highlighting || !coordinator->showsPaneDocument()) return nullptr;
        const std::optional<uint64_t> version = coordinator->storageTextVersion();
        if (version != textVersion) return nullptr;
        auto parse = coordinator->highlighting->highlighter().cachedParse(version);
        return parse ? std::make_shared<const syntax::CachedParse>(std::move(*parse)) : nullptr;
    };
    pane->liveUndoManager = [self]() -> std::shared_ptr<wordloom::WLUndoManager> {
        EditorCoordinator *coordinator = self();
        return coordinator && coordinator->textView && coordinator->showsPaneDocument() ? coordinator->undoManager : nullptr;
    };
}

} // namespace tamb
