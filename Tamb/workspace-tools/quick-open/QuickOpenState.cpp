/*
 * Keeps the state of quick open: the query, the rows it yields and the selected row. A changed
 * query goes through setQuery; command text is answered at once in refresh, while file text waits
 * out a short delay, goes to the ranker and returns through applyRanked. An empty file answer may
 * start a repair on another queue, whose rows become the suggestion. Late callbacks hold a weak
 * handle to the object, and the ranker's generation number tells a stale answer from a current
 * one.
 */
#include "workspace-tools/quick-open/QuickOpenState.h"

#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Graphemes.h"
#include "foundation/WhiteSpace.h"
#include "workspace-tools/file-index/WorkspaceFileIndexRanker.h"
#include "workspace-tools/quick-open/QueryRepair.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <regex>
#include <sys/stat.h>

namespace tamb {

namespace {

const std::regex &lineSuffixPattern()
{
    // Built once and shared. The first group is lazy so that both numbers are split off:
    // "a.cpp:12:5" gives "a.cpp", 12 and 5, where a greedy group would take "a.cpp:12" as the name
    // and 5 as the line.
    static const std::regex pattern("^(.*?):(\\d*)(?::(\\d*))?$");
    return pattern;
}

std::optional<int> decimal(const std::string &text)
{
    // std::stoi throws on empty text and on overflow; nine digits reach 999999999 at most, which
    // fits a 32-bit int.
    if (text.empty() || text.size() > 9) return std::nullopt;
    return std::stoi(text);
}

int slashCount(std::string_view text) { return int(std::count(text.begin(), text.end(), '/')); }

} // namespace

QuickOpenState::QuickOpenState(WorkspaceFileIndex &index, Clock &clock, DispatchQueue &rankQueue, DispatchQueue &mainQueue,
                               DispatchQueue *repairQueue)
    : m_index(index), m_clock(clock), m_mainQueue(mainQueue), m_repairQueue(repairQueue),
      m_ranker(std::make_unique<WorkspaceFileIndexRanker>(index, clock, rankQueue, mainQueue)),
      m_self(std::make_shared<QuickOpenState *>(this))
{
    if (!m_repairQueue) {
        m_ownRepairQueue = std::make_unique<SerialQueue>("org.tamb.quickopen.repair");
        m_repairQueue = m_ownRepairQueue.get();
    }
    std::weak_ptr<QuickOpenState *> weak = m_self;
    // A changed file list may hold what an earlier repair could not find, so the remembered query
    // is forgotten and the same text may be repaired again.
    m_scanObserver = m_index.addScanObserver([weak](bool changedList) {
        if (auto self = weak.lock(); self && changedList) (*self)->m_lastRepairedQuery.reset();
    });
}

QuickOpenState::~QuickOpenState()
{
    // Goes first, so that callbacks arriving during the teardown below fail to lock their handle.
    m_self.reset();
    if (m_debounceWork) m_debounceWork->cancel();
    m_index.removeScanObserver(m_scanObserver);
    m_ranker.reset();
    // The repair queue finishes what it holds before it goes; its results
    // find the state gone.
    m_ownRepairQueue.reset();
}

// ---- Observed setters ----

void QuickOpenState::setPresented(bool presented)
{
    updateField(m_isPresented, presented, changed, Property::IsPresented);
}

void QuickOpenState::assignQuery(std::string query)
{
    updateField(m_query, std::move(query), changed, Property::Query);
}

void QuickOpenState::setResults(std::vector<Item> results)
{
    updateField(m_results, std::move(results), changed, Property::Results);
}

void QuickOpenState::setCommandResults(std::vector<CommandItem> results)
{
    updateField(m_commandResults, std::move(results), changed, Property::CommandResults);
}

void QuickOpenState::setSuggestion(std::optional<Suggestion> suggestion)
{
    updateField(m_suggestion, std::move(suggestion), changed, Property::Suggestion);
}

void QuickOpenState::setSelectedIndex(int index)
{
    updateField(m_selectedIndex, index, changed, Property::SelectedIndex);
}

void QuickOpenState::bumpFocusRequest()
{
    // A counter, so that two requests in a row are two changes even when nothing else differs.
    ++m_focusRequest;
    changed.emit(Property::FocusRequest);
}

void QuickOpenState::resetSelection()
{
    setSelectedIndex(0);
    // Row 0 is an edge, so the wrap delay starts here: a step up straight after new rows does not
    // jump to the last one.
    m_boundaryReachedAt = m_clock.now();
}

// ---- Presenting ----

void QuickOpenState::present(const std::optional<std::string> &root, const std::optional<std::string> &currentFile,
                             const std::string &query)
{
    m_root = root;
    m_currentFile = currentFile;
    setPresented(true);
    startOver(query);
    // The root is set before refresh, which reads recent items and ranks files from this index.
    if (root) m_index.setRoot(*root);
    refresh();
    bumpFocusRequest();
}

void QuickOpenState::startOver(std::string query)
{
    setSuggestion(std::nullopt);
    m_lastRepairedQuery.reset();
    // With this flag setQuery only stores the text, without clearing, ranking or scheduling.
    // Callers must therefore run refresh themselves afterwards, and the suggestion is cleared by
    // hand above.
    m_suppressRerank = true;
    setQuery(std::move(query));
    m_suppressRerank = false;
    setSelectedIndex(0);
}

void QuickOpenState::showFiles()
{
    startOver("");
    setCommandResults({});
    refresh();
    bumpFocusRequest();
}

void QuickOpenState::showGoToLine()
{
    // A lone colon has no file text, so refresh shows the current file as the only row, or recent
    // items when there is none.
    startOver(":");
    refresh();
    bumpFocusRequest();
}

void QuickOpenState::showCommands()
{
    startOver("> ");
    refresh();
    bumpFocusRequest();
}

void QuickOpenState::dismiss()
{
    setPresented(false);
    // A refresh still waiting would otherwise fill in rows after the panel has closed.
    if (m_debounceWork) m_debounceWork->cancel();
    m_debounceWork.reset();
    setSuggestion(std::nullopt);
    m_lastRepairedQuery.reset();
    m_ranker->cancel();
}

// ---- The query ----

void QuickOpenState::setQuery(std::string query)
{
    // Storing the same text again starts no new ranking and leaves the suggestion in place.
    if (m_suppressRerank || query == m_query) {
        assignQuery(std::move(query));
        return;
    }
    // Read before the assignment, because isCommandMode looks at m_query; afterwards the old mode
    // is lost.
    const bool wasCommand = isCommandMode();
    assignQuery(std::move(query));
    setSuggestion(std::nullopt);
    m_lastRepairedQuery.reset();
    // Entering, leaving or editing command text refreshes without delay; only a change from one
    // file query to another is debounced.
    if (wasCommand || isCommandMode()) {
        refresh();
        return;
    }
    setCommandResults({});
    scheduleRefresh();
}

std::optional<QuickOpenState::GotoTarget> QuickOpenState::gotoTarget() const
{
    if (isCommandMode()) return std::nullopt;
    return parseQuery(m_query).target;
}

bool QuickOpenState::isCommandMode() const { return CommandPalette::commandPaletteQuery(m_query).has_value(); }

void QuickOpenState::scheduleRefresh()
{
    // Marks the rows as older than the query until a refresh or an answer arrives; catchUp acts on
    // this flag.
    m_rowsPending = true;
    // Each change restarts the wait, so a burst of typing ends in one refresh.
    if (m_debounceWork) m_debounceWork->cancel();
    std::weak_ptr<QuickOpenState *> weak = m_self;
    m_debounceWork = m_clock.schedule(refreshDelay, m_mainQueue, [weak] {
        if (auto self = weak.lock()) (*self)->refresh();
    });
}

void QuickOpenState::refresh()
{
    // refresh is also called directly, so a waiting one is dropped here, and the ranker's open
    // request with it, lest an older answer replace the new rows.
    if (m_debounceWork) m_debounceWork->cancel();
    m_debounceWork.reset();
    m_ranker->cancel();
    if (const std::optional<std::string> commandQuery = CommandPalette::commandPaletteQuery(m_query)) {
        // The matches point into this vector, so it has to live until the rows have copied what
        // they need.
        const std::vector<PaletteCommand> offered = commands();
        std::vector<CommandPalette::Match> found = CommandPalette::matches(*commandQuery, offered);
        // Repaired spellings are tried only when the typed one finds nothing.
        if (found.empty()) found = CommandPalette::nearMatches(*commandQuery, offered, 5);
        std::vector<CommandItem> rows;
        rows.reserve(found.size());
        for (CommandPalette::Match &match : found) {
            const PaletteCommand &command = *match.command;
            std::optional<std::string> shortcut;
            if (!command.menuAction.empty() && shortcutForAction) shortcut = shortcutForAction(command.menuAction);
            rows.push_back({command.id, command.title, command.symbol, shortcut, command.elapsedSince, std::move(match.positions)});
        }
        m_rowsPending = false;
        setCommandResults(std::move(rows));
        resetSelection();
        return;
    }
    setCommandResults({});
    const ParsedQuery parsed = parseQuery(m_query);
    // Rows are marked pending before the request is made. An answer given inside the request
    // clears the mark in applyRanked; setting it afterwards would leave it on with the rows
    // already current.
    if (!parsed.fileText.empty()) {
        // A remembered answer comes back at once, inside the request.
        m_rowsPending = true;
        std::weak_ptr<QuickOpenState *> weak = m_self;
        const std::string text = parsed.fileText;
        m_ranker->request(text, resultLimit, std::chrono::milliseconds(0), [weak, text](std::vector<Item> items) {
            if (auto self = weak.lock()) (*self)->applyRanked(std::move(items), text);
        });
        return;
    }
    m_rowsPending = false;
    if (m_query.find(':') != std::string::npos && m_currentFile) setResults({m_index.item(*m_currentFile)});
    else setResults(m_index.recentItems(m_currentFile, resultLimit));
    resetSelection();
}

void QuickOpenState::catchUp()
{
    if (!m_rowsPending) return;
    const ParsedQuery parsed = parseQuery(m_query);
    // For these two cases refresh fills the rows before it returns; for file text it would only
    // queue another request.
    if (isCommandMode() || parsed.fileText.empty()) {
        refresh();
        return;
    }
    if (m_debounceWork) m_debounceWork->cancel();
    m_debounceWork.reset();
    // What the background would have answered, ranked here: the same rows
    // the list would have shown a moment later.
    applyRanked(m_ranker->rankNow(parsed.fileText, resultLimit), parsed.fileText);
}

void QuickOpenState::applyRanked(std::vector<Item> items, const std::string &text)
{
    m_rowsPending = false;
    // Generation and file list are taken before setResults notifies observers, so a repair belongs
    // to this answer even if an observer changes the query.
    const int64_t generation = m_ranker->generation();
    std::shared_ptr<const WorkspaceFileIndex::FileSet> files = m_index.fileSnapshot();
    if (m_root) {
        // Text that names an existing file puts that file first, whatever the ranker thought of
        // it.
        if (const std::optional<std::string> pinned = resolveExistingFile(text, m_root)) {
            const auto found = std::find_if(items.begin(), items.end(), [&](const Item &item) { return item.path == *pinned; });
            // Moves the one row to the front and keeps the order of the others: a, b, c with c
            // pinned becomes c, a, b.
            if (found != items.end()) {
                std::rotate(items.begin(), found, found + 1);
            } else {
                Item item;
                item.path = *pinned;
                // The slash keeps a sibling out: with root "/w/app", "/w/app2/x" does not count as
                // inside and keeps its full path.
                const std::string prefix = *m_root + "/";
                item.relativePath = pinned->starts_with(prefix) ? pinned->substr(prefix.size()) : *pinned;
                items.insert(items.begin(), std::move(item));
                // The inserted row may be one too many; the lowest-ranked row gives way.
                if (int(items.size()) > resultLimit) items.resize(resultLimit);
            }
        }
    }
    // Noted now, because the list is moved away on the next line.
    const bool empty = items.empty();
    setResults(std::move(items));
    if (!empty) {
        setSuggestion(std::nullopt);
        m_lastRepairedQuery.reset();
        resetSelection();
        return;
    }
    // This text has been repaired already, so its suggestion and the user's selection stay as they
    // are.
    if (m_lastRepairedQuery == text) return;
    setSuggestion(std::nullopt);
    resetSelection();
    startRepair(text, std::move(files), generation);
}

void QuickOpenState::startRepair(const std::string &text, std::shared_ptr<const WorkspaceFileIndex::FileSet> files,
                                 int64_t generation)
{
    // Short text and paths with two or more slashes, such as "a/b/c", get no repair.
    if (graphemeCount(text) < minQueryForRepair || slashCount(text) > 1) return;
    std::vector<QueryRepair::Repair> repairs = QueryRepair::candidates(text);
    if (repairs.empty()) return;
    ++m_repairRuns;
    const WorkspaceFileIndexRanker::LiveNumber live = m_ranker->liveNumber();
    std::weak_ptr<QuickOpenState *> weak = m_self;
    // Captured as a pointer of its own, so the work on the repair queue need not touch this
    // object, which may be gone by then.
    DispatchQueue *main = &m_mainQueue;
    m_repairQueue->async([weak, live, generation, text, repairs = std::move(repairs), files = std::move(files), main] {
        if (live->load() != generation) return; // a newer request or a cancel came first
        WorkspaceFileIndexRanker::RepairRun run = WorkspaceFileIndexRanker::repairRun(text, repairs, *files, live, generation);
        main->async([weak, generation, text, items = std::move(run.items)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            QuickOpenState &state = **self;
            // Checked again on the main queue, since a newer request may have come during the run
            // or while its result waited.
            if (state.m_ranker->generation() != generation) return;
            // Remembered even when nothing was found, so an empty outcome is not computed again
            // for the same text.
            state.m_lastRepairedQuery = text;
            if (items.empty()) state.setSuggestion(std::nullopt);
            else state.setSuggestion(Suggestion{text, std::move(items)});
            state.resetSelection();
        });
    });
}

// ---- Rows ----

std::vector<QuickOpenState::Item> QuickOpenState::visibleResults() const
{
    if (!m_results.empty()) return m_results;
    // The suggestion counts only while the file text is still the one it was made for.
    if (m_suggestion && m_suggestion->forQuery == parseQuery(m_query).fileText) return m_suggestion->items;
    return m_results;
}

int QuickOpenState::rowCount() const
{
    return isCommandMode() ? int(m_commandResults.size()) : int(visibleResults().size());
}

std::optional<QuickOpenState::Item> QuickOpenState::selectedItem() const
{
    const std::vector<Item> visible = visibleResults();
    // Rows are replaced before the selection is reset, so an observer asking in between can meet
    // an index past the end.
    if (m_selectedIndex < 0 || m_selectedIndex >= int(visible.size())) return std::nullopt;
    return visible[size_t(m_selectedIndex)];
}

std::optional<QuickOpenState::CommandItem> QuickOpenState::selectedCommand() const
{
    if (m_selectedIndex < 0 || m_selectedIndex >= int(m_commandResults.size())) return std::nullopt;
    return m_commandResults[size_t(m_selectedIndex)];
}

int QuickOpenState::moveSelection(int step)
{
    const int count = rowCount();
    if (count == 0) return 0;
    const int target = m_selectedIndex + step;
    const auto now = m_clock.now();
    if (target < 0 || target >= count) {
        // Just after an edge is reached, a step beyond it is refused. The refusal leaves the time
        // stamp alone, so repeated steps wrap once wrapDelay has passed since the arrival.
        if (m_boundaryReachedAt && now - *m_boundaryReachedAt < wrapDelay) return count;
        // Wrapping goes to the opposite end whatever the step size: with 5 rows, row 3 and step 5
        // give target 8 and land on row 0.
        setSelectedIndex(target < 0 ? count - 1 : 0);
    } else {
        setSelectedIndex(target);
    }
    // A wrap lands on an edge too and so starts a new wait.
    if (m_selectedIndex == 0 || m_selectedIndex == count - 1) m_boundaryReachedAt = now;
    else m_boundaryReachedAt.reset();
    return count;
}

std::optional<std::string> QuickOpenState::gotoDescription() const
{
    const std::string trimmed(tamb::trimmed(m_query, WhiteSpace::SpacesAndTabs));
    std::smatch match;
    if (!std::regex_match(trimmed, match, lineSuffixPattern())) return std::nullopt;
    const std::optional<int> line = decimal(match[2].str());
    if (!line) return std::nullopt;
    std::string text = "line " + std::to_string(*line);
    if (match[3].matched)
        if (const std::optional<int> column = decimal(match[3].str())) text += " column " + std::to_string(*column);
    return text;
}

QuickOpenState::ParsedQuery QuickOpenState::parseQuery(std::string_view query)
{
    const std::string trimmed(tamb::trimmed(query, WhiteSpace::SpacesAndTabs));
    std::smatch match;
    // Without a fitting colon suffix the whole text is the file part.
    if (!std::regex_match(trimmed, match, lineSuffixPattern())) return {trimmed, std::nullopt};
    const std::optional<int> line = decimal(match[2].str());
    // "a.cpp:" still searches for "a.cpp", so the rows hold while a line number is being typed.
    if (!line) return {match[1].str(), std::nullopt};
    // The target's column counts from 0: a typed 5 becomes 4, and 0 or a missing column stays 0.
    // The line is kept as typed.
    int column = 0;
    if (match[3].matched)
        if (const std::optional<int> typed = decimal(match[3].str())) column = std::max(*typed - 1, 0);
    return {match[1].str(), GotoTarget{*line, column}};
}

std::optional<std::string> QuickOpenState::resolveExistingFile(std::string_view rawText, const std::optional<std::string> &root)
{
    const std::string_view text = trimmed(rawText, WhiteSpace::SpacesAndTabs);
    if (text.empty()) return std::nullopt;
    std::string path;
    if (text.front() == '/') {
        path = std::string(text);
    } else if (text.front() == '~') {
        const char *home = std::getenv("HOME");
        path = std::string(home ? home : "") + std::string(text.substr(1));
    } else {
        // Relative text means nothing without a root to start from.
        if (!root) return std::nullopt;
        path = *root + "/" + std::string(text);
    }
    struct stat info {};
    // stat follows symbolic links, so a link to a directory is refused like the directory itself.
    if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return std::nullopt;
    char resolved[PATH_MAX];
    // The resolved spelling has links and ".." removed; if resolving fails, the path is returned
    // as built.
    if (::realpath(path.c_str(), resolved)) return std::string(resolved);
    return path;
}

} // namespace tamb
