/*
 * Routes requests to open files and folders to a window that already shows them, or queues them
 * and asks for a new window. serveNewWindow then fills that window from the front of the queue, or
 * from the launch and the saved session when the queue is empty. Requests and their window frames
 * sit in two parallel queues, filled together by enqueueOpen but emptied separately, so each new
 * window has to take one entry from both. Adding or removing a model leads to a save of the window
 * list, which the next launch reads back through sessionRestoreOrder.
 */
#include "shell/MenuRouter.h"

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/SettingsDefaults.h"
#include "workspace-tools/FileNode.h"
#include "workspace/AppModel.h"
#include "workspace/LaunchInputs.h"
#include "workspace/WorkspaceStore.h"

#include <algorithm>
#include <limits>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace tamb::shell {

namespace {

// stat follows links, so a link whose target is gone counts as missing.
bool exists(const std::string &path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// A path that cannot be read is not a directory, which is why openURL treats a path that does not
// exist yet as a file.
bool isDirectory(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool isUntitledKey(const std::string &key) { return key.starts_with(WorkspaceStore::untitledPrefix); }

std::string keyIdentity(const std::string &key) { return isUntitledKey(key) ? key : resolvedPath(key); }

// Whether a stored window holds text that only its record keeps: an
// untitled buffer that is not empty, or a file's unsaved edits.
bool holdsUnsavedWork(const WorkspaceState &state)
{
    // Empty text counts as unsaved work when the tab has a path, since the user may have emptied
    // that file; without a path it is just a blank buffer.
    for (const PersistedTab *tab : state.allTabs())
        if (tab->unsavedFile || (tab->unsaved && (tab->path || !tab->unsaved->empty()))) return true;
    return false;
}

} // namespace

std::string resolvedPath(const std::string &path)
{
    // realpath needs room for PATH_MAX bytes and fails on a path that does not exist, hence the
    // fallback.
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved)) return resolved;
    return AppModel::canonicalURL(path);
}

std::vector<std::string> dedupedWorkspaceKeys(const std::vector<std::string> &keys)
{
    std::set<std::string> seen;
    std::vector<std::string> kept;
    // Only the comparison uses the resolved form; the kept key retains its spelling. With /link
    // pointing to /a, the keys /link, /a, untitled:1 give /link, untitled:1.
    for (const auto &key : keys)
        if (seen.insert(keyIdentity(key)).second) kept.push_back(key);
    return kept;
}

MenuRouter::MenuRouter(Services services) : m_services(services)
{
    // After these defaults no service is null, so the other methods dereference them without
    // checking.
    if (!m_services.defaults) m_services.defaults = &appDefaults();
    if (!m_services.store) m_services.store = &WorkspaceStore::shared();
    if (!m_services.clock) m_services.clock = &Clock::system();
    if (!m_services.mainQueue) m_services.mainQueue = &mainQueue();
}

MenuRouter::~MenuRouter()
{
    *m_alive = false;
    // The scheduled save captures this, so it must not run once the router is gone.
    if (m_sessionPersistWork) m_sessionPersistWork->cancel();
}

// MARK: - Models

void MenuRouter::flipDiffIgnoresWhitespace()
{
    m_services.defaults->setBool("diffIgnoresWhitespace", !boolDefault(*m_services.defaults, "diffIgnoresWhitespace", false));
    // Runs over a copy, so a model added or removed during a reload cannot invalidate the loop.
    for (const auto &each : std::vector(m_models)) each->diffFiles().reloadDiffsForWhitespace();
}

void MenuRouter::addModel(const std::shared_ptr<AppModel> &model)
{
    // Adding a model twice keeps one entry, though the save is scheduled either way.
    if (std::find(m_models.begin(), m_models.end(), model) == m_models.end()) m_models.push_back(model);
    scheduleSessionPersist();
}

void MenuRouter::removeModel(const AppModel &model)
{
    // Matched by address alone. The list may hold the last reference to the model, so it is not
    // used after this line.
    std::erase_if(m_models, [&](const auto &entry) { return entry.get() == &model; });
    // Windows closing during a quit would otherwise shrink the saved list one by one until the
    // next launch had nothing to restore.
    if (m_isTerminating) return;
    if (!m_models.empty()) {
        scheduleSessionPersist();
        return;
    }
    // With the last window gone the list is saved at once instead of after the delay, and the
    // pending save is dropped as redundant. What remains in it is the carried untitled keys.
    if (m_sessionPersistWork) m_sessionPersistWork->cancel();
    m_sessionPersistWork.reset();
    persistSession();
}

void MenuRouter::windowBecameKey(const std::shared_ptr<AppModel> &model)
{
    // A model that is not in the list, such as one already removed, cannot become the current one.
    if (std::find(m_models.begin(), m_models.end(), model) == m_models.end()) return;
    m_model = model;
    model->windowBecameKey();
}

std::vector<std::shared_ptr<AppModel>> MenuRouter::modelsInWindowOrder() const
{
    std::vector<std::pair<int, std::shared_ptr<AppModel>>> ranked;
    for (const auto &model : m_models) {
        // A model without a position ranks last, and the stable sort keeps such models in the
        // order they were added. Positions 2, none, 0 give the third model, then the first, then
        // the second.
        std::optional<int> position = windows.stackPosition ? windows.stackPosition(*model) : std::nullopt;
        ranked.emplace_back(position.value_or(std::numeric_limits<int>::max()), model);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::shared_ptr<AppModel>> ordered;
    for (auto &entry : ranked) ordered.push_back(std::move(entry.second));
    return ordered;
}

std::shared_ptr<AppModel> MenuRouter::modelShowing(const std::string &folder) const
{
    const std::string canonical = AppModel::canonicalURL(folder);
    // Searched front to back, so when several windows show the folder the frontmost one is
    // returned.
    for (const auto &model : modelsInWindowOrder())
        if (model->root() && model->root()->url == canonical) return model;
    return nullptr;
}

// MARK: - Session

std::string MenuRouter::workspaceKey(const AppModel &model)
{
    // This key names the window in the saved list: its folder when it has one, else its untitled
    // key.
    return model.workspaceRoot() ? *model.workspaceRoot() : model.untitledStoreKey();
}

void MenuRouter::setTerminating()
{
    m_isTerminating = true;
    if (m_sessionPersistWork) m_sessionPersistWork->cancel();
    m_sessionPersistWork.reset();
}

void MenuRouter::scheduleSessionPersist()
{
    if (m_isTerminating) return;
    // Each call restarts the wait, so a burst of changes ends in one save: calls at 0 and 400 ms
    // save at about 1400 ms.
    if (m_sessionPersistWork) m_sessionPersistWork->cancel();
    std::weak_ptr<bool> alive = m_alive;
    m_sessionPersistWork = m_services.clock->schedule(persistDelay, *m_services.mainQueue, [this, alive] {
        // Has to come before any member is touched, because this may already be destroyed.
        if (alive.expired()) return;
        m_sessionPersistWork.reset();
        persistSession();
    });
}

bool MenuRouter::hasScheduledPersist() const { return m_sessionPersistWork != nullptr; }

void MenuRouter::persistSession()
{
    std::vector<std::string> keys;
    for (const auto &model : m_models) keys.push_back(workspaceKey(*model));
    // A carried window that is open again is the open window's from now on:
    // closing it forgets it as any window's close does.
    std::erase_if(m_carriedUntitled, [&](const std::string &key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); });
    // Example: with /a and untitled:1 open and untitled:1, untitled:2 carried, the carried list
    // shrinks to untitled:2 and the saved list is /a, untitled:1, untitled:2.
    keys.insert(keys.end(), m_carriedUntitled.begin(), m_carriedUntitled.end());
    m_services.defaults->setStringArray("openWorkspaces", dedupedWorkspaceKeys(keys));
}

void MenuRouter::carryUntitledWorkspaces(const std::vector<std::string> &saved)
{
    // Each call replaces the carried keys instead of adding to them.
    m_carriedUntitled.clear();
    for (const std::string &key : saved)
        if (isUntitledKey(key) && holdsUnsavedWork(m_services.store->state(key, *m_services.defaults))) m_carriedUntitled.push_back(key);
}

// MARK: - Opening

void MenuRouter::enqueueOpen(PendingOpen request)
{
    // The frame is looked up now, and an empty one is pushed for requests that have none, so that
    // both queues keep the same length and order.
    std::optional<WindowRect> frame;
    if (auto *folder = std::get_if<PendingOpen::Folder>(&request.request)) frame = savedWindowFrame(folder->path);
    else if (auto *restore = std::get_if<PendingOpen::RestoreWorkspace>(&request.request)) frame = savedWindowFrame(restore->key);
    m_pendingOpens.push_back(std::move(request));
    m_pendingFrames.push_back(frame);
}

std::optional<WindowRect> MenuRouter::takePendingFrame()
{
    // No value means either an empty queue or a request without a usable saved frame; the caller
    // cannot tell which.
    if (m_pendingFrames.empty()) return std::nullopt;
    std::optional<WindowRect> frame = m_pendingFrames.front();
    m_pendingFrames.erase(m_pendingFrames.begin());
    return frame;
}

void MenuRouter::openURL(const std::string &path)
{
    const std::string canonical = AppModel::canonicalURL(path);
    if (isDirectory(canonical)) {
        openFolderURL(canonical);
        return;
    }
    // The frontmost window whose workspace holds the file gets it.
    for (const auto &model : modelsInWindowOrder()) {
        if (!model->isInWorkspace(canonical)) continue;
        bringWindowToFront(*model);
        model->fileOpens().openFiles({canonical});
        return;
    }
    // Queued before the window is asked for, since the factory may serve the new window before it
    // returns.
    enqueueOpen({PendingOpen::File{canonical}});
    if (openNewWindow) openNewWindow();
}

void MenuRouter::openURLs(const std::vector<std::string> &paths)
{
    if (paths.size() == 1) return openURL(paths.front());
    std::vector<std::pair<std::shared_ptr<AppModel>, std::vector<std::string>>> shown; // by window, in order
    std::vector<std::string> loose;
    const auto isIn = [](const std::string &file, const std::string &folder) {
        const std::string root = AppModel::canonicalURL(folder);
        // The closing slash keeps /a/bc out of the folder /a/b, and the root folder / does not get
        // a second one.
        return file.starts_with(root.ends_with("/") ? root : root + "/");
    };
    for (const std::string &path : paths) {
        const std::string canonical = AppModel::canonicalURL(path);
        // Folders are opened during the sorting, so a file named after its folder in the same call
        // can find that folder's window or its queued request.
        if (isDirectory(canonical)) {
            openFolderURL(canonical);
            continue;
        }
        std::shared_ptr<AppModel> holder;
        for (const auto &model : modelsInWindowOrder())
            if (model->isInWorkspace(canonical)) {
                holder = model;
                break;
            }
        if (holder) {
            // Files are grouped by window, so each window comes forward once and receives its
            // files in a single call.
            auto entry = std::find_if(shown.begin(), shown.end(), [&](const auto &each) { return each.first == holder; });
            if (entry == shown.end()) entry = shown.insert(shown.end(), {holder, {}});
            entry->second.push_back(canonical);
            continue;
        }
        // The window of a folder still on its way takes the file once it shows.
        PendingOpen::Folder *coming = nullptr;
        // There is no break: when several queued folders contain the file, the one queued last
        // takes it.
        for (PendingOpen &pending : m_pendingOpens)
            if (auto *folder = std::get_if<PendingOpen::Folder>(&pending.request); folder && isIn(canonical, folder->path))
                coming = folder;
        if (coming) coming->files.push_back(canonical);
        else loose.push_back(canonical);
    }
    for (auto &[model, files] : shown) {
        bringWindowToFront(*model);
        model->fileOpens().openFiles(files);
    }
    if (loose.empty()) return;
    // The first file becomes the path and the rest go into more: a, b, c gives a with b and c
    // behind it. The check above guarantees a first file.
    PendingOpen::File request{loose.front()};
    request.more.assign(loose.begin() + 1, loose.end());
    enqueueOpen({std::move(request)});
    if (openNewWindow) openNewWindow();
}

void MenuRouter::openFolderURL(const std::string &path, Target target)
{
    const std::string canonical = AppModel::canonicalURL(path);
    if (focusExistingWindow(canonical)) return;
    // Reusing an empty current window is only done without a preference; Target::NewWindow skips
    // it and always queues.
    if (target == Target::NoPreference) {
        if (auto current = model(); current && current->isEmptyWindow()) {
            openFolderRestoring(*current, canonical);
            bringWindowToFront(*current);
            return;
        }
    }
    enqueueOpen({PendingOpen::Folder{canonical}});
    if (openNewWindow) openNewWindow();
}

// Replaces the workspace of the given window instead of opening another, unless the folder is
// already open or queued. The window's key changes while the list of models does not, so the save
// is scheduled here.
void MenuRouter::openFolderURL(const std::string &path, AppModel &target)
{
    const std::string canonical = AppModel::canonicalURL(path);
    if (focusExistingWindow(canonical)) return;
    target.switchWorkspace(canonical);
    bringWindowToFront(target);
    scheduleSessionPersist();
}

// True means that the folder needs no further opening. For a queued request nothing is raised, but
// the caller still stops, so opening a folder twice in quick succession does not make two windows.
bool MenuRouter::focusExistingWindow(const std::string &folder)
{
    const std::string canonical = AppModel::canonicalURL(folder);
    if (auto showing = modelShowing(canonical)) {
        bringWindowToFront(*showing);
        return true;
    }
    for (const auto &pending : m_pendingOpens) {
        if (auto *request = std::get_if<PendingOpen::Folder>(&pending.request)) {
            if (AppModel::canonicalURL(request->path) == canonical) return true;
        } else if (auto *restore = std::get_if<PendingOpen::RestoreWorkspace>(&pending.request)) {
            // An untitled key is not a path, so it is never compared with a folder.
            if (!isUntitledKey(restore->key) && AppModel::canonicalURL(restore->key) == canonical) return true;
        }
    }
    return false;
}

void MenuRouter::bringWindowToFront(AppModel &model)
{
    if (windows.bringToFront) windows.bringToFront(model);
    if (windows.activate) windows.activate();
    std::weak_ptr<AppModel> weak = model.weak_from_this();
    std::weak_ptr<bool> alive = m_alive;
    // Raised a second time on a later turn of the main queue, so that the window also ends up in
    // front of whatever the rest of the current turn orders forward. Both references are weak
    // because the model or the router may be gone by then.
    m_services.mainQueue->async([this, weak, alive] {
        auto strong = weak.lock();
        if (!strong || alive.expired()) return;
        if (windows.bringToFront) windows.bringToFront(*strong);
    });
}

void MenuRouter::focusRootIfRequested(AppModel &model)
{
    if (!m_focusRootOnRestore || !model.root() || model.root()->url != *m_focusRootOnRestore) return;
    // The request works once: cleared here, it cannot raise a window that shows the same folder
    // later.
    m_focusRootOnRestore.reset();
    std::weak_ptr<AppModel> weak = model.weak_from_this();
    std::weak_ptr<bool> alive = m_alive;
    m_services.mainQueue->async([this, weak, alive] {
        if (auto strong = weak.lock(); strong && !alive.expired()) bringWindowToFront(*strong);
    });
}

// MARK: - A new window's content

void MenuRouter::openFolderRestoring(AppModel &model, const std::string &path)
{
    // The folder's remembered tabs come back through the restore, which
    // also ends the restoring state; until it does, nothing is saved.
    model.setRestoring(true);
    // When the folder does not open, no restore will run to end the restoring state, so it is
    // ended here; otherwise the window would stay unsaved.
    if (model.openFolder(path)) model.persistence().beginRestore();
    else model.setRestoring(false);
}

void MenuRouter::showEmptyWindow(AppModel &model)
{
    // restoreLastWorkspace with no key collapses the sidebar, adds an
    // untitled document and focuses the editor.
    model.persistence().restoreLastWorkspace("");
}

void MenuRouter::serveNewWindow(const std::shared_ptr<AppModel> &model, const LaunchInputs &launch)
{
    if (!m_pendingOpens.empty()) {
        // Taken out of the queue before it is served, because serving may queue further requests
        // and move the vector's elements.
        PendingOpen request = std::move(m_pendingOpens.front());
        m_pendingOpens.erase(m_pendingOpens.begin());
        std::visit(
            [&](auto &value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, PendingOpen::Folder>) {
                    openFolderRestoring(*model, value.path);
                    // Opened after the restore has been started, in addition to the folder's
                    // stored tabs.
                    if (!value.files.empty()) model->fileOpens().openFiles(value.files);
                } else if constexpr (std::is_same_v<T, PendingOpen::File>) {
                    model->sidebar().collapseSidebar();
                    std::vector<std::string> files{value.path};
                    files.insert(files.end(), value.more.begin(), value.more.end());
                    model->fileOpens().openFiles(files);
                } else if constexpr (std::is_same_v<T, PendingOpen::UtilityTab>) {
                    model->sidebar().collapseSidebar();
                    if (value.terminal) model->panesAndTabs().addTerminalTab();
                    else model->panesAndTabs().newAssistantTab();
                    model->persistence().persistTabs();
                } else if constexpr (std::is_same_v<T, PendingOpen::RestoreWorkspace>) {
                    model->persistence().restoreLastWorkspace(value.key);
                } else if constexpr (std::is_same_v<T, PendingOpen::EmptyBuffer>) {
                    showEmptyWindow(*model);
                } else {
                    // This branch is RestoreLast; with no stored folder the empty key leads to an
                    // empty window.
                    model->persistence().restoreLastWorkspace(m_services.defaults->string("lastRootPath").value_or(""));
                }
            },
            request.request);
        return;
    }

    // True means that the launch inputs have filled the window, so the saved session is left
    // alone.
    if (model->handleLaunch(launch)) return;
    if (launch.restoreDisabled || m_didStartSessionRestore) {
        showEmptyWindow(*model);
        return;
    }
    // Set before more windows are requested below, so none of them can start a second restore.
    m_didStartSessionRestore = true;
    const std::vector<std::string> order = sessionRestoreOrder();
    if (!order.empty()) {
        // Recorded before the first restore, because this window may be the one to focus.
        m_focusRootOnRestore = m_services.defaults->string("lastRootPath").value_or("");
        model->persistence().restoreLastWorkspace(order.front());
        focusRootIfRequested(*model);
        for (size_t i = 1; i < order.size(); ++i) {
            // This window takes the first key; each further key is queued and gets a window of its
            // own.
            enqueueOpen({PendingOpen::RestoreWorkspace{order[i]}});
            if (openNewWindow) openNewWindow();
        }
        return;
    }
    const std::string last = m_services.defaults->string("lastRootPath").value_or("");
    if (!last.empty() && !exists(last)) {
        // The folder is gone: forget it, but keep the window, so that a
        // launch never ends with nothing on screen.
        m_services.defaults->setString("lastRootPath", "");
        showEmptyWindow(*model);
        return;
    }
    // A stored list that yields nothing means there is no window to bring back, so the last folder
    // is not reopened. Only when no list was ever stored does the last folder stand in for it.
    if (m_services.defaults->hasStoredValue("openWorkspaces")) model->persistence().restoreLastWorkspace("");
    else model->persistence().restoreLastWorkspace(last);
}

// MARK: - The saved session

std::vector<std::string> MenuRouter::savedOpenWorkspaces()
{
    const std::vector<std::string> stored =
        dedupedWorkspaceKeys(m_services.defaults->stringArray("openWorkspaces").value_or(std::vector<std::string>{}));
    std::vector<std::string> kept;
    for (const auto &key : stored) {
        // An untitled window is worth restoring while its record has at least one tab, a folder
        // while it still exists as a directory.
        const bool keep = isUntitledKey(key) ? !m_services.store->state(key, *m_services.defaults).allTabs().empty()
                                             : isDirectory(key);
        if (keep) kept.push_back(key);
    }
    // Reading also cleans the stored list, but only when this filter dropped a key; repeated keys
    // alone do not cause a write.
    if (kept.size() != stored.size()) m_services.defaults->setStringArray("openWorkspaces", kept);
    return kept;
}

std::vector<std::string> MenuRouter::sessionRestoreOrder()
{
    std::vector<std::string> keys = savedOpenWorkspaces();
    if (keys.size() < 2) return keys;
    const std::string last = m_services.defaults->string("lastRootPath").value_or("");
    auto found = std::find(keys.begin(), keys.end(), last);
    // Moves the last used folder to the end, so its window is requested last: A, B, C with B last
    // used becomes A, C, B. If it is not in the list, the order stays.
    if (found != keys.end()) std::rotate(found, found + 1, keys.end());
    return keys;
}

std::optional<WindowRect> MenuRouter::savedWindowFrame(const std::string &key)
{
    const WorkspaceState state = m_services.store->state(key, *m_services.defaults);
    if (!state.windowFrame) return std::nullopt;
    std::optional<WindowRect> frame = WindowRect::parse(*state.windowFrame);
    if (!frame) return std::nullopt;
    frame = frame->roundedOutward();
    // Tested after rounding, and both sides must reach the minimum: 640 by 150 is refused, and the
    // window then has no saved frame.
    if (frame->width < minimumFrameSide || frame->height < minimumFrameSide) return std::nullopt;
    return frame;
}

// Follows the same choices as the session part of serveNewWindow, so that the frame belongs to the
// workspace the first window will restore. A change to the order of choices there has to be made
// here too.
std::optional<WindowRect> MenuRouter::launchWindowFrame(bool restoreDisabled)
{
    if (restoreDisabled) return std::nullopt;
    const std::vector<std::string> order = sessionRestoreOrder();
    if (!order.empty()) return savedWindowFrame(order.front());
    if (m_services.defaults->hasStoredValue("openWorkspaces")) return std::nullopt;
    const std::string last = m_services.defaults->string("lastRootPath").value_or("");
    if (last.empty() || !exists(last)) return std::nullopt;
    return savedWindowFrame(last);
}

} // namespace tamb::shell
