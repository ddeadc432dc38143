#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "editor/host/EditorWorkspace.h"
#include "editor/model/EditorPane.h"
#include "git/GitHunk.h"
#include "language/DocumentDiagnostics.h"
#include "workspace-tools/quick-open/PaletteCommand.h"
#include "workspace/WindowFrame.h"

namespace tamb {

class Clock;
class DefaultsStore;
class DispatchQueue;
class FormatState;
class PerfLog;
class RepositoryWindowControl;
class UnsavedBufferStore;
class WorkspaceStore;

// Where the model's services come from; a null entry takes the
// process-wide one.
struct AppModelServices {
    DefaultsStore *defaults = nullptr;
    WorkspaceStore *store = nullptr;
    UnsavedBufferStore *buffers = nullptr;
    Clock *clock = nullptr;
    DispatchQueue *mainQueue = nullptr;       // debounced work and hand-backs
    DispatchQueue *backgroundQueue = nullptr; // restore reads and git scans
    PerfLog *perfLog = nullptr;
    // The largest file a tab opens or restores (512 MiB).
    uint64_t openSizeLimit = 536870912;
    // Whether the git status is scanned when a folder opens.
    bool scanGitStatus = true;
    // The system's key-repeat interval (the debounced open follows it).
    double keyRepeatInterval = 0.033;
    // Where file reads run; null gives each read its own thread.
    DispatchQueue *fileReadQueue = nullptr;
    // Where git runs (diffs, the status scan, baselines, blame, the
    // source-control state and the git actions) and the linters run;
    // null: the shared "org.tamb.subprocess" queue.
    DispatchQueue *subprocessQueue = nullptr;
    // Where the change marks of large files are computed; null: the
    // shared "org.tamb.compute" queue.
    DispatchQueue *computeQueue = nullptr;
    // The window's formatter; none: every document saves as it is.
    FormatState *formatter = nullptr;
    // Where saves write their files, one after another in the order
    // they started; null: the process-wide "org.tamb.save" queue.
    DispatchQueue *saveQueue = nullptr;
    // Where the folder watcher hands its batches over; null: the main
    // queue. It must take work from any thread.
    DispatchQueue *watcherDelivery = nullptr;
    // The most folders the watcher watches; 0: its default share of
    // the system's limit.
    size_t watchBudget = 0;
    // Whether a file was being parsed or coloured when the application
    // last died; its restored tab then shows it plain. Null: none was.
    std::function<bool(const std::string &url)> colouringInterrupted;
};

// The window's views and neighbours that the model calls; each may be
// left empty. Those a pane's live editor calls as well are the editor's
// own (`EditorWorkspaceHooks`).
struct AppModelHooks : EditorWorkspaceHooks {
    std::function<void()> syncSidebarPresence;
    std::function<std::optional<WindowRect>()> windowFrame;
    std::function<void(const WindowRect &)> setWindowFrame;
    std::function<std::optional<WindowRect>()> screenVisibleFrame;
    std::function<void()> activateApplication;
    std::function<void(bool)> panesResizingMirror; // the text engine's process-wide flag
    // The queries of the file's language compile ahead, off the main
    // thread; `shown`: the file is about to be on screen (its first band's
    // queries too).
    std::function<void(const std::string &path, bool shown)> prewarmGrammars;
    // A long file about to be on screen (a restored pane's front tab),
    // just read from disk on a worker: the parse of the prefix its first
    // colouring needs, for a view shown at `focusOffset`, for that worker
    // to run (none when there is none to parse). Called on the worker.
    std::function<std::function<void()>(const std::string &url, const std::shared_ptr<const std::string> &text, int64_t focusOffset)>
        parseShownPrefixAhead;
    // The window's folder is a repository whose own settings name programs
    // for git to run (hooks, filters, …): the user is asked whether the
    // folder may run them. Told after every status scan that finds them.
    std::function<void(const std::string &folder)> gitFolderHasPrograms;
    std::function<void(const std::vector<std::string> &urls)> prewarmLanguageServers;
    // Whether the model's window is the key window (or, with none, the
    // main one): of the windows restored together, its servers warm.
    std::function<bool()> isKeyWindow;
    // The syntax layer parses a background tab's text and keeps the
    // parse in the tab (held weakly) for its first showing.
    std::function<void(const std::shared_ptr<EditorTab> &tab)> prewarmBackgroundTab;
    // The open-file watcher follows exactly these files.
    std::function<void(const std::set<std::string> &paths)> watchOpenFiles;
    // Whether a waiting `tamb -w` holds the file: its tab is left out of
    // the stored session.
    std::function<bool(const std::string &url)> heldByWait;
    // The language-server kind of a file, for the timing log.
    std::function<std::optional<std::string>(const std::string &url)> languageServerKind;
    // The Save panel: proposes a name and a folder, answers the chosen
    // path or none when cancelled (later, on the main thread).
    std::function<void(const std::string &name, const std::optional<std::string> &folder,
                       std::function<void(std::optional<std::string>)> answer)> chooseSaveURL;
    // The too-large alert; without it the refusal is only logged.
    std::function<void(const std::string &url, uint64_t size)> showFileTooLarge;
    // Closes the window (its last tab closed without a folder).
    std::function<void()> closeWindow;
    // Opens a web address in the user's browser.
    std::function<void(const std::string &url)> openExternalURL;
    // Whether Shift, Alt or Control is held on the keyboard now (the
    // copy modifiers of a tab drag); none counts as not held.
    std::function<bool()> copyModifierHeld;
    // The system's beep: a Problems command that cannot be carried out.
    std::function<void()> beep;
    // The chat hooks of the assistant subsystem: a fork of a chat tab
    // opened as a new chat tab of the pane (none when the chat has
    // nothing to carry over), and a stored conversation opened or
    // revealed in the pane (none when it cannot be restored).
    std::function<std::shared_ptr<EditorTab>(const std::shared_ptr<EditorTab> &chatTab,
                                             const std::shared_ptr<EditorPane> &pane)> forkAssistantTab;
    std::function<std::shared_ptr<EditorTab>(const std::string &conversationID,
                                             const std::shared_ptr<EditorPane> &pane)> resumeAssistantSession;
    // Brings the window's side chat panel up (made on first use).
    std::function<void()> showSideChat;
    // The change marks of a text against its git baseline (the editor's
    // line differ); without it documents get no marks.
    std::function<std::vector<GitHunk>(std::string_view baseline, std::string_view text)> lineChangeRuns;
    // The language services' seams (language servers, lint, navigation
    // history), filled by their subsystems: a document was opened,
    // saved or closed (no tab shows it any more; its edits in the active
    // pane reach them through `languageDocumentChanged`); the active
    // document wants linting; the caret made a place worth going back to.
    // The opened and the saved text come as the document's own bytes,
    // shared: the servers keep them as the text they were sent.
    std::function<void(const std::string &url, std::shared_ptr<const std::string> text)> languageDocumentOpened;
    std::function<void(const std::string &url, std::shared_ptr<const std::string> text)> languageDocumentSaved;
    std::function<void(const std::string &url)> languageDocumentClosed;
    std::function<void(const std::shared_ptr<EditorPane> &pane)> recordNavigationPoint;
    // The desktop clipboard: put one file on it, put a plain text on it,
    // and the local files it holds now (canonical paths; empty when it
    // holds none). Unset: the window's own file clipboard alone.
    std::function<void(const std::string &path)> writePasteboardFile;
    std::function<void(const std::string &text)> writePasteboardText;
    std::function<std::vector<std::string>()> pasteboardFiles;
    // Clears the keyboard focus of the window (ends an inline edit).
    std::function<void()> clearFirstResponder;
    // Whether the window is on screen and not hidden behind others;
    // unset counts as visible.
    std::function<bool()> windowVisible;
    // The application shell's palette: its fixed catalog followed by
    // this window's skill commands.
    std::function<std::vector<PaletteCommand>()> paletteCommands;
    // Shows (true) or hides (false) the window's quick-open panel,
    // making it on first use.
    std::function<void(bool show)> quickOpenPanel;
    // Asks the skill catalogue to rescan the skills of a root folder
    // (none without a folder), so that the palette's skill entries are
    // current.
    std::function<void(const std::optional<std::string> &root)> scanSkills;
    // The reload of a diff tab.
    std::function<void(const std::shared_ptr<EditorTab> &tab)> loadDiff;
    // Flips "diffIgnoresWhitespace" for the whole application: every
    // window's diffs compare again. Unset, only this window's do.
    std::function<void()> flipDiffIgnoresWhitespace;
    // Whether the live web preview of a previewing tab loaded a file
    // that changed in one of `directories` (anywhere when null); false
    // for a tab without a live page.
    std::function<bool(const EditorTab &tab, const std::set<std::string> *directories)> webPreviewFilesChanged;
    // Brings the stamp of a file the live web preview of a tab loaded
    // up to date (after a save, before its reload, so the watcher's
    // next batch does not reload it again); false when the page does
    // not use the file.
    std::function<bool(const EditorTab &tab, const std::string &path)> webPreviewRestamp;
    // Whether the repository window is on screen and not hidden.
    std::function<bool()> repositoryWindowVisible;
    // Makes the repository browser's panel for this window (on its
    // first showing); without it the browser never comes on screen.
    std::function<std::unique_ptr<RepositoryWindowControl>()> makeRepositoryWindow;
    // The chats' record of pictures that were missing when they
    // rendered: how many it holds, and dropping those that now exist
    // (true when any did).
    std::function<std::size_t()> missingChatImageCount;
    std::function<bool()> forgetFoundChatImages;
    // Whether the application's effective appearance is dark; unset:
    // light.
    std::function<bool()> appearanceIsDark;
    // Shows a file selected in the desktop's file manager.
    std::function<void(const std::string &path)> showInFileManager;
    // The main menu's key for a menu action, as the menus write it
    // ("Ctrl+Shift+Y"); none when its item has no key.
    std::function<std::optional<std::string>(const std::string &action)> shortcutForAction;
    // The problems last computed for a document tab, with the text they
    // were computed for.
    std::function<std::optional<DocumentDiagnostics>(const EditorTab &tab)> documentDiagnostics;
};

} // namespace tamb
