// Edits made through a diff view land in the diff tab's own buffer of the
// file, are undone through the tab's own history, and are followed by a
// re-diff of the buffer against the base side the document already holds.

#include "workspace/AppModelDiffEdits.h"

#include "editor/model/UndoManager.h"
#include "foundation/CancelFlag.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/SettingsDefaults.h"
#include "foundation/Utf8.h"
#include "git/GitRepository.h"
#include "git/diff/DiffCompute.h"
#include "git/diff/DiffExpansion.h"
#include "git/diff/DiffSyntaxHighlighting.h"
#include "git/diff/DiffTabCaches.h"
#include "look/palette/SyntaxTheme.h"
#include "workspace/AppModel.h"
#include "workspace/AppModelCore.h"
#include "workspace/AppModelDiffFiles.h"
#include "workspace/AppModelDiffWork.h"
#include "workspace/AppModelServices.h"

#include <algorithm>

namespace tamb {

namespace {

constexpr double kRunWindowSeconds = 1.5;

double uptimeSeconds(const Clock &clock)
{
    return std::chrono::duration<double>(clock.now().time_since_epoch()).count();
}

bool editableBuffer(const EditorTab &tab)
{
    return tab.kind == TabKind::Diff && tab.documentBufferLoaded;
}

// Where a UTF-16 range of the buffer lies in its UTF-8 text; none when it
// does not fit (or cuts a character of two units).
std::optional<std::pair<size_t, size_t>> bufferBytes(const std::string &buffer, std::ptrdiff_t location, std::ptrdiff_t length)
{
    if (location < 0 || length < 0) return std::nullopt;
    const std::optional<size_t> from = utf8OffsetOfUtf16(buffer, size_t(location));
    if (!from) return std::nullopt;
    const std::optional<size_t> extent = utf8OffsetOfUtf16(std::string_view(buffer).substr(*from), size_t(length));
    if (!extent) return std::nullopt;
    return std::pair{*from, *extent};
}

// The buffer with each of the ranges (UTF-16, in order, apart) replaced,
// placed in its UTF-8 text in one walk rather than by decoding all of it;
// none when a range does not fit or cuts a character of two units.
std::optional<std::string> spliceBuffer(std::string_view buffer, const std::vector<TextRange> &ranges, std::u16string_view replacement)
{
    const std::string inserted = utf8FromUtf16(replacement);
    std::string spliced;
    spliced.reserve(buffer.size() + ranges.size() * inserted.size());
    std::size_t byte = 0;
    std::ptrdiff_t unit = 0;
    for (const TextRange &range : ranges) {
        const std::optional<std::size_t> from = utf8OffsetOfUtf16(buffer.substr(byte), std::size_t(range.location - unit));
        if (!from) return std::nullopt;
        const std::optional<std::size_t> extent = utf8OffsetOfUtf16(buffer.substr(byte + *from), std::size_t(range.length));
        if (!extent) return std::nullopt;
        spliced.append(buffer.substr(byte, *from)).append(inserted);
        byte += *from + *extent;
        unit = range.end();
    }
    spliced.append(buffer.substr(byte));
    return spliced;
}

// Puts `text` into the buffer where it still fits and the buffer still holds
// `expected` there; an undo whose place was changed by other means ends its
// chain instead of writing over text that is not its own.
std::optional<std::u16string> replaceIfHolding(AppModelDiffEdits &edits, const std::shared_ptr<EditorTab> &tab,
                                               std::ptrdiff_t location, const std::u16string &expected,
                                               const std::u16string &text)
{
    const auto bytes = bufferBytes(tab->text, location, std::ptrdiff_t(expected.size()));
    if (!bytes || utf16FromUtf8(std::string_view(tab->text).substr(bytes->first, bytes->second)) != expected) return std::nullopt;
    return edits.applyDiffEdit(tab, location, std::ptrdiff_t(expected.size()), text);
}

void showBufferChange(EditorTab &tab, const std::string &before)
{
    if (tab.diffShowBufferChange) tab.diffShowBufferChange(before);
}

void rediffAtOnce(AppModelDiffEdits &edits, const std::shared_ptr<EditorTab> &tab)
{
    if (tab->diffRediffWork) tab->diffRediffWork->cancel();
    tab->diffRediffWork.reset();
    edits.rediffNow(tab);
}

// What a finished re-diff hands back to the main queue.
struct Rediffed {
    std::shared_ptr<const DiffDocument> document; // none: stopped at its limits or overtaken
    std::shared_ptr<const DiffSyntaxColoring::Precomputed> colouring;
    // The base side as the whole-file colouring coloured it (reused as it
    // was, or coloured anew), for the next re-diff to take over.
    std::optional<DiffSyntaxColoring::LineSpans> oldSpans;
    double cost = 0;
    bool stopped = false;
};

struct RediffRequest {
    DiffSpec compared;
    // The buffer's text, read on the job's thread: shared bytes as they are,
    // a held text written out there from its snapshot.
    std::function<std::shared_ptr<const std::string>()> readBuffer;
    DiffRediffBase base;
    bool ignoresWhitespace = false;
    std::vector<DiffExpansion::LineSpan> expansions;
    DiffAppearance appearance;
    int generation = 0;
    std::shared_ptr<CancelFlag> cancelled;
    // The base is one read again from git, taken from the read bases for this
    // re-diff: a re-diff that gives way hands it on to the next.
    bool takesReadBase = false;
    // The base side's colouring when it was made for this base text, theme
    // and appearance; none colours it again.
    std::shared_ptr<const DiffOldSpans> reusableOld;
    // The tab's incremental colouring of its buffer, lent to the job, which
    // updates or clears it; the tab takes it back when the job is done.
    std::shared_ptr<std::unique_ptr<DiffNewSpans>> newSpans;
};

// Both whole texts coloured, the base side taken over when it fits and the
// buffer through the tab's incremental colouring, lent to the job.
void colourRediff(const DiffDocument &document, const RediffRequest &request, Rediffed &result)
{
    std::unique_ptr<DiffNewSpans> &box = *request.newSpans;
    if (!box) box = std::make_unique<DiffNewSpans>();
    result.colouring = std::make_shared<const DiffSyntaxColoring::Precomputed>(
        diffWholeFileColouring(document, request.compared.url, request.appearance,
                               request.reusableOld ? &request.reusableOld->spans : nullptr, box->highlighter, &result.oldSpans));
    if (!box->highlighter) box.reset();
}

Rediffed runRediff(const RediffRequest &request)
{
    const auto started = std::chrono::steady_clock::now();
    Rediffed result;
    const std::shared_ptr<const std::string> buffer = request.readBuffer();
    const DiffDocument::Sides sides = DiffDocument::Sides::make(request.base.oldText, *buffer, request.base.oldFingerprint);
    std::optional<DiffDocument> computed = DiffDocument::computed(sides, request.ignoresWhitespace);
    if (!computed) {
        result.stopped = true;
    } else if (!request.cancelled->isCancelled()) {
        DiffDocument document = std::move(*computed);
        document.sides = sides;
        document.source = DiffDocument::Source::Computed;
        document.baseLabel = request.base.baseLabel;
        document.baseIsHash = request.base.baseIsHash;
        document.side = request.base.side;
        document.otherSideHasChanges = request.base.otherSideHasChanges;
        document.ignoresWhitespace = request.ignoresWhitespace;
        // Whether the buffer's diff takes edits is decided on the diff as
        // computed: context revealed up to the row limit (or every line shown
        // when none differs) cuts the rows shown, not what the buffer is.
        const bool editable = !DiffDocument::isReadOnly(document, request.compared.base);
        if (document.rows.empty()) {
            // No difference left: the whole buffer as context, still editable.
            document.rows = DiffCompute::contextRows(*buffer);
            document.onlyWhitespaceChanges = false;
        } else {
            document = DiffExpansion::expanded(document, request.expansions);
        }
        document.editable = !document.rows.empty() && editable;
        if (!document.rows.empty()) colourRediff(document, request, result);
        result.document = std::make_shared<const DiffDocument>(std::move(document));
    }
    result.cost = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return result;
}

void landRediff(AppModelDiffFiles &diffFiles, const std::shared_ptr<EditorTab> &tab, const RediffRequest &request, Rediffed result)
{
    tab->diffRediffCost = result.cost;
    // The colourings are kept even when the rows are not: they are keyed by
    // what they were made for.
    if (result.oldSpans) {
        auto old = std::make_shared<DiffOldSpans>();
        old->fingerprint = request.base.oldFingerprint;
        old->themeToken = request.appearance.themeToken;
        old->dark = request.appearance.dark;
        old->spans = std::move(*result.oldSpans);
        tab->diffOldSpans = std::move(old);
    }
    tab->diffNewSpans = std::move(*request.newSpans);
    if (tab->kind != TabKind::Diff || tab->diffLoadGeneration != request.generation) return;
    if (result.stopped != tab->diffRediffStopped) {
        // Rows of an earlier text never pass for the buffer's diff.
        tab->diffRediffStopped = result.stopped;
        tab->changed.emit();
    }
    if (!result.document) return;
    tab->diffLoadedSpec = request.compared;
    diffFiles.loadDiffBuffer(tab, *result.document);
    std::shared_ptr<const DiffDocument> document = result.document;
    if (tab->diffExpansions != request.expansions && !document->rows.empty())
        document = std::make_shared<const DiffDocument>(DiffExpansion::expanded(*document, tab->diffExpansions));
    if (tab->diffDocument() && *tab->diffDocument() == *document) return;
    tab->diffSpans = std::move(result.colouring);
    tab->setDiffDocument(std::move(document));
}

} // namespace

AppModelDiffEdits::AppModelDiffEdits(const AppModelCore &core, const AppModelHooks &hooks, AppModelDiffFiles &diffFiles,
                                     std::unique_ptr<Window> window)
    : m_core(core), m_hooks(hooks), m_diffFiles(diffFiles), m_window(std::move(window))
{
}

AppModelDiffEdits::~AppModelDiffEdits() = default;

bool AppModelDiffEdits::diffUndoOnMainThread() const
{
    if (isMainThread()) return true;
    // The buffer and its history are the main thread's: a step called from
    // elsewhere changes nothing, rather than race the main thread.
    reportSelfRepair(Log::app(), "a diff undo step ran off the main thread and was skipped");
    return false;
}

void AppModelDiffEdits::undoDiffRun(const std::shared_ptr<EditorTab> &tab, const std::shared_ptr<DiffUndoRun> &run)
{
    if (!run) return;
    // The run is read when the undo runs, so typing that joined it is
    // undone with it.
    replayDiffEdit(tab, run->location, utf16FromUtf8(run->inserted), utf16FromUtf8(run->replaced), run->caretBefore,
                   run->caretAfter);
}

// One direction of a recorded edit: puts `text` where `expected` stands and
// registers the way back. Undo and redo alternate through it.
void AppModelDiffEdits::replayDiffEdit(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location, std::u16string expected,
                              std::u16string text, TextRange caret, TextRange otherCaret)
{
    if (!diffUndoOnMainThread() || !tab || !editableBuffer(*tab)) return;
    std::weak_ptr<EditorTab> weakTab = tab;
    const std::string before = tab->text;
    auto removed = replaceIfHolding(*this, tab, location, expected, text);
    if (!removed) {
        // The buffer no longer holds this step's text: the chain ends here
        // rather than overwrite what replaced it.
        tab->diffUndo().removeAllActions();
        return;
    }
    tab->diffUndoRun.reset();
    tab->diffPendingCarets = std::vector<TextRange>{caret};
    showBufferChange(*tab, before);
    std::weak_ptr<void> life = m_window->lifetime();
    UndoManager &undo = tab->diffUndo();
    undo.beginUndoGrouping();
    undo.registerUndo([this, life, weakTab, location, text, removed = *removed, caret, otherCaret] {
        if (const auto alive = life.lock()) replayDiffEdit(weakTab.lock(), location, text, removed, otherCaret, caret);
    });
    undo.endUndoGrouping();
    rediffAtOnce(*this, tab);
}

void AppModelDiffEdits::restoreDiffText(const std::shared_ptr<EditorTab> &tab, std::string text, std::vector<TextRange> carets,
                               std::string otherText, std::vector<TextRange> otherCarets)
{
    if (!diffUndoOnMainThread() || !tab || !editableBuffer(*tab) || tab->text == text) return;
    std::weak_ptr<EditorTab> weakTab = tab;
    if (tab->text != otherText) {
        // Something else changed the buffer since: this step is not ours to
        // apply any more.
        tab->diffUndo().removeAllActions();
        return;
    }
    const std::string before = tab->text;
    tab->setText(text);
    propagateEditToMirrors(tab, {MirroredEdit{0, int64_t(utf16FromUtf8(before).size()), utf16FromUtf8(text)}});
    if (!m_core.restoring) {
        m_window->noteBufferEdited(tab->fileURL());
        m_window->noteTextEdited();
    }
    tab->diffUndoRun.reset();
    tab->diffPendingCarets = carets;
    showBufferChange(*tab, before);
    std::weak_ptr<void> life = m_window->lifetime();
    UndoManager &undo = tab->diffUndo();
    undo.beginUndoGrouping();
    undo.registerUndo([this, life, weakTab, text, carets, otherText, otherCarets] {
        if (const auto alive = life.lock()) restoreDiffText(weakTab.lock(), otherText, otherCarets, text, carets);
    });
    undo.endUndoGrouping();
    rediffAtOnce(*this, tab);
}

std::optional<std::u16string> AppModelDiffEdits::applyDiffEdit(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location,
                                                      std::ptrdiff_t length, std::u16string_view replacement)
{
    if (!tab || !editableBuffer(*tab)) return std::nullopt;
    // The edit is placed in the UTF-8 buffer by its UTF-16 offsets: a key
    // typed into a large file costs a scan to its place, not a conversion of
    // the whole text there and back.
    const auto bytes = bufferBytes(tab->text, location, length);
    if (!bytes) {
        scheduleRediff(tab);
        return std::nullopt;
    }
    std::u16string replaced = utf16FromUtf8(std::string_view(tab->text).substr(bytes->first, bytes->second));
    if (replaced == replacement) return std::nullopt;
    tab->replaceText(bytes->first, bytes->second, utf8FromUtf16(replacement));
    propagateEditToMirrors(tab, {MirroredEdit{location, length, std::u16string(replacement)}});
    if (!m_core.restoring) {
        m_window->noteBufferEdited(tab->fileURL());
        m_window->noteTextEdited();
    }
    return replaced;
}

void AppModelDiffEdits::recordDiffUndo(const std::shared_ptr<EditorTab> &tab, std::ptrdiff_t location,
                              std::u16string_view inserted, std::u16string_view replaced, int origin)
{
    if (!tab) return;
    const double now = uptimeSeconds(*m_core.services.clock);
    const auto replacedLength = std::ptrdiff_t(replaced.size());
    const auto insertedLength = std::ptrdiff_t(inserted.size());
    const TextRange caretBefore = origin == 1   ? TextRange{location + replacedLength, 0}
                                  : origin == 2 ? TextRange{location, replacedLength}
                                                : TextRange{location, 0};
    const TextRange caretAfter{location + insertedLength, 0};
    const bool typing = replaced.empty() && insertedLength == 1;
    const bool deleting = inserted.empty() && replacedLength == 1;

    if (const std::shared_ptr<DiffUndoRun> run = tab->diffUndoRun; run && now - run->lastAt < kRunWindowSeconds) {
        const auto runInserted = std::ptrdiff_t(utf16Length(run->inserted));
        if (typing && (runInserted > 0 || run->replaced.empty()) && location == run->location + runInserted) {
            run->inserted += utf8FromUtf16(inserted);
            run->caretAfter = caretAfter;
            run->lastAt = now;
            return;
        }
        if (deleting && runInserted == 0) {
            if (location + 1 == run->location) {
                run->location = int(location);
                run->replaced = utf8FromUtf16(replaced) + run->replaced;
                run->caretAfter = {location, 0};
                run->lastAt = now;
                return;
            }
            if (location == run->location) {
                run->replaced += utf8FromUtf16(replaced);
                run->caretAfter = {location, 0};
                run->lastAt = now;
                return;
            }
        }
    }

    auto run = std::make_shared<DiffUndoRun>();
    run->location = int(location);
    run->replaced = utf8FromUtf16(replaced);
    run->inserted = utf8FromUtf16(inserted);
    run->caretBefore = caretBefore;
    run->caretAfter = caretAfter;
    run->lastAt = now;
    tab->diffUndoRun = typing || deleting ? run : nullptr;

    std::weak_ptr<void> life = m_window->lifetime();
    std::weak_ptr<EditorTab> weakTab = tab;
    UndoManager &undo = tab->diffUndo();
    undo.beginUndoGrouping();
    undo.registerUndo([this, life, weakTab, run] {
        if (const auto alive = life.lock()) undoDiffRun(weakTab.lock(), run);
    });
    undo.endUndoGrouping();
}

std::optional<std::vector<TextRange>> AppModelDiffEdits::applyDiffMultiEdit(const std::shared_ptr<EditorTab> &tab,
                                                                   std::vector<TextRange> ranges,
                                                                   std::u16string_view replacement)
{
    if (!tab || !editableBuffer(*tab) || ranges.size() < 2) return std::nullopt;
    std::sort(ranges.begin(), ranges.end(),
              [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
    const std::string before = tab->text;
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].location < 0 || ranges[i].length < 0) return std::nullopt;
        if (i > 0 && ranges[i].location < ranges[i - 1].end()) return std::nullopt;
    }
    std::optional<std::string> after = spliceBuffer(before, ranges, replacement);
    if (!after) {
        // A range past the end, or one that cuts a character of two units,
        // is judged on the whole text as UTF-16.
        std::u16string buffer = utf16FromUtf8(before);
        if (ranges.back().end() > std::ptrdiff_t(buffer.size())) return std::nullopt;
        for (auto each = ranges.rbegin(); each != ranges.rend(); ++each)
            buffer.replace(size_t(each->location), size_t(each->length), replacement);
        after = utf8FromUtf16(buffer);
    }
    std::vector<TextRange> carets;
    std::ptrdiff_t shift = 0;
    for (const TextRange &range : ranges) {
        carets.push_back({range.location + shift + std::ptrdiff_t(replacement.size()), 0});
        shift += std::ptrdiff_t(replacement.size()) - range.length;
    }
    if (*after == before) return std::nullopt;
    tab->setText(*after);
    // From the last to the first, so each stands where the text before it
    // has it.
    std::vector<MirroredEdit> spread;
    for (auto each = ranges.rbegin(); each != ranges.rend(); ++each)
        spread.push_back(MirroredEdit{each->location, each->length, std::u16string(replacement)});
    propagateEditToMirrors(tab, spread);
    if (!m_core.restoring) {
        m_window->noteBufferEdited(tab->fileURL());
        m_window->noteTextEdited();
    }
    tab->diffUndoRun.reset();
    tab->diffPendingCarets = carets;
    std::weak_ptr<void> life = m_window->lifetime();
    std::weak_ptr<EditorTab> weakTab = tab;
    UndoManager &undo = tab->diffUndo();
    undo.beginUndoGrouping();
    undo.registerUndo([this, life, weakTab, before, ranges, after = *after, carets] {
        if (const auto alive = life.lock()) restoreDiffText(weakTab.lock(), before, ranges, after, carets);
    });
    undo.endUndoGrouping();
    showBufferChange(*tab, before);
    rediffAtOnce(*this, tab);
    return carets;
}

void AppModelDiffEdits::propagateEditToMirrors(const std::shared_ptr<EditorTab> &source, const std::vector<MirroredEdit> &edits)
{
    if (!source || edits.empty() || !m_window->paneContaining(*source)) return;
    const auto file = source->fileURL();
    if (!file) return;
    const std::string &text = source->text;
    for (const auto &[holder, other] : m_window->bufferTabsShowing(AppModel::canonicalURL(*file))) {
        if (other == source) continue;
        if (other->kind == TabKind::Diff) {
            if (other->text == text) continue;
            const std::string before = other->text;
            other->setText(text);
            // Shown in place where the rows allow it; the re-diff follows
            // either way.
            if (other->diffShowBufferChange) other->diffShowBufferChange(before);
            scheduleRediff(other);
            continue;
        }
        if (holder->isActive(*other)) {
            if (holder->text() == text) continue;
            if (!holder->applyMirroredEdits || !holder->applyMirroredEdits(edits, {}) || holder->text() != text)
                holder->setText(text);
        } else if (other->text != text) {
            other->setText(text);
        }
    }
}

void AppModelDiffEdits::scheduleRediff(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab) return;
    if (tab->diffRediffWork) tab->diffRediffWork->cancel();
    std::chrono::milliseconds delay{0};
    if (tab->diffDocument() && tab->diffDocument()->rows.size() > 2000)
        delay = std::chrono::milliseconds(200);
    else if (tab->diffRediffCost > 0.025)
        delay = std::chrono::milliseconds(std::min(200, int(tab->diffRediffCost * 3000)));
    std::weak_ptr<void> life = m_window->lifetime();
    std::weak_ptr<EditorTab> weakTab = tab;
    auto run = [this, life, weakTab] {
        const auto alive = life.lock();
        auto tab = weakTab.lock();
        if (!alive || !tab) return;
        tab->diffRediffWork.reset();
        rediffNow(tab);
    };
    // A cheap re-diff runs right after the current event; a dear one waits.
    tab->diffRediffWork = delay.count() == 0 ? m_core.services.mainQueue->asyncItem(std::move(run))
                                             : m_core.services.clock->schedule(delay, *m_core.services.mainQueue, std::move(run));
}

bool AppModelDiffEdits::isRereadingDiffBase(const EditorTab &tab) const
{
    const auto found = m_rereadDiffBases.find(tab.id);
    return found != m_rereadDiffBases.end() && !found->second;
}

void AppModelDiffEdits::rereadDiffBase(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab || !tab->diffSpec) return;
    const DiffSpec compared = *tab->diffSpec;
    // One change of the index is told more than once (the stage's own end,
    // the watcher's batches of the lock and of the index), and a look at the
    // diff asks too: an index the base was read from, or is being read from,
    // gives the base shown, so the buffer is diffed against that again and
    // the user's line commands are not held up for the same read.
    const bool ignoresWhitespace = boolDefault(*m_core.services.defaults, "diffIgnoresWhitespace", false);
    const std::optional<FileStamp> index = diffBaseIndexStamp(compared);
    if (index && tab->diffBaseIndex == EditorTab::DiffBaseIndex{compared, ignoresWhitespace, *index}) {
        scheduleRediff(tab);
        return;
    }
    tab->diffBaseIndex.reset();
    if (index) tab->diffBaseIndex = EditorTab::DiffBaseIndex{compared, ignoresWhitespace, *index};
    const uint64_t turn = m_latestDiffBaseReads[tab->id] = ++m_diffBaseReadTurns;
    m_rereadDiffBases[tab->id] = std::nullopt;
    // The buffer is the working file: its base is the index, whichever side
    // an automatic base would pick from the files on disk (the saved file
    // may equal the index while the buffer does not).
    const DiffBase readBase = compared.base.as<DiffBase::Staging>() ? DiffBase::side(StagingSide::Unstaged) : compared.base;
    std::weak_ptr<void> life = m_window->lifetime();
    std::weak_ptr<EditorTab> weakTab = tab;
    auto main = m_core.services.mainQueue->handle();
    DispatchQueue &queue = m_core.services.subprocessQueue ? *m_core.services.subprocessQueue : subprocessQueue();
    queue.async([this, life, weakTab, id = tab->id, main, compared, readBase, ignoresWhitespace, turn] {
        std::optional<DiffDocument> read;
        const auto *side = readBase.as<DiffBase::Side>();
        if (side && side->side == StagingSide::Unstaged) {
            // The index's text itself: a load gives no texts when the saved
            // file equals the index, which the buffer need not.
            const std::optional<GitRepositoryLocation> file = enclosingGitRepository(compared.url);
            std::optional<std::string> indexed = file ? DiffDocument::showText(":" + file->relativePath, file->root) : std::nullopt;
            if (!indexed && file && DiffDocument::isNewFile(*file)) indexed = std::string();
            if (indexed) {
                read.emplace();
                read->sides = DiffDocument::Sides::make(std::move(*indexed), std::string());
                read->side = StagingSide::Unstaged;
                read->otherSideHasChanges = DiffDocument::sideHasChanges(StagingSide::Staged, ignoresWhitespace, *file);
            }
        } else {
            read = DiffDocument::load(compared.url, readBase, ignoresWhitespace);
        }
        DispatchQueue::asyncIfAlive(main, [this, life, weakTab, id, compared, turn, read = std::move(read)]() mutable {
            const auto alive = life.lock();
            if (!alive) return;
            auto tab = weakTab.lock();
            if (!tab) {
                m_rereadDiffBases.erase(id);
                m_latestDiffBaseReads.erase(id);
                return;
            }
            // A later read is under way: its base is the one to show.
            const auto latest = m_latestDiffBaseReads.find(id);
            if (latest == m_latestDiffBaseReads.end() || latest->second != turn) return;
            m_latestDiffBaseReads.erase(latest);
            const auto entry = m_rereadDiffBases.find(id);
            if (entry == m_rereadDiffBases.end()) return;
            // A base that could not be read, or a tab shown otherwise by
            // now, keeps what it shows (and the next ask reads again).
            if (!read || !read->sides || !tab->diffSpec || !(*tab->diffSpec == compared)) {
                m_rereadDiffBases.erase(entry);
                tab->diffBaseIndex.reset();
                return;
            }
            // The label as the shown diff has it when the read gives none.
            const DiffDocument *shown = tab->diffDocument().get();
            entry->second = DiffRediffBase{read->sides->oldText,
                                           read->sides->oldFingerprint,
                                           read->baseLabel.empty() && shown ? shown->baseLabel : read->baseLabel,
                                           read->baseLabel.empty() && shown ? shown->baseIsHash : read->baseIsHash,
                                           read->side,
                                           read->otherSideHasChanges};
            if (tab->diffRediffWork) tab->diffRediffWork->cancel();
            tab->diffRediffWork.reset();
            rediffNow(tab);
        });
    });
}

void AppModelDiffEdits::rediffNow(const std::shared_ptr<EditorTab> &tab)
{
    if (!tab || !editableBuffer(*tab) || !tab->diffSpec || !tab->diffDocument() || !tab->diffDocument()->sides) return;
    // Only a diff whose new side is the working file is the buffer's.
    if (!DiffDocument::newSideIsWorkingFile(*tab->diffDocument(), tab->diffSpec->base)) return;
    if (tab->diffRediffInFlight) {
        tab->diffRediffInFlight->cancel();
        tab->diffRediffQueued = true;
        return;
    }
    auto cancelled = std::make_shared<CancelFlag>();
    tab->diffRediffInFlight = cancelled;

    const DiffDocument &shown = *tab->diffDocument();
    RediffRequest request;
    request.compared = *tab->diffSpec;
    request.readBuffer = tab->text.forWorker();
    request.base = DiffRediffBase{shown.sides->oldText, shown.sides->oldFingerprint, shown.baseLabel, shown.baseIsHash, shown.side,
                                  shown.otherSideHasChanges};
    // A base read again from git replaces the shown one from now on.
    if (const auto reread = m_rereadDiffBases.find(tab->id); reread != m_rereadDiffBases.end() && reread->second) {
        request.base = std::move(*reread->second);
        request.takesReadBase = true;
        m_rereadDiffBases.erase(reread);
    }
    request.ignoresWhitespace = boolDefault(*m_core.services.defaults, "diffIgnoresWhitespace", false);
    request.appearance = diffAppearance(m_hooks.appearanceIsDark && m_hooks.appearanceIsDark(), *m_core.services.defaults);
    request.expansions = tab->diffExpansions;
    request.generation = ++tab->diffLoadGeneration;
    request.cancelled = cancelled;
    if (const auto &old = tab->diffOldSpans; old && old->fingerprint == request.base.oldFingerprint &&
                                              old->themeToken == request.appearance.themeToken &&
                                              old->dark == request.appearance.dark)
        request.reusableOld = old;
    request.newSpans = std::make_shared<std::unique_ptr<DiffNewSpans>>(std::move(tab->diffNewSpans));

    DispatchQueue &queue = m_core.services.computeQueue ? *m_core.services.computeQueue : computeQueue();
    runDiffWork(queue, m_core.services.mainQueue->handle(), m_window->lifetime(), tab, std::move(request), runRediff,
                [this](const std::shared_ptr<void> &alive, const std::shared_ptr<EditorTab> &tab,
                       const RediffRequest &request, Rediffed result) {
                    if (!tab) return;
                    tab->diffRediffInFlight.reset();
                    if (alive && !request.cancelled->isCancelled()) {
                        landRediff(m_diffFiles, tab, request, std::move(result));
                    } else {
                        if (!tab->diffNewSpans) tab->diffNewSpans = std::move(*request.newSpans);
                        // A key typed while this re-diff ran: the next one
                        // diffs the newer text against the base read again,
                        // unless a later read is under way or has landed.
                        if (alive && request.takesReadBase)
                            m_rereadDiffBases.try_emplace(tab->id, request.base);
                    }
                    if (tab->diffRediffQueued) {
                        tab->diffRediffQueued = false;
                        if (alive) rediffNow(tab);
                    }
                });
}

} // namespace tamb
