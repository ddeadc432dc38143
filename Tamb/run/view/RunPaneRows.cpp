#include "run/view/RunPaneRows.h"

#include <cmath>
#include <cstdio>

#include "foundation/Utf8.h"
#include "sidebar/SidebarItemDrag.h"

namespace tamb {

RunRowData RunRowData::of(const RunTask &task, const HeadlessRunner &runner)
{
    RunRowData data;
    data.task = task;
    data.start = runner.startDate(task.id);
    data.end = runner.endDate(task.id);
    data.isRunning = runner.isRunning(task.id);
    data.failed = runner.failedIDs().contains(task.id);
    return data;
}

std::string RunPaneRow::id() const
{
    if (kind == Kind::TaskSection || !data) return "task-section";
    return "task:" + data->task.id.toString();
}

std::vector<RunPaneRow> RunPaneRow::rows(const std::vector<RunTask> &tasks, const HeadlessRunner &runner)
{
    std::vector<RunPaneRow> rows;
    rows.reserve(tasks.size() + 1);
    rows.push_back(RunPaneRow{});
    for (const RunTask &task : tasks) rows.push_back(RunPaneRow{Kind::Task, RunRowData::of(task, runner)});
    return rows;
}

std::string runElapsedText(double seconds)
{
    const long long whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

std::optional<RunFadeSchedule> runFadeSchedule(double e)
{
    if (!std::isfinite(e) || e < 0) return RunFadeSchedule{0.15, 4.2, 0.8};
    if (e <= 4.2) return RunFadeSchedule{std::max(0.15 - e, 0.0), 4.2 - e, 0.8};
    if (e < 5) return RunFadeSchedule{0, 0, 5 - e};
    return std::nullopt;
}

const char *runVerdictSymbol(RunVerdict verdict)
{
    switch (verdict) {
    case RunVerdict::None: return "info.circle";
    case RunVerdict::Succeeded: return "checkmark.circle";
    case RunVerdict::Failed: return "exclamationmark.triangle";
    }
    return "info.circle";
}

const char *runVerdictLabel(RunVerdict verdict)
{
    switch (verdict) {
    case RunVerdict::None: return "Show Output";
    case RunVerdict::Succeeded: return "Succeeded — Show Output";
    case RunVerdict::Failed: return "Failed — Show Output";
    }
    return "Show Output";
}

std::optional<RunStatusText> runStatusText(bool running, const std::optional<HeadlessRunner::Output> &output)
{
    if (running) return RunStatusText{"Running", RunStatusText::Style::Primary};
    if (!output || !output->outcome) return std::nullopt;
    if (output->outcome->kind == HeadlessRunner::Outcome::Kind::Stopped) return RunStatusText{"Stopped", RunStatusText::Style::Secondary};
    if (output->outcome->exitCode == 0) return RunStatusText{"Exited 0", RunStatusText::Style::Secondary};
    return RunStatusText{"Failed (exit code: " + std::to_string(output->outcome->exitCode) + ")", RunStatusText::Style::Failed};
}

std::string runTaskDragPayload(const RunTask &task)
{
    return SidebarItemDrag::encode(SidebarItemDrag{RunTaskDrag{task.id.toString(), task.name ? *task.name : task.command}});
}

std::string_view RunOutputRenderer::body(std::string_view text)
{
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

void RunOutputRenderer::parseAppend(std::string_view added, const ANSIStyles &styles, Edit &edit, size_t budget)
{
    if (added.size() > budget) {
        added = utf8PrefixWithin(added, budget);
        edit.more = true;
    }
    ANSITextParser::ParseResult parsed = m_parser.parse(added, styles);
    m_consumed.append(added.substr(0, parsed.consumed));
    // Carriage returns resolve here, so a flood of them costs nothing in
    // the document: each drops what the runs hold after their last line
    // feed, or, with none there, the document's last line.
    std::vector<ANSITextParser::TextRun> &runs = edit.runs;
    for (ANSITextParser::Op &op : parsed.ops) {
        if (auto *run = std::get_if<ANSITextParser::TextRun>(&op)) {
            if (!run->text.empty()) runs.push_back(std::move(*run));
            continue;
        }
        bool found = false;
        while (!runs.empty()) {
            std::string &last = runs.back().text;
            const size_t newline = last.rfind('\n');
            if (newline != std::string::npos) {
                last.resize(newline + 1);
                found = true;
                break;
            }
            runs.pop_back();
        }
        if (!found) edit.eraseLastLine = true;
    }
}

RunOutputRenderer::Edit RunOutputRenderer::update(std::string_view text, bool truncated, const ANSIStyles &styles, size_t budget)
{
    Edit edit;
    const std::string_view shown = body(text);
    const bool markerWanted = truncated;
    if (shown == m_consumed && markerWanted == m_marker) return edit;
    if (markerWanted == m_marker && shown.starts_with(m_consumed) && (!m_consumed.empty() || !m_marker)) {
        parseAppend(shown.substr(m_consumed.size()), styles, edit, budget);
        return edit;
    }
    // The front moved: when what is shown now continues a tail of what was
    // rendered, cut whole lines off the document's start and append.
    if (markerWanted && !m_consumed.empty()) {
        size_t from = 0;
        size_t lines = 0;
        while (true) {
            const size_t newline = m_consumed.find('\n', from);
            if (newline == std::string::npos) break;
            from = newline + 1;
            ++lines;
            const std::string_view tail = std::string_view(m_consumed).substr(from);
            if (shown.size() >= tail.size() && shown.substr(0, tail.size()) == tail) {
                edit.dropLeadingLines = lines;
                edit.insertMarker = !m_marker;
                m_marker = true;
                m_consumed.erase(0, from);
                parseAppend(shown.substr(m_consumed.size()), styles, edit, budget);
                return edit;
            }
            // The new front lies further on; stop once the tail is shorter
            // than a cheap bound would still allow.
            if (tail.empty()) break;
        }
    }
    edit.reset = true;
    m_parser = ANSITextParser{};
    m_consumed.clear();
    m_marker = markerWanted;
    edit.insertMarker = markerWanted;
    parseAppend(shown, styles, edit, budget);
    return edit;
}

} // namespace tamb
