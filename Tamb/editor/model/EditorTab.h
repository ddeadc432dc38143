#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Observable.h"
#include "foundation/RGBColor.h"
#include "foundation/Uuid.h"
#include "git/DocumentGitDiff.h"
#include "git/GitBaseline.h"
#include "language/DocumentDiagnostics.h"
#include "workspace/FileViewState.h"

namespace tamb {

class AssistantTabChat;
class FindEngine;
class TerminalTabSession;
struct DocumentBlame;
struct EditorUndoSnapshot; // the editor host's saved undo history

namespace syntax {
struct CachedParse;
}

enum class TabKind { Document, Terminal, Assistant, Diff };

// "document", "terminal", "assistant", "diff".
std::string_view rawName(TabKind kind);
std::optional<TabKind> tabKindFromRaw(std::string_view raw);

// Which file a diff tab compares and against what base ("head", ...).
struct DiffSpec {
    std::string url;
    std::string base = "head";
    friend bool operator==(const DiffSpec &, const DiffSpec &) = default;
};

// One tab of a pane. While the tab is its pane's active document tab the
// pane holds the live copy of its document (see EditorPane); the fields
// here are current only while the tab is in the background, or after
// EditorPane::saveActiveTabState. Texts are UTF-8; file URLs are absolute
// paths. Main thread only.
class EditorTab {
public:
    explicit EditorTab(TabKind kind, Uuid id = Uuid::random());

    // The process-wide counter that stamps every new document text.
    static uint64_t nextTextVersion();

    Uuid id;
    TabKind kind;
    bool transient = false;
    std::optional<std::string> url;
    bool isUntitled = false;
    bool isBinary = false;
    int untitledNumber = 0;
    std::string text;
    uint64_t textVersion;
    std::string savedText;
    std::optional<double> lastModDate; // seconds since the reference date
    // The file changed on disk while the text had unsaved edits; Save asks
    // before writing over it.
    bool externalConflict = false;
    bool findPresented = false;
    bool findShowReplace = false;
    FileViewState viewState;
    std::optional<std::string> languageOverride; // a language's raw name
    std::optional<DiffSpec> diffSpec;
    bool documentBufferLoaded = false;
    bool morphedFromDocument = false;
    bool previewing = false;
    std::optional<double> previewScrollY;
    int64_t focusSeq = 0;
    std::shared_ptr<TerminalTabSession> terminalSession;
    std::shared_ptr<AssistantTabChat> assistantState;
    std::optional<std::string> unsavedRef;       // backup file holding the unsaved text
    std::optional<std::string> unsavedSignature; // of the text last written under unsavedRef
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
};

// The preview a file gets by its extension: 0 markdown, 1 web, 2 none.
int previewKind(std::string_view path);

std::ostream &operator<<(std::ostream &, TabKind);

} // namespace tamb
