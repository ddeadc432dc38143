#pragma once

// Opening files into the window's tabs: a file read off the main thread and
// shown in a tab (a file already open brought forward), several files in
// order, the debounced open of a selection key's repeat, the opens a restore
// puts off until the panes stand, and opens into one given pane (drops, a
// pane title's editor modes, the mode opened in the other pane). Its bodies
// are in AppModelPaneOpens.cpp. It sees the window through its own face.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/model/EditorPane.h"
#include "editor/model/EditorWarning.h"
#include "workspace/DocumentFiles.h"
#include "workspace/PaneDrop.h"

namespace tamb {

struct AppModelCore;
struct AppModelHooks;
class WorkItem;

class AppModelFileOpens {
public:
    // What the opens ask of their window: the panes and tabs a file opens
    // into, the selection and the warning, the previews, diffs and mirrors
    // a pane's modes make, the file's read and what follows its opening,
    // and the store. The model answers.
    class Window {
    public:
        virtual ~Window() = default;
        // Held weakly by the reads on their way: none lands once the
        // window is gone.
        virtual std::weak_ptr<void> lifetime() = 0;
        // `action` runs `delay` from now, unless a later call for the same
        // slot puts it off, and never once the window is gone.
        virtual void debounce(std::shared_ptr<WorkItem> &slot, std::chrono::milliseconds delay,
                              std::function<void()> action) = 0;
        // `action` runs after the work of this turn, unless the window went.
        virtual void afterCurrentWork(std::function<void()> action) = 0;
        virtual void setWarning(std::optional<EditorWarning> warning) = 0;
        virtual std::string fileDisplayName(const std::string &url) const = 0;
        virtual void setSelectedURL(std::optional<std::string> url) = 0;
        virtual void setLaunchOpenSettled() = 0;
        virtual std::shared_ptr<EditorPane> pane(const Uuid &id) const = 0;
        virtual std::shared_ptr<EditorPane> activePane() const = 0;
        virtual std::shared_ptr<EditorPane> activeDocumentPane() const = 0;
        virtual std::shared_ptr<EditorPane> adjacentPane(const std::shared_ptr<EditorPane> &from, int step) const = 0;
        virtual std::shared_ptr<EditorPane> splitPane(std::shared_ptr<EditorPane> pane, SplitOrientation axis, bool before) = 0;
        virtual void activatePane(std::shared_ptr<EditorPane> pane) = 0;
        virtual void setActiveDocumentPaneID(std::optional<Uuid> id) = 0;
        virtual void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus) = 0;
        virtual void stageReveal(const std::shared_ptr<EditorPane> &pane, EditorPane::StagedReveal reveal) = 0;
        virtual std::optional<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
        findOpenTab(const std::string &url, const std::shared_ptr<EditorPane> &preferred) const = 0;
        virtual std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
        tabsShowing(const std::string &url) const = 0;
        virtual std::shared_ptr<EditorTab> reusableBlankTab(const EditorPane &pane, const EditorTab &newTab) const = 0;
        virtual void saveFileViewState(const std::shared_ptr<EditorPane> &pane) = 0;
        virtual void recordRecentFile(const EditorPane &pane) = 0;
        virtual void focusActiveTabSoon() = 0;
        virtual bool opensInPreview(const std::string &url, const EditorPane &pane) const = 0;
        virtual void showPreview(std::shared_ptr<EditorTab> tab) = 0;
        virtual void showSource(std::shared_ptr<EditorTab> tab, bool remember) = 0;
        virtual std::shared_ptr<EditorTab> makeMirrorTab(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> source,
                                                         std::shared_ptr<EditorPane> target) = 0;
        // Shows `tab`'s document in `target` too, from the live text of its
        // pane, with the keyboard; nothing when it cannot be shown there.
        virtual std::shared_ptr<EditorTab> mirrorDocument(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> target) = 0;
        virtual void morphTabToDiff(std::shared_ptr<EditorTab> tab) = 0;
        virtual void morphDiffToDocument(std::shared_ptr<EditorTab> tab,
                                         std::function<void(const std::shared_ptr<EditorTab> &shown)> done) = 0;
        virtual std::shared_ptr<EditorTab> openDiff(const DiffSpec &spec, std::shared_ptr<EditorPane> pane) = 0;
        virtual void documentOpened(const std::shared_ptr<EditorPane> &pane) = 0;
        virtual void persistTabs() = 0;
        // Reads a file for the editor with the window's queues and clock.
        virtual void loadFileText(const std::string &path, std::function<void(FileLoadResult)> completion) = 0;
        virtual void closeTab(const std::shared_ptr<EditorTab> &tab) = 0;
    };

    // `hooks` are the window's own, shared with its other pieces.
    AppModelFileOpens(AppModelCore &core, const AppModelHooks &hooks, std::unique_ptr<Window> window);
    ~AppModelFileOpens();
    AppModelFileOpens(const AppModelFileOpens &) = delete;
    AppModelFileOpens &operator=(const AppModelFileOpens &) = delete;

    int64_t openSeq() const { return m_openSeq; }

    // ---- Opening files in a pane ----
    void openFileInPane(const std::string &url, std::shared_ptr<EditorPane> pane,
                        const std::optional<FileDropIntent> &intent = std::nullopt);
    // Opens the file in a mode ("file", "diff" or "preview"; anything else
    // is "file"); `base` is a raw diff base, used only with "diff".
    void openEditorMode(const std::string &path, const std::string &mode, const std::optional<std::string> &base,
                        std::shared_ptr<EditorPane> pane);
    // An open tab shown in a mode ("file", "diff" or "preview"; anything else
    // is "file"): a document becomes its diff or its preview, a diff or a
    // preview its document's source.
    void showTabInMode(const std::shared_ptr<EditorTab> &tab, const std::string &mode);
    // The pane's current file opened in the next pane (made when there is
    // one pane) in that mode; false when there is no file or no pane.
    bool openModeInOtherPane(const std::string &mode, std::shared_ptr<EditorPane> pane);

    // ---- Files opened into tabs ----
    struct OpenRequest {
        bool newTab = false;
        bool focusAfterLoad = false;
        bool focusEditor = false;
        std::shared_ptr<EditorPane> pane;
        // A file not made yet, in a folder that exists, opens as a new
        // empty document at its path, written on its first save (the
        // command line's opens); otherwise a file that cannot be read opens
        // nothing.
        bool newIfMissing = false;
    };
    // Files asked for while a restore was rebuilding the panes.
    struct DeferredOpen {
        std::string path;
        OpenRequest request;
        std::optional<bool> preview;
        std::function<void()> then;
    };
    // openFile, then `then` once the file shows (or could not be opened).
    void openFileThen(const std::string &path, const OpenRequest &request, std::optional<bool> preview, std::function<void()> then);
    // Runs `action` on a later turn once no file read an open started is
    // on its way (on the next turn when none is): the keyboard asked for
    // the tab in front goes to the tab such an open makes, not to the
    // window as it stood before the file came.
    void afterOpensLand(std::function<void()> action);
    // The files a restore put off, handed over once to be opened.
    std::vector<DeferredOpen> takeOpensAfterRestore() { return std::exchange(m_opensAfterRestore, {}); }
    // Several files at once (a launch or a later `tamb` naming them): each
    // in a tab of its own, in the order given, one after another, however
    // their reads end; one file opens as openFile does. A file not made yet
    // opens as a new empty document (`OpenRequest::newIfMissing`). They
    // come from outside the window, so once they show the keyboard goes to
    // the tab in front, wherever it was in the window (the file tree, a
    // chat), as it does for a file opened from inside.
    void openFiles(const std::vector<std::string> &paths);
    // The open a selection key's repeat makes: after the repeat interval
    // plus 0.03 s (0.06 to 0.25 s); a later call replaces a pending one.
    void openFileDebounced(const std::string &path);
    void cancelDebouncedOpen();

private:
    // The window's shared state and hooks, owned by the model.
    AppModelCore &m_core;
    const AppModelHooks &m_hooks;
    std::unique_ptr<Window> m_window;
    std::vector<DeferredOpen> m_opensAfterRestore;
    void openNextQueuedFile();
    // The files of openFiles not opened yet, and whether one is opening.
    std::vector<std::string> m_queuedOpens;
    bool m_openingQueued = false;
    int64_t m_openSeq = 0;
    // Reads of opened files on their way, and what waits for them.
    int m_openReadsInFlight = 0;
    std::vector<std::function<void()>> m_afterOpensLand;
    void openReadLanded();
    std::shared_ptr<WorkItem> m_debouncedOpenWork;
    void openPlainInPane(const std::string &canon, std::shared_ptr<EditorPane> pane, bool forceSource);
    // `readDate` is the file's date taken before it was read.
    void presentOpenedFile(const std::string &url, std::string text, bool binary, const OpenRequest &request,
                           int64_t sequence, std::optional<bool> preview, std::optional<double> readDate);
    // A diff tab holding `url`'s text, shown again as the file's document
    // (the request's pane's first); false when no diff holds it.
    bool showDiffHoldingFileAsDocument(const std::string &url, const OpenRequest &request);
};

} // namespace tamb
