/*
 * Pins the short texts that stand for tool calls in a transcript: the headline and detail made
 * from a tool's name and JSON input, the summary of its result, and the wording of a cron
 * schedule. The lower tests cover the helpers these texts rest on, such as line splitting, cutting
 * UTF-8 between characters and reading a list of selected names. Expected strings are compared
 * byte for byte, so the ellipsis, arrow and accented letters are spelled as UTF-8 escapes.
 */
#include "assistant/ui/background/CronDescription.h"
#include "foundation/ShortTime.h"
#include "assistant/ui/transcript/ToolPhrases.h"
#include "foundation/JSONValue.h"

#include <QtCore/QDateTime>
#include <QtCore/QLocale>

#include <gtest/gtest.h>

namespace tamb {
namespace {

// An absent detail and an empty one are different results: a web search with an empty query
// expects "", while a read with an empty path expects no detail.
struct HeadlineRow {
    const char *name;
    const char *input;
    const char *headline;
    std::optional<std::string> detail;
};

TEST(ToolPhrasesTest, Headlines)
{
    // Several rows pin which field wins. For Bash an empty description gives way to the command,
    // whose leading "# " comment becomes the headline, though a "#!" line stays as it is;
    // display_command goes before command. A select query with a blank inside a name, "select:Read
    // it", is not a list of names, so the whole query is shown as a search. Input that is not an
    // object, such as the bare string "ls", falls back to the general phrase.
    const HeadlineRow rows[] = {
        {"Bash", R"({"description":"List the files","command":"ls"})", "List the files", std::nullopt},
        {"Bash", R"({"description":"","command":"# Build the app\nmake"})", "Build the app", std::nullopt},
        {"Bash", R"({"command":"#!/bin/sh\necho hi"})", "#!/bin/sh \xE2\x80\xA6", std::nullopt},
        {"Bash", R"({"display_command":"make test","command":"ignored"})", "make test", std::nullopt},
        {"Bash", R"({"command":"\n\n"})", "Ran a command", std::nullopt},
        {"Bash", R"("ls")", "Ran a command", std::nullopt},
        {"Read", R"({"file_path":"/src/main.cpp"})", "Read", "main.cpp"},
        {"Read", R"({"notebook_path":"/n/book.ipynb"})", "Read", "book.ipynb"},
        {"Read", R"({"file_path":""})", "Read", std::nullopt},
        {"WebSearch", R"({"query":""})", "Searched", ""},
        {"WebFetch", R"({"url":"https://example.org"})", "Fetched", "https://example.org"},
        {"AskUserQuestion", R"({"questions":[{"header":"Colour"}]})", "Asking Colour", std::nullopt},
        {"AskUserQuestion", R"({"questions":[{"header":""}]})", "Asking", std::nullopt},
        {"SendMessage", R"({"to":"uds:/run/x/review.sock","summary":"status"})", "Messaged session review", "status"},
        {"SendMessage", R"({"message":"one\ntwo"})", "Messaged an agent", "one \xE2\x80\xA6"},
        {"ListAgents", "{}", "Listed the sessions", std::nullopt},
        {"ToolSearch", R"({"query":"select:Read, Edit"})", "Loaded tools", "Read, Edit"},
        {"ToolSearch", R"({"query":"select:mcp__tamb__get_editor_context"})", "Loaded tools", "Tamb \xE2\x96\xB8 Get editor context"},
        {"ToolSearch", R"({"query":"select:Read it"})", "Searched tools", "select:Read it"},
        {"ToolSearch", R"({"query":" \t"})", "Searched tools", std::nullopt},
        {"Skill", R"({"skill":"review","args":"  now \n"})", "/review now", std::nullopt},
        {"Skill", R"({"skill":""})", "Ran a skill", std::nullopt},
        {"Workflow", R"({"script":"steps: []\nname:  'deploy' \n"})", "Ran a workflow", "deploy"},
        {"Workflow", R"({"scriptPath":"/w/release.js"})", "Ran a workflow", "release.js"},
        {"TaskList", "{}", "Read the task list", std::nullopt},
        {"TaskGet", R"({"taskId":"4"})", "Read task #4", std::nullopt},
        {"TaskGet", "{}", "Read a task", std::nullopt},
        {"TaskOutput", R"({"task_id":"b1"})", "Read a task's output", "b1"},
        {"TaskStop", R"({"shell_id":"s1"})", "Stopped a task", "s1"},
        {"EnterPlanMode", "{}", "Entered plan mode", std::nullopt},
        {"ExitPlanMode", "{}", "Presented the plan", std::nullopt},
        {"EnterWorktree", R"({"path":"/repo/.worktrees/fix"})", "Entered a worktree", "fix"},
        {"ExitWorktree", R"({"action":"keep"})", "Left the worktree", "kept"},
        {"ExitWorktree", R"({"action":"remove"})", "Left the worktree", "removed"},
        {"ExitWorktree", "{}", "Left the worktree", "kept"},
        {"CronCreate", R"({"cron":"*/5 * * * *"})", "Scheduled a recurring task", "every 5 minutes"},
        {"CronCreate", R"({"cron":"not cron","recurring":false})", "Scheduled a task", "not cron"},
        {"CronCreate", "{}", "Scheduled a recurring task", std::nullopt},
        {"CronList", "{}", "Listed the scheduled tasks", std::nullopt},
        {"CronDelete", R"({"id":"c1"})", "Cancelled a scheduled task", "c1"},
        {"ScheduleWakeup", R"({"stop":true,"reason":"done"})", "Ended the loop", std::nullopt},
        {"ScheduleWakeup", R"({"reason":"check CI"})", "Scheduled a wake-up", "check CI"},
        {"mcp__tamb__get_editor_context", R"({"path":"/a"})", "Tamb \xE2\x96\xB8 Get editor context", "/a"},
        {"mcp____x", "{}", "mcp____x", std::nullopt},
        {"Grep", R"({"description":"","pattern":"TODO","path":"src"})", "Grep", "src"},
    };
    for (const HeadlineRow &row : rows) {
        // Tool names repeat across rows, so the input is needed to tell which one failed.
        SCOPED_TRACE(std::string(row.name) + " " + row.input);
        const ToolHeadline headline = toolHeadline(row.name, JSONValue::parse(row.input));
        EXPECT_EQ(headline.headline, row.headline);
        EXPECT_EQ(headline.detail, row.detail);
    }
}

TEST(ToolPhrasesTest, LineSummaries)
{
    // Leading empty lines are skipped and a final break adds no ellipsis, since no text follows
    // it.
    EXPECT_EQ(firstLineSummary("\n\nabc\n"), "abc");
    EXPECT_EQ(firstLineSummary("abc\ndef"), "abc \xE2\x80\xA6");
    // A first line of blanks is not skipped like an empty one: it ends the search with no summary,
    // although "abc" follows.
    EXPECT_EQ(firstLineSummary("  \t\nabc"), std::nullopt);
    EXPECT_EQ(firstLineSummary(""), std::nullopt);
    // A carriage return with its line feed is one break, while the next-line character and the
    // line feed after it are two, which gives the two empty pieces at the end. The literal is
    // split before "c" because a hex escape would otherwise take that letter as another digit.
    EXPECT_EQ(splitLines("a\r\nb\xE2\x80\xA8" "c\xC2\x85\n", true), (std::vector<std::string_view>{"a", "b", "c", "", ""}));
}

// A line of megabytes with no break (a message to an agent, a command)
// heads its card with as much as a line can show, cut between characters
// and marked as cut, not with the whole text again.
TEST(ToolPhrasesTest, ALineOfMegabytesIsSummedUpInWhatALineShows)
{
    // The single "a" puts each two-byte accent at an odd offset, so an even limit falls inside a
    // character. With a limit of 4, say, the cut must step back to 3 bytes, which is why the
    // expected text takes one byte less than the limit.
    const std::string line = "a" + [] {
        std::string accents;
        for (int k = 0; k < (1 << 20); ++k) accents += "\xC3\xA9";
        return accents;
    }();
    const std::string cut = line.substr(0, kLongestSummary - 1) + " \xE2\x80\xA6";
    const std::vector<std::pair<const char *, std::optional<std::string>>> summaries{
        {"the line alone", firstLineSummary(line)},
        {"the line before another", firstLineSummary(line + "\nmore")},
        {"a message to an agent", toolHeadline("SendMessage", JSONValue::object({{"to", "chat"}, {"message", JSONValue(line)}})).detail},
        {"a command", toolHeadline("Bash", JSONValue::object({{"command", JSONValue(line)}})).headline},
    };
    // Comparing inside EXPECT_TRUE makes a failure print a size instead of megabytes of text.
    for (const auto &[name, summary] : summaries)
        EXPECT_TRUE(summary == cut) << name << ": " << (summary ? summary->size() : 0) << " bytes";
    // A line of exactly the limit is kept whole and unmarked.
    const std::string fits(kLongestSummary, 'x');
    EXPECT_EQ(firstLineSummary(fits), fits);
}

TEST(ToolPhrasesTest, ResultsAndOutcomes)
{
    // Blanks are trimmed only when the error tags are there; untagged text comes back unchanged.
    EXPECT_EQ(toolErrorText("  <tool_use_error> gone </tool_use_error>\n"), "gone");
    EXPECT_EQ(toolErrorText("  plain  "), "  plain  ");
    // The outcome is read from the wording of the result, and wording that fits no known phrase
    // gives none rather than a guess.
    EXPECT_EQ(planOutcome(std::nullopt), std::nullopt);
    EXPECT_EQ(planOutcome(" \n"), std::nullopt);
    EXPECT_EQ(planOutcome("User has approved your plan. You can now start coding."), "accepted");
    EXPECT_EQ(planOutcome("The user wants to keep planning"), "kept planning");
    EXPECT_EQ(planOutcome("The user rejected this plan"), "rejected");
    EXPECT_EQ(planOutcome("The user doesn't want to proceed with this"), "rejected");
    EXPECT_EQ(planOutcome("Something else"), std::nullopt);
    EXPECT_EQ(sendMessageReplyText("  fine, thanks \n"), "fine, thanks");
    // A quoted text followed by an arrow and a name is not taken as a reply, with curly or
    // straight quotes.
    EXPECT_EQ(sendMessageReplyText("\xE2\x80\x9Chello\xE2\x80\x9D \xE2\x86\x92 review"), std::nullopt);
    EXPECT_EQ(sendMessageReplyText("\"hello\" \xE2\x86\x92 review"), std::nullopt);
    EXPECT_EQ(sendMessageReplyText(" "), std::nullopt);
    const JSONValue none = JSONValue::object();
    EXPECT_EQ(toolResultSummary("SendMessage", none, R"({"message":"sent"})"), "sent");
    EXPECT_EQ(toolResultSummary("SendMessage", none, "not json"), "not json");
    // A function block whose body is not JSON is passed over, and the names on either side of it
    // are still listed.
    EXPECT_EQ(toolResultSummary("ToolSearch", JSONValue::parse(R"({"query":"files"})"),
                                R"(<function>{"name":"Read"}</function> <function>bad</function><function>{"name":"Glob"}</function>)"),
              "Loaded Read, Glob");
    EXPECT_EQ(toolResultSummary("ToolSearch", JSONValue::parse(R"({"query":"select:Read"})"), "Read\n  Edit \n"), "Read, Edit");
    EXPECT_EQ(toolResultSummary("ToolSearch", none, "No tools matched your query"), "No tools matched your query");
    EXPECT_EQ(toolResultSummary("Bash", none, " raw "), " raw ");
    // Empty entries between commas are dropped, but one overlong name, here 65 letters, refuses
    // the whole list.
    EXPECT_EQ(selectNames("select:a,,b"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(selectNames("select:" + std::string(65, 'a')), std::nullopt);
    EXPECT_EQ(selectNames("select:"), std::nullopt);
}

TEST(ToolPhrasesTest, GitCommits)
{
    // "commit" has to be the subcommand of a git call within the same command: a semicolon or pipe
    // ends that call, while an option with its value, as in "-C repo", may stand between the two
    // words.
    const std::pair<const char *, bool> rows[] = {
        {"git commit -m x", true},
        {"git commit --amend", true},
        {"git commit --dry-run", false},
        {"git add . && git commit -m fix", true},
        {"git status; commit", false},
        {"git log | grep commit", false},
        {"git -C repo commit", true},
        {"gitx commit", false},
        {"git commits", false},
        {"Commit the parser fix", false},
        {"", false},
    };
    for (const auto &[text, commit] : rows) EXPECT_EQ(isGitCommitCommand(text), commit) << text;
    EXPECT_TRUE(commitWords().count("committing"));
}

TEST(ToolPhrasesTest, BytePositions)
{
    const std::string text = "a\xC3\xA9" "b"; // a, e-acute (2 bytes), b
    // Offset 2 lies inside the accented letter, so the end moves back to 1; an offset past the
    // text stops at its length, 4.
    EXPECT_EQ(utf8PrefixEnd(text, 2), 1u);
    EXPECT_EQ(utf8PrefixEnd(text, 3), 3u);
    EXPECT_EQ(utf8PrefixEnd(text, 100), 4u);
    EXPECT_EQ(lineTerminatorLength("\r", 0, 1), 1u);
    EXPECT_EQ(lineTerminatorLength("\xC2\x85", 0, 2), 2u);
    EXPECT_EQ(lineTerminatorLength("\xE2\x80\xA9", 0, 3), 3u);
    // The end bound cuts the three-byte separator short, so it does not count as a line break.
    EXPECT_EQ(lineTerminatorLength("\xE2\x80\xA9", 0, 2), std::nullopt);
    EXPECT_EQ(lineTerminatorLength("x", 0, 1), std::nullopt);
}

TEST(ToolPhrasesTest, CronDescriptions)
{
    EXPECT_EQ(describeCron("* * * * *", true), "every minute");
    EXPECT_EQ(describeCron("*/1 * * * *", true), "every minute");
    EXPECT_EQ(describeCron("0 * * * *", true), "every hour");
    EXPECT_EQ(describeCron("7 * * * *", true), "every hour at :07");
    EXPECT_EQ(describeCron("30 */2 * * *", true), "every 2 hours at :30");
    EXPECT_EQ(describeCron("0 */1 * * *", true), "every hour");
    // A weekday range has a description only for a recurring task; the same schedule run once gets
    // none.
    EXPECT_EQ(describeCron("0 9 * * 1-5", false), std::nullopt);
    EXPECT_EQ(describeCron("bad", true), std::nullopt);
    EXPECT_EQ(describeCron("0 9 1,2 * *", true), std::nullopt);
    // ASSERT stops the test here, so the next line never dereferences an empty optional.
    ASSERT_TRUE(describeCron("0 9 * * 1-5", true));
    EXPECT_TRUE(describeCron("0 9 * * 1-5", true)->starts_with("weekdays at "));
    ASSERT_TRUE(describeCron("0 9 * * *", false));
    EXPECT_TRUE(describeCron("0 9 * * *", false)->starts_with("at "));
    ASSERT_TRUE(describeCron("0 9 * * *", true));
    EXPECT_TRUE(describeCron("0 9 * * *", true)->starts_with("daily at "));
    // Minute steps within an hour range, like a month without a day below, have no phrase and give
    // no description.
    EXPECT_EQ(describeCron("*/5 9-17 * * 1-5", true), std::nullopt);
    EXPECT_EQ(describeCron("0 9 * 1 *", true), std::nullopt);
}

// The time in a description is the one every row shows: 9:00 on the first
// of January 2000 here, through the shared short-time text; names come
// from the locale.
TEST(ToolPhrasesTest, CronDescriptionsNameTheTimeDaysAndDates)
{
    const QDateTime nine(QDate(2000, 1, 1), QTime(9, 0));
    // The clock gives milliseconds and the short-time text takes seconds.
    const std::string at = shortTimeText(double(nine.toMSecsSinceEpoch()) / 1000);
    const QLocale locale = QLocale::system();
    // Qt numbers the days from 1 for Monday to 7 for Sunday, so cron's 0 has to map to 7.
    const auto day = [&](int qtDay) { return locale.dayName(qtDay, QLocale::LongFormat).toStdString(); };
    const auto month = [&](int number) { return locale.monthName(number, QLocale::ShortFormat).toStdString(); };
    EXPECT_EQ(describeCron("0 9 * * *", true), "daily at " + at);
    EXPECT_EQ(describeCron("0 9 * * *", false), "at " + at);
    EXPECT_EQ(describeCron("0 9 * * 1-5", true), "weekdays at " + at);
    EXPECT_EQ(describeCron("0 9 * * 1", true), "every " + day(1) + " at " + at);
    EXPECT_EQ(describeCron("0 9 * * 0", false), day(7) + " at " + at) << "0 is Sunday";
    EXPECT_EQ(describeCron("0 9 * * 7", true), "every " + day(7) + " at " + at) << "and so is 7";
    EXPECT_EQ(describeCron("0 9 5 1 *", true), "every " + month(1) + " 5 at " + at);
    // February counts 29 days here, as in the leap year 2000: 31 minus 29 leaves 2 March.
    EXPECT_EQ(describeCron("0 9 31 2 *", false), month(3) + " 2 at " + at) << "31 February rolls over into March";
    // Blanks of any kind separate the fields.
    EXPECT_EQ(describeCron("0\u00A09 *\u2003* *", true), "daily at " + at);
}

} // namespace
} // namespace tamb
