#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/host/BlameWorkspace.h"
#include "editor/model/EditorPane.h"
#include "editor/model/EditorWarning.h"
#include "editor/model/OpenLanding.h"
#include "foundation/Observable.h"
#include "foundation/ask/SelectionAskMenu.h"
#include "language/Diagnostic.h"
#include "language/LSPCodeAction.h"
#include "language/LSPCompletionItem.h"
#include "language/presenter/DefinitionLocation.h"
#include "language/presenter/DiagnosticsWorkspace.h"

class QMimeData;
class QWidget;

namespace wordloom {
class WLUndoManager;
}

namespace tamb {

class EditorTab;
class NavigationHistory;
class PaneDropZones;

// The window's views and neighbours that a live editor calls through its
// window's model; each may be left empty. The window's model keeps them
// among its own hooks, filled by the subsystems that answer them.
struct EditorWorkspaceHooks {
    // Re-renders the window title after pane changes.
    std::function<void()> refreshTitle;
    // The split drop zones of a pane's text or diff view over the window's
    // drop logic (`view`: the widget the drags arrive at), and whether a
    // drag carries a pane payload of this process; unset: those views take
    // no pane drops.
    std::function<std::shared_ptr<PaneDropZones>(const std::shared_ptr<EditorPane> &pane, QWidget *view)> makePaneDropZones;
    std::function<bool(const QMimeData &)> paneDropPayload;
    // An edit of the active pane's document hands over how to read the
    // text, not the text: once the typing pauses the servers ask for a
    // reader (none when no tab has the document any more), which a worker
    // calls, so neither a key nor the change costs the main thread a copy.
    using TextReader = std::function<std::shared_ptr<const std::string>()>;
    std::function<void(const std::string &url, std::function<std::optional<TextReader>()> reader)> languageDocumentChanged;
    // A language server's code action chosen for a document: its edits
    // made, then its command run by the server; `done` hears whether
    // it all went through.
    std::function<void(const std::string &url, const LSPCodeAction &action, std::function<void(bool)> done)>
        applyLanguageCodeAction;
    // Where a language server says the symbol at a place (0-based line,
    // UTF-16 character) of a document is defined: files with 1-based
    // lines and columns. The answer comes on the main thread, empty
    // without a server.
    using LanguageLocation = DefinitionLocation;
    std::function<void(const std::string &url, int64_t line, int64_t character,
                       std::function<void(std::vector<LanguageLocation>)> completion)>
        languageDefinition;
    // A language server's completions at a place of a document (the
    // server first sees the text `text` reads, which a worker calls when
    // a server is ready to take it, so a key copies nothing; 0-based
    // line, UTF-16 character; the typed trigger character, if any): the
    // items, none when the request failed, and whether the list is
    // incomplete. Answered on the main thread.
    std::function<void(const std::string &url, TextReader text, int64_t line, int64_t character,
                       const std::optional<std::string> &triggerCharacter,
                       std::function<void(std::optional<std::vector<LSPCompletionItem>>, bool incomplete)> completion)>
        languageCompletion;
    // A language server's documentation (markdown) of the symbol at a
    // place (0-based line, UTF-16 character), none when it has nothing;
    // and its quick fixes for a diagnostic after it sees `text`.
    // Answered on the main thread.
    std::function<void(const std::string &url, int64_t line, int64_t character,
                       std::function<void(std::optional<std::string>)> completion)>
        languageHover;
    std::function<void(const std::string &url, const std::string &text, const Diagnostic &diagnostic,
                       std::function<void(std::vector<LSPCodeAction>)> completion)>
        languageCodeActions;
    // The details (detail line, documentation) a server gives for one
    // of its completion items, asked lazily; empty when it has none.
    // Answered on the main thread.
    std::function<void(const LSPCompletionItem &item, const std::string &url, int64_t line, int64_t character,
                       std::function<void(LSPCompletionItem::Details)> completion)>
        languageResolveCompletion;
    // The characters that open completion in a document, by its server.
    std::function<std::vector<std::string>(const std::string &url)> languageCompletionTriggers;
    // A command the user gave found no server to answer for the document:
    // the server's status says why when it failed.
    std::function<void(const std::string &url)> languageServerMissed;
};

// What a pane's live editor (its coordinator, completion, view callbacks,
// tab swap and corner pills) needs of its window's model: the window's
// panes and the tabs they show, the files mirrored between them, the
// bookkeeping an edit starts, reveals and links, the window's warning and
// the hooks above. Also the owner of the panes, and what the editor's
// problems presenter and blame column need. The workspace model implements
// it; the editor depends on nothing more of it. Main thread only.
class EditorWorkspace : public PaneOwner, public DiagnosticsWorkspace, public BlameWorkspace {
public:
    ~EditorWorkspace() override = default;

    virtual const EditorWorkspaceHooks &editorHooks() const = 0;

    // ---- Panes and tabs ----
    virtual const std::vector<std::shared_ptr<EditorPane>> &panes() const = 0;
    virtual std::shared_ptr<EditorPane> activeDocumentPane() const = 0;
    virtual void activatePane(std::shared_ptr<EditorPane> pane) = 0;
    // The pane and tab showing `url` (in `preferred` first); none when no
    // tab has it.
    virtual std::optional<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
    findOpenTab(const std::string &url, const std::shared_ptr<EditorPane> &preferred = nullptr) const = 0;
    // Whether the window's stored session is being brought back.
    virtual bool restoring() const = 0;
    // The window's back/forward history.
    virtual NavigationHistory &navigation() const = 0;

    // ---- Files mirrored between panes ----
    // The files (canonical paths) more than one pane shows.
    virtual const std::set<std::string> &mirroredPaths() const = 0;
    // The undo manager of another pane's live editor that shows `url` as its
    // active document, when the file is mirrored; else none.
    virtual std::shared_ptr<wordloom::WLUndoManager> sharedUndoManager(const std::string &url,
                                                                       const EditorPane &pane) const = 0;
    // Hands `pane`'s edits of its file to every other tab of that file.
    virtual void propagateMirroredEdits(const EditorPane &pane, const std::vector<MirroredEdit> &edits,
                                        const MirroredVersions &versions = {}) = 0;

    // ---- Edits at odds with the disk ----
    // The name of the undo step that puts the file's text in place of the
    // user's edits, which Undo brings back.
    static constexpr std::u16string_view discardStepName = u"Discard My Changes";
    // The editor of `pane` undid (`undone`) or redid that step: the edits
    // it brought back are at odds with the file on disk again, so Save asks
    // before writing them; redone, the text is the file's once more.
    virtual void discardStepReplayed(const EditorPane &pane, bool undone)
    {
        (void)pane;
        (void)undone;
    }

    // ---- What an edit starts ----
    // An editor buffer of the file changed: workspace search keeps its
    // results true to it.
    virtual void noteBufferEdited(const std::optional<std::string> &url) = 0;
    // The unsaved text is saved once typing pauses.
    virtual void noteTextEdited() = 0;
    virtual void saveFileViewState(const std::shared_ptr<EditorPane> &pane = nullptr) = 0;
    // The active document compared with git; true when nothing is pending.
    virtual bool scheduleGitDiff() = 0;
    virtual void scheduleInlineBlame(const std::shared_ptr<EditorTab> &tab) = 0;
    virtual void scheduleLiveLint() = 0;

    // ---- Reveals, links and the selection's questions ----
    virtual void stageReveal(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal) = 0;
    // Whether a link written in `pane`'s document names another file of the
    // workspace, and opening it (with `landing`, in this pane or another).
    virtual bool linkTargetsOtherFile(const std::string &link, const EditorPane &pane) const = 0;
    virtual void openLink(const std::string &link, const std::shared_ptr<EditorPane> &pane,
                          OpenLanding landing = OpenLanding::here) = 0;
    virtual std::vector<SelectionAskMenu::Item> selectionAskMenuItems(const std::shared_ptr<EditorPane> &pane) = 0;

    // ---- The pane's corner ----
    // The window's warning; the model keeps it while its detail is open.
    virtual const std::optional<EditorWarning> &warning() const = 0;
    virtual void setWarningDetailShown(bool shown) = 0;
    // The tab whose document the Problems list shows.
    virtual std::shared_ptr<EditorTab> diagnosticsDocumentTab() const = 0;
    // What changed of what the corner shows: the warning, or the active
    // pane, the active document pane or the set of panes.
    enum class CornerChange { Warning, Panes };
    // Calls `handler` with each such change; nothing for the model's other
    // properties.
    virtual Connection watchCorner(std::function<void(CornerChange)> handler) = 0;
};

} // namespace tamb
