// Documents in panes: opening a file into a tab, saving (atomic, through
// links), changes made on disk by others, closing tabs with the save prompt
// bound to the tab being closed, and the closed-tab stack.

#include "workspace/AppModel.h"

#include "foundation/Utf8.h"
#include "foundation/KeyRepeatDelay.h"
#include "foundation/PathComponents.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "editor/model/EditorConfig.h"
#include "editor/model/TabContent.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "language/formatting/FormatCaretMap.h"
#include "language/formatting/FormatState.h"
#include "foundation/SettingsDefaults.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileSystemWatcher.h"

namespace tamb {

namespace {

constexpr size_t kClosedTabLimit = 20;
constexpr double kClosedTabHoldSeconds = 60;
constexpr auto kClosedTabPurgeDelay = std::chrono::milliseconds(60500);

// A pane showing the document takes what a save wrote: the bytes become its
// saved text, and its live text too (shared, not copied) when nothing was
// typed meanwhile.
void paneTakesWrite(EditorPane &pane, bool untouched, const std::shared_ptr<const std::string> &bytes, std::optional<double> date)
{
    if (untouched) pane.adoptFileBytes(bytes, true);
    else pane.setSavedBytes(bytes);
    pane.setLastModDate(date);
    pane.setExternalConflict(false);
    pane.setFileGone(false);
}

// The same for a tab that holds the document itself, shown in no editor.
void tabTakesWrite(EditorTab &tab, bool untouched, const std::shared_ptr<const std::string> &bytes, std::optional<double> date)
{
    const TabText written = TabText::sharing(bytes);
    if (untouched) tab.text = written;
    tab.savedText = written;
    tab.lastModDate = date;
    tab.externalConflict = false;
    tab.fileGone = false;
}

} // namespace

AppModelDocuments::AppModelDocuments(AppModelCore &core, const std::shared_ptr<WorkspaceChats> &chats, const AppModelHooks &hooks,
                                     std::unique_ptr<Window> window)
    : m_core(core), m_chats(chats), m_hooks(hooks), m_window(std::move(window))
{
}

AppModelDocuments::~AppModelDocuments() = default;

// ---- Opening ----

void AppModelDocuments::loadFileText(const std::string &path, std::function<void(FileLoadResult)> completion)
{
    FileReadContext context;
    context.mainQueue = m_core.services.mainQueue;
    context.clock = m_core.services.clock;
    context.readQueue = m_core.services.fileReadQueue;
    context.sizeCap = m_core.services.openSizeLimit;
    tamb::loadFileText(path, context, std::move(completion));
}

void AppModel::openFile(const std::string &path) { openFile(path, OpenRequest{}); }

void AppModel::openFile(const std::string &rawPath, const OpenRequest &request, std::optional<bool> preview)
{
    m_fileOpens.openFileThen(rawPath, request, preview, {});
}

void AppModelDocuments::insertTab(const std::shared_ptr<EditorPane> &target, const std::shared_ptr<EditorTab> &tab)
{
    target->insertTabAfterActive(tab);
    m_window->selectTab(target, tab, false);
}

// ---- Saving ----

void AppModelDocuments::takeEditorEdits()
{
    // A pane's hand-over may pass edits on to the panes mirroring it, which
    // take them at the end of the turn: a pane this pass has already been
    // through would still hold its older text (a read of the file finished
    // right after an undo in the other pane, and the sync after it put the
    // undone keys back there). A second pass takes those in; taking them
    // passes nothing on.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto &candidate : std::vector(m_core.panes)) candidate->takeEditorEdits();
}

void AppModel::saveActiveDocument()
{
    m_documents.takeEditorEdits();
    if (m_documents.saveTabBuffer(false)) return;
    const std::shared_ptr<EditorPane> documentPane = m_documents.paneSavedInPlace();
    if (!documentPane || !documentPane->openedURL()) return;
    // A clean document whose file is not made yet (a new one the command
    // line named) is written all the same: saving it makes the file.
    if (!documentPane->isDirty() && !isNewFilePath(*documentPane->openedURL())) {
        // Nothing to write; the pages that show the file show it afresh.
        m_watcher.reloadWebPreviewsOfSavedFile(*documentPane->openedURL());
        return;
    }
    if (m_documents.saveMeetsConflict(*documentPane)) return;
    if (boolDefault(*m_core.services.defaults, "formatOnSave", true)) m_documents.formatThenSave(*documentPane->openedURL());
    else m_documents.writeActiveDocument(false);
}

void AppModelDocuments::saveWithoutFormatting()
{
    takeEditorEdits();
    const std::shared_ptr<EditorPane> documentPane = paneSavedInPlace();
    if (!documentPane || !documentPane->openedURL() || (!documentPane->isDirty() && !isNewFilePath(*documentPane->openedURL())))
        return;
    if (saveMeetsConflict(*documentPane)) return;
    writeActiveDocument(false);
}

std::shared_ptr<EditorPane> AppModelDocuments::paneSavedInPlace()
{
    auto documentPane = m_window->activeDocumentPane();
    if (!documentPane || documentPane->isBinary()) return nullptr;
    if (auto tab = m_window->activeDocumentTab(); tab && tab->transient) return nullptr;
    if (documentPane->isUntitled()) {
        saveDocumentAs();
        return nullptr;
    }
    return documentPane;
}

bool AppModelDocuments::saveMeetsConflict(const EditorPane &documentPane)
{
    if (!documentPane.externalConflict()) return false;
    m_window->setSaveConflictPrompt(true);
    return true;
}

namespace {

// What the pill says after formatting: its failure, or the tools that were
// not run (and why).
std::optional<EditorWarning> formatWarning(const FormatOutcome &outcome)
{
    if (outcome.kind == FormatOutcome::Kind::Failed) return EditorWarning::make("Formatting failed: " + outcome.message);
    if (outcome.notice.empty()) return std::nullopt;
    return EditorWarning::make((outcome.kind == FormatOutcome::Kind::Formatted ? "Partly formatted: " : "Not formatted: ") +
                               outcome.notice);
}

} // namespace

void AppModelDocuments::formatThenSave(const std::string &url)
{
    auto documentPane = m_window->activeDocumentPane();
    // Without a tool for the file nothing reads the text here: the write
    // takes it as it stands, off the main thread.
    // A file without an extension is matched by its "#!" line, which the
    // registry reads from the file when no text is given.
    const bool formats =
        m_core.services.formatter && documentPane && !m_core.services.formatter->formattingSteps(url, std::nullopt).empty();
    const std::string sent = formats ? documentPane->text() : std::string();
    auto finish = [this, life = m_window->lifetime(), url, sent](FormatOutcome outcome) {
        auto alive = life.lock();
        if (!alive) return;
        auto current = m_window->activeDocumentPane();
        if (!current || current->openedURL() != url) return; // moved on: the save is dropped
        current->takeEditorEdits(); // keys of this very turn count as typed meanwhile
        if (outcome.kind == FormatOutcome::Kind::Formatted) {
            // Typed meanwhile: the user's text wins and is what gets saved.
            if (current->text() == sent) applyFormattedText(outcome.text, outcome.caretMap);
        }
        if (auto warning = formatWarning(outcome)) m_window->setWarning(std::move(warning));
        // Superseded by a newer run: this save still writes its file.
        writeActiveDocument(false);
        continuePendingClose();
    };
    if (!formats) finish(FormatOutcome::unchanged());
    else m_core.services.formatter->format(sent, url, std::move(finish));
}

void AppModelDocuments::formatDocument()
{
    takeEditorEdits();
    auto documentPane = m_window->activeDocumentPane();
    if (!documentPane || documentPane->isBinary() || !documentPane->openedURL() || documentPane->isUntitled()) return;
    if (!m_core.services.formatter) return;
    const std::string url = *documentPane->openedURL();
    const std::string sent = documentPane->text();
    m_core.services.formatter->format(sent, url, [this, life = m_window->lifetime(), url, sent](FormatOutcome outcome) {
        auto alive = life.lock();
        if (!alive) return;
        auto current = m_window->activeDocumentPane();
        if (!current || current->openedURL() != url) return;
        current->takeEditorEdits();
        if (current->text() != sent) return;
        if (outcome.kind == FormatOutcome::Kind::Formatted) applyFormattedText(outcome.text, outcome.caretMap);
        if (auto warning = formatWarning(outcome)) m_window->setWarning(std::move(warning));
    });
}

namespace {

// The live editor's carets and selections, carried through a rewrite.
std::optional<FileViewState> carriedViewState(const EditorPane &pane, const FormatCaretMap::Mapping &map)
{
    std::optional<FileViewState> view = pane.currentViewState ? pane.currentViewState() : std::nullopt;
    if (!view) return view;
    if (!view->selections.empty()) {
        for (auto &selection : view->selections) {
            const int64_t start = map.mapOffset(selection.location);
            const int64_t end = map.mapOffset(selection.location + selection.length);
            selection = SelectionRange{start, std::max<int64_t>(end - start, 0)};
        }
        view->cursor = view->selections.front().location;
    } else {
        view->cursor = map.mapOffset(view->cursor);
    }
    return view;
}

// The editor takes the rewrite the pane now holds: in place where it can
// (keeping its undo history, the rewrite one step of it named `undoTitle`),
// else by loading the document again.
void showRewrite(EditorPane &pane, std::optional<FileViewState> view, const std::string &text, const FormatCaretMap::Mapping &map,
                 const std::string &undoTitle = "Format")
{
    pane.setPendingViewState(std::move(view));
    if (pane.applyFormattedInPlace) {
        std::vector<std::tuple<int64_t, int64_t, std::string>> edits;
        if (map.edits) {
            for (const auto &edit : *map.edits) edits.emplace_back(edit.location, edit.length, edit.replacement);
        } else {
            // An edit would split a character: the whole text is replaced.
            edits.emplace_back(0, map.oldLength, text);
        }
        pane.applyFormattedInPlace(text, edits, undoTitle);
        return;
    }
    pane.bumpLoadToken();
}

} // namespace

void AppModelDocuments::applyFormattedText(const std::string &text, std::shared_ptr<const FormatCaretMap::Mapping> map)
{
    auto documentPane = m_window->activeDocumentPane();
    if (!documentPane) return;
    // The rewrite replaces the text it was computed from: the editor's.
    documentPane->takeEditorEdits();
    if (!map) map = std::make_shared<const FormatCaretMap::Mapping>(FormatCaretMap::make(documentPane->text(), text));
    std::optional<FileViewState> view = carriedViewState(*documentPane, *map);
    documentPane->setText(text);
    showRewrite(*documentPane, std::move(view), text, *map);
}

void AppModelDocuments::applySavedRewrite(EditorPane &documentPane, const std::shared_ptr<const std::string> &content,
                                 const FormatCaretMap::Mapping &map)
{
    // The map was made on the save queue from the very text the pane still
    // holds: nothing of it is written out or compared here.
    std::optional<FileViewState> view = carriedViewState(documentPane, map);
    documentPane.replaceTextBytes(content);
    showRewrite(documentPane, std::move(view), *content, map);
}

void AppModelDocuments::writeActiveDocument(bool skipDiskCheck)
{
    takeEditorEdits();
    auto documentPane = m_window->activeDocumentPane();
    if (!documentPane || !documentPane->openedURL()) return;
    const std::string url = *documentPane->openedURL();
    // Our own write still on its way is no change made by another program:
    // this save goes after it.
    if (!skipDiskCheck && !isSavingFile(url)) {
        if (changedOnDiskSince(documentPane->lastModDate(), url)) {
            std::weak_ptr<void> life = m_window->lifetime();
            std::weak_ptr<EditorPane> weakPane = documentPane;
            reloadFromDisk(documentPane, false, [this, life, weakPane, url](bool failed) {
                auto alive = life.lock();
                auto checked = weakPane.lock();
                if (!alive || !checked || checked->openedURL() != url || m_window->activeDocumentPane() != checked) return;
                // A re-read that failed or timed out tells nothing of what is
                // on disk now: the user decides, never an unprompted overwrite.
                if (failed && checked->isDirty()) checked->setExternalConflict(true);
                if (checked->externalConflict()) {
                    m_window->setSaveConflictPrompt(true);
                    return;
                }
                if (checked->isDirty()) writeActiveDocument(true);
                continuePendingClose();
            });
            return;
        }
    }
    // The text as it stands now is what is written and then saved: keys
    // typed during the write stay unsaved edits. The editorconfig rules are
    // applied to it on the save queue; what they changed comes back to the
    // buffer when the write is done.
    std::weak_ptr<EditorPane> weakPane = documentPane;
    std::weak_ptr<EditorTab> weakTab = documentPane->activeTab();
    const TextMark mark{documentPane->textVersion(), documentPane->textEdits()};
    writeText(
        documentPane->textForWorker(), url,
        [this, life = m_window->lifetime(), weakPane, weakTab, url, mark](const WriteOutcome &outcome) {
            auto alive = life.lock();
            if (alive && outcome.succeeded()) finishDocumentWrite(weakPane.lock(), weakTab.lock(), url, mark, outcome);
        },
        true);
}

void AppModelDocuments::finishDocumentWrite(const std::shared_ptr<EditorPane> &documentPane, const std::shared_ptr<EditorTab> &tab,
                                   const std::string &url, TextMark mark, const WriteOutcome &outcome)
{
    if (documentPane && tab && documentPane->isActive(*tab) && documentPane->openedURL() == url) {
        // Keys of this very turn count as typed after the save.
        documentPane->takeEditorEdits();
        const bool untouched = documentPane->textEdits() == mark.edits;
        if (outcome.content != outcome.text) {
            // The editorconfig rules changed the text: the buffer takes what
            // the file now holds, carets carried along, unless the user
            // typed meanwhile (then the edits stay unsaved).
            if (untouched && documentPane == m_window->activeDocumentPane() && outcome.rewrite)
                applySavedRewrite(*documentPane, outcome.content, *outcome.rewrite);
            paneTakesWrite(*documentPane, false, outcome.content, outcome.date);
        } else {
            paneTakesWrite(*documentPane, untouched, outcome.text, outcome.date);
        }
        m_window->syncMirrorsAfterSave(documentPane);
        if (m_core.services.formatter) m_core.services.formatter->configFileSaved(url);
        m_window->documentSaved(documentPane, url);
    } else if (tab && tab->kind == TabKind::Document && tab->url == url) {
        // Switched away from during the write: the tab holds the document.
        tabTakesWrite(*tab, tab->textVersion == mark.version, outcome.text, outcome.date);
        m_window->syncMirrorsFromTab(tab, AppModel::canonicalURL(url));
        if (m_core.services.formatter) m_core.services.formatter->configFileSaved(url);
        m_window->documentSaved(nullptr, url);
        tab->changed.emit();
    } else {
        return; // closed meanwhile: the file is written, nothing shows it
    }
    m_window->refreshGitFileStatus();
    // The live web pages that read the file show it as saved.
    m_window->reloadWebPreviewsOfSavedFile(url);
    m_window->persistTabs();
    continuePendingClose();
}

// One save's write: made on the main thread, run on the save queue (or by
// whoever must see it done first), handed back to the main thread.
struct AppModelDocuments::FileSave {
    std::string url;
    std::string canonical;
    std::string target;
    EditorConfigProperties properties;
    std::function<std::shared_ptr<const std::string>()> text;
    bool mapsRewrite = false;
    Clock *clock = nullptr;
    std::function<void(const WriteOutcome &)> done; // main thread
    bool completed = false;                          // main thread

    // Runs the write unless someone else already took it; true when this
    // call ran it.
    bool run()
    {
        if (m_taken.exchange(true)) return false;
        WriteOutcome outcome;
        outcome.text = text ? text() : std::make_shared<const std::string>();
        text = nullptr; // the snapshot goes as soon as its bytes are out
        // A text no rule rewrites is written as it stands, not copied.
        outcome.content = outcome.text;
        if (properties.rewritesOnSave())
            if (std::string rewritten = properties.applyOnSave(*outcome.text); rewritten != *outcome.text) {
                outcome.content = std::make_shared<const std::string>(std::move(rewritten));
                if (mapsRewrite) outcome.rewrite =
                        std::make_shared<const FormatCaretMap::Mapping>(FormatCaretMap::make(*outcome.text, *outcome.content));
            }
        const std::string &content = *outcome.content;
        // The watcher leaves our own save out; the open document knows it
        // already. Noted as the write starts, however long it waited.
        FileSystemWatcher::noteOwnWrite(target, clock);
        // The date is this write's own, taken from the file before it lands:
        // a look at the path afterwards could take another program's write,
        // made at once, for this one, and that write would never be read.
        FileStamp stamp;
        if (Result<void> written = writeFileAtomically(target, content, {.writtenStamp = &stamp}); !written)
            outcome.error = written.error().message;
        // Another program writing the file after this save is seen at once.
        FileSystemWatcher::noteOwnWriteDone(target, clock);
        if (!outcome.error) outcome.date = writtenFileModificationDate(url, stamp);
        {
            std::lock_guard lock(m_mutex);
            m_outcome = std::move(outcome);
            m_written = true;
        }
        m_writtenSignal.notify_all();
        return true;
    }
    // Blocks until the write is over (whoever runs it).
    const WriteOutcome &waitForWrite()
    {
        std::unique_lock lock(m_mutex);
        m_writtenSignal.wait(lock, [&] { return m_written; });
        return m_outcome;
    }

private:
    std::atomic<bool> m_taken{false};
    std::mutex m_mutex;
    std::condition_variable m_writtenSignal;
    bool m_written = false;
    WriteOutcome m_outcome;
};

DispatchQueue &documentSaveQueue()
{
    static SerialQueue *queue = new SerialQueue("org.tamb.save"); // never destroyed
    return *queue;
}

void AppModelDocuments::writeText(std::function<std::shared_ptr<const std::string>()> text, const std::string &url,
                         std::function<void(const WriteOutcome &)> done, bool mapsRewrite)
{
    auto save = std::make_shared<FileSave>();
    save->url = url;
    save->canonical = AppModel::canonicalURL(url);
    save->target = writeTargetURL(url);
    save->properties = EditorConfigStore::shared().properties(url);
    save->text = std::move(text);
    save->mapsRewrite = mapsRewrite;
    save->clock = m_core.services.clock;
    const std::string name = lastPathComponent(url);
    save->done = [this, life = m_window->lifetime(), name, done = std::move(done)](const WriteOutcome &outcome) {
        auto alive = life.lock();
        if (!alive) return;
        if (!outcome.succeeded()) {
            // A close that waited for this save is over: the tab keeps its
            // edits, and a later save that works must not close it unasked.
            givePendingCloseUp();
            m_window->setWarning(EditorWarning::make("Couldn\u2019t save " + name + ": " + *outcome.error));
        } else if (name == ".editorconfig") {
            reloadEditorConfig();
        }
        if (done) done(outcome);
    };
    m_saves.push_back(save);
    m_saveMarks[save->canonical] = ++m_savesStarted;
    DispatchQueue *queue = m_core.services.saveQueue ? m_core.services.saveQueue : &documentSaveQueue();
    queue->async([this, life = m_window->lifetime(), save, main = m_core.services.mainQueue->handle()] {
        if (!save->run()) return; // finished by a quit meanwhile
        DispatchQueue::asyncIfAlive(main, [this, life, save] {
            if (auto alive = life.lock()) completeSave(save);
        });
    });
}

void AppModelDocuments::completeSave(const std::shared_ptr<FileSave> &save)
{
    if (std::exchange(save->completed, true)) return;
    std::erase(m_saves, save);
    m_saveMarks[save->canonical] = ++m_savesStarted;
    const WriteOutcome &outcome = save->waitForWrite();
    save->done(outcome);
    // Every write ends here, Save All's too: a close that waited for one
    // goes on now (a failed one gave the close up in `done`).
    if (m_pendingCloseAsksIfDirty) continuePendingClose();
}

bool AppModelDocuments::isSavingFile(const std::string &url) const
{
    if (m_saves.empty()) return false;
    const auto names = [&](const std::string &candidate) {
        return std::any_of(m_saves.begin(), m_saves.end(), [&](const std::shared_ptr<FileSave> &save) {
            return save->url == candidate || save->canonical == candidate || save->target == candidate;
        });
    };
    return names(url) || names(AppModel::canonicalURL(url)) || names(writeTargetURL(url));
}

void AppModelDocuments::waitForWrites()
{
    // The window goes, its saves' files stay: none is left half done.
    for (const auto &save : m_saves) {
        save->run();
        save->waitForWrite();
    }
}

uint64_t AppModelDocuments::saveMark(const std::string &url) const
{
    const auto found = m_saveMarks.find(AppModel::canonicalURL(url));
    return found == m_saveMarks.end() ? 0 : found->second;
}

void AppModelDocuments::finishSavesInFlight()
{
    // In the order they started, so that two saves of one file land in
    // turn; a completion may start another, which is finished too.
    while (!m_saves.empty()) {
        const std::shared_ptr<FileSave> save = m_saves.front();
        save->run();
        completeSave(save);
    }
}

void AppModelDocuments::reloadEditorConfig()
{
    EditorConfigStore::shared().clear();
    for (const auto &candidate : m_core.panes) {
        if (!candidate->openedURL()) continue;
        candidate->setPendingViewState(candidate->currentViewState ? candidate->currentViewState() : std::nullopt);
        candidate->bumpLoadToken();
    }
}

void AppModelDocuments::saveDocumentAs()
{
    takeEditorEdits();
    auto documentPane = m_window->activeDocumentPane();
    if (!documentPane || !documentPane->hasDocument() || documentPane->isBinary()) return;
    const std::string name = documentPane->openedURL() ? lastPathComponent(*documentPane->openedURL()) : "Untitled.txt";
    std::optional<std::string> folder;
    if (documentPane->openedURL()) {
        const std::string &url = *documentPane->openedURL();
        folder = url.substr(0, std::max<size_t>(url.rfind('/'), 1));
    } else if (m_core.workspaceRoot) {
        folder = m_core.workspaceRoot;
    }
    if (!m_hooks.chooseSaveURL) {
        givePendingCloseUp();
        return;
    }
    std::weak_ptr<void> life = m_window->lifetime();
    m_hooks.chooseSaveURL(name, folder, [this, life](std::optional<std::string> chosen) {
        auto alive = life.lock();
        if (!alive) return;
        if (!chosen) {
            givePendingCloseUp();
            return;
        }
        saveDocumentTo(chosen);
    });
}

void AppModelDocuments::saveDocumentTo(const std::optional<std::string> &path)
{
    if (!path) return;
    takeEditorEdits();
    auto documentPane = m_window->activeDocumentPane();
    std::function<std::shared_ptr<const std::string>()> text =
        documentPane ? documentPane->textForWorker() : [] { return std::make_shared<const std::string>(); };
    std::weak_ptr<EditorPane> weakPane = documentPane;
    std::weak_ptr<EditorTab> weakTab = documentPane ? documentPane->activeTab() : nullptr;
    const TextMark mark = documentPane ? TextMark{documentPane->textVersion(), documentPane->textEdits()} : TextMark{};
    writeText(std::move(text), *path, [this, life = m_window->lifetime(), weakPane, weakTab, mark, path = *path](const WriteOutcome &outcome) {
        auto alive = life.lock();
        if (alive && outcome.succeeded()) finishSaveAs(weakPane.lock(), weakTab.lock(), path, mark, outcome);
    });
}

void AppModelDocuments::finishSaveAs(const std::shared_ptr<EditorPane> &documentPane, const std::shared_ptr<EditorTab> &tab,
                            const std::string &path, TextMark mark, const WriteOutcome &outcome)
{
    if (!documentPane) return;
    const std::string url = AppModel::canonicalURL(path);
    const bool live = tab && documentPane->isActive(*tab);
    if (!live && !(tab && tab->kind == TabKind::Document)) return; // closed meanwhile: only the file remains
    // The new file is ours, so the watcher leaves it out: the tree shows it
    // from here, and the document takes the tree's name for it.
    const auto openedInTree = [&] {
        m_window->refreshFileTree();
        const auto node = m_window->expandTreeTo(url);
        return node ? node->url : url;
    };
    if (!live) {
        // Switched away from during the write: the tab holds the document.
        const std::string opened = openedInTree();
        tabTakesWrite(*tab, tab->textVersion == mark.version, outcome.text, outcome.date);
        tab->isUntitled = false;
        tab->untitledNumber = 0;
        tab->url = opened;
        tab->changed.emit();
        m_window->persistTabs();
        continuePendingClose();
        return;
    }
    documentPane->takeEditorEdits();
    paneTakesWrite(*documentPane, documentPane->textEdits() == mark.edits, outcome.text, outcome.date);
    documentPane->setUntitled(false);
    documentPane->setOpenedURL(openedInTree());
    tab->untitledNumber = 0;
    // The marks and blame shown were the old file's: the new file's own
    // (none for a copy git does not know) replace them.
    m_window->reloadGitBaseline(tab);
    m_window->refreshInlineBlame(tab);
    m_window->persistTabs();
    std::weak_ptr<void> life = m_window->lifetime();
    std::weak_ptr<EditorPane> weakPane = documentPane;
    m_core.services.mainQueue->async([this, life, weakPane] {
        auto alive = life.lock();
        auto saved = weakPane.lock();
        if (alive && saved) m_window->setSelectedURL(saved->openedURL());
    });
    continuePendingClose();
}

void AppModelDocuments::saveAll()
{
    takeEditorEdits();
    for (const auto &candidate : m_core.panes) candidate->saveActiveTabState();
    auto skipped = m_window->activeDocumentTab();
    std::set<std::string> writing;
    // The active document goes through Save below (its format, its disk
    // check, its question): the other tabs of its file take that save's
    // state when it lands, and are not written beside it.
    const std::shared_ptr<EditorPane> savedLast = m_window->activeDocumentPane();
    if (savedLast && savedLast->isDirty() && savedLast->openedURL() && !savedLast->isUntitled())
        writing.insert(AppModel::canonicalURL(*savedLast->openedURL()));
    for (const auto &candidate : std::vector(m_core.panes)) {
        for (const auto &t : std::vector(candidate->tabs())) {
            if (t == skipped) continue;
            // Generated output and binary files are shown, never written; a
            // diff tab's own file buffer is written like a document.
            const bool document = t->kind == TabKind::Document && !t->transient && !t->isBinary && !t->isUntitled;
            const bool buffer = t->kind == TabKind::Diff && t->documentBufferLoaded;
            if (!document && !buffer) continue;
            // An earlier write in this pass may have saved this file through
            // another of its copies, which left its saved state in the pane:
            // the tab is brought up to date first, so that write reads
            // neither as an edit to write again nor as a change on disk.
            if (document && candidate->isActive(*t)) candidate->saveActiveTabState();
            const std::optional<std::string> url = document ? t->url : t->fileURL();
            // A held text is an edited one: it is not written out to be
            // compared, only once to be written.
            if (!url || (!t->text.isHeld() && t->text == t->savedText)) continue;
            // Edits already at odds with the file on disk (read so, or kept
            // through a quit that another program's change followed) are
            // written only once the user answers Save's question.
            if (t->externalConflict) continue;
            // A copy of a file this pass already writes takes that write's
            // saved state when it lands.
            const std::string file = AppModel::canonicalURL(*url);
            if (!writing.insert(file).second) continue;
            // Our own write still on its way changed nothing of another's.
            if (!isSavingFile(*url) && changedOnDiskSince(t->lastModDate, *url)) {
                t->externalConflict = true;
                if (document && candidate->isActive(*t)) candidate->setExternalConflict(true);
                continue;
            }
            std::weak_ptr<EditorTab> weakTab = t;
            writeText(t->text.forWorker(), *url,
                      [this, life = m_window->lifetime(), weakTab, document, buffer, version = t->textVersion, sent = t->text,
                       url = *url](const WriteOutcome &outcome) {
                          auto alive = life.lock();
                          auto tab = weakTab.lock();
                          if (alive && tab && outcome.succeeded())
                              finishTabWrite(tab, document, buffer, version, sent, url, outcome);
                      });
        }
    }
    m_window->persistTabs();
    if (savedLast && savedLast == m_window->activeDocumentPane() && savedLast->isDirty() && savedLast->openedURL() &&
        !savedLast->isUntitled())
        m_window->saveActiveDocument();
}

void AppModelDocuments::finishTabWrite(const std::shared_ptr<EditorTab> &tab, bool document, bool buffer, uint64_t version,
                              const TabText &sent, const std::string &url, const WriteOutcome &outcome)
{
    auto holder = m_window->paneContaining(*tab);
    if (!holder) return; // closed meanwhile: the file is written, nothing shows it
    const bool live = document && holder->isActive(*tab);
    if (live) {
        // The pane holds the document, not the tab: the editor may have
        // taken the tab's snapshot back meanwhile, leaving the tab empty.
        // The pane takes the write, the tab its state, and the other copies
        // of the file follow the pane.
        holder->takeEditorEdits();
        paneTakesWrite(*holder, holder->textVersion() == version, outcome.text, outcome.date);
        holder->saveActiveTabState();
        m_window->syncMirrorsAfterSave(holder);
    } else {
        // The tab's text is still the one written (the same stamp and the
        // very bytes or snapshot): it shares the written bytes from here.
        const bool unchanged = tab->textVersion == version &&
                               (sent.isHeld() ? tab->text.held() == sent.held() : tab->text.sharesBytesWith(sent));
        tabTakesWrite(*tab, unchanged, outcome.text, outcome.date);
        // The other copies of the file take the saved state, so they
        // neither write it again nor take the new date for a change.
        if (auto resolved = document ? holder->resolvedURLForTab(*tab) : std::optional(AppModel::canonicalURL(url)))
            m_window->syncMirrorsFromTab(tab, *resolved);
    }
    if (buffer && m_hooks.loadDiff) m_hooks.loadDiff(tab);
    if (document && !live) tab->changed.emit();
    m_window->persistTabs();
}

void AppModelDocuments::continuePendingClose()
{
    takeEditorEdits();
    if (!m_pendingCloseTab) return;
    if (m_window->tabIsDirty(*m_pendingCloseTab)) {
        if (!m_pendingCloseAsksIfDirty) return;
        // The close waited for a save that has landed, and keys typed since
        // are unsaved: they get the question, as a close without a save does.
        const auto holder = m_window->paneContaining(*m_pendingCloseTab);
        const auto url = holder ? holder->urlForTab(*m_pendingCloseTab) : std::nullopt;
        if (url && isSavingFile(*url)) return;
        m_closeQueue.insert(m_closeQueue.begin(), std::exchange(m_pendingCloseTab, nullptr));
        m_pendingCloseAsksIfDirty = false;
        drainCloseQueue();
        return;
    }
    auto tab = std::move(m_pendingCloseTab);
    m_pendingCloseTab.reset();
    m_pendingCloseAsksIfDirty = false;
    closeTab(tab);
    drainCloseQueue();
}

// ---- Diff tabs' own file buffers ----

std::shared_ptr<EditorTab> AppModelDocuments::activeDirtyTabBuffer() const
{
    auto tab = m_window->activePane()->activeTab();
    // A buffer whose file is gone is the file's only copy: Save writes it
    // back, as it does a document's.
    if (!tab || tab->kind != TabKind::Diff || !(tab->isDirty() || (tab->documentBufferLoaded && tab->fileGone))) return nullptr;
    return tab;
}

bool AppModelDocuments::saveTabBuffer(bool force)
{
    auto tab = activeDirtyTabBuffer();
    if (!tab) return false;
    auto file = tab->fileURL();
    if (!file) return false;
    const std::string url = *file;
    if (!force) {
        if (tab->externalConflict) {
            m_window->setSaveConflictPrompt(true);
            return true;
        }
        // Our own write still on its way is no change of another's.
        if (!isSavingFile(url) && changedOnDiskSince(tab->lastModDate, url)) {
            std::weak_ptr<void> life = m_window->lifetime();
            std::weak_ptr<EditorTab> weakTab = tab;
            const std::string canonical = AppModel::canonicalURL(url);
            const std::optional<double> readDate = fileModificationDate(canonical);
            loadFileText(canonical, [this, life, weakTab, canonical, readDate](FileLoadResult result) {
                auto alive = life.lock();
                auto checked = weakTab.lock();
                if (!alive || !checked) return;
                finishTabBufferReload(std::move(result), checked, canonical, false, readDate);
                if (m_window->activePane()->activeTab() != checked) return;
                // As for a pane: a re-read that failed is the user's call.
                if (result.isFailed() && checked->isDirty()) checked->externalConflict = true;
                if (checked->externalConflict) {
                    m_window->setSaveConflictPrompt(true);
                    return;
                }
                if (activeDirtyTabBuffer() == checked) saveTabBuffer(true);
                continuePendingClose();
            });
            return true;
        }
    }
    std::weak_ptr<EditorTab> weakTab = tab;
    writeText(tab->text.forWorker(), url,
              [this, life = m_window->lifetime(), weakTab, version = tab->textVersion, sent = tab->text, url](const WriteOutcome &outcome) {
        auto alive = life.lock();
        auto written = weakTab.lock();
        if (!alive || !written || !outcome.succeeded()) return;
        // The diff of the file as now written comes with the tab's update.
        finishTabWrite(written, false, true, version, sent, url, outcome);
        continuePendingClose();
    });
    return true;
}

bool AppModelDocuments::followFileGone(EditorTab &tab, const std::string &url)
{
    // A file read or written before and gone now: the tab holds its only
    // copy, whether edited or not. So does a tab that came back from a
    // relaunch with its file gone, and has no date to go by: it stays so
    // until it shows and reads the file made there again (its text is kept
    // over another one, see checkActiveDocumentOnDisk), never taken as
    // clean meanwhile.
    const bool gone = (tab.lastModDate || tab.fileGone) && !fileModificationDate(url);
    if (gone && !tab.fileGone && !m_confirmingGone) {
        confirmFilesGoneSoon();
        return false;
    }
    if (gone != tab.fileGone && (gone || tab.lastModDate)) {
        tab.fileGone = gone;
        // A file made there again after it went (a stash, a checkout, a
        // program writing it anew) may hold another text than the tab, whose
        // text was its only copy until now: the tab keeps it, marked changed
        // on disk, until a read finds the two the same.
        if (!gone) tab.externalConflict = true;
        tab.changed.emit();
        // Gone, the text is the file's only copy; back, the copy is stored
        // as the edits it now is.
        if (gone) m_window->noteOnlyCopyMade();
        else m_window->noteTextEdited();
        return !gone;
    }
    return false;
}

void AppModelDocuments::refreshTabsFromDisk(const std::function<bool(const std::string &url)> &filter)
{
    for (const auto &candidate : m_core.panes)
        for (const auto &tab : candidate->tabs()) {
            if (tab->kind != TabKind::Diff || !tab->documentBufferLoaded) continue;
            auto file = tab->fileURL();
            if (!file) continue;
            const std::string url = AppModel::canonicalURL(*file);
            if (filter && !filter(url)) continue;
            const bool cameBack = followFileGone(*tab, url);
            if (isSavingFile(url)) continue; // our own write: its date comes with it
            if (!cameBack && !changedOnDiskSince(tab->lastModDate, url)) continue;
            std::weak_ptr<void> life = m_window->lifetime();
            std::weak_ptr<EditorTab> weakTab = tab;
            const std::optional<double> readDate = fileModificationDate(url);
            loadFileText(url, [this, life, weakTab, url, readDate, saves = saveMark(url)](FileLoadResult result) {
                auto alive = life.lock();
                auto reloaded = weakTab.lock();
                // A save of the file since the read began: what was read
                // may be our own write, or the text it replaced.
                if (!alive || !reloaded || saveMark(url) != saves || isSavingFile(url)) return;
                finishTabBufferReload(std::move(result), reloaded, url, false, readDate);
            });
        }
}

void AppModelDocuments::refreshBackgroundTabsFromDisk(const std::function<bool(const std::string &url)> &filter)
{
    for (const auto &candidate : m_core.panes)
        for (const auto &tab : candidate->tabs()) {
            if (tab->kind != TabKind::Document || candidate->isActive(*tab) || tab->isUntitled || tab->isBinary ||
                tab->transient || !tab->url)
                continue;
            const std::string url = AppModel::canonicalURL(*tab->url);
            if (filter && !filter(url)) continue;
            const bool cameBack = followFileGone(*tab, url);
            // A clean tab is read again when it is shown; only an edited one
            // can have become the file's text meanwhile.
            if (!tab->externalConflict && !tab->text.isHeld() && tab->text.sharesBytesWith(tab->savedText)) continue;
            if (isSavingFile(url)) continue; // our own write: its date comes with it
            // A file back under its old date (moved away and back) is read
            // all the same: the mark stays only while the texts differ.
            if (!cameBack && !changedOnDiskSince(tab->lastModDate, url)) continue;
            std::weak_ptr<void> life = m_window->lifetime();
            std::weak_ptr<EditorTab> weakTab = tab;
            const std::optional<double> readDate = fileModificationDate(url);
            loadFileText(url, [this, life, weakTab, url, readDate, version = tab->textVersion, equals = tab->text.comparerForWorker(),
                               main = m_core.services.mainQueue->handle()](FileLoadResult result) {
                if (!result.isText()) return;
                // Compared on a worker: a held text from its snapshot, by
                // length first, never written out.
                DispatchQueue &compare = m_core.services.computeQueue ? *m_core.services.computeQueue : computeQueue();
                compare.async([this, life, weakTab, url, readDate, version, equals, main,
                               disk = std::make_shared<const std::string>(std::move(result).takeText())] {
                    if (!equals(*disk)) return;
                    DispatchQueue::asyncIfAlive(main, [this, life, weakTab, url, readDate, version, disk] {
                        auto alive = life.lock();
                        auto tab = weakTab.lock();
                        if (!alive || !tab || tab->textVersion != version || !tab->url || AppModel::canonicalURL(*tab->url) != url) return;
                        auto holder = m_window->paneContaining(*tab);
                        if (!holder || holder->isActive(*tab)) return; // shown meanwhile: its own check ran
                        // The same text, now the file's: one set of bytes for
                        // both, under the same stamp.
                        tab->savedText = TabText::sharing(disk);
                        tab->text = TabText::sharing(disk);
                        tab->lastModDate = readDate;
                        tab->externalConflict = false;
                        tab->changed.emit();
                    });
                });
            });
        }
}

void AppModelDocuments::finishTabBufferReload(FileLoadResult result, const std::shared_ptr<EditorTab> &tab,
                                     const std::string &url, bool force, std::optional<double> readDate)
{
    if (tab->kind != TabKind::Diff || !tab->documentBufferLoaded) return;
    if (!tab->fileURL() || AppModel::canonicalURL(*tab->fileURL()) != url) return;
    takeEditorEdits(); // as for a pane: keys typed during the read count
    // A held text is an edited one; bytes are compared as they are.
    // Marked changed on disk, its text is kept over any other, as a pane's.
    const bool edited = tab->externalConflict || tab->text.isHeld() ||
                        (!tab->text.sharesBytesWith(tab->savedText) && tab->text.str() != tab->savedText.str());
    const bool keepMine = edited && !force;
    // The bytes read are shared by the buffer's texts, not copied.
    const auto bytes = result.isText() ? std::make_shared<const std::string>(std::move(result).takeText()) : nullptr;
    // `textIsDisk`: the buffer's own bytes are the file's, and the saved
    // text shares them.
    auto markSaved = [&](bool textIsDisk) {
        tab->savedText = textIsDisk && !tab->text.isHeld() ? tab->text : TabText::sharing(bytes);
        tab->lastModDate = readDate;
        tab->externalConflict = false;
    };
    if (bytes) {
        const std::string &disk = *bytes;
        // A held buffer (a mirrored editor's snapshot) is compared from its
        // snapshot, not written out.
        if (tab->text.comparerForWorker()(disk)) {
            markSaved(true);
        } else if (keepMine) {
            if (tab->savedText.comparerForWorker()(disk)) markSaved(false);
            else tab->externalConflict = true;
        } else {
            tab->setSharedText(TabText::sharing(bytes));
            markSaved(true);
            if (m_hooks.loadDiff) m_hooks.loadDiff(tab); // the diff of the new text
        }
        // The other tabs of the file follow a buffer that is in step with
        // the disk again.
        if (!tab->externalConflict) m_window->syncMirrorsFromTab(tab, url);
    } else if (result.isNotText() && keepMine) {
        tab->externalConflict = true;
    }
    tab->changed.emit();
    // The store follows at once: edits it kept for the tab, given up now
    // (Discard My Changes) or saved meanwhile, would come back as unsaved
    // text after a crash.
    m_window->persistTabs();
}

// ---- Changes on disk ----

void AppModelDocuments::checkActiveDocumentOnDisk(const std::shared_ptr<EditorPane> &target)
{
    auto tab = target->activeTab();
    if (!tab || tab->kind != TabKind::Document) return;
    if (!target->openedURL() || target->isUntitled()) return;
    const auto recorded = target->lastModDate();
    // A tab restored without its file has no date: a file made there again
    // meanwhile is read, as a change on disk is. So has a new document (a
    // path the command line named, with no file yet): a file another
    // program makes there is read too, shown in a clean tab, and marks an
    // edited one as changed on disk, which a save would otherwise write
    // over unasked.
    if (!recorded && !target->fileGone() && !fileModificationDate(*target->openedURL())) return;
    // A save on its way to the disk brings its own date when it lands.
    if (isSavingFile(*target->openedURL())) return;
    const auto current = fileModificationDate(*target->openedURL());
    // A file gone and made there again: the tab's text was its only copy,
    // the user's, kept over the file's new text, which marks it as changed
    // on disk unless the file holds that very text (or the text last saved,
    // under the tab's edits). So for a tab restored with its file gone,
    // which has no text of the file to tell its edits by (its saved text is
    // empty, which an emptied text equals).
    const bool onlyCopyMeetsFile = target->fileGone() && current;
    // A file read or written before and gone now (deleted, or moved away):
    // the buffer is its only copy, and says so, once the file stays gone.
    if (!current && !target->fileGone() && !m_confirmingGone) {
        confirmFilesGoneSoon();
        return;
    }
    if (target->fileGone() != !current) {
        target->setFileGone(!current);
        // The text is now the file's only copy: it is stored at once, so
        // that neither a quit nor a crash loses it; back, as unsaved edits
        // are.
        if (!current) m_window->noteOnlyCopyMade();
        else m_window->noteTextEdited();
    }
    if (!current || (recorded && *current == *recorded)) return;
    if (onlyCopyMeetsFile) target->setExternalConflict(true);
    reloadFromDisk(target, false);
}

void AppModelDocuments::confirmFilesGoneSoon()
{
    if (m_goneConfirmWork) return;
    std::weak_ptr<void> life = m_window->lifetime();
    m_goneConfirmWork = m_core.services.mainQueue->asyncAfter(FileSystemWatcher::kLatency, [this, life] {
        if (auto alive = life.lock()) confirmFilesGoneNow();
    });
}

void AppModelDocuments::confirmFilesGoneNow()
{
    if (m_goneConfirmWork) m_goneConfirmWork->cancel();
    m_goneConfirmWork.reset();
    // Every buffer looks again: a file back by now is a change of its file,
    // read as any other; one still missing is gone.
    m_confirmingGone = true;
    checkDocumentsOnDisk();
    m_confirmingGone = false;
}

void AppModelDocuments::checkDocumentsOnDisk()
{
    for (const auto &candidate : std::vector(m_core.panes)) checkActiveDocumentOnDisk(candidate);
    refreshTabsFromDisk();
    refreshBackgroundTabsFromDisk();
}

void AppModelDocuments::reloadFromDisk(std::shared_ptr<EditorPane> target, bool force, std::function<void(bool failed)> completion)
{
    if (!target) target = m_window->activePane();
    if (!target || !target->openedURL()) return;
    const std::string url = *target->openedURL();
    std::weak_ptr<void> life = m_window->lifetime();
    std::weak_ptr<EditorPane> weakPane = target;
    // A save of the file begun or landed while this read ran: what it read
    // may be our own write or the text that write replaced, neither of them
    // another program's change. The save's own date stands instead.
    const auto overtaken = [this, url, force, saves = saveMark(url)] {
        return !force && (saveMark(url) != saves || isSavingFile(url));
    };
    // The date is taken before the read, never when the read lands: a write
    // by another program while the read ran, or while its comparison ran,
    // then leaves a newer date on disk than the one recorded, and the next
    // check reads the file again instead of taking the newer write as seen.
    const std::optional<double> readDate = fileModificationDate(url);
    const uint64_t readNumber = ++m_panesReadsBegun;
    loadFileText(url, [this, life, weakPane, url, force, overtaken, readDate, readNumber, completion = std::move(completion)](FileLoadResult result) mutable {
        auto alive = life.lock();
        auto reloaded = weakPane.lock();
        if (!alive || !reloaded || reloaded->openedURL() != url || overtaken()) return;
        if (!result.isText()) {
            // A later read landed already: the pane holds the newer file.
            if (!paneReadLands(*reloaded, readNumber)) {
                if (completion) completion(false);
                return;
            }
            finishReload(result, nullptr, std::nullopt, reloaded, url, force, readDate);
            if (completion) completion(result.isFailed());
            return;
        }
        // Keys of this turn not yet handed over belong to the text compared.
        reloaded->takeEditorEdits();
        auto disk = std::make_shared<const std::string>(std::move(result).takeText());
        // The stamp first: a clean text is its saved bytes, so one compare
        // of bytes answers both. Either way the comparison runs off the main
        // thread, from the pane's bytes or a snapshot of the editor's
        // storage, and nothing is written out for it.
        const uint64_t version = reloaded->textVersion();
        const bool clean = !reloaded->isDirty();
        std::function<bool(std::string_view)> liveEquals = clean ? nullptr : reloaded->textComparerForWorker();
        std::shared_ptr<DispatchQueue::Handle> main = m_core.services.mainQueue->handle();
        m_core.services.backgroundQueue->async([this, life, weakPane, url, force, version, disk, main, overtaken, readDate, readNumber,
                                                  saved = reloaded->sharedSavedText(), liveEquals = std::move(liveEquals),
                                                  completion = std::move(completion)]() mutable {
            const bool equalsSaved = saved == disk || *saved == *disk;
            const ReloadComparison compared{version, liveEquals ? liveEquals(*disk) : equalsSaved, equalsSaved,
                                            holdsMergeConflictMarkers(*disk)};
            DispatchQueue::asyncIfAlive(main, [this, life, weakPane, url, force, disk, compared, overtaken, readDate, readNumber,
                                                         completion = std::move(completion)] {
                auto alive = life.lock();
                auto reloaded = weakPane.lock();
                if (!alive || !reloaded || reloaded->openedURL() != url || overtaken()) return;
                if (!paneReadLands(*reloaded, readNumber)) {
                    if (completion) completion(false);
                    return;
                }
                finishReload(FileLoadResult::text({}), disk, compared, reloaded, url, force, readDate);
                if (completion) completion(false);
            });
        });
    });
}

bool AppModelDocuments::paneReadLands(const EditorPane &pane, uint64_t read)
{
    // Two writes by another program in quick succession (a formatter, git)
    // start two reads; the first landing last would put the older text, and
    // its date, back in the pane until some later check read the file again.
    uint64_t &landed = m_panesReadsLanded[pane.id];
    if (read < landed) return false;
    landed = read;
    return true;
}

void AppModelDocuments::finishReload(const FileLoadResult &result, const std::shared_ptr<const std::string> &disk,
                            std::optional<ReloadComparison> compared, const std::shared_ptr<EditorPane> &target,
                            const std::string &url, bool force, std::optional<double> readDate)
{
    // Keys typed since the read began (here or in a pane mirroring this
    // file) are in the editors: they make the text edited, never one a
    // reload may replace.
    takeEditorEdits();
    const bool keepMine = target->isDirty() && !force;
    bool textChanged = false;
    if (disk) {
        if (lastPathComponent(url) == ".editorconfig") EditorConfigStore::shared().clear();
        // An edit since the comparison was made is compared here, from the
        // editor's storage (nothing written out), as is a call without one.
        if (!compared || compared->version != target->textVersion())
            compared = ReloadComparison{target->textVersion(), target->textEquals(*disk),
                                        target->sharedSavedText() == disk || target->savedText() == *disk,
                                        compared ? compared->conflictMarkers : holdsMergeConflictMarkers(*disk)};
        if (compared->conflictMarkers) m_conflictMarkedFiles.insert(url);
        else m_conflictMarkedFiles.erase(url);
        const auto markRead = [&] {
            target->setBinary(false);
            target->setLastModDate(readDate);
            target->setExternalConflict(false);
        };
        if (compared->equalsText) {
            // The same text: the pane takes the bytes just read as its saved
            // and live text, under the same stamp.
            target->adoptFileBytes(disk, !compared->equalsSaved);
            markRead();
        } else if (keepMine) {
            if (compared->equalsSaved) {
                markRead();
            } else {
                target->setExternalConflict(true);
            }
        } else if (force && target->isDirty() && target->applyFormattedInPlace) {
            // "Discard My Changes": the file's text goes into the editor as
            // one step of its undo history, so that Undo brings back the
            // text discarded (a merge's side, an agent's edit).
            const std::string mine = target->text();
            const FormatCaretMap::Mapping map = FormatCaretMap::make(mine, *disk);
            std::optional<FileViewState> view = carriedViewState(*target, map);
            target->replaceTextBytes(disk);
            target->setSavedBytes(disk);
            markRead();
            textChanged = true;
            showRewrite(*target, std::move(view), *disk, map, utf8FromUtf16(std::u16string(EditorWorkspace::discardStepName)));
        } else {
            std::optional<FileViewState> view = target->currentViewState ? target->currentViewState() : std::nullopt;
            target->loadFileBytes(disk);
            markRead();
            target->setPendingViewState(view);
            target->bumpLoadToken();
            textChanged = true;
        }
    } else if (result.isNotText()) {
        if (keepMine) {
            target->setExternalConflict(true);
            return;
        }
        target->setBinary(true);
        target->setLastModDate(readDate);
        target->setExternalConflict(false);
    }
    // failed: nothing changes; the old date makes the next check read again.
    m_window->syncMirrorsAfterSave(target);
    m_window->recomputeGitDiffForFile(url);
    // The blame shown was the old text's: the new text's lines (another
    // program's change, a stash, a checkout) are blamed now in every pane
    // that took them, whatever git's own events bring later.
    if (textChanged) m_window->refreshInlineBlameOfFile(url);
}

std::vector<std::pair<std::shared_ptr<EditorPane>, std::shared_ptr<EditorTab>>>
AppModel::bufferTabsShowing(const std::string &url) const
{
    auto shown = tabsShowing(url);
    std::erase_if(shown, [](const auto &entry) {
        const EditorTab &tab = *entry.second;
        return !(tab.kind == TabKind::Document || (tab.kind == TabKind::Diff && tab.documentBufferLoaded));
    });
    return shown;
}

void AppModel::syncMirrorsAfterSave(const std::shared_ptr<EditorPane> &source)
{
    const auto url = source ? source->openedURL() : std::nullopt;
    if (!url || !m_mirroredPaths.contains(*url)) return;
    // Background tabs share the saved bytes rather than copy them: after a
    // save or a read the text is the saved text.
    const std::shared_ptr<const std::string> sharedSaved = source->sharedSavedText();
    const bool clean = !source->isDirty();
    const auto date = source->lastModDate();
    const bool conflict = source->externalConflict();
    for (const auto &[holder, tab] : bufferTabsShowing(*url)) {
        const bool live = tab->kind == TabKind::Document && holder->isActive(*tab);
        if (live && holder == source) continue; // the document just saved or read
        if (live) {
            // The edits still on their way to it go in first; then one stamp
            // is one text, which the two panes share without a comparison.
            holder->takeEditorEdits();
            if (holder->textVersion() == source->textVersion()) {
                holder->shareSavedTextOf(*source);
            } else if (holder->isDirty() && !holder->textEquals(source->text())) {
                // Keys typed here that have not reached the source yet (a
                // read of the file into the other pane landed between a
                // burst of keys and their mirroring): they stay, and reach
                // it with the mirrored edits; only the file's bytes are
                // taken as saved.
                holder->setSavedBytes(sharedSaved);
            } else {
                // Its carets and scroll stay where they are over the new text.
                if (holder->currentViewState) holder->setPendingViewState(holder->currentViewState());
                holder->loadTextOf(*source);
            }
            holder->setLastModDate(date);
            holder->setExternalConflict(conflict);
            // A file written again is there again for every copy: none goes
            // on holding the only copy of a file that is gone.
            holder->setFileGone(source->fileGone());
            holder->refreshUntitledTitle();
        } else {
            if (clean) tab->setSharedText(TabText::sharing(sharedSaved));
            else if (std::shared_ptr<const HeldText> held = source->editorHoldText ? source->editorHoldText() : nullptr)
                tab->setSharedText(TabText::holding(std::move(held)));
            else tab->setSharedText(TabText::sharing(source->sharedText()));
            tab->savedText = TabText::sharing(sharedSaved);
            tab->lastModDate = date;
            tab->externalConflict = conflict;
            tab->fileGone = source->fileGone();
        }
    }
}

void AppModel::syncMirrorsFromTab(const std::shared_ptr<EditorTab> &source, const std::string &url)
{
    if (!source) return;
    const auto date = source->lastModDate;
    for (const auto &[holder, tab] : bufferTabsShowing(url)) {
        if (tab == source) continue;
        if (tab->kind == TabKind::Document && holder->isActive(*tab)) {
            // One stamp is one text: a pane that shows the tab's very text
            // only takes its saved bytes.
            holder->takeEditorEdits();
            if (holder->textVersion() != source->textVersion) {
                if (!holder->textEquals(source->text)) holder->setText(source->text);
                holder->bumpLoadToken();
            }
            if (!source->savedText.sharesBytesWith(holder->sharedSavedText())) holder->setSavedText(source->savedText);
            holder->setLastModDate(date);
            holder->setExternalConflict(false);
            holder->setFileGone(source->fileGone);
            holder->refreshUntitledTitle();
        } else {
            // Shared, not copied, and the stamp goes with the text.
            const bool same = tab->textVersion == source->textVersion || tab->text.sharesBytesWith(source->text);
            tab->text = source->text;
            tab->textVersion = source->textVersion;
            tab->savedText = source->savedText;
            tab->lastModDate = date;
            tab->externalConflict = false;
            if (tab->fileGone != source->fileGone) {
                tab->fileGone = source->fileGone;
                tab->changed.emit();
            } else if (!same) {
                tab->changed.emit();
            }
        }
    }
}

void AppModelDocuments::saveAnyway()
{
    m_window->setSaveConflictPrompt(false);
    if (!saveTabBuffer(true)) writeActiveDocument(true);
    continuePendingClose();
}

void AppModelDocuments::discardMyChanges()
{
    m_window->setSaveConflictPrompt(false);
    std::weak_ptr<void> life = m_window->lifetime();
    if (auto tab = activeDirtyTabBuffer(); tab && tab->fileURL()) {
        const std::string url = AppModel::canonicalURL(*tab->fileURL());
        std::weak_ptr<EditorTab> weakTab = tab;
        const std::optional<double> readDate = fileModificationDate(url);
        loadFileText(url, [this, life, weakTab, url, readDate](FileLoadResult result) {
            auto alive = life.lock();
            auto reloaded = weakTab.lock();
            if (!alive || !reloaded) return;
            finishTabBufferReload(std::move(result), reloaded, url, true, readDate);
            continuePendingClose();
        });
        return;
    }
    reloadFromDisk(m_window->activeDocumentPane(), true, [this, life](bool) {
        if (auto alive = life.lock()) continuePendingClose();
    });
}

void AppModel::discardStepReplayed(const EditorPane &pane, bool undone)
{
    const std::optional<std::string> url = pane.openedURL();
    if (!url) return;
    // The edits Undo brought back were made against the text the file held
    // before; writing them would drop what is on disk now (a merge's other
    // side, an agent's edit), so Save asks again, in every view of the file.
    for (const auto &[holder, tab] : bufferTabsShowing(*url)) {
        if (tab->kind == TabKind::Document && holder->isActive(*tab)) {
            holder->setExternalConflict(undone);
        } else if (tab->externalConflict != undone) {
            tab->externalConflict = undone;
            tab->changed.emit();
        }
    }
}

std::optional<std::string> AppModelDocuments::saveConflictMergeFile() const
{
    std::optional<std::string> url;
    if (auto tab = activeDirtyTabBuffer(); tab && tab->fileURL()) url = AppModel::canonicalURL(*tab->fileURL());
    else if (auto documentPane = m_window->activeDocumentPane()) url = documentPane->openedURL();
    if (!url) return std::nullopt;
    if (m_window->gitStatus(*url) != GitStatusKind::Unmerged && !m_conflictMarkedFiles.contains(*url)) return std::nullopt;
    return m_window->fileDisplayName(*url);
}

// ---- Closing ----

void AppModelDocuments::closeTab(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab) return;
    auto holder = m_window->paneContaining(*tab);
    if (!holder) return;
    const bool wasActive = holder->isActive(*tab);
    if (wasActive) {
        m_window->saveFileViewState(holder);
        holder->saveActiveTabState();
    }
    if (!tab->transient) recordClosedTab(tab, *holder);
    if (tab->terminalSession) {
        tab->terminalSession->terminate();
        m_window->forgetMCPSessionFiles(tab->terminalSession->id());
    }
    if (tab->kind == TabKind::Assistant && tab->assistantState) {
        // Released on the next turn: saved first and put at the top of the
        // Recent list, so the chat stays reachable, then its turn and agent
        // session end and the window stores the list.
        m_core.services.mainQueue->async([this, life = m_window->lifetime(), chat = tab->assistantState] {
            chat->persistNow();
            chat->endForWorkspaceSwitch();
            if (auto alive = life.lock()) m_window->persistAssistantSessions();
        });
    }
    // `tab` may refer to the pane's own list entry, gone once removed.
    const std::shared_ptr<EditorTab> closing = tab;
    const std::optional<std::string> closedURL = holder->urlForTab(*closing);
    auto next = holder->removeTab(*closing);
    m_window->documentClosed(*closing, closedURL);
    if (wasActive) {
        if (next) {
            holder->setActiveTabID(next->id);
            holder->stampActiveTabFocus();
            m_window->loadTabContent(*next, *holder);
            // The keyboard was in the closed tab's view (a chat's composer, a
            // terminal), gone with it: the tab shown next takes it, unless
            // it is in the sidebar (a chat closed from the chat list).
            if (holder == m_window->activePane() && !m_window->sidebarHasFocus()) m_window->focusActiveTabSoon();
        } else {
            holder->setActiveTabID(std::nullopt);
            holder->clearDocument();
            if (holder == m_window->activePane()) m_window->setSelectedURL(std::nullopt);
        }
    }
    m_window->pruneEmptyPanes();
    m_window->persistTabs();
    closeWindowIfEmpty();
}

void AppModelDocuments::requestCloseTabs(std::vector<std::shared_ptr<EditorTab>> tabs)
{
    m_closeQueue = std::move(tabs);
    drainCloseQueue();
}

void AppModelDocuments::drainCloseQueue()
{
    takeEditorEdits();
    // A question about a tab shows on the next turn; it names the tab being
    // closed, whichever tab is active by then.
    const auto askLater = [this](const std::shared_ptr<EditorTab> &tab, ClosePrompt prompt) {
        std::weak_ptr<void> life = m_window->lifetime();
        std::weak_ptr<EditorTab> weakTab = tab;
        m_core.services.mainQueue->async([this, life, weakTab, prompt] {
            auto alive = life.lock();
            auto closing = weakTab.lock();
            if (alive && closing && m_window->paneContaining(*closing))
                m_window->askBeforeClosing(prompt, closing);
        });
    };
    while (!m_closeQueue.empty()) {
        auto tab = m_closeQueue.front();
        m_closeQueue.erase(m_closeQueue.begin());
        auto holder = m_window->paneContaining(*tab);
        if (!holder) continue;
        auto url = tab->kind == TabKind::Document ? holder->urlForTab(*tab) : std::nullopt;
        const bool mirrored = url && textHeldElsewhere(*url, *tab);
        if (m_window->tabIsDirty(*tab) && !mirrored) {
            // Ctrl+S then Ctrl+W: the save on its way holds the text, and the
            // tab stays dirty only until it lands. The close waits for it
            // rather than asking about edits that are being written.
            if (url && (!m_pendingCloseTab || m_pendingCloseTab == tab) && isSavingFile(*url)) {
                m_pendingCloseTab = tab;
                m_pendingCloseAsksIfDirty = true;
                return;
            }
            m_window->selectTab(holder, tab, true);
            askLater(tab, ClosePrompt::UnsavedEdits);
            return;
        }
        // A chat with work in hand asks first: closing ends its turn, its
        // background work and its schedules.
        if (tab->kind == TabKind::Assistant && tab->assistantState && tab->assistantState->closeWarning()) {
            if (!(holder == m_window->activePane() && holder->isActive(*tab))) m_window->selectTab(holder, tab, true);
            askLater(tab, ClosePrompt::ChatAtWork);
            return;
        }
        // So does a terminal whose shell runs a program in front (a build,
        // an editor): closing the terminal ends it.
        if (tab->kind == TabKind::Terminal && tab->terminalSession && tab->terminalSession->foregroundProgram()) {
            if (!(holder == m_window->activePane() && holder->isActive(*tab))) m_window->selectTab(holder, tab, true);
            askLater(tab, ClosePrompt::RunningProgram);
            return;
        }
        closeTab(tab);
    }
}

void AppModelDocuments::saveFromClosePrompt()
{
    auto tab = m_window->closePrompt();
    m_window->clearClosePrompt();
    if (!tab) return;
    m_pendingCloseTab = tab;
    m_pendingCloseAsksIfDirty = false;
    std::weak_ptr<void> life = m_window->lifetime();
    m_core.services.mainQueue->async([this, life] {
        if (auto alive = life.lock()) savePendingClose();
    });
}

void AppModelDocuments::savePendingClose()
{
    auto tab = m_pendingCloseTab;
    if (!tab) return;
    // Save what the prompt was about: bring that tab forward first, should
    // another tab have become active since the prompt showed.
    auto holder = m_window->paneContaining(*tab);
    if (!holder) {
        m_pendingCloseTab.reset();
        drainCloseQueue();
        return;
    }
    if (!(holder == m_window->activeDocumentPane() && holder->isActive(*tab))) m_window->selectTab(holder, tab, false);
    m_window->saveActiveDocument();
    continuePendingClose();
}

void AppModelDocuments::discardFromClosePrompt()
{
    auto tab = m_window->closePrompt();
    m_window->clearClosePrompt();
    if (tab) closeTab(tab);
    drainCloseQueue();
}

void AppModelDocuments::cancelClosePrompt()
{
    m_window->clearClosePrompt();
    givePendingCloseUp();
}

void AppModelDocuments::givePendingCloseUp()
{
    m_pendingCloseTab.reset();
    m_pendingCloseAsksIfDirty = false;
    m_closeQueue.clear();
}

std::string AppModelDocuments::closePromptTitle() const
{
    const auto &tab = m_window->closePrompt();
    if (!tab) return "";
    auto holder = m_window->paneContaining(*tab);
    if (!holder) holder = m_window->activePane();
    std::string title = holder->tabTitle(*tab);
    if (tab->kind == TabKind::Diff) title += " (diff)";
    else if (holder->contentKind(*tab) == 2) title += " (preview)";
    return title;
}

void AppModelDocuments::closeOtherTabs(const std::shared_ptr<EditorTab> &tab)
{
    auto holder = m_window->paneContaining(*tab);
    if (!holder) holder = m_window->activePane();
    m_window->selectTab(holder, tab, true);
    std::vector<std::shared_ptr<EditorTab>> others;
    for (const auto &t : holder->tabs())
        if (t != tab) others.push_back(t);
    requestCloseTabs(std::move(others));
}

std::vector<std::shared_ptr<EditorTab>> AppModelDocuments::savedTabs(const std::shared_ptr<EditorTab> &tab) const
{
    auto holder = m_window->paneContaining(*tab);
    if (!holder) holder = m_window->activePane();
    std::vector<std::shared_ptr<EditorTab>> saved;
    for (const auto &t : holder->tabs()) {
        if (t->kind != TabKind::Document) continue;
        const bool active = holder->isActive(*t);
        const bool untitled = active ? holder->isUntitled() : t->isUntitled;
        const auto url = holder->urlForTab(*t);
        if (untitled || !url) continue;
        if (active ? holder->isDirty() : t->isDirty()) continue;
        saved.push_back(t);
    }
    return saved;
}

void AppModelDocuments::closeSavedTabs(const std::shared_ptr<EditorTab> &tab)
{
    for (const auto &t : savedTabs(tab)) closeTab(t);
}

bool AppModelDocuments::canCloseTabsToTheRight(const std::shared_ptr<EditorTab> &tab) const
{
    auto holder = m_window->paneContaining(*tab);
    if (!holder) return false;
    const auto &tabs = holder->tabs();
    auto found = std::find(tabs.begin(), tabs.end(), tab);
    return found != tabs.end() && found + 1 != tabs.end();
}

bool AppModelDocuments::canCloseTabsToTheLeft(const std::shared_ptr<EditorTab> &tab) const
{
    auto holder = m_window->paneContaining(*tab);
    if (!holder) return false;
    const auto &tabs = holder->tabs();
    auto found = std::find(tabs.begin(), tabs.end(), tab);
    return found != tabs.end() && found != tabs.begin();
}

void AppModelDocuments::closeTabsToTheRight(const std::shared_ptr<EditorTab> &tab)
{
    if (!canCloseTabsToTheRight(tab)) return;
    const auto &tabs = m_window->paneContaining(*tab)->tabs();
    auto found = std::find(tabs.begin(), tabs.end(), tab);
    requestCloseTabs(std::vector(found + 1, tabs.end()));
}

void AppModelDocuments::closeTabsToTheLeft(const std::shared_ptr<EditorTab> &tab)
{
    if (!canCloseTabsToTheLeft(tab)) return;
    const auto &tabs = m_window->paneContaining(*tab)->tabs();
    auto found = std::find(tabs.begin(), tabs.end(), tab);
    requestCloseTabs(std::vector(tabs.begin(), found));
}

void AppModelDocuments::closeWindowIfEmpty()
{
    if (m_core.workspaceRoot) return;
    for (const auto &candidate : m_core.panes)
        if (!candidate->tabs().empty()) return;
    std::weak_ptr<void> life = m_window->lifetime();
    m_core.services.mainQueue->async([this, life] {
        auto alive = life.lock();
        if (alive && m_hooks.closeWindow) m_hooks.closeWindow();
    });
}

// ---- Closed-tab stack ----

const std::vector<AppModelDocuments::ClosedTab> &AppModelDocuments::closedTabs() const { return m_closedTabs; }

bool AppModelDocuments::textHeldElsewhere(const std::string &url, const EditorTab &tab) const
{
    for (const auto &[holder, other] : m_window->tabsShowing(url))
        if (other.get() != &tab && (other->kind == TabKind::Document || (other->kind == TabKind::Diff && other->documentBufferLoaded)))
            return true;
    return false;
}

void AppModelDocuments::recordClosedTab(const std::shared_ptr<EditorTab> &tab, const EditorPane &holder)
{
    ClosedTab entry;
    entry.kind = tab->kind;
    entry.paneID = holder.id;
    if (auto hint = m_core.layout.splitHint(holder.id)) entry.split = ClosedTab::SplitHint{hint->sibling, hint->axis, hint->before};
    entry.closedAt = m_core.services.clock->secondsSinceReferenceDate();
    switch (tab->kind) {
    case TabKind::Document: {
        const bool active = holder.isActive(*tab);
        entry.url = active ? holder.urlForTab(*tab) : tab->url;
        // A document another view still shows lives on there, and goes on
        // changing: a copy held of it now would bring back an older text
        // over that view's newer one.
        const bool shownElsewhere = entry.url && textHeldElsewhere(*entry.url, *tab);
        // A tab whose file is gone is held as an edited one: its text is
        // nowhere else.
        if (!shownElsewhere && (active ? holder.isDirty() || holder.fileGone() : tab->isDirty() || tab->fileGone))
            entry.heldTab = tab;
        else if (!entry.url) return;
        break;
    }
    case TabKind::Terminal:
        // A shell that exited closed its own tab: Reopen Closed Tab skips it.
        if (!tab->terminalSession || tab->terminalSession->hasEnded()) return;
        entry.terminalDirectory = tab->terminalSession->currentDirectory();
        if (!entry.terminalDirectory) entry.terminalDirectory = tab->terminalSession->startDirectory();
        break;
    case TabKind::Assistant: {
        if (!tab->assistantState) return;
        // Saves the transcript (when it changed) and names it; an empty chat
        // has nothing to come back to.
        std::string conversation = tab->assistantState->persistedSessionID();
        if (conversation.empty()) return;
        entry.conversationID = std::move(conversation);
        break;
    }
    case TabKind::Diff:
        if (!tab->diffSpec) return;
        entry.diffSpec = tab->diffSpec;
        entry.url = tab->diffSpec->url;
        break;
    }
    if (entry.url)
        std::erase_if(m_closedTabs, [&](const ClosedTab &older) { return older.url == entry.url; });
    if (m_closedTabs.size() >= kClosedTabLimit) m_closedTabs.erase(m_closedTabs.begin());
    const bool held = entry.heldTab != nullptr;
    m_closedTabs.push_back(std::move(entry));
    if (held) scheduleClosedTabPurge();
}

void AppModelDocuments::scheduleClosedTabPurge()
{
    if (m_closedTabPurgeWork) return;
    std::weak_ptr<void> life = m_window->lifetime();
    m_closedTabPurgeWork = m_core.services.mainQueue->asyncAfter(kClosedTabPurgeDelay, [this, life] {
        auto alive = life.lock();
        if (!alive) return;
        m_closedTabPurgeWork.reset();
        purgeClosedTabs();
        for (const auto &entry : closedTabs())
            if (entry.heldTab) {
                scheduleClosedTabPurge();
                break;
            }
    }, m_core.services.clock);
}

void AppModelDocuments::purgeClosedTabs()
{
    const double cutoff = m_core.services.clock->secondsSinceReferenceDate() - kClosedTabHoldSeconds;
    std::vector<ClosedTab> kept;
    for (auto &entry : m_closedTabs) {
        if (entry.kind == TabKind::Document && entry.heldTab && entry.closedAt < cutoff) {
            if (!entry.url) continue;
            entry.heldTab.reset();
        }
        kept.push_back(std::move(entry));
    }
    m_closedTabs = std::move(kept);
}

bool AppModelDocuments::canReopenClosedTab() const
{
    const double cutoff = m_core.services.clock->secondsSinceReferenceDate() - kClosedTabHoldSeconds;
    for (const auto &entry : m_closedTabs) {
        if (entry.kind != TabKind::Document || entry.url) return true;
        if (entry.heldTab && entry.closedAt >= cutoff) return true;
    }
    return false;
}

void AppModelDocuments::reopenClosedTab()
{
    purgeClosedTabs();
    while (!m_closedTabs.empty()) {
        ClosedTab entry = std::move(m_closedTabs.back());
        m_closedTabs.pop_back();
        if (reopenClosedEntry(entry)) return;
    }
}

std::shared_ptr<EditorPane> AppModelDocuments::paneForOrigin(const ClosedTab &entry)
{
    if (auto own = m_window->pane(entry.paneID)) return own;
    if (entry.split) {
        auto sibling = m_window->pane(entry.split->sibling);
        if (sibling && m_window->canSplitPane(*sibling, entry.split->axis)) {
            auto added = m_window->makePane();
            if (auto layout = m_core.layout.insertingLeaf(sibling->id, entry.split->axis, entry.split->before, added->id)) {
                m_window->setLayout(std::move(*layout));
                m_window->setPanes(m_window->panesInLayoutOrder({added}));
                return added;
            }
        }
    }
    if (auto documentPane = m_window->activeDocumentPane()) return documentPane;
    return m_window->activePane();
}

void AppModelDocuments::takeKeyboardForReopened(const std::shared_ptr<EditorPane> &target, const std::shared_ptr<EditorTab> &tab)
{
    // The user asked for the tab back to work in it: the keyboard leaves
    // wherever it was (a terminal, a chat, the sidebar) for it.
    if (target != m_window->activePane() || !target->isActive(*tab)) {
        m_window->selectTab(target, tab, true);
        return;
    }
    m_core.focusEditorOnSelect = tab->kind == TabKind::Document && !tab->previewing ? std::optional(tab->id) : std::nullopt;
    target->focusActiveTab();
}

bool AppModelDocuments::reopenClosedEntry(const ClosedTab &entry)
{
    auto target = paneForOrigin(entry);
    switch (entry.kind) {
    case TabKind::Document:
        if (entry.url) {
            // The document is open in another view: it comes back as a copy
            // of that view's text, which is the newest, not of its own.
            if (auto open = m_window->findOpenTab(*entry.url, target)) {
                auto shown = open->first == target ? open->second : m_window->makeMirrorTab(open->second, open->first, target);
                if (shown) {
                    takeKeyboardForReopened(target, shown);
                    return true;
                }
            }
        }
        if (entry.heldTab) {
            if (target != m_window->activePane()) m_window->activatePane(target);
            insertTab(target, entry.heldTab);
            takeKeyboardForReopened(target, entry.heldTab);
            return true;
        }
        if (!entry.url) return false;
        {
            struct stat info {};
            if (::stat(entry.url->c_str(), &info) != 0) return false;
        }
        if (target != m_window->activePane()) m_window->activatePane(target);
        {
            // Read again from its file: once it shows, it takes the keyboard,
            // which may be in a terminal or a chat beside it, as a tab held
            // does.
            std::weak_ptr<EditorPane> weakTarget = target;
            m_window->openFileForReopen(*entry.url, target, [weakTarget] {
                if (auto shown = weakTarget.lock()) shown->focusActiveTab();
            });
        }
        return true;
    case TabKind::Terminal: {
        if (!m_window->canMakeTerminalSession()) return false;
        m_window->addTerminalTab(target, entry.terminalDirectory);
        m_window->persistTabs();
        return true;
    }
    case TabKind::Diff: {
        struct stat info {};
        if (!entry.url || !entry.diffSpec || ::stat(entry.url->c_str(), &info) != 0) return false;
        if (target != m_window->activePane()) m_window->activatePane(target);
        m_window->reopenDiff(*entry.diffSpec, target);
        return true;
    }
    case TabKind::Assistant: {
        if (!entry.conversationID) return false;
        std::shared_ptr<AssistantTabChat> chat = m_chats ? m_chats->restoreChat(*entry.conversationID) : nullptr;
        if (!chat && m_chats) chat = m_chats->newChat(); // the history no longer holds it: an empty chat
        insertTab(target, m_window->makeAssistantTab(std::move(chat)));
        target->focusActiveTab();
        m_window->persistTabs();
        return true;
    }
    }
    return false;
}

} // namespace tamb

namespace tamb {

std::shared_ptr<wordloom::WLUndoManager> AppModel::sharedUndoManager(const std::string &url, const EditorPane &pane) const
{
    if (!m_mirroredPaths.contains(url)) return nullptr;
    for (const auto &other : m_core.panes) {
        if (other.get() == &pane || other->openedURL() != url || !other->liveUndoManager) continue;
        if (auto manager = other->liveUndoManager()) return manager;
    }
    return nullptr;
}

void AppModel::propagateMirroredEdits(const EditorPane &pane, const std::vector<MirroredEdit> &edits,
                                      const MirroredVersions &versions)
{
    const std::optional<std::string> &url = pane.openedURL();
    if (!url || edits.empty() || !m_mirroredPaths.contains(*url)) return;
    // The editing pane's text as its editor holds it (a snapshot that
    // shares its chunks), taken once for every copy that keeps it.
    std::shared_ptr<const HeldText> held;
    bool heldAsked = false;
    const auto editorText = [&]() -> std::shared_ptr<const HeldText> {
        if (!std::exchange(heldAsked, true) && pane.isDirty() && pane.editorHoldText) held = pane.editorHoldText();
        return held;
    };
    for (const auto &[holder, t] : bufferTabsShowing(*url)) {
        if (holder.get() == &pane && holder->isActive(*t)) continue; // where the edits were made
        const bool live = t->kind == TabKind::Document && holder->isActive(*t);
        if (live) {
            if (holder->openedURL() != url) continue;
            // A pane whose editor is gone cannot place the edits: it
            // takes the whole text instead, so it never falls behind.
            if (!holder->applyMirroredEdits || !holder->applyMirroredEdits(edits, versions)) holder->setText(pane.text());
            continue;
        }
        // A background copy, or a diff's own buffer of the file (saving it
        // would otherwise write back what the editor no longer holds),
        // keeps the text as the editor holds it: neither written out nor
        // copied nor compared, and shown from those chunks when it is.
        if (t->savedText.sharesBytesWith(pane.sharedSavedText())) {
            if (std::shared_ptr<const HeldText> text = editorText()) {
                t->setSharedText(TabText::holding(std::move(text)));
                continue;
            }
            // Edited back to the saved text.
            if (!pane.isDirty()) {
                t->setSharedText(TabText::sharing(pane.sharedSavedText()));
                continue;
            }
        }
        if (t->text != pane.text()) t->setText(pane.text());
    }
}

} // namespace tamb
