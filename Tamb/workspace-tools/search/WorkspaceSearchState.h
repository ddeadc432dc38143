#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Observable.h"
#include "workspace-tools/search/RipgrepSearch.h"
#include "workspace-tools/search/WorkspaceSearchFeature.h"

namespace tamb {

class ChildTask;
class Clock;
class DefaultsStore;
class DispatchQueue;
class SerialQueue;
class WorkItem;

// Find in workspace for one window: the query and its options (stored
// application-wide), ripgrep runs debounced as the user types (longer after
// a slow run), the streamed results gathered by path, and the flags the
// results panel shows. Typing on over a whole answer narrows it in memory
// without a run. The results stay true to what the user sees: unsaved
// editor buffers replace their files' disk matches, and a save corrects its
// file's entry without a run; a file the results lack is added only once a
// listing with the same filters says the search looks at it. Literal
// searches only for those corrections; a regular-expression search marks
// the results stale instead. It only finds: nothing here writes a file.
// Main thread only; unsaved buffers are searched on a worker of its own
// ("org.tamb.search.buffers"), and an overlay pass that needs a scan ends
// when the scan comes back.
class WorkspaceSearchState final : public WorkspaceSearchFeature {
public:
    enum class Property {
        IsPresented, Query, CaseSensitive, Regex, SearchHidden, IncludeGlobs, ExcludeGlobs, Results, MatchCount,
        IsSearching, ShowSpinner, Capped, ErrorMessage, FoundNothing, ResultsAreStale, FocusRequest, ScrollResetRequest,
    };

    static constexpr std::chrono::milliseconds debounce{150};
    static constexpr std::chrono::milliseconds slowDebounce{450};
    static constexpr std::chrono::milliseconds spinnerDelay{250};
    static constexpr std::chrono::milliseconds overlayDelay{300};

    // `ripgrep` finds the executable (default: beside the application,
    // else on PATH).
    WorkspaceSearchState(DefaultsStore &defaults, Clock &clock, DispatchQueue &mainQueue,
                         std::function<std::optional<std::string>()> ripgrep = {});
    ~WorkspaceSearchState() override;
    WorkspaceSearchState(const WorkspaceSearchState &) = delete;
    WorkspaceSearchState &operator=(const WorkspaceSearchState &) = delete;

    Signal<Property> changed;

    // A buffer's text as it was when asked for, read where it is called:
    // the document's bytes shared as they are, or written out there from
    // a snapshot of the editor's storage.
    using TextReader = std::function<std::shared_ptr<const std::string>()>;
    // Set by the owner: the open buffers with unsaved changes, and the
    // reader of a buffer's current text, which the buffer scan calls on its
    // worker (empty: no such buffer).
    std::function<std::vector<std::string>()> unsavedURLs;
    std::function<TextReader(const std::string &url)> unsavedText;
    // Set by the owner: the text on disk of a file whose open buffer holds
    // no unsaved edits (its saved bytes, shared, as the buffer last read or
    // wrote them); none when no such buffer is open or its text is held.
    std::function<std::shared_ptr<const std::string>(const std::string &url)> savedText;

    // ---- Observed ----
    bool isPresented() const { return m_isPresented; }
    const std::string &query() const { return m_query; }
    bool caseSensitive() const { return m_caseSensitive; }
    bool regex() const { return m_regex; }
    bool searchHidden() const { return m_searchHidden; }
    const std::string &includeGlobs() const { return m_includeGlobs; }
    const std::string &excludeGlobs() const { return m_excludeGlobs; }
    const std::vector<SearchFileResult> &results() const { return m_results; }
    uint64_t resultsRevision() const { return m_resultsRevision; }
    int64_t matchCount() const { return m_matchCount; }
    bool isSearching() const { return m_isSearching; }
    bool showSpinner() const { return m_showSpinner; }
    bool capped() const { return m_capped; }
    const std::optional<std::string> &errorMessage() const { return m_errorMessage; }
    bool foundNothing() const { return m_foundNothing; }
    bool resultsAreStale() const { return m_resultsAreStale; }
    int focusRequest() const { return m_focusRequest; }
    int scrollResetRequest() const { return m_scrollResetRequest; }
    const std::optional<std::string> &root() const { return m_root; }

    // ---- Options (each stored, then acted on) ----
    void setQuery(const std::string &query) override;
    void setCaseSensitive(bool on);
    void setRegex(bool on);
    void setSearchHidden(bool on);
    void setIncludeGlobs(const std::string &text);
    void setExcludeGlobs(const std::string &text);
    SearchOptions currentOptions() const;
    bool filtersActive() const;
    // Patterns separated by commas, blanks, tabs or line breaks; a quote
    // keeps what it encloses (its own marks go).
    static std::vector<std::string> parsePatternList(std::string_view text);

    // ---- Lifecycle ----
    void setRoot(const std::optional<std::string> &root) override;
    void present() override;
    void dismiss() override;
    void requestFocus() override;
    void markResultsStale() override;
    // Return in the query field and the search-again button.
    void restartSearch();

    // ---- Editor hooks ----
    void noteBufferEdited(const std::optional<std::string> &url) override;
    // A query is set: only then is an edit recorded.
    bool notesBufferEdits() const override { return !m_query.empty(); }
    void noteFileSaved(const std::string &url, const std::string &text) override;

    // Counters, for tests: ripgrep runs started, buffer texts scanned,
    // listing walks started; whether a buffer scan is on its worker.
    int fullRunCount() const { return m_fullRunCount; }
    int bufferScanCount() const { return m_bufferScanCount; }
    bool isScanningBuffers() const { return m_scanInFlight; }
    int walkCount() const { return m_walkCount; }
    RipgrepSearch &engine() { return *m_engine; }
    const std::optional<double> &lastRunSeconds() const { return m_lastRunSeconds; }
    std::chrono::milliseconds nextDebounce() const;

private:
    struct HeldSave {
        std::string url;
        std::string query;
        SearchOptions options;
        std::vector<SearchMatch> matches;
    };
    struct SearchedFiles {
        std::vector<std::string> filterArguments;
        std::map<std::string, bool> answers;
        std::shared_ptr<ChildTask> walk;
        std::set<std::string> queued;
        std::map<std::string, HeldSave> held;
    };

    void optionsChanged(bool changedValue);
    void persistOptions();
    bool narrowResults(const std::string &query);
    void scheduleSearch();
    void runSearch();
    void scheduleSpinner();
    void stopSpinner();
    void handleReplace(std::vector<SearchFileResult> answer);
    void handleBatch(std::vector<SearchFileResult> batch);
    void handleFinished(const std::optional<std::string> &error, bool capped);
    void publishResults(std::vector<SearchFileResult> list);
    void mergeIntoResults(std::vector<SearchFileResult> list);
    void resetResults();
    bool resultsAreCurrent() const;
    // Overlay and saves.
    void refreshOverlay();
    void applyUnsavedOverlay(bool editPass);
    // The buffers the cache lacks, with their readers; empty when every
    // one is cached.
    std::vector<std::pair<std::string, TextReader>> scanUnsavedBuffers();
    void startBufferScan(std::vector<std::pair<std::string, TextReader>> buffers);
    void finishBufferScan(uint64_t generation, std::vector<std::pair<std::string, std::vector<SearchMatch>>> scanned);
    void placeUnsavedMatches(bool editPass);
    // Puts a file's matches in its text on disk in place of the ones shown
    // for it, as a save does.
    void placeDiskText(const std::string &url, const std::string &text);
    void resolveHeldSaves(const std::shared_ptr<SearchedFiles> &files);
    void markStaleIfAnswering();
    // The searched-files walk.
    std::shared_ptr<SearchedFiles> searchedFilesForCurrentOptions();
    void askWhetherSearched(const std::set<std::string> &paths);
    void finishWalk(const std::set<std::string> &found, const std::shared_ptr<SearchedFiles> &files, const std::set<std::string> &asked);
    void dropSearchedFiles();

    void setResults(std::vector<SearchFileResult> results);
    template<class T>
    void assign(T &field, T value, Property property);

    DefaultsStore &m_defaults;
    Clock &m_clock;
    DispatchQueue &m_mainQueue;
    std::function<std::optional<std::string>()> m_ripgrep;
    std::unique_ptr<RipgrepSearch> m_engine;
    std::shared_ptr<WorkspaceSearchState *> m_self;

    bool m_isPresented = false;
    std::string m_query;
    bool m_caseSensitive = false;
    bool m_regex = false;
    bool m_searchHidden = false;
    std::string m_includeGlobs;
    std::string m_excludeGlobs;
    std::vector<SearchFileResult> m_results;
    uint64_t m_resultsRevision = 0;
    int64_t m_matchCount = 0;
    bool m_isSearching = false;
    bool m_showSpinner = false;
    bool m_capped = false;
    std::optional<std::string> m_errorMessage;
    bool m_foundNothing = false;
    bool m_resultsAreStale = false;
    int m_focusRequest = 0;
    int m_scrollResetRequest = 0;
    std::optional<std::string> m_root;

    std::shared_ptr<WorkItem> m_debounce, m_spinnerWork, m_overlayWork;
    bool m_awaitingFirstBatch = false;
    bool m_loading = false;
    std::string m_pendingQuery;
    std::optional<SearchOptions> m_pendingOptions;
    std::optional<std::string> m_resultsQuery;
    std::optional<SearchOptions> m_resultsOptions;
    bool m_resultsAreComplete = false;
    std::optional<double> m_lastRunSeconds;
    std::optional<std::chrono::steady_clock::time_point> m_runStarted;
    std::map<std::string, std::vector<SearchMatch>> m_unsavedMatches;
    std::optional<std::string> m_unsavedMatchesQuestion;
    std::set<std::string> m_editedSinceScan;
    bool m_everyBufferEdited = false;
    std::set<std::string> m_lastUnsavedPaths;
    bool m_overlayIsOwed = false;
    // The buffer scan runs on its own worker, one at a time; a pass asked
    // for meanwhile waits for it. A reset moves the generation, so that a
    // scan of the texts before it is not cached.
    std::unique_ptr<SerialQueue> m_scanQueue;
    bool m_scanInFlight = false;
    uint64_t m_scanGeneration = 0;
    bool m_owedResultsPass = false;
    bool m_owedEditPass = false;
    int m_fullRunCount = 0;
    int m_bufferScanCount = 0;
    int m_walkCount = 0;
    std::shared_ptr<SearchedFiles> m_searchedFiles;
};

} // namespace tamb
