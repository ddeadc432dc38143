/*
 * Pins down how a suggested next message is made from a finished turn, from small text helpers up
 * to the whole exchange with a model. The early tests call the pieces directly: the cleaning of a
 * line, the list of tools, the repository line, the closing report, the prompt and the parsing of
 * the answer. A table then drives the vetting rules, with one suggestion, reply, tool log and git
 * state per row. The last tests run `suggest` against a scripted completion function and look at
 * the text, the verdict and the labels of the calls made. Expected strings are compared byte for
 * byte, so a change of wording or of a limit has to be made here too.
 */
#include "assistant/ui/background/AssistantSuggester.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

#include "foundation/Graphemes.h"
#include "foundation/JSONValue.h"

namespace tamb {
namespace {

namespace S = AssistantSuggester;
using S::Outcome;
using S::Rejection;
using S::Round;

// Joins `count` copies of `piece`; zero or fewer give an empty string. The count is of pieces, not
// characters: `repeated("word ", 40)` is 200 characters and ends in a blank.
std::string repeated(const std::string &piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// --- Verdict lines ------------------------------------------------------------------------------

TEST(AssistantSuggesterTest, VerdictLinesReadAsTheChatShowsThem)
{
    // `detail` is the first argument of `verdictText` and may be absent; the verdict's braces hold
    // round, outcome, rejection and the verdict's own detail.
    struct Row {
        std::optional<std::string> detail;
        S::Verdict verdict;
        std::string expected;
    };
    // After the round comes the outcome's phrase, then the rejection or the detail in brackets. A
    // suggestion is the exception: its text stands alone after the colon, and with no text the
    // line ends in "first: " with its blank. A rejection shows even when the outcome is a failed
    // call, which is how a retry tells what went wrong before it.
    const std::vector<Row> rows = {
        {std::nullopt, {Round::Retry, Outcome::Rejected, Rejection::TooManyWords, {}}, "retry: rejected (too many words)"},
        {std::nullopt, {Round::First, Outcome::UsersMove, {}, {}}, "first: user's move"},
        {"resume please", {Round::NoRound, Outcome::TurnInterrupted, {}, {}}, "no round: turn interrupted (resume please)"},
        {std::nullopt, {Round::NoRound, Outcome::QueuedFollowUpIsNext, {}, {}}, "no round: a queued follow-up is next"},
        {"commit it please", {Round::First, Outcome::Suggested, {}, {}}, "first: commit it please"},
        {std::nullopt, {Round::First, Outcome::Suggested, {}, {}}, "first: "},
        {std::nullopt, {Round::Retry, Outcome::CallFailed, Rejection::TooLong, {}}, "retry: call failed (too long)"},
        {std::nullopt, {Round::NoRound, Outcome::ReplyCarriedOn, {}, {}}, "no round: the reply carried on"},
        {std::nullopt, {Round::NoRound, Outcome::NothingToPredictFrom, {}, {}}, "no round: nothing to predict from"},
        // A verdict carries its own detail when the caller gives none.
        {std::nullopt, {Round::First, Outcome::Suggested, {}, "push it"}, "first: push it"},
    };
    for (const Row &row : rows) EXPECT_EQ(S::verdictText(row.detail, row.verdict), row.expected) << row.expected;
}

TEST(AssistantSuggesterTest, EveryRejectionAndOutcomeHasItsPhrase)
{
    EXPECT_EQ(S::phrase(Rejection::ReadsAsAlreadyVerified), "the reply reads as already verified");
    EXPECT_EQ(S::phrase(Rejection::GitSaysNothingToDo), "git says there's nothing to do");
    EXPECT_EQ(S::phrase(Rejection::AssistantsOwnFraming), "the assistant's own framing");
    EXPECT_EQ(S::phrase(Outcome::UsageLimitReached), "usage limit reached");
    // Walks the numeric values from 0 up to `ReadsAsAlreadyVerified`, so it counts on that being
    // the last enumerator and on the values having no gaps. A rejection added behind it is reached
    // only once this bound moves.
    for (int i = 0; i <= int(Rejection::ReadsAsAlreadyVerified); ++i) EXPECT_FALSE(S::phrase(Rejection(i)).empty()) << i;
}

// --- cleanOneLineReply --------------------------------------------------------------------------

TEST(AssistantSuggesterTest, CleaningKeepsOneUnquotedLine)
{
    // `maximum` absent means no cut, `strip` asks for closing punctuation to be dropped, and an
    // absent `expected` means that nothing usable was left.
    struct Row {
        std::string text;
        std::optional<int> maximum;
        bool strip;
        std::optional<std::string> expected;
    };
    // The first line with text is taken, one matching pair of quotes comes off, then closing
    // punctuation if asked, then the cut. The first row loses its quotes and full stop and has 54
    // characters left, under the limit of 56; the second has 70 and is cut to 56. A lone quote
    // mark is no pair and stays, while an empty pair leaves nothing, and so do three dots once
    // stripped.
    const std::vector<Row> rows = {
        {"  \"Rename the parser module and update every caller of it.\"  ", 56, true,
         "Rename the parser module and update every caller of it"},
        {"\"" + repeated("a", 70) + ".\"", 56, true, repeated("a", 56)},
        {"\n\nfirst line\nsecond line", std::nullopt, false, "first line"},
        {"'single quoted'", std::nullopt, false, "single quoted"},
        {"\"", std::nullopt, false, "\""},
        {"\"\"", std::nullopt, false, std::nullopt},
        {"   \n  ", std::nullopt, false, std::nullopt},
        {"Done!!.;", std::nullopt, true, "Done"},
        {"Done!!.;", std::nullopt, false, "Done!!.;"},
        {"...", std::nullopt, true, std::nullopt},
        {"\"mismatched'", std::nullopt, false, "\"mismatched'"},
        // Characters are what a person counts: a flag is one.
        {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7x", 1, false, "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(S::cleanOneLineReply(row.text, row.maximum, row.strip), row.expected) << row.text;
}

// --- The tools list ------------------------------------------------------------------------------

TEST(AssistantSuggesterTest, ToolsRanGivesOneLinePerToolCall)
{
    // Ten blocks give eight lines, because the text and the tool result are no calls. The ids play
    // no part in the lines. The first command holds escaped quotes, a double blank and a line
    // break, so it exercises the JSON decoding and the compacting together.
    const std::vector<ContentBlock> content = {
        ContentBlock::text("Looking."),
        ContentBlock::toolUse("1", "Bash", JSONValue::parse(R"({"command":"git commit -m \"fix: the \\\"parser\\\"\"  &&\n  git push"})")),
        ContentBlock::toolUse("2", "Edit", JSONValue::parse(R"({"file_path":"/src/app/Parser.cpp","old_string":"a"})")),
        ContentBlock::toolUse("3", "Read", JSONValue::parse(R"({"path":"docs/"})")),
        ContentBlock::toolUse("4", "NotebookEdit", JSONValue::parse(R"({"notebook_path":"/n/analysis.ipynb"})")),
        ContentBlock::toolUse("5", "Grep", JSONValue::parse("{\"pattern\":\"" + repeated("x", 200) + "\"}")),
        ContentBlock::toolUse("6", "TodoWrite", JSONValue::parse(R"({"todos":[]})")),
        ContentBlock::toolUse("7", "Bash", JSONValue::parse(R"({"command":42})")),
        ContentBlock::toolUse("8", "mcp__tamb__suggest_task", JSONValue::parse(R"({"title":"Clean up"})")),
        ContentBlock::toolResult("1", "ok", false),
    };
    // Stands in for the caller's naming of its own tools. Returning nothing hands the call back to
    // the general wording, so this callback must decline the names it does not know.
    const S::AgentToolLine agentLine = [](const std::string &name, const JSONValue &input) -> std::optional<std::string> {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (name.rfind("mcp__tamb__", 0) != 0) return std::nullopt;
        // The prefix is 11 characters long, so `mcp__tamb__suggest_task` leaves `suggest_task`. A
        // missing title gives an empty string, not a failure.
        return "Tamb " + name.substr(11) + " " + input.string("title").value_or("");
    };
    EXPECT_EQ(S::toolsRan(content, agentLine),
              (std::vector<std::string>{"Bash: git commit -m \xE2\x80\xA6 && git push", "Edit: Parser.cpp", "Read: docs",
                                        "NotebookEdit: analysis.ipynb", "Grep: " + repeated("x", 160), "TodoWrite", "Bash",
                                        "Tamb suggest_task Clean up"}));
}

TEST(AssistantSuggesterTest, LongCommandsAreCutAndNameTheGitStepsTheyHide)
{
    // A quoted message collapses to an ellipsis; quotes of both kinds.
    EXPECT_EQ(S::detail::compactCommand("git commit -m 'a message' --author \"me <m@x>\""), "git commit -m \xE2\x80\xA6 --author \xE2\x80\xA6");
    // 5 + 40 × 5 = 205 characters, so whatever is appended lies behind the cut at 160. The hidden
    // steps are then named in brackets in the order they appear.
    const std::string padding = "echo " + repeated("word ", 40);
    // Cut at 160 characters; the hidden part runs a git commit.
    EXPECT_EQ(S::detail::compactCommand(padding + "&& git commit -am wip && git push"),
              padding.substr(0, 160) + "\xE2\x80\xA6 [git commit, git push]");
    // A git step already in the kept part is not repeated.
    const std::string shown = "git push && " + padding + " && git push --force";
    // The hidden `git push --force` is the same verb as the `git push` in view, so no bracket
    // follows. The padding's closing blank makes a double blank at the join, but that sits past
    // character 160 and cannot show in the expected text.
    EXPECT_EQ(S::detail::compactCommand(shown), shown.substr(0, 160) + "\xE2\x80\xA6");
    // The program name and the verb match in either case, options between them are skipped, and
    // verbs come out in lower case. The second `commit` adds nothing: the list holds each verb
    // once, at its first place.
    EXPECT_EQ(S::detail::gitVerbs("GIT --no-pager Commit && git  -p log; git commit"), (std::vector<std::string>{"commit", "log"}));
    // A short plain command is its own compact form; blanks of other kinds
    // and runs of them become one blank.
    for (const char *plain : {"ls -la src", "make -j3 test", "x"}) EXPECT_EQ(S::detail::compactCommand(plain), plain);
    EXPECT_EQ(S::detail::compactCommand("make\ttest"), "make test");
    // Inside the text a run of blanks shrinks to one, but at the ends it goes entirely.
    EXPECT_EQ(S::detail::compactCommand("make  test "), "make test");
    EXPECT_EQ(S::detail::compactCommand(" make"), "make");
    // Quoted parts of a short command, double quotes first, each become an
    // ellipsis; an unclosed quote stays, and so do the blanks it holds.
    const std::string dots = "\xE2\x80\xA6";
    // The order of the two passes decides the third row: the double quotes pair up first, from
    // inside `it"s` to the one before `x`, and swallow the single quote between them. What is left
    // has one single quote and one double quote, neither with a partner. In the second row the
    // nested quotes vanish with the outer ones. An empty pair becomes an ellipsis as well, and an
    // escaped double quote does not end its string.
    const std::vector<std::pair<std::string, std::string>> quoted{
        {"grep -n 'offset' src/module_7.ts", "grep -n " + dots + " src/module_7.ts"},
        {R"(echo "a 'b' c" 'd "e"')", "echo " + dots + " " + dots},
        {R"(echo 'it"s' "x")", "echo 'it" + dots + "x\""},
        {"echo \"open  ended", "echo \"open ended"},
        {"a  ''  b ' c", "a " + dots + " b ' c"},
        {"  'x'  ", dots},
        {R"(say "a\"b" c)", "say " + dots + " c"},
    };
    for (const auto &[command, compact] : quoted) EXPECT_EQ(S::detail::compactCommand(command), compact) << command;
    // A command of megabytes is read as its first 64 KB: a git step past them is not looked for.
    const std::string huge = "echo " + repeated("word ", int(S::detail::commandBytes / 5));
    EXPECT_EQ(S::detail::compactCommand(huge + " && git commit -am wip"), huge.substr(0, 160) + "\xE2\x80\xA6");
    // The same step placed after 30000 bytes is within reach: hidden by the cut at 160, but still
    // named.
    EXPECT_EQ(S::detail::compactCommand(huge.substr(0, 30000) + " && git commit -am wip"), huge.substr(0, 160) + "\xE2\x80\xA6 [git commit]");
}

TEST(AssistantSuggesterTest, ToolsTextKeepsEarlierShippingStepsAndTheLastTwenty)
{
    EXPECT_EQ(S::detail::toolsText({}), "(none)");
    std::vector<std::string> tools;
    // Of 25 entries the last twenty are numbers 6 to 25. Number 3 is older but is a git commit, so
    // it is carried in front of them; 1, 2, 4 and 5 are plain reads and drop out. If the commit
    // were lost, the model could be led to propose it again.
    for (int i = 1; i <= 25; ++i) tools.push_back(i == 3 ? "Bash: git commit -m \xE2\x80\xA6" : "Read: f" + std::to_string(i));
    std::string expected = "Bash: git commit -m \xE2\x80\xA6";
    for (int i = 6; i <= 25; ++i) expected += " \xC2\xB7 Read: f" + std::to_string(i);
    EXPECT_EQ(S::detail::toolsText(tools), expected);
}

// --- The repository line ---------------------------------------------------------------------------

TEST(AssistantSuggesterTest, RepositoryLineSpeaksForGit)
{
    // The line counts the commits in the tool log and takes them from the number ahead to find the
    // older ones.
    const std::vector<std::string> oneCommit = {"Bash: git commit -m \xE2\x80\xA6"};
    struct Row {
        S::RepositoryState state;
        std::vector<std::string> tools;
        std::optional<std::string> expected;
    };
    // The state's fields are, in order, whether there are uncommitted changes, how many commits
    // the branch is ahead, and whether it lacks an upstream. Three ahead with one commit logged
    // leaves 3 - 1 = 2 from before the turn, and one ahead with one logged leaves none, which
    // changes the sentence. An unknown working tree gives no line at all, even with four commits
    // ahead. Each line ends in a line break because the prompt appends it as it is.
    const std::vector<Row> rows = {
        {{false, 3, false}, oneCommit,
         "Repo: working tree clean \xE2\x80\x94 nothing uncommitted; the branch is 3 commits ahead of its upstream, 2 of them from "
         "before this turn \xE2\x80\x94 the user pushes rarely, so pushing is not a next step.\n"},
        {{true, 0, true}, {}, "Repo: the working tree has uncommitted changes; the branch has no upstream yet.\n"},
        {{std::nullopt, 4, false}, {}, std::nullopt},
        {{false, 0, false}, {}, "Repo: working tree clean \xE2\x80\x94 nothing uncommitted; nothing to push.\n"},
        {{false, 1, false}, oneCommit, "Repo: working tree clean \xE2\x80\x94 nothing uncommitted; the branch has 1 unpushed commit, all from this turn.\n"},
        {{true, 2, false}, {oneCommit[0], oneCommit[0]},
         "Repo: the working tree has uncommitted changes; the branch has 2 unpushed commits, all from this turn.\n"},
        {{false, 2, false}, {}, "Repo: working tree clean \xE2\x80\x94 nothing uncommitted; the branch is 2 commits ahead of its upstream, 2 of "
                                "them from before this turn \xE2\x80\x94 the user pushes rarely, so pushing is not a next step.\n"},
    };
    for (const Row &row : rows) EXPECT_EQ(S::detail::repositoryLine(row.state, row.tools), row.expected);
}

// --- The closing report -----------------------------------------------------------------------------

TEST(AssistantSuggesterTest, ClosingReportKeepsBothEndsOfALongReply)
{
    // 2000 characters is the most that passes whole, and the blanks around the text are trimmed
    // before it is measured.
    const std::string exact = repeated("a", 2000);
    EXPECT_EQ(S::detail::closingReport("", "  " + exact + "\n"), exact);
    // The closing text wins over the whole reply.
    EXPECT_EQ(S::detail::closingReport("the end", "everything"), "the end");

    // One character over the limit: the first 600 and the last 1400 stay, and the single "m"
    // between them gives way to the marker. The result has 2005 characters, so the limit holds for
    // the text kept, not for the marker.
    const std::string longer = repeated("h", 600) + "m" + repeated("t", 1400);
    EXPECT_EQ(S::detail::closingReport("", longer), repeated("h", 600) + "\n[\xE2\x80\xA6]\n" + repeated("t", 1400));
}

TEST(AssistantSuggesterTest, ClosingReportCarriesTheLastOpenOfferOfTheMiddle)
{
    // Both paragraphs are open offers, but only the later one may be quoted. It is longer than 300
    // characters, so its own end is kept behind an ellipsis; that end holds the words that make it
    // an offer.
    const std::string question = "Should I also migrate the old configs?";
    const std::string offer = "I left the flaky test alone. " + repeated("z", 400) + " want me to quarantine it";
    const std::string middle = repeated("m", 100) + "\n\n" + question + "\n\n  " + offer + "  \n\n" + repeated("n", 100);
    const std::string reply = repeated("h", 600) + middle + repeated("t", 1400);
    const std::string offerTail = offer.substr(offer.size() - 300);
    const std::string note = "(an offer it made earlier and never closed: \xE2\x80\xA6" + offerTail + ")\n[\xE2\x80\xA6]\n";
    // Counted in characters, because an ellipsis is one character but three bytes; the byte length
    // would make the expected tail too short. The note is paid for out of the 1400 characters of
    // the tail, so quoting an offer does not lengthen the report.
    const int64_t noteLength = graphemeCount(note);
    EXPECT_EQ(S::detail::closingReport("", reply),
              repeated("h", 600) + "\n[\xE2\x80\xA6]\n" + note + repeated("t", int(1400 - noteLength)));
}

// A reply of megabytes is read as its first 64 KB and its last 192 KB: an
// offer in the part between is not looked for, one in the last part is.
TEST(AssistantSuggesterTest, AHugeReplyIsReadAtItsEnds)
{
    const std::string question = "Should I also migrate the old configs?";
    // 41 bytes × 10000 is 410000 bytes, more than the head and tail that are read put together.
    // One copy on either side of the question therefore puts it out of reach of both.
    const std::string filler = repeated("Plain words that settle nothing at all.\n\n", 10000);
    const std::string lost = repeated("h", 600) + filler + question + "\n\n" + filler + repeated("t", 1400);
    // Without this the test could pass for the wrong reason: a reply short enough to be read whole
    // has no part between the two ends.
    ASSERT_GT(lost.size(), S::detail::replyHeadBytes + S::detail::replyTailBytes);
    EXPECT_EQ(S::detail::closingReport("", lost).find(question), std::string::npos);
    // The 5000 letters keep the question out of the last 1400 characters, so it can turn up in the
    // report only by being found as an offer.
    const std::string kept = repeated("h", 600) + filler + filler + question + "\n\n" + repeated("n", 5000) + repeated("t", 1400);
    EXPECT_NE(S::detail::closingReport("", kept).find(question), std::string::npos);
}

TEST(AssistantSuggesterTest, PromptEndsWithTheExchangeAndTheRepositoryLine)
{
    S::Inputs inputs;
    // The blanks at both ends are trimmed and the text is expected to count for 2000 of its 2100
    // characters.
    inputs.userText = "  " + repeated("u", 2100) + " ";
    inputs.tools = {"Edit: a.cpp"};
    inputs.repository = {true, 0, true};
    const std::string prompt = S::detail::prompt(inputs, "Done.");
    const std::string tail = repeated("u", 2000) + "\nAssistant: Done.\nTools it ran this turn: Edit: a.cpp\n"
                             "Repo: the working tree has uncommitted changes; the branch has no upstream yet.\n";
    // Guards the subtraction below: the sizes are unsigned, so a shorter prompt would wrap to a
    // huge position and `substr` would throw instead of the test failing cleanly.
    ASSERT_GT(prompt.size(), tail.size());
    EXPECT_EQ(prompt.substr(prompt.size() - tail.size()), tail);
    // The instructions quote the very words that the closing report puts before an earlier offer.
    // The two wordings have to change together, or the model is told about a note it does not see.
    EXPECT_NE(prompt.find("\"an offer it made earlier and never closed\""), std::string::npos);
    EXPECT_NE(prompt.find("Now the real exchange \xE2\x80\x94 reply with the two lines:\nUser: " + repeated("u", 2000)), std::string::npos);
    // A default state means an unknown working tree, so the tools line becomes the end of the
    // prompt.
    inputs.repository = {};
    const std::string withoutGit = S::detail::prompt(inputs, "Done.");
    const std::string lastLine = "\nTools it ran this turn: Edit: a.cpp\n";
    EXPECT_EQ(withoutGit.substr(withoutGit.size() - lastLine.size()), lastLine);
}

// --- Parsing and unwrapping ----------------------------------------------------------------------------

TEST(AssistantSuggesterTest, ParsingReadsTheTwoLabelledLines)
{
    using S::detail::NextMove;
    struct Row {
        std::string reply;
        S::detail::ParsedReply expected;
    };
    // Labels match in either case and with loose blanks, and bold marks or backticks around label
    // and value are dropped. The first suggestion wins over a later one. A reply with no label at
    // all is taken whole as the suggestion, with the mover unknown; a label without a value gives
    // an empty text, not that fallback.
    const std::vector<Row> rows = {
        {"NEXT MOVE: assistant\nSUGGESTION: run the tests please", {NextMove::Assistant, "run the tests please"}},
        {"NEXT MOVE: user\nSUGGESTION: push it", {NextMove::User, "push it"}},
        {"**Next move:** `user`\n\n**Suggestion:**", {NextMove::User, ""}},
        {"NEXT MOVE: assistant", {NextMove::Assistant, ""}},
        {"NEXT MOVE: maybe\nSUGGESTION: a\nSUGGESTION: b", {NextMove::Unknown, "a"}},
        {"commit it please", {NextMove::Unknown, "commit it please"}},
        {"  next   move : User\nsuggestion:__ship it__", {NextMove::User, "ship it"}},
    };
    for (const Row &row : rows) EXPECT_EQ(S::detail::parseReply(row.reply), row.expected) << row.reply;
}

TEST(AssistantSuggesterTest, UnwrappingDropsTagsAndLabels)
{
    // A tag comes off only when the closing one has the same name, in either case; `answer` closed
    // by `result` stays as it is. Labels are looked for after the tag, then quotes, as with
    // "Suggested reply:" inside the answer tag. Nothing inside gives no value.
    EXPECT_EQ(S::detail::unwrap("<suggestion>\n  run it please \n</suggestion>"), "run it please");
    EXPECT_EQ(S::detail::unwrap("<Answer>Suggested reply: go ahead</answer>"), "go ahead");
    EXPECT_EQ(S::detail::unwrap("<answer>go</result>"), "<answer>go</result>");
    EXPECT_EQ(S::detail::unwrap("Reply: \"merge it\""), "merge it");
    EXPECT_EQ(S::detail::unwrap("<output></output>"), std::nullopt);
}

// --- Vetting ----------------------------------------------------------------------------------------------

struct VetRow {
    // Becomes part of the test's name, so it must be unique in its table and hold only letters and
    // digits; no blanks or dashes.
    const char *name;
    std::string subject;
    // The assistant's reply that the suggestion is judged against, not the model's answer.
    std::string reply;
    std::vector<std::string> tools;
    S::RepositoryState repository;
    // No value means that the suggestion passes every rule.
    std::optional<Rejection> expected;
};

class VettingTest : public ::testing::TestWithParam<VetRow> {};

// The order of the rules is part of what is tested. The row of thirteen words also has 172
// characters, yet must be refused for its words. The push after a logged push has one older
// commit, which alone would make git the reason, yet the tool log must speak first. Moving a rule
// can change the reason shown even when the suggestion is refused either way.
TEST_P(VettingTest, FirstRuleThatFiresGivesTheReason)
{
    const VetRow &row = GetParam();
    EXPECT_EQ(S::detail::vet(row.subject, row.reply, row.tools, row.repository), row.expected);
}

// Holds no question, offer, negation or report of a finished step, so in the rows that use it the
// rule under test is the one that fires.
const std::string kPlainReply = "I changed the parser.";
// An edit in the log shows that the turn changed something, which keeps the changed-nothing rule
// quiet.
const std::vector<std::string> kEdit = {"Edit: parser.cpp"};

// Many rows come in pairs that differ in one fact: "committed" against "not yet committed", a read
// against an edit. For a push, two commits ahead with one logged leaves an older one and is
// refused, while one ahead with one logged leaves 1 - 1 = 0 and passes. A known git state also
// outranks the reply's words: "Nothing to commit here" does not stop a commit while the tree has
// changes. "commit it" passes on a clean tree because the reply closes with a question.
INSTANTIATE_TEST_SUITE_P(
    Rules, VettingTest,
    ::testing::Values(
        VetRow{"OneWordInTheSetPasses", "yes", kPlainReply, kEdit, {}, std::nullopt},
        VetRow{"OneWordOutsideTheSet", "refactor", kPlainReply, kEdit, {}, Rejection::TooFewWords},
        VetRow{"SlashCommandPasses", "/compact", kPlainReply, kEdit, {}, std::nullopt},
        VetRow{"OneWordAfterAQuestion", "refactor", "Shall I go on?", kEdit, {}, std::nullopt},
        VetRow{"OneWordAfterAnOffer", "refactor", "I can rename it too if you want me to", kEdit, {}, std::nullopt},
        VetRow{"ThirteenWordsEvenWhenLong", repeated("wordy ", 12) + repeated("x", 100), kPlainReply, kEdit, {}, Rejection::TooManyWords},
        VetRow{"HundredCharacters", "please " + repeated("x", 93), kPlainReply, kEdit, {}, Rejection::TooLong},
        VetRow{"TwoSentences", "Fix it. Then push", kPlainReply, kEdit, {}, Rejection::MultipleSentences},
        VetRow{"Bold", "fix the **parser**", kPlainReply, kEdit, {}, Rejection::Formatting},
        VetRow{"Parenthesised", "(fix the parser)", kPlainReply, kEdit, {}, Rejection::MetaWrapped},
        VetRow{"Bracketed", "[fix the parser]", kPlainReply, kEdit, {}, Rejection::MetaWrapped},
        VetRow{"Label", "Next: fix the parser", kPlainReply, kEdit, {}, Rejection::StrayLabel},
        VetRow{"NothingToSuggest", "no suggestion here", kPlainReply, kEdit, {}, Rejection::SaysNothingToSuggest},
        VetRow{"Thanks", "thanks, that works", kPlainReply, kEdit, {}, Rejection::Evaluative},
        VetRow{"CapitalisedLetMe", "Let me check the logs", kPlainReply, kEdit, {}, Rejection::AssistantVoice},
        VetRow{"OwnFraming", "fix it if you like", kPlainReply, kEdit, {}, Rejection::AssistantsOwnFraming},
        VetRow{"CutOff", "finish your thought please", kPlainReply, kEdit, {}, Rejection::SaysTurnWasCutOff},
        VetRow{"CommitAfterCommitted", "commit it please", "All done and committed.", kEdit, {}, Rejection::ReplySaysItsDone},
        VetRow{"CommitAfterNotCommitted", "commit it please", "The fix is in, not yet committed.", kEdit, {}, std::nullopt},
        VetRow{"CommitInTheToolLog", "commit it please", kPlainReply, {"Bash: git --no-pager commit -m \xE2\x80\xA6"}, {},
               Rejection::ToolLogSaysItRan},
        VetRow{"CommitOnACleanTree", "commit it please", kPlainReply, kEdit, {false, 0, false}, Rejection::GitSaysNothingToDo},
        VetRow{"CommitWithTreeUnknown", "commit it please", kPlainReply, kEdit, {}, std::nullopt},
        VetRow{"PushWithoutUpstream", "push it please", kPlainReply, kEdit, {false, 0, true}, std::nullopt},
        VetRow{"PushWithAnOlderCommit", "push it please", kPlainReply, {"Bash: git commit -m \xE2\x80\xA6"}, {false, 2, false},
               Rejection::GitSaysNothingToDo},
        VetRow{"PushWithAnOlderCommitLoggedOtherwise", "push it please", kPlainReply, {"Bash: make"}, {false, 2, false},
               Rejection::GitSaysNothingToDo},
        VetRow{"PushWithOnlyThisTurnsCommit", "push it please", "Done.", {"Edit: a", "Bash: make && git commit -m \xE2\x80\xA6"},
               {false, 1, false}, std::nullopt},
        VetRow{"PushAfterAPushInTheToolLog", "push it please", "Done.", {"Bash: git push -u origin main"}, {false, 1, false},
               Rejection::ToolLogSaysItRan},
        VetRow{"PushWhenDirtyAndUpToDate", "push it please", kPlainReply, kEdit, {true, 0, false}, std::nullopt},
        VetRow{"PushWhenCleanAndUpToDate", "push it please", kPlainReply, kEdit, {false, 0, false}, Rejection::GitSaysNothingToDo},
        VetRow{"DeployAfterDeployed", "deploy it now", "It is deployed to staging.", kEdit, {}, Rejection::ReplySaysItsDone},
        VetRow{"DeployAfterNeverDeployed", "deploy it now", "I have never deployed this.", kEdit, {}, std::nullopt},
        VetRow{"RunTestsAfterNoChanges", "run the tests please", "No changes were needed; the code is already correct.",
               {"Read: a.cpp"}, {}, Rejection::TurnChangedNothing},
        VetRow{"RunTestsAfterAnEdit", "run the tests please", "No changes were needed elsewhere.", kEdit, {}, std::nullopt},
        VetRow{"RunTestsAfterABashWrite", "run the tests please", "Nothing to change.", {"Bash: sed -i s/a/b/ f"}, {}, std::nullopt},
        VetRow{"RunTestsAfterGitRestore", "run the tests please", "Nothing to change.", {"Bash: git restore f"}, {}, std::nullopt},
        VetRow{"CommitWithGitKnownSkipsChangedNothing", "commit the docs please", "Nothing to commit here.", {"Read: a"},
               {true, 0, false}, std::nullopt},
        VetRow{"CheckHandedOver", "check the button please", "I can't verify the click; please test it by hand.", kEdit, {},
               Rejection::CheckHandedToUser},
        VetRow{"ImplementAfterVerified", "implement it please", "Verified: the tests pass.", kEdit, {}, Rejection::ReadsAsAlreadyVerified},
        VetRow{"QuestionLetsTwoWordsThrough", "commit it", "Committed. Want me to add tests?", kEdit, {false, 0, false}, std::nullopt},
        VetRow{"PlainGoodSuggestion", "rename the helper too please", kPlainReply, kEdit, {true, 0, false}, std::nullopt}),
    [](const ::testing::TestParamInfo<VetRow> &info) { return std::string(info.param.name); });

TEST(AssistantSuggesterTest, AReplyReportsAVerbDoneOnlyWithoutANegationBeforeIt)
{
    EXPECT_TRUE(S::detail::reportsDone("i committed it.", "commit"));
    EXPECT_FALSE(S::detail::reportsDone("i have not committed it.", "commit"));
    // The negation counts only within its own sentence, so the second "committed" stands. Looking
    // at the first match alone would miss it.
    EXPECT_TRUE(S::detail::reportsDone("i have not committed it. later i committed the docs", "commit"));
    EXPECT_TRUE(S::detail::reportsDone("pushed.", "push"));
    // Only the past form counts as a report; "pushes" describes what something does.
    EXPECT_FALSE(S::detail::reportsDone("pushes", "push"));
}

// A reply built to make a rule backtrack cannot hang the chat: the match
// gives up at its limit and the rule does not fire.
TEST(AssistantSuggesterTest, HostileRepliesStayFast)
{
    const std::string reply = repeated("a real click ", 3000) + repeated("x", 50000);
    // A steady clock cannot jump when the system time is set. The limit covers both calls
    // together, and their results are dropped because only the time matters here.
    const auto start = std::chrono::steady_clock::now();
    (void)S::detail::vet("check the click please", reply, {}, {});
    (void)S::detail::reportsDone(repeated("not ", 5000) + "committed", "commit");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// A long ordinary reply stays well inside the match limit: its rules fire.
TEST(AssistantSuggesterTest, LongOrdinaryRepliesStillMatch)
{
    // About 102000 characters come before the one sentence that decides, so the match has to get
    // through them without reaching its limit.
    const std::string reply = repeated("The parser reads every token of the header, one line after another. ", 1500)
                              + "No changes were needed; the code is already correct.";
    EXPECT_EQ(S::detail::vet("run the tests please", reply, {"Read: a.cpp"}, {}), Rejection::TurnChangedNothing);
    EXPECT_TRUE(S::detail::reportsDone(reply + " Then I committed it.", "commit"));
}

// --- The rounds ------------------------------------------------------------------------------------------------

// A completion function that plays scripted answers and logs its labels.
struct ScriptedModel {
    // Played from the front, one per call. When they run out the call reports a failure, so an
    // unexpected extra call shows up in the labels and the verdict instead of crashing.
    std::deque<CompletionOutcome> answers;
    std::vector<std::string> labels;
    std::vector<std::string> prompts;
    S::CompletionFunction function()
    {
        // Captures `this`, so the model must outlive the function and stay where it is. The answer
        // is given before the call returns, which is why these tests can look at results right
        // after `suggest`.
        return [this](const std::string &prompt, const std::string &label, std::function<void(CompletionOutcome)> done) {
            labels.push_back(label);
            prompts.push_back(prompt);
            CompletionOutcome next = answers.empty() ? CompletionOutcome::failed() : answers.front();
            // The queue moves on before `done` runs, because `done` may start the retry and enter
            // this function again; otherwise the retry would get the first answer twice.
            if (!answers.empty()) answers.pop_front();
            done(next);
        };
    }
};

struct RoundsRow {
    const char *name;
    std::vector<CompletionOutcome> answers;
    // Absent when no suggestion is shown; the verdict then tells why.
    std::optional<std::string> text;
    std::string verdict;
    // The labels of the calls in order, which also fixes how many rounds took place.
    std::vector<std::string> labels;
};

class RoundsTest : public ::testing::TestWithParam<RoundsRow> {};

// Inputs that let any sensible suggestion through: a plain reply, one edit and no git state, so a
// refusal comes from the suggestion itself.
S::Inputs plainInputs()
{
    S::Inputs inputs;
    inputs.userText = "fix the parser";
    inputs.replyText = "I changed the parser.";
    inputs.closingText = "I changed the parser.";
    inputs.tools = {"Edit: parser.cpp"};
    return inputs;
}

TEST_P(RoundsTest, EndsWithItsVerdict)
{
    const RoundsRow &row = GetParam();
    ScriptedModel model;
    model.answers.assign(row.answers.begin(), row.answers.end());
    // The outer level tells whether the callback ran, the inner one whether it brought a result.
    // Assigning an empty result still fills the outer level, so the two cases stay apart.
    std::optional<std::optional<S::Suggestion>> result;
    int calls = 0;
    S::suggest(plainInputs(), model.function(), [] { return false; }, [&](std::optional<S::Suggestion> got) {
        ++calls;
        result = got;
    });
    ASSERT_EQ(calls, 1);
    // A refused or failed run still brings a result, with a verdict and no text. An empty one is
    // left for a turn with nothing to predict from and for a cancelled task.
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->text, row.text);
    EXPECT_EQ(S::verdictText((*result)->text, (*result)->verdict), row.verdict);
    EXPECT_EQ(model.labels, row.labels);
    // A retry asks the same question again; the reason for the refusal is not added to the prompt.
    if (model.prompts.size() == 2) {
        EXPECT_EQ(model.prompts[0], model.prompts[1]);
    }
}

const std::vector<std::string> kOneCall = {"suggestion"};
const std::vector<std::string> kTwoCalls = {"suggestion", "suggestion (retry)"};

// Only a refusal or a failed call leads to a second round; the user's move, a usage limit and an
// empty suggestion end at once. A second refusal replaces the first reason: thirteen words, then
// "thanks a lot", ends as evaluative. A second call that fails has no reason of its own, so the
// first one's stays: "please " and 95 letters make 102 characters, and the verdict reads "call
// failed (too long)".
INSTANTIATE_TEST_SUITE_P(
    Suggest, RoundsTest,
    ::testing::Values(
        RoundsRow{"Suggested", {CompletionOutcome::reply("NEXT MOVE: assistant\nSUGGESTION: rename the helper too please")},
                  "rename the helper too please", "first: rename the helper too please", kOneCall},
        RoundsRow{"UsersMoveWhateverTheSuggestionSays", {CompletionOutcome::reply("NEXT MOVE: user\nSUGGESTION: rename it please")},
                  std::nullopt, "first: user's move", kOneCall},
        RoundsRow{"UsageLimitEndsAtOnce", {CompletionOutcome::usageLimited()}, std::nullopt, "first: usage limit reached", kOneCall},
        RoundsRow{"EmptyMarker", {CompletionOutcome::reply("SUGGESTION: (none)")}, std::nullopt, "first: nothing to suggest", kOneCall},
        RoundsRow{"EmptySuggestionLine", {CompletionOutcome::reply("NEXT MOVE: assistant\nSUGGESTION:")}, std::nullopt,
                  "first: nothing to suggest", kOneCall},
        RoundsRow{"WrappedOneLineIsVettedWhole", {CompletionOutcome::reply("<suggestion>rename the helper please</suggestion>")},
                  "rename the helper please", "first: rename the helper please", kOneCall},
        RoundsRow{"RejectedThenPassed", {CompletionOutcome::reply("refactor"), CompletionOutcome::reply("SUGGESTION: rename it please")},
                  "rename it please", "retry: rename it please", kTwoCalls},
        RoundsRow{"RejectedTwiceKeepsTheSecondReason",
                  {CompletionOutcome::reply("SUGGESTION: " + repeated("word ", 13)), CompletionOutcome::reply("SUGGESTION: thanks a lot")},
                  std::nullopt, "retry: rejected (evaluative)", kTwoCalls},
        RoundsRow{"TooLongThenCallFailed",
                  {CompletionOutcome::reply("SUGGESTION: please " + repeated("x", 95)), CompletionOutcome::failed()}, std::nullopt,
                  "retry: call failed (too long)", kTwoCalls},
        RoundsRow{"FailedTwice", {CompletionOutcome::failed(), CompletionOutcome::failed()}, std::nullopt, "retry: call failed",
                  kTwoCalls},
        RoundsRow{"FailedThenUsageLimit", {CompletionOutcome::failed(), CompletionOutcome::usageLimited()}, std::nullopt,
                  "retry: usage limit reached", kTwoCalls}),
    [](const ::testing::TestParamInfo<RoundsRow> &info) { return std::string(info.param.name); });

TEST(AssistantSuggesterTest, SuggestionIsCutToNinetyCharacters)
{
    ScriptedModel model;
    // 98 characters in eleven words passes every rule and is cut to 90.
    const std::string text = repeated("abcdefgh ", 10) + "abcdefgh";
    model.answers.push_back(CompletionOutcome::reply("SUGGESTION: " + text));
    std::optional<S::Suggestion> result;
    S::suggest(plainInputs(), model.function(), [] { return false; }, [&](std::optional<S::Suggestion> got) { result = got; });
    ASSERT_TRUE(result);
    // Character 90 is the blank after the tenth word (10 × 9), so the text ends in a blank: the
    // cut is not trimmed afterwards. Vetting comes before the cut, or a suggestion of 102
    // characters would be shortened instead of refused.
    EXPECT_EQ(result->text, text.substr(0, 90));
}

TEST(AssistantSuggesterTest, NothingToPredictFromCallsNoModel)
{
    ScriptedModel model;
    S::Inputs inputs = plainInputs();
    // Both reply texts have to be blank for this; the user's text is still there but is not enough
    // on its own.
    inputs.replyText = "  \n";
    inputs.closingText.clear();
    int calls = 0;
    S::suggest(inputs, model.function(), [] { return false; }, [&](std::optional<S::Suggestion> got) {
        ++calls;
        EXPECT_FALSE(got);
    });
    // The callback runs even when no model is asked, so a caller waiting for it is released.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(model.labels.empty());
}

TEST(AssistantSuggesterTest, ACancelledTaskMakesNoRetry)
{
    ScriptedModel model;
    model.answers.push_back(CompletionOutcome::reply("refactor"));
    // Cancelled from the start, yet one call is expected: the flag is looked at once the answer is
    // in, before a retry. The refused answer would otherwise lead to a second round.
    bool cancelled = true;
    int calls = 0;
    S::suggest(plainInputs(), model.function(), [&] { return cancelled; }, [&](std::optional<S::Suggestion> got) {
        ++calls;
        EXPECT_FALSE(got);
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(model.labels, kOneCall);
}

TEST(AssistantSuggesterTest, AnAnswerThatComesLaterIsHandledThen)
{
    std::function<void(CompletionOutcome)> pending;
    std::optional<S::Suggestion> result;
    // The completion function only stores `done` and returns, so `suggest` ends before there is an
    // answer. The inputs are a temporary that is gone by then; whatever the later steps need must
    // be held by the callback.
    S::suggest(plainInputs(),
               [&](const std::string &, const std::string &, std::function<void(CompletionOutcome)> done) { pending = std::move(done); },
               [] { return false; }, [&](std::optional<S::Suggestion> got) { result = got; });
    ASSERT_TRUE(pending);
    EXPECT_FALSE(result);
    // Moved to a local first, so that a retry storing a new callback in `pending` could not
    // replace the function while it runs.
    auto answer = std::move(pending);
    answer(CompletionOutcome::reply("NEXT MOVE: assistant\nSUGGESTION: yes"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "yes");
}

} // namespace
} // namespace tamb
