#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "assistant/model/AssistantSessionSummary.h"
#include "foundation/Date.h"
#include "foundation/JSONValue.h"
#include "foundation/Result.h"
#include "foundation/Uuid.h"
#include "foundation/records/FileViewState.h"
#include "workspace/PersistedLayout.h"

namespace tamb {

// What carries one workspace window from one launch to the next: panes,
// split layout and tabs, the view state of every file it showed, the
// sidebar, the window frame, the chat list and bookmarks, the run tasks and
// when the store last saved it. One record per workspace key (the folder's
// path, or "untitled:<UUID>" for a window without a folder).
//
// Several JSON keys differ from the field names ("groups",
// "activeGroupIndex", "assistantSessions", "runCommands",
// "lastRunCommandID"), and older forms ("tabs", "activeTab", "openFile", the
// bottom panel) are still read but never written.
struct WorkspaceState {
    static constexpr size_t fileHistoryLimit = 100;

    std::vector<std::string> expanded;   // folders expanded in the file tree
    std::vector<PersistedPane> panes;    // in the window's pane order
    int64_t activePaneIndex = 0;
    bool activePaneIsBottom = false;     // older layout, read only
    std::optional<PersistedLayout> layout;
    std::vector<PersistedTab> openTabs;  // older single-pane form; written as a mirror of the first pane
    std::optional<int64_t> activeTabIndex;
    std::map<std::string, FileViewState> files; // per file path
    std::vector<std::string> fileMRU;    // paths in `files`, least recently used first; at most 100
    std::optional<double> sidebarWidth;
    bool sidebarCollapsed = false;
    std::string sidebarMode = "files";
    std::optional<double> editorSplitFraction;
    std::string splitOrientation = "horizontal";
    std::optional<std::string> windowFrame; // "{{x, y}, {w, h}}", made integral
    bool terminalVisible = false;           // older layout, read only
    std::optional<double> terminalHeight;   // older layout, read only
    bool assistantTabOpen = false;          // older layout, read only
    std::optional<PersistedPane> bottomPane; // older layout, read only
    std::vector<AssistantSessionSummary> assistantHistory;
    std::vector<std::string> assistantBookmarks;
    std::optional<bool> assistantTaskWorktree; // absent: the application-wide setting applies
    std::vector<RunTask> runTasks;
    std::optional<Uuid> lastRunTaskID;
    std::optional<Date> lastSaved;

    // Brings `fileMRU` and `files` into agreement and bounds both to 100
    // paths: paths of `files` missing from the history count as least
    // recently used, history entries without a view state are dropped, and
    // the oldest paths beyond the limit lose their view state too.
    void reconcileFileMRU();
    // Marks `path` as the most recently used, dropping the oldest path (and
    // its view state) beyond the limit.
    void touchFileMRU(const std::string &path);

    // Every tab the record holds: those of the panes, the bottom panel and
    // the single-pane list.
    std::vector<const PersistedTab *> allTabs() const;
    // True when any tab still carries unsaved text (inline or in a backup).
    bool holdsUnsavedText() const;

    // Never fails: numbers that JSON cannot hold are written as safe values
    // (see the nested records) or left out when optional.
    JSONValue toJSON() const;
    // Fails as a whole when any present key, nested ones included, has the
    // wrong JSON type or a required nested key is missing.
    static Result<WorkspaceState> fromJSON(const JSONValue &json);

    // What salvage() kept of a record, and what it left out: each part by
    // its place in the record ("groups[0].openTabs[2]") and what is wrong
    // there ("terminalCols: expected an integer").
    struct LeftOut {
        std::string where;
        std::string why;
        // Whether the part is a tab (of a pane or of the older forms).
        bool isTab() const;
        friend bool operator==(const LeftOut &, const LeftOut &) = default;
    };
    struct Salvaged;
    // Decodes a record element by element: a tab, pane, file view state,
    // chat list entry, run task or list item that cannot be read is left
    // out alone (a bad tab costs that tab), and a field of the wrong type
    // takes its default; the layout goes whole. A record fromJSON reads
    // comes back whole with nothing left out. Fails only when the record
    // is not a JSON object.
    static Result<Salvaged> salvage(const JSONValue &json);

    friend bool operator==(const WorkspaceState &, const WorkspaceState &) = default;
};

struct WorkspaceState::Salvaged {
    WorkspaceState state;
    std::vector<LeftOut> leftOut;
};

std::ostream &operator<<(std::ostream &, const WorkspaceState &);

} // namespace tamb
