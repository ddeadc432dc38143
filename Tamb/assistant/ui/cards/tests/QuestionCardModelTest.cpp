// Stepping through an agent's questions: picks, free answers, the primary
// button's title, wrap-around, restored progress and the answer record.

#include "assistant/ui/cards/QuestionCardModel.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// Drives QuestionCardModel without any widgets, through a fixed request of three questions and one
// with none. Picks and typed text change the current question's answer, while steps and advances
// change which question is current, so the order of calls in each test decides where an answer
// lands. The checks read the result back through the step returned, the button title, the index
// and the answer record.
AssistantQuestion question(std::string text, bool multi, std::vector<std::string> labels, std::string header = "")
{
    AssistantQuestion q;
    // The id is copied before the text is moved from. Both hold the same string, so the record's
    // keys below read as the question texts.
    q.id = text;
    q.text = std::move(text);
    q.header = std::move(header);
    q.multiSelect = multi;
    for (std::string &label : labels) q.options.push_back({label, label, std::nullopt});
    return q;
}

AssistantQuestionRequest threeQuestions()
{
    AssistantQuestionRequest request;
    request.id = "ask-1";
    // Single, multiple, single: the middle question can take several picks without moving on, and
    // the last can submit.
    request.questions = {question("Database?", false, {"Postgres", "SQLite"}), question("Features?", true, {"A", "B", "C"}),
                         question("Else?", false, {"No"})};
    return request;
}

TEST(QuestionCardModelTest, PicksTypedAnswersAndTheRecord)
{
    QuestionCardModel model(threeQuestions(), std::nullopt);
    EXPECT_EQ(model.primaryTitle(), "Skip");
    EXPECT_EQ(model.togglePick("SQLite"), QuestionCardModel::Step::Moved) << "a single choice answers and moves on";
    EXPECT_EQ(model.index(), 1);
    EXPECT_EQ(model.primaryTitle(), "Skip");
    // Picked as C then A, but recorded as A, C: the record follows the order of the options. B,
    // toggled twice, drops out, and the typed text comes last, trimmed.
    model.togglePick("C");
    model.togglePick("A");
    EXPECT_EQ(model.primaryTitle(), "Next");
    model.togglePick("B");
    model.togglePick("B");
    model.setOther(" x ");
    EXPECT_EQ(model.trimmedOther(), "x");
    EXPECT_EQ(model.advance(), QuestionCardModel::Step::Moved);
    EXPECT_EQ(model.primaryTitle(), "Submit");
    const auto record = model.answers();
    // Stops here on a wrong size, since at() below throws for a missing key.
    ASSERT_EQ(record.size(), 2u) << "the skipped last question has no entry";
    EXPECT_EQ(std::get<std::string>(record.at("Database?")), "SQLite");
    EXPECT_EQ(std::get<std::vector<std::string>>(record.at("Features?")), (std::vector<std::string>{"A", "C", "x"}));
    EXPECT_EQ(model.togglePick("No"), QuestionCardModel::Step::Submit) << "a single choice on the last question submits";
}

TEST(QuestionCardModelTest, SingleChoiceHoldsAPickOrTextNeverBoth)
{
    QuestionCardModel model(threeQuestions(), std::nullopt);
    model.stepBy(2);
    model.togglePick("No");
    model.setOther("maybe");
    EXPECT_FALSE(model.isPicked("No")) << "typing clears the pick";
    EXPECT_EQ(std::get<std::string>(model.answers().at("Else?")), "maybe");
    model.setOther("   ");
    EXPECT_FALSE(model.hasAnswer()) << "spaces alone are no answer";
    model.setOther("\n");
    EXPECT_TRUE(model.hasAnswer()) << "only spaces and tabs are trimmed";
    model.setOther("");
    EXPECT_EQ(model.togglePick("No"), QuestionCardModel::Step::Submit);
    EXPECT_EQ(model.otherText(), "") << "picking clears the text";
}

TEST(QuestionCardModelTest, SteppingWrapsAndProgressRestores)
{
    QuestionCardModel model(threeQuestions(), std::nullopt);
    model.stepBy(-1);
    EXPECT_EQ(model.index(), 2) << "back from the first is the last";
    model.stepBy(1);
    EXPECT_EQ(model.index(), 0) << "next from the last is the first";
    // A step may be longer than the list: 0 - 4 = -4, which wraps to 2 among three questions. A
    // bare % would give -1.
    model.stepBy(-4);
    EXPECT_EQ(model.index(), 2);
    model.goBack();
    EXPECT_EQ(model.index(), 1);
    // The question at index 1 takes several picks, so this one doesn't move on and the saved index
    // stays 1.
    model.togglePick("B");
    model.setMinimized(true);

    const AssistantQuestionProgress saved = model.progress();
    QuestionCardModel restored(threeQuestions(), saved);
    EXPECT_EQ(restored.index(), 1);
    EXPECT_TRUE(restored.isPicked("B"));
    EXPECT_TRUE(restored.minimized());

    AssistantQuestionProgress other = saved;
    other.requestID = "ask-2";
    EXPECT_EQ(QuestionCardModel(threeQuestions(), other).index(), 0) << "another request's progress is not taken";
    AssistantQuestionProgress wild = saved;
    wild.index = 9;
    // Clamped, not wrapped: 9 wrapped among three questions would give 0.
    EXPECT_EQ(QuestionCardModel(threeQuestions(), wild).index(), 2) << "a stored index is clamped";
    wild.index = -3;
    EXPECT_EQ(QuestionCardModel(threeQuestions(), wild).index(), 0);
}

TEST(QuestionCardModelTest, NoQuestionsOffersOnlySubmitWithAnEmptyRecord)
{
    AssistantQuestionRequest request;
    request.id = "empty";
    AssistantQuestionProgress stored;
    // The ids match, so the stored index of 4 isn't turned away as another request's; with no
    // questions it still has to come out as 0.
    stored.requestID = "empty";
    stored.index = 4;
    QuestionCardModel model(request, stored);
    EXPECT_EQ(model.index(), 0);
    EXPECT_EQ(model.current(), nullptr);
    EXPECT_EQ(model.primaryTitle(), "Submit");
    EXPECT_EQ(model.advance(), QuestionCardModel::Step::Submit);
    EXPECT_TRUE(model.answers().empty());
    // With no questions there is no count to wrap by and no answer to write to, so these calls
    // must simply do nothing.
    model.stepBy(1);
    model.setOther("x");
    EXPECT_EQ(model.togglePick("x"), QuestionCardModel::Step::Stayed);
    QuestionCardModel skipped(threeQuestions(), std::nullopt);
    skipped.advance();
    skipped.advance();
    EXPECT_TRUE(skipped.answers().empty()) << "every question skipped gives an empty record";
}

} // namespace
} // namespace tamb
