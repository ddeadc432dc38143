#include "assistant/ui/transcript/AnsweredQuestion.h"
#include "assistant/ui/transcript/Finding.h"
#include "assistant/ui/side/PeerMessage.h"
#include "assistant/ui/transcript/TodoPlan.h"
#include "foundation/JSONValue.h"
#include "assistant/ui/transcript/tests/TranscriptTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using Status = TodoItem::Status;
using namespace transcript_testing;

TEST(TodoPlanTest, TodoWriteLists)
{
    // An empty list gives nullopt, not an empty vector. The plan reader's rule that an unusable
    // write leaves the earlier plan in force goes with this.
    EXPECT_EQ(todosFromTodoWrite(JSONValue::parse(R"({"todos":[]})")), std::nullopt);
    // An entry with no content, with empty content or that is no object is dropped; with none
    // left, the result is the same as for an empty list.
    EXPECT_EQ(todosFromTodoWrite(JSONValue::parse(R"({"todos":[{"status":"completed"},{"content":""},3]})")), std::nullopt);
    EXPECT_EQ(todosFromTodoWrite(JSONValue::parse(R"({"todos":"x"})")), std::nullopt);
    // Only the exact spelling "in_progress" counts. "inProgress", the number 7 and a missing
    // status all fall back to Pending, and the entry itself is kept.
    EXPECT_EQ(todosFromTodoWrite(JSONValue::parse(R"({"todos":[{"content":"a","status":"completed"},{"content":"b","status":"in_progress"},
                                                              {"content":"c","status":"inProgress"},{"content":"d","status":7},{"content":"e"}]})")),
              (std::vector<TodoItem>{{"a", Status::Completed}, {"b", Status::InProgress}, {"c", Status::Pending}, {"d", Status::Pending},
                                     {"e", Status::Pending}}));
}

// In the task case, calls and results pair by call id, not by position: c1's result comes before
// its call and still gives id 12. c2's result holds no number and c4 has no result, so neither
// makes an item. c3 has an id but no subject, hence "Task 3". Task 7 was never created here, yet
// its updates add it; its last status is not a known one, so Pending replaces Completed. Items
// stand in the order their ids first appear: 12, 3, 7.
TEST(TodoPlanTest, PlansOfATurn)
{
    // The second TodoWrite wins; an unusable one leaves the plan in force;
    // a turn with TodoWrite ignores its task tools.
    EXPECT_EQ(planFromToolUses({use("1", "TodoWrite", R"({"todos":[{"content":"first"}]})"),
                                use("2", "TodoWrite", R"({"todos":[{"content":"second"}]})"),
                                use("3", "TodoWrite", R"({"todos":[]})"),
                                use("4", "TaskUpdate", R"({"taskId":"9"})")}),
              (std::vector<TodoItem>{{"second", Status::Pending}}));
    // Tasks: ids from the creates' results, subjects, latest statuses.
    EXPECT_EQ(planFromToolUses({result("c1", "Task #12 created"),
                                use("c1", "TaskCreate", R"({"subject":"Write tests"})"),
                                use("c2", "TaskCreate", R"({"subject":"No id"})"),
                                result("c2", "created"),
                                use("c3", "TaskCreate", R"({})"),
                                result("c3", "Created task #3."),
                                use("u1", "TaskUpdate", R"({"taskId":"12","status":"in_progress"})"),
                                use("u2", "TaskUpdate", R"({"taskId":"7","status":"completed"})"),
                                use("u3", "TaskUpdate", R"({"taskId":"7","status":"deleted"})"),
                                use("u4", "TaskUpdate", R"({"taskId":"3","status":5})"),
                                use("c4", "TaskCreate", R"({"subject":"Orphan"})")}),
              (std::vector<TodoItem>{{"Write tests", Status::InProgress}, {"Task 3", Status::Pending}, {"Task 7", Status::Pending}}));
    // Tools that carry no plan give nullopt, which keeps "no plan" apart from a plan without
    // items.
    EXPECT_EQ(planFromToolUses({use("x", "Bash", "{}")}), std::nullopt);
}

TEST(FindingTest, ReadingFindings)
{
    const auto one = [](const char *json) { return Finding::fromJSON(JSONValue::parse(json)); };
    // The file, the summary and the failure scenario are all required, and the next line shows
    // that an empty string counts as missing.
    EXPECT_FALSE(one(R"({"file":"a.c","summary":"s"})"));
    EXPECT_FALSE(one(R"({"file":"a.c","summary":"s","failure_scenario":""})"));
    const auto finding = one(R"({"file":"a.c","summary":"s","failure_scenario":"f","line":12.9,"verdict":"confirmed","outcome":"no_change_needed","category":""})");
    // ASSERT, because the lines below dereference the optional.
    ASSERT_TRUE(finding);
    // The fraction is cut off, not rounded: 12.9 gives 12, not 13.
    EXPECT_EQ(finding->line, 12);
    // An unknown verdict spelling leaves the field unset and does not reject the finding; the
    // empty category below is treated alike.
    EXPECT_EQ(finding->verdict, std::nullopt);
    EXPECT_EQ(finding->outcome, Finding::Outcome::NoChangeNeeded);
    EXPECT_EQ(finding->category, std::nullopt);
    EXPECT_EQ(one(R"({"file":"a","summary":"s","failure_scenario":"f","line":"12"})")->line, std::nullopt);
    EXPECT_EQ(one(R"({"file":"a","summary":"s","failure_scenario":"f","line":true})")->line, std::nullopt);
    // Converting a double that the integer type can't hold is undefined in C++, so the range has
    // to be checked before the cast.
    EXPECT_EQ(one(R"({"file":"a","summary":"s","failure_scenario":"f","line":1e300})")->line, std::nullopt);
}

TEST(FindingTest, FindingsInText)
{
    const std::string valid = R"({"file":"a.c","summary":"s","failure_scenario":"f"})";
    const std::string text = "Intro\n```json\n[" + valid + ",{\"summary\":\"no file\"}," + valid + "]\n```\nOutro";
    const auto found = Finding::extract(text);
    ASSERT_TRUE(found);
    // The entry without a file is dropped and the two equal ones both stay, so duplicates are not
    // merged.
    EXPECT_EQ(found->findings.size(), 2u);
    EXPECT_EQ(text.substr(found->begin, 3), "```");
    // The range runs from the opening fence to just past the closing one; the line feed before
    // "Outro" stays outside it.
    EXPECT_EQ(found->end, text.find("\nOutro"));
    // A block of no valid finding, or of an object, is passed over.
    const std::string later = "```\n[{\"file\":\"x\"}]\n```\n```\n{\"a\":1}\n```\n```\n[" + valid + "]\n```";
    ASSERT_TRUE(Finding::extract(later));
    // rfind, because the first block opens with the same characters and find would return 0.
    EXPECT_EQ(Finding::extract(later)->begin, later.rfind("```\n["));
    // A whole text that is one array; a text that starts with a word is not parsed.
    const std::string whole = "  [" + valid + "]\n";
    // The range takes in the two leading spaces and the final line feed too, not just the array.
    EXPECT_EQ(Finding::extract(whole)->begin, 0u);
    EXPECT_EQ(Finding::extract(whole)->end, whole.size());
    EXPECT_FALSE(Finding::extract("Findings: [" + valid + "]"));
    EXPECT_FALSE(Finding::extract("```"));
}

TEST(AnsweredQuestionTest, Decoding)
{
    EXPECT_FALSE(AnsweredQuestion::decode(JSONValue::parse(R"({"questions":[]})"), "x"));
    EXPECT_FALSE(AnsweredQuestion::decode(JSONValue::parse(R"({"questions":"q"})"), "x"));
    const JSONValue input = JSONValue::parse(R"({"questions":[
        {"question":"Colour?","header":"Colour","multiSelect":true,"options":[{"label":"Red"},{"label":"Blue"},{"label":""}]},
        {"question":"Size?","options":[{"label":"Yes"},{"label":"Yes, always"}],"multiSelect":true},
        {"question":"Name?"},
        {"question":"Skipped?"},
        "not an object"],
        "answers":{"Name?":["Ann",3]}})");
    const auto questions =
        AnsweredQuestion::decode(input, std::string(R"(Answers: "Colour?"="Red, purple", "Size?"="Yes, always". "Name?"="ignored" Done.)"));
    ASSERT_TRUE(questions);
    // The element that is no object still takes a place, so indexes match those of the input
    // array.
    ASSERT_EQ(questions->size(), 5u);
    EXPECT_EQ((*questions)[0].header, "Colour");
    EXPECT_EQ((*questions)[0].chosen, (std::vector<std::string>{"Red", "purple"}));
    // "Yes" is also a label and a prefix of this answer; the longer label has to win, or the
    // answer would split into "Yes" and "always".
    EXPECT_EQ((*questions)[1].chosen, (std::vector<std::string>{"Yes, always"}));
    // The input's own answers go before the result text, so "ignored" is not used; the 3 in the
    // array is no string and is dropped.
    EXPECT_EQ((*questions)[2].chosen, (std::vector<std::string>{"Ann"}));
    EXPECT_TRUE((*questions)[3].chosen.empty());
    EXPECT_EQ((*questions)[4].question, "");
    // An answer holding quotes is read whole, up to the last quote before the next pair.
    const auto quoted = AnsweredQuestion::decode(JSONValue::parse(R"({"questions":[{"question":"Q"}]})"),
                                                 std::string(R"("Q"="say "hi" please". Thanks.)"));
    EXPECT_EQ((*quoted)[0].chosen, (std::vector<std::string>{R"(say "hi" please)"}));
}

// Question calls as the agent sends them and the results it gets back: who
// answered what, row by row.
TEST(AnsweredQuestionTest, CapturedCalls)
{
    // The outer vector has one entry per question, the inner one that question's answers. An
    // expected {{}} therefore means one question with no answer, not zero questions.
    struct Case {
        const char *name;
        const char *input;
        std::optional<std::string> result;
        std::vector<std::vector<std::string>> chosen;
    };
    const char *colours = R"({"questions":[{"question":"Colours?","multiSelect":true,"options":[{"label":"Red"},{"label":"Blue"}]}]})";
    const std::vector<Case> cases{
        {"an input answer beats the result and is never split",
         R"({"questions":[{"question":"Colours?","multiSelect":true,"options":[{"label":"Red"},{"label":"Blue"}]}],"answers":{"Colours?":"Red, Blue"}})",
         std::string(R"("Colours?"="Blue")"), {{"Red, Blue"}}},
        {"a single answer ends at its quote, before the closing sentence",
         R"({"questions":[{"question":"Which?","options":[{"label":"Blue"}]}]})",
         std::string(R"(User has answered your questions: "Which?"="Blue". You can now continue.)"), {{"Blue"}}},
        {"a multiple-choice answer splits at its labels, the rest a free answer", colours,
         std::string(R"("Colours?"="Red, Blue, something else")"), {{"Red", "Blue", "something else"}}},
        {"the longer label is tried first",
         R"({"questions":[{"question":"Again?","multiSelect":true,"options":[{"label":"Yes"},{"label":"Yes, always"}]}]})",
         std::string(R"("Again?"="Yes, always")"), {{"Yes, always"}}},
        {"no result: skipped", colours, std::nullopt, {{}}},
        {"a question the result does not name: skipped", colours, std::string(R"("Other?"="Red")"), {{}}},
        {"an element that is no object takes the answer keyed by the empty text", R"({"questions":[7],"answers":{"":"Seven"}})", std::nullopt,
         {{"Seven"}}},
        {"an empty multiple-choice answer is none", colours, std::string(R"("Colours?"="")"), {{}}},
    };
    for (const Case &test : cases) {
        // A row that fails to decode ends the test here, since the loop dereferences the optional;
        // a mere mismatch lets the later rows run.
        const auto questions = AnsweredQuestion::decode(JSONValue::parse(test.input), test.result);
        ASSERT_TRUE(questions) << test.name;
        std::vector<std::vector<std::string>> chosen;
        for (const AnsweredQuestion &question : *questions) chosen.push_back(question.chosen);
        EXPECT_EQ(chosen, test.chosen) << test.name;
    }
    EXPECT_FALSE(AnsweredQuestion::decode(JSONValue::parse(R"(["questions"])"), std::nullopt)) << "not an object";
    EXPECT_FALSE(AnsweredQuestion::decode(JSONValue::parse(R"({"answers":{}})"), std::nullopt)) << "no questions";
}

TEST(PeerMessageTest, SenderLabels)
{
    // The label is the socket's file name without its directory and ".sock". With no name after
    // "uds:", or without that prefix, the address comes back unchanged.
    EXPECT_EQ(PeerMessage::senderLabel("uds:/run/user/1000/review.sock"), "session review");
    EXPECT_EQ(PeerMessage::senderLabel("uds:"), "uds:");
    EXPECT_EQ(PeerMessage::senderLabel("chat-42"), "chat-42");
}

} // namespace
} // namespace tamb
