#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "editor/model/EditorTab.h"
#include "editor/model/EditorTextSnapshot.h"
#include "foundation/Observable.h"
#include "foundation/PathComponents.h"
#include "foundation/RGBColor.h"
#include "foundation/Uuid.h"
#include "foundation/panes/TabTransfer.h"
#include "foundation/records/FileViewState.h"

class QWheelEvent;

namespace wordloom {
class WLUndoManager;
}

namespace tamb {

class Clock;
class DispatchQueue;
class FindEngine;
class FindState;
class WorkItem;
struct Diagnostic;
struct EditorUndoSnapshot;
struct LSPCodeAction;
struct SelectionAskContext;
namespace editor {
class MultiCursorEngine;
}

// One edit made to a file in one pane, handed to the other panes that show
// the same file: `string` replaces the UTF-16 range (location, length).
struct MirroredEdit {
    int64_t location = 0;
    int64_t length = 0;
    std::u16string string;
    friend bool operator==(const MirroredEdit &, const MirroredEdit &) = default;
};

// The text stamps a batch of mirrored edits leads between: the sender's text
// was `from` before them and is `to` with them, so a pane whose text was
// `from` is `to` once it took them, and two panes of one file can tell they
// hold the same text without comparing it. None when the sender cannot
// vouch for both.
struct MirroredVersions {
    std::optional<uint64_t> from;
    std::optional<uint64_t> to;
    bool known() const { return from && to; }
    friend bool operator==(const MirroredVersions &, const MirroredVersions &) = default;
};

class EditorPane;

// What a pane needs of the window that owns it.
class PaneOwner {
public:
    virtual ~PaneOwner() = default;
    // The next number of the window's focus clock.
    virtual int64_t nextFocusSequence() = 0;
    // Records the pane's file among the recent files (only while its
    // editor has the focus).
    virtual void recordRecentFile(const EditorPane &) {}
    // A file's tab title (its name, or more when names clash).
    virtual std::string fileTitle(const std::string &url) const;
    // A file's path relative to the window's folder, for help texts.
    virtual std::string relativePath(const std::string &url) const { return url; }
    // A file's canonical form (symbolic links resolved).
    virtual std::string canonicalFileURL(const std::string &url) const { return url; }
};

// The title of an untitled buffer made from its text: the first line (up
// to LF, VT, FF, CR, NEL, LS or PS), trimmed of spaces and tabs, cut to 25
// characters without an ellipsis. May be empty.
std::string firstLineTitle(std::string_view text);

// One pane of a window: its tabs in tab-bar order, the active one, and the
// live document of its active document tab (URL, untitled flag, text and
// saved text), which the pane's editor edits. Main thread only.
//
// `tabsChanged`, `activeTabChanged` and `documentChanged` fire only when
// the value really changed.
class EditorPane {
public:
    explicit EditorPane(std::weak_ptr<PaneOwner> owner = {});
    ~EditorPane();
    EditorPane(const EditorPane &) = delete;
    EditorPane &operator=(const EditorPane &) = delete;

    const Uuid id;
    std::weak_ptr<PaneOwner> owner;
    // Where the untitled title settles once typing pauses (the owner's main
    // queue and clock). Without a queue the title settles only when the
    // document is loaded or refreshUntitledTitle is called.
    void setScheduling(DispatchQueue *mainQueue, Clock *clock);
    // How long an untitled title waits before it follows the first line.
    static constexpr std::chrono::milliseconds untitledTitleDelay{600};

    const std::vector<std::shared_ptr<EditorTab>> &tabs() const { return m_tabs; }
    void setTabs(std::vector<std::shared_ptr<EditorTab>> tabs);
    const std::optional<Uuid> &activeTabID() const { return m_activeTabID; }
    void setActiveTabID(std::optional<Uuid> id);

    // The live document.
    const std::optional<std::string> &openedURL() const { return m_openedURL; }
    bool isUntitled() const { return m_isUntitled; }
    bool isBinary() const { return m_isBinary; }
    const std::string &text() const
    {
        catchUpText();
        return *m_text;
    }
    // The live text's bytes, for a reader that keeps them: while anyone
    // else holds them the pane edits a copy, never these bytes.
    std::shared_ptr<const std::string> sharedText() const
    {
        catchUpText();
        return m_text;
    }
    // The stamp of `text`: every assignment of the text takes the next value
    // of the process-wide counter it shares with the tabs' texts, so equal
    // stamps mean the same text state.
    uint64_t textVersion() const { return m_textVersion; }
    void setTextVersion(uint64_t version) { m_textVersion = version; }
    // Counts the changes the live text may have had (loads and edits): a new
    // stamp with no change, such as the editor handing over no edit, leaves
    // it, so equal counts mean the characters are the ones they were.
    uint64_t textEdits() const { return m_textEdits; }
    // Shares the live text's bytes while the two are equal.
    const std::string &savedText() const { return *m_savedText; }
    // The saved text's bytes, for a reader that keeps them (no copy).
    const std::shared_ptr<const std::string> &sharedSavedText() const { return m_savedText; }
    // Whether the live text is `bytes`, answered from the editor's storage
    // while it holds the text, without writing it out.
    bool textEquals(std::string_view bytes) const;
    std::optional<double> lastModDate() const { return m_lastModDate; }
    uint64_t loadToken() const { return m_loadToken; }
    bool externalConflict() const { return m_externalConflict; }
    // The file was deleted or moved away on disk since it was read or
    // written (EditorTab::fileGone for the live document).
    bool fileGone() const { return m_fileGone; }
    // The view state the editor puts back at its next load (a reload from
    // disk keeps the carets and scroll position this way).
    const std::optional<FileViewState> &pendingViewState() const { return m_pendingViewState; }
    // An edit of the live text (the editor calls it). Every call stamps a
    // new version; observers hear of it only when the text changed.
    void setText(std::string text);
    // An edit that makes `bytes` the whole live text, shared rather than
    // copied: a rewrite worked out elsewhere from this very text, known to
    // differ from it. The text it replaces is let go of, not written out or
    // compared; the editor's own copy is the caller's to bring along.
    void replaceTextBytes(std::shared_ptr<const std::string> bytes);
    // The same for an edit of part of the text: the `length` bytes at
    // `location` become `replacement` (byte offsets, clamped to the text),
    // so that a key in a large file costs the edit, not a copy of the text.
    void replaceText(std::size_t location, std::size_t length, std::string_view replacement);

    // A key in a large file must not move every byte after it, so the
    // editor may hold its latest edits without writing them here: it stamps
    // a new version and notifies as an edit does (`behindBytes` is the size
    // the text will have), and the bytes follow when anyone reads or changes the
    // text, through `catchUpEditorText`. Every reader sees the live text.
    // With no `behindBytes` the bytes already hold the edit.
    void noteEditorEdit(bool changed, std::optional<std::size_t> behindBytes);
    // The same for a file whose editor holds the live text: the pane keeps
    // no bytes of it at all (only the saved text's), so a large file is
    // held once, by the editor. `liveUnits` is the text's length in UTF-16
    // units, which answers the dirty check for most keys. A reader gets the
    // text through `catchUpEditorText`, and the next edit drops those bytes
    // again. `writtenUnits`, when the editor knows it, is the length in
    // units of the bytes the pane held before the edit: the saved text's
    // too when those were the saved bytes, which spares the dirty check a
    // count of a large file's units at the first key.
    void noteEditorEditUnwritten(bool changed, std::size_t liveUnits, std::optional<std::size_t> writtenUnits = std::nullopt);
    // Drops the bytes a reader had written out, keeping the version and
    // telling no one: the editor still holds this very text.
    void releaseText(std::size_t liveUnits);
    bool isTextBehind() const { return m_textBehind; }
    // The pane keeps no bytes of the live text (see noteEditorEditUnwritten).
    bool isTextUnwritten() const { return m_textBehind && m_textUnwritten; }
    // How many times a reader had the editor write the text out (tests and
    // diagnostics: after a key, nothing should).
    std::size_t textWriteOuts() const { return m_textWriteOuts; }
    // How many times the dirty check counted the saved text's units (tests:
    // a key in a large file should not).
    std::size_t savedUnitCounts() const { return m_savedUnitCounts; }
    // The bytes the pane holds for the live text beyond the saved text's:
    // none while its editor holds the text, or while the two are one.
    std::size_t heldTextBytes() const;
    // Writes the bytes `catchUpEditorText` answers with, keeping the version
    // and telling no one: the text already was this one.
    void settleText(std::size_t location, std::size_t length, std::string_view replacement);
    void settleText(std::string text);
    // The bytes as last written, which lag the live text while it is
    // behind; only the editor's writer reads them.
    const std::string &writtenText() const { return *m_text; }
    // Brings the bytes up to the live text; installed by the editor, which
    // answers with settleText (or a whole write).
    std::function<void()> catchUpEditorText;
    // Whether the editor's text is `bytes`, answered from its storage
    // without writing the text out; none when the editor cannot tell (it
    // shows another document). Installed with catchUpEditorText.
    std::function<std::optional<bool>(std::string_view bytes)> editorTextEquals;
    // The first `units` UTF-16 units of the editor's text, read from its
    // storage; none when it shows another document.
    std::function<std::optional<std::u16string>(std::size_t units)> editorTextLead;
    // Hands the editor the bytes the live text was just saved as, which the
    // saved text keeps: its storage reads the text from them where it can
    // and lets go of the bytes it was loaded from, so a saved file is held
    // once. Installed with catchUpEditorText.
    std::function<void(const std::shared_ptr<const std::string> &saved)> editorAdoptSavedText;
    // The editor's text as it is now, for a reader on another thread: the
    // answer holds a snapshot of the storage and writes it out as UTF-8
    // when called there. Empty when the editor shows another document.
    // Installed with catchUpEditorText.
    std::function<std::function<std::string()>()> editorTextWriter;
    // The live text for a reader on another thread, which calls the answer
    // there: the pane's bytes when it holds them (shared, not copied), else
    // the editor's text written out from a snapshot, so that the main
    // thread never writes a large text out for such a reader.
    std::function<std::shared_ptr<const std::string>()> textForWorker() const;
    // Whether the live text is `bytes`, for a caller on another thread: the
    // pane's bytes compared as they are, else a snapshot of the editor's
    // storage (or the held text), never written out.
    std::function<bool(std::string_view bytes)> textComparerForWorker() const;
    // The editor's edited text as it is now, put away without being written
    // out (a snapshot of its storage); none when it shows another document.
    // A tab switched away from keeps it. Installed with catchUpEditorText.
    std::function<std::shared_ptr<const HeldText>()> editorHoldText;
    // The held text of the tab just loaded, which the editor takes back as
    // its storage (leaving the pane holding none); none otherwise. Until the
    // editor takes it, a reader gets the bytes written out from it.
    const std::shared_ptr<const HeldText> &heldText() const { return m_heldText; }
    std::shared_ptr<const HeldText> takeHeldText();
    // The live text's length in UTF-16 units while the editor holds it and
    // the pane none (see noteEditorEditUnwritten).
    std::optional<std::size_t> unwrittenUnits() const
    {
        return isTextUnwritten() ? std::optional<std::size_t>(m_liveUnits) : std::nullopt;
    }
    // The document model's writes of the live document; each notifies
    // `documentChanged` only when the value changed.
    void setSavedText(std::string text);
    // The saved text becomes the live text, sharing its bytes (no copy).
    void setSavedTextFromText();
    // The bytes a save just wrote become the saved text, shared rather than
    // copied, while the live text has moved on since (typed meanwhile).
    void setSavedBytes(std::shared_ptr<const std::string> bytes);
    // `twin` shows this very text (the same stamp) and was just saved or
    // read: the saved text shares its saved bytes, and when the text is
    // the saved one the live text shares them too and the editor reads its
    // text from them. Nothing is written out, copied or compared but the
    // two saved texts.
    void shareSavedTextOf(const EditorPane &twin);
    // Loads `twin`'s live document of the same file as it is: its bytes
    // shared (written out there once when its editor holds them), its stamp
    // and its saved bytes; the editor loads it again. This pane's own text
    // is let go of, not written out.
    void loadTextOf(const EditorPane &twin);
    // The file's `bytes` just read, found to be this very text without
    // writing it out: the saved text and the live one become those bytes
    // under the same stamp, and the editor reads its text from them, so the
    // file stays held once. `savedChanged` says the saved text was another
    // (the document was edited into what the file now holds).
    void adoptFileBytes(std::shared_ptr<const std::string> bytes, bool savedChanged);
    // Loads the file's `bytes` as both the live and the saved text, under a
    // new stamp, shared rather than copied; the text held before is let go
    // of, not written out. The editor loads it again.
    void loadFileBytes(std::shared_ptr<const std::string> bytes);
    // Also records the file among the recent files (through the owner).
    void setOpenedURL(std::optional<std::string> url);
    void setUntitled(bool untitled);
    void setBinary(bool binary);
    void setLastModDate(std::optional<double> date);
    void setExternalConflict(bool conflict);
    void setFileGone(bool gone);
    void setPendingViewState(std::optional<FileViewState> state) { m_pendingViewState = std::move(state); }
    // The pane takes another document: its live view state becomes that
    // document's (its stored one, else its top with the caret at the start),
    // never the one of the document shown until now, and the editor puts it
    // back at its next load.
    void takeDocumentViewState(std::optional<FileViewState> stored)
    {
        m_viewState = stored.value_or(FileViewState{});
        m_pendingViewState = std::move(stored);
    }
    // Makes the editor load the live document again.
    void bumpLoadToken();

    // A reveal staged until the editor has the document it belongs to.
    struct StagedReveal {
        int line = 1;        // 1-based; the first line of a line range
        int column = 0;      // UTF-16 offset in the line; negative counts as 0
        int length = 0;      // UTF-16 length
        std::optional<int> endLine; // a line-range reveal's last line
        bool center = false;
        std::optional<std::string> anchor; // the target line's expected text
        std::optional<std::string> url;    // none: whatever the pane shows
        friend bool operator==(const StagedReveal &, const StagedReveal &) = default;
    };
    std::optional<StagedReveal> pendingReveal;
    // Whether the staged reveal belongs to the document the pane shows now.
    bool pendingRevealIsDue() const;
    // Takes the staged reveal when it is due (the editor calls it after a
    // load); none otherwise, and the reveal stays staged.
    std::optional<StagedReveal> takeDueReveal();

    // Hooks the pane's editor view installs. Each holds the view weakly: a
    // hook of a view that is gone does nothing and answers empty.
    std::function<void()> focusEditor;
    std::function<void()> applyPendingReveal;
    std::function<void(QWheelEvent *event)> scrollWheel;
    // The editor's scroll smoother: suspended, and how many times.
    std::function<std::pair<bool, int>()> scrollSuspendState;
    // Select a place (1-based line, UTF-16 column and length) and scroll to
    // it; an anchor is the line's expected text, looked for nearby when the
    // document has shifted.
    std::function<void(int line, int column, int length, bool center, bool focus,
                       const std::optional<std::string> &anchor)> revealRange;
    std::function<void(int line, int column, int length, const std::optional<std::string> &anchor)> addRevealRange;
    std::function<void(int firstLine, int lastLine, bool center)> revealLineRange;
    std::function<std::optional<SelectionAskContext>()> editorSelectionAsk;
    // The diagnostics presenter's fixes and ignore directives, a language
    // server's code action, go-to-definition and completion at the caret;
    // each answers whether it acted.
    std::function<bool(const Diagnostic &)> applyDiagnosticFix;
    std::function<bool(const Diagnostic &)> canApplyDiagnosticFix;
    std::function<bool(const Diagnostic &)> applyDiagnosticIgnore;
    std::function<bool(const Diagnostic &)> canApplyDiagnosticIgnore;
    std::function<bool(const LSPCodeAction &)> applyCodeAction;
    std::function<bool()> goToDefinitionAtCaret;
    std::function<bool()> triggerCompletionAtCaret;
    // The live highlighter's language (its raw name); none without one.
    std::function<std::optional<std::string>()> editorLanguage;
    // The live text view's find engine and multi-cursor commands.
    std::weak_ptr<FindEngine> documentFindEngine;
    std::weak_ptr<editor::MultiCursorEngine> multiCursor;
    bool editorHasFocus = false;
    // The pane's find bar; made with the pane and never replaced.
    const std::shared_ptr<FindState> find;
    // Points the find bar at the active tab's engine, and says whether it
    // may replace and count.
    void routeFind();
    // The content view (chat, diff, preview) frontmost in the pane: its hook
    // and the tab that owns it, so one view's clean-up never removes
    // another's.
    std::function<void()> focusActiveContent;
    std::optional<Uuid> focusActiveContentOwner;
    // The tab whose content view focuses itself when it registers.
    std::optional<Uuid> focusOnRegistration;
    // A content view registers its focus hook (and takes a focus that was
    // waiting for it).
    void registerFocusActiveContent(const Uuid &tabID, std::function<void()> focus);
    void clearFocusActiveContent(const Uuid &tabID);
    // The selected content of a chat, diff or preview view, registered the
    // same way as its focus hook.
    std::function<std::optional<SelectionAskContext>()> selectionAskSource;
    const std::optional<Uuid> &selectionAskSourceOwner() const { return m_selectionAskSourceOwner; }
    void registerSelectionAskSource(const Uuid &tabID, std::function<std::optional<SelectionAskContext>()> source);
    void clearSelectionAskSource(const Uuid &tabID);
    // The hook that answers the selection to ask about: the frontmost
    // content view's when it belongs to the active tab, else the editor's
    // when the active tab shows source; may be empty.
    std::function<std::optional<SelectionAskContext>()> selectionAskContext() const;
    std::function<std::optional<FileViewState>()> currentViewState;
    // Writes the live editor's edits not yet handed over (they go at the end
    // of the turn) into the pane's text, so a tab switch in the same turn
    // as a key stores what was typed.
    std::function<void()> flushEditorEdits;
    // The same, through the hook when the editor installed one: whatever
    // saves, closes, formats or judges the document's dirtiness takes the
    // editor's pending edits first, since a key and a shortcut can arrive
    // in one turn.
    void takeEditorEdits()
    {
        if (flushEditorEdits) flushEditorEdits();
    }
    // The live editor's line count, carets, selections and selected text.
    std::function<std::optional<EditorTextSnapshot>()> editorTextSnapshot;
    // The live editor's in-place application of a rewrite (new text and the
    // UTF-16 edits that make it) as one step of the undo history named
    // `undoTitle` ("Format", "Discard My Changes"), so that it keeps the
    // history and Undo takes the rewrite back.
    std::function<void(const std::string &text, const std::vector<std::tuple<int64_t, int64_t, std::string>> &edits,
                       const std::string &undoTitle)>
        applyFormattedInPlace;
    // The live editor's undo history: its manager (shared by the panes that
    // show one file) and a snapshot of it with the text it belongs to.
    std::function<std::shared_ptr<wordloom::WLUndoManager>()> liveUndoManager;
    // The live editor's parse of the text it shows, when that text is the
    // one of the given version stamp; none while it has no whole parse.
    std::function<std::shared_ptr<const syntax::CachedParse>(uint64_t textVersion)> liveParse;
    std::function<std::shared_ptr<const EditorUndoSnapshot>()> captureUndoState;
    // The live editor's undo history goes onto `tab` (the document it
    // shows), to go back when an editor shows that text again: the tab
    // leaves the editor (a preview, a diff, another pane). Without a live
    // editor to ask, the tab keeps the history it has.
    void keepUndoHistoryOn(EditorTab &tab) const;
    // Edits of the same file made in another pane; false when the pane has
    // no live editor to take them (the caller then hands over the text).
    std::function<bool(const std::vector<MirroredEdit> &edits, const MirroredVersions &versions)> applyMirroredEdits;
    // The tab bar's own reveal of a tab; true when it revealed it.
    std::function<bool(const Uuid &tabID)> revealTabNow;
    // Installed by the tab bar on screen and marked with its token, so a bar
    // leaving the screen removes only its own hooks: open a gap of a width
    // at the end of the bar (none closes it), and land a dragged tab in it.
    std::optional<Uuid> tabBarHookOwner;
    std::function<void(std::optional<double> width)> reserveEndGap;
    std::function<void(const TabTransfer &transfer)> dropReservedTab;
    // Each increment asks the tab bar to scroll the active tab into view.
    int revealActiveRequest = 0;

    Signal<> tabsChanged;
    Signal<> activeTabChanged;
    Signal<> documentChanged;
    // The language chosen for a tab's document (or its colouring's hold)
    // changed.
    Signal<> tabLanguageChanged;

    std::shared_ptr<EditorTab> activeTab() const;
    std::optional<size_t> activeTabIndex() const;
    bool isActive(const EditorTab &tab) const { return m_activeTabID == tab.id; }
    // No tabs, no active tab, or an active document tab.
    bool isDocumentActive() const;
    // The smallest size the pane may take, in points: a chat needs room for
    // its composer (204 wide; 190 high with its title band counted, 150
    // without), any other pane 96 either way.
    double minimumWidth() const;
    double minimumHeight(bool includingTitle) const;
    bool hasDocument() const { return m_openedURL.has_value() || m_isUntitled; }
    bool isDirty() const;
    // The editor's snapshot of the active document; none when the active tab
    // is not a document shown as text, or the editor has not installed its
    // hook.
    std::optional<EditorTextSnapshot> activeTextSnapshot() const;
    // None for tabs that are not documents; the live URL for the active
    // tab; the tab's own URL for the others.
    std::optional<std::string> urlForTab(const EditorTab &tab) const;
    // urlForTab, else the tab's file in canonical form.
    std::optional<std::string> resolvedURLForTab(const EditorTab &tab) const;
    // The live text for the active document tab, else the tab's own.
    const std::string &textForTab(const EditorTab &tab) const;
    // The same as a copy for a reader that needs it once: a background
    // tab's held text is written out for that reader and stays held.
    std::string textCopyForTab(const EditorTab &tab) const;
    // The same for a reader on another thread, which calls the answer
    // there (see textForWorker and TabText::forWorker).
    std::function<std::shared_ptr<const std::string>()> textForWorkerOfTab(const EditorTab &tab) const;
    bool isTabUntitled(const EditorTab &tab) const;
    // The tab a pane-level document command targets: the active tab when a
    // document (or no) tab is active, else the document tab focused last.
    std::shared_ptr<EditorTab> recentDocumentTab() const;
    // The preview a tab shows: 0 markdown, 1 web, 2 none (not previewing,
    // not a document, or binary).
    int previewKind(const EditorTab &tab) const;
    // The language of a file without an extension (an nginx configuration,
    // a shebang, a modeline); none for files with an extension.
    std::optional<std::string> languageForTab(const EditorTab &tab) const;
    // The tab's help text: the workspace-relative path (and a symbolic
    // link's destination), or the title for tabs without a file.
    std::string tabToolTip(const EditorTab &tab) const;
    // The page colours the active tab's web preview reported.
    std::optional<RGBColor> activeWebPageThemeColor() const;
    std::optional<RGBColor> activeWebPageBackground() const;

    // Writes the live document (and the editor's view state, when it gives
    // one) back into the active document tab. For persisting, a clean
    // file's text is not copied (a generated document's is): it is the
    // file's, and it lives here while the tab is active; the tab gets it
    // when it stops being active.
    void saveActiveTabState(bool forPersisting = false);
    // After the tabs were persisted: the active document tab of an edited
    // text of at least `bytes` bytes gives back the copies of the live and
    // saved text it took for the store, which the pane holds itself, so a
    // large edited file is not held twice more while it is shown. The tab
    // takes them again when it is switched away from or persisted; a
    // smaller text stays in the tab as it is.
    void releasePersistedTabText(std::size_t bytes);
    // Makes `tab` active and loads what it holds: a terminal's find bar, a
    // document's text, file, flags and view state.
    void restoreFromTab(const EditorTab &tab);
    // Makes `tab`'s document the live one (text with its version, file,
    // flags, view state); the active tab is left as it is.
    void loadDocument(const EditorTab &tab);
    // Takes `tab` out of the tab list and names the tab to show next: the
    // highest focus stamp above 0 (the first of equals), else the tab before
    // it, else the new first tab. Does not load anything.
    std::shared_ptr<EditorTab> removeTab(const EditorTab &tab);
    // The tab removeTab would leave in front after `tab` goes: the one
    // shown last of the others, else its neighbour; none when it is the
    // only one, and the active tab when `tab` is not in the pane.
    std::shared_ptr<EditorTab> tabShownAfterRemoving(const EditorTab &tab) const;
    // Puts `tab` just after the active tab (last without one); which tab
    // is active does not change.
    void insertTabAfterActive(std::shared_ptr<EditorTab> tab);
    // No document: no URL, not untitled, not binary, empty texts; the load
    // token moves on so that a load still under way is dropped.
    void clearDocument();
    // Gives the active tab the owner's next focus number (0 without an
    // owner). Every change of the active tab does so on its own.
    void stampActiveTabFocus();
    // Moves the keyboard focus into the active tab's content: a terminal's
    // session, a registered content view, else (for source or no tab) the
    // editor; a content view not registered yet focuses on registration.
    void focusActiveTab();

    // "Untitled", the file name, the terminal's title or "Terminal", the
    // chat's title (80 characters and an ellipsis at most) or "Assistant",
    // the diff's file name or "Diff".
    std::string tabTitle(const EditorTab &tab) const;
    // A document tab's title: an untitled buffer's first line, else
    // "Untitled" (numbered from 2); else the file's title.
    std::string documentTabTitle(const EditorTab &tab) const;
    // The live document's title: the file name; for an untitled buffer its
    // settled first line, else "Untitled" (numbered from 2); none without a
    // document.
    std::optional<std::string> documentTitle() const;
    // Settles the untitled buffer's title to its first line now, dropping a
    // pending settle. Edits settle it on their own, at most once every
    // untitledTitleDelay.
    void refreshUntitledTitle();
    const std::string &settledUntitledFirstLine() const { return m_settledFirstLine; }
    bool untitledTitlePending() const { return bool(m_untitledTitleWork); }
    // The pane's title: the document title for a document (or no) tab, the
    // tab's title otherwise.
    std::optional<std::string> activeTabTitle() const;
    // 1 a diff, 2 a rendered preview, 3 source, 0 anything else.
    int contentKind(const EditorTab &tab) const;

    // The live view state (what the editor last reported, or what was loaded).
    const FileViewState &viewState() const { return m_viewState; }

private:
    void catchUpText() const
    {
        if (m_textBehind) catchUpEditorTextNow();
    }
    void catchUpEditorTextNow() const;
    void textDidChange();
    void assignText(std::string text);
    void assignSavedText(std::string text);
    void setSettledFirstLine(std::string line);
    // firstLineTitle of the live text, read from the editor's lead while it
    // holds the text.
    std::string untitledFirstLine() const;
    void stampActiveTabFocus(const std::optional<Uuid> &previous);

    std::vector<std::shared_ptr<EditorTab>> m_tabs;
    std::optional<Uuid> m_activeTabID;
    std::optional<std::string> m_openedURL;
    bool m_isUntitled = false;
    bool m_isBinary = false;
    // Never null; the saved text is the live one's object while they are
    // equal, so an opened file is held once.
    std::shared_ptr<std::string> m_text;
    std::shared_ptr<const std::string> m_savedText;
    // The editor holds edits the bytes lack (see noteEditorEdit), and the
    // size the bytes will have once they take them.
    mutable bool m_textBehind = false;
    // The loaded tab's held text, until the editor takes it.
    mutable std::shared_ptr<const HeldText> m_heldText;
    std::size_t m_behindBytes = 0;
    // While behind: the pane holds no bytes of the text, which is
    // m_liveUnits units long (see noteEditorEditUnwritten).
    bool m_textUnwritten = false;
    mutable std::size_t m_textWriteOuts = 0;
    mutable std::size_t m_savedUnitCounts = 0;
    std::size_t m_liveUnits = 0;
    // The saved text's length in UTF-16 units, counted when first needed.
    mutable std::optional<std::size_t> m_savedUnits;
    // The dirty answer for the version it was found for, so that one key's
    // observers compare the texts once.
    mutable std::optional<std::pair<uint64_t, bool>> m_dirtyAnswer;
    // The live bytes last dropped, emptied and kept so that a reference to
    // them taken before the edit stays valid.
    std::shared_ptr<std::string> m_droppedText;
    void dropLiveBytes();
    // The live text becomes `bytes`; the bytes it held, when only this
    // pane held them, are emptied rather than freed.
    void replaceBytes(std::shared_ptr<const std::string> bytes);
    // The live text becomes `bytes`, written and held by no editor, and
    // the pane's own bytes are let go of (see loadTextOf).
    void takeUpBytes(std::shared_ptr<const std::string> bytes);
    std::size_t savedUnits() const;
    std::optional<double> m_lastModDate;
    FileViewState m_viewState;
    uint64_t m_loadToken = 0;
    bool m_externalConflict = false;
    bool m_fileGone = false;
    std::optional<FileViewState> m_pendingViewState;
    std::string m_settledFirstLine;
    uint64_t m_textVersion;
    uint64_t m_textEdits = 0;
    std::optional<Uuid> m_selectionAskSourceOwner;
    DispatchQueue *m_mainQueue = nullptr;
    Clock *m_clock = nullptr;
    std::shared_ptr<WorkItem> m_untitledTitleWork;
    // Held weakly by the pane's delayed work, which does nothing once the
    // pane is gone.
    std::shared_ptr<EditorPane *> m_self;
};

} // namespace tamb
