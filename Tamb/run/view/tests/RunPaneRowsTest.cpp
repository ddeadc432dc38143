#include <gtest/gtest.h>

#include "foundation/JSONValue.h"
#include "run/view/RunPaneRows.h"
#include "sidebar/SidebarItemDrag.h"

namespace tamb {
namespace {

RunTask task(const char *command, std::optional<std::string> name = std::nullopt, bool terminal = false)
{
    return RunTask::make(std::nullopt, command, std::move(name), terminal);
}

TEST(RunPaneRows, IdsVerdictsAndWhatTheRowShows)
{
    const Uuid id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    RunRowData data;
    data.task = RunTask::make(id, "make", std::nullopt, false);
    EXPECT_EQ((RunPaneRow{RunPaneRow::Kind::Task, data}).id(), "task:E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(RunPaneRow{}.id(), "task-section");
    EXPECT_FALSE(RunPaneRow{}.isSelectable());

    struct Row {
        const char *name;
        std::optional<Date> start, end;
        bool failed;
        RunVerdict verdict;
        bool showsInfo;
    };
    const Row rows[] = {
        {"never run", std::nullopt, std::nullopt, false, RunVerdict::None, false},
        {"running", Date{10}, std::nullopt, false, RunVerdict::None, true},
        {"succeeded", Date{10}, Date{12}, false, RunVerdict::Succeeded, true},
        {"failed", Date{10}, Date{12}, true, RunVerdict::Failed, true},
        {"failed and retired", std::nullopt, std::nullopt, true, RunVerdict::Failed, true},
    };
    for (const Row &row : rows) {
        data.start = row.start;
        data.end = row.end;
        data.failed = row.failed;
        EXPECT_EQ(data.verdict(), row.verdict) << row.name;
        EXPECT_EQ(data.showsInfo(), row.showsInfo) << row.name;
    }
    EXPECT_STREQ(runVerdictLabel(RunVerdict::None), "Show Output");
    EXPECT_STREQ(runVerdictLabel(RunVerdict::Succeeded), "Succeeded — Show Output");
    EXPECT_STREQ(runVerdictLabel(RunVerdict::Failed), "Failed — Show Output");
    EXPECT_STREQ(runVerdictSymbol(RunVerdict::Failed), "exclamationmark.triangle");
}

TEST(RunPaneRows, ElapsedTimes)
{
    const std::pair<double, const char *> rows[] = {
        {0, "0:00"}, {-3, "0:00"}, {59.99, "0:59"}, {61, "1:01"}, {75 * 60 + 3.7, "75:03"}, {std::nan(""), "0:00"},
    };
    for (const auto &[seconds, text] : rows) EXPECT_EQ(runElapsedText(seconds), text) << seconds;
}

TEST(RunPaneRows, FadeScheduleBySecondsSinceTheEnd)
{
    const std::pair<double, std::optional<RunFadeSchedule>> rows[] = {
        {-1, RunFadeSchedule{0.15, 4.2, 0.8}},
        {0, RunFadeSchedule{0.15, 4.2, 0.8}},
        {0.1, RunFadeSchedule{0.05, 4.1, 0.8}},
        {4.2, RunFadeSchedule{0, 0, 0.8}},
        {4.5, RunFadeSchedule{0, 0, 0.5}},
        {5, std::nullopt},
        {6, std::nullopt},
    };
    for (const auto &[seconds, schedule] : rows) {
        const auto got = runFadeSchedule(seconds);
        ASSERT_EQ(got.has_value(), schedule.has_value()) << seconds;
        if (!got) continue;
        EXPECT_NEAR(got->glyphFadeIn, schedule->glyphFadeIn, 1e-9) << seconds;
        EXPECT_NEAR(got->delay, schedule->delay, 1e-9) << seconds;
        EXPECT_NEAR(got->fadeOut, schedule->fadeOut, 1e-9) << seconds;
    }
}

TEST(RunPaneRows, PopoverStatus)
{
    using Output = HeadlessRunner::Output;
    using Outcome = HeadlessRunner::Outcome;
    using Style = RunStatusText::Style;
    struct Row {
        bool running;
        std::optional<Output> output;
        std::optional<RunStatusText> status;
    };
    const Row rows[] = {
        {true, std::nullopt, RunStatusText{"Running", Style::Primary}},
        {false, std::nullopt, std::nullopt},
        {false, Output{"x", false, std::nullopt}, std::nullopt},
        {false, Output{"x", false, Outcome{Outcome::Kind::Stopped, 0}}, RunStatusText{"Stopped", Style::Secondary}},
        {false, Output{"x", false, Outcome{Outcome::Kind::Exited, 0}}, RunStatusText{"Exited 0", Style::Secondary}},
        {false, Output{"x", false, Outcome{Outcome::Kind::Exited, 2}}, RunStatusText{"Failed (exit code: 2)", Style::Failed}},
    };
    for (const Row &row : rows) EXPECT_EQ(runStatusText(row.running, row.output), row.status);
}

TEST(RunPaneRows, DragPayloads)
{
    struct Row {
        RunTask task;
        std::string title;
    };
    const Row rows[] = {{task("make", "Build", true), "Build"}, {task("make", std::nullopt, true), "make"}};
    for (const Row &row : rows) {
        const std::string payload = runTaskDragPayload(row.task);
        const auto decoded = SidebarItemDrag::fromDragData([&](std::string_view type) -> std::optional<std::string> {
            if (type == "org.tamb.run-task") return payload;
            return std::nullopt;
        });
        ASSERT_TRUE(decoded) << payload;
        const auto *drag = std::get_if<RunTaskDrag>(&decoded->payload);
        ASSERT_TRUE(drag);
        EXPECT_EQ(drag->taskID, row.task.id.toString());
        EXPECT_EQ(drag->title, row.title);
    }
}

// What the document holds after applying edits, as plain text, with the
// marker and the erasures applied the way the popover applies them.
struct PlainDocument {
    std::vector<std::string> lines{""};
    void apply(const RunOutputRenderer::Edit &edit, bool markerBefore)
    {
        if (edit.reset) {
            lines = {""};
            markerBefore = false;
        }
        const size_t first = markerBefore ? 1 : 0;
        for (size_t i = 0; i < edit.dropLeadingLines && lines.size() > first + 1; ++i) lines.erase(lines.begin() + long(first));
        if (edit.insertMarker) lines.insert(lines.begin(), "…earlier output dropped");
        if (edit.eraseLastLine) lines.back().clear();
        for (const auto &run : edit.runs)
            for (char c : run.text) {
                if (c == '\n') lines.emplace_back();
                else lines.back() += c;
            }
    }
    std::string text() const
    {
        std::string out;
        for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
        return out;
    }
};

TEST(RunOutputRendering, UpdatesAppendOnlyWhatIsNew)
{
    const ANSIStyles styles;
    struct Step {
        std::string text;
        bool truncated;
        std::string shown;
        bool reset;
    };
    struct Row {
        const char *name;
        std::vector<Step> steps;
    };
    const Row rows[] = {
        {"trailing line feeds are dropped, then come back before new text",
         {{"a\n\n", false, "a", false}, {"a\n\nb\n", false, "a\n\nb", false}}},
        {"an escape split between batches is colour, not text",
         {{"x\x1b[3", false, "x", false}, {"x\x1b[31mred", false, "xred", false}}},
        {"a carriage return leaves the last state of the line",
         {{"10%\r20%\r", false, "20%", false}, {"10%\r20%\r30%\ndone", false, "30%\ndone", false}}},
        {"a flood of carriage returns", {{"a\rb\rc", false, "c", false}}},
        {"a truncated output starts with the marker",
         {{"one\ntwo\nthree", false, "one\ntwo\nthree", false}, {"two\nthree\nfour", true, "…earlier output dropped\ntwo\nthree\nfour", false},
          {"four\nfive", true, "…earlier output dropped\nfour\nfive", false}}},
        {"a restart renders from scratch", {{"old\n", false, "old", false}, {"new", false, "new", true}}},
    };
    for (const Row &row : rows) {
        RunOutputRenderer renderer;
        PlainDocument document;
        for (const Step &step : row.steps) {
            const bool markerBefore = renderer.markerShown();
            const auto edit = renderer.update(step.text, step.truncated, styles);
            document.apply(edit, markerBefore);
            EXPECT_EQ(document.text(), step.shown) << row.name << " / " << step.text;
            EXPECT_EQ(edit.reset, step.reset) << row.name << " / " << step.text;
        }
    }
}

TEST(RunOutputRendering, OnlySGRStylesSurviveAndFloodsStayLinear)
{
    ANSIStyles styles;
    for (size_t i = 0; i < styles.palette.size(); ++i) styles.palette[i] = RGBColor{double(i) / 16, 0.5, 0.5, 1};
    styles.defaultForeground = RGBColor{1, 1, 1, 1};
    RunOutputRenderer renderer;
    // A cursor move and a title are dropped; red and bold stay.
    const auto edit = renderer.update("\x1b[2J\x1b]0;title\x07\x1b[1;31mbad\x1b[0m ok", false, styles);
    std::string text;
    for (const auto &run : edit.runs) text += run.text;
    EXPECT_EQ(text, "bad ok");
    ASSERT_GE(edit.runs.size(), 2u);
    EXPECT_EQ(edit.runs.front().face, ANSIFontFace::Bold);
    EXPECT_NE(edit.runs.front().foreground, edit.runs.back().foreground);

    // 100,000 progress updates give one short run.
    std::string flood;
    for (int i = 0; i < 100000; ++i) flood += "progress " + std::to_string(i) + "\r";
    flood += "finished";
    RunOutputRenderer progress;
    const auto final = progress.update(flood, false, styles);
    ASSERT_EQ(final.runs.size(), 1u);
    EXPECT_EQ(final.runs.front().text, "finished");
}

} // namespace
} // namespace tamb
