// Opening files into tabs: a file read off the main thread and shown,
// several in order, the debounced open of a selection key's repeat, opens a
// restore puts off; and in one given pane: drops of files (with what they
// were dragged from), the editor-mode drags of a pane title, the mode
// opened in the other pane, and the diff and mirror tabs they make.

#include "workspace/AppModelFileOpens.h"

#include "workspace/AppModel.h"

#include <algorithm>
#include <sys/stat.h>

#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/KeyRepeatDelay.h"
#include "foundation/Log.h"
#include "foundation/PathComponents.h"
#include "foundation/SettingsDefaults.h"
#include "git/GitText.h"
#include "git/diff/DiffBase.h"

namespace tamb {

namespace {

// The base of a dragged diff, in its known forms only. A branch or commit
// named by the drag reaches git later, so a name git would read as an
// option or that is no ref is refused; so is anything unknown.
std::optional<DiffBase> checkedDiffBase(const std::optional<std::string> &raw)
{
    if (!raw) return std::nullopt;
    auto base = DiffBase::fromRaw(*raw);
    if (!base) return std::nullopt;
    if (const auto *branch = base->as<DiffBase::Branch>(); branch && branch->name && !isValidRefName(*branch->name))
        return std::nullopt;
    if (const auto *commit = base->as<DiffBase::Commit>();
        commit && !isHexObjectName(commit->name) && !isValidRefName(commit->name))
        return std::nullopt;
    return base;
}

enum class ModeKind { File, Diff, Preview };

ModeKind modeKind(const std::string &mode)
{
    if (mode == "diff") return ModeKind::Diff;
    if (mode == "preview") return ModeKind::Preview;
    return ModeKind::File;
}

std::optional<std::string> tabFileURL(const EditorPane &holder, const EditorTab &tab)
{
    if (tab.kind == TabKind::Document) return holder.urlForTab(tab);
    if (tab.kind == TabKind::Diff) return tab.fileURL();
    return std::nullopt;
}

std::string withoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

} // namespace

AppModelFileOpens::AppModelFileOpens(AppModelCore &core, const AppModelHooks &hooks, std::unique_ptr<Window> window)
    : m_core(core), m_hooks(hooks), m_window(std::move(window))
{
}

AppModelFileOpens::~AppModelFileOpens() = default;

void AppModelFileOpens::openFileThen(const std::string &rawPath, const OpenRequest &request, std::optional<bool> preview,
                            std::function<void()> then)
{
    const auto done = [&then] {
        if (then) std::exchange(then, {})();
    };
    const std::string path = AppModel::canonicalURL(withoutTrailingSlash(rawPath));
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return done();
    if (m_core.restoring) {
        // The restore is about to rebuild every pane: the file opens once
        // they stand, rather than in a pane that goes away.
        m_opensAfterRestore.push_back({path, request, preview, std::move(then)});
        return;
    }
    if (m_debouncedOpenWork) m_debouncedOpenWork->cancel();
    const int64_t sequence = ++m_openSeq;
    // A refused file ends the launch's open as a failed read does: a window
    // made for it shows its empty pane, not the spinner of an open to come.
    const auto settleWhenNothingShows = [this] {
        auto documentPane = m_window->activeDocumentPane();
        if (!documentPane || !documentPane->hasDocument()) m_window->setLaunchOpenSettled();
    };
    const bool known = ::stat(path.c_str(), &info) == 0;
    if (known && !S_ISREG(info.st_mode)) {
        // A FIFO, a device, a socket: refused at once, no read started
        // (one would wait for a writer or read without end).
        Log::app().info("refused " + lastPathComponent(path) + ": not a regular file");
        m_window->setWarning(EditorWarning::make("Couldn't open " + m_window->fileDisplayName(path) + ": " + kNotARegularFileReason));
        settleWhenNothingShows();
        return done();
    }
    if (known && uint64_t(info.st_size) > m_core.services.openSizeLimit) {
        Log::app().info("refused " + lastPathComponent(path) + ": " + std::to_string(info.st_size) + " bytes > cap");
        if (m_hooks.showFileTooLarge) m_hooks.showFileTooLarge(path, uint64_t(info.st_size));
        else // no window to show the alert on: the pill says it
            m_window->setWarning(EditorWarning::make("Couldn't open " + m_window->fileDisplayName(path) + ": " + kTooLargeReason));
        settleWhenNothingShows();
        return done();
    }
    if (auto open = m_window->findOpenTab(path, request.pane)) {
        if (!(open->first == m_window->activePane() && open->first->isActive(*open->second))) {
            m_window->selectTab(open->first, open->second, request.focusEditor);
        } else if (auto documentPane = m_window->activeDocumentPane()) {
            m_window->setSelectedURL(documentPane->openedURL());
        }
        return done();
    }
    if (showDiffHoldingFileAsDocument(path, request)) return done();
    if (m_hooks.prewarmGrammars) m_hooks.prewarmGrammars(path, true);
    std::weak_ptr<void> life = m_window->lifetime();
    ++m_openReadsInFlight;
    // The file's date before the read: a write by another program while
    // the read runs leaves a newer one, and the next check reads it.
    const std::optional<double> readDate = fileModificationDate(path);
    m_window->loadFileText(path, [this, life, path, request, sequence, preview, readDate, then = std::move(then)](FileLoadResult result) mutable {
        auto alive = life.lock();
        if (!alive) return;
        // Counted down after the file shows and its `then` ran, on every way out.
        struct Landed {
            AppModelFileOpens &opens;
            ~Landed() { opens.openReadLanded(); }
        } landed{*this};
        const auto done = [&then] {
            if (then) std::exchange(then, {})();
        };
        if (sequence != m_openSeq && !request.newTab && !request.pane) return done(); // superseded
        if (m_core.restoring) {
            m_opensAfterRestore.push_back({path, request, preview, std::move(then)});
            return;
        }
        if (result.isText()) presentOpenedFile(path, std::move(result).takeText(), false, request, sequence, preview, readDate);
        else if (result.isNotText()) presentOpenedFile(path, "", true, request, sequence, preview, readDate);
        // A new document shows its text, to be written, never a preview of nothing.
        else if (request.newIfMissing && isNewFilePath(path)) presentOpenedFile(path, "", false, request, sequence, false, readDate);
        else {
            // Unreadable (its mode, a read error, over the cap by now, or
            // too slow): said, never an empty tab or an empty window.
            if (!result.failureReason().empty())
                m_window->setWarning(EditorWarning::make("Couldn't open " + m_window->fileDisplayName(path) + ": " + result.failureReason()));
            auto documentPane = m_window->activeDocumentPane();
            if (!documentPane || !documentPane->hasDocument()) m_window->setLaunchOpenSettled();
        }
        done();
    });
}

void AppModelFileOpens::afterOpensLand(std::function<void()> action)
{
    if (m_openReadsInFlight > 0) {
        m_afterOpensLand.push_back(std::move(action));
        return;
    }
    m_window->afterCurrentWork(std::move(action));
}

void AppModelFileOpens::openReadLanded()
{
    if (m_openReadsInFlight > 0) --m_openReadsInFlight;
    if (m_openReadsInFlight > 0) return;
    for (auto &action : std::exchange(m_afterOpensLand, {})) m_window->afterCurrentWork(std::move(action));
}

void AppModelFileOpens::openFiles(const std::vector<std::string> &paths)
{
    if (paths.size() == 1 && !m_openingQueued) {
        OpenRequest request;
        request.newIfMissing = true;
        // Asked for from outside (a shell's `tamb FILE`, a drop): its editor
        // takes the keyboard as it shows, so the window brought forward for
        // it gives the keyboard back to the file, not to the view that had
        // it when the window went behind (whose focus would make its own
        // pane the active one again).
        request.focusEditor = true;
        std::weak_ptr<void> life = m_window->lifetime();
        return openFileThen(paths.front(), request, std::nullopt, [this, life] {
            if (auto alive = life.lock()) m_window->focusActiveTabSoon();
        });
    }
    m_queuedOpens.insert(m_queuedOpens.end(), paths.begin(), paths.end());
    if (!m_openingQueued) openNextQueuedFile();
}

void AppModelFileOpens::openNextQueuedFile()
{
    // One at a time, each once the one before shows: reads that end in
    // another order still leave the tabs in the order given.
    if (m_queuedOpens.empty()) {
        m_openingQueued = false;
        m_window->focusActiveTabSoon();
        return;
    }
    m_openingQueued = true;
    const std::string path = m_queuedOpens.front();
    m_queuedOpens.erase(m_queuedOpens.begin());
    OpenRequest request;
    request.newTab = true;
    request.newIfMissing = true;
    std::weak_ptr<void> life = m_window->lifetime();
    openFileThen(path, request, std::nullopt, [this, life] {
        if (auto alive = life.lock()) openNextQueuedFile();
    });
}

void AppModelFileOpens::openFileDebounced(const std::string &path)
{
    ++m_openSeq;
    if (m_hooks.prewarmGrammars) m_hooks.prewarmGrammars(path, true);
    m_window->debounce(m_debouncedOpenWork, keyRepeatSettleDelay(m_core.services.keyRepeatInterval),
             [this, path] { openFileThen(path, OpenRequest{false, false, true, nullptr}, std::nullopt, {}); });
}

void AppModelFileOpens::cancelDebouncedOpen()
{
    if (m_debouncedOpenWork) m_debouncedOpenWork->cancel();
    m_debouncedOpenWork.reset();
    ++m_openSeq;
}

bool AppModelFileOpens::showDiffHoldingFileAsDocument(const std::string &url, const OpenRequest &request)
{
    // The file's tab shown as its diff and holding its text (turned into
    // its diff from the document, or edited there): the open shows that tab
    // as the file again, where it is, as it does a document open in another
    // pane. A tab read from disk beside it would be a second copy of the
    // file, the edits in one and not in the other.
    std::optional<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>> held;
    for (const auto &[holder, tab] : m_window->tabsShowing(url)) {
        if (tab->kind != TabKind::Diff || !tab->documentBufferLoaded) continue;
        if (!held || holder == request.pane) held = std::pair(holder, tab);
    }
    if (!held) return false;
    const auto &[holder, tab] = *held;
    m_window->selectTab(holder, tab, request.focusEditor);
    std::weak_ptr<void> life = m_window->lifetime();
    std::weak_ptr<EditorPane> weakHolder = holder;
    m_window->morphDiffToDocument(tab, [this, life, weakHolder, focus = request.focusEditor](const std::shared_ptr<EditorTab> &shown) {
        auto alive = life.lock();
        auto pane = weakHolder.lock();
        if (alive && pane && shown && m_window->pane(pane->id)) m_window->selectTab(pane, shown, focus);
    });
    return true;
}

void AppModelFileOpens::presentOpenedFile(const std::string &url, std::string text, bool binary,
                                 const OpenRequest &request, int64_t sequence, std::optional<bool> preview,
                                 std::optional<double> readDate)
{
    if (auto open = m_window->findOpenTab(url, request.pane)) { // opened meanwhile
        m_window->selectTab(open->first, open->second, false);
        return;
    }
    if (showDiffHoldingFileAsDocument(url, request)) return;
    std::shared_ptr<EditorPane> target = request.pane && m_window->pane(request.pane->id) ? request.pane : m_window->activeDocumentPane();
    if (!target) target = m_window->activePane();
    const bool wasActive = target == m_window->activePane();
    if (!wasActive) m_window->activatePane(target);
    m_window->saveFileViewState(target);
    auto active = target->activeTab();
    // A tab whose file is gone holds the only copy of its text, as an
    // edited one does: it is never shown over.
    const bool needsNewTab =
        request.newTab || !active || target->isDirty() || target->fileGone() || active->kind != TabKind::Document;
    std::shared_ptr<EditorTab> blank;
    if (needsNewTab) {
        target->saveActiveTabState();
        auto tab = std::make_shared<EditorTab>(TabKind::Document);
        tab->url = url;
        tab->documentBufferLoaded = true;
        blank = m_window->reusableBlankTab(*target, *tab);
        target->insertTabAfterActive(tab);
        target->setActiveTabID(tab->id);
        target->stampActiveTabFocus();
    }
    m_window->setActiveDocumentPaneID(target->id);
    // The pane takes a new document: its load token moves before anything
    // of the document does, so the editor, whose text (and held edits)
    // belong to the document it showed until now, hands none of them to
    // this one when the pane's content changes on the way (a tab that
    // showed an image turning to a preview drops its hidden editor).
    target->bumpLoadToken();
    auto stored = m_core.workspace.files.find(url);
    if (auto tab = target->activeTab()) {
        // A tab shown again for another file takes that file's mode, not
        // the one of the file it showed.
        if (preview) tab->previewing = *preview && !binary && previewKind(url) != 2;
        else tab->previewing = !binary && m_window->opensInPreview(url, *target);
    }
    // The saved text takes the live one's bytes: the file is held once.
    target->setText(std::move(text));
    target->setSavedTextFromText();
    target->setUntitled(false);
    target->setBinary(binary);
    target->setLastModDate(readDate);
    target->setExternalConflict(false);
    target->setFileGone(false);
    target->setOpenedURL(url);
    m_window->recordRecentFile(*target);
    target->takeDocumentViewState(stored != m_core.workspace.files.end() ? std::optional(stored->second) : std::nullopt);
    if (auto tab = target->activeTab()) {
        tab->url = url;
        tab->isUntitled = false;
        // Generated output shown over holds the file now: saved, kept and
        // read again as any file is.
        tab->transient = false;
        tab->viewState = stored != m_core.workspace.files.end() ? stored->second : FileViewState{};
        // Opened again after the application died colouring it: plain.
        const auto &interrupted = m_core.services.colouringInterrupted;
        tab->colouringHeld = interrupted && interrupted(url);
    }
    target->bumpLoadToken();
    m_window->documentOpened(target);
    if (blank && blank != target->activeTab()) m_window->closeTab(blank);
    m_window->persistTabs();
    m_core.focusEditorOnSelect = (request.focusAfterLoad || request.focusEditor) ? target->activeTabID() : std::nullopt;
    // The active pane's editor keeps the keyboard for the file it shows
    // now; a file shown in another view (its preview, an image) hides that
    // editor and takes the keyboard itself once its view stands.
    const std::shared_ptr<EditorTab> shown = target->activeTab();
    const bool outsideTheEditor = shown && (shown->previewing || binary);
    if ((!wasActive || outsideTheEditor) && m_core.focusEditorOnSelect) target->focusActiveTab();
    std::weak_ptr<void> life = m_window->lifetime();
    m_core.services.mainQueue->async([this, life, url, sequence] {
        if (auto alive = life.lock(); alive && m_openSeq == sequence) m_window->setSelectedURL(url);
    });
}

void AppModelFileOpens::openFileInPane(const std::string &url, std::shared_ptr<EditorPane> target,
                              const std::optional<FileDropIntent> &intent)
{
    if (!target || !m_window->pane(target->id)) return;
    const std::string canon = AppModel::canonicalURL(url);
    // A dropped place, as a dropped file: the file is what the user looks at
    // once it shows, wherever the keyboard was in the window. A pane that
    // showed no tab has no editor to take it until the file is read.
    const auto focusOnceShown = [this, weakTarget = std::weak_ptr<EditorPane>(target)] {
        std::weak_ptr<void> life = m_window->lifetime();
        afterOpensLand([this, life, weakTarget] {
            auto alive = life.lock();
            auto shown = weakTarget.lock();
            if (alive && shown && shown == m_window->activePane()) shown->focusActiveTab();
        });
    };
    // A place in a file that only another pane shows lands in this pane all
    // the same: the document is shown here first, as a plain drop of the
    // file shows it, so the reveal staged here has its tab and the other
    // pane keeps what it shows.
    const auto showHere = [&] {
        if (auto open = m_window->findOpenTab(canon, target); open && open->first != target) m_window->mirrorDocument(open->second, target);
    };
    if (intent && AppModel::canonicalURL(intent->path) == canon) {
        switch (intent->kind) {
        case FileDropIntent::Kind::Match: {
            EditorPane::StagedReveal reveal;
            reveal.line = intent->line;
            reveal.column = intent->column;
            reveal.length = intent->length;
            reveal.anchor = intent->lineText;
            reveal.url = canon;
            showHere();
            m_window->stageReveal(target, std::move(reveal));
            focusOnceShown();
            return;
        }
        case FileDropIntent::Kind::Diff:
            m_window->openDiff(DiffSpec{intent->path, checkedDiffBase(intent->base).value_or(DiffBase::head())}, target);
            return;
        case FileDropIntent::Kind::Location: {
            EditorPane::StagedReveal reveal;
            reveal.line = intent->line;
            reveal.column = intent->column;
            reveal.length = 0;
            reveal.endLine = intent->endLine;
            reveal.url = canon;
            showHere();
            m_window->stageReveal(target, std::move(reveal));
            focusOnceShown();
            return;
        }
        case FileDropIntent::Kind::Mode:
            openEditorMode(intent->path, intent->mode, intent->base, target);
            return;
        }
    }
    openPlainInPane(canon, target, false);
}

void AppModelFileOpens::openPlainInPane(const std::string &canon, std::shared_ptr<EditorPane> target, bool forceSource)
{
    struct stat info {};
    if (::stat(canon.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    if (m_debouncedOpenWork) m_debouncedOpenWork->cancel();
    ++m_openSeq;
    if (::stat(canon.c_str(), &info) == 0 && uint64_t(info.st_size) > m_core.services.openSizeLimit) {
        Log::app().info("refused " + lastPathComponent(canon) + ": " + std::to_string(info.st_size) + " bytes > cap");
        if (m_hooks.showFileTooLarge) m_hooks.showFileTooLarge(canon, uint64_t(info.st_size));
        else
            m_window->setWarning(EditorWarning::make("Couldn't open " + m_window->fileDisplayName(canon) + ": " + kTooLargeReason));
        return;
    }
    auto open = m_window->findOpenTab(canon, target);
    if (!open) {
        // The plain open's own rules from here (grammar warm-up, the read off
        // the main thread, a clean document tab reused), in this pane.
        OpenRequest request;
        request.focusEditor = true;
        request.pane = target;
        // Dropped (from a file manager too) or followed from a link: the
        // file is what the user looks at once it shows, wherever the
        // keyboard was in the window.
        std::weak_ptr<void> life = m_window->lifetime();
        std::weak_ptr<EditorPane> weakTarget = target;
        openFileThen(canon, request, forceSource ? std::optional(false) : std::nullopt, [this, life, weakTarget] {
            auto alive = life.lock();
            if (alive && weakTarget.lock() == m_window->activePane()) m_window->focusActiveTabSoon();
        });
        return;
    }
    std::shared_ptr<EditorTab> shown;
    if (open->first == target) {
        if (target == m_window->activePane() && target->isActive(*open->second)) {
            auto documentPane = m_window->activeDocumentPane();
            m_window->setSelectedURL(documentPane ? documentPane->openedURL() : std::nullopt);
            m_window->focusActiveTabSoon();
        } else {
            m_window->selectTab(target, open->second, true);
        }
        shown = open->second;
    } else {
        shown = m_window->makeMirrorTab(open->second, open->first, target);
        // The copy's editor is built after this turn: it takes the keyboard
        // once it is there, as a file read into the pane does.
        if (shown && target == m_window->activePane()) m_window->focusActiveTabSoon();
    }
    if (forceSource && shown && previewKind(canon) != 2) m_window->showSource(shown, true);
}

void AppModelFileOpens::openEditorMode(const std::string &path, const std::string &mode, const std::optional<std::string> &base,
                              std::shared_ptr<EditorPane> target)
{
    if (!target || !m_window->pane(target->id)) return;
    const std::string canon = AppModel::canonicalURL(path);
    const ModeKind kind = modeKind(mode);
    std::shared_ptr<EditorTab> existing;
    for (const auto &tab : target->tabs()) {
        auto url = tabFileURL(*target, *tab);
        if (url && AppModel::canonicalURL(*url) == canon) {
            existing = tab;
            break;
        }
    }
    if (existing) {
        m_window->selectTab(target, existing, false);
        showTabInMode(existing, mode);
        m_window->persistTabs();
        return;
    }
    switch (kind) {
    case ModeKind::Diff:
        m_window->openDiff(DiffSpec{canon, checkedDiffBase(base).value_or(DiffBase::staging())}, target);
        return;
    case ModeKind::Preview: {
        auto showing = m_window->tabsShowing(canon);
        if (!showing.empty()) {
            if (auto mirror = m_window->makeMirrorTab(showing.front().second, showing.front().first, target)) m_window->showPreview(mirror);
            return;
        }
        OpenRequest request;
        request.focusEditor = true;
        request.pane = target;
        openFileThen(canon, request, true, {});
        return;
    }
    case ModeKind::File:
        openPlainInPane(canon, target, true);
        return;
    }
}

void AppModelFileOpens::showTabInMode(const std::shared_ptr<EditorTab> &tab, const std::string &mode)
{
    switch (modeKind(mode)) {
    case ModeKind::Diff:
        m_window->showSource(tab, true);
        m_window->morphTabToDiff(tab);
        break;
    case ModeKind::Preview:
        m_window->showPreview(tab);
        break;
    case ModeKind::File: {
        m_window->showSource(tab, true);
        std::weak_ptr<void> life = m_window->lifetime();
        m_window->morphDiffToDocument(tab, [this, life](const std::shared_ptr<EditorTab> &shown) {
            // The document is back: its source, once more.
            if (auto alive = life.lock()) m_window->showSource(shown, true);
        });
        break;
    }
    }
}

bool AppModelFileOpens::openModeInOtherPane(const std::string &mode, std::shared_ptr<EditorPane> from)
{
    if (!from || !m_window->pane(from->id)) return false;
    auto active = from->activeTab();
    const auto url = active ? tabFileURL(*from, *active) : std::nullopt;
    if (!url) return false;
    auto destination = m_window->adjacentPane(from, +1);
    if (!destination) destination = m_window->splitPane(from, SplitOrientation::Horizontal, false);
    if (!destination) return false;
    std::optional<std::string> base;
    if (modeKind(mode) == ModeKind::Diff && active->diffSpec) base = active->diffSpec->base.rawValue();
    openEditorMode(*url, mode, base, destination);
    return true;
}

void AppModel::showSource(std::shared_ptr<EditorTab> tab, bool remember)
{
    if (!tab || tab->kind != TabKind::Document) return;
    if (!tab->previewing) return;
    tab->previewing = false;
    auto holder = m_panes.paneContaining(*tab);
    if (holder && remember) {
        if (auto url = holder->urlForTab(*tab); url && previewKind(*url) != 2) {
            m_core.services.defaults->pushRecent(*url, "preview.sourceFiles", 200);
            m_core.services.defaults->removeRecent(*url, "preview.renderedFiles");
        }
    }
    if (holder && holder->isActive(*tab)) {
        // The editor comes back where it was, and takes the keys when its
        // pane is the active one.
        holder->routeFind();
        holder->setPendingViewState(tab->viewState);
        if (holder->id == m_core.activePaneID) m_core.focusEditorOnSelect = tab->id;
    }
    m_persistence.persistTabs();
    // The pane turns back to the source.
    tab->changed.emit();
    // The editor held the document all along behind the page, so no load
    // comes to hand it the keys; and the page that had them is gone.
    if (holder && holder->isActive(*tab) && holder->id == m_core.activePaneID) holder->focusActiveTab();
}

void AppModel::showPreview(std::shared_ptr<EditorTab> tab)
{
    if (!tab || tab->isBinary) return;
    if (tab->kind == TabKind::Diff) {
        // A diff turns back into its document first, which then shows its
        // preview.
        const std::optional<std::string> file = tab->fileURL();
        if (!file || previewKind(*file) == 2) return;
        std::weak_ptr<AppModel> weak = weak_from_this();
        morphDiffToDocument(tab, [weak](const std::shared_ptr<EditorTab> &shown) {
            if (auto model = weak.lock(); model && shown && shown->kind == TabKind::Document) model->showPreview(shown);
        });
        return;
    }
    if (tab->kind != TabKind::Document || tab->previewing) return;
    auto holder = m_panes.paneContaining(*tab);
    const auto url = holder ? holder->urlForTab(*tab) : std::nullopt;
    if (!url || previewKind(*url) == 2) return;
    if (holder->isActive(*tab)) {
        // The source's place and its undo history wait for the way back.
        saveFileViewState(holder);
        holder->keepUndoHistoryOn(*tab);
        holder->saveActiveTabState();
    }
    tab->previewing = true;
    m_core.services.defaults->pushRecent(*url, "preview.renderedFiles", 200);
    m_core.services.defaults->removeRecent(*url, "preview.sourceFiles");
    holder->routeFind();
    if (holder->isActive(*tab) && holder->id == m_core.activePaneID) holder->focusOnRegistration = tab->id;
    m_persistence.persistTabs();
    // The pane turns to the preview.
    tab->changed.emit();
}

std::optional<bool> AppModel::rememberedPreviewChoice(const std::string &url) const
{
    const auto listed = [&](const char *key) {
        const auto list = m_core.services.defaults->stringArray(key).value_or(std::vector<std::string>{});
        return std::find(list.begin(), list.end(), url) != list.end();
    };
    if (listed("preview.renderedFiles")) return true;
    if (listed("preview.sourceFiles")) return false;
    return std::nullopt;
}

bool AppModel::opensInPreview(const std::string &url, const EditorPane &pane) const
{
    if (previewKind(url) == 2) return false;
    // A file opened to show a place shows its source.
    if (pane.pendingReveal && pane.pendingReveal->url == url) return false;
    if (const std::optional<bool> remembered = rememberedPreviewChoice(url)) return *remembered;
    return previewKind(url) == 0 && boolDefault(*m_core.services.defaults, "markdownOpensInPreview", false);
}

void AppModel::morphTabToDiff(std::shared_ptr<EditorTab> tab)
{
    if (!tab || tab->kind != TabKind::Document) return;
    auto holder = m_panes.paneContaining(*tab);
    if (!holder) return;
    const auto url = holder->urlForTab(*tab);
    if (!url) return;
    const bool active = holder->isActive(*tab);
    if (active) {
        saveFileViewState(holder);
        holder->saveActiveTabState();
        // The editor goes away with the document: its history waits in the
        // tab for the editor that shows the document again.
        holder->keepUndoHistoryOn(*tab);
    }
    tab->kind = TabKind::Diff;
    tab->url = url;
    // A file a merge left in conflict has no index version to compare
    // with: its conflict diff is the working file, markers and all, against
    // the branch's own version.
    const auto status = m_core.root ? m_git.gitFileStatus().find(m_fileRows.workspaceRelativePath(*url)) : m_git.gitFileStatus().end();
    const bool conflicted = status != m_git.gitFileStatus().end() && status->second == GitStatusKind::Unmerged;
    tab->diffSpec = DiffSpec{canonicalURL(*url), conflicted ? DiffBase::head() : DiffBase::staging()};
    tab->morphedFromDocument = true;
    tab->documentBufferLoaded = true;
    tab->previewing = false;
    tab->resetDiff();
    if (active) loadTabContent(*tab, *holder);
    // The pane shows no document now.
    if (m_core.activeDocumentPaneID == holder->id) setActiveDocumentPaneID(std::nullopt);
    refreshMirroredPaths();
    if (hooks.loadDiff) hooks.loadDiff(tab);
    m_persistence.persistTabs();
}

void AppModel::morphDiffToDocument(std::shared_ptr<EditorTab> tab,
                                   std::function<void(const std::shared_ptr<EditorTab> &shown)> done)
{
    if (!tab || tab->kind != TabKind::Diff) return;
    auto holder = m_panes.paneContaining(*tab);
    const auto url = tab->fileURL();
    if (!holder || !url) return;
    // The pane's own tab of the file takes over; a diff holding edits of
    // its own stays, so its undo history is not closed with it.
    if (!tab->isDirty()) {
        for (const auto &other : holder->tabs()) {
            if (other == tab || other->kind != TabKind::Document || holder->urlForTab(*other) != url) continue;
            const std::shared_ptr<EditorTab> keep = other;
            // The document takes over the pane only from a diff the pane
            // showed: a diff in the background that turns out unchanged
            // must not take the pane from the tab the user is looking at.
            const bool wasActive = holder->isActive(*tab);
            m_documents.closeTab(tab);
            if (wasActive) selectTab(holder, keep, true);
            if (done) done(keep);
            return;
        }
    }
    auto becomeDocument = [](EditorTab &changed, const std::string &file) {
        // After a commit's diff the file's own state against git is not
        // known from the diff; the baseline's reload tells it.
        const bool fromCommit = changed.diffSpec && changed.diffSpec->base.as<DiffBase::Commit>();
        changed.kind = TabKind::Document;
        changed.url = file;
        changed.diffSpec.reset();
        changed.morphedFromDocument = false;
        changed.isUntitled = false;
        changed.resetDiff();
        if (!fromCommit) changed.setGitDiffOnDisk(true);
    };
    // A clean buffer its file has changed under since it was read (a reset
    // landing as its diff loaded) is read again, as a buffer not loaded is:
    // kept, the document would show as saved a text the file no longer holds.
    if (tab->documentBufferLoaded && (tab->isDirty() || tab->externalConflict || !changedOnDiskSince(tab->lastModDate, *url))) {
        becomeDocument(*tab, *url);
        finishDiffToDocument(tab, holder);
        refreshMirroredPaths();
        m_persistence.persistTabs();
        if (done) done(tab);
        return;
    }
    std::weak_ptr<AppModel> weak = weak_from_this();
    std::weak_ptr<EditorTab> weakTab = tab;
    std::weak_ptr<EditorPane> weakHolder = holder;
    const auto date = fileModificationDate(*url);
    m_documents.loadFileText(*url, [weak, weakTab, weakHolder, file = *url, done = std::move(done), becomeDocument, date,
                                    version = tab->textVersion](FileLoadResult result) {
        auto model = weak.lock();
        auto tab = weakTab.lock();
        auto holder = weakHolder.lock();
        // Gone, moved, already a document, or the file gave nothing: the
        // tab stays as it is.
        if (!model || !tab || !holder || tab->kind != TabKind::Diff || model->panesAndTabs().paneContaining(*tab) != holder) return;
        if (result.isFailed()) return;
        // Keys typed into its buffer meanwhile stay, as the buffer's text.
        if (tab->textVersion == version || !tab->documentBufferLoaded) {
            tab->isBinary = result.isNotText();
            // A new text for the tab: a fresh version, so no editor takes
            // it for the text it showed before. Dated as the file was before
            // the read: a write since then is a change the next check reads.
            tab->savedText = result.isText() ? result.textValue() : std::string();
            // Unsaved edits of the file in another tab come along, as they
            // do into a diff's buffer filled beside them: read from disk, the
            // document would be a second text of the file without them.
            const std::optional<std::string> edited = result.isText() ? model->unsavedBufferText(AppModel::canonicalURL(file), tab.get()) : std::nullopt;
            if (edited) tab->setText(*edited);
            else tab->setText(tab->savedText);
            tab->lastModDate = date;
            tab->externalConflict = false;
            tab->documentBufferLoaded = true;
        }
        becomeDocument(*tab, file);
        model->finishDiffToDocument(tab, holder);
        model->refreshMirroredPaths();
        model->persistence().persistTabs();
        if (done) done(tab);
    });
}

void AppModel::finishDiffToDocument(const std::shared_ptr<EditorTab> &tab, const std::shared_ptr<EditorPane> &holder)
{
    if (!tab || !holder || !holder->isActive(*tab)) return;
    // Loading it reloads its change bars and blame and opens it on its
    // language server as well.
    loadTabContent(*tab, *holder);
    setActiveDocumentPaneID(holder->id);
    setSelectedURL(holder->openedURL());
}

std::shared_ptr<EditorTab> AppModel::makeMirrorTab(std::shared_ptr<EditorTab> tab,
                                                   std::shared_ptr<EditorPane> source,
                                                   std::shared_ptr<EditorPane> target)
{
    if (!tab || !source || !target || tab->kind != TabKind::Document) return nullptr;
    const auto url = source->urlForTab(*tab);
    if (!url) return nullptr;
    if (source->isActive(*tab)) source->saveActiveTabState();
    // The copy starts from the same text, saved state and disk date; the
    // editors keep every tab of a mirrored path in step from here on.
    auto mirror = std::make_shared<EditorTab>(TabKind::Document);
    mirror->url = url;
    mirror->text = tab->text;
    mirror->savedText = tab->savedText;
    // The same text, so the same stamp: the mirror's editor finds the
    // source's storage holding it and shares its chunks.
    mirror->textVersion = tab->textVersion;
    mirror->lastModDate = tab->lastModDate;
    // And the mark of a file changed on disk under the tab's edits: with it
    // the copy keeps the text even when it is back at the one last read,
    // which is then its only copy, rather than reading the file over it
    // (and handing the file's text to the source as well).
    mirror->externalConflict = tab->externalConflict;
    mirror->isBinary = tab->isBinary;
    mirror->languageOverride = tab->languageOverride;
    mirror->colouringHeld = tab->colouringHeld;
    mirror->viewState = tab->viewState;
    // A copy of generated output is generated output: never written to the
    // name it is shown under, nor stored.
    mirror->transient = tab->transient;
    mirror->documentBufferLoaded = true;
    // The source editor's parse of that text: the mirror's editor starts
    // from it rather than parsing the text again.
    if (source->isActive(*tab) && source->liveParse) mirror->cachedParse = source->liveParse(tab->textVersion);
    m_documents.insertTab(target, mirror);
    refreshMirroredPaths();
    m_persistence.persistTabs();
    return mirror;
}

bool AppModelDocuments::canMirrorActiveDocument() const
{
    auto documentPane = m_window->activeDocumentPane();
    auto tab = documentPane ? documentPane->activeTab() : nullptr;
    if (!tab || tab->kind != TabKind::Document || !documentPane->urlForTab(*tab)) return false;
    return m_core.panes.size() > 1 || m_window->canSplitPane(*documentPane, SplitOrientation::Horizontal);
}

std::shared_ptr<EditorTab> AppModelDocuments::mirrorDocument(std::shared_ptr<EditorTab> tab, std::shared_ptr<EditorPane> target)
{
    if (!tab) tab = m_window->activeDocumentTab();
    if (!tab || tab->kind != TabKind::Document) return nullptr;
    auto source = m_window->paneContaining(*tab);
    if (!source || !source->urlForTab(*tab)) return nullptr;
    // The copy starts from the live text and view of the source.
    if (source->isActive(*tab)) m_window->saveFileViewState(source);
    if (!target) target = m_window->adjacentPane(source, +1);
    if (!target) target = m_window->splitPane(source, SplitOrientation::Horizontal, false);
    // A file is never mirrored within its own pane.
    if (!target || target == source) return nullptr;
    auto blank = m_window->reusableBlankTab(*target, *tab);
    auto mirror = m_window->makeMirrorTab(tab, source, target);
    if (!mirror) return nullptr;
    m_window->selectTab(target, mirror, true);
    if (blank) closeTab(blank);
    return mirror;
}

} // namespace tamb
