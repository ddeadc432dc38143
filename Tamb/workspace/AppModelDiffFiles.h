#pragma once

// What the window's diff tabs show of their files: the one load path of a
// diff (git off the main thread, the shared cache of commit diffs, the
// whole-file colouring), the whitespace setting and the staging side, the
// browsing tab re-pointed from change to change, hidden context revealed,
// and a closed diff built again. Its bodies are in AppModelDiffLoad.cpp and
// AppModelDiffTabs.cpp. It sees the window through its own face.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editor/model/EditorTab.h"
#include "git/diff/DiffExpansion.h"
#include "git/diff/DiffSyntaxColoring.h"

namespace tamb {

struct AppModelCore;
struct AppModelHooks;
struct DiffOldSpans;
class EditorPane;
struct SyntaxTheme;
class WorkItem;

class AppModelDiffFiles {
public:
    // What the diff tabs ask of their window: the panes that hold them, the
    // tabs they select and insert, the file a diff turns back into, the
    // re-diffs of edited buffers and the store. The model answers.
    class Window {
    public:
        virtual ~Window() = default;
        // Held weakly by the loads and colourings on their way: none lands
        // once the window is gone.
        virtual std::weak_ptr<void> lifetime() = 0;
        // `action` runs `delay` from now, unless a later call for the same
        // slot puts it off, and never once the window is gone.
        virtual void debounce(std::shared_ptr<WorkItem> &slot, std::chrono::milliseconds delay,
                              std::function<void()> action) = 0;
        virtual std::shared_ptr<EditorPane> pane(const Uuid &id) const = 0;
        virtual std::shared_ptr<EditorPane> paneContaining(const EditorTab &tab) const = 0;
        virtual std::shared_ptr<EditorPane> activePane() const = 0;
        virtual std::shared_ptr<EditorPane> activeDocumentPane() const = 0;
        virtual void selectTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab, bool focus) = 0;
        virtual void insertTab(const std::shared_ptr<EditorPane> &pane, const std::shared_ptr<EditorTab> &tab) = 0;
        // A reopened tab in `target` takes the keyboard as Reopen Closed Tab
        // gives it.
        virtual void takeKeyboardForReopened(const std::shared_ptr<EditorPane> &target, const std::shared_ptr<EditorTab> &tab) = 0;
        // The file itself in a new tab of `pane`, its editor taking the
        // keyboard once it has loaded.
        virtual void openFileForReopen(const std::string &path, const std::shared_ptr<EditorPane> &pane) = 0;
        virtual std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
        tabsShowing(const std::string &url) const = 0;
        virtual void morphDiffToDocument(std::shared_ptr<EditorTab> tab) = 0;
        virtual void rereadDiffBase(const std::shared_ptr<EditorTab> &tab) = 0;
        virtual void scheduleRediff(const std::shared_ptr<EditorTab> &tab) = 0;
        virtual void persistTabs() = 0;
    };

    // `hooks` are the window's own, shared with its other pieces.
    AppModelDiffFiles(AppModelCore &core, const AppModelHooks &hooks, std::unique_ptr<Window> window);
    ~AppModelDiffFiles();
    AppModelDiffFiles(const AppModelDiffFiles &) = delete;
    AppModelDiffFiles &operator=(const AppModelDiffFiles &) = delete;

    // The diff of a file against a base in the pane: its existing tab
    // selected, else a new diff tab; either loads (hooks.loadDiff).
    std::shared_ptr<EditorTab> openDiff(const DiffSpec &requested, std::shared_ptr<EditorPane> pane);
    // Loads what a diff tab shows from what it compares and returns at
    // once: git runs on the subprocess queue and only the tab's newest load
    // lands. A commit diff already shown loads nothing, and one loaded
    // before in any window comes from the shared diff cache. A file without
    // changes against the staging area, HEAD, a branch or a commit turns
    // the tab back into the file; against one staging side it stays an
    // empty diff; a failed load shows an empty diff against "HEAD". A
    // buffer the user edited in the tab is never replaced by a load.
    void loadDiff(const std::shared_ptr<EditorTab> &tab);
    // Fills an editable diff tab's own buffer of its file, once, from a
    // loaded document: unsaved edits of the file in another tab come
    // along, else the document's new side.
    void loadDiffBuffer(const std::shared_ptr<EditorTab> &tab, const DiffDocument &document);
    // Colours both whole texts of a landed diff on the compute queue and
    // puts the result on the tab unless a newer load of it started (and,
    // for a commit diff, into the shared cache in any case).
    void startWholeFileColouring(const std::shared_ptr<EditorTab> &tab, std::shared_ptr<const DiffOldSpans> oldSpans,
                                 std::shared_ptr<const DiffDocument> document, std::string themeToken, bool dark,
                                 const DiffSpec &compared, const SyntaxTheme &theme, std::optional<std::string> cacheKey,
                                 int generation);
    // Loads and colours (shown rows) a commit diff into the shared cache
    // ahead of its opening, unless the cache holds it. Off the main thread.
    static void prewarmDiffLoad(const std::string &key, const DiffSpec &compared, bool ignoresWhitespace, bool dark,
                                const std::string &themeToken, const SyntaxTheme &theme);
    // The repository browser's prefetch of a commit diff it is about to
    // show: queued behind every other git read, and only for a commit base
    // the cache does not hold yet; true when it queued the load.
    bool prewarmCommitDiff(const DiffSpec &compared);
    // The shared diff cache's key of a diff: the base's raw value, "|", the
    // file's path, "|", and "w" when whitespace is ignored.
    static std::string diffCacheKey(const DiffSpec &compared, bool ignoresWhitespace);
    // The stored "diffIgnoresWhitespace".
    bool diffIgnoresWhitespace() const;
    // After the whitespace setting changed: every diff tab forgets what it
    // loaded (commit diffs included), and the active ones load again; the
    // others load when they are next shown.
    void reloadDiffsForWhitespace();
    // The staging side a diff tab shows: the side its base names, else for
    // a staging diff the side its document records (unstaged without one);
    // none for diffs against a branch, a commit or HEAD.
    static std::optional<StagingSide> diffStagingSide(const EditorTab &tab);
    // Shows the other staging side of a staged or unstaged diff: the tab's
    // base becomes that side and the tab loads again.
    void setDiffStagingSide(const std::shared_ptr<EditorTab> &tab, StagingSide side);
    // The working-tree diff of a file (against staging): a tab anywhere that
    // shows it is selected; else one clean browsing diff tab is re-pointed
    // at it (the last one opened, else the first of the active pane or any
    // pane), unless `newTab` asks for a tab of its own.
    void openChangeDiff(const std::string &url, bool newTab);
    // A diff tab that may be re-pointed at another file: made as a diff, in
    // a pane, without unsaved edits.
    bool isReusableDiffTab(const EditorTab &tab) const;
    // A re-pointed tab whose new diff has not landed stops showing the old
    // one (run 0.2 s after the re-pointing).
    void clearStaleDiff(const std::shared_ptr<EditorTab> &tab);
    static constexpr std::chrono::milliseconds kStaleDiffDelay{200};
    // A load landed: the pending clearing of a stale diff is not needed.
    void cancelStaleDiffClearing();
    // Reveals hidden context of a diff tab: `hidden` (closed new-side lines)
    // in the direction asked, at most 20 lines unless all are asked for.
    // direction: 0 all, 1 up (the lines next to the rows below), 2 down.
    void expandDiff(const std::shared_ptr<EditorTab> &tab, std::pair<int, int> hidden, int direction);
    // Loads a diff tab whose last load failed again, commit diffs included.
    void retryDiffLoad(const std::shared_ptr<EditorTab> &tab);
    // One expander of the view: the view is told first (it keeps the line
    // next to the gap in place), then its gap is revealed.
    void expandDiff(const std::shared_ptr<EditorTab> &tab, const DiffExpansion::Expander &expander);
    // Reopening a closed diff: its document is built and coloured off the
    // main thread, then a diff tab shows it (the plain file when it no
    // longer differs).
    void reopenDiff(const DiffSpec &compared, const std::shared_ptr<EditorPane> &target);

private:
    void installReopenedDiff(const DiffSpec &compared, const std::shared_ptr<EditorPane> &target,
                             std::shared_ptr<const DiffDocument> document,
                             std::shared_ptr<const DiffSyntaxColoring::Precomputed> spans);

    // The window's shared state and hooks, owned by the model.
    AppModelCore &m_core;
    const AppModelHooks &m_hooks;
    std::unique_ptr<Window> m_window;
    // The diff tab last opened or selected for a change, and the work that
    // clears a re-pointed tab's stale diff.
    std::weak_ptr<EditorTab> m_lastDiffTab;
    std::shared_ptr<WorkItem> m_diffPlaceholderWork;
};

} // namespace tamb
