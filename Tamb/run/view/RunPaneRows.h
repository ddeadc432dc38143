#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/ANSITextParser.h"
#include "foundation/Date.h"
#include "run/HeadlessRunner.h"
#include "workspace/FileViewState.h"

namespace tamb {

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

// A row of the Tasks list: the "Tasks" heading or a task.
struct RunPaneRow {
    enum class Kind { TaskSection, Task };
    Kind kind = Kind::TaskSection;
    std::optional<RunRowData> data; // Task only
    // "task-section", or "task:" and the task id in upper case.
    std::string id() const;
    bool isSelectable() const { return kind == Kind::Task; }
    friend bool operator==(const RunPaneRow &, const RunPaneRow &) = default;

    // The heading, then one row per saved task in order.
    static std::vector<RunPaneRow> rows(const std::vector<RunTask> &tasks, const HeadlessRunner &runner);
};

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
