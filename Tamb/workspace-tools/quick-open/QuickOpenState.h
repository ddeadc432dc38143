#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Observable.h"
#include "workspace-tools/file-index/WorkspaceFileIndex.h"
#include "workspace-tools/quick-open/PaletteCommand.h"

namespace tamb {

class Clock;
class DispatchQueue;
class WorkItem;
class WorkspaceFileIndexRanker;

// Quick open of one window: one query field whose text decides the mode.
// A file query ranks the workspace's files through the file index (and,
// when it finds nothing, offers the files a repaired query finds); a line
// suffix (":12", ":12:5") names a line to go to, in the open file when no
// file text comes before it; a query starting with ">" filters the palette
// commands. Main thread only; the index must outlive it. Observed
// properties notify `changed` only when their value really changed.
class QuickOpenState {
public:
    using Item = WorkspaceFileIndex::Item;

    struct Suggestion {
        std::string forQuery;
        std::vector<Item> items;
        friend bool operator==(const Suggestion &, const Suggestion &) = default;
    };

    struct CommandItem {
        std::string id;
        std::string title;
        std::string symbol;
        std::optional<std::string> shortcut;
        std::optional<double> elapsedSince;
        std::vector<int> matchedIndices;
        friend bool operator==(const CommandItem &, const CommandItem &) = default;
    };

    struct GotoTarget {
        int line = 1;   // as typed, 1-based
        int column = 0; // 0-based
        friend bool operator==(const GotoTarget &, const GotoTarget &) = default;
    };

    enum class Property { IsPresented, Query, Results, CommandResults, Suggestion, SelectedIndex, FocusRequest };

    static constexpr int resultLimit = 50;
    static constexpr std::chrono::milliseconds refreshDelay{60};
    static constexpr std::chrono::milliseconds wrapDelay{350};
    static constexpr int minQueryForRepair = 8;

    // `rankQueue` ranks, `mainQueue` is the thread the state lives on,
    // `repairQueue` runs query repair (null: a serial queue of its own,
    // "org.tamb.quickopen.repair").
    QuickOpenState(WorkspaceFileIndex &index, Clock &clock, DispatchQueue &rankQueue, DispatchQueue &mainQueue,
                   DispatchQueue *repairQueue = nullptr);
    ~QuickOpenState();
    QuickOpenState(const QuickOpenState &) = delete;
    QuickOpenState &operator=(const QuickOpenState &) = delete;

    Signal<Property> changed;

    WorkspaceFileIndex &index() const { return m_index; }
    WorkspaceFileIndexRanker &ranker() const { return *m_ranker; }

    // The commands of command mode, set by the window's model; none until
    // then.
    std::function<std::vector<PaletteCommand>()> availableCommands;
    std::vector<PaletteCommand> commands() const { return availableCommands ? availableCommands() : std::vector<PaletteCommand>{}; }
    // The shortcut text of a main-menu action (the application's menu);
    // none without a menu.
    std::function<std::optional<std::string>(const std::string &action)> shortcutForAction;

    // ---- Observed ----
    bool isPresented() const { return m_isPresented; }
    const std::string &query() const { return m_query; }
    // The view writes the field's text here; the change hook re-ranks.
    void setQuery(std::string query);
    const std::vector<Item> &results() const { return m_results; }
    const std::vector<CommandItem> &commandResults() const { return m_commandResults; }
    const std::optional<Suggestion> &suggestion() const { return m_suggestion; }
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    int focusRequest() const { return m_focusRequest; }

    const std::optional<std::string> &currentFile() const { return m_currentFile; }
    const std::optional<std::string> &root() const { return m_root; }
    // The line target of the query as it stands (none in command mode),
    // also while its rows wait for the typing to pause.
    std::optional<GotoTarget> gotoTarget() const;

    // ---- Presenting ----
    // Shows quick open for a root and the file open in the editor, with
    // an initial query ("" files, ":" go to line, "> " commands).
    void present(const std::optional<std::string> &root, const std::optional<std::string> &currentFile, const std::string &query);
    void showFiles();
    void showGoToLine();
    void showCommands();
    void dismiss();

    // ---- Rows ----
    void refresh();
    void scheduleRefresh();
    // Brings the rows up to the query as it stands when they still wait for
    // the typing to pause or for their ranking (a choice made at once takes
    // the best match of what was typed, never the rows of an older query).
    void catchUp();
    bool isCommandMode() const;
    std::vector<Item> visibleResults() const;
    int rowCount() const;
    std::optional<Item> selectedItem() const;
    std::optional<CommandItem> selectedCommand() const;
    // Moves the selection by a step: it stops on the first or last row and
    // wraps only when a move comes at least 0.35 s after it arrived there.
    // Returns the row count.
    int moveSelection(int step);
    // "line 7" or "line 7 column 3" for a query ending in a line suffix.
    std::optional<std::string> gotoDescription() const;

    // The file text of a query and its line target: "main.c:12:5" is
    // main.c, line 12, column 4 (0-based); "main.c:" searches main.c.
    struct ParsedQuery {
        std::string fileText;
        std::optional<GotoTarget> target;
    };
    static ParsedQuery parseQuery(std::string_view query);
    // The regular file a typed text names, absolute ("/", "~") or relative
    // to the root; its canonical path.
    static std::optional<std::string> resolveExistingFile(std::string_view text, const std::optional<std::string> &root);

    // Statistics for tests: repairs started and applied.
    int repairRuns() const { return m_repairRuns; }

private:
    void applyRanked(std::vector<Item> items, const std::string &text);
    void startRepair(const std::string &text, std::shared_ptr<const WorkspaceFileIndex::FileSet> files, int64_t generation);
    void resetSelection();
    void setPresented(bool presented);
    void assignQuery(std::string query);
    void setResults(std::vector<Item> results);
    void setCommandResults(std::vector<CommandItem> results);
    void setSuggestion(std::optional<Suggestion> suggestion);
    void bumpFocusRequest();
    // Shows `query` as typed afresh: no suggestion, no repair remembered,
    // the first row selected, ranked only at the caller's refresh.
    void startOver(std::string query);

    WorkspaceFileIndex &m_index;
    Clock &m_clock;
    DispatchQueue &m_mainQueue;
    DispatchQueue *m_repairQueue = nullptr;
    std::unique_ptr<DispatchQueue> m_ownRepairQueue;
    std::unique_ptr<WorkspaceFileIndexRanker> m_ranker;
    bool m_isPresented = false;
    std::string m_query;
    std::vector<Item> m_results;
    std::vector<CommandItem> m_commandResults;
    std::optional<Suggestion> m_suggestion;
    int m_selectedIndex = 0;
    int m_focusRequest = 0;
    std::optional<std::string> m_currentFile;
    std::optional<std::string> m_root;
    bool m_suppressRerank = false;
    bool m_rowsPending = false;
    std::shared_ptr<WorkItem> m_debounceWork;
    std::optional<std::string> m_lastRepairedQuery;
    std::optional<std::chrono::steady_clock::time_point> m_boundaryReachedAt;
    uint64_t m_scanObserver = 0;
    int m_repairRuns = 0;
    std::shared_ptr<QuickOpenState *> m_self;
};

} // namespace tamb
