#pragma once

#include "editor/coordinator/EditBookkeeping.h"
#include "editor/host/PaneTextWriter.h"
#include "editor/model/EditorPane.h"
#include "git/DocumentGitDiff.h"
#include "language/presenter/DiagnosticsPresenter.h"
#include "foundation/records/FileViewState.h"

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/base/WeakRef.h"
#include "WordloomTextView/events/EngineSignal.h"
#include "WordloomTextView/textview/TextViewDelegate.h"

#include "WordloomLanguages/TreeSitterLanguage.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QKeyEvent;

namespace wordloom {
struct RevealMargin;
class EngineClock;
class EngineTimer;
class TextStorage;
class TextView;
class WLUndoManager;
} // namespace wordloom

namespace tamb {

class EditorWorkspace;
class BlameGutterView;
class Clock;
class EditorTab;
class HeldText;
class CompletionDriver;
class DocumentFindEngine;
class OverviewMarksView;
class PerfLog;
class ScrollSmoother;
struct SelectionAskContext;

namespace editor {
class EditorHighlighting;
class GutterView;
class PassiveHighlights;
} // namespace editor

// A batch of edits sent to the other panes of the same file, with the undo
// history that recorded them (a pane sharing that history must leave it
// alone: the edits are in it already). Without a known sender history, a
// pane that uses a shared history counts it as the sender's.
struct MirroredEdits {
    std::vector<MirroredEdit> edits;
    wordloom::WeakRef<wordloom::WLUndoManager> senderUndo{};
    MirroredVersions versions{};
};

// What `captureViewportAnchor` keeps of the reading position.
struct ViewportAnchor {
    struct Top {
        friend bool operator==(const Top &, const Top &) = default;
    };
    struct Bottom {
        friend bool operator==(const Bottom &, const Bottom &) = default;
    };
    struct At {
        wordloom::TextOffset offset = 0;
        double fraction = 0.5;
        friend bool operator==(const At &, const At &) = default;
    };
    std::variant<Top, Bottom, At> value;
    friend bool operator==(const ViewportAnchor &, const ViewportAnchor &) = default;
};

// The long-lived object behind one pane's editor: it holds the editor's
// state as last applied, answers the text view as its delegate, swaps the
// pane's documents in and out of the one text view, and implements the
// hooks the pane offers the rest of the window.
//
// Its edit bookkeeping shifts the git marks as the user types, coalesces
// a batch of edits into one edit pass (which writes the text into the pane
// and mirrors the edits to the other panes of the file), applies theirs,
// follows the caret, reveals ranges and schedules the save of the view
// state. Whatever lives outside the editor (the highlighter, find,
// diagnostics, completion, the overview ruler) is reached through
// `services`; an unset service skips its step.
//
// It holds the pane and the model weakly and the text view through a
// guarded pointer; once either is gone every operation does nothing.
// Main thread only.
class EditorCoordinator final : public QObject, public wordloom::TextViewDelegate, public DiagnosticsEditor {
public:
    // Constants of occurrence highlighting and bracket matching.
    static constexpr int occurrenceCap = 2000;
    static constexpr int64_t occurrenceMaxDocLength = 2'000'000;
    static constexpr int occurrenceMaxSelectionLength = 500;
    static constexpr int bracketMatchScan = 4000;

    enum class NavigationCause { click, caretMove, jump };

    struct Services {
        // --- The window model ---
        std::function<bool()> isActivePane;
        std::function<bool()> modelIsRestoring;
        std::function<void(const MirroredEdits &)> propagateMirroredEdits;
        std::function<void()> noteBufferEdited;
        std::function<void()> persistTabsSoon; // debounced 5 s by the model
        std::function<void()> scheduleLiveLint;
        std::function<void()> notifyLanguageServer;
        // False when the refresh was put off (unsaved changes).
        std::function<bool()> scheduleGitDiffRefresh;
        std::function<void()> scheduleBlameRefresh;
        std::function<void()> saveFileViewState;
        std::function<void(NavigationCause)> recordNavigationPoint;
        // --- The active tab's git state ---
        std::function<std::optional<DocumentGitDiff>()> activeTabGitDiff;
        std::function<void(const DocumentGitDiff &)> setActiveTabGitDiff;
        std::function<bool()> activeTabHasCommittedBaseline;
        // --- The highlighter ---
        // Before the storage changes (the text view still holds the old text).
        std::function<void(wordloom::TextRange, const std::u16string &)> noteTextEdit;
        std::function<void()> resetPassState;
        std::function<void()> applyPendingIncrementalEdit;
        // Reads and clears the highlighter's "already reparsed inline" flag.
        std::function<bool()> takeDidReparseInline;
        std::function<bool()> takePendingSyncRecolor;
        std::function<void(bool syncParse)> highlightAfterEdit;
        std::function<void()> reparseInline;
        std::function<void()> setNotSmoothScrolling;
        // --- Find, diagnostics, completion ---
        std::function<bool()> findPresented;
        std::function<void(wordloom::TextRange, int64_t inserted)> shiftFindMatches;
        std::function<void()> updateFindHighlights;
        std::function<void()> scheduleLiveSearch;
        std::function<bool()> diagnosticsShown;
        std::function<void(wordloom::TextRange, int64_t inserted)> shiftDiagnostics;
        std::function<void()> updateDiagnostics;
        std::function<void()> resetDiagnosticsHover;
        std::function<void(std::optional<std::u16string>)> setCompletionTypedChar;
        std::function<void()> completionTextDidChange;
        std::function<void()> completionSelectionDidChange;
        std::function<void()> repositionCompletion;
        // --- Occurrences and bracket match (their own Part) ---
        std::function<void()> updateBracketMatch;
        std::function<void()> updateOccurrences;
        // An edit makes the next selection change recompute occurrences.
        std::function<void()> forgetOccurrenceKey;
        // --- The editor text view's own state ---
        std::function<bool()> isSelectingAllOrPasting;
        // The held-key repeater: whether it drives the caret, whether its key
        // moves forward onto a line, and whether its held event has the
        // option modifier (none without a held event).
        std::function<bool()> heldKeyDriving;
        std::function<bool()> heldKeyMovesForwardLine;
        std::function<std::optional<bool>()> heldKeyHasOption;
        // A right mouse down or a left mouse drag is being handled.
        std::function<bool()> currentEventIsSecondaryClickOrDrag;
        // The document shown was read again from its file (another program
        // changed it): what follows its text takes the new one.
        std::function<void()> documentReread;
        // The host's pass for a document the pane took since its last one,
        // run now when it is still to come.
        std::function<void()> catchUpWithPane;
        // --- Live scrolling and the smoother ---
        std::function<void()> startSmootherLink;
        std::function<void()> suspendSmoother;
        std::function<void()> resumeSmoother;
        // The highlighter colours live while the user scrolls.
        std::function<void()> beginLiveColoring;
        std::function<void()> endLiveColoring;
        // The event being handled is a key press (a live scroll from the
        // keyboard is not treated as one).
        std::function<bool()> currentEventIsKeyDown;
        // --- The overview ruler ---
        std::function<void(const std::vector<double> &fractions, bool glide)> setCaretMarks;
        std::function<void(const std::vector<DiagnosticsEditor::OverviewMark> &marks, bool dark)> setDiagnosticMarks;
        // --- Scrolling: the smoother's glide and jump (default: jump) ---
        std::function<void(QPointF)> glideTo;
        std::function<std::optional<QPointF>()> glideTarget;
        std::function<bool()> layoutGliding;
        // The event being handled now (the platform's current event); none
        // outside event handling.
        std::function<const QKeyEvent *()> currentKeyEvent;
        std::function<bool()> currentEventIsMouse;
    };

    // Where deferred work falls due; null: the system clock. The engine
    // clock times the save of the view state; null: the shared one.
    EditorCoordinator(std::weak_ptr<EditorPane> pane, std::weak_ptr<EditorWorkspace> model, Clock *clock = nullptr,
                      wordloom::EngineClock *engineClock = nullptr);
    ~EditorCoordinator() override;
    EditorCoordinator(const EditorCoordinator &) = delete;
    EditorCoordinator &operator=(const EditorCoordinator &) = delete;

    // How long a swap waits for the incoming document's parse before it
    // shows the text anyway.
    static constexpr std::chrono::milliseconds swapGrace{120};

    Services services;

    // --- Views (set by the host while it builds the editor) ---
    QPointer<wordloom::TextView> textView;
    std::unique_ptr<editor::EditorHighlighting> highlighting;
    // The undo manager the text view holds (the engine keeps only a raw
    // pointer out): its own, or the one it shares with other panes.
    std::shared_ptr<wordloom::WLUndoManager> undoManager;
    // The ruler beside the scroll bar (set by the host with the views).
    QPointer<OverviewMarksView> overviewMarks;
    // The top of the text the pane's chrome covers (the safe-area top).
    double topContentInset = 0;
    PerfLog *perfLog = nullptr;

    // --- State as last applied ---
    int64_t lastToken = -1;
    bool lastDark = true;
    std::string lastThemeID = "catppuccin-latte";
    double lastTopInset = 0;
    double lastFontSize = 12.0;
    std::optional<std::string> lastEditorFamily;
    bool lastWrapLines = false;
    bool lastShowLineNumbers = true;
    std::optional<wordloom::TreeSitterLanguage> lastLanguageOverride;

    // --- Swap and edit bookkeeping ---
    int64_t swapGeneration = 0;
    bool swapInFlight = false;
    std::weak_ptr<EditorTab> loadedTab;
    bool usingSharedUndo = false;
    bool programmaticEdit = false;
    bool suppressCaretFollow = false;
    bool initialRestorePending = false;
    bool programmaticFollowPending = false;
    bool programmaticFollowEdgeOnly = false;
    bool caretMoveWasForwardLine = false;
    int lastFollowLine = -1;
    bool bracketMatchingEnabled = true;
    const bool occurrenceHighlightEnabled = true;
    // The appearance the occurrence and bracket-match colours were last
    // painted for.
    bool lastMatchDark = true;
    // The occurrences of the selected text and the bracket pair at the
    // caret; unset until the host installs them.
    std::shared_ptr<editor::PassiveHighlights> passiveHighlights;
    double lastEditorWidth = 0;
    int64_t lastLineCount = -1;
    // Edits of this pane not yet sent to the other panes of the file.
    std::vector<MirroredEdit> pendingMirrorOut;
    // Brings the pane's text up to date with the view's after each turn with
    // edits, rewriting only what the edits touched.
    PaneTextWriter paneTextWriter;
    // After every document put into the view (tests and the window title).
    std::function<void()> onDocumentShown;

    std::shared_ptr<EditorPane> pane() const { return m_pane.lock(); }
    // Whether the view holds the pane's current document. From the moment
    // the pane loads another document until the swap has put it in, the
    // view still shows the outgoing one: its carets, history and text must
    // not be taken for the pane's.
    bool showsPaneDocument() const;
    std::shared_ptr<EditorWorkspace> model() const { return m_model.lock(); }

    // Becomes the view's delegate and observes its text, selection,
    // scrolling and size.
    void attach(wordloom::TextView *view);
    editor::GutterView *gutter() const;
    void setGutter(editor::GutterView *gutter);
    // The inline blame column (held weakly), and whether it shows: the
    // setting is on and it holds blame lines.
    BlameGutterView *blameGutter() const;
    void setBlameGutter(BlameGutterView *column);
    bool inlineBlameShown() const;
    // Whether the blame column was shown by the last update pass.
    bool lastBlameShown = false;
    // The clock the editor's deferred work runs on (none: the process's).
    Clock *clock() const { return m_clock; }

    // --- Documents ---
    // Starts putting the pane's document into the view; true when it was
    // put in before returning (the incoming parse was at hand). Given the
    // version of the pane text `text` was made from, the swap knows that
    // text is still the pane's when the version is, without comparing them.
    bool swapDocument(std::optional<std::string> url, bool dark, std::optional<wordloom::TreeSitterLanguage> languageOverride);
    // Puts the pane's text into the view (decoded once, straight into the
    // storage) and takes it as the text the pane was last given.
    void loadPaneText(EditorPane &pane, const wordloom::TextSnapshot *prepared = nullptr,
                      std::optional<wordloom::LargeVector<std::uint32_t>> preparedLineStarts = std::nullopt);
    // The same into `view` (an editor being built): the writer takes the
    // view's storage as the pane's text.
    // `prepared`: the pane's very bytes already read as a storage (a tab
    // swap's, for its parse), which the view's storage then shares;
    // `preparedLineStarts` its line starts, when they were found with it.
    void loadPaneText(wordloom::TextView &view, EditorPane &pane, const wordloom::TextSnapshot *prepared = nullptr,
                      std::optional<wordloom::LargeVector<std::uint32_t>> preparedLineStarts = std::nullopt);
    // The text of another pane's editor that holds exactly `pane`'s text
    // (the same version of the same file), as a snapshot of its storage.
    std::shared_ptr<const HeldText> twinEditorText(const EditorPane &pane) const;
    // The version of the pane text the view holds, when the editor can
    // vouch for it; none otherwise.
    std::optional<uint64_t> storageTextVersion() const;
    void restorePendingViewState();
    // A key or a click of the user's reaches the text view: what the load
    // still had to place lands before it, and the caret it moves is
    // followed.
    void userInputArrives();
    // The active tab's git hunks as ruler marks (none without hunks).
    void updateOverviewGitMarks();
    void adoptSharedUndoManager();
    // Gives the text view a manager of its own again.
    void installOwnUndoManager();
    // Listens to the undo manager for Undo and Redo of the step that put
    // the file's text in place of the user's edits.
    void watchDiscardStep();

    // The text view gained or lost the keyboard focus.
    void focusChanged(bool focused);

    // --- Pane hooks ---
    void installPaneHooks();
    std::optional<FileViewState> currentViewState() const;
    std::optional<EditorTextSnapshot> editorTextSnapshot() const;
    // The line and column of an offset (lines from the layout, columns in
    // grapheme clusters).
    EditorPosition position(int64_t offset) const;
    std::shared_ptr<const EditorUndoSnapshot> captureUndoState() const;
    // The pane's hook: false when the view does not show the pane's
    // document (the pane then takes the whole text instead).
    bool applyMirroredEdits(const std::vector<MirroredEdit> &edits, const MirroredVersions &versions = {});
    void revealRange(int line, int column, int length, bool center, const std::optional<std::u16string> &anchor);

    // The view's text written back into the pane and this pane's edits
    // handed to the other panes of the file (the edit pass runs it once per
    // batch; the host runs it at once before the editor goes). The edit
    // pass holds the bytes of a small span back: the pane announces the
    // edit and takes the bytes when read (catchUpPaneText).
    void flushEditsToPane(bool holdBytes = false);
    // Writes the edits the pane was told of but holds no bytes for yet.
    void catchUpPaneText();
    // The storage reads its text from the bytes the pane saved it as.
    void adoptSavedText(const std::shared_ptr<const std::string> &saved);
    // Once this turn is over, takes back the text written out for its
    // readers (see PaneTextWriter::release).
    void releasePaneTextLater();

    // --- TextViewDelegate ---
    void textViewWillReplaceContents(wordloom::TextView &, wordloom::TextRange, const std::u16string &) override;
    void textViewDidReplaceContents(wordloom::TextView &, wordloom::TextRange, const std::u16string &) override;
    // Refuses deleting a file's byte order mark on its own (see below).
    bool textViewShouldReplaceContents(wordloom::TextView &, wordloom::TextRange, const std::u16string &) override;

    // A file's leading byte order mark is the character U+FEFF of the text,
    // so its bytes go back on save; the user does not type before it or
    // delete it unseen: carets and selections that start at 0 start after
    // it instead. True when it moved them (the move notifies again).
    bool keepCaretsAfterByteOrderMark();

    // --- Handlers ---
    void textContentDidChange();
    // The editor's width changed: the text view and the gutter redraw.
    void editorFrameChanged(double width);
    // Scrolling or a selection change: reposition completion, push the save
    // of the view state back (at most once a second, 30 s after the last).
    void viewStateChanged();
    void caretSelectionChanged();
    // The user began or ended a live scroll (trackpad, wheel, scroller).
    void liveScrollWillStart();
    void liveScrollDidEnd();

    // --- Edit bookkeeping ---
    bool isEditPending() const { return m_editPending; }
    const editor::EditBatch &pendingEdits() const { return m_batch; }
    // The receiving side of mirrored edits: queued, applied in one batch on
    // the main queue's next turn.
    void receiveMirroredEdits(const MirroredEdits &batch);
    void flushMirroredEdits();
    // Applies edits from another pane: not sent back, not undoable here,
    // not moving this pane's viewport.
    void applyReceivedEdits(const MirroredEdits &batch);
    // The edit pass (runs once per batch; public so the host can run it at
    // once before a swap).
    void editPass();

    // --- Caret follow ---
    std::optional<QPointF> caretFollowTarget(bool edgeOnly, bool addTopInset);
    void followTarget(QPointF point);
    void deferredCaretFollow(bool mouse, bool typing, bool returnOrDelete);
    void refreshAfterUndo();
    bool caretMarksShouldGlide() const;
    void updateCaretMarks(bool glide);
    // Selects (unless already selected) and scrolls a range into view.
    void reveal(wordloom::TextOffset location, wordloom::TextOffset length, bool center, bool focus);
    void addSelectionRange(wordloom::TextRange range);
    // Applies the pane's staged reveal when it belongs to the loaded file.
    bool applyStagedReveal(bool focus = true);
    // On the main queue's next turn, the caret is followed again (or as
    // before the step that suppressed it).
    void releaseCaretFollowSoon();
    void restoreCaretFollowSoon(bool saved);

    // --- Utilities ---
    // 1-based line and column (in grapheme clusters) of an offset.
    std::pair<int, int> lineAndColumn(wordloom::TextOffset offset) const;
    // 1-based first and last line of a range.
    std::optional<std::pair<int, int>> lineSpan(wordloom::TextRange range) const;
    ViewportAnchor captureViewportAnchor() const;
    std::optional<QPointF> resolveViewportAnchor(const ViewportAnchor &anchor) const;

    // --- Diagnostics, smooth scrolling, navigation and insets ---
    // The pane's diagnostics presenter, made on first use.
    DiagnosticsPresenter &diagnostics();
    DiagnosticsPresenter *existingDiagnostics() const { return m_diagnostics.get(); }
    // The pane's completion driver and popup, made on first use.
    CompletionDriver &completion();
    CompletionDriver *existingCompletion() const { return m_completion.get(); }
    // The pane's document find engine, made on first use.
    DocumentFindEngine &findEngine();
    DocumentFindEngine *existingFindEngine() const { return m_findEngine.get(); }
    // Glides the view; set by the host once the view is built.
    std::unique_ptr<ScrollSmoother> smoother;
    // The top line (in line-height steps) whose glide colours were last
    // collected while the smoother glides.
    std::optional<int64_t> lastHighlightedTop;
    bool inlineBlameEnabled = false;
    // Records the caret (its first selection) in the window's navigation
    // history, for a document pane only.
    void recordNavigationPoint(NavigationCause cause);
    // Lays the text out between the line-number gutter and the inline
    // blame column, and sets the caret follow's margins.
    void updateTextInsets();
    // One line below the top, two above the bottom, four digit widths from
    // the sides.
    static wordloom::RevealMargin revealMargins(const wordloom::TextView &view);
    // The inline blame column's width: a width the user dragged to, else
    // the stored one (above 0), else 14 font sizes; within 70 to 640.
    static double inlineBlameColumnWidth(std::optional<double> resizedWidth, double storedWidth, double editorFontSize);
    // Beside the text without blame: two and a half spaces, rounded (halves
    // away from zero).
    static double rightTextInset(double spaceWidth);
    // The single non-blank selection, readied for a question to the
    // assistant; none otherwise.
    std::optional<SelectionAskContext> editorSelectionAsk() const;
    // A formatter's output: its edits (1 to 256 of them, each a UTF-16
    // range and its replacement) applied in place, else the whole text
    // replaced; one undo step "Format" either way.
    struct FormatEdit {
        wordloom::TextRange range;
        std::u16string replacement;
    };
    void applyFormattedInPlace(const std::u16string &text, const std::optional<std::vector<FormatEdit>> &edits,
                               const std::u16string &undoTitle = u"Format");
    static constexpr size_t maxFormatEdits = 256;

    // --- DiagnosticsEditor ---
    wordloom::TextView *diagnosticsTextView() const override { return textView.data(); }
    bool diagnosticsDark() const override { return lastDark; }
    void setDiagnosticMarks(const std::vector<OverviewMark> &marks, bool dark) override;
    void requestSyncRecolor() override;
    std::optional<std::string> diagnosticsLanguage() const override;

    // The editor goes while the document tab it shows stays in its pane
    // (under another view, or merged into the pane beside): the tab keeps
    // the history for the editor that shows it next.
    void keepUndoHistoryWithTab();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct SwapState;
    void doSwap(const std::shared_ptr<SwapState> &swap);
    // The swap begun last, while it waits for the incoming text's parse.
    std::weak_ptr<SwapState> m_waitingSwap;
    // Swaps at once when the highlighter already holds the tree that
    // colours the incoming text's first screen.
    void swapIfFirstScreenColoured(const std::shared_ptr<SwapState> &swap);
    void putUndoHistoryAway(const std::shared_ptr<EditorTab> &outgoing);
    void restoreUndoHistory(const std::shared_ptr<EditorTab> &incoming, std::optional<uint64_t> version);
    void scheduleEditPass();
    void noteGitShift(wordloom::TextRange range, const std::u16string &replacement, std::u16string_view oldText);
    void applyPendingGitShift();
    void markCaretLineModified();
    void scrollTo(QPointF point);
    std::optional<int> lineOfOffset(wordloom::TextOffset offset) const;
    // Whether the view's undo history is also another pane's of the file.
    bool sharesUndoWithAnotherPane() const;
    // Whether another pane's editor works with this very undo manager,
    // whatever file its pane names now (a tab shown again for another file
    // names the new one before the editor has left the old).
    bool undoManagerLiveElsewhere() const;
    // The range a reveal of a 1-based line and column selects: the nearest
    // line, outwards from the asked one, that still reads as `anchor`.
    wordloom::TextRange revealTarget(int line, int column, int length, const std::optional<std::u16string> &anchor) const;
    void later(std::function<void(EditorCoordinator &)> work, std::chrono::milliseconds delay = {});

    std::weak_ptr<EditorPane> m_pane;
    std::weak_ptr<EditorWorkspace> m_model;
    Clock *m_clock = nullptr;
    wordloom::EngineClock *m_engineClock = nullptr;
    QPointer<QObject> m_gutter; // an editor::GutterView
    QPointer<QObject> m_blameGutter; // a BlameGutterView
    wordloom::EngineConnection m_textDidChange;
    wordloom::EngineConnection m_selectionChanged;
    wordloom::EngineConnection m_undoStarts, m_undoEnds, m_redoStarts, m_redoEnds;
    bool m_replayingDiscard = false;
    std::optional<editor::GitShift> m_pendingGitShift;
    bool m_applyingMirror = false;
    // The stamp the text takes at its next write to the pane when every
    // edit since the last one came in mirrored batches that led from the
    // text's own stamp there (the sender's text, character for character).
    std::optional<uint64_t> m_mirrorFollows;
    // An edit since the last write that no such batch accounts for.
    bool m_mirrorFollowBroken = false;
    // Mirrored edits went into the text since the last write: edits sent
    // now do not lead from the stamp the pane had.
    bool m_mirrorAppliedSinceWrite = false;
    std::vector<MirroredEdits> m_pendingMirroredEdits;
    bool m_caretFollowPending = false;
    bool m_editPending = false;
    editor::EditBatch m_batch;
    std::shared_ptr<wordloom::EngineTimer> m_saveViewStateWork;
    bool m_releaseScheduled = false;
    double m_lastViewStateReschedule = -1e9;
    // Cleared when the coordinator goes; deferred work checks it.
    std::shared_ptr<EditorCoordinator *> m_alive;
    std::unique_ptr<DiagnosticsPresenter> m_diagnostics;
    std::unique_ptr<CompletionDriver> m_completion;
    // Shared: the pane and its find state point at it weakly.
    std::shared_ptr<DocumentFindEngine> m_findEngine;
};

} // namespace tamb
