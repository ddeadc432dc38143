// The one load path of diff tabs: what a tab compares is diffed by git off
// the main thread, given a first colouring of its shown rows, and landed on
// the tab when no newer load of it started meanwhile. Commit diffs never
// change, so they go through the process-wide diff cache.

#include "workspace/AppModelDiffFiles.h"

#include "workspace/AppModel.h"

#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/SettingsDefaults.h"
#include "git/GitRepository.h"
#include "git/diff/DiffExpansion.h"
#include "git/diff/DiffLoadCache.h"
#include "git/diff/DiffSyntaxHighlighting.h"
#include "git/diff/DiffTabCaches.h"
#include "look/palette/SyntaxTheme.h"
#include "workspace/AppModelDiffWork.h"

namespace tamb {

namespace {

using Colouring = std::shared_ptr<const DiffSyntaxColoring::Precomputed>;

// What one load of a tab carries from its start to its landing.
struct DiffLoadRequest {
    DiffSpec compared;
    bool ignoresWhitespace = false;
    std::vector<DiffExpansion::LineSpan> expansions;
    DiffAppearance appearance;
    int generation = 0;
    std::string cacheKey;
    // The old side's colouring the tab held when the load started.
    std::shared_ptr<const DiffOldSpans> oldSpans;

    bool isCommit() const { return compared.base.as<DiffBase::Commit>() != nullptr; }
};

// What the background half of a load hands back.
struct LoadedDiff {
    std::shared_ptr<const DiffDocument> document; // expansions applied; the placeholder when git gave none
    Colouring colouring;
    // git answered with a text diff without rows: the file has no changes.
    bool unchanged = false;
    // git, the file or the base gave nothing: the view says the load failed.
    bool failed = false;
    // A staging diff with nothing to show of a file a merge left in
    // conflict: its diff is against the branch's own version instead.
    bool conflicted = false;
    // The index as it was before git read it, when the base is the index.
    std::optional<FileStamp> index;
    // The working file's date before it was read.
    std::optional<double> workingDate;
};

// git's status of the file names a conflict ("UU", "AA", "DD", "AU", …).
bool isUnmergedFile(const std::string &path)
{
    const std::optional<GitRepositoryLocation> file = enclosingGitRepository(path);
    const std::optional<std::string> code = file ? DiffDocument::statusCode(*file) : std::nullopt;
    return code && code->size() == 2 && (code->find('U') != std::string::npos || *code == "AA" || *code == "DD");
}

// Shown when git gives no document: no rows, against "HEAD".
DiffDocument placeholderDiffDocument()
{
    DiffDocument placeholder;
    placeholder.source = DiffDocument::Source::Parsed;
    return placeholder;
}

// The colouring of the shown rows; none for a document without rows or a
// binary one.
Colouring rowColouring(const DiffDocument &document, const DiffLoadRequest &request)
{
    if (document.rows.empty() || document.isBinary) return nullptr;
    const DiffAppearance &appearance = request.appearance;
    return std::make_shared<const DiffSyntaxColoring::Precomputed>(
        diffRowColouring(document, request.compared.url, appearance.dark, appearance.themeToken, appearance.theme));
}

// Off the main thread: git's diff, its expansions and its first colouring.
LoadedDiff runDiffLoad(const DiffLoadRequest &request)
{
    LoadedDiff loaded;
    loaded.index = diffBaseIndexStamp(request.compared);
    loaded.workingDate = fileModificationDate(request.compared.url);
    std::optional<DiffDocument> raw = DiffDocument::load(request.compared.url, request.compared.base, request.ignoresWhitespace);
    loaded.unchanged = raw && raw->rows.empty() && !raw->isBinary && !raw->onlyWhitespaceChanges;
    loaded.failed = !raw;
    if ((loaded.unchanged || loaded.failed) && request.compared.base.as<DiffBase::Staging>())
        loaded.conflicted = isUnmergedFile(request.compared.url);
    const DiffDocument shown = DiffExpansion::expanded(raw ? *raw : placeholderDiffDocument(), request.expansions);
    loaded.colouring = rowColouring(shown, request);
    loaded.document = std::make_shared<const DiffDocument>(shown);
    return loaded;
}

// Puts a loaded document on the tab; an equal one changes nothing, so the
// view does not redraw.
void showDiffDocument(EditorTab &tab, std::shared_ptr<const DiffDocument> document, Colouring colouring)
{
    if (tab.diffDocument() && *tab.diffDocument() == *document) return;
    tab.diffSpans = std::move(colouring);
    tab.setDiffDocument(std::move(document));
}

// The tab's current expansions over a document loaded with others.
std::shared_ptr<const DiffDocument> withExpansions(std::shared_ptr<const DiffDocument> document, const EditorTab &tab,
                                                   const std::vector<DiffExpansion::LineSpan> &loadedWith)
{
    if (tab.diffExpansions == loadedWith) return document;
    return std::make_shared<const DiffDocument>(DiffExpansion::expanded(*document, tab.diffExpansions));
}

// A failed load is told apart from a diff without changes; a landed load
// also ends any notice that the rows trail the buffer.
void noteDiffLoadOutcome(EditorTab &tab, bool failed)
{
    if (tab.diffLoadFailed == failed && !tab.diffRediffStopped) return;
    tab.diffLoadFailed = failed;
    tab.diffRediffStopped = false;
    tab.changed.emit();
}

// What the whole-file colouring of a landed diff carries.
struct WholeFileJob {
    std::shared_ptr<const DiffOldSpans> oldSpans;
    std::shared_ptr<const DiffDocument> document;
    std::string themeToken;
    bool dark = false;
    DiffSpec compared;
    SyntaxTheme theme;
    std::optional<std::string> cacheKey;
    int generation = 0;
};

// Off the main thread: both whole texts coloured (the old side taken over
// when the carried colouring fits), else the shown rows.
DiffSyntaxColoring::Precomputed colourWholeFile(const WholeFileJob &job)
{
    const DiffDocument &document = *job.document;
    const DiffSyntaxColoring::LineSpans *reused = nullptr;
    if (job.oldSpans && document.sides && job.oldSpans->fingerprint == document.sides->oldFingerprint &&
        job.oldSpans->themeToken == job.themeToken && job.oldSpans->dark == job.dark)
        reused = &job.oldSpans->spans;
    DiffSyntaxColoring::IncrementalHighlighter incremental;
    return diffWholeFileColouring(document, job.compared.url, DiffAppearance{job.dark, job.theme, job.themeToken}, reused,
                                  incremental);
}

void applyWholeFileColouring(bool windowAlive, const std::shared_ptr<EditorTab> &tab, const WholeFileJob &job,
                             DiffSyntaxColoring::Precomputed colouring)
{
    // A commit's cached diff is better coloured even when its tab is gone.
    if (job.cacheKey) DiffLoadCache::shared().updateSpans(colouring, *job.cacheKey);
    if (!windowAlive || !tab || tab->kind != TabKind::Diff || tab->diffLoadGeneration != job.generation) return;
    if (job.document->sides) {
        auto old = std::make_shared<DiffOldSpans>();
        old->fingerprint = job.document->sides->oldFingerprint;
        old->themeToken = job.themeToken;
        old->dark = job.dark;
        old->spans = colouring.spans.oldSide;
        tab->diffOldSpans = std::move(old);
    }
    tab->diffSpans = std::make_shared<const DiffSyntaxColoring::Precomputed>(std::move(colouring));
    tab->changed.emit();
}

void startWholeFileColouring(AppModelDiffFiles &files, const std::shared_ptr<EditorTab> &tab, const DiffLoadRequest &request,
                             const std::shared_ptr<const DiffDocument> &document)
{
    if (document->rows.empty() || document->isBinary || !document->sides) return;
    files.startWholeFileColouring(tab, request.oldSpans, document, request.appearance.themeToken, request.appearance.dark,
                                  request.compared, request.appearance.theme,
                                  request.isCommit() ? std::optional(request.cacheKey) : std::nullopt,
                                  request.generation);
}

void landDiffLoad(AppModelDiffFiles &files, AppModelDiffFiles::Window &window, const std::shared_ptr<EditorTab> &tab, const DiffLoadRequest &request,
                  LoadedDiff loaded)
{
    // A later load is under way or has landed, or the tab is a document now.
    if (tab->kind != TabKind::Diff || tab->diffLoadGeneration != request.generation) return;
    files.cancelStaleDiffClearing();
    if (loaded.conflicted && tab->diffSpec && tab->diffSpec->base.as<DiffBase::Staging>()) {
        tab->diffSpec->base = DiffBase::head();
        files.loadDiff(tab);
        return;
    }
    // Nothing to show against a whole baseline: the file itself. One
    // staging side stays an empty diff, so the other side can be chosen.
    if (loaded.unchanged && !request.compared.base.as<DiffBase::Side>()) {
        window.morphDiffToDocument(tab);
        return;
    }
    tab->diffLoadedSpec = request.compared;
    tab->diffBaseIndex.reset();
    if (loaded.index && !loaded.failed && loaded.document->side == StagingSide::Unstaged)
        tab->diffBaseIndex = EditorTab::DiffBaseIndex{request.compared, request.ignoresWhitespace, *loaded.index};
    noteDiffLoadOutcome(*tab, loaded.failed);
    const bool hadBuffer = tab->documentBufferLoaded;
    files.loadDiffBuffer(tab, *loaded.document);
    // The buffer holds the file as the load read it, so it takes the date
    // the file had before that read: a write landing meanwhile (a reset, a
    // checkout) is a change the next check reads, not the buffer's date.
    if (!hadBuffer && tab->documentBufferLoaded) tab->lastModDate = loaded.workingDate;
    std::shared_ptr<const DiffDocument> document = withExpansions(loaded.document, *tab, request.expansions);
    showDiffDocument(*tab, document, loaded.colouring);
    // A buffer with unsaved edits git has not seen (a document turned into
    // its diff): its own diff against the base follows at once. A clean
    // buffer behind the disk is read again by the file's own reload. The
    // staged side compares the index, never the buffer.
    if (tab->documentBufferLoaded && tab->isDirty() && document->sides && tab->text != document->sides->newText &&
        DiffDocument::newSideIsWorkingFile(*document, request.compared.base))
        window.scheduleRediff(tab);
    if (request.isCommit() && !document->rows.empty())
        DiffLoadCache::shared().store(request.cacheKey, *document,
                                      loaded.colouring ? std::optional(*loaded.colouring) : std::nullopt);
    startWholeFileColouring(files, tab, request, document);
}

void landCachedDiff(AppModelDiffFiles &files, const std::shared_ptr<EditorTab> &tab, const DiffLoadRequest &request,
                    DiffLoadCache::Hit hit)
{
    auto document = std::make_shared<const DiffDocument>(std::move(hit.document));
    Colouring colouring = hit.spans ? std::make_shared<const DiffSyntaxColoring::Precomputed>(std::move(*hit.spans))
                                    : rowColouring(*document, request);
    const bool wholeFile = colouring && colouring->quality == DiffSyntaxColoring::Precomputed::Quality::WholeFile;
    files.cancelStaleDiffClearing();
    tab->diffLoadedSpec = request.compared;
    tab->diffBaseIndex.reset();
    noteDiffLoadOutcome(*tab, false);
    files.loadDiffBuffer(tab, *document);
    auto shown = withExpansions(document, *tab, {});
    showDiffDocument(*tab, shown, std::move(colouring));
    if (!wholeFile) startWholeFileColouring(files, tab, request, shown);
}

} // namespace

std::string AppModelDiffFiles::diffCacheKey(const DiffSpec &compared, bool ignoresWhitespace)
{
    return compared.base.rawValue() + "|" + compared.url + "|" + (ignoresWhitespace ? "w" : "");
}

void AppModelDiffFiles::loadDiff(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab || tab->kind != TabKind::Diff || !tab->diffSpec) return;
    DiffLoadRequest request;
    request.compared = *tab->diffSpec;
    // The user's edits of the buffer are never replaced by git's view of
    // the file; the edited buffer is diffed on its own as it changes.
    if (m_window->paneContaining(*tab) && tab->isDirty() && tab->diffDocument() && tab->diffDocument()->sides &&
        DiffDocument::newSideIsWorkingFile(*tab->diffDocument(), request.compared.base)) {
        // Its base, though, is git's: read again (a stage or an unstage
        // changed the index), and the buffer diffed against it.
        m_window->rereadDiffBase(tab);
        return;
    }
    // A commit's diff never changes once shown.
    if (request.isCommit() && tab->diffLoadedSpec == request.compared) return;

    request.appearance = diffAppearance(m_hooks.appearanceIsDark && m_hooks.appearanceIsDark(), *m_core.services.defaults);
    request.ignoresWhitespace = boolDefault(*m_core.services.defaults, "diffIgnoresWhitespace", false);
    request.generation = ++tab->diffLoadGeneration;
    request.cacheKey = diffCacheKey(request.compared, request.ignoresWhitespace);
    request.oldSpans = tab->diffOldSpans;
    if (request.isCommit()) {
        if (auto hit = DiffLoadCache::shared().lookup(request.cacheKey, request.appearance.themeToken, request.appearance.dark)) {
            landCachedDiff(*this, tab, request, std::move(*hit));
            return;
        }
    }

    request.expansions = tab->diffExpansions;
    request.oldSpans = tab->diffOldSpans;
    DispatchQueue &queue = m_core.services.subprocessQueue ? *m_core.services.subprocessQueue : subprocessQueue();
    runDiffWork(queue, m_core.services.mainQueue->handle(), m_window->lifetime(), tab, std::move(request), runDiffLoad,
                [this](const std::shared_ptr<void> &alive, const std::shared_ptr<EditorTab> &tab,
                       const DiffLoadRequest &request, LoadedDiff loaded) {
                    if (alive && tab) landDiffLoad(*this, *m_window, tab, request, std::move(loaded));
                });
}

void AppModelDiffFiles::startWholeFileColouring(const std::shared_ptr<EditorTab> &tab, std::shared_ptr<const DiffOldSpans> oldSpans,
                                       std::shared_ptr<const DiffDocument> document, std::string themeToken, bool dark,
                                       const DiffSpec &compared, const SyntaxTheme &theme,
                                       std::optional<std::string> cacheKey, int generation)
{
    WholeFileJob job{std::move(oldSpans), std::move(document), std::move(themeToken), dark, compared, theme,
                     std::move(cacheKey), generation};
    std::weak_ptr<void> life = m_window->lifetime();
    std::weak_ptr<EditorTab> weakTab = tab;
    auto main = m_core.services.mainQueue->handle();
    DispatchQueue &queue = m_core.services.computeQueue ? *m_core.services.computeQueue : computeQueue();
    queue.async([job = std::move(job), life, weakTab, main]() mutable {
        DiffSyntaxColoring::Precomputed colouring = colourWholeFile(job);
        DispatchQueue::asyncIfAlive(main, [life, weakTab, job = std::move(job), colouring = std::move(colouring)]() mutable {
            auto alive = life.lock();
            applyWholeFileColouring(alive != nullptr, weakTab.lock(), job, std::move(colouring));
        });
    });
}

void AppModelDiffFiles::prewarmDiffLoad(const std::string &key, const DiffSpec &compared, bool ignoresWhitespace, bool dark,
                               const std::string &themeToken, const SyntaxTheme &theme)
{
    DiffLoadCache &cache = DiffLoadCache::shared();
    if (cache.contains(key)) return;
    std::optional<DiffDocument> document = DiffDocument::load(compared.url, compared.base, ignoresWhitespace);
    if (!document || document->rows.empty() || document->isBinary) return;
    DiffSyntaxColoring::Precomputed colouring = diffRowColouring(*document, compared.url, dark, themeToken, theme);
    cache.store(key, std::move(*document), std::move(colouring));
}

bool AppModelDiffFiles::prewarmCommitDiff(const DiffSpec &compared)
{
    if (!compared.base.as<DiffBase::Commit>()) return false;
    const bool ignoresWhitespace = boolDefault(*m_core.services.defaults, "diffIgnoresWhitespace", false);
    std::string key = diffCacheKey(compared, ignoresWhitespace);
    if (DiffLoadCache::shared().contains(key)) return false;
    DispatchQueue &queue = m_core.services.subprocessQueue ? *m_core.services.subprocessQueue : subprocessQueue();
    queue.asyncAtLowPriority([key = std::move(key), compared, ignoresWhitespace,
                              appearance = diffAppearance(m_hooks.appearanceIsDark && m_hooks.appearanceIsDark(), *m_core.services.defaults)] {
        prewarmDiffLoad(key, compared, ignoresWhitespace, appearance.dark, appearance.themeToken, appearance.theme);
    });
    return true;
}

void AppModelDiffFiles::loadDiffBuffer(const std::shared_ptr<EditorTab> &tab, const DiffDocument &document)
{
    if (!tab || !document.editable || tab->documentBufferLoaded || !document.sides) return;
    const auto file = tab->fileURL();
    if (!file) return;
    // The editable side is the working file as the diff read it; unsaved
    // edits of the file in another tab come along.
    tab->savedText = document.sides->newText;
    tab->setText(tab->savedText);
    const std::string canon = AppModel::canonicalURL(*file);
    for (const auto &[holder, other] : m_window->tabsShowing(canon)) {
        if (other == tab) continue;
        // A document in front holds its text in the pane; a diff in front,
        // as any tab behind, in its own buffer.
        const bool dirty = other->kind == TabKind::Document && holder->isActive(*other) ? holder->isDirty() : other->isDirty();
        if (!dirty) continue;
        tab->setText(holder->textForTab(*other));
        break;
    }
    tab->lastModDate = fileModificationDate(canon);
    tab->externalConflict = false;
    tab->documentBufferLoaded = true;
}

} // namespace tamb
