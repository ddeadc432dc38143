/*
 * Checks the bookkeeping that decides which parse of a text still counts, without parsing
 * anything: the tests call a ParseSchedule directly and read its answers. A rising generation
 * number runs through it, and raising it overtakes the reparse under way. Around that sit the
 * edits made behind a parse, the row whose reparse overran, and marks for work that waits to be
 * taken up once. Each test builds its own schedule, and the order of calls inside a test is what
 * it checks.
 */
#include "syntax/ParseSchedule.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;

namespace {

// Made-up addresses used purely as identities: the tests need two grammars that compare unequal,
// and neither pointer may be dereferenced.
const TSLanguage *const kGrammar = reinterpret_cast<const TSLanguage *>(0x10);
const TSLanguage *const kOtherGrammar = reinterpret_cast<const TSLanguage *>(0x20);

TEST(ParseSchedule, APrepareIsPendingUntilItsOwnParseLands)
{
    ParseSchedule schedule;
    const int64_t first = schedule.beginPrepare(120);
    EXPECT_EQ(schedule.generation(), first);
    EXPECT_EQ(schedule.pendingPrepare(), first);
    EXPECT_EQ(schedule.pendingPrepareLength(), 120);
    const int64_t second = schedule.beginPrepare(80);
    EXPECT_GT(second, first);
    schedule.prepareLanded(first);
    EXPECT_EQ(schedule.pendingPrepare(), second) << "an overtaken prepare's landing leaves the later one pending";
    schedule.prepareLanded(second);
    EXPECT_EQ(schedule.pendingPrepare(), std::nullopt);
    // Landing uses up no number, so the next generation follows directly on the second prepare's.
    EXPECT_EQ(schedule.raiseGeneration(), second + 1);
}

TEST(ParseSchedule, EditsBehindAParseAreKeptUpToTheMostAndThenLost)
{
    ParseSchedule schedule;
    schedule.recordEditBehindParse({1, 0, 1, {}});
    schedule.recordEditBehindParse({2, 0, 1, {}});
    ASSERT_EQ(schedule.editsBehindParse().size(), 2u);
    EXPECT_EQ(schedule.editsBehindParse()[1].location, 2);
    schedule.beginParseOfCurrentText();
    EXPECT_TRUE(schedule.editsBehindParse().empty()) << "a parse of the text as it is now needs none of them";
    // The bound is inclusive, so this records one edit more than the most kept. That last one
    // empties the whole list and sets the lost flag, which tells this empty list from one where no
    // edit was made.
    for (size_t i = 0; i <= ParseSchedule::mostEditsBehindParse; ++i) schedule.recordEditBehindParse({int64_t(i), 0, 1, {}});
    EXPECT_TRUE(schedule.editsBehindParseLost());
    EXPECT_TRUE(schedule.editsBehindParse().empty());
    // A new prepare clears the loss, since it starts from the text as it is now.
    schedule.beginPrepare(10);
    EXPECT_FALSE(schedule.editsBehindParseLost());
}

TEST(ParseSchedule, ABackgroundReparseOfTheSameTextIsNotStartedTwice)
{
    ParseSchedule schedule;
    const HighlightView::TextStamp stamp{kGrammar, 5};
    const HighlightView::TextStamp later{kGrammar, 6};
    // The generation is raised in the same call, so the reparse carries the current number and
    // counts as under way until the next raise.
    schedule.startReparse(schedule.raiseGeneration(), stamp, kGrammar, false);
    EXPECT_TRUE(schedule.reparsing());
    EXPECT_TRUE(schedule.reparseUnderWay(stamp, kGrammar, false));
    EXPECT_FALSE(schedule.reparseUnderWay(later, kGrammar, false)) << "another text";
    EXPECT_FALSE(schedule.reparseUnderWay(stamp, kOtherGrammar, false)) << "another grammar";
    EXPECT_FALSE(schedule.reparseUnderWay(stamp, kGrammar, true)) << "it does not finish the first colouring";
    // Raising the generation is enough to overtake the reparse; nothing has to report it as landed
    // or cancelled.
    schedule.raiseGeneration();
    EXPECT_FALSE(schedule.reparsing()) << "overtaken";
    EXPECT_FALSE(schedule.reparseUnderWay(stamp, kGrammar, false));
    schedule.startReparse(schedule.raiseGeneration(), std::nullopt, kGrammar, true);
    EXPECT_FALSE(schedule.reparsing()) << "a text without a stamp cannot be told to be the same";
    // The last argument says whether the reparse finishes the first colouring. One that does also
    // serves a request that does not need it, while the reverse was refused above.
    schedule.startReparse(schedule.raiseGeneration(), stamp, kGrammar, true);
    EXPECT_TRUE(schedule.reparseUnderWay(stamp, kGrammar, false));
    schedule.reparseLanded();
    EXPECT_FALSE(schedule.reparsing());
}

TEST(ParseSchedule, AKeysReparseStaysInTheBackgroundUntilATreeLandsAndAvoidsTheRowThatOverran)
{
    ParseSchedule schedule;
    EXPECT_TRUE(schedule.tryEditReparseHere(12));
    // An overrun blocks its own row alone: 12 is refused, 13 is still tried, and so is an edit
    // with no row to compare.
    schedule.editReparseOverran(12);
    EXPECT_FALSE(schedule.tryEditReparseHere(12));
    EXPECT_TRUE(schedule.tryEditReparseHere(13));
    EXPECT_TRUE(schedule.tryEditReparseHere(std::nullopt));
    schedule.editReparseFinished();
    EXPECT_TRUE(schedule.tryEditReparseHere(12));
    // Handing off is wider than an overrun: row 40, which has not overrun, is refused too until a
    // tree lands.
    schedule.handEditReparseOff();
    EXPECT_TRUE(schedule.editReparseHandedOff());
    EXPECT_FALSE(schedule.tryEditReparseHere(40));
    EXPECT_EQ(schedule.editReparsesHandedOff(), 1u);
    schedule.treeLanded();
    EXPECT_TRUE(schedule.tryEditReparseHere(40));
    // The count is a running total, so the landing that lifts the block leaves it at 1.
    EXPECT_EQ(schedule.editReparsesHandedOff(), 1u);
}

} // namespace

// An edit told to the tree waits until its reparse takes it up, once, or
// it is dropped; the first colouring waits until the colouring that
// finishes it, once.
TEST(ParseSchedule, ATreeEditAndTheFirstColouringWaitUntilTakenUpOnce)
{
    ParseSchedule schedule;
    EXPECT_FALSE(schedule.treeEditPending());
    EXPECT_FALSE(schedule.takeTreeEdit()) << "no edit waits";
    schedule.noteTreeEdited();
    // Two notes before one take check that the wait is a mark and not a count: the first take
    // clears both.
    schedule.noteTreeEdited();
    EXPECT_TRUE(schedule.treeEditPending());
    EXPECT_TRUE(schedule.takeTreeEdit());
    EXPECT_FALSE(schedule.treeEditPending()) << "edits before one reparse are taken up together";
    EXPECT_FALSE(schedule.takeTreeEdit());
    schedule.noteTreeEdited();
    schedule.dropTreeEdit();
    EXPECT_FALSE(schedule.takeTreeEdit()) << "dropped with the tree";

    EXPECT_FALSE(schedule.finishInitialColouring()) << "none begun";
    schedule.beginInitialColouring();
    EXPECT_TRUE(schedule.initialColouringPending());
    schedule.raiseGeneration();
    EXPECT_TRUE(schedule.initialColouringPending()) << "a new parse of the text still owes it";
    EXPECT_TRUE(schedule.finishInitialColouring());
    EXPECT_FALSE(schedule.initialColouringPending());
    EXPECT_FALSE(schedule.finishInitialColouring()) << "finished once";
}
