#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agents/ProviderTitles.h"
#include "assistant/config/Skill.h"
#include "foundation/ANSITextParser.h"
#include "foundation/Date.h"
#include "run/HeadlessRunner.h"
#include "foundation/records/FileViewState.h"

namespace tamb {

class DefaultsStore;

// The verdict a task row's output button shows for the last headless run.
enum class RunVerdict { None, Succeeded, Failed };

// One saved task as the Tasks list shows it, with the state of its
// headless run.
struct RunRowData {
    RunTask task;
    std::optional<Date> start;
    std::optional<Date> end;
    bool isRunning = false;
    bool failed = false;

    RunVerdict verdict() const { return failed ? RunVerdict::Failed : end ? RunVerdict::Succeeded : RunVerdict::None; }
    bool hasStarted() const { return start.has_value(); }
    bool showsInfo() const { return start.has_value() || verdict() != RunVerdict::None; }
    // The name, else the command.
    const std::string &title() const { return task.name ? *task.name : task.command; }
    friend bool operator==(const RunRowData &, const RunRowData &) = default;

    static RunRowData of(const RunTask &task, const HeadlessRunner &runner);
};

// A row of the Tasks list: the "Tasks" heading, a task, or, below the
// tasks, a skills heading ("Skills" for the project's own, "Global Skills"
// for the rest), an agent provider or a plugin namespace under it, or a
// skill. Rows of different kinds are never equal; within a kind only the
// fields of that kind are set, so plain equality compares what matters.
struct RunPaneRow {
    enum class Kind { TaskSection, Task, SkillSection, SkillProvider, SkillGroup, Skill };
    Kind kind = Kind::TaskSection;
    std::optional<RunRowData> data{};      // Task
    Skill::ScopeGroup scope = Skill::ScopeGroup::Workspace; // SkillSection, SkillGroup
    bool collapsed = false;                // SkillSection
    std::optional<ProviderKind> provider{}; // SkillProvider; SkillGroup (none in the workspace)
    std::string namespaceName{};           // SkillGroup
    std::optional<Skill> skill{};          // Skill

    static RunPaneRow task(RunRowData data) { return RunPaneRow{Kind::Task, std::move(data)}; }
    static RunPaneRow skillSection(Skill::ScopeGroup scope, bool collapsed);
    static RunPaneRow skillProvider(ProviderKind provider);
    static RunPaneRow skillGroup(Skill::ScopeGroup scope, std::optional<ProviderKind> provider, std::string namespaceName);
    static RunPaneRow skillRow(Skill skill);

    // "task-section"; "task:" and the task id in upper case;
    // "skill-section:<scope>"; "skill-provider:<provider>";
    // "skill-group:<scope>:<provider or workspace>:<namespace>";
    // "skill:" and the skill's id.
    std::string id() const;
    // Tasks and skills; headings, providers and groups never are.
    bool isSelectable() const { return kind == Kind::Task || kind == Kind::Skill; }
    bool isSkillArea() const { return kind != Kind::Task && kind != Kind::TaskSection; }
    bool isHeading() const { return kind == Kind::TaskSection || kind == Kind::SkillSection; }
    friend bool operator==(const RunPaneRow &, const RunPaneRow &) = default;

    // The heading, one row per saved task in order, then the project's
    // skills under their heading and the other skills under theirs (each
    // heading only when it has skills), in the catalog's order; provider and
    // group rows are the tree's to make.
    static std::vector<RunPaneRow> rows(const std::vector<RunTask> &tasks, const HeadlessRunner &runner, const std::vector<Skill> &skills,
                                        bool skillsCollapsed, bool globalSkillsCollapsed);
    // Whether two flat lists differ only in their headings' fold flags,
    // which the list applies itself (so that changes nothing on screen).
    static bool sameRows(const std::vector<RunPaneRow> &a, const std::vector<RunPaneRow> &b);
};

// A node of the Tasks outline. Tasks are top-level siblings after the
// "Tasks" heading; skills hang under their heading, by provider under
// "Global Skills", and by plugin namespace ("a:x" under "a").
struct RunPaneNode {
    RunPaneRow row;
    std::vector<RunPaneNode> children;

    // Nodes are the same node when their rows have the same id, whatever
    // the rows' state.
    friend bool operator==(const RunPaneNode &a, const RunPaneNode &b) { return a.row.id() == b.row.id(); }

    static std::vector<RunPaneNode> tree(const std::vector<RunPaneRow> &rows);
    // Appends the skills under `parent`, each in a group of its namespace
    // (made by its first skill) or, without one, directly.
    static void addSkills(RunPaneNode &parent, const std::vector<Skill> &skills, Skill::ScopeGroup scope,
                          std::optional<ProviderKind> provider);
};

// The skill name's plugin namespace: the text before the first ":", when
// that is neither the first nor the last character; none otherwise.
std::optional<std::string> skillNamespace(const std::string &name);

// The stored folds of the skills tree: provider headings are open unless
// listed, namespace groups folded unless listed. Every change is written
// at once. Malformed stored values read as empty.
struct SkillFolderFolds {
    static constexpr const char *providersKey = "tasks.collapsedSkillProviders";
    static constexpr const char *groupsKey = "tasks.expandedSkillGroups";

    explicit SkillFolderFolds(DefaultsStore &store);
    DefaultsStore *store;
    std::set<std::string> collapsedProviders;
    std::set<std::string> expandedGroups;

    bool providerExpanded(ProviderKind provider) const { return !collapsedProviders.contains(std::string(rawValue(provider))); }
    bool groupExpanded(const std::string &groupID) const { return expandedGroups.contains(groupID); }
    void setProvider(ProviderKind provider, bool collapsed);
    void setGroup(const std::string &groupID, bool collapsed);
};

// The stored folds of the two skills headings, application-wide.
inline constexpr const char *skillsCollapsedKey = "tasks.skillsCollapsed";
inline constexpr const char *globalSkillsCollapsedKey = "tasks.globalSkillsCollapsed";

// The tooltip of a skill row: the invocation, the scope and provider in
// parentheses, then the description on its own line. A skill without a
// provider is invoked as the active account's kind (`accountProvider`).
std::string skillToolTip(const Skill &skill, ProviderKind accountProvider);
// "Show <title> skills" folded, "Hide <title> skills" open.
std::string skillGroupToolTip(const std::string &title, bool collapsed);

// "m:ss" of whole seconds (never below 0); minutes are not capped.
std::string runElapsedText(double seconds);

// How the end of a run fades on its row, by the seconds since it ended:
// the check mark fades in, then the elapsed time (and the check mark of a
// success) fade out by 5 s after the end; none from 5 s on.
struct RunFadeSchedule {
    double glyphFadeIn = 0;
    double delay = 0;
    double fadeOut = 0;
    friend bool operator==(const RunFadeSchedule &, const RunFadeSchedule &) = default;
};
std::optional<RunFadeSchedule> runFadeSchedule(double secondsSinceEnd);

// The output button's symbol and accessible name.
const char *runVerdictSymbol(RunVerdict verdict);
const char *runVerdictLabel(RunVerdict verdict);

// The output popover's status line.
struct RunStatusText {
    enum class Style { Primary, Secondary, Failed };
    std::string text;
    Style style = Style::Secondary;
    friend bool operator==(const RunStatusText &, const RunStatusText &) = default;
};
std::optional<RunStatusText> runStatusText(bool running, const std::optional<HeadlessRunner::Output> &output);

// The payload a terminal task's row carries onto the panes.
std::string runTaskDragPayload(const RunTask &task);

// Renders a run's captured output into a styled document step by step:
// each update parses only what was added since the last one, and when the
// front of the kept text was dropped (past the cap) it drops the same
// lines from the document instead of rendering it all again. Plain C++;
// the popover applies the edits to its text document.
class RunOutputRenderer {
public:
    static constexpr const char *droppedMarker = "…earlier output dropped\n";

    struct Edit {
        // Empty the document first (and start the styles afresh).
        bool reset = false;
        // Lines to delete from the document's start (after the marker line).
        size_t dropLeadingLines = 0;
        // Put the marker line at the document's start.
        bool insertMarker = false;
        // Erase the document's last line before appending (a carriage
        // return that the added text cannot resolve by itself).
        bool eraseLastLine = false;
        std::vector<ANSITextParser::TextRun> runs;
        // The budget cut the text short: another update with the same text
        // renders more of it.
        bool more = false;
        bool changesNothing() const
        {
            return !reset && !dropLeadingLines && !insertMarker && !eraseLastLine && runs.empty();
        }
    };

    // The text shown: trailing line feeds dropped.
    static std::string_view body(std::string_view text);
    // At most `budget` bytes of new text are parsed per update, so that one
    // update never takes long however much arrived at once.
    Edit update(std::string_view text, bool truncated, const ANSIStyles &styles, size_t budget = std::string_view::npos);
    const std::string &consumed() const { return m_consumed; }
    bool markerShown() const { return m_marker; }

private:
    void parseAppend(std::string_view added, const ANSIStyles &styles, Edit &edit, size_t budget);

    ANSITextParser m_parser;
    std::string m_consumed; // the body rendered so far (without the marker)
    bool m_marker = false;
};

} // namespace tamb
