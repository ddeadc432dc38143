// Bringing a stored workspace back: the entry points, the background read
// of the remembered files, rebuilding panes, tabs and layout, the legacy
// bottom pane, and the language-server warm-up that follows.

#include "workspace/AppModel.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "editor/model/TabContent.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/PerfLog.h"
#include "foundation/Utf8.h"
#include "language/LSPPrewarm.h"
#include "workspace/DocumentFiles.h"
#include "workspace-tools/FileNode.h"
#include "workspace/LaunchInputs.h"
#include "workspace/WorkspaceStore.h"

namespace tamb {

namespace {

constexpr const char *kRestoreLabel = "makeRestoredTab(_:disk:binaryPaths:existing:)";
constexpr const char *kMigrateLabel = "migrateLegacyBottomPane(disk:binaryPaths:built:)";

} // namespace

void AppModelPersistence::showEmptyWindow()
{
    m_collapseSidebarOnLoad = true;
    m_window->collapseSidebar();
    m_window->newUntitledTab();
    m_window->focusEditor(8);
}

void AppModelPersistence::restoreLastWorkspace(const std::string &key)
{
    if (key.empty()) {
        showEmptyWindow();
        return;
    }
    if (key.starts_with(WorkspaceStore::untitledPrefix)) {
        restoreUntitledWorkspace(key);
        return;
    }
    if (isExistingDirectory(key)) {
        m_core.restoring = true;
        const double start = PerfLog::now();
        (void)m_window->openFolder(key);
        m_core.services.perfLog->elapsed("[launch] openFolder(fileTree)", start);
        beginRestore();
        return;
    }
    // A folder that is gone leaves the user an empty window, and is not
    // offered again at the next launch.
    if (m_core.services.defaults->string("lastRootPath") == key) m_core.services.defaults->setString("lastRootPath", "");
    showEmptyWindow();
}

void AppModelPersistence::restoreUntitledWorkspace(const std::string &key)
{
    WorkspaceState record = m_core.services.store->state(key, *m_core.services.defaults);
    reportUnreadableState(key);
    bool hasTabs = record.bottomPane.has_value();
    for (const auto &stored : record.panes) hasTabs |= !stored.openTabs.empty();
    m_core.untitledStoreKey = key;
    if (!hasTabs) {
        showEmptyWindow();
        return;
    }
    m_core.workspace = std::move(record);
    m_core.workspace.reconcileFileMRU();
    m_collapseSidebarOnLoad = true;
    m_window->collapseSidebar();
    m_window->restoreChatHistory();
    m_core.restoring = true;
    beginRestore();
    m_window->afterCurrentWork([this] { applyStoredWindowFrame(); });
}

void AppModelPersistence::beginRestore()
{
    std::vector<std::string> paths;
    for (const auto &stored : m_core.workspace.panes)
        for (const auto &t : stored.openTabs)
            if (t.path) paths.push_back(*t.path);
    if (m_core.workspace.bottomPane)
        for (const auto &t : m_core.workspace.bottomPane->openTabs)
            if (t.path) paths.push_back(*t.path);
    // The documents in front, shown as their files are on disk: where
    // each view will show its text.
    struct Front {
        std::string path, url;
        int64_t focus = 0;
    };
    std::vector<Front> front;
    const auto &interrupted = m_core.services.colouringInterrupted;
    for (const auto &stored : m_core.workspace.panes) {
        const int64_t active = stored.activeTabIndex.value_or(0);
        if (active < 0 || size_t(active) >= stored.openTabs.size()) continue;
        const PersistedTab &tab = stored.openTabs[size_t(active)];
        if (!tab.path || (tab.kind && *tab.kind != "document") || tab.unsaved || tab.unsavedFile || tab.languageOverride ||
            tab.colouringHeld.value_or(false))
            continue;
        const std::string url = AppModel::canonicalURL(*tab.path);
        if (interrupted && interrupted(url)) continue;
        auto view = m_core.workspace.files.find(url);
        front.push_back({*tab.path, url, view != m_core.workspace.files.end() ? view->second.focusOffset() : 0});
    }
    std::weak_ptr<void> life = m_window->lifetime();
    DispatchQueue *main = m_core.services.mainQueue;
    const uint64_t limit = m_core.services.openSizeLimit;
    m_core.services.backgroundQueue->async([this, life, main, paths, limit, storedPanes = m_core.workspace.panes,
                                               index = m_core.workspace.activePaneIndex, front,
                                               parseAhead = m_hooks.parseShownPrefixAhead] {
        RestoredFiles files = readRestoredFiles(paths, limit);
        std::vector<std::function<void()>> parses;
        if (parseAhead)
            for (const Front &shown : front)
                if (auto disk = files.disk.find(shown.path); disk != files.disk.end())
                    if (auto parse = parseAhead(shown.url, disk->second, shown.focus)) parses.push_back(std::move(parse));
        main->async([this, life, storedPanes, index, files = std::move(files)] {
            if (auto alive = life.lock()) finishRestore(storedPanes, index, files);
        });
        // While the main thread makes the tabs, this worker parses the
        // front documents' first screens.
        for (const auto &parse : parses) parse();
    });
    // The files are read first: the compilations queued here after them
    // (a language's queries take milliseconds each) never hold them up.
    if (m_hooks.prewarmGrammars) {
        // The documents in front first, with what their first screen needs;
        // the tabs behind them have their queries compiled after.
        std::set<std::string> shown;
        for (const auto &stored : m_core.workspace.panes) {
            const int64_t active = stored.activeTabIndex.value_or(0);
            if (active >= 0 && size_t(active) < stored.openTabs.size() && stored.openTabs[size_t(active)].path)
                shown.insert(*stored.openTabs[size_t(active)].path);
        }
        for (const auto &path : shown) m_hooks.prewarmGrammars(path, true);
        for (const auto &path : paths)
            if (!shown.contains(path)) m_hooks.prewarmGrammars(path, false);
    }
}

AppModelPersistence::RestoredFiles AppModelPersistence::readRestoredFiles(const std::vector<std::string> &paths,
                                                                          uint64_t sizeLimit)
{
    RestoredFiles files;
    for (const auto &path : paths) {
        if (files.disk.contains(path) || files.binaryPaths.contains(path)) continue;
        // Files over the open limit are left out as a file that can't be
        // read: their tab is not restored unless it carries unsaved text.
        const std::optional<double> date = fileModificationDate(AppModel::canonicalURL(path));
        auto read = readFileText(path, sizeLimit);
        if (read.isText()) files.disk.emplace(path, std::make_shared<const std::string>(std::move(read).takeText()));
        else if (read.isNotText()) files.binaryPaths.insert(path);
        else continue;
        files.dates.emplace(path, date);
    }
    return files;
}

std::shared_ptr<EditorTab> AppModel::makeTerminalTab(const TerminalSessionRequest &request)
{
    auto tab = std::make_shared<EditorTab>(TabKind::Terminal, request.id);
    if (makeTerminalSession) tab->terminalSession = makeTerminalSession(request);
    if (tab->terminalSession) {
        // A shell that exits closes its tab; a tab closed first, or a window
        // gone, leaves nothing to do. The close runs on a later turn, outside
        // the session's own call.
        std::weak_ptr<AppModel> weak = weak_from_this();
        DispatchQueue *queue = m_core.services.mainQueue;
        const Uuid tabID = tab->id;
        tab->terminalSession->setOnEnded([weak, queue, tabID] {
            queue->async([weak, tabID] {
                auto model = weak.lock();
                if (!model) return;
                if (auto ended = model->panesAndTabs().tab(tabID)) model->documents().closeTab(ended);
            });
        });
        // Whatever shows the tab's title (its tab bar, its pane's title,
        // the window's title) watches the tab: a title the shell sets
        // reaches them at once.
        tab->terminalSession->setOnTitleChanged([weakTab = std::weak_ptr<EditorTab>(tab)] {
            if (auto titled = weakTab.lock()) titled->changed.emit();
        });
    }
    return tab;
}

std::shared_ptr<EditorTab> AppModel::makeAssistantTab(std::shared_ptr<AssistantTabChat> chat)
{
    auto tab = std::make_shared<EditorTab>(TabKind::Assistant);
    tab->assistantState = std::move(chat);
    return tab;
}

namespace {

// Whether the file a tab's unsaved edits were made against is no longer the
// one on disk: its stored date or size differs. A record without a stamp
// (an older version's) counts as unchanged.
bool changedSinceUnsavedEdits(const PersistedTab &stored, const std::optional<double> &date, const std::string &disk)
{
    if (stored.unsavedBaseDate && stored.unsavedBaseDate != date) return true;
    return stored.unsavedBaseSize && *stored.unsavedBaseSize != int64_t(disk.size());
}

// A file's bytes as the worker read them: the tab's text and its saved text
// share them, and the main thread copies none of a long file.
TabText diskText(const std::shared_ptr<const std::string> &bytes)
{
    return bytes->empty() ? TabText() : TabText::sharing(bytes);
}

} // namespace

std::shared_ptr<EditorTab> AppModelPersistence::makeRestoredTab(const PersistedTab &stored, const RestoredFiles &files,
                                                                const std::vector<std::shared_ptr<EditorTab>> &existing)
{
    const std::string kindName = stored.kind.value_or("document");
    const TabKind kind = tabKindFromRaw(kindName).value_or(TabKind::Document);

    if (kind == TabKind::Terminal) {
        TerminalSessionRequest request;
        auto id = stored.terminalID ? Uuid::parse(*stored.terminalID) : std::nullopt;
        request.id = id ? *id : Uuid::random();
        request.restored = id.has_value();
        request.workingDirectory = stored.terminalCWD;
        const bool sized = stored.terminalCols && stored.terminalRows && *stored.terminalCols >= 3 && *stored.terminalRows >= 2;
        request.columns = sized ? int(*stored.terminalCols) : 80;
        request.rows = sized ? int(*stored.terminalRows) : 24;
        request.title = stored.terminalTitle;
        if (m_core.root) request.workspaceRoot = m_core.root->url;
        request.callerLabel = kRestoreLabel;
        return m_window->makeTerminalTab(request);
    }

    if (kind == TabKind::Assistant) {
        std::shared_ptr<AssistantTabChat> chat;
        if (m_chats && stored.assistantSessionID) chat = m_chats->restoreChat(*stored.assistantSessionID);
        // A chat nobody wrote in has no file to come back from: its tab gets
        // a new chat of its own. Not the window's chat, which every such tab
        // would then share, one chat behind two screens, the keys typed in
        // one pane's composer showing in the other's.
        if (!chat && m_chats) chat = m_chats->newChat();
        return m_window->makeAssistantTab(std::move(chat));
    }

    auto tab = std::make_shared<EditorTab>(kind);
    if (kind == TabKind::Diff) {
        if (!stored.path) return nullptr;
        const std::string url = AppModel::canonicalURL(*stored.path);
        tab->url = url;
        // A base this version does not know compares with HEAD.
        const auto base = stored.diffBase ? DiffBase::fromRaw(*stored.diffBase) : std::nullopt;
        tab->diffSpec = DiffSpec{url, base.value_or(DiffBase::head())};
        tab->morphedFromDocument = stored.morphedFromDocument.value_or(false);
        if (auto disk = files.disk.find(*stored.path); disk != files.disk.end()) {
            auto unsaved = restoredUnsavedText(stored, *tab);
            tab->savedText = diskText(disk->second);
            tab->text = unsaved ? TabText(std::move(*unsaved)) : tab->savedText;
            tab->lastModDate = files.readDate(*stored.path);
            tab->documentBufferLoaded = tab->text != tab->savedText;
            tab->externalConflict = unsaved && changedSinceUnsavedEdits(stored, tab->lastModDate, *disk->second);
        } else if (auto unsaved = restoredUnsavedText(stored, *tab)) {
            // The file is gone and the tab held its text: that text is the
            // file's only copy, and comes back as the tab's own buffer, as a
            // document's does.
            tab->text = *unsaved;
            tab->documentBufferLoaded = true;
            tab->fileGone = !fileModificationDate(url);
        }
        return tab;
    }

    // Documents.
    tab->languageOverride = stored.languageOverride;
    if (!stored.path) {
        tab->isUntitled = true;
        tab->text = restoredUnsavedText(stored, *tab).value_or("");
        tab->untitledNumber = nextUntitledNumber(existing);
        return tab;
    }
    const std::string url = AppModel::canonicalURL(*stored.path);
    tab->url = url;
    // A file whose colouring was running when the application died comes
    // back plain, so that the launch does not die of it again.
    const auto &interrupted = m_core.services.colouringInterrupted;
    tab->colouringHeld = stored.colouringHeld.value_or(false) || (interrupted && interrupted(url));
    if (files.binaryPaths.contains(*stored.path)) {
        tab->isBinary = true;
        tab->languageOverride.reset();
        tab->lastModDate = files.readDate(*stored.path);
        return tab;
    }
    auto unsaved = restoredUnsavedText(stored, *tab);
    auto disk = files.disk.find(*stored.path);
    if (disk == files.disk.end()) {
        // The file is gone (or can't be read): its unsaved text is still the
        // user's work, so the tab comes back holding it, and says the file
        // is gone rather than merely edited.
        if (!unsaved) return nullptr;
        tab->text = *unsaved;
        tab->fileGone = !fileModificationDate(url);
        return tab;
    }
    tab->savedText = diskText(disk->second);
    tab->text = unsaved ? TabText(std::move(*unsaved)) : tab->savedText;
    tab->lastModDate = files.readDate(*stored.path);
    // Edited before the quit and changed on disk since: the edits stay,
    // and Save asks before writing over the other program's change, as for
    // a file changed while open.
    tab->externalConflict = unsaved && changedSinceUnsavedEdits(stored, tab->lastModDate, *disk->second);
    auto view = m_core.workspace.files.find(url);
    tab->viewState = view != m_core.workspace.files.end() ? view->second : FileViewState{};
    tab->previewing = stored.previewing.value_or(false) && previewKind(url) != 2;
    tab->previewScrollY = stored.previewScrollY;
    if (tab->previewing) {
        m_core.services.defaults->pushRecent(url, "preview.renderedFiles", 200);
        m_core.services.defaults->removeRecent(url, "preview.sourceFiles");
    }
    return tab;
}

std::shared_ptr<EditorPane> AppModelPersistence::migrateLegacyBottomPane(const RestoredFiles &files,
                                                                         std::vector<std::shared_ptr<EditorTab>> &built)
{
    std::vector<std::shared_ptr<EditorTab>> bottom;
    size_t activeIndex = 0;
    if (m_core.workspace.bottomPane && !m_core.workspace.bottomPane->openTabs.empty()) {
        for (const auto &stored : m_core.workspace.bottomPane->openTabs) {
            if (stored.kind == "problems") continue;
            if (auto tab = makeRestoredTab(stored, files, built)) {
                built.push_back(tab);
                bottom.push_back(tab);
            }
        }
        const auto index = m_core.workspace.bottomPane->activeTabIndex;
        if (index && *index >= 0 && size_t(*index) < bottom.size()) activeIndex = size_t(*index);
    } else {
        if (m_core.workspace.assistantTabOpen)
            bottom.push_back(m_window->makeAssistantTab(m_chats ? m_chats->windowChat() : nullptr));
        if (m_core.workspace.terminalVisible) {
            TerminalSessionRequest request;
            request.id = Uuid::random();
            request.callerLabel = kMigrateLabel;
            bottom.push_back(m_window->makeTerminalTab(request));
            activeIndex = bottom.size() - 1;
        }
    }
    if (bottom.empty()) return nullptr;
    const auto leaves = m_core.layout.leafIDs();
    if (leaves.empty()) return nullptr;
    auto last = m_window->pane(leaves.back());
    if (!last) return nullptr;

    auto added = m_window->makePane();
    std::optional<PaneLayout> layout;
    if (m_window->canSplitPane(*last, SplitOrientation::Vertical))
        layout = m_core.layout.insertingLeaf(last->id, SplitOrientation::Vertical, false, added->id);
    if (layout) {
        added->setTabs(bottom);
        added->setActiveTabID(bottom[activeIndex]->id);
        m_window->setLayout(std::move(*layout));
        m_window->setPanes(m_window->panesInLayoutOrder({added}));
        sizeMigratedBottomPane(*added);
        return added;
    }
    auto tabs = last->tabs();
    tabs.insert(tabs.end(), bottom.begin(), bottom.end());
    last->setTabs(std::move(tabs));
    return last;
}

void AppModelPersistence::sizeMigratedBottomPane(const EditorPane &migrated)
{
    auto parent = m_core.layout.parentSplit(migrated.id);
    if (!parent) return;
    auto weights = m_core.layout.splitWeights(parent->splitID);
    if (!weights || parent->childIndex >= weights->size()) return;
    double windowHeight = 800;
    if (m_core.workspace.windowFrame) {
        auto frame = WindowRect::parse(*m_core.workspace.windowFrame);
        windowHeight = frame ? frame->height : 0;
    }
    const double terminalHeight = m_core.workspace.terminalHeight.value_or(220);
    const double fraction = std::clamp(terminalHeight / std::max(windowHeight, 1.0), 0.15, 0.6);
    const double old = (*weights)[parent->childIndex];
    const double scale = (1 - fraction) / std::max(1 - old, 0.0001);
    for (size_t i = 0; i < weights->size(); ++i) (*weights)[i] = i == parent->childIndex ? fraction : (*weights)[i] * scale;
    m_window->setLayout(m_core.layout.settingWeights(parent->splitID, *weights));
}

void AppModelPersistence::finishRestore(const std::vector<PersistedPane> &storedPanes, int64_t activePaneIndex,
                                        const RestoredFiles &files)
{
    if (m_core.services.perfLog->writing()) {
        const auto counters = folderLoadCounters();
        m_window->perfLine(PerfLog::finishRestoreStartLine(counters.folders, counters.milliseconds));
    }
    std::vector<std::shared_ptr<EditorTab>> built;
    std::vector<std::shared_ptr<EditorPane>> rebuilt;
    std::vector<std::optional<Uuid>> placeholders; // stored index -> rebuilt pane
    for (const auto &stored : storedPanes) {
        std::vector<std::shared_ptr<EditorTab>> tabs;
        for (const auto &storedTab : stored.openTabs) {
            if (storedTab.kind == "problems") continue;
            auto tab = makeRestoredTab(storedTab, files, built);
            if (!tab) continue;
            built.push_back(tab);
            tabs.push_back(tab);
        }
        if (tabs.empty()) {
            placeholders.emplace_back(std::nullopt);
            continue;
        }
        size_t chosen = 0;
        if (stored.activeTabIndex && *stored.activeTabIndex >= 0 && size_t(*stored.activeTabIndex) < tabs.size())
            chosen = size_t(*stored.activeTabIndex);
        auto restoredPane = m_window->makePane();
        restoredPane->setTabs(tabs);
        restoredPane->setActiveTabID(tabs[chosen]->id);
        restoredPane->stampActiveTabFocus();
        rebuilt.push_back(restoredPane);
        placeholders.emplace_back(restoredPane->id);
    }
    const size_t restoredCount = rebuilt.empty() ? 1 : rebuilt.size();
    if (rebuilt.empty()) rebuilt.push_back(m_window->makePane());

    std::optional<PaneLayout> layout;
    if (m_core.workspace.layout) {
        layout = m_core.workspace.layout->toPaneLayout([&](int64_t index) -> std::optional<Uuid> {
            if (index < 0 || size_t(index) >= placeholders.size()) return std::nullopt;
            return placeholders[size_t(index)];
        });
        if (layout) {
            auto leaves = layout->leafIDs();
            std::set<Uuid> leafSet(leaves.begin(), leaves.end()), rebuiltSet;
            for (const auto &p : rebuilt) rebuiltSet.insert(p->id);
            if (leafSet != rebuiltSet || leaves.size() != rebuilt.size()) layout.reset();
        }
    }
    if (!layout) {
        std::vector<Uuid> ids;
        for (const auto &p : rebuilt) ids.push_back(p->id);
        layout = PaneLayout::fromPaneIDs(ids,
                                         splitOrientationFromRaw(m_core.workspace.splitOrientation)
                                             .value_or(SplitOrientation::Horizontal),
                                         m_core.workspace.editorSplitFraction.value_or(0.5));
    }
    m_window->setLayout(std::move(*layout));
    m_window->setPanes(rebuilt);
    m_window->setPanes(m_window->panesInLayoutOrder({}));
    const bool indexInRange = activePaneIndex >= 0 && size_t(activePaneIndex) < rebuilt.size();
    m_window->setActivePaneID(rebuilt[indexInRange ? size_t(activePaneIndex) : 0]->id);

    if (auto migrated = migrateLegacyBottomPane(files, built); migrated && m_core.workspace.activePaneIsBottom)
        m_window->setActivePaneID(migrated->id);
    m_core.focusEditorOnSelect = m_window->activePane()->activeTabID();

    const double loadStart = PerfLog::now();
    loadActiveTabs();
    m_core.services.perfLog->elapsed("[launch] loadTab(active tabs) n=" + std::to_string(restoredCount), loadStart);
    m_window->activePane()->focusActiveTab();

    m_core.restoring = false;
    m_window->setLaunchOpenSettled();
    persistTabs();
    m_window->openFilesAskedDuringRestore();

    prewarmBackgroundTabs();
    // The language servers of the restored documents start a little later,
    // before any of those documents is shown; of windows restored together,
    // only the key window's.
    std::weak_ptr<void> life = m_window->lifetime();
    LSPPrewarm::shared().schedule({life,
                                   [this, life] {
                                       auto alive = life.lock();
                                       return alive && m_hooks.isKeyWindow && m_hooks.isKeyWindow();
                                   },
                                   [this, life] {
                                       if (auto alive = life.lock()) prewarmLanguageServers();
                                   }},
                                  *m_core.services.clock, *m_core.services.mainQueue);
}

int AppModelPersistence::prewarmBackgroundTabs()
{
    const double start = PerfLog::now();
    int count = 0;
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs()) {
            // A tab whose colouring is held is not parsed ahead either.
            if (candidate->isActive(*t) || t->kind != TabKind::Document || t->isBinary || t->text.empty() || t->colouringHeld)
                continue;
            ++count;
            if (m_hooks.prewarmBackgroundTab) m_hooks.prewarmBackgroundTab(t);
        }
    m_window->perfLine("[launch] prewarmBackgroundTabs: " + std::to_string(count) + " tabs, main-thread " +
                     PerfLog::fixed((PerfLog::now() - start) * 1000, 0) + " ms (incl. any first-time query compiles)");
    return count;
}

void AppModelPersistence::prewarmLanguageServers()
{
    const auto urls = languageServerDocumentURLs();
    if (urls.empty()) return;
    if (m_hooks.prewarmLanguageServers) m_hooks.prewarmLanguageServers(urls);
    std::set<std::string> kinds;
    if (m_hooks.languageServerKind)
        for (const auto &url : urls)
            if (auto kind = m_hooks.languageServerKind(url)) kinds.insert(*kind);
    std::string joined;
    for (const auto &kind : kinds) joined += (joined.empty() ? "" : "+") + kind;
    const std::string folder = m_core.root ? lastPathComponent(m_core.root->url) : std::string("-");
    m_window->perfLine("[launch] lsp prewarm " + folder + ": " + (joined.empty() ? "none" : joined) + " (all tabs)");
}

void AppModelPersistence::setActiveLanguageOverride(std::optional<std::string> language)
{
    auto tab = m_window->activeDocumentTab();
    // A held tab takes the choice even of the language it had: choosing
    // is the user asking for its colouring again.
    if (!tab || (tab->languageOverride == language && !tab->colouringHeld)) return;
    tab->languageOverride = std::move(language);
    tab->colouringHeld = false;
    if (const auto pane = m_window->activeDocumentPane()) pane->tabLanguageChanged.emit();
    persistTabs();
}

void AppModelPersistence::loadActiveTabs()
{
    for (const auto &candidate : m_core.panes)
        if (auto active = candidate->activeTab()) m_window->loadTabContent(*active, *candidate);
}

std::vector<std::string> AppModelPersistence::languageServerDocumentURLs() const
{
    std::vector<std::string> urls;
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs()) {
            if (t->kind != TabKind::Document || t->isBinary || !t->url || t->isUntitled) continue;
            // 512,000 characters, counted as UTF-16 units.
            size_t units = 0;
            for (size_t i = 0; i < t->text.size(); ++i) {
                const auto byte = static_cast<unsigned char>(t->text[i]);
                if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
            }
            if (units <= 512000) urls.push_back(*t->url);
        }
    return urls;
}

int AppModelPersistence::nextUntitledNumber(const std::vector<std::shared_ptr<EditorTab>> &further) const
{
    std::set<int> used;
    for (const auto &candidate : m_core.panes)
        for (const auto &t : candidate->tabs())
            if (t->kind == TabKind::Document && t->isUntitled) used.insert(t->untitledNumber);
    for (const auto &t : further)
        if (t->kind == TabKind::Document && t->isUntitled) used.insert(t->untitledNumber);
    int number = 1;
    while (used.contains(number)) ++number;
    return number;
}

} // namespace tamb
