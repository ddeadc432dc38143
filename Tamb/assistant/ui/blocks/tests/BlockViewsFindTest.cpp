// Find in the block views: each view's pieces under stable IDs, and the
// views that draw their matches as chips.

#include "assistant/ui/blocks/tests/BlockViewsTestSupport.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

// One block view as the only row of a find target, under the key "row".
class OneBlockTarget final : public ProseFindTarget {
public:
    std::shared_ptr<AssistantBlockView> view;
    int repaints = 0;
    void matches(const ProseQuery &query, std::function<void(ProseFindAnswer)> done) override
    {
        ProseFindAnswer answer;
        const ProseMatcher matcher(query);
        for (const ProseSegment &segment : view->findSegments())
            for (const ProseRange &range : matcher.ranges(segment.text, 0, true)) answer.matches.push_back({"row", 0, segment.id, range});
        done(answer);
    }
    void repaintFindHighlights() override { ++repaints; }
    std::optional<std::string> selectedText() const override { return std::nullopt; }
};

std::vector<std::string> segmentIDs(const AssistantBlockView &view)
{
    std::vector<std::string> ids;
    for (const ProseSegment &segment : view.findSegments()) ids.push_back(segment.id + "=" + QString::fromStdU16String(segment.text).toStdString());
    return ids;
}

TEST(BlockFind, EachViewOffersItsPiecesUnderStableIDs)
{
    const std::vector<AnsweredQuestion> questions{{Uuid::random(), "Plan", "Which plan?", {"Fast", "Cheap"}}, {Uuid::random(), "", "Go?", {}}};
    EXPECT_EQ(segmentIDs(*viewOf(MessageBlock{MessageBlock::Item{DisplayItem{DisplayItem::Questions{questions}}}}, plainMessage())),
              (std::vector<std::string>{"q0.header=Plan", "q0.text=Which plan?", "q0.chip0=Fast", "q0.chip1=Cheap", "q1.text=Go?", "q1.chip0=Skipped"}));
    Finding finding;
    finding.file = "src/a.c";
    finding.line = 12;
    finding.summary = "Leaks the buffer";
    finding.failureScenario = "On early return";
    Finding bare;
    bare.file = "b.c";
    bare.summary = "Off by one";
    EXPECT_EQ(segmentIDs(*viewOf(MessageBlock{MessageBlock::FindingsBody{{finding, bare}}}, plainMessage())),
              (std::vector<std::string>{"f0.summary=Leaks the buffer", "f0.loc=src/a.c:12", "f0.scenario=On early return", "f1.summary=Off by one",
                                        "f1.loc=b.c"}));
    TurnFailure failure;
    failure.text = "The server went away";
    const auto failed = viewOf(MessageBlock{MessageBlock::Failure{failure}}, plainMessage());
    const auto ids = segmentIDs(*failed);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].rfind("head=", 0), 0u);
    EXPECT_EQ(ids[1], "prose0=The server went away");
    // A to-do plan is searched as the text it draws.
    TodoItem todo;
    todo.text = "Write greet";
    const std::vector<std::string> plan = segmentIDs(*viewOf(MessageBlock{MessageBlock::Item{DisplayItem{DisplayItem::Todos{{todo}}}}}, plainMessage()));
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].rfind("body=", 0), 0u) << plan[0];
    EXPECT_NE(plan[0].find("Write greet"), std::string::npos) << plan[0];
    // The plan's text is set at the body size + 2 (14 points under a body
    // of 12), and keeps 2 points above and below its lines.
    const double planHeight = viewOf(MessageBlock{MessageBlock::Item{DisplayItem{DisplayItem::Todos{{todo}}}}}, plainMessage())->height(400);
    EXPECT_DOUBLE_EQ(planHeight, std::ceil(RichTextLayout(todoListText({todo}, 12, {}), 400, false).height()) + 4);
    // A group's live step is searched as the group's line.
    const MessageBlock group{MessageBlock::Group{{DisplayItem{DisplayItem::Tool{"Bash", "Build it", std::nullopt, std::nullopt, false, true, nullptr}}}, 0}};
    EXPECT_EQ(segmentIDs(*viewOf(group, plainMessage())), (std::vector<std::string>{"group=Build it"}));
    WakeupNotice wakeup;
    wakeup.reason = "Check the build";
    const auto woke = segmentIDs(*viewOf(MessageBlock{MessageBlock::Wakeup{wakeup}}, plainMessage()));
    ASSERT_EQ(woke.size(), 2u);
    EXPECT_EQ(woke[1], "reason=Check the build");
}

// Paints a view found through an engine, and counts the pixels of the
// current chip and of the others.
struct ChipCount {
    int current = 0;
    int other = 0;
    double currentTop = 0; // the highest row of the current chip
    int black = 0;          // pure black: in the dark, only the current match's text
};

ChipCount paintedChips(const MessageBlock &block, const std::string &query, int steps, bool dark = false)
{
    auto engine = std::make_shared<ProseFindEngine>();
    auto target = std::make_shared<OneBlockTarget>();
    BlockViewContext context;
    context.dark = dark;
    context.open = AssistantOpenActions::defaults();
    context.find = {engine, "row"};
    BlockMotionStore motion;
    target->view = makeAssistantBlockView(block, plainMessage(), context, motion);
    engine->setTarget(target);
    if (!query.empty()) engine->search(query);
    for (int i = 0; i < steps; ++i) engine->step(1);
    const double height = target->view->height(500);
    QImage image(500, int(height), QImage::Format_ARGB32);
    image.fill(dark ? QColor(30, 30, 32) : QColor(Qt::white));
    QPainter painter(&image);
    target->view->paint(painter, QRectF(0, 0, 500, height), QRectF(0, 0, 500, height));
    painter.end();
    const QColor current = EditorPalette::findChipColor();
    ChipCount count;
    count.black = countPixels(image, [](QColor c) { return c == QColor(0, 0, 0); });
    count.current = countPixels(image, [&](QColor c) { return c == current; });
    for (int y = image.height() - 1; y >= 0; --y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == current) count.currentTop = y;
    // The quiet chip: a grey wash over white, no colour of its own.
    count.other = countPixels(image, [&](QColor c) { return c.red() == c.green() && c.green() == c.blue() && c.red() > 200 && c.red() < 245; });
    return count;
}

TEST(BlockFind, AnsweredQuestionsFailuresNoticesAndStepHeadersDrawTheirMatchesAsChips)
{
    const MessageBlock questions{MessageBlock::Item{DisplayItem{DisplayItem::Questions{{{Uuid::random(), "Plan", "Which plan now?", {"Plan B"}}}}}}};
    TurnFailure failure;
    failure.text = "The plan server lost the plan";
    PeerMessage peer;
    peer.text = "The plan is the plan";
    struct Case {
        const char *name;
        MessageBlock block;
        // A running step's shimmer veils its ink, so no pixel stays pure black.
        bool shimmers = false;
    };
    const std::vector<Case> cases{
        {"answered questions", questions},
        {"failure row", MessageBlock{MessageBlock::Failure{failure}}},
        {"peer notice", MessageBlock{MessageBlock::Peer{peer}}},
        {"step header", MessageBlock{MessageBlock::Item{DisplayItem{DisplayItem::Tool{"Bash", "Plan the plan", std::string("plan.txt"), std::nullopt,
                                                                                      false, false, nullptr}}}}},
        {"a group's live step", MessageBlock{MessageBlock::Group{{DisplayItem{DisplayItem::Tool{"Bash", "Plan the plan", std::nullopt, std::nullopt,
                                                                                                 false, true, nullptr}}},
                                                                 0}},
         true},
    };
    for (const Case &test : cases) {
        const ChipCount plain = paintedChips(test.block, "", 0);
        EXPECT_EQ(plain.current, 0) << test.name << ": no query, no chips";
        const ChipCount found = paintedChips(test.block, "plan", 0);
        EXPECT_GT(found.current, 20) << test.name << ": the current match on its chip";
        EXPECT_GT(found.other, plain.other + 20) << test.name << ": the other matches on quieter chips";
        // In the dark the text is light, but the current match reads dark on its chip.
        EXPECT_EQ(paintedChips(test.block, "", 0, true).black, 0) << test.name;
        if (!test.shimmers) { EXPECT_GT(paintedChips(test.block, "plan", 0, true).black, 5) << test.name; }
    }
    // A new search opens on the last match (the answer's chip, at the
    // bottom); a step past it wraps to the heading at the top.
    const ChipCount last = paintedChips(questions, "plan", 0), first = paintedChips(questions, "plan", 1);
    EXPECT_GT(first.current, 20);
    EXPECT_LT(first.currentTop + 10, last.currentTop);
}

} // namespace
} // namespace tamb
