#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/model/TabText.h"
#include "foundation/AtomicFile.h"
#include "foundation/Observable.h"
#include "foundation/RGBColor.h"
#include "foundation/TextRange.h"
#include "foundation/Uuid.h"
#include "git/DocumentGitDiff.h"
#include "git/GitBaseline.h"
#include "git/diff/DiffComparison.h"
#include "git/diff/DiffUndoRun.h"
#include "language/DocumentDiagnostics.h"
#include "foundation/records/FileViewState.h"

namespace tamb {

class AssistantTabChat;
class CancelFlag;
class FindEngine;
class TerminalTabSession;
class UndoManager;
class WorkItem;
struct DiffDocument;
struct DiffNewSpans;
struct DiffOldSpans;
struct DocumentBlame;
struct EditorUndoSnapshot; // the editor host's saved undo history

namespace syntax {
struct CachedParse;
}
namespace DiffExpansion {
struct Expander;
}
namespace DiffSyntaxColoring {
struct Precomputed;
}

enum class TabKind { Document, Terminal, Assistant, Diff };

// "document", "terminal", "assistant", "diff".
std::string_view rawName(TabKind kind);
std::optional<TabKind> tabKindFromRaw(std::string_view raw);

// The cursor commands of the main menu that a live diff view carries out
// in its editable side.
enum class DiffCursorCommand { AddCursorAbove, AddCursorBelow, CursorsToLineEnds, NextOccurrence, AllOccurrences };
// The line commands of the main menu that run on a diff's editable side.
enum class DiffLineCommand {
    DeleteLine,
    Duplicate,
    InsertLineAbove,
    InsertLineBelow,
    ShiftRight,
    ShiftLeft,
    ToggleComment,
    SortLines,
    MoveLineUp,
    MoveLineDown,
};

// One tab of a pane. While the tab is its pane's active document tab the
// pane holds the live copy of its document (see EditorPane); the fields
// here are current only while the tab is in the background, or after
// EditorPane::saveActiveTabState. Texts are UTF-8; file URLs are absolute
// paths. Main thread only.
class EditorTab {
public:
    explicit EditorTab(TabKind kind, Uuid id = Uuid::random());
    ~EditorTab();
    EditorTab(const EditorTab &) = delete;
    EditorTab &operator=(const EditorTab &) = delete;

    // The process-wide counter that stamps every new document text.
    static uint64_t nextTextVersion();

    Uuid id;
    TabKind kind;
    bool transient = false;
    std::optional<std::string> url;
    bool isUntitled = false;
    bool isBinary = false;
    int untitledNumber = 0;
    // Assign through setText, which gives the text a fresh version; only the
    // pane moves a text together with its version (EditorPane). A clean
    // file's text and saved text share their bytes; an edited text put away
    // by the editor is held until a reader needs its bytes.
    TabText text;
    uint64_t textVersion;
    TabText savedText;
    std::optional<double> lastModDate; // seconds since the reference date
    // The file changed on disk while the text had unsaved edits; Save asks
    // before writing over it.
    bool externalConflict = false;
    // The file was deleted (or moved away) on disk since it was read or
    // written: the text lives only here, and closing asks first.
    bool fileGone = false;
    bool findPresented = false;
    bool findShowReplace = false;
    FileViewState viewState;
    std::optional<std::string> languageOverride; // a language's raw name
    // The document was being coloured when the application died: it shows
    // plain, and nothing of its colouring runs, until the user chooses its
    // Syntax Coloring again.
    bool colouringHeld = false;
    bool documentBufferLoaded = false;
    bool morphedFromDocument = false;
    bool previewing = false;
    std::optional<double> previewScrollY;
    int64_t focusSeq = 0;
    std::shared_ptr<TerminalTabSession> terminalSession;
    std::shared_ptr<AssistantTabChat> assistantState;
    std::optional<std::string> unsavedRef;       // backup file holding the unsaved text
    std::optional<std::string> unsavedSignature; // of the text last written under unsavedRef
    // The held text last written under unsavedRef: while the tab still
    // holds it, it is neither written out nor stored again.
    std::weak_ptr<const HeldText> unsavedHeld;
    // Kept by the pane's editor while the tab is in the background: its
    // parse (reused when it is shown again with the same text) and its undo
    // history (put back only onto the text it was taken with).
    std::shared_ptr<const syntax::CachedParse> cachedParse;
    std::shared_ptr<const EditorUndoSnapshot> undoState;
    // A reload of this tab keeps its undo history.
    bool restoreUndoOnLoad = false;
    // What the document is compared with for its change marks; none until
    // loaded.
    std::optional<GitBaseline> gitBaseline;
    // The find engine of the rendered markdown preview, made by the preview
    // the first time it shows the tab and kept for the tab's life.
    std::shared_ptr<FindEngine> previewFind;
    // The preview's scroll offset while the tab is not shown.
    std::optional<std::pair<double, double>> previewScroll;

    // ---- Diff ----
    // What the diff tab compares, and what the loaded diff was loaded for.
    std::optional<DiffSpec> diffSpec;
    std::optional<DiffSpec> diffLoadedSpec;
    // The index an edited diff's base was read from, or is being read from,
    // and what it was read for; none for a base that is not the index. The
    // same index is never read again for the same comparison.
    struct DiffBaseIndex {
        DiffSpec compared;
        bool ignoresWhitespace = false;
        FileStamp index;
        friend bool operator==(const DiffBaseIndex &, const DiffBaseIndex &) = default;
    };
    std::optional<DiffBaseIndex> diffBaseIndex;
    // Counts the diff loads of this tab; a finished load is applied only
    // while its generation is still the latest.
    int diffLoadGeneration = 0;
    // The diff view's find engine, made the first time the view shows the
    // tab and kept for the tab's life.
    std::shared_ptr<FindEngine> diffFind;
    // Hidden context ranges (closed, new-side lines) the user expanded.
    std::vector<std::pair<int, int>> diffExpansions;
    // Installed by the live diff view.
    std::function<std::optional<size_t>()> diffSelectedRow;
    std::function<void(size_t row)> diffRevealRow;
    std::function<void(const DiffExpansion::Expander &)> diffArmExpansionAnchor;
    std::function<void(DiffCursorCommand)> diffPlaceCursors;
    std::function<std::optional<TextRange>()> diffBufferSelection;
    // Takes the new editable text; true when the view showed it at once.
    std::function<bool(const std::string &text)> diffShowBufferChange;
    // Carets to place once the view has taken an edit a model command made.
    std::optional<std::vector<TextRange>> diffPendingCarets;
    // The debounced re-diff after an edit (replaced by each request), the
    // cancel flag of the one running in the background (safe to set from
    // any thread), and whether another was asked for meanwhile.
    std::shared_ptr<WorkItem> diffRediffWork;
    std::shared_ptr<CancelFlag> diffRediffInFlight;
    bool diffRediffQueued = false;
    // How long the last re-diff took (seconds), which paces the next, and
    // when the oldest unapplied request was made (seconds of uptime).
    double diffRediffCost = 0;
    std::optional<double> diffRediffAskedAt;
    // The run of typing being merged into one undo step.
    // Shared with the undo step it was registered as, so a run that grows
    // grows what its undo reverts.
    std::shared_ptr<DiffUndoRun> diffUndoRun;
    // The last load of the diff failed (git, the file or its base could not
    // be read): the view says so and offers to try again, never "no
    // changes". The model emits `changed` when it flips.
    bool diffLoadFailed = false;
    // The last re-diff of the edited buffer stopped at its limits: the rows
    // shown belong to an earlier text, and the view says so.
    bool diffRediffStopped = false;
    // Colourings carried between re-diffs: the new side's incremental one,
    // the old side's, and the shown diff's.
    std::unique_ptr<DiffNewSpans> diffNewSpans;
    std::shared_ptr<const DiffOldSpans> diffOldSpans;
    std::shared_ptr<const DiffSyntaxColoring::Precomputed> diffSpans;
    // The diff view's scroll offset while the tab is not shown; none shows
    // the top.
    std::optional<std::pair<double, double>> diffScroll;
    // How the diff view last brought the document on screen: "full" (all
    // rows anew), "spliced" (only the changed stretch), "unchanged"; "—"
    // before it has. And how long that took, in seconds.
    std::string diffApplyKind = "\u2014";
    double diffApplyCost = 0;

    // The loaded diff. Observed: notifies only when the new document
    // differs from the old by its equality.
    const std::shared_ptr<const DiffDocument> &diffDocument() const { return m_diffDocument; }
    void setDiffDocument(std::shared_ptr<const DiffDocument> document);
    // The undo history of edits made through the diff view, made on first
    // use with grouping by event off and kept for the tab's life.
    UndoManager &diffUndo();
    // Drops the loaded diff and what was computed for it, before the diff
    // is loaded again for another file or base.
    void resetDiff();
    // Drops a diff tab's file buffer (text, saved state, undo), so the tab
    // can be pointed at another file; kind, url and what it compares stay.
    void unloadDocumentBuffer();
    // A loaded diff marked editable, in a document tab or a diff tab whose
    // file buffer is loaded.
    bool hasEditableDiff() const;

    // Stores the text with a fresh version, also when the text is the same;
    // notifies only when it differs.
    void setText(std::string newText);
    // The same for a text another document keeps (shared bytes, or a held
    // text, which is an edited one); notifies unless the bytes are the ones
    // the tab already shares.
    void setSharedText(TabText newText);
    // An edit of part of the text with a fresh version: the `length` bytes
    // at `location` become `replacement`, in place while the tab alone
    // holds its bytes (a key costs the edit, not a copy of the text);
    // notifies only when it differs.
    void replaceText(std::size_t location, std::size_t length, std::string_view replacement);

    // Observed: each setter stores a different value inside a `changed`
    // notification and an equal one silently.
    const std::optional<DocumentDiagnostics> &diagnostics() const { return m_diagnostics; }
    void setDiagnostics(std::optional<DocumentDiagnostics> diagnostics);
    const std::optional<DocumentGitDiff> &gitDiff() const { return m_gitDiff; }
    void setGitDiff(std::optional<DocumentGitDiff> diff);
    // The saved file differs from its git baseline.
    bool gitDiffOnDisk() const { return m_gitDiffOnDisk; }
    void setGitDiffOnDisk(bool differs);
    const std::shared_ptr<const DocumentBlame> &blame() const { return m_blame; }
    void setBlame(std::shared_ptr<const DocumentBlame> blame);
    // Each increment asks the tab's web preview to reload (hard or soft).
    int webPreviewReload() const { return m_webPreviewReload; }
    bool webPreviewReloadIsHard() const { return m_webPreviewReloadIsHard; }
    void requestWebPreviewReload(bool hard);
    // The colours the page in the web preview reports.
    const std::optional<RGBColor> &webPageBackground() const { return m_webPageBackground; }
    const std::optional<RGBColor> &webPageBackgroundBottom() const { return m_webPageBackgroundBottom; }
    const std::optional<RGBColor> &webPageThemeColor() const { return m_webPageThemeColor; }
    void setWebPageColors(std::optional<RGBColor> background, std::optional<RGBColor> bottom,
                          std::optional<RGBColor> themeColor);
    Signal<> changed;

    // Terminals and chats never; a diff only once its editable side loaded;
    // an untitled document with any text; a file whose text differs from
    // what was last read or written.
    bool isDirty() const;
    // The file the tab shows: a diff's own URL or the file it compares; a saved
    // document's URL; none otherwise.
    std::optional<std::string> fileURL() const;
    // An untitled tab's text (even empty); another tab's text when it
    // differs from the saved text; else none.
    std::optional<std::string> unsavedText() const;
    // `previewScrollY` as stored: rounded, and only from 1 point on.
    std::optional<double> persistedPreviewScrollY() const;

private:
    std::optional<DocumentDiagnostics> m_diagnostics;
    std::optional<DocumentGitDiff> m_gitDiff;
    bool m_gitDiffOnDisk = false;
    std::shared_ptr<const DocumentBlame> m_blame;
    int m_webPreviewReload = 0;
    bool m_webPreviewReloadIsHard = false;
    std::optional<RGBColor> m_webPageBackground, m_webPageBackgroundBottom, m_webPageThemeColor;
    std::shared_ptr<const DiffDocument> m_diffDocument;
    std::unique_ptr<UndoManager> m_diffUndo;
};

// The preview a file gets by its extension: 0 markdown, 1 web, 2 none.
int previewKind(std::string_view path);

std::ostream &operator<<(std::ostream &, TabKind);

} // namespace tamb
