/*
 * Checks the rows, tree, tool tips and texts of a run pane, the stored folds of its skill folders,
 * and the edits that keep a run's output on screen up to date. Most tests walk a table of inputs
 * and expected results, and many stream the case into the failure message. The builders task and
 * skill make input values, while outline and PlainDocument turn a tree or a series of edits into
 * plain text, so that whole structures compare at once. The rendering tests feed one renderer step
 * by step, because each edit depends on what came before.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/TestEnvironment.h"
#include "run/view/RunPaneRows.h"
#include "sidebar/SidebarItemDrag.h"

namespace tamb {
namespace {

// No id is passed on, so a test that needs one reads it back from the finished task instead of
// spelling it out.
RunTask task(const char *command, std::optional<std::string> name = std::nullopt, bool terminal = false)
{
    return RunTask::make(std::nullopt, command, std::move(name), terminal);
}

TEST(RunPaneRows, IdsVerdictsAndWhatTheRowShows)
{
    // The id goes in as lower case and is expected in upper case below, so a row's id does not
    // depend on how the id was typed.
    const Uuid id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    RunRowData data;
    data.task = RunTask::make(id, "make", std::nullopt, false);
    EXPECT_EQ((RunPaneRow{RunPaneRow::Kind::Task, data}).id(), "task:E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // A default row is the heading of the tasks. Later tests rely on this when they write
    // RunPaneRow{} for that heading.
    EXPECT_EQ(RunPaneRow{}.id(), "task-section");
    EXPECT_FALSE(RunPaneRow{}.isSelectable());

    struct Row {
        const char *name;
        std::optional<Date> start, end;
        bool failed;
        RunVerdict verdict;
        bool showsInfo;
    };
    // The verdict needs an end or the failed flag: a run with only a start has none yet, though it
    // already shows info. The last case has lost both times, and the flag alone still yields
    // Failed and keeps the info visible.
    const Row rows[] = {
        {"never run", std::nullopt, std::nullopt, false, RunVerdict::None, false},
        {"running", Date{10}, std::nullopt, false, RunVerdict::None, true},
        {"succeeded", Date{10}, Date{12}, false, RunVerdict::Succeeded, true},
        {"failed", Date{10}, Date{12}, true, RunVerdict::Failed, true},
        {"failed and retired", std::nullopt, std::nullopt, true, RunVerdict::Failed, true},
    };
    // One data value serves all cases, so each round must set all three fields or a case would
    // inherit state from the one before.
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
    // Minutes do not roll over into hours and fractions are cut, not rounded: 75 * 60 + 3.7 is
    // 4503.7 seconds, which reads 75:03. Negative and NaN input both give 0:00.
    const std::pair<double, const char *> rows[] = {
        {0, "0:00"}, {-3, "0:00"}, {59.99, "0:59"}, {61, "1:01"}, {75 * 60 + 3.7, "75:03"}, {std::nan(""), "0:00"},
    };
    for (const auto &[seconds, text] : rows) EXPECT_EQ(runElapsedText(seconds), text) << seconds;
}

TEST(RunPaneRows, FadeScheduleBySecondsSinceTheEnd)
{
    // The delay counts from now and not from the end of the glyph's fade-in, so delay plus fadeOut
    // is what remains of 5 seconds. At 0.1 that is 4.1 + 0.8 = 4.9; at 4.5 the delay is used up
    // and 0.5 of the fade is left. From 5 on there is no schedule, and a negative time counts as
    // 0.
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
        // This has to stop the test on a mismatch, since the lines below dereference both
        // optionals.
        ASSERT_EQ(got.has_value(), schedule.has_value()) << seconds;
        if (!got) continue;
        // Values such as 0.15 - 0.1 are not exact in a double, hence a tolerance in place of
        // equality.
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
    // Having output is not enough for a status: without an outcome there is none. Exit code 0 is
    // reported in the secondary style, while 2 changes both the wording and the style.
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
    // The second task has no name, so its command has to serve as the title.
    const Row rows[] = {{task("make", "Build", true), "Build"}, {task("make", std::nullopt, true), "make"}};
    for (const Row &row : rows) {
        const std::string payload = runTaskDragPayload(row.task);
        // The decoder asks for data by type name. This lookup answers to one name only, so
        // decoding succeeds only if payload and decoder agree on that type.
        const auto decoded = SidebarItemDrag::fromDragData([&](std::string_view type) -> std::optional<std::string> {
            if (type == "org.tamb.run-task") return payload;
            return std::nullopt;
        });
        ASSERT_TRUE(decoded) << payload;
        // get_if gives null when the variant holds another kind of drag, so the pointer is
        // asserted before use.
        const auto *drag = std::get_if<RunTaskDrag>(&decoded->payload);
        ASSERT_TRUE(drag);
        EXPECT_EQ(drag->taskID, row.task.id.toString());
        EXPECT_EQ(drag->title, row.title);
    }
}

// By default this is a project skill with neither provider nor account, which is the shape that
// yields ids like skill:workspace:lint.
Skill skill(const char *name, Skill::Scope scope = Skill::Scope::Project, std::optional<ProviderKind> provider = std::nullopt,
            std::optional<std::string> account = std::nullopt)
{
    Skill made;
    made.name = name;
    made.scope = scope;
    made.provider = provider;
    made.accountID = std::move(account);
    return made;
}

// The tree as lines: one per node, two spaces a level, by row id.
std::vector<std::string> outline(const std::vector<RunPaneNode> &nodes, int depth = 0)
{
    std::vector<std::string> lines;
    for (const RunPaneNode &node : nodes) {
        lines.push_back(std::string(size_t(depth) * 2, ' ') + node.row.id());
        // The recursive call returns lines already indented for their full depth, so they are
        // moved over unchanged. Children follow directly after their parent, which makes the order
        // of lines the order on screen.
        for (std::string &line : outline(node.children, depth + 1)) lines.push_back(std::move(line));
    }
    return lines;
}

TEST(RunPaneRows, SkillRowIdsAndKinds)
{
    struct Row {
        RunPaneRow row;
        std::string id;
        bool selectable, skillArea;
    };
    // A skill's id names provider, account and skill, with "-" for a missing account, so one name
    // under two accounts gives two ids. Without a provider both parts give way to "workspace". A
    // group without a provider likewise puts "workspace" in the provider's place, which is why the
    // word appears twice there.
    const Row rows[] = {
        {RunPaneRow::skillSection(Skill::ScopeGroup::Workspace, false), "skill-section:workspace", false, true},
        {RunPaneRow::skillSection(Skill::ScopeGroup::Global, true), "skill-section:global", false, true},
        {RunPaneRow::skillProvider(ProviderKind::Codex), "skill-provider:codex", false, true},
        {RunPaneRow::skillGroup(Skill::ScopeGroup::Global, ProviderKind::ClaudeCodeStreaming, "pack"),
         "skill-group:global:claudeCodeStreaming:pack", false, true},
        {RunPaneRow::skillGroup(Skill::ScopeGroup::Workspace, std::nullopt, "pack"), "skill-group:workspace:workspace:pack", false, true},
        {RunPaneRow::skillRow(skill("lint")), "skill:workspace:lint", true, true},
        {RunPaneRow::skillRow(skill("pdf", Skill::Scope::Personal, ProviderKind::ClaudeCodeStreaming, "primary")),
         "skill:claudeCodeStreaming:primary:pdf", true, true},
        {RunPaneRow::skillRow(skill("pdf", Skill::Scope::Plugin, ProviderKind::Codex)), "skill:codex:-:pdf", true, true},
        {RunPaneRow{}, "task-section", false, false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(row.row.id(), row.id);
        EXPECT_EQ(row.row.isSelectable(), row.selectable) << row.id;
        EXPECT_EQ(row.row.isSkillArea(), row.skillArea) << row.id;
    }
    // Rows of different kinds never equal, even with the same payload.
    EXPECT_NE(RunPaneRow::skillSection(Skill::ScopeGroup::Workspace, false), RunPaneRow{});
    EXPECT_EQ(std::string(providerTitle(ProviderKind::Claude)), "Claude API");
    EXPECT_EQ(std::string(providerTitle(ProviderKind::ClaudeCodeStreaming)), "Claude Code");
    EXPECT_EQ(std::string(providerTitle(ProviderKind::Codex)), "Codex");
}

TEST(RunPaneRows, FlatRowsPutTheProjectsSkillsFirstUnderTheirHeadings)
{
    HeadlessRunner runner(5.1, mainQueue(), Clock::system());
    const std::vector<RunTask> tasks{task("make")};
    // The global skill comes first in the input on purpose: the expected ids below show the
    // workspace section ahead of it, so sections are ordered by scope and not by input.
    const std::vector<Skill> skills{skill("pdf", Skill::Scope::Personal, ProviderKind::ClaudeCodeStreaming), skill("lint"),
                                    skill("fmt", Skill::Scope::System, ProviderKind::Codex)};
    std::vector<std::string> ids;
    for (const RunPaneRow &row : RunPaneRow::rows(tasks, runner, skills, false, true)) ids.push_back(row.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"task-section", "task:" + tasks[0].id.toString(), "skill-section:workspace",
                                             "skill:workspace:lint", "skill-section:global", "skill:claudeCodeStreaming:-:pdf",
                                             "skill:codex:-:fmt"}));
    // The two flags fold the workspace and the global heading, in that order. Index 4 is still the
    // global heading, so folding the workspace marks its heading but leaves the skill row at index
    // 3 in the list.
    const auto rows = RunPaneRow::rows(tasks, runner, skills, true, false);
    EXPECT_TRUE(rows[2].collapsed);
    EXPECT_FALSE(rows[4].collapsed);
    // Only one kind: only its heading.
    EXPECT_EQ(RunPaneRow::rows({}, runner, {skill("lint")}, false, true).size(), 3u);
    // The one row left is the task heading, which is present even when there are no tasks.
    EXPECT_EQ(RunPaneRow::rows({}, runner, {}, false, true).size(), 1u) << "no skills, no headings";

    // The headings' fold flags alone change nothing on screen; a run's
    // state does.
    EXPECT_TRUE(RunPaneRow::sameRows(RunPaneRow::rows(tasks, runner, skills, false, true), RunPaneRow::rows(tasks, runner, skills, true, false)));
    // Index 1 is the task's row, the one here that carries run data; the headings around it have
    // none to change.
    std::vector<RunPaneRow> ran = RunPaneRow::rows(tasks, runner, skills, false, true);
    ran[1].data->start = Date{10};
    EXPECT_FALSE(RunPaneRow::sameRows(ran, RunPaneRow::rows(tasks, runner, skills, false, true)));
    EXPECT_FALSE(RunPaneRow::sameRows(RunPaneRow::rows(tasks, runner, skills, false, true), RunPaneRow::rows(tasks, runner, {}, false, true)));
}

TEST(RunPaneRows, TheTreeGroupsSkillsByProviderAndNamespace)
{
    HeadlessRunner runner(5.1, mainQueue(), Clock::system());
    struct Case {
        const char *name;
        std::vector<Skill> skills;
        std::vector<std::string> tree;
    };
    // A group stands where its first member stood and collects later ones, so a:y moves ahead of
    // b. The skill keeps its full name in its id even inside a group. Under the global heading,
    // Claude Code comes before Codex although c1 is listed first. Skills of the Claude API
    // provider and global skills without a provider get no node, yet they still bring up the
    // heading, as the last case shows.
    const Case cases[] = {
        {"a:x, b, a:y gather under a", {skill("a:x"), skill("b"), skill("a:y")},
         {"task-section", "skill-section:workspace", "  skill-group:workspace:workspace:a", "    skill:workspace:a:x",
          "    skill:workspace:a:y", "  skill:workspace:b"}},
        {"a colon at either end is no namespace", {skill(":x"), skill("x:"), skill("solo:z")},
         {"task-section", "skill-section:workspace", "  skill:workspace::x", "  skill:workspace:x:",
          "  skill-group:workspace:workspace:solo", "    skill:workspace:solo:z"}},
        {"a project skill with a provider stays in the workspace", {skill("p:q", Skill::Scope::Project, ProviderKind::Codex)},
         {"task-section", "skill-section:workspace", "  skill-group:workspace:workspace:p", "    skill:codex:-:p:q"}},
        {"global skills by provider, Claude Code first",
         {skill("c1", Skill::Scope::Plugin, ProviderKind::Codex), skill("plug:one", Skill::Scope::Plugin, ProviderKind::ClaudeCodeStreaming),
          skill("api", Skill::Scope::System, ProviderKind::Claude), skill("none", Skill::Scope::Personal)},
         {"task-section", "skill-section:global", "  skill-provider:claudeCodeStreaming",
          "    skill-group:global:claudeCodeStreaming:plug", "      skill:claudeCodeStreaming:-:plug:one", "  skill-provider:codex",
          "    skill:codex:-:c1"}},
        {"only skills without a place: a bare heading",
         {skill("api", Skill::Scope::System, ProviderKind::Claude), skill("none", Skill::Scope::Personal)},
         {"task-section", "skill-section:global"}},
    };
    // The tree is built from the flat rows, so each case covers both the order of the rows and
    // their nesting.
    for (const Case &row : cases)
        EXPECT_EQ(outline(RunPaneNode::tree(RunPaneRow::rows({}, runner, row.skills, false, true))), row.tree) << row.name;

    // Tasks are siblings of their heading, in the saved order.
    const std::vector<RunTask> tasks{task("b"), task("a")};
    // The task ids carry no indent, which puts them level with the heading, and b before a rules
    // out sorting by command.
    EXPECT_EQ(outline(RunPaneNode::tree(RunPaneRow::rows(tasks, runner, {}, false, true))),
              (std::vector<std::string>{"task-section", "task:" + tasks[0].id.toString(), "task:" + tasks[1].id.toString()}));

    // Nodes of rows with one id are the same node, whatever their state.
    RunRowData before;
    before.task = tasks[0];
    RunRowData after = before;
    after.end = Date{5};
    // Node equality is weaker than sameRows, which does notice a changed run state. Code that
    // compares nodes to find out what to redraw would miss a run that has ended.
    EXPECT_EQ((RunPaneNode{RunPaneRow::task(before), {}}), (RunPaneNode{RunPaneRow::task(after), {}}));
    EXPECT_FALSE((RunPaneNode{RunPaneRow::task(before), {}}) == (RunPaneNode{RunPaneRow{}, {}}));
}

TEST(RunPaneRows, SkillFoldsAreWrittenAtOnceAndMalformedValuesReadEmpty)
{
    const std::string folder = testing::makeTemporaryFolder("skill-folds");
    DefaultsStore store(folder + "/defaults.json");
    // Both keys are given values of the wrong shape before the folds are read. The array is
    // rejected as a whole: the valid "codex" next to the number is not kept.
    store.setValue(SkillFolderFolds::providersKey, JSONValue::parse(R"(["codex", 3])"));
    store.setString(SkillFolderFolds::groupsKey, "not an array");
    SkillFolderFolds folds(store);
    EXPECT_TRUE(folds.collapsedProviders.empty()) << "an array with a number is no array of strings";
    EXPECT_TRUE(folds.expandedGroups.empty());
    // The two sets have opposite meanings: providers are stored when collapsed, groups when
    // expanded. Empty sets therefore mean open providers and closed groups.
    EXPECT_TRUE(folds.providerExpanded(ProviderKind::Codex));
    EXPECT_FALSE(folds.groupExpanded("skill-group:global:codex:a"));

    // The flag means collapsed for providers and groups alike, so true adds a provider to its set,
    // while for a group it is false that adds.
    folds.setProvider(ProviderKind::Codex, true);
    folds.setProvider(ProviderKind::ClaudeCodeStreaming, true);
    // Codex was set first but is listed second: the stored array is sorted, not in the order of
    // the calls.
    EXPECT_EQ(store.stringArray(SkillFolderFolds::providersKey), (std::vector<std::string>{"claudeCodeStreaming", "codex"}));
    folds.setProvider(ProviderKind::Codex, false);
    folds.setProvider(ProviderKind::ClaudeCodeStreaming, false);
    // The key stays in the store with an empty array. A missing value would not equal an empty
    // vector here.
    EXPECT_EQ(store.stringArray(SkillFolderFolds::providersKey), std::vector<std::string>{}) << "an empty set is an empty array";
    folds.setGroup("skill-group:global:codex:b", false);
    folds.setGroup("skill-group:global:codex:a", false);
    EXPECT_EQ(store.stringArray(SkillFolderFolds::groupsKey),
              (std::vector<std::string>{"skill-group:global:codex:a", "skill-group:global:codex:b"}));
    // Collapsing b takes it out of the expanded set, which leaves only a for the second reader
    // below.
    folds.setGroup("skill-group:global:codex:b", true);
    // Read again, as after a restart.
    const SkillFolderFolds again(store);
    // Nothing saves the first object explicitly, so this holds only because each setter has
    // already written to the store.
    EXPECT_EQ(again.expandedGroups, (std::set<std::string>{"skill-group:global:codex:a"}));
    EXPECT_TRUE(again.collapsedProviders.empty());
}

TEST(RunPaneRows, SkillToolTips)
{
    Skill described = skill("pack:build", Skill::Scope::Plugin, ProviderKind::ClaudeCodeStreaming);
    described.description = "Builds the pack";
    // The skill's own provider wins over the one passed in: with Codex as the argument, the text
    // still has the slash and the title of Claude Code.
    EXPECT_EQ(skillToolTip(described, ProviderKind::Codex), "/pack:build  (Plugin · Claude Code)\nBuilds the pack");
    EXPECT_EQ(skillToolTip(skill("lint"), ProviderKind::ClaudeCodeStreaming), "/lint  (Project)") << "no provider: the account's";
    // With no provider of its own, the skill takes its prefix from the argument, "$" for Codex,
    // and the provider's title is left out.
    EXPECT_EQ(skillToolTip(skill("lint"), ProviderKind::Codex), "$lint  (Project)");
    EXPECT_EQ(skillToolTip(skill("fmt", Skill::Scope::System, ProviderKind::Codex), ProviderKind::ClaudeCodeStreaming), "$fmt  (Built-in · Codex)");
    EXPECT_EQ(skillToolTip(skill("me", Skill::Scope::Personal), ProviderKind::Claude), "/me  (Personal)");
    // The flag tells whether the group is folded now, and the text names what a click would do: a
    // folded group offers Show.
    EXPECT_EQ(skillGroupToolTip("Codex", true), "Show Codex skills");
    EXPECT_EQ(skillGroupToolTip("pack", false), "Hide pack skills");
}

// What the document holds after applying edits, as plain text, with the
// marker and the erasures applied the way the popover applies them.
struct PlainDocument {
    // There is at least one line at all times, if only an empty one, so back() is valid in apply.
    // Every step there has to keep this.
    std::vector<std::string> lines{""};
    void apply(const RunOutputRenderer::Edit &edit, bool markerBefore)
    {
        // A reset comes first and takes the marker away with the text, so the caller's
        // markerBefore no longer applies.
        if (edit.reset) {
            lines = {""};
            markerBefore = false;
        }
        // The marker is not part of the output and must not count as a dropped line. With marker,
        // two, three and four on screen, dropping 2 starts at index 1 and leaves marker and four.
        const size_t first = markerBefore ? 1 : 0;
        // The size check keeps one text line even if the count asks for more, so that the steps
        // below have a line to work on.
        for (size_t i = 0; i < edit.dropLeadingLines && lines.size() > first + 1; ++i) lines.erase(lines.begin() + long(first));
        // This comes after the drops, because a marker inserted earlier would be the first line
        // erased.
        if (edit.insertMarker) lines.insert(lines.begin(), "…earlier output dropped");
        // Only the text goes, the line stays. The runs then write it anew, which is how 20% can
        // become 30% without a reset.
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
    // Each text is the whole output so far, not an increment. Line feeds at the end are held back:
    // "a\n\n" shows a, and both feeds appear once b follows. After truncation the new text begins
    // later in the old one, as "four\nfive" does, and is still joined without a reset. Text that
    // does not continue the old output, such as new after old, forces one.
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
        // Renderer and document live through all steps of a row, since the later steps test what
        // is carried over.
        RunOutputRenderer renderer;
        PlainDocument document;
        for (const Step &step : row.steps) {
            // This has to be read before update, which may itself change whether the marker is
            // shown, while apply needs to know what the document holds now.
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
    // Every palette entry gets its own red part, and its green of 0.5 cannot equal the default's
    // 1, so a coloured run is sure to differ from a plain one below.
    for (size_t i = 0; i < styles.palette.size(); ++i) styles.palette[i] = RGBColor{double(i) / 16, 0.5, 0.5, 1};
    styles.defaultForeground = RGBColor{1, 1, 1, 1};
    RunOutputRenderer renderer;
    // A cursor move and a title are dropped; red and bold stay.
    const auto edit = renderer.update("\x1b[2J\x1b]0;title\x07\x1b[1;31mbad\x1b[0m ok", false, styles);
    std::string text;
    for (const auto &run : edit.runs) text += run.text;
    EXPECT_EQ(text, "bad ok");
    // Bold red and plain text cannot share a run, so two is the least; the check also guards
    // front() and back().
    ASSERT_GE(edit.runs.size(), 2u);
    EXPECT_EQ(edit.runs.front().face, ANSIFontFace::Bold);
    EXPECT_NE(edit.runs.front().foreground, edit.runs.back().foreground);

    // 100,000 progress updates give one short run.
    std::string flood;
    for (int i = 0; i < 100000; ++i) flood += "progress " + std::to_string(i) + "\r";
    // No carriage return follows this word, so it is the last state of the single line. Nearly 1.5
    // million characters come down to 8.
    flood += "finished";
    RunOutputRenderer progress;
    const auto final = progress.update(flood, false, styles);
    ASSERT_EQ(final.runs.size(), 1u);
    EXPECT_EQ(final.runs.front().text, "finished");
}

} // namespace
} // namespace tamb
