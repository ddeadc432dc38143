#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "workspace/LaunchInputs.h"
#include "workspace/WindowFrame.h"

namespace tamb {
class AppModel;
class Clock;
class DefaultsStore;
class DispatchQueue;
class WorkItem;
class WorkspaceStore;
} // namespace tamb

namespace tamb::shell {

// An open request waiting for the next workspace window.
struct PendingOpen {
    // `files`: files in the folder to open once it shows, in this order.
    struct Folder {
        std::string path;
        std::vector<std::string> files = {};
    };
    // `more`: the files to open after it in the same window, in this order.
    struct File {
        std::string path;
        std::vector<std::string> more = {};
    };
    struct UtilityTab { bool terminal = true; };
    struct RestoreWorkspace { std::string key; };
    struct EmptyBuffer {};
    struct RestoreLast {};
    std::variant<Folder, File, UtilityTab, RestoreWorkspace, EmptyBuffer, RestoreLast> request;
};

// Removes repeated workspace keys, keeping the first: "untitled:" keys
// compare as they are, folder paths after resolving links.

std::vector<std::string> dedupedWorkspaceKeys(const std::vector<std::string> &keys);

// `path` with every link resolved when it exists, else its canonical form.
std::string resolvedPath(const std::string &path);

// The keeper of the application-level state no window owns: the models of
// the open windows, the current one, the open requests waiting for a new
// window, and the saved list of open windows ("openWorkspaces"). Plain C++
// over the window models; what it needs of the windows comes through
// `Windows`. Main thread only.
class MenuRouter {
public:
    struct Services {
        DefaultsStore *defaults = nullptr;   // null: the application's
        WorkspaceStore *store = nullptr;     // null: the shared store
        Clock *clock = nullptr;              // null: the system clock
        DispatchQueue *mainQueue = nullptr;  // null: the main thread
    };

    // What the router asks of the windows; each may be left empty.
    struct Windows {
        // Brings the model's window to the front and makes it active.
        std::function<void(AppModel &)> bringToFront;
        // Closes the model's window; false when it has none yet.
        std::function<bool(AppModel &)> close;
        // The model's place in the front-to-back order (0 is front); none
        // without a window.
        std::function<std::optional<int>(const AppModel &)> stackPosition;
        // The application is being activated (a restore, an open).
        std::function<void()> activate;
    };

    static constexpr std::chrono::milliseconds persistDelay{1000};
    static constexpr double minimumFrameSide = 200;

    explicit MenuRouter(Services services);
    ~MenuRouter();
    MenuRouter(const MenuRouter &) = delete;
    MenuRouter &operator=(const MenuRouter &) = delete;

    Windows windows;
    // The new-window factory; while unset, requests stay queued.
    std::function<void()> openNewWindow;
    // Asks the user for folders and opens each with openURL.
    std::function<void()> runOpenPanel;

    // ---- Models ----
    std::shared_ptr<AppModel> model() const { return m_model.lock(); }
    void setModel(const std::shared_ptr<AppModel> &model) { m_model = model; }
    const std::vector<std::shared_ptr<AppModel>> &models() const { return m_models; }
    void addModel(const std::shared_ptr<AppModel> &model);
    // Flips "diffIgnoresWhitespace"; every window's diffs compare again.
    void flipDiffIgnoresWhitespace();
    void removeModel(const AppModel &model);
    // A workspace window became active: it becomes the current model.
    void windowBecameKey(const std::shared_ptr<AppModel> &model);
    std::vector<std::shared_ptr<AppModel>> modelsInWindowOrder() const;
    std::shared_ptr<AppModel> modelShowing(const std::string &folder) const;

    // ---- Session ----
    bool isTerminating() const { return m_isTerminating; }
    // From now on no debounced save runs and closing windows saves nothing.
    void setTerminating();
    void scheduleSessionPersist();
    // Writes "openWorkspaces": the open windows' keys, then the carried
    // untitled keys that no open window holds.
    void persistSession();
    // The untitled windows of the saved list (`saved`, as the launch read
    // it) that hold unsaved text stay in the list until they are open
    // again: a launch that opens a path instead of the saved session, or no
    // session at all, neither shows nor forgets them, so their text is
    // still there for the next launch that restores the session. One with
    // nothing unsaved (an empty buffer, saved files, a terminal, a chat,
    // or only a file a `tamb -w` waited on, which is never stored) is not
    // carried: launches with a path would otherwise pile them up.
    void carryUntitledWorkspaces(const std::vector<std::string> &saved);
    bool hasScheduledPersist() const;

    // ---- Opening ----
    void enqueueOpen(PendingOpen request);
    std::optional<WindowRect> takePendingFrame();
    const std::vector<PendingOpen> &pendingOpens() const { return m_pendingOpens; }
    // A folder opens as a workspace; a file in the window whose folder
    // holds it, else in a new window. A file not made yet, in a folder
    // that exists, opens as a new empty document at its path.
    void openURL(const std::string &path);
    // Several paths (a launch or a later `tamb` naming them), each in the
    // order given: folders as openURL opens them; files each in a tab of
    // their own, in the window whose folder holds them (one on its way
    // included), and those no window holds together in one new window.
    void openURLs(const std::vector<std::string> &paths);
    enum class Target { NoPreference, NewWindow };
    void openFolderURL(const std::string &path, Target target = Target::NoPreference);
    void openFolderURL(const std::string &path, AppModel &target);
    bool focusExistingWindow(const std::string &folder);
    void bringWindowToFront(AppModel &model);
    void focusRootIfRequested(AppModel &model);

    // ---- A new window's content ----
    // Serves the first queued request in `model`'s window; with none queued,
    // runs the launch: the launch inputs, else the restore of the previous
    // session (once per process), else an empty window.
    void serveNewWindow(const std::shared_ptr<AppModel> &model, const LaunchInputs &launch);
    bool didStartSessionRestore() const { return m_didStartSessionRestore; }
    const std::optional<std::string> &focusRootOnRestore() const { return m_focusRootOnRestore; }

    // ---- The saved session ----
    std::vector<std::string> savedOpenWorkspaces();
    std::vector<std::string> sessionRestoreOrder();
    std::optional<WindowRect> savedWindowFrame(const std::string &key);
    std::optional<WindowRect> launchWindowFrame(bool restoreDisabled);

    DefaultsStore &defaults() const { return *m_services.defaults; }
    WorkspaceStore &store() const { return *m_services.store; }

private:
    static std::string workspaceKey(const AppModel &model);
    // Opens `path` in `model` as a restore: its stored tabs come back.
    static void openFolderRestoring(AppModel &model, const std::string &path);
    void showEmptyWindow(AppModel &model);

    Services m_services;
    std::weak_ptr<AppModel> m_model;
    std::vector<std::shared_ptr<AppModel>> m_models;
    std::vector<PendingOpen> m_pendingOpens;
    std::vector<std::optional<WindowRect>> m_pendingFrames;
    bool m_didStartSessionRestore = false;
    std::optional<std::string> m_focusRootOnRestore;
    std::shared_ptr<WorkItem> m_sessionPersistWork;
    std::vector<std::string> m_carriedUntitled;
    bool m_isTerminating = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tamb::shell
