#pragma once

#include "editor/model/EditorPane.h"
#include "workspace/FileViewState.h"

#include "WordloomTextView/textview/TextViewDelegate.h"

#include "WordloomLanguages/TreeSitterLanguage.h"

#include <QPointer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wordloom {
class TextStorage;
class TextView;
class WLUndoManager;
} // namespace wordloom

namespace tamb {

class AppModel;
class Clock;
class EditorTab;
class PerfLog;

namespace editor {
class EditorHighlighting;
}

// The text as UTF-8; a lone surrogate becomes U+FFFD, so the result is
// always valid UTF-8.
std::string utf8Text(const wordloom::TextStorage &storage);

// The long-lived object behind one pane's editor: it holds the editor's
// state as last applied, answers the text view as its delegate, swaps the
// pane's documents in and out of the one text view, and implements the
// hooks the pane offers the rest of the window.
//
// It holds the pane and the model weakly and the text view through a
// guarded pointer; once either is gone every operation does nothing.
// Main thread only.
class EditorCoordinator final : public wordloom::TextViewDelegate {
public:
    // Where deferred work falls due; null: the system clock.
    EditorCoordinator(std::weak_ptr<EditorPane> pane, std::weak_ptr<AppModel> model, Clock *clock = nullptr);
    ~EditorCoordinator() override;
    EditorCoordinator(const EditorCoordinator &) = delete;
    EditorCoordinator &operator=(const EditorCoordinator &) = delete;

    // How long a swap waits for the incoming document's parse before it
    // shows the text anyway.
    static constexpr std::chrono::milliseconds swapGrace{120};

    // --- Views (set by the host while it builds the editor) ---
    QPointer<wordloom::TextView> textView;
    std::unique_ptr<editor::EditorHighlighting> highlighting;
    // The undo manager the text view holds (the engine keeps only a raw
    // pointer out): its own, or the one it shares with other panes.
    std::shared_ptr<wordloom::WLUndoManager> undoManager;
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
    std::vector<MirroredEdit> pendingMirrorOut;
    std::vector<MirroredEdit> pendingMirroredEdits;
    // After every document put into the view (tests and the window title).
    std::function<void()> onDocumentShown;

    std::shared_ptr<EditorPane> pane() const { return m_pane.lock(); }
    // Whether the view holds the pane's current document. From the moment
    // the pane loads another document until the swap has put it in, the
    // view still shows the outgoing one: its carets, history and text must
    // not be taken for the pane's.
    bool showsPaneDocument() const;
    std::shared_ptr<AppModel> model() const { return m_model.lock(); }

    // --- Documents ---
    // Starts putting the pane's document into the view; true when it was
    // put in before returning (the incoming parse was at hand).
    bool swapDocument(std::u16string text, std::optional<std::string> url, bool dark,
                      std::optional<wordloom::TreeSitterLanguage> languageOverride);
    void restorePendingViewState();
    void adoptSharedUndoManager();
    // Gives the text view a manager of its own again.
    void installOwnUndoManager();

    // The text view gained or lost the keyboard focus.
    void focusChanged(bool focused);

    // --- Pane hooks ---
    void installPaneHooks();
    std::optional<FileViewState> currentViewState() const;
    std::shared_ptr<const EditorUndoSnapshot> captureUndoState() const;
    bool applyMirroredEdits(const std::vector<MirroredEdit> &edits);
    void flushMirroredEdits();
    void applyFormattedInPlace(const std::u16string &text);
    void revealRange(int line, int column, int length, bool center, const std::optional<std::u16string> &anchor);

    // The view's text written back into the pane and handed to the other
    // panes of the file (coalesced: once per main-queue turn).
    void flushEditsToPane();

    // --- TextViewDelegate ---
    void textViewWillReplaceContents(wordloom::TextView &, wordloom::TextRange, const std::u16string &) override;
    void textViewDidReplaceContents(wordloom::TextView &, wordloom::TextRange, const std::u16string &) override;

private:
    struct SwapState;
    void doSwap(const std::shared_ptr<SwapState> &swap);
    void putUndoHistoryAway(const std::shared_ptr<EditorTab> &outgoing, std::u16string_view outgoingText);
    void restoreUndoHistory(const std::shared_ptr<EditorTab> &incoming, std::u16string_view text);
    void scheduleEditFlush();
    void later(std::function<void(EditorCoordinator &)> work, std::chrono::milliseconds delay = {});

    std::weak_ptr<EditorPane> m_pane;
    std::weak_ptr<AppModel> m_model;
    Clock *m_clock = nullptr;
    bool m_editFlushScheduled = false;
    bool m_applyingMirror = false;
    // Cleared when the coordinator goes; deferred work checks it.
    std::shared_ptr<EditorCoordinator *> m_alive;
};

} // namespace tamb
