/*
 * Drives a workspace search: a changed option is saved, then either narrows the results already
 * held or starts a delayed ripgrep run whose callbacks fill the list. Over those disk results lie
 * the matches of unsaved editor buffers, scanned on a serial queue and put in place of the same
 * file's disk matches. A second ripgrep process, which only lists files, tells whether a buffer or
 * a saved file belongs to the search at all. m_resultsQuery and m_resultsOptions name the question
 * the list answers, and late work is checked against them. Deferred work reaches the state through
 * a weak pointer to m_self.
 */
#include "workspace-tools/search/WorkspaceSearchState.h"

#include "agents/ChildHandle.h"
#include "agents/ChildProcesses.h"
#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/Graphemes.h"
#include "foundation/Spawn.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace tamb {

namespace {

constexpr const char *kQueryKey = "workspaceSearch.query";
constexpr const char *kCaseKey = "workspaceSearch.caseSensitive";
constexpr const char *kRegexKey = "workspaceSearch.regex";
constexpr const char *kHiddenKey = "workspaceSearch.searchHidden";
constexpr const char *kIncludeKey = "workspaceSearch.includeGlobs";
constexpr const char *kExcludeKey = "workspaceSearch.excludeGlobs";

// Counts matching lines, not occurrences: a line with three hits adds one.
int64_t countMatches(const std::vector<SearchFileResult> &list)
{
    int64_t total = 0;
    for (const SearchFileResult &file : list) total += int64_t(file.matches.size());
    return total;
}

void sortByPath(std::vector<SearchFileResult> &list)
{
    // Paths compare byte by byte. mergeSearchResultsByPath needs both its lists in this order, so
    // a list is sorted here before it is merged.
    std::stable_sort(list.begin(), list.end(), [](const SearchFileResult &a, const SearchFileResult &b) { return a.url < b.url; });
}

} // namespace

WorkspaceSearchState::WorkspaceSearchState(DefaultsStore &defaults, Clock &clock, DispatchQueue &mainQueue,
                                           std::function<std::optional<std::string>()> ripgrep)
    : m_defaults(defaults), m_clock(clock), m_mainQueue(mainQueue),
      m_ripgrep(ripgrep ? std::move(ripgrep) : std::function<std::optional<std::string>()>(&RipgrepSearch::defaultExecutable)),
      m_engine(std::make_unique<RipgrepSearch>(mainQueue, m_ripgrep)), m_self(std::make_shared<WorkspaceSearchState *>(this))
{
    // While this is set, optionsChanged returns at once. Otherwise the first setter would save all
    // six options and overwrite the stored values that have not been read yet.
    m_loading = true;
    setQuery(m_defaults.string(kQueryKey).value_or(""));
    setCaseSensitive(m_defaults.boolean(kCaseKey, false));
    setRegex(m_defaults.boolean(kRegexKey, false));
    setSearchHidden(m_defaults.boolean(kHiddenKey, false));
    setIncludeGlobs(m_defaults.string(kIncludeKey).value_or(""));
    setExcludeGlobs(m_defaults.string(kExcludeKey).value_or(""));
    m_loading = false;
    // The engine's callbacks hold only this weak pointer, so one that arrives after the destructor
    // has reset m_self does nothing.
    std::weak_ptr<WorkspaceSearchState *> weak = m_self;
    m_engine->onResults = [weak](std::vector<SearchFileResult> batch) {
        if (auto self = weak.lock()) (*self)->handleBatch(std::move(batch));
    };
    m_engine->onReplace = [weak](std::vector<SearchFileResult> answer) {
        if (auto self = weak.lock()) (*self)->handleReplace(std::move(answer));
    };
    m_engine->onFinished = [weak](const std::optional<std::string> &error, bool capped) {
        if (auto self = weak.lock()) (*self)->handleFinished(error, capped);
    };
}

WorkspaceSearchState::~WorkspaceSearchState()
{
    // Goes first: from here on each weak.lock() in a pending callback fails, so nothing can enter
    // the state while the members below are taken down.
    m_self.reset();
    for (auto *item : {&m_debounce, &m_spinnerWork, &m_overlayWork})
        if (*item) (*item)->cancel();
    m_scanQueue.reset(); // a scan under way ends; what it posts finds no state
    dropSearchedFiles();
    m_engine.reset();
}

template<class T>
void WorkspaceSearchState::assign(T &field, T value, Property property)
{
    // An equal value sends no signal, so callers can assign freely without waking observers.
    if (field == value) return;
    field = std::move(value);
    changed.emit(property);
}

// Signals on each call, even for an equal list, so callers that may have nothing new compare or
// test for empty first. The match count and FoundNothing are not touched here and have to be set
// beside it.
void WorkspaceSearchState::setResults(std::vector<SearchFileResult> results)
{
    const bool same = results == m_results;
    m_results = std::move(results);
    ++m_resultsRevision; // moves on every assignment, wrapping on overflow
    (void)same;
    changed.emit(Property::Results);
}

// ---- Options ----

void WorkspaceSearchState::setQuery(const std::string &query)
{
    // Worked out before assign overwrites m_query. A query that differs only in bytes but is
    // canonically equal is still stored and saved, yet starts no new search. The two glob setters
    // follow the same rule.
    const bool differs = !canonicallyEqual(query, m_query);
    assign(m_query, query, Property::Query);
    optionsChanged(differs);
}

void WorkspaceSearchState::setCaseSensitive(bool on)
{
    const bool differs = on != m_caseSensitive;
    assign(m_caseSensitive, on, Property::CaseSensitive);
    optionsChanged(differs);
}

void WorkspaceSearchState::setRegex(bool on)
{
    const bool differs = on != m_regex;
    assign(m_regex, on, Property::Regex);
    optionsChanged(differs);
}

void WorkspaceSearchState::setSearchHidden(bool on)
{
    const bool differs = on != m_searchHidden;
    assign(m_searchHidden, on, Property::SearchHidden);
    optionsChanged(differs);
}

void WorkspaceSearchState::setIncludeGlobs(const std::string &text)
{
    const bool differs = !canonicallyEqual(text, m_includeGlobs);
    assign(m_includeGlobs, text, Property::IncludeGlobs);
    optionsChanged(differs);
}

void WorkspaceSearchState::setExcludeGlobs(const std::string &text)
{
    const bool differs = !canonicallyEqual(text, m_excludeGlobs);
    assign(m_excludeGlobs, text, Property::ExcludeGlobs);
    optionsChanged(differs);
}

SearchOptions WorkspaceSearchState::currentOptions() const
{
    return SearchOptions{m_caseSensitive, m_regex, parsePatternList(m_includeGlobs), parsePatternList(m_excludeGlobs), m_searchHidden};
}

bool WorkspaceSearchState::filtersActive() const
{
    // Looks at the parsed lists, not the raw text, so a field holding only separators, such as ",
    // ", does not count as a filter.
    return m_searchHidden || !parsePatternList(m_includeGlobs).empty() || !parsePatternList(m_excludeGlobs).empty();
}

// Splits on commas and blanks outside quotes: src "my dir",*.h gives src, my dir and *.h. Quotes
// are dropped and may open in the middle of a pattern, the other kind of quote inside them is
// plain text, and an unclosed quote runs to the end. Empty pieces are left out.
std::vector<std::string> WorkspaceSearchState::parsePatternList(std::string_view text)
{
    const QString source = QString::fromUtf8(text.data(), qsizetype(text.size()));
    std::vector<std::string> patterns;
    QString current;
    std::optional<QString> quote;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, source);
    for (qsizetype start = 0, end; (end = finder.toNextBoundary()) != -1; start = end) {
        // Works by grapheme cluster, in which CR LF is a single character. That is why the pair is
        // listed among the separators beside the plain line feed; a lone CR stays part of the
        // pattern.
        const QString character = source.mid(start, end - start);
        if (quote) {
            if (character == *quote) quote.reset();
            else current += character;
            continue;
        }
        if (character == u"\"" || character == u"'") {
            quote = character;
        } else if (character == u"," || character == u" " || character == u"\n" || character == u"\t" || character == u"\r\n") {
            if (!current.isEmpty()) patterns.push_back(current.toStdString());
            current.clear();
        } else {
            current += character;
        }
    }
    if (!current.isEmpty()) patterns.push_back(current.toStdString());
    return patterns;
}

void WorkspaceSearchState::persistOptions()
{
    m_defaults.setString(kQueryKey, m_query);
    m_defaults.setBool(kCaseKey, m_caseSensitive);
    m_defaults.setBool(kRegexKey, m_regex);
    m_defaults.setBool(kHiddenKey, m_searchHidden);
    m_defaults.setString(kIncludeKey, m_includeGlobs);
    m_defaults.setString(kExcludeKey, m_excludeGlobs);
}

// Options are saved even while the page is hidden, but a search follows only when it is presented;
// otherwise present() notices that the results no longer fit.
void WorkspaceSearchState::optionsChanged(bool changedValue)
{
    if (m_loading) return;
    persistOptions();
    if (!changedValue || !m_isPresented) return;
    ++m_scrollResetRequest;
    changed.emit(Property::ScrollResetRequest);
    // Narrowing a complete list gives the full answer. Narrowing a partial one only tidies what is
    // on view, so the search is still scheduled.
    if (narrowResults(m_query) && m_resultsAreComplete) return;
    scheduleSearch();
}

// Answers a longer literal query from the lines already held: each line containing "food" also
// contains "foo". This holds only when the old query is a prefix of the new one, neither is a
// regex, the file filters are equal and case matching does not become looser. Returns false, with
// nothing changed, when the list cannot serve or the question is the same as before.
bool WorkspaceSearchState::narrowResults(const std::string &query)
{
    if (!m_resultsQuery || m_resultsQuery->empty() || !m_resultsOptions) return false;
    if (!query.starts_with(*m_resultsQuery)) return false;
    if (m_regex || m_resultsOptions->regex) return false;
    const SearchOptions options = currentOptions();
    if (options.includeGlobs != m_resultsOptions->includeGlobs || options.excludeGlobs != m_resultsOptions->excludeGlobs ||
        options.searchHidden != m_resultsOptions->searchHidden)
        return false;
    if (m_resultsOptions->caseSensitive && !options.caseSensitive) return false;
    if (query == *m_resultsQuery && options == *m_resultsOptions) return false;

    std::vector<SearchFileResult> kept;
    int64_t count = 0;
    for (const SearchFileResult &file : m_results) {
        SearchFileResult narrowed{file.url, {}};
        for (const SearchMatch &match : file.matches) {
            // The ranges are found again, not reused. In "foofoob" the query "foo" has 0..3 and
            // 3..6, while "foob" has only 3..7.
            std::vector<ByteRange> ranges = literalMatchRanges(query, match.lineText, options.caseSensitive);
            if (!ranges.empty()) narrowed.matches.push_back({match.lineNumber, match.lineText, std::move(ranges)});
        }
        count += int64_t(narrowed.matches.size());
        if (!narrowed.matches.empty()) kept.push_back(std::move(narrowed));
    }
    const bool nothing = kept.empty();
    setResults(std::move(kept));
    assign(m_matchCount, count, Property::MatchCount);
    // An empty list means "nothing found" only if the results were complete; otherwise the coming
    // search may still find something.
    assign(m_foundNothing, nothing ? m_resultsAreComplete : false, Property::FoundNothing);
    m_resultsQuery = query;
    m_resultsOptions = options;
    // Runs after the results' query and options are updated, because placing a buffer's disk text
    // searches for m_resultsQuery.
    applyUnsavedOverlay(false);
    if (m_resultsAreComplete) {
        // The list is now the whole answer, so a search still waiting from an earlier change is
        // not needed.
        if (m_debounce) m_debounce->cancel();
        assign(m_capped, false, Property::Capped);
    } else {
        // The running search answers the old query. With the flag set, the next run's first batch
        // replaces the narrowed list instead of being merged into it.
        m_engine->cancel();
        m_awaitingFirstBatch = true;
    }
    return true;
}

std::chrono::milliseconds WorkspaceSearchState::nextDebounce() const
{
    // The last finished run sets the pace: above 1 second the longer delay applies, while exactly
    // 1 second, or no finished run yet, keeps the normal one.
    return m_lastRunSeconds && *m_lastRunSeconds > 1.0 ? slowDebounce : debounce;
}

void WorkspaceSearchState::scheduleSearch()
{
    // Each change restarts the delay, so a burst of typing leads to one run for its last state.
    if (m_debounce) m_debounce->cancel();
    std::weak_ptr<WorkspaceSearchState *> weak = m_self;
    m_debounce = m_clock.schedule(nextDebounce(), m_mainQueue, [weak] {
        if (auto self = weak.lock()) (*self)->runSearch();
    });
}

// Starts a run, or clears everything when the page is hidden, there is no root or the query is
// empty. When a run starts, the old results stay on view until its first batch, replacement or
// end, which avoids an empty list in between.
void WorkspaceSearchState::runSearch()
{
    if (m_debounce) m_debounce->cancel();
    assign(m_capped, false, Property::Capped);
    assign(m_errorMessage, std::optional<std::string>(), Property::ErrorMessage);
    assign(m_resultsAreStale, false, Property::ResultsAreStale);
    if (m_isPresented && m_root && !m_query.empty()) {
        m_awaitingFirstBatch = true;
        assign(m_isSearching, true, Property::IsSearching);
        m_runStarted = m_clock.now();
        scheduleSpinner();
        // Kept apart from m_resultsQuery and m_resultsOptions, since the list still answers the
        // former question until this run delivers something.
        m_pendingQuery = m_query;
        m_pendingOptions = currentOptions();
        ++m_fullRunCount;
        m_overlayIsOwed = false;
        // The unsaved buffers are searched for the query while ripgrep
        // runs, so that its first results find their overlay ready.
        if (!m_regex && !m_scanInFlight) {
            std::vector<std::pair<std::string, TextReader>> buffers = scanUnsavedBuffers();
            if (!buffers.empty()) startBufferScan(std::move(buffers));
        }
        m_engine->search(m_query, *m_root, *m_pendingOptions);
        return;
    }
    m_engine->cancel();
    m_awaitingFirstBatch = false;
    stopSpinner();
    // setResults signals even for an equal list, so an already empty one is left alone.
    if (!m_results.empty()) setResults({});
    assign(m_matchCount, int64_t(0), Property::MatchCount);
    assign(m_isSearching, false, Property::IsSearching);
    assign(m_foundNothing, false, Property::FoundNothing);
    m_resultsQuery.reset();
    m_resultsOptions.reset();
    m_resultsAreComplete = false;
}

void WorkspaceSearchState::scheduleSpinner()
{
    if (m_spinnerWork) m_spinnerWork->cancel();
    std::weak_ptr<WorkspaceSearchState *> weak = m_self;
    m_spinnerWork = m_clock.schedule(spinnerDelay, m_mainQueue, [weak] {
        auto self = weak.lock();
        if (!self) return;
        WorkspaceSearchState &state = **self;
        // Checked when the delay is over: a run that has ended or already shown a batch needs no
        // spinner.
        if (state.m_isSearching && state.m_awaitingFirstBatch) state.assign(state.m_showSpinner, true, Property::ShowSpinner);
    });
}

void WorkspaceSearchState::stopSpinner()
{
    if (m_spinnerWork) m_spinnerWork->cancel();
    assign(m_showSpinner, false, Property::ShowSpinner);
}

// The first batch of a run replaces the former results, and later ones are merged in by path. Each
// is followed by an overlay pass, because ripgrep reads the disk and may return lines that an
// unsaved buffer no longer has.
void WorkspaceSearchState::handleBatch(std::vector<SearchFileResult> batch)
{
    const int64_t sum = countMatches(batch);
    sortByPath(batch);
    if (m_awaitingFirstBatch) {
        m_awaitingFirstBatch = false;
        stopSpinner();
        setResults(std::move(batch));
        assign(m_matchCount, sum, Property::MatchCount);
        assign(m_foundNothing, false, Property::FoundNothing);
    } else {
        setResults(mergeSearchResultsByPath(m_results, std::move(batch)));
        // m_matchCount already follows the list with its overlay, so adding the batch keeps both
        // in step: 10 lines on view and 4 new ones give 14.
        assign(m_matchCount, m_matchCount + sum, Property::MatchCount);
    }
    m_resultsQuery = m_pendingQuery;
    m_resultsOptions = m_pendingOptions;
    m_resultsAreComplete = false;
    applyUnsavedOverlay(false);
}

void WorkspaceSearchState::handleReplace(std::vector<SearchFileResult> answer)
{
    // The capped run's answer in path order takes the place of its batches
    // in one step; the unsaved buffers lie over it again.
    sortByPath(answer);
    // Without this, handleFinished would take the run for one that delivered nothing and clear the
    // answer just set.
    m_awaitingFirstBatch = false;
    stopSpinner();
    const int64_t sum = countMatches(answer);
    setResults(std::move(answer));
    assign(m_matchCount, sum, Property::MatchCount);
    assign(m_foundNothing, false, Property::FoundNothing);
    m_resultsQuery = m_pendingQuery;
    m_resultsOptions = m_pendingOptions;
    m_resultsAreComplete = false;
    applyUnsavedOverlay(false);
}

void WorkspaceSearchState::handleFinished(const std::optional<std::string> &error, bool capped)
{
    // No batch came, so the list still belongs to an earlier query and has to go, whether the run
    // failed or found nothing.
    if (m_awaitingFirstBatch) {
        m_awaitingFirstBatch = false;
        if (!m_results.empty()) setResults({});
        assign(m_matchCount, int64_t(0), Property::MatchCount);
    }
    assign(m_isSearching, false, Property::IsSearching);
    // Read by nextDebounce to choose the delay before the next run.
    if (m_runStarted) m_lastRunSeconds = std::chrono::duration<double>(m_clock.now() - *m_runStarted).count();
    m_runStarted.reset();
    assign(m_capped, capped, Property::Capped);
    assign(m_errorMessage, error, Property::ErrorMessage);
    // A first verdict from the disk results alone; if the overlay below adds a buffer's matches,
    // publishResults turns it back to false.
    assign(m_foundNothing, !error && m_results.empty(), Property::FoundNothing);
    stopSpinner();
    if (error) {
        // Batches that came before the error stay on view, but the list no longer counts as the
        // answer to any question: it cannot be narrowed, and present() searches again.
        m_resultsQuery.reset();
        m_resultsOptions.reset();
        m_resultsAreComplete = false;
    } else {
        m_resultsQuery = m_pendingQuery;
        m_resultsOptions = m_pendingOptions;
        // A capped run left matches out, so narrowing its list could miss some. Keeping it
        // incomplete makes optionsChanged search again.
        m_resultsAreComplete = !capped;
    }
    applyUnsavedOverlay(false);
}

// Takes a list that was changed without a ripgrep run and sets the count and FoundNothing with it.
// An empty list is reported as nothing found only when the results are complete.
void WorkspaceSearchState::publishResults(std::vector<SearchFileResult> list)
{
    const int64_t count = countMatches(list);
    const bool empty = list.empty();
    setResults(std::move(list));
    assign(m_matchCount, count, Property::MatchCount);
    assign(m_foundNothing, empty ? m_resultsAreComplete : false, Property::FoundNothing);
}

// No path in the list may already be in m_results: the merge combines nothing, so the file would
// appear twice. Both callers check this first.
void WorkspaceSearchState::mergeIntoResults(std::vector<SearchFileResult> list)
{
    if (list.empty()) return;
    sortByPath(list);
    publishResults(mergeSearchResultsByPath(m_results, std::move(list)));
}

// ---- Lifecycle ----

void WorkspaceSearchState::setRoot(const std::optional<std::string> &root)
{
    if (!storeIfChanged(m_root, root)) return;
    resetResults();
    if (m_isPresented) restartSearch();
}

// Forgets all that belongs to the former root: the run, the file listing with its held saves, the
// results and the buffer matches.
void WorkspaceSearchState::resetResults()
{
    m_engine->cancel();
    if (m_overlayWork) m_overlayWork->cancel();
    dropSearchedFiles();
    setResults({});
    assign(m_matchCount, int64_t(0), Property::MatchCount);
    assign(m_capped, false, Property::Capped);
    assign(m_foundNothing, false, Property::FoundNothing);
    assign(m_isSearching, false, Property::IsSearching);
    m_awaitingFirstBatch = false;
    stopSpinner();
    m_resultsQuery.reset();
    m_resultsOptions.reset();
    m_resultsAreComplete = false;
    assign(m_resultsAreStale, false, Property::ResultsAreStale);
    // With no question on record, the next scanUnsavedBuffers clears m_unsavedMatches and scans
    // each buffer anew.
    m_unsavedMatchesQuestion.reset();
    m_lastUnsavedPaths.clear();
    // A buffer scan under way is not stopped. It carries the old number, so finishBufferScan drops
    // its matches when it reports.
    ++m_scanGeneration;
    m_owedEditPass = m_owedResultsPass = false;
}

void WorkspaceSearchState::restartSearch()
{
    ++m_scrollResetRequest;
    changed.emit(Property::ScrollResetRequest);
    // The listing's answers may be out of date by now, since files come and go on disk, so a
    // restart asks anew.
    dropSearchedFiles();
    runSearch();
}

// A reset m_resultsQuery equals no query, not even the empty one. Results marked stale still count
// as current here, so reopening the page shows them with their mark instead of searching again.
bool WorkspaceSearchState::resultsAreCurrent() const
{
    return m_resultsQuery == m_query && m_resultsOptions == currentOptions() && m_resultsAreComplete && !m_errorMessage;
}

void WorkspaceSearchState::present()
{
    assign(m_isPresented, true, Property::IsPresented);
    if (resultsAreCurrent()) {
        // Buffers were edited, or a listing was cut off, while the page was hidden; the overlay
        // catches up without a new ripgrep run.
        if (m_overlayIsOwed) refreshOverlay();
        return;
    }
    restartSearch();
}

// Stops the work but keeps the results, so that present() can show them again if they are still
// current.
void WorkspaceSearchState::dismiss()
{
    assign(m_isPresented, false, Property::IsPresented);
    if (m_debounce) m_debounce->cancel();
    m_engine->cancel();
    assign(m_isSearching, false, Property::IsSearching);
    m_awaitingFirstBatch = false;
    stopSpinner();
    if (m_searchedFiles && m_searchedFiles->walk) {
        // Held saves wait for the listing that is about to be dropped and will never be placed, so
        // the list may now differ from the disk.
        if (!m_searchedFiles->held.empty() && m_resultsQuery) assign(m_resultsAreStale, true, Property::ResultsAreStale);
        dropSearchedFiles();
        // The dropped listing may also have been asked about unsaved buffers; the owed pass asks
        // again when the page returns.
        m_overlayIsOwed = true;
    }
}

void WorkspaceSearchState::requestFocus()
{
    ++m_focusRequest;
    changed.emit(Property::FocusRequest);
}

void WorkspaceSearchState::markResultsStale() { markStaleIfAnswering(); }

void WorkspaceSearchState::markStaleIfAnswering()
{
    if (m_resultsQuery && !m_resultsAreStale) assign(m_resultsAreStale, true, Property::ResultsAreStale);
}

// ---- Unsaved buffers and saves ----

void WorkspaceSearchState::noteBufferEdited(const std::optional<std::string> &url)
{
    if (m_query.empty()) return;
    // Remembered until the next scanUnsavedBuffers, which scans only these files again. An edit
    // without a name could be in any buffer, so it makes all of them count as edited.
    if (url) m_editedSinceScan.insert(*url);
    else m_everyBufferEdited = true;
    if (m_overlayWork) m_overlayWork->cancel();
    std::weak_ptr<WorkspaceSearchState *> weak = m_self;
    m_overlayWork = m_clock.schedule(overlayDelay, m_mainQueue, [weak] {
        if (auto self = weak.lock()) (*self)->refreshOverlay();
    });
}

// Runs once edits have paused. It does nothing while a search is running, since each batch and the
// finish lay the overlay themselves, nor when the list answers another query or other options.
void WorkspaceSearchState::refreshOverlay()
{
    if (!m_isPresented) {
        m_overlayIsOwed = true;
        return;
    }
    m_overlayIsOwed = false;
    if (m_isSearching) return;
    if (m_resultsQuery != m_query) return;
    if (m_resultsOptions != currentOptions()) return;
    applyUnsavedOverlay(true);
}

// Brings the cached buffer matches up to date and returns the buffers that still have to be
// scanned. Only readers are collected here; the texts are read and searched on the scan queue.
std::vector<std::pair<std::string, WorkspaceSearchState::TextReader>> WorkspaceSearchState::scanUnsavedBuffers()
{
    const std::vector<std::string> urls = unsavedURLs ? unsavedURLs() : std::vector<std::string>{};
    const std::set<std::string> open(urls.begin(), urls.end());
    // The question the cached matches answer: the case flag, a NUL and the query, for example
    // "false", NUL, "foo". File filters are not part of it, as they do not change what a buffer's
    // text matches.
    const std::string question = std::string(m_caseSensitive ? "true" : "false") + '\0' + m_query;
    // An edited path that is not among the open unsaved ones cannot be tied to a cache entry, so
    // the whole cache is given up.
    const bool reusable = m_unsavedMatchesQuestion == question && !m_everyBufferEdited &&
                          std::all_of(m_editedSinceScan.begin(), m_editedSinceScan.end(), [&](const std::string &url) { return open.contains(url); });
    if (reusable) {
        std::erase_if(m_unsavedMatches, [&](const auto &entry) { return !open.contains(entry.first) || m_editedSinceScan.contains(entry.first); });
    } else {
        m_unsavedMatchesQuestion = question;
        m_unsavedMatches.clear();
    }
    m_editedSinceScan.clear();
    m_everyBufferEdited = false;
    std::vector<std::pair<std::string, TextReader>> buffers;
    if (m_query.empty()) return buffers;
    for (const std::string &url : urls) {
        // A buffer scanned without a hit is cached too, with an empty list, and is not scanned
        // again until it is edited.
        if (m_unsavedMatches.contains(url)) continue;
        if (TextReader read = unsavedText ? unsavedText(url) : TextReader()) buffers.emplace_back(url, std::move(read));
    }
    return buffers;
}

void WorkspaceSearchState::startBufferScan(std::vector<std::pair<std::string, TextReader>> buffers)
{
    if (!m_scanQueue) m_scanQueue = std::make_unique<SerialQueue>("org.tamb.search.buffers");
    m_scanInFlight = true;
    std::weak_ptr<WorkspaceSearchState *> weak = m_self;
    // The worker gets copies of all it needs, and the state is touched again only in the block
    // posted to the main queue.
    m_scanQueue->async([weak, main = m_mainQueue.handle(), generation = m_scanGeneration, query = m_query,
                        caseSensitive = m_caseSensitive, cap = m_engine->matchCap, buffers = std::move(buffers)]() mutable {
        std::vector<std::pair<std::string, std::vector<SearchMatch>>> scanned;
        for (auto &[url, read] : buffers) {
            const std::shared_ptr<const std::string> text = read();
            read = nullptr; // the snapshot goes as soon as it is searched
            if (text) scanned.emplace_back(url, searchBufferText(*text, query, caseSensitive, cap));
        }
        DispatchQueue::asyncIfAlive(main, [weak, generation, scanned = std::move(scanned)]() mutable {
            if (auto self = weak.lock()) (*self)->finishBufferScan(generation, std::move(scanned));
        });
    });
}

void WorkspaceSearchState::finishBufferScan(uint64_t generation, std::vector<std::pair<std::string, std::vector<SearchMatch>>> scanned)
{
    // Cleared before the passes below, because applyUnsavedOverlay only notes a pass as owed while
    // a scan is in flight.
    m_scanInFlight = false;
    m_bufferScanCount += int(scanned.size());
    // Matches for a query that has changed meanwhile are stored as well; the next
    // scanUnsavedBuffers sees another question and clears them.
    if (generation == m_scanGeneration)
        for (auto &[url, matches] : scanned) m_unsavedMatches[url] = std::move(matches);
    // Both flags are taken and cleared first, since a pass run below may start another scan and
    // set them again.
    const bool edit = std::exchange(m_owedEditPass, false);
    const bool results = std::exchange(m_owedResultsPass, false);
    // The passes asked for meanwhile run now, over what the buffers hold
    // now (a buffer edited since is scanned again); an edit pass only while
    // the overlay work would still start one.
    if (edit && !m_isPresented) m_overlayIsOwed = true;
    if (edit && m_isPresented && !m_isSearching && m_resultsQuery == m_query && m_resultsOptions == currentOptions())
        applyUnsavedOverlay(true);
    else if (results)
        applyUnsavedOverlay(false);
}

// Lays the buffers over the results at once if all are scanned; otherwise it starts a scan and
// leaves the pass to finishBufferScan. Buffers are only searched as literal text, so a regex
// search gets no overlay. The two kinds of pass are noted separately because only an edit pass may
// mark the results stale.
void WorkspaceSearchState::applyUnsavedOverlay(bool editPass)
{
    if (m_regex) return;
    if (!m_scanInFlight) {
        std::vector<std::pair<std::string, TextReader>> buffers = scanUnsavedBuffers();
        if (buffers.empty()) return placeUnsavedMatches(editPass);
        startBufferScan(std::move(buffers));
    }
    (editPass ? m_owedEditPass : m_owedResultsPass) = true;
}

void WorkspaceSearchState::placeUnsavedMatches(bool editPass)
{
    if (m_unsavedMatches.empty() && m_lastUnsavedPaths.empty()) return;
    std::set<std::string> paths;
    for (const auto &[url, matches] : m_unsavedMatches) paths.insert(url);
    std::vector<std::string> left;
    // The files that are no longer unsaved: with {a, b} before and {b, c} now, this gives {a}.
    // Both sides are sets and therefore sorted, as set_difference requires.
    std::set_difference(m_lastUnsavedPaths.begin(), m_lastUnsavedPaths.end(), paths.begin(), paths.end(), std::back_inserter(left));
    m_lastUnsavedPaths = paths;
    const std::shared_ptr<SearchedFiles> files = searchedFilesForCurrentOptions();
    std::vector<SearchFileResult> kept;
    // A file with an unsaved buffer loses its disk matches even when the buffer has none: the list
    // shows what the editor holds.
    for (const SearchFileResult &file : m_results) {
        if (paths.contains(file.url)) {
            files->answers[file.url] = true; // ripgrep returned it: the search looks at it
            continue;
        }
        kept.push_back(file);
    }
    std::set<std::string> unanswered;
    for (const auto &[url, matches] : m_unsavedMatches)
        if (!matches.empty() && !files->answers.contains(url)) unanswered.insert(url);
    // Asked first: a buffer whose file is gone is answered at once.
    if (!unanswered.empty()) askWhetherSearched(unanswered);
    std::vector<SearchFileResult> buffers;
    for (const auto &[url, matches] : m_unsavedMatches) {
        if (matches.empty()) continue;
        const auto answer = files->answers.find(url);
        // A buffer whose file has no answer yet stays out for now; finishWalk runs another pass
        // once the listing knows it.
        if (answer != files->answers.end() && answer->second) buffers.push_back({url, matches});
    }
    sortByPath(buffers);
    std::vector<SearchFileResult> merged = mergeSearchResultsByPath(std::move(kept), std::move(buffers));
    // The comparison spares observers a signal when the pass changed nothing.
    if (merged != m_results) publishResults(std::move(merged));
    // A buffer that left the unsaved set took its file's disk matches out
    // of the results. Still open and back to its saved text (the typing
    // undone, or deleted again before a Ctrl+S that then wrote nothing), it
    // holds what the disk holds: its matches go back as a save puts them.
    // Only for a buffer closed unsaved do the disk matches wait for a new
    // search.
    bool lostDiskMatches = false;
    for (const std::string &url : left) {
        if (const std::shared_ptr<const std::string> disk = savedText ? savedText(url) : nullptr) placeDiskText(url, *disk);
        else lostDiskMatches = true;
    }
    if (editPass && lostDiskMatches && m_resultsQuery && !m_resultsAreStale) assign(m_resultsAreStale, true, Property::ResultsAreStale);
}

void WorkspaceSearchState::noteFileSaved(const std::string &url, const std::string &text)
{
    if (!m_resultsQuery || !m_resultsOptions) return;
    // The text is only searched literally here, and during a run ripgrep may have read the file
    // before or after the save, so both cases settle for the stale mark.
    if (m_resultsOptions->regex || m_isSearching) {
        markStaleIfAnswering();
        return;
    }
    // The next pass would otherwise treat the file as having just left the unsaved set, and
    // resolveHeldSaves would refuse its save.
    m_lastUnsavedPaths.erase(url);
    placeDiskText(url, text);
}

void WorkspaceSearchState::placeDiskText(const std::string &url, const std::string &text)
{
    if (!m_resultsQuery || !m_resultsOptions) return;
    // Searches for the query the list answers, not m_query, so the file fits its neighbours while
    // a changed query still waits for its run.
    std::vector<SearchMatch> matches = searchBufferText(text, *m_resultsQuery, m_resultsOptions->caseSensitive, m_engine->matchCap);
    const auto entry = std::find_if(m_results.begin(), m_results.end(), [&](const SearchFileResult &file) { return file.url == url; });
    if (entry != m_results.end()) {
        if (entry->matches == matches) return;
        std::vector<SearchFileResult> list = m_results;
        auto place = list.begin() + (entry - m_results.begin());
        if (matches.empty()) list.erase(place);
        else place->matches = std::move(matches);
        publishResults(std::move(list));
        return;
    }
    if (matches.empty()) return;
    // The listing is made for the current options, so its answer would not fit a list found with
    // others.
    if (currentOptions() != *m_resultsOptions) {
        markStaleIfAnswering();
        return;
    }
    const std::shared_ptr<SearchedFiles> files = searchedFilesForCurrentOptions();
    const auto answer = files->answers.find(url);
    if (answer != files->answers.end()) {
        if (answer->second) mergeIntoResults({SearchFileResult{url, std::move(matches)}});
        return;
    }
    // Stored before asking, because askWhetherSearched can answer at once and then resolves the
    // held saves itself. A later save of the same file replaces this one.
    files->held[url] = HeldSave{url, *m_resultsQuery, *m_resultsOptions, std::move(matches)};
    askWhetherSearched({url});
}

// Settles each held save whose path now has an answer and leaves the others waiting. It is placed
// only if the file is searched, the list still answers the same question, no run is under way, the
// file is not unsaved again and it is not listed already; otherwise it is dropped.
void WorkspaceSearchState::resolveHeldSaves(const std::shared_ptr<SearchedFiles> &files)
{
    std::vector<SearchFileResult> placed;
    for (auto held = files->held.begin(); held != files->held.end();) {
        const auto answer = files->answers.find(held->first);
        if (answer == files->answers.end()) {
            ++held;
            continue;
        }
        const HeldSave &save = held->second;
        const bool inResults = std::any_of(m_results.begin(), m_results.end(), [&](const SearchFileResult &file) { return file.url == save.url; });
        if (answer->second && m_resultsQuery == save.query && m_resultsOptions == save.options && !m_isSearching &&
            !m_lastUnsavedPaths.contains(held->first) && !inResults)
            placed.push_back({save.url, save.matches});
        held = files->held.erase(held);
    }
    mergeIntoResults(std::move(placed));
}

// ---- The searched-files walk ----

std::shared_ptr<WorkspaceSearchState::SearchedFiles> WorkspaceSearchState::searchedFilesForCurrentOptions()
{
    const SearchOptions options = currentOptions();
    std::vector<std::string> arguments = ripgrepFilterArguments(options.includeGlobs, options.excludeGlobs, options.searchHidden);
    // The cache depends on the file filters alone: switching case keeps it, while a new exclude
    // pattern drops it together with its walk and held saves.
    if (m_searchedFiles && m_searchedFiles->filterArguments == arguments) return m_searchedFiles;
    dropSearchedFiles();
    m_searchedFiles = std::make_shared<SearchedFiles>();
    m_searchedFiles->filterArguments = std::move(arguments);
    return m_searchedFiles;
}

void WorkspaceSearchState::askWhetherSearched(const std::set<std::string> &paths)
{
    if (!m_root || !m_searchedFiles) return;
    const std::shared_ptr<SearchedFiles> files = m_searchedFiles;
    // One listing runs at a time; paths asked for meanwhile are taken up by finishWalk.
    if (files->walk) {
        files->queued.insert(paths.begin(), paths.end());
        return;
    }
    // The slash keeps siblings out: for the root /a/b, the path /a/bc/x is not inside.
    const std::string prefix = *m_root + "/";
    const SearchOptions options = currentOptions();
    std::set<std::string> inside;
    for (const std::string &path : paths) {
        struct stat info{};
        if (!path.starts_with(prefix))
            files->answers[path] = false; // a search never looks outside the root
        else if (::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
            // A listing never holds a file that is gone, though its unsaved
            // text is still open: the filters answer for it.
            files->answers[path] = searchFiltersInclude(path, *m_root, options.includeGlobs, options.excludeGlobs, options.searchHidden);
        else
            inside.insert(path);
    }
    if (inside.empty()) {
        resolveHeldSaves(files);
        return;
    }
    const std::optional<std::string> executable = m_ripgrep ? m_ripgrep() : std::nullopt;
    // Without a program to run, or when it fails to start below, the paths are answered "no" at
    // once, so nothing waits for a listing that never comes.
    if (!executable || ::access(executable->c_str(), X_OK) != 0) {
        finishWalk({}, files, inside);
        return;
    }
    // With --files ripgrep prints the paths it would search instead of searching them, and "--"
    // keeps the root from being read as an option.
    std::vector<std::string> arguments = {"--files", "--no-require-git", "--glob", "!.git"};
    for (const std::string &argument : files->filterArguments) arguments.push_back(argument);
    arguments.push_back("--");
    arguments.push_back(*m_root);
    const SpawnRequest request = ripgrepSpawnRequest(*executable, std::move(arguments), *m_root, false);
    Result<SpawnedProcess> started = spawnProcess(request);
    if (!started) {
        finishWalk({}, files, inside);
        return;
    }
    const std::shared_ptr<ChildTask> task = ChildTask::fromSpawned(*started, request);
    ChildProcesses::shared().registerChild(task, ChildProcesses::label(*executable, request.arguments));
    ++m_walkCount;
    files->walk = task;
    const int descriptor = started->takeStdout();
    std::weak_ptr<WorkspaceSearchState *> weak = m_self;
    DispatchQueue *main = &m_mainQueue;
    // The thread shares ownership of this cache object, so finishWalk can tell by comparing
    // pointers whether the answer still belongs to the current one.
    detachLargeStackThread([descriptor, inside, task, main, weak, files] {
        RipgrepSearch::collectListedPaths(descriptor, inside, task, *main, [weak, files, inside](std::set<std::string> found) {
            if (auto self = weak.lock()) (*self)->finishWalk(found, files, inside);
        });
    });
}

void WorkspaceSearchState::finishWalk(const std::set<std::string> &found, const std::shared_ptr<SearchedFiles> &files,
                                      const std::set<std::string> &asked)
{
    if (m_searchedFiles != files) return; // a dropped or replaced cache takes no answers
    files->walk.reset();
    // A path that was asked for and not listed gets a firm "no", so it is not asked again while
    // this cache lives.
    for (const std::string &path : asked) files->answers[path] = found.contains(path);
    std::set<std::string> next;
    for (const std::string &path : files->queued)
        if (!files->answers.contains(path)) next.insert(path);
    // Emptied before asking again, since askWhetherSearched can come straight back into this
    // method.
    files->queued.clear();
    if (!next.empty()) askWhetherSearched(next);
    // Files gone from disk are answered by the filters without a walk, so their buffers may be due
    // for placing even when the listing found nothing.
    const bool goneIncluded = std::any_of(next.begin(), next.end(), [&](const std::string &path) {
        const auto answer = files->answers.find(path);
        return answer != files->answers.end() && answer->second;
    });
    resolveHeldSaves(files);
    if ((!found.empty() || goneIncluded) && m_resultsQuery == m_query && m_resultsOptions == currentOptions()) applyUnsavedOverlay(false);
}

// Ends a running listing and forgets its answers, queued paths and held saves. If that listing
// still reports, finishWalk no longer recognises its cache and ignores it.
void WorkspaceSearchState::dropSearchedFiles()
{
    if (m_searchedFiles && m_searchedFiles->walk) m_searchedFiles->walk->terminate();
    m_searchedFiles.reset();
}

} // namespace tamb
