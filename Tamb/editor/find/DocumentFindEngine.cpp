/*
 * Finds and replaces text in the editor pane's document, with every engine field read and written
 * on the main thread. A search compiles the query from the pane's find state, scans a snapshot of
 * the text on a queue or in place, and hands the list to applyMatches, which picks the current
 * match, paints and reports the count. Three guards keep late work out: the debounce handle, the
 * scan's cancel flag and a generation number that each new search or clear raises. Replacing edits
 * through the view and then searches again at once, because the old offsets no longer fit the
 * text.
 */
#include "editor/find/DocumentFindEngine.h"

#include "editor/find/CasePreserve.h"
#include "foundation/find/FindState.h"
#include "editor/host/EditorCoordinator.h"
#include "editor/model/EditorPane.h"
#include "editor/view/OverviewMarksView.h"
#include "foundation/CancelFlag.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/SettingsDefaults.h"

#include "WordloomTextView/emphasis/EmphasisManager.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "WordloomTextView/textview/TextView.h"
#include "WordloomTextView/undo/WLUndoManager.h"

#include <QApplication>

#include <algorithm>

namespace tamb {

struct DocumentFindEngine::Private {
    Clock *clock = nullptr;
    DispatchQueue *matchQueue = nullptr;
    // Made by the first background search that finds no queue given, and owned here so that it
    // goes together with the engine; matchQueue then points at it.
    std::unique_ptr<SerialQueue> ownQueue;
    // Cleared when the engine goes; posted results and the debounce check it.
    std::shared_ptr<DocumentFindEngine *> alive;
};

namespace {

wordloom::TextRange viewRange(TextRange range) { return {wordloom::TextOffset(range.location), wordloom::TextOffset(range.length)}; }
TextRange findRange(wordloom::TextRange range) { return {std::ptrdiff_t(range.location), std::ptrdiff_t(range.length)}; }

// Sets the host's caret-follow suppression for a scope and puts the old
// value back, so that find's own reveal is not fought by the host's.
class SuppressCaretFollow {
public:
    // Restoring the saved value instead of false lets scopes nest: an inner scope saves true and
    // puts true back, so the outer one stays in force.
    explicit SuppressCaretFollow(EditorCoordinator &host) : m_host(host), m_saved(host.suppressCaretFollow)
    {
        host.suppressCaretFollow = true;
    }
    ~SuppressCaretFollow() { m_host.suppressCaretFollow = m_saved; }
    SuppressCaretFollow(const SuppressCaretFollow &) = delete;
    SuppressCaretFollow &operator=(const SuppressCaretFollow &) = delete;

private:
    EditorCoordinator &m_host;
    bool m_saved;
};

// Only the first range counts when the view has several selections. No selection manager and no
// ranges both give nullopt, which callers treat separately from an empty selection.
std::optional<wordloom::TextRange> firstSelection(const wordloom::TextView &view)
{
    if (!view.selectionManager()) return std::nullopt;
    const std::vector<wordloom::TextRange> ranges = view.selectionManager()->selectedRanges();
    if (ranges.empty()) return std::nullopt;
    return ranges.front();
}

void systemBeep() { QApplication::beep(); }

} // namespace

DocumentFindEngine::DocumentFindEngine(std::shared_ptr<EditorPane> pane, std::weak_ptr<EditorCoordinator> editor, Clock *clock,
                                       DispatchQueue *matchQueue)
    : m_pane(std::move(pane)), m_editor(std::move(editor)), d(std::make_unique<Private>())
{
    d->clock = clock;
    d->matchQueue = matchQueue;
    // A shared cell holding the engine's address. Queued closures keep only a weak reference to
    // it, so they neither keep the engine alive nor reach it after the destructor has nulled the
    // cell.
    d->alive = std::make_shared<DocumentFindEngine *>(this);
}

DocumentFindEngine::~DocumentFindEngine()
{
    *d->alive = nullptr;
    // The find state points at its engine without owning it.
    if (m_pane && m_pane->find->engine() == this) m_pane->find->setEngine(nullptr);
    if (m_liveFindDebounce) m_liveFindDebounce->cancel();
    // A scan still running ends at its next checkpoint; the queue then
    // finishes and joins without waiting for a whole large file.
    if (m_running) m_running->cancel();
}

// The strong reference ends on return, so the pointer is meant for the current call only; each
// method fetches it afresh and checks for null.
EditorCoordinator *DocumentFindEngine::editor() const
{
    auto strong = m_editor.lock();
    return strong.get();
}

// --- Searching ---

void DocumentFindEngine::search(const std::string &)
{
    // -1 tells applyMatches to choose a current match from the selection instead of keeping the
    // old place. The query argument goes unused, since compileQuery reads the find state when the
    // debounce ends.
    m_currentIndex = -1;
    scheduleLiveFind(true);
}

void DocumentFindEngine::scheduleLiveFind(bool select)
{
    // Each call replaces the one before, its `select` value included: calls at 0, 50 and 100 ms
    // lead to one search, at about 220 ms.
    if (m_liveFindDebounce) m_liveFindDebounce->cancel();
    std::weak_ptr<DocumentFindEngine *> alive = d->alive;
    m_liveFindDebounce = mainQueue().asyncAfter(
        liveFindDelay,
        [alive, select] {
            auto engine = alive.lock();
            if (engine && *engine) (*engine)->liveFind(select);
        },
        d->clock);
}

bool DocumentFindEngine::isLiveFindPending() const { return m_liveFindDebounce && !m_liveFindDebounce->isCancelled(); }

FindPattern DocumentFindEngine::compileQuery()
{
    const FindState &find = *m_pane->find;
    FindPattern pattern = FindPattern::compile(QString::fromStdString(find.query()).toStdU16String(), find.caseSensitive(), find.regex());
    // m_regex is set only for a valid regular expression, and newTextFor relies on that: without
    // it a replacement such as "$1" goes in as plain text.
    if (pattern.kind() == FindPattern::Kind::compiled) m_regex = pattern;
    else m_regex.reset();
    return pattern;
}

void DocumentFindEngine::liveFind(bool select)
{
    // The debounce has fired, so its handle must go, or isLiveFindPending would go on reporting a
    // search that has already started.
    m_liveFindDebounce.reset();
    EditorCoordinator *host = editor();
    if (!host || !host->textView || !m_pane) return;
    // Raised before the query is looked at, so that even an empty or invalid query makes the
    // result of an earlier scan stale.
    const int generation = ++m_findGeneration;
    const FindPattern pattern = compileQuery();
    if (pattern.kind() == FindPattern::Kind::empty || pattern.kind() == FindPattern::Kind::invalid) {
        m_matches.clear();
        applyMatches(select);
        return;
    }
    if (m_running) m_running->cancel();
    auto cancel = std::make_shared<CancelFlag>();
    m_running = cancel;
    if (!d->matchQueue) {
        d->ownQueue = std::make_unique<SerialQueue>("org.tamb.find-match");
        d->matchQueue = d->ownQueue.get();
    }
    std::weak_ptr<DocumentFindEngine *> alive = d->alive;
    // The closure owns its copy of the text and of the pattern, so the document may change while
    // the scan runs. Nothing of the engine is touched on the queue; the result travels back
    // through the main queue.
    d->matchQueue->async([alive, generation, select, pattern, cancel, text = host->textView->textStorage()->string()] {
        std::vector<TextRange> found = pattern.matchesIn(text, cancel.get());
        // A cancelled scan stops early and returns a partial list, which must not be shown as the
        // result.
        if (cancel->isCancelled()) return;
        mainQueue().async([alive, generation, select, found = std::move(found)]() mutable {
            auto engine = alive.lock();
            if (!engine || !*engine) return;
            DocumentFindEngine &self = **engine;
            // Cancelling cannot recall a result already posted to the main queue. The generation
            // check drops it: if search 4 posts and search 5 starts before the closure runs, 4 no
            // longer equals 5.
            if (self.m_findGeneration != generation) return;
            self.m_running.reset();
            self.m_matches = std::move(found);
            self.applyMatches(select);
        });
    });
}

void DocumentFindEngine::searchNow(bool select)
{
    EditorCoordinator *host = editor();
    if (!host || !host->textView || !m_pane) return;
    // Raising the generation and cancelling the scan keep an older background result from
    // overwriting the list found here. The scan below runs to its end on the calling thread, with
    // no cancel flag.
    ++m_findGeneration;
    if (m_running) m_running->cancel();
    m_running.reset();
    const FindPattern pattern = compileQuery();
    m_matches = pattern.matchesIn(host->textView->textStorage()->string());
    applyMatches(select);
}

void DocumentFindEngine::applyMatches(bool select)
{
    EditorCoordinator *host = editor();
    if (!host || !host->textView) return;
    wordloom::TextView &view = *host->textView;
    if (!m_matches.empty()) {
        // With matches at 5, 20 and 40 and the selection at 12, an index of -1 becomes 1, the
        // match at 20. An index already set is kept and only clamped: 7 with three matches becomes
        // 2. The dereference holds because firstFindMatchFrom gives nullopt only for an empty
        // list.
        if (m_currentIndex == -1) {
            const auto selection = firstSelection(view);
            m_currentIndex = *firstFindMatchFrom(m_matches, selection ? std::ptrdiff_t(selection->location) : 0);
        } else {
            m_currentIndex = std::min(m_currentIndex, int(m_matches.size()) - 1);
        }
    } else {
        m_currentIndex = -1;
        restoreFindSelection();
    }
    paintMatches(select);
    // The reported place is 1-based, so index -1 turns into 0, meaning no current match.
    if (m_pane) m_pane->find->reportCount(int(m_matches.size()), m_currentIndex + 1);
}

void DocumentFindEngine::restoreFindSelection()
{
    // Taken and cleared in one step, so a remembered match can collapse the selection at most
    // once.
    const std::optional<TextRange> remembered = std::exchange(m_selectedByFind, std::nullopt);
    EditorCoordinator *host = editor();
    if (!remembered || !host || !host->textView) return;
    wordloom::TextView &view = *host->textView;
    const auto selection = firstSelection(view);
    // Collapses the selection to its start only if it is still exactly what find selected; a
    // selection the user has changed since stays as it is.
    if (selection && selection->length > 0 && findRange(*selection) == *remembered)
        view.selectionManager()->setSelectedRange(wordloom::TextRange(selection->location, 0));
}

// --- Drawing ---

void DocumentFindEngine::updateOverviewMarks()
{
    EditorCoordinator *host = editor();
    if (!host || !host->overviewMarks) return;
    OverviewMarksView &ruler = *host->overviewMarks;
    wordloom::TextLayoutManager *layout = host->textView ? host->textView->layoutManager() : nullptr;
    if (m_matches.empty() || !layout) {
        ruler.setFindMarks({});
        ruler.setFindCurrent(std::nullopt);
        return;
    }
    // At least 1, so that a layout without lines cannot cause a division by zero. A match on line
    // index 50 of 200 gets the mark 0.25.
    const double lines = double(std::max<int64_t>(layout->lineCount(), 1));
    const auto fractionOf = [&](TextRange match) -> std::optional<double> {
        const auto line = layout->textLineForOffset(wordloom::TextOffset(match.location));
        if (!line) return std::nullopt;
        return double(line->index) / lines;
    };
    std::vector<double> marks;
    marks.reserve(m_matches.size());
    // A match for which the layout has no line gets no mark, so the ruler may hold fewer marks
    // than there are matches.
    for (const TextRange &match : m_matches)
        if (const auto fraction = fractionOf(match)) marks.push_back(*fraction);
    ruler.setFindMarks(marks);
    const bool validCurrent = m_currentIndex >= 0 && m_currentIndex < int(m_matches.size());
    ruler.setFindCurrent(validCurrent ? fractionOf(m_matches[size_t(m_currentIndex)]) : std::nullopt);
}

void DocumentFindEngine::paintMatches(bool select)
{
    EditorCoordinator *host = editor();
    if (!host || !host->textView || !host->textView->emphasisManager()) return;
    wordloom::TextView &view = *host->textView;
    wordloom::EmphasisManager &emphases = *view.emphasisManager();
    // Comes before the highlight check, so the ruler keeps its marks even while highlights in the
    // text are hidden.
    updateOverviewMarks();
    if (m_matches.empty() || !m_pane || !m_pane->find->highlightsVisible()) {
        emphases.removeEmphases(emphasisGroup);
        return;
    }
    const bool validCurrent = m_currentIndex >= 0 && m_currentIndex < int(m_matches.size());
    // Remembered for restoreFindSelection, which compares it with the selection once a search
    // finds nothing.
    if (select && validCurrent) m_selectedByFind = m_matches[size_t(m_currentIndex)];
    std::vector<wordloom::Emphasis> list;
    list.reserve(m_matches.size());
    for (size_t i = 0; i < m_matches.size(); ++i) {
        wordloom::Emphasis emphasis;
        emphasis.range = viewRange(m_matches[i]);
        emphasis.style = wordloom::EmphasisStyle::standard();
        emphasis.inactive = int(i) != m_currentIndex;
        emphasis.selectInDocument = select && int(i) == m_currentIndex;
        list.push_back(emphasis);
    }
    // Covers the emphases as well as the scrolling, since adding the current match's emphasis may
    // move the selection too. The old group is removed first, so repainting does not pile up
    // emphases.
    SuppressCaretFollow suppressed(*host);
    emphases.removeEmphases(emphasisGroup);
    emphases.addEmphases(list, emphasisGroup);
    if (select && validCurrent) view.scrollToRange(viewRange(m_matches[size_t(m_currentIndex)]), true);
}

// --- Stepping ---

void DocumentFindEngine::step(int direction)
{
    if (m_matches.empty()) {
        stepWithoutMatches(direction);
        return;
    }
    const int count = int(m_matches.size());
    // Works on the list at hand without searching again, wrapping at both ends; painting with true
    // then selects the new current match and scrolls to it.
    m_currentIndex = steppedFindIndex(m_currentIndex, direction, count);
    paintMatches(true);
    if (EditorCoordinator *host = editor()) host->recordNavigationPoint(EditorCoordinator::NavigationCause::jump);
    if (m_pane) m_pane->find->reportCount(count, m_currentIndex + 1);
}

// Steps when no list is held: searches at once, selects the match next to the selection and drops
// the list again, so no highlights stay behind. Without a usable view or a query, or when nothing
// matches, it beeps.
void DocumentFindEngine::stepWithoutMatches(int direction)
{
    EditorCoordinator *host = editor();
    if (!host || !host->textView || !host->textView->selectionManager() || !m_pane || m_pane->find->query().empty()) {
        systemBeep();
        return;
    }
    // False leaves the user's selection alone when there are matches, as the neighbour below is
    // measured from it and not from the match applyMatches made current.
    searchNow(false);
    if (!m_matches.empty()) {
        wordloom::TextView &view = *host->textView;
        const auto selection = firstSelection(view);
        const TextRange from = selection ? findRange(*selection) : TextRange{};
        const TextRange target = m_matches[size_t(*findMatchBeside(m_matches, from, direction))];
        {
            SuppressCaretFollow suppressed(*host);
            view.selectionManager()->setSelectedRange(viewRange(target));
            view.scrollToRange(viewRange(target), true);
        }
        view.viewport()->update();
        host->recordNavigationPoint(EditorCoordinator::NavigationCause::jump);
    } else {
        systemBeep();
    }
    forgetMatches();
}

// The list must be emptied before updateOverviewMarks runs, because that method draws from it and
// clears the ruler only when it is empty. No count is reported from here.
void DocumentFindEngine::forgetMatches()
{
    m_matches.clear();
    m_currentIndex = -1;
    EditorCoordinator *host = editor();
    if (host && host->textView && host->textView->emphasisManager()) host->textView->emphasisManager()->removeEmphases(emphasisGroup);
    updateOverviewMarks();
}

void DocumentFindEngine::clear()
{
    if (m_liveFindDebounce) m_liveFindDebounce->cancel();
    m_liveFindDebounce.reset();
    if (m_running) m_running->cancel();
    m_running.reset();
    // Needed besides the cancel flag, for a scan that had finished and posted its result before
    // the flag was set.
    ++m_findGeneration;
    forgetMatches();
}

// --- Edits ---

void DocumentFindEngine::adjustForEdit(std::ptrdiff_t location, std::ptrdiff_t oldLength, std::ptrdiff_t newLength)
{
    if (!m_pane || !m_pane->find->isPresented() || m_matches.empty()) return;
    // Only the ruler is redrawn; the emphases are not repainted and no count is reported here.
    if (shiftFindMatches(m_matches, m_currentIndex, location, oldLength, newLength)) updateOverviewMarks();
}

// --- Replacing ---

std::u16string DocumentFindEngine::newTextFor(std::u16string_view text, TextRange match, const std::u16string &replacement,
                                              bool preserveCase) const
{
    // Group references are expanded first and the case is adapted afterwards, so text taken from a
    // captured group follows the matched text's case as well.
    std::u16string newText = m_regex ? m_regex->replacementFor(text, match, replacement) : replacement;
    if (preserveCase) {
        const std::u16string_view matched = text.substr(size_t(match.location), size_t(match.length));
        newText = CasePreserve::apply(CasePreserve::shape(matched), newText);
    }
    return newText;
}

void DocumentFindEngine::replace()
{
    if (m_pane) replace(QString::fromStdString(m_pane->find->replacement()).toStdU16String());
}

void DocumentFindEngine::replaceAll()
{
    if (m_pane) replaceAll(QString::fromStdString(m_pane->find->replacement()).toStdU16String());
}

void DocumentFindEngine::replace(const std::u16string &replacement)
{
    EditorCoordinator *host = editor();
    if (!host || !host->textView || m_currentIndex < 0 || m_currentIndex >= int(m_matches.size())) return;
    wordloom::TextView &view = *host->textView;
    host->requestSyncRecolor();
    wordloom::WLUndoManager *undo = view.undoManager();
    if (undo) {
        undo->setPendingActionName(u"Replace");
        // Coalescing is broken before and after the edit, so that the replacement does not merge
        // with typing on either side of it.
        undo->breakCoalescing();
    }
    const bool preserveCase = boolDefault(appDefaults(), "preserveCaseEnabled", false);
    const TextRange match = m_matches[size_t(m_currentIndex)];
    const std::u16string text = view.textStorage()->string();
    if (match.end() > std::ptrdiff_t(text.size())) return;
    view.replaceCharacters(viewRange(match), newTextFor(text, match, replacement, preserveCase));
    if (undo) undo->breakCoalescing();
    // The index is kept across this search. If the second of three matches is replaced by text
    // that does not match, index 1 now names the former third one, so repeated calls move forward;
    // after the last match it is clamped to the new last.
    searchNow(true);
}

void DocumentFindEngine::replaceAll(const std::u16string &replacement)
{
    EditorCoordinator *host = editor();
    if (!host || !host->textView || m_matches.empty()) return;
    wordloom::TextView &view = *host->textView;
    host->requestSyncRecolor();
    wordloom::WLUndoManager *undo = view.undoManager();
    if (undo) undo->breakCoalescing();
    const bool preserveCase = boolDefault(appDefaults(), "preserveCaseEnabled", false);
    if (undo) undo->setPendingActionName(u"Replace All");
    // All new texts are worked out from this one copy before any edit is made, so the offsets and
    // the captured groups refer to the same text.
    const std::u16string text = view.textStorage()->string();
    std::vector<wordloom::TextView::Edit> edits;
    edits.reserve(m_matches.size());
    // Listed from last to first, so that carrying out one edit does not move the ranges that
    // follow in the list: changing the match at 10 leaves the one at 0 where it was.
    for (auto match = m_matches.rbegin(); match != m_matches.rend(); ++match) {
        // Matches come from this text (edits shift or drop them), so none
        // lies past its end; one that did would be skipped, never clamped.
        if (match->end() > std::ptrdiff_t(text.size())) continue;
        edits.push_back({viewRange(*match), newTextFor(text, *match, replacement, preserveCase)});
    }
    view.replaceCharacters(edits, false, false);
    if (undo) undo->breakCoalescing();
    // The old index means nothing after all matches are gone, so a match left or newly formed is
    // chosen from the selection, without being selected.
    m_currentIndex = -1;
    searchNow(false);
}

// --- The searched view ---

void DocumentFindEngine::focusText()
{
    EditorCoordinator *host = editor();
    if (!host || !host->textView) return;
    // The focus change runs later from the main queue; the QPointer turns null if the view is
    // destroyed before then.
    QPointer<wordloom::TextView> view = host->textView;
    mainQueue().async([view] {
        if (!view) return;
        if (QWidget *window = view->window()) window->activateWindow();
        view->setFocus(Qt::OtherFocusReason);
    });
}

std::optional<std::string> DocumentFindEngine::selectedText() const
{
    EditorCoordinator *host = editor();
    if (!host || !host->textView || !host->textView->selectionManager()) return std::nullopt;
    const wordloom::TextView &view = *host->textView;
    // Carets are passed over, so with several selections the first one that holds text is
    // returned.
    for (const wordloom::TextRange &range : view.selectionManager()->selectedRanges())
        if (range.length > 0) return QString::fromStdU16String(view.textStorage()->substring(range)).toStdString();
    return std::nullopt;
}

// Besides returning the word it selects it in the view and scrolls to it. The word is looked up at
// the start of the first selection, and nothing changes when there is no word there.
std::optional<std::string> DocumentFindEngine::wordAtCaret() const
{
    EditorCoordinator *host = editor();
    if (!host || !host->textView) return std::nullopt;
    wordloom::TextView &view = *host->textView;
    const auto selection = firstSelection(view);
    if (!selection) return std::nullopt;
    const std::u16string text = view.textStorage()->string();
    const std::optional<TextRange> span = findWordSpanAt(text, std::ptrdiff_t(selection->location));
    if (!span) return std::nullopt;
    {
        SuppressCaretFollow suppressed(*host);
        view.selectionManager()->setSelectedRange(viewRange(*span));
        view.scrollToRange(viewRange(*span), true);
    }
    return QString::fromStdU16String(text.substr(size_t(span->location), size_t(span->length))).toStdString();
}

} // namespace tamb
