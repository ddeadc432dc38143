#include "editor/host/EditorCoordinator.h"
#include "editor/host/PaneTextWriter.h"

#include "editor/commands/PassiveHighlights.h"
#include "foundation/Utf8.h"
#include "editor/completion/CompletionDriver.h"
#include "editor/host/EditorHighlighting.h"
#include "editor/host/EditorUndoSnapshot.h"
#include "editor/host/NativeEditorViewDetail.h"
#include "foundation/find/FindState.h"
#include "editor/gutter/GutterView.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "editor/view/EditorTextView.h"
#include "foundation/Dispatch.h"
#include "foundation/PerfLog.h"
#include "syntax/TreeSitterHighlighter.h"
#include "editor/host/EditorWorkspace.h"

#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/storage/TextBoundaries.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QString>
#include <malloc.h>
#include <algorithm>

#include <cmath>
#include <cstdio>
#include <new>

namespace tamb {

struct EditorCoordinator::SwapState {
    bool done = false;
    int64_t generation = 0;
    std::chrono::steady_clock::time_point start;
    // The pane's bytes (of stamp `preparedVersion`) read as a storage for
    // the parse; the view's storage shares it when the text is still those
    // bytes, so the text is read once.
    std::optional<wordloom::TextSnapshot> prepared;
    std::shared_ptr<const std::string> preparedBytes;
    uint64_t preparedVersion = 0;
    // The line starts of `prepared`, when a worker read it.
    std::optional<wordloom::LargeVector<std::uint32_t>> preparedLineStarts;
    // A worker is reading the pane's bytes as a storage: the swap waits
    // for it rather than for its grace.
    bool preparing = false;
};

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double secondsNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

template<class... Args>
std::string formatted(const char *format, Args... args)
{
    char line[200];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

} // namespace

bool EditorCoordinator::swapDocument(std::optional<std::string> url, bool dark,
                                     std::optional<wordloom::TreeSitterLanguage> languageOverride)
{
    auto swap = std::make_shared<SwapState>();
    swap->start = std::chrono::steady_clock::now();
    PerfLog &log = perfLog ? *perfLog : PerfLog::shared();
    log.log([&] { return formatted("[tabswitch] swapDocument entry @%.3f", secondsNow()); });
    swap->generation = ++swapGeneration;
    swapInFlight = true;
    m_waitingSwap = swap;
    // The outgoing document's diagnostics do not refresh onto the incoming
    // text before it is in.
    diagnostics().swapPending = true;

    // The outgoing tab keeps the parse of its text; while the highlighter
    // has no complete tree (an earlier swap still parsing) it keeps the one
    // it already had.
    // The parse is stamped with the version of the text it belongs to when
    // the editor can vouch for it, so no tab switch hashes a whole text.
    // A text the editor cannot stamp keeps no parse: it would go back only
    // after a hash of the whole text.
    if (auto outgoing = loadedTab.lock(); outgoing && highlighting) {
        if (const std::optional<uint64_t> version = storageTextVersion()) {
            if (auto parse = highlighting->highlighter().cachedParse(version))
                outgoing->cachedParse = std::make_shared<const syntax::CachedParse>(std::move(*parse));
        } else {
            outgoing->cachedParse.reset();
        }
    }

    auto pane = m_pane.lock();
    std::shared_ptr<EditorTab> incoming = pane ? pane->activeTab() : nullptr;
    std::optional<syntax::CachedParse> cached;
    // A parse goes back only onto the text of its stamp: one without a
    // stamp would need the whole text hashed to be trusted.
    if (incoming && incoming->cachedParse && pane && incoming->cachedParse->textVersion == pane->textVersion())
        cached = *incoming->cachedParse;

    std::weak_ptr<EditorCoordinator *> alive = m_alive;
    auto finish = [alive, swap] {
        auto strong = alive.lock();
        if (strong && *strong) (*strong)->doSwap(swap);
    };
    if (highlighting && pane) {
        // The parser's own copy: the view's storage is filled from the
        // pane's text when the swap happens, whatever it is by then.
        const int64_t focus = pane->pendingViewState().value_or(pane->viewState()).focusOffset();
        std::optional<std::filesystem::path> path;
        if (url) path = std::filesystem::path(*url);
        // The parse reads a snapshot on its own thread: a held text's, a
        // twin editor's, or the pane's bytes read as the storage the view
        // will take. Nothing is written out or copied whole here, and a
        // cached parse goes back by its stamp alone.
        const auto *held = dynamic_cast<const HeldStorageText *>(pane->heldText().get());
        std::shared_ptr<const HeldText> twin = held ? nullptr : twinEditorText(*pane);
        const wordloom::TextSnapshot *text = nullptr;
        // A text too long to colour, read as a storage on a worker.
        std::shared_ptr<const std::string> readOnWorker;
        if (held) {
            text = &held->snapshot();
        } else if (twin) {
            text = &static_cast<const HeldStorageText &>(*twin).snapshot();
        } else {
            std::shared_ptr<const std::string> bytes = pane->sharedText();
            // A UTF-8 byte makes at most one UTF-16 unit, and three bytes at least one.
            const auto most = uint64_t(syntax::TreeSitterHighlighter::maxColouredLength);
            if (!(bytes->size() > most && (bytes->size() > 3 * most || utf16Length(*bytes) > most))) {
                swap->prepared = storageSharingUtf8(bytes)->snapshot();
                swap->preparedBytes = std::move(bytes);
                swap->preparedVersion = pane->textVersion();
                text = &*swap->prepared;
            } else {
                readOnWorker = std::move(bytes);
            }
        }
        auto ready = [alive, swap, finish] {
            auto strong = alive.lock();
            if (!strong || !*strong || (*strong)->swapGeneration != swap->generation) return;
            if (swap->done) {
                // The text went in before its parse landed: these are its
                // first colours.
                if ((*strong)->highlighting) {
                    syntax::TreeSitterHighlighter &highlighter = (*strong)->highlighting->highlighter();
                    const syntax::TreeSitterHighlighter::FirstScreenColouring first(highlighter);
                    highlighter.highlightIfNeeded();
                }
            } else {
                finish();
            }
        };
        if (readOnWorker) {
            // Decoding a large file's text into a storage, and finding its
            // lines, take the better part of a hundred milliseconds: they
            // run on a worker while the window goes on answering, and the
            // swap goes on with the storage's snapshot when they are done.
            swap->preparing = true;
            computeQueue().async([alive, swap, bytes = std::move(readOnWorker), version = pane->textVersion(), path, dark,
                                  languageOverride, focus, ready = std::move(ready)]() mutable {
                // Without the memory for it here, the swap reads the text
                // itself on the main thread, as it did before.
                std::shared_ptr<std::optional<wordloom::LargeVector<std::uint32_t>>> starts;
                std::shared_ptr<const wordloom::TextSnapshot> snapshot;
                try {
                    std::shared_ptr<wordloom::TextStorage> storage = storageSharingUtf8(bytes);
                    starts = std::make_shared<std::optional<wordloom::LargeVector<std::uint32_t>>>(wordloom::lineStarts(*storage));
                    snapshot = std::make_shared<const wordloom::TextSnapshot>(storage->snapshot());
                } catch (const std::bad_alloc &) {
                    starts.reset();
                    snapshot.reset();
                }
                mainQueue().async([alive, swap, bytes = std::move(bytes), version, snapshot, starts, path, dark, languageOverride,
                                   focus, ready = std::move(ready)]() mutable {
                    swap->preparing = false;
                    auto strong = alive.lock();
                    if (!strong || !*strong || (*strong)->swapGeneration != swap->generation || swap->done) return;
                    EditorCoordinator &self = **strong;
                    if (snapshot) {
                        swap->prepared = *snapshot;
                        swap->preparedBytes = std::move(bytes);
                        swap->preparedVersion = version;
                        swap->preparedLineStarts = std::move(*starts);
                    }
                    if (self.highlighting) {
                        self.highlighting->prepareIncoming(snapshot ? &*swap->prepared : nullptr, path, dark, languageOverride,
                                                           focus, std::nullopt, std::move(ready));
                        self.swapIfFirstScreenColoured(swap);
                    } else {
                        self.doSwap(swap);
                    }
                });
                // The storage read here is gone (the view builds its own
                // from the snapshot): its chunks' pages, megabytes for a
                // large file, go back to the system rather than staying
                // with this worker's heap.
                malloc_trim(0);
            });
        } else {
            highlighting->prepareIncoming(text, path, dark, languageOverride, focus, cached, std::move(ready));
            swapIfFirstScreenColoured(swap);
        }
    }
    later([swap](EditorCoordinator &self) {
        if (!swap->done && !swap->preparing) self.doSwap(swap);
    }, swapGrace);
    return swap->done;
}

void EditorCoordinator::swapIfFirstScreenColoured(const std::shared_ptr<SwapState> &swap)
{
    // A long text's prefix around where the view will show it was parsed
    // at once: the first screen is coloured from that tree, so the text
    // goes in now rather than after the whole parse or the grace. The
    // whole tree colours the rest when it lands.
    if (swap->done || !highlighting) return;
    const syntax::TreeSitterHighlighter &highlighter = highlighting->highlighter();
    if (!highlighter.tree() && highlighter.provisionalTree() && highlighter.pendingPrepareGen().has_value()) doSwap(swap);
}

namespace {

// Whether `tab` is still one of `pane`'s: a tab that left (moved to another
// pane) took its history along when it went.
bool paneLists(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab)
{
    return pane && std::find(pane->tabs().begin(), pane->tabs().end(), tab) != pane->tabs().end();
}

} // namespace

void EditorCoordinator::keepUndoHistoryWithTab()
{
    const std::shared_ptr<EditorTab> shown = loadedTab.lock();
    // A mirrored document's history lives in the manager its panes share;
    // a tab given the history as it was taken from the editor has it.
    if (!shown || shown->kind != TabKind::Document || shown->undoState || usingSharedUndo || !undoManager || !textView) return;
    if (!paneLists(m_pane.lock(), shown)) return;
    shown->undoState = std::make_shared<const EditorUndoSnapshot>(
        EditorUndoSnapshot::take(*undoManager, *textView->textStorage(), storageTextVersion()));
    shown->restoreUndoOnLoad = true;
}

void EditorCoordinator::putUndoHistoryAway(const std::shared_ptr<EditorTab> &outgoing)
{
    auto model = m_model.lock();
    // A mirrored document's history lives in the manager the panes share,
    // not in the tab: the view leaves it untouched and starts afresh.
    const bool mirrored = outgoing && outgoing->url && model && model->mirroredPaths().contains(*outgoing->url);
    // So does a history another pane's editor still works with: a clean tab
    // shown again for another file names that file by now, and the copies of
    // the one it showed keep the history this view shared with them.
    if (usingSharedUndo || mirrored || undoManagerLiveElsewhere()) {
        installOwnUndoManager();
        usingSharedUndo = false;
    }
    if (outgoing && paneLists(m_pane.lock(), outgoing))
        outgoing->undoState =
            undoManager && textView ? std::make_shared<const EditorUndoSnapshot>(
                                          EditorUndoSnapshot::take(*undoManager, *textView->textStorage(), storageTextVersion()))
                                    : nullptr;
}

void EditorCoordinator::restoreUndoHistory(const std::shared_ptr<EditorTab> &incoming, std::optional<uint64_t> version)
{
    if (!incoming) return;
    if (incoming->undoState && undoManager) {
        // A history recorded against another text would undo at the wrong
        // places: it goes back only onto the text it was taken with.
        if (textView && incoming->undoState->matches(*textView->textStorage(), version))
            undoManager->restoreState(incoming->undoState->state);
    }
    incoming->undoState.reset();
    incoming->restoreUndoOnLoad = false;
}

void EditorCoordinator::doSwap(const std::shared_ptr<SwapState> &swap)
{
    wordloom::TextView *view = textView;
    if (swap->done || swapGeneration != swap->generation || !view) return;
    swap->done = true;
    swapInFlight = false;
    const auto t0 = std::chrono::steady_clock::now();
    PerfLog &log = perfLog ? *perfLog : PerfLog::shared();
    log.log([&] {
        return formatted("[tabswitch]   swap call\u2192doSwap latency %.2f ms (len=%d) @%.3f",
                         std::chrono::duration<double, std::milli>(t0 - swap->start).count(),
                         int(m_pane.lock() ? m_pane.lock()->writtenText().size() : 0), secondsNow());
    });
    initialRestorePending = false;
    DiagnosticsPresenter &presenter = diagnostics();
    presenter.diagnosticSpans.clear();
    presenter.lastDiagnosticIDs.clear();
    presenter.update();
    // The outgoing document's occurrences mean nothing in the incoming one.
    if (passiveHighlights) passiveHighlights->clearOccurrences();
    // A completion list belongs to the word it was asked for.
    if (CompletionDriver *driver = existingCompletion()) driver->completionPopup.dismiss();
    suppressCaretFollow = true;
    programmaticEdit = true;
    pendingMirrorOut.clear();

    auto pane = m_pane.lock();
    std::shared_ptr<EditorTab> outgoing = loadedTab.lock();
    putUndoHistoryAway(outgoing);
    if (auto *editorView = dynamic_cast<EditorTextView *>(view)) editorView->pendingAutoIndent.clear();
    // The pane's text as it is now: edits mirrored into it while the swap
    // waited are in.
    const bool preparedHolds = pane && swap->prepared && !pane->heldText() && !pane->isTextBehind() &&
                               pane->textVersion() == swap->preparedVersion && pane->sharedText() == swap->preparedBytes;
    if (pane)
        loadPaneText(*pane, preparedHolds ? &*swap->prepared : nullptr,
                     preparedHolds ? std::move(swap->preparedLineStarts) : std::nullopt);
    else setViewText(*view, std::string_view());
    swap->prepared.reset();
    swap->preparedLineStarts.reset();
    swap->preparedBytes.reset();
    if (highlighting) highlighting->setTextStorage(*view->textStorage(), *view->storageDelegate());
    std::shared_ptr<EditorTab> incoming = pane ? pane->activeTab() : nullptr;
    restoreUndoHistory(incoming, pane ? std::optional(pane->textVersion()) : std::nullopt);
    // The same tab with new text: its file was read again.
    const bool reread = incoming && incoming == outgoing;
    loadedTab = incoming;
    adoptSharedUndoManager();
    programmaticEdit = false;
    view->updateFrameIfNeeded();
    if (editor::GutterView *lines = gutter()) lines->updateFrame();
    updateOverviewGitMarks();
    // The find bar, when shown, searches the incoming document.
    if (pane && pane->find) pane->find->search();
    if (reread && services.documentReread) services.documentReread();
    later([generation = swap->generation](EditorCoordinator &self) {
        if (self.swapGeneration != generation) return;
        DiagnosticsPresenter &incoming = self.diagnostics();
        incoming.swapPending = false;
        incoming.refresh(true);
    });

    // The first frame of the text waits for its colouring: a long embedded
    // text (a paragraph of Markdown) is parsed in the background meanwhile
    // and shows plain until its colours come.
    std::optional<syntax::TreeSitterHighlighter::FirstScreenColouring> firstScreen;
    if (highlighting) firstScreen.emplace(highlighting->highlighter());
    // The lines the restore will show are coloured before it scrolls there.
    if (highlighting && pane) {
        const bool revealCentres = pane->pendingReveal && pane->pendingRevealIsDue() && pane->pendingReveal->center;
        const FileViewState state = pane->pendingViewState().value_or(pane->viewState());
        const double lineHeight = view->layoutManager() ? view->layoutManager()->estimateLineHeight() : 0;
        if (!revealCentres && (state.topOffset || state.scrollY <= 0) && lineHeight > 0) {
            const int above = int(std::ceil(topContentInset / lineHeight));
            const int visible = int(std::ceil(view->viewport()->height() / lineHeight));
            highlighting->highlighter().recolorLinesAround(state.topOffset.value_or(0), above + 1, visible + 1);
        }
    }
    restorePendingViewState();
    if (highlighting) {
        syntax::TreeSitterHighlighter &highlighter = highlighting->highlighter();
        if (highlighter.pendingPrepareGen()) highlighter.preparedTextSwapped = true;
        highlighter.highlightIfNeeded();
    }
    firstScreen.reset();
    if (auto model = m_model.lock(); model && model->editorHooks().refreshTitle) model->editorHooks().refreshTitle();
    if (onDocumentShown) onDocumentShown();
    // An editor still held hidden for its first colouring shows now, with
    // the document it holds.
    if (textView) detail::fadeInHeldEditor(*textView);
    log.log([&] { return formatted("[tabswitch]   doSwap main-thread work %.2f ms @%.3f", millisecondsSince(t0), secondsNow()); });

    releaseCaretFollowSoon();
    const int64_t generation = swap->generation;
    later([generation](EditorCoordinator &self) {
        if (self.swapGeneration == generation && self.highlighting) self.highlighting->highlighter().highlightIfNeeded();
    }, std::chrono::milliseconds(50));
}

} // namespace tamb
