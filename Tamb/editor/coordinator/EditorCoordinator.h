#pragma once

#include "editor/coordinator/EditBookkeeping.h"
#include "editor/model/EditorPane.h"
#include "git/DocumentGitDiff.h"

#include "WordloomTextView/base/TextRange.h"
#include "WordloomTextView/base/WeakRef.h"
#include "WordloomTextView/events/EngineSignal.h"
#include "WordloomTextView/textview/TextViewDelegate.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class QKeyEvent;

namespace wordloom {
class EngineClock;
class EngineTimer;
class TextView;
class WLUndoManager;
} // namespace wordloom

namespace tamb::editor {

class GutterView;

// A batch of edits sent to the other panes of the same file, with the undo
// history that recorded them (a pane sharing that history must leave it
// alone: the edits are in it already). Without a known sender history, a
// pane that uses a shared history counts it as the sender's.
struct MirroredEdits {
    std::vector<MirroredEdit> edits;
    wordloom::WeakRef<wordloom::WLUndoManager> senderUndo;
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

// The long-lived object behind one pane's editor: the text view's delegate
// and observer, and the holder of the per-editor state that outlives an
// update pass. It shifts the git marks as the user types, coalesces a batch
// of edits into one edit pass, mirrors edits to the other panes of the same
// file and applies theirs, follows the caret, and schedules the save of
// the view state.
//
// Whatever lives outside the editor (the window model, the highlighter,
// find, diagnostics, completion, the overview ruler) is reached through
// `services`, which the host fills; an unset service skips its step.
// Views are held weakly: an operation whose view is gone does nothing.
// Deferred steps run on the main queue's next turn and do nothing once the
// coordinator is gone. Main thread only.
class EditorCoordinator final : public QObject, public wordloom::TextViewDelegate {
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
        std::function<void()> flushSession;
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
        std::function<void()> clearFind;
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
        std::function<void()> stopHeldKeyRepeat;
        // A right mouse down or a left mouse drag is being handled.
        std::function<bool()> currentEventIsSecondaryClickOrDrag;
        // --- Live scrolling and the smoother ---
        std::function<void()> startSmootherLink;
        std::function<void()> suspendSmoother;
        std::function<void()> resumeSmoother;
        std::function<void()> stopSmoother;
        // The highlighter colours live while the user scrolls.
        std::function<void()> beginLiveColoring;
        std::function<void()> endLiveColoring;
        std::function<void()> stopCaretMarksGlide;
        std::function<void()> removeSelectionAskHook;
        // The event being handled is a key press (a live scroll from the
        // keyboard is not treated as one).
        std::function<bool()> currentEventIsKeyDown;
        // --- The overview ruler ---
        std::function<void(const std::vector<double> &fractions, bool glide)> setCaretMarks;
        // --- Scrolling: the smoother's glide and jump (default: jump) ---
        std::function<void(QPointF)> glideTo;
        std::function<std::optional<QPointF>()> glideTarget;
        std::function<bool()> layoutGliding;
        // The event being handled now (the platform's current event); none
        // outside event handling.
        std::function<const QKeyEvent *()> currentKeyEvent;
        std::function<bool()> currentEventIsMouse;
    };

    EditorCoordinator(std::shared_ptr<EditorPane> pane, wordloom::EngineClock *clock = nullptr);
    ~EditorCoordinator() override;

    Services services;

    // --- Views (weak) ---
    wordloom::TextView *textView() const { return m_textView.data(); }
    // Becomes the view's delegate and observes its text and selection.
    void attach(wordloom::TextView *view);
    GutterView *gutter() const { return m_gutter.data(); }
    void setGutter(GutterView *gutter);
    const std::shared_ptr<EditorPane> &pane() const { return m_pane; }

    // --- State the build, the update pass and the tab swap write ---
    bool programmaticEdit = false;
    bool usingSharedUndo = false;
    bool suppressCaretFollow = false;
    bool initialRestorePending = false;
    bool programmaticFollowPending = false;
    bool programmaticFollowEdgeOnly = false;
    bool caretMoveWasForwardLine = false;
    int lastFollowLine = -1;
    int swapGeneration = 0;
    bool swapInFlight = false;
    int64_t lastToken = -1;
    bool bracketMatchingEnabled = true;
    const bool occurrenceHighlightEnabled = true;
    double lastEditorWidth = 0;
    int64_t lastLineCount = -1;

    // --- The delegate ---
    void textViewWillReplaceContents(wordloom::TextView &, wordloom::TextRange, const std::u16string &) override;
    void textViewDidReplaceContents(wordloom::TextView &, wordloom::TextRange, const std::u16string &) override;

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
    const EditBatch &pendingEdits() const { return m_batch; }
    const std::vector<MirroredEdit> &pendingMirrorOut() const { return m_pendingMirrorOut; }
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
    bool applyStagedReveal();
    void releaseCaretFollowSoon();
    void restoreCaretFollowSoon(bool saved);

    // --- Utilities ---
    // 1-based line and column (in grapheme clusters) of an offset.
    std::pair<int, int> lineAndColumn(wordloom::TextOffset offset) const;
    // 1-based first and last line of a range.
    std::optional<std::pair<int, int>> lineSpan(wordloom::TextRange range) const;
    ViewportAnchor captureViewportAnchor() const;
    std::optional<QPointF> resolveViewportAnchor(const ViewportAnchor &anchor) const;

    // The save of the view state, when scheduled.
    bool isViewStateSaveScheduled() const;
    // Tears down what the coordinator started (the representable's
    // dismantle).
    void teardown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleEditPass();
    void noteGitShift(wordloom::TextRange range, const std::u16string &replacement, std::u16string_view oldText);
    void applyPendingGitShift();
    void markCaretLineModified();
    void scrollTo(QPointF point);
    std::optional<int> lineOfOffset(wordloom::TextOffset offset) const;

    std::shared_ptr<EditorPane> m_pane;
    wordloom::EngineClock *m_clock = nullptr;
    QPointer<wordloom::TextView> m_textView;
    QPointer<GutterView> m_gutter;
    wordloom::EngineConnection m_textDidChange;
    wordloom::EngineConnection m_selectionChanged;

    std::vector<MirroredEdit> m_pendingMirrorOut;
    std::optional<GitShift> m_pendingGitShift;
    bool m_applyingMirroredEdit = false;
    std::vector<MirroredEdits> m_pendingMirroredEdits;
    bool m_caretFollowPending = false;
    bool m_editPending = false;
    EditBatch m_batch;
    std::shared_ptr<wordloom::EngineTimer> m_saveViewStateWork;
    double m_lastViewStateReschedule = -1e9;
};

} // namespace tamb::editor
