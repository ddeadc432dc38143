// Keeping the window's WorkspaceState current in the workspace store: tab
// snapshots, unsaved buffers, view states, the expanded folders and the
// window frame, the flush at quit, and closing a window that has no folder.

#include "workspace/AppModel.h"

#include <algorithm>
#include <functional>

#include "editor/model/TabContent.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "workspace/UnsavedBufferStore.h"
#include "workspace-tools/FileNode.h"
#include "workspace/WorkspaceStore.h"
#include "foundation/LineUtilities.h"

namespace tamb {

AppModelPersistence::AppModelPersistence(AppModelCore &core, const std::shared_ptr<WorkspaceChats> &chats,
                                         const AppModelHooks &hooks, std::unique_ptr<Window> window)
    : m_core(core), m_chats(chats), m_hooks(hooks), m_window(std::move(window))
{
}

AppModelPersistence::~AppModelPersistence() = default;

void AppModel::saveState()
{
    m_core.services.store->save(m_core.workspace, storeKey(), *m_core.services.defaults);
}

void AppModelPersistence::saveWorkspaceState() { m_window->saveState(); }

void AppModelPersistence::saveWorkspaceStateSoon()
{
    m_window->debounce(m_saveSidebarWork, std::chrono::milliseconds(1000), [this] { saveWorkspaceState(); });
}

namespace {

// What the window says of a stored state it could not read whole.
std::string unreadableStateMessage(const WorkspaceStore::DecodeFailure &failure)
{
    const std::string kept = failure.setAsidePath ? "the whole saved state was kept as " + *failure.setAsidePath
                                                  : "the saved state is kept as it was in the settings";
    if (failure.workspaceKey.empty())
        return "Couldn\u2019t restore the windows\u2019 saved states: they could not be read, and " + kept + ".";
    if (!failure.salvaged)
        return "Couldn\u2019t restore this window: its saved state could not be read, and " + kept + ".";
    const size_t tabs = size_t(std::count_if(failure.leftOut.begin(), failure.leftOut.end(),
                                             [](const WorkspaceState::LeftOut &part) { return part.isTab(); }));
    const std::string what = tabs == 1  ? "1 tab"
                             : tabs > 1 ? std::to_string(tabs) + " tabs"
                                        : "all of this window";
    return "Couldn\u2019t restore " + what + (tabs ? " of this window" : "") +
           ": part of its saved state could not be read. What could be read is back, and " + kept + ".";
}

std::vector<std::string> pathComponents(const std::string &path)
{
    std::vector<std::string> components;
    for (std::string_view component : nonEmptyParts(path, '/')) components.emplace_back(component);
    return components;
}

// Characters, as the stored folders are ordered by: Unicode scalars.
size_t scalarCount(const std::string &text)
{
    size_t count = 0;
    for (unsigned char byte : text) count += (byte & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

} // namespace

void AppModelPersistence::reportUnreadableState(const std::string &key)
{
    for (const WorkspaceStore::DecodeFailure &failure : m_core.services.store->failuresToReport(key))
        m_window->setWarning(EditorWarning::make(unreadableStateMessage(failure)));
}

void AppModelPersistence::persistTabs()
{
    m_window->refreshMirroredPaths();
    if (m_hooks.watchOpenFiles) m_hooks.watchOpenFiles(m_window->openFilePaths());
    m_window->syncOpenFileWatches();
    if (m_core.restoring) return;
    m_unsavedEditsSince.reset(); // every edit so far goes to the store now
    for (const auto &candidate : m_core.panes) candidate->saveActiveTabState(true);
    noteUnsavedWriteFailures();

    std::vector<PersistedPane> stored;
    stored.reserve(m_core.panes.size());
    for (const auto &candidate : m_core.panes) stored.push_back(persistedPane(*candidate));
    m_core.workspace.panes = std::move(stored);
    for (const auto &candidate : m_core.panes) candidate->releasePersistedTabText(UnsavedBufferStore::inlineLimit);

    int64_t activeIndex = 0;
    for (size_t i = 0; i < m_core.panes.size(); ++i)
        if (m_core.panes[i]->id == m_core.activePaneID) activeIndex = int64_t(i);
    m_core.workspace.activePaneIndex = activeIndex;

    m_core.workspace.layout = PersistedLayout::fromPaneLayout(m_core.layout, [this](const Uuid &id) -> int64_t {
        for (size_t i = 0; i < m_core.panes.size(); ++i)
            if (m_core.panes[i]->id == id) return int64_t(i);
        return 0;
    });
    if (const auto *split = m_core.layout.asSplit()) {
        m_core.workspace.splitOrientation = std::string(rawName(split->axis));
        m_core.workspace.editorSplitFraction =
            split->weights.empty() ? std::nullopt : std::optional<double>(split->weights.front());
    }
    m_core.workspace.terminalVisible = false;
    m_core.workspace.terminalHeight.reset();
    m_core.workspace.assistantTabOpen = false;
    m_core.workspace.bottomPane.reset();
    m_core.workspace.activePaneIsBottom = false;
    m_window->saveState();
}

void AppModelPersistence::persistAssistantSessions()
{
    if (m_core.restoring) return;
    if (m_chats) {
        m_core.workspace.assistantHistory = m_chats->history();
        auto bookmarks = m_chats->bookmarks();
        std::sort(bookmarks.begin(), bookmarks.end());
        m_core.workspace.assistantBookmarks = std::move(bookmarks);
        m_core.workspace.assistantTaskWorktree = m_chats->taskWorktree();
    }
    bool holdsChat = false;
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs()) holdsChat |= t->kind == TabKind::Assistant;
    if (holdsChat) {
        for (const auto &candidate : m_core.panes) candidate->saveActiveTabState(true);
        std::vector<PersistedPane> stored;
        for (const auto &candidate : m_core.panes) stored.push_back(persistedPane(*candidate));
        m_core.workspace.panes = std::move(stored);
        for (const auto &candidate : m_core.panes) candidate->releasePersistedTabText(UnsavedBufferStore::inlineLimit);
    }
    m_window->saveState();
}

void AppModelPersistence::noteUnsavedWriteFailures()
{
    // A text whose write failed on the store's queue is stored again now,
    // on this thread, so a second failure keeps it inline instead.
    const std::vector<UnsavedBufferStore::WriteFailure> failures = m_core.services.buffers->takeWriteFailures();
    if (failures.empty()) return;
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs())
            for (const auto &failure : failures)
                if (t->unsavedRef == failure.key) t->unsavedSignature.reset();
}

PersistedPane AppModelPersistence::persistedPane(const EditorPane &source)
{
    PersistedPane stored;
    size_t keptBeforeActive = 0;
    bool sawActive = false;
    for (const auto &t : source.tabs()) {
        if (source.isActive(*t)) sawActive = true;
        if (t->transient) continue;
        // A file a waiting `tamb -w` holds is the command's, not the
        // window's: once Tamb ends the wait is over, so no later launch
        // brings the tab back (nor, when it was all the window held, the
        // window). One with edits not yet saved is kept, so that a crash
        // loses none of them.
        if (m_hooks.heldByWait && t->kind == TabKind::Document)
            if (const std::optional<std::string> url = source.urlForTab(*t); url && m_hooks.heldByWait(*url)) {
                const bool edited = source.isActive(*t) ? source.isDirty() : t->isDirty();
                if (!edited) continue;
            }
        if (!sawActive) ++keptBeforeActive;
        stored.openTabs.push_back(persistedTab(*t, source));
    }
    if (!stored.openTabs.empty() && source.activeTab())
        stored.activeTabIndex = int64_t(std::min(keptBeforeActive, stored.openTabs.size() - 1));
    return stored;
}

PersistedTab AppModelPersistence::persistedTab(EditorTab &tab, const EditorPane &source)
{
    PersistedTab stored;
    if (tab.kind == TabKind::Diff) {
        if (tab.diffSpec) stored.path = tab.diffSpec->url;
    } else {
        stored.path = source.urlForTab(tab);
    }
    auto [unsaved, unsavedFile] = persistUnsavedBuffer(tab);
    stored.unsaved = std::move(unsaved);
    stored.unsavedFile = std::move(unsavedFile);
    // The file as the unsaved edits found it: a restore that finds it
    // otherwise knows another program changed it meanwhile.
    if (stored.holdsUnsavedText() && !tab.isUntitled && tab.lastModDate) {
        stored.unsavedBaseDate = tab.lastModDate;
        if (!tab.savedText.isHeld()) stored.unsavedBaseSize = int64_t(tab.savedText.size());
    }
    stored.languageOverride = tab.languageOverride;
    if (tab.colouringHeld) stored.colouringHeld = true;
    if (tab.kind != TabKind::Document) stored.kind = std::string(rawName(tab.kind));
    if (tab.kind == TabKind::Terminal && tab.terminalSession) {
        const auto &session = *tab.terminalSession;
        stored.terminalCWD = session.currentDirectory() ? session.currentDirectory() : session.startDirectory();
        stored.terminalID = session.id().toString();
        stored.terminalTitle = session.title();
        stored.terminalCols = session.columns();
        stored.terminalRows = session.rows();
    }
    if (tab.kind == TabKind::Assistant && tab.assistantState)
        stored.assistantSessionID = tab.assistantState->persistedSessionID();
    if (tab.kind == TabKind::Diff && tab.diffSpec) stored.diffBase = tab.diffSpec->base.rawValue();
    if (tab.kind == TabKind::Diff && tab.morphedFromDocument) stored.morphedFromDocument = true;
    if (tab.previewing) stored.previewing = true;
    if (tab.kind == TabKind::Document) stored.previewScrollY = tab.persistedPreviewScrollY();
    return stored;
}

std::string AppModelPersistence::unsavedSignature(const EditorTab &tab)
{
    // Equal stamps are the same text: a tab stored under its stamp is not
    // read, hashed or stored again until its text changes. The length (in
    // UTF-16 units while held, else in bytes; neither needs the text read)
    // guards against a text assigned without a new stamp.
    const std::string length = tab.text.isHeld() ? "u" + std::to_string(tab.text.held()->units()) : std::to_string(tab.text.size());
    return "v" + std::to_string(tab.textVersion) + "-" + length;
}

std::pair<std::optional<std::string>, std::optional<std::string>> AppModelPersistence::persistUnsavedBuffer(EditorTab &tab)
{
    auto dropBackup = [&] {
        if (tab.unsavedRef) m_core.services.buffers->remove(*tab.unsavedRef);
        tab.unsavedRef.reset();
        tab.unsavedSignature.reset();
        tab.unsavedHeld.reset();
    };
    if (tab.kind != TabKind::Document && tab.kind != TabKind::Diff) return {};
    // An untitled buffer always keeps its text, empty or not, and so does
    // a document whose file is gone from disk, or changed on disk under its
    // edits: its text is not the file's, even when it is the text last read
    // (the edits undone).
    if (!tab.isUntitled && !tab.fileGone && !tab.externalConflict && !tab.text.isHeld() && tab.text == tab.savedText) {
        dropBackup();
        return {};
    }
    const std::string signature = unsavedSignature(tab);
    const std::string ref = tab.unsavedRef ? *tab.unsavedRef : Uuid::random().toString();
    auto stored = [&](bool done) {
        if (!done) return false;
        tab.unsavedRef = ref;
        tab.unsavedSignature = signature;
        tab.unsavedHeld = tab.text.held();
        return true;
    };
    // An edited text the editor put away is stored from where it is held:
    // its snapshot is written out and written on the store's queue, and the
    // tab keeps holding it. Other large texts are stored as the bytes they
    // share, with no copy and no hash.
    std::shared_ptr<const std::string> bytes;
    if (const std::shared_ptr<const HeldText> &held = tab.text.held()) {
        if (held->units() > UnsavedBufferStore::inlineLimit) {
            if (tab.unsavedRef && tab.unsavedSignature == signature) return {std::nullopt, ref};
            if (stored(m_core.services.buffers->storeLater(held->writer(), ref))) return {std::nullopt, ref};
        }
        bytes = std::make_shared<const std::string>(tab.text.copy());
    } else {
        bytes = tab.text.shared();
    }
    if (bytes->size() <= UnsavedBufferStore::inlineLimit) {
        dropBackup();
        return {*bytes, std::nullopt};
    }
    if (tab.unsavedRef && tab.unsavedSignature == signature) return {std::nullopt, ref};
    if (stored(m_core.services.buffers->store(bytes, ref))) return {std::nullopt, ref};
    const std::string name = tab.url ? m_window->fileDisplayName(*tab.url) : "Untitled";
    m_window->setWarning(EditorWarning::make("Couldn't store unsaved changes to " + name +
                                           ": they're being kept in app preferences instead, which slows every save until "
                                           "the file is written to disk."));
    tab.unsavedRef.reset();
    tab.unsavedSignature.reset();
    tab.unsavedHeld.reset();
    return {*bytes, std::nullopt};
}

std::optional<std::string> AppModelPersistence::restoredUnsavedText(const PersistedTab &stored, EditorTab &tab)
{
    if (stored.unsaved) return stored.unsaved;
    if (!stored.unsavedFile) return std::nullopt;
    if (!m_core.services.buffers->filePath(*stored.unsavedFile)) return std::nullopt;
    auto text = m_core.services.buffers->readText(*stored.unsavedFile);
    if (!text) return std::nullopt;
    // The tab takes this very text under its first stamp, so the next
    // persist finds it stored.
    tab.unsavedRef = *stored.unsavedFile;
    tab.unsavedSignature = "v" + std::to_string(tab.textVersion) + "-" + std::to_string(text->size());
    return text;
}

void AppModel::saveFileViewState(const std::shared_ptr<EditorPane> &given)
{
    auto source = given ? given : activePane();
    if (!source->openedURL() || !source->currentViewState) return;
    auto state = source->currentViewState();
    if (!state) return;
    const std::string &path = *source->openedURL();
    auto existing = m_core.workspace.files.find(path);
    if (existing != m_core.workspace.files.end() && existing->second == *state) return;
    m_core.workspace.files[path] = *state;
    m_core.workspace.touchFileMRU(path);
    saveState();
}

void AppModelPersistence::flushSession()
{
    for (auto *slot : {&m_saveFrameWork, &m_saveSidebarWork, &m_persistUnsavedWork})
        if (*slot) (*slot)->cancel();
    if (m_chats) m_chats->flushDrafts();
    for (const auto &candidate : m_core.panes) m_window->saveFileViewState(candidate);
    persistTabs();
}

void AppModelPersistence::forgetUntitledState()
{
    if (m_core.workspaceRoot) return;
    // Unsaved text of the untitled window is discarded only when the user
    // says so (answerUntitledClose), never by opening a folder.
    if (std::exchange(m_keepUntitledRecord, false)) return;
    if (m_core.services.store->state(m_core.untitledStoreKey, *m_core.services.defaults).holdsUnsavedText()) return;
    m_core.services.store->remove(m_core.untitledStoreKey, *m_core.services.defaults);
}

void AppModel::noteTextEdited() { m_persistence.noteUnsavedTextEdited(); }

void AppModelPersistence::noteUnsavedTextEdited()
{
    if (m_core.restoring) return;
    // The quiet time alone would put the save off for as long as the keys
    // keep coming; the longest wait counts from the first unsaved edit.
    const auto now = m_core.services.clock->now();
    if (!m_unsavedEditsSince) m_unsavedEditsSince = now;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*m_unsavedEditsSince + unsavedTextLongestWait - now);
    const auto wait = std::clamp(left, std::chrono::milliseconds(0), unsavedTextQuiet);
    m_window->debounce(m_persistUnsavedWork, wait, [this] { persistTabs(); });
}

void AppModelPersistence::noteOnlyCopyMade()
{
    if (m_core.restoring) return;
    m_window->debounce(m_persistUnsavedWork, std::chrono::milliseconds(0), [this] { persistTabs(); });
}

void AppModelPersistence::noteSplitWeightsChanged()
{
    if (m_core.restoring) return;
    m_window->debounce(m_saveSplitWork, std::chrono::milliseconds(500), [this] { persistTabs(); });
}

bool AppModel::anyUnsavedText() const
{
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs())
            if ((t->kind == TabKind::Document || t->kind == TabKind::Diff) && tabIsDirty(*t)) return true;
    return false;
}

bool AppModelPersistence::requestClose()
{
    m_window->takeEditorEdits();
    if (!m_core.workspaceRoot && m_window->anyUnsavedText()) {
        persistTabs(); // whatever the answer, the text is safe until then
        m_window->setUntitledClosePrompt(true);
        return false;
    }
    flushSession();
    return true;
}

bool AppModelPersistence::answerUntitledClose(bool discard)
{
    m_window->setUntitledClosePrompt(false);
    if (!discard) return false;
    for (auto *slot : {&m_saveFrameWork, &m_saveSidebarWork, &m_persistUnsavedWork, &m_saveSplitWork})
        if (*slot) (*slot)->cancel();
    m_core.services.store->remove(m_core.untitledStoreKey, *m_core.services.defaults);
    return true;
}

void AppModelPersistence::placeStagedReveal(const std::shared_ptr<EditorPane> &target, EditorPane::StagedReveal reveal)
{
    for (const auto &candidate : m_core.panes)
        if (candidate != target && candidate->pendingReveal && candidate->pendingReveal->url == reveal.url)
            candidate->pendingReveal.reset();
    target->pendingReveal = std::move(reveal);
}

// ---- Expanded folders ----

std::vector<std::string> AppModelPersistence::expandedFolderPaths(const FileNode &node, int depth)
{
    std::vector<std::string> paths;
    if (depth > 255 || !node.children) return paths;
    for (const auto &child : *node.children) {
        if (!child->isDirectory) continue;
        if (child->isExpanded()) paths.push_back(child->url);
        auto inner = expandedFolderPaths(*child, depth + 1);
        paths.insert(paths.end(), inner.begin(), inner.end());
    }
    return paths;
}

void AppModelPersistence::noteFolderExpansionChanged()
{
    if (!m_core.root) return;
    m_core.workspace.expanded = expandedFolderPaths(*m_core.root);
    saveWorkspaceState();
}

void AppModelPersistence::restoreExpandedFolders()
{
    if (!m_core.root) return;
    std::vector<std::string> sorted = m_core.workspace.expanded;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::string &a, const std::string &b) { return scalarCount(a) < scalarCount(b); });
    for (const auto &path : sorted) expandStoredFolder(path, *m_core.root);
}

void AppModelPersistence::expandStoredFolder(const std::string &path, FileNode &rootNode)
{
    const auto components = pathComponents(path);
    const auto rootComponents = pathComponents(rootNode.url);
    if (components.size() < rootComponents.size()) return;
    if (!std::equal(rootComponents.begin(), rootComponents.end(), components.begin())) return;
    if (components.size() - rootComponents.size() > 256) return;
    if (rootNode.isDirectory && !rootNode.children) rootNode.loadChildren();
    FileNode *node = &rootNode;
    for (size_t i = rootComponents.size(); i < components.size(); ++i) {
        if (!node->children) return;
        auto match = node->child(components[i]);
        if (!match || !match->isDirectory) return;
        match->setExpanded(true);
        if (!match->children) match->loadChildren();
        node = match.get();
    }
}

// ---- Window frame ----

void AppModelPersistence::applyStoredWindowFrame()
{
    if (!m_hooks.setWindowFrame) return; // no window
    WindowRect frame;
    if (m_core.workspace.windowFrame) {
        auto parsed = WindowRect::parse(*m_core.workspace.windowFrame);
        if (!parsed) return;
        frame = parsed->roundedOutward();
        if (frame.width < 200 || frame.height < 200) return;
    } else {
        auto screen = m_hooks.screenVisibleFrame ? m_hooks.screenVisibleFrame() : std::nullopt;
        if (!screen) return;
        frame = defaultWindowFrame(*screen);
    }
    if (m_hooks.windowFrame && m_hooks.windowFrame() == frame) return;
    m_suppressWindowFrameSave = true;
    m_hooks.setWindowFrame(frame);
    m_window->afterCurrentWork([this] { m_suppressWindowFrameSave = false; });
}

void AppModelPersistence::noteWindowFrameChanged(const WindowRect &frame)
{
    if (m_suppressWindowFrameSave) return;
    m_core.workspace.windowFrame = frame.roundedOutward().toString();
    m_window->debounce(m_saveFrameWork, std::chrono::milliseconds(1000), [this] { saveWorkspaceState(); });
}

} // namespace tamb
