// The parts a transcript view keeps its state in, each on its own: what
// the chat's screen told it, and the rules each part keeps.

#include "assistant/chat/ChatRecords.h"
#include "assistant/model/ChatMessage.h"
#include "assistant/ui/transcript/TranscriptPlace.h"
#include "assistant/ui/transcript/view/BackfillPacing.h"
#include "assistant/ui/transcript/view/CanvasSwap.h"
#include "assistant/ui/transcript/view/CodeIslandState.h"
#include "assistant/ui/transcript/view/DeferredReload.h"
#include "assistant/ui/transcript/view/FeedDemand.h"
#include "assistant/ui/transcript/view/FindSegments.h"
#include "assistant/ui/transcript/view/HeightColumnDraft.h"
#include "assistant/ui/transcript/view/HostedHeights.h"
#include "assistant/ui/transcript/view/IslandCells.h"
#include "assistant/ui/transcript/view/TranscriptCells.h"
#include "assistant/ui/blocks/CodeRowView.h"
#include "assistant/ui/transcript/view/LazyRows.h"
#include "assistant/ui/transcript/view/MeasureWindow.h"
#include "assistant/ui/transcript/view/OwedTurns.h"
#include "assistant/ui/transcript/view/PreparedReads.h"
#include "assistant/ui/transcript/view/QueuedRowStamps.h"
#include "assistant/ui/transcript/view/RowBuildMemos.h"
#include "assistant/ui/transcript/view/RowMessages.h"
#include "assistant/ui/transcript/view/ScrollFollow.h"
#include "assistant/ui/transcript/view/StatusStripState.h"
#include "assistant/ui/transcript/view/StreamingReveal.h"
#include "assistant/ui/transcript/view/TranscriptCounters.h"
#include "assistant/ui/transcript/view/TranscriptHooks.h"
#include "assistant/ui/transcript/view/TranscriptInputs.h"
#include "assistant/ui/transcript/view/UnreadAnchorState.h"
#include "richtext/AttrString.h"

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <ostream>
#include <string>
#include <vector>

namespace tamb {
namespace {

// Each call makes a fresh list behind a fresh pointer, so two calls with equal messages give
// different pointers. The queue test leans on this to show that a queue is compared by what it
// holds and not by its address.
std::shared_ptr<const std::vector<PendingMessage>> queueOf(std::vector<PendingMessage> messages)
{
    return std::make_shared<const std::vector<PendingMessage>>(std::move(messages));
}

// Sets just the id and the text and leaves the other fields at their defaults, so a test that
// wants a picture adds it itself and nothing else differs between two messages made alike.
PendingMessage pending(std::string id, std::string text)
{
    PendingMessage message;
    message.id = std::move(id);
    message.text = std::move(text);
    return message;
}

// Works in pairs: the first call moves the value and must answer true, the second repeats it and
// must answer false. A setter that answered true for a repeated value would have its caller redo
// work for nothing.
TEST(TranscriptInputsTest, EachInputIsAChangeOnlyWhenItsValueMoves)
{
    TranscriptInputs inputs;
    EXPECT_TRUE(inputs.setResponding(true));
    EXPECT_FALSE(inputs.setResponding(true));
    EXPECT_TRUE(inputs.setMode(TranscriptMode::Summary));
    EXPECT_FALSE(inputs.setMode(TranscriptMode::Summary));
    EXPECT_TRUE(inputs.setPendingUnreadAnchor(std::string("m1")));
    EXPECT_FALSE(inputs.setPendingUnreadAnchor(std::string("m1")));
    // Taking the anchor away is a change as much as setting one: going from "m1" to none answers
    // true, and none is then read back as an empty optional.
    EXPECT_TRUE(inputs.setPendingUnreadAnchor(std::nullopt));
    EXPECT_EQ(inputs.pendingUnreadAnchor(), std::nullopt);
    // The window starts as the key one, the pane as not the active one.
    EXPECT_FALSE(inputs.setWindowKey(true));
    EXPECT_TRUE(inputs.setPaneActive(true));
    EXPECT_TRUE(inputs.setStreamingTick(3));
    EXPECT_FALSE(inputs.setStreamingTick(3));
}

// The two kinds of bad input are handled differently. A size of zero or less is ignored and the
// earlier size stays, while a negative inset is brought up to zero and then compared with what was
// there.
TEST(TranscriptInputsTest, AReadingSizeThatIsNotPositiveAndANegativeInsetAreNotTaken)
{
    TranscriptInputs inputs;
    EXPECT_EQ(inputs.bodySize(), 12);
    EXPECT_FALSE(inputs.setBodySize(0));
    EXPECT_FALSE(inputs.setBodySize(-3));
    EXPECT_EQ(inputs.bodySize(), 12);
    EXPECT_TRUE(inputs.setBodySize(15));
    EXPECT_EQ(inputs.bodySize(), 15);

    EXPECT_TRUE(inputs.setTopInset(40));
    // Minus five is taken as zero. The inset stood at 40, so the value really moves, from 40 to 0,
    // and the setter answers true.
    EXPECT_TRUE(inputs.setTopInset(-5));
    EXPECT_EQ(inputs.topInset(), 0);
    // Minus one is also taken as zero, but this inset was zero already, so nothing moves and the
    // answer is false.
    EXPECT_FALSE(inputs.setBottomInset(-1));
    EXPECT_EQ(inputs.bottomInset(), 0);
}

// The pause masks the background flag when it is read and does not overwrite it. That is why the
// flag reads true again after the pause ends, without being set a second time.
TEST(TranscriptInputsTest, WorkInTheBackgroundDoesNotCountWhileACardPausesTheTurn)
{
    TranscriptInputs inputs;
    inputs.setWorkingInBackground(true);
    EXPECT_TRUE(inputs.workingInBackground());
    inputs.setPaused(true);
    EXPECT_FALSE(inputs.workingInBackground());
    inputs.setPaused(false);
    EXPECT_TRUE(inputs.workingInBackground());
}

// Changes one thing at a time, always against the queue set just before: first the hold, then a
// text, then a picture. The order matters, since each expectation compares with the last queue
// taken and not with the first one.
TEST(TranscriptInputsTest, TheQueueChangesWithItsMessagesOrItsHoldAndAnEmptyOneIsNone)
{
    TranscriptInputs inputs;
    EXPECT_FALSE(inputs.setQueue(queueOf({}), false)) << "an empty queue is no queue, as none was";
    EXPECT_FALSE(inputs.hasVisibleQueue());
    EXPECT_TRUE(inputs.setQueue(queueOf({pending("a", "one")}), false));
    EXPECT_TRUE(inputs.hasVisibleQueue());
    EXPECT_FALSE(inputs.setQueue(queueOf({pending("a", "one")}), false)) << "another list of the same messages";
    EXPECT_TRUE(inputs.setQueue(queueOf({pending("a", "one")}), true)) << "the hold changed";
    EXPECT_TRUE(inputs.setQueue(queueOf({pending("a", "one, edited")}), true)) << "a text changed";
    PendingMessage pictured = pending("a", "one, edited");
    pictured.images.push_back({"p1", "bytes", "image/png", ""});
    EXPECT_TRUE(inputs.setQueue(queueOf({pictured}), true)) << "a picture came";
    // The hold stays true here, so it is the emptying alone that counts as the change. Afterwards
    // the queue is read back as a null pointer and not as an empty list, so readers need just the
    // null check.
    EXPECT_TRUE(inputs.setQueue(queueOf({}), true));
    EXPECT_EQ(inputs.queue(), nullptr);
}

// The count is compared with the last one seen, and the first call only sets that starting point.
// Here 4 is taken silently, 5 differs from it and asks for a drop, and 5 again does not. Without
// the silent first call a new view would drop a selection for requests made before it existed.
TEST(TranscriptInputsTest, TheFirstSelectionDropCountIsWhereTheChatStandsAndEachLaterOneDrops)
{
    TranscriptInputs inputs;
    EXPECT_FALSE(inputs.takeSelectionDrop(4));
    EXPECT_FALSE(inputs.takeSelectionDrop(4));
    EXPECT_TRUE(inputs.takeSelectionDrop(5));
    EXPECT_FALSE(inputs.takeSelectionDrop(5));
}

// One step of the reveal from a shown length: the row's name, the text,
// what shows before, whether the turn is live, what shows after.
struct RevealStepCase {
    const char *name;
    QString full;
    int shown;
    bool live;
    // A length counted from the start of the text in QString's 16-bit units, not the size of the
    // step. Going from 4 shown units to 5 is written as 5.
    int after;
};

// GoogleTest finds this overload through the namespace of its argument and uses it when it prints
// a parameter, so a failing case shows its name and not the raw bytes of the struct.
void PrintTo(const RevealStepCase &row, std::ostream *out) { *out << row.name; }

// Holds no state of its own; it is there to tie the parameter type to the cases listed further
// down.
class StreamingRevealStepTest : public ::testing::TestWithParam<RevealStepCase> {};

// The step length is worked out by a static function from the text, the shown length and the live
// flag alone, so the arithmetic is checked here without a clock, an owner or a stored tail.
TEST_P(StreamingRevealStepTest, LetsOutAShareOfWhatIsHiddenCutAtAWordsEnd)
{
    const RevealStepCase &row = GetParam();
    EXPECT_EQ(StreamingReveal::steppedLength(row.full, row.shown, row.live), row.after);
}

// A count of 20 gives 100 units with spaces at 4, 9, 14, 19 and so on. A cut falls after the
// space, so the lengths a cut can give are 5, 10, 15, 20 and onward.
QString words(int count)
{
    // "word " again and again: a space after every fifth unit.
    return QString(QStringLiteral("word ")).repeated(count);
}

// A cut keeps the break itself on the shown side, so the new length is the index of the break plus
// one: the line feed at index 3 gives 4, and the tab at index 2 gives 3. When one unit is left, as
// in "ab cd" with 4 shown, the step simply ends the text at 5. Each case's name becomes part of
// its test's name, so names must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Steps, StreamingRevealStepTest,
    ::testing::Values(
        // 100 hidden units: a step of 5, cut back to after the space at 4.
        RevealStepCase{"LiveStepsATwentiethBackToASpace", words(20), 0, true, 5},
        // Not live: four times the step (20), cut after the space at 19.
        RevealStepCase{"ARestingTurnStepsFourTimesAsFar", words(20), 0, false, 20},
        // A step with no space in it goes its whole length.
        RevealStepCase{"AStepWithoutASpaceIsNotCut", QString(100, QLatin1Char('x')), 0, true, 5},
        // The last step reaches the end, space or not.
        RevealStepCase{"TheLastStepReachesTheEnd", QStringLiteral("ab cd"), 4, true, 5},
        // 3,000 hidden: the oldest 1,000 show at once, then a step of 100.
        RevealStepCase{"NoMoreThanTwoThousandUnitsStayHidden", QString(3000, QLatin1Char('x')), 0, true, 1100},
        RevealStepCase{"AllShownStaysAllShown", QStringLiteral("done"), 4, true, 4},
        // A line feed and a tab cut as a space does.
        RevealStepCase{"ALineFeedCutsAsASpaceDoes", QStringLiteral("abc\ndefghijklmnopqrstuvwxyz0123456789"), 0, false, 4},
        RevealStepCase{"ATabCutsAsASpaceDoes", QStringLiteral("ab\tcdefghijklmnopqrstuvwxyz0123456789"), 0, false, 3}),
    [](const ::testing::TestParamInfo<RevealStepCase> &info) { return std::string(info.param.name); });

TEST(StreamingRevealTest, ATailShowsTheSameSliceForTheSameReachAndWholeOnceItEndsItsLine)
{
    QObject owner;
    // The callback does nothing because the test takes each step itself by calling step, so no
    // result here depends on real time passing.
    StreamingReveal reveal(&owner, [] {});
    int renders = 0;
    // Builds a render function that counts its own runs. The text is captured by value because the
    // returned function is called after the argument it came from may be gone; the counter is
    // captured by reference so that all of them share it.
    const auto render = [&renders](const QString &text) {
        return [&renders, text] {
            ++renders;
            return std::make_shared<const AttrString>(text);
        };
    };
    // A tail the reveal has not let out yet shows nothing.
    const auto first = reveal.shownText("t", "one two", "style", render(QStringLiteral("one two")));
    // Nothing is shown, yet the text has been rendered once: the whole rendering is kept at the
    // first request, and later slices are cut from it without rendering again.
    EXPECT_EQ(first->text(), QString());
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(*reveal.renderedText("t"), QStringLiteral("one two"));

    // A step lets out "one " (a twentieth of 7 is 1 unit, not live: 4), and
    // the same reach gives the very same slice, rendered once.
    const StreamingReveal::Step step = reveal.step(
        false, [](const std::string &) { return true; }, [](const std::string &) { return true; });
    // The step names the tails whose reach moved, so a caller can refresh just those rows. Pending
    // stays true because 4 of the 7 units are out and "two" is still hidden.
    EXPECT_EQ(step.moved, std::vector<std::string>{"t"});
    EXPECT_TRUE(step.pending);
    const auto shown = reveal.shownText("t", "one two", "style", render(QStringLiteral("one two")));
    EXPECT_EQ(shown->text(), QStringLiteral("one "));
    // Compares the two shared pointers, not their texts. The same reach must give back the same
    // object, which lets a caller see by address that nothing changed.
    EXPECT_EQ(reveal.shownText("t", "one two", "style", render(QStringLiteral("one two"))), shown);
    EXPECT_EQ(renders, 1);

    // Another style renders it again; the reach stays.
    EXPECT_EQ(reveal.shownText("t", "one two", "dark", render(QStringLiteral("one two")))->text(), QStringLiteral("one "));
    EXPECT_EQ(renders, 2);

    // A tail that ends its line shows whole.
    EXPECT_EQ(reveal.shownText("t", "one two\n", "dark", render(QStringLiteral("one two")))->text(), QStringLiteral("one two"));
    // The reach is 7 and not 8: the line feed is in the source text passed in, but the rendering
    // it reveals has just the seven units of "one two".
    EXPECT_EQ(reveal.revealedLength("t"), 7);
}

// The three tails cover the ways a tail can meet a step. The first function given to step says
// whether the tail has a row now, and the second whether it is still streaming. A settled tail is
// dropped, one without a row is skipped but kept, and the remaining one moves on.
TEST(StreamingRevealTest, ATailThatSettledGoesAndARowThatLeftIsForgotten)
{
    QObject owner;
    StreamingReveal reveal(&owner, [] {});
    const auto render = [] { return std::make_shared<const AttrString>(QStringLiteral("some words here")); };
    reveal.shownText("a", "some words here", "s", render);
    reveal.shownText("b", "some words here", "s", render);
    reveal.shownText("c", "some words here", "s", render);
    // "a" settled, "b" has no row this step (it stays), "c" steps.
    const StreamingReveal::Step step = reveal.step(
        true, [](const std::string &key) { return key != "b"; }, [](const std::string &key) { return key != "a"; });
    EXPECT_EQ(step.moved, std::vector<std::string>{"c"});
    EXPECT_EQ(reveal.renderedText("a"), nullptr);
    // Having no row during one step is not enough to lose a tail. It goes when forgetRowsNotThere
    // is told that its row has left, as happens below.
    EXPECT_NE(reveal.renderedText("b"), nullptr);
    EXPECT_GT(reveal.revealedLength("c"), 0);

    reveal.forgetRowsNotThere([](const std::string &key) { return key == "c"; });
    EXPECT_EQ(reveal.renderedText("b"), nullptr);
    // The entry is an optional, so a tail that was forgotten can be told from one that is known
    // but has nothing revealed yet, which a plain length of zero would not show.
    EXPECT_EQ(reveal.revealedEntry("b"), std::nullopt);
    EXPECT_NE(reveal.revealedEntry("c"), std::nullopt);
}

// Times are seconds handed in by the test. The clock starts only when some tail has hidden text,
// here the ten units of "some words", and the adopting of tails later leaves nothing to reveal.
TEST(StreamingRevealTest, TailsStreamedBeforeTheViewCountAsShownOnceAndTheClockDecidesTheStep)
{
    QObject owner;
    StreamingReveal reveal(&owner, [] {});
    reveal.shownText("a", "some words", "s", [] { return std::make_shared<const AttrString>(QStringLiteral("some words")); });
    reveal.startIfHidden(10);
    EXPECT_TRUE(reveal.running());
    EXPECT_FALSE(reveal.due(10.005)) << "a step is due 16 ms after the start";
    // The step was due at 10.016 and 10.015 is one millisecond short, which is accepted. Without
    // that slack, a timer firing a little early would have to wait for its next turn.
    EXPECT_TRUE(reveal.due(10.015)) << "within the slack of its time";
    // Answering true also set the time of the next step. So 10.020 is too soon, although it lies
    // past the 10.016 of the first one; asking is not free of effect.
    EXPECT_FALSE(reveal.due(10.020));
    reveal.stop();
    EXPECT_FALSE(reveal.running());

    // Everything that was hidden becomes shown in one go, so a view opened in the middle of a
    // stream does not replay text that came before it.
    EXPECT_TRUE(reveal.adoptTails());
    EXPECT_EQ(reveal.revealedLength("a"), 10);
    EXPECT_FALSE(reveal.adoptTails()) << "once per view";
    reveal.startIfHidden(11);
    EXPECT_FALSE(reveal.running()) << "nothing is hidden";
}

// The glide starts at y 100 at time 0, and each frame is given the time and the present end of the
// content. Passing the end in each time lets the glide land correctly when the content grows on
// the way.
TEST(ScrollFollowTest, AGlideEasesOutToTheEndTakenAgainAtEachStep)
{
    QObject owner;
    ScrollFollow follow(&owner, [] {}, [] {});
    follow.startGlide(100, 0);
    EXPECT_TRUE(follow.gliding());
    EXPECT_TRUE(follow.held()) << "a glide holds following while it runs";
    EXPECT_FALSE(follow.active());
    EXPECT_DOUBLE_EQ(follow.glideFrame(0, 500).y, 100);
    // Halfway through the time, seven eighths of the way (a cubic ease out).
    const ScrollFollow::GlideFrame half = follow.glideFrame(ScrollFollow::glideDuration / 2, 500);
    // The eased share at half time is 1 - (1 - 0.5)^3 = 0.875. From 100 toward 500 that is 100 +
    // 0.875 * 400 = 450.
    EXPECT_NEAR(half.y, 100 + 0.875 * 400, 1e-9);
    EXPECT_FALSE(half.done);
    // The end grew meanwhile: the glide reaches the new one.
    const ScrollFollow::GlideFrame end = follow.glideFrame(ScrollFollow::glideDuration, 700);
    EXPECT_DOUBLE_EQ(end.y, 700);
    // Done only reports that the time is up. The glide goes on holding the follow until endGlide
    // is called, which is why that call still finds a glide to end.
    EXPECT_TRUE(end.done);
    const ScrollFollow::GlideEnd ended = follow.endGlide();
    EXPECT_TRUE(ended.wasGliding);
    EXPECT_EQ(ended.rowTarget, std::nullopt);
    EXPECT_FALSE(follow.gliding());
    EXPECT_FALSE(follow.held());
    EXPECT_FALSE(follow.endGlide().wasGliding) << "a glide ends once";
}

// The frame goes to the nearer of the row's place and the end of the content: 300 against 500
// gives 300, and 300 against 200 gives 200. Time 1 is past the glide's duration, so these frames
// show the final place.
TEST(ScrollFollowTest, AGlideToARowGoesWhereTheRowStandsOrToTheEndWhenThatIsCloser)
{
    QObject owner;
    ScrollFollow follow(&owner, [] {}, [] {});
    // The target is chosen before the glide starts, and starting the glide keeps it, as the next
    // check on the row shows.
    follow.setGlideRow("m2#0", 300);
    follow.startGlide(0, 0);
    EXPECT_EQ(follow.glideRow(), std::optional<std::string>("m2#0"));
    EXPECT_DOUBLE_EQ(follow.glideFrame(1, 500).y, 300);
    EXPECT_DOUBLE_EQ(follow.glideFrame(1, 200).y, 200) << "the content got shorter than the row's place";
    // Rows above it took their heights: the row stands lower now.
    follow.moveGlideTarget(340);
    // The start stays at 0 and the clock is not restarted; only the target moved. Halfway the
    // glide is at 0.875 * 340 = 297.5, on the curve toward the new place.
    EXPECT_DOUBLE_EQ(follow.glideFrame(ScrollFollow::glideDuration / 2, 500).y, 0.875 * 340);
    EXPECT_DOUBLE_EQ(follow.glideFrame(1, 500).y, 340);
    // Ending the glide hands back the row's last place and forgets the row, so a later glide does
    // not aim at it by mistake.
    EXPECT_EQ(follow.endGlide().rowTarget, std::optional<double>(340));
    EXPECT_EQ(follow.glideRow(), std::nullopt);
    // A glide to the end has no row to follow.
    follow.setGlideToEnd();
    // With no row as its target the glide ignores a moved row. Had it been taken, the last frame
    // below would stop at 100 and not at the end, 500.
    follow.moveGlideTarget(100);
    follow.startGlide(0, 0);
    EXPECT_DOUBLE_EQ(follow.glideFrame(1, 500).y, 500);
    EXPECT_EQ(follow.endGlide().rowTarget, std::nullopt);
}

// Two small protocols. Scheduling answers true just for the first request until the evaluation is
// taken, so a burst posts one piece of work. Marking a scroll returns the mark that was there
// before, so that nested scrolls can restore it.
TEST(ScrollFollowTest, TheReadersBurstOfScrollsIsEvaluatedOnceAndTheViewsOwnScrollIsMarked)
{
    QObject owner;
    ScrollFollow follow(&owner, [] {}, [] {});
    EXPECT_FALSE(follow.takeEvaluation());
    EXPECT_TRUE(follow.scheduleEvaluation());
    EXPECT_FALSE(follow.scheduleEvaluation());
    EXPECT_TRUE(follow.takeEvaluation());
    EXPECT_FALSE(follow.takeEvaluation());

    EXPECT_FALSE(follow.markOwnScroll(true));
    EXPECT_TRUE(follow.ownScroll());
    // A scroll inside the view's own scroll puts back what it found.
    const bool was = follow.markOwnScroll(true);
    // The inner scroll found the mark set and puts that back. If it simply cleared the mark, the
    // rest of the outer scroll would look like the reader's own.
    follow.markOwnScroll(was);
    EXPECT_TRUE(follow.ownScroll());
    follow.markOwnScroll(false);
    EXPECT_FALSE(follow.ownScroll());
}

// The first argument says whether a card was there before and the second whether one is there now.
// A reveal is noted only for none becoming one while the reader follows and is not scrolling by
// hand.
TEST(ScrollFollowTest, ACardThatComesWhileTheReaderFollowsIsRevealedOnceAsTheRoomGrows)
{
    QObject owner;
    ScrollFollow follow(&owner, [] {}, [] {});
    follow.cardChanged(false, true);
    EXPECT_TRUE(follow.cardRevealPending());
    // A call made before the room has grown leaves the reveal pending, so it can be repeated on
    // each layout until the growth arrives.
    EXPECT_FALSE(follow.takeCardReveal(false)) << "the room did not grow";
    EXPECT_TRUE(follow.takeCardReveal(true));
    EXPECT_FALSE(follow.takeCardReveal(true));
    // A card replacing another is not revealed, nor one that comes to a reader away from the end.
    follow.cardChanged(true, true);
    EXPECT_FALSE(follow.cardRevealPending());
    follow.setFollowing(false);
    follow.cardChanged(false, true);
    EXPECT_FALSE(follow.cardRevealPending());
    follow.setFollowing(true);
    // Following is on again here, so the refusal that comes next is due to the scroll in progress
    // alone.
    follow.setLiveScrolling(true);
    follow.cardChanged(false, true);
    EXPECT_FALSE(follow.cardRevealPending());
}

// Asking whether the hold is due also ends it once it is, so the caller must act on the answer
// that says true; the next one says false. The hold lasts longer than 0.2 seconds, since 10.2 is
// still too early.
TEST(ScrollFollowTest, AnOpeningHoldsFollowingUntilTheClockPassesItsHold)
{
    QObject owner;
    ScrollFollow follow(&owner, [] {}, [] {});
    EXPECT_FALSE(follow.toggleHoldDue(10)) << "no hold";
    follow.holdForToggle(10);
    EXPECT_TRUE(follow.held());
    EXPECT_FALSE(follow.toggleHoldDue(10.2)) << "a clock that has not got there yet";
    EXPECT_TRUE(follow.toggleHoldDue(10 + ScrollFollow::toggleHoldSeconds));
    EXPECT_FALSE(follow.toggleHoldDue(11)) << "a hold ends once";
}

// Applying an anchor and reporting it as seen are tracked apart. For the report the order is
// consume, which queues the clear, and then seenReported once the chat has heard.
TEST(UnreadAnchorStateTest, EachAnchorIsAppliedOnceAndTheChatHearsOnceThatItWasSeen)
{
    UnreadAnchorState anchor;
    const std::optional<std::string> m1 = std::string("m1");
    EXPECT_FALSE(anchor.applied(m1));
    anchor.markApplied(m1);
    EXPECT_TRUE(anchor.applied(m1));

    EXPECT_TRUE(anchor.seenMayBeReported(m1));
    EXPECT_FALSE(anchor.seenMayBeReported(std::nullopt)) << "no anchor, nothing to hear of";
    // From here until seenReported no anchor may be reported, not even a different one, so two
    // clears are never queued together.
    anchor.consume("m1");
    EXPECT_FALSE(anchor.seenMayBeReported(m1)) << "the clear is queued";
    EXPECT_FALSE(anchor.seenMayBeReported(std::string("m2"))) << "nothing more is reported while a clear is queued";
    // Lifts the block but keeps "m1" remembered as reported. That is why "m2" may be reported next
    // while "m1" may not.
    anchor.seenReported();
    EXPECT_FALSE(anchor.seenMayBeReported(m1)) << "heard of once";
    EXPECT_TRUE(anchor.seenMayBeReported(std::string("m2")));

    // Taken away and set again, the same message is news again.
    anchor.anchorTakenAway();
    EXPECT_FALSE(anchor.applied(m1));
    EXPECT_TRUE(anchor.seenMayBeReported(m1));
}

// Several independent one-time marks are walked through in turn: placement, a served request, the
// first reveal, the settled mount and a scheduled apply. Setting one does not set the others.
TEST(UnreadAnchorStateTest, ThePlaceIsTakenOnceAndTheFirstRevealIsToldApart)
{
    UnreadAnchorState anchor;
    EXPECT_FALSE(anchor.requestWaits(std::string("m1"))) << "a request waits for the first placement";
    anchor.markPlaced();
    EXPECT_TRUE(anchor.requestWaits(std::string("m1")));
    anchor.requestServed("m1");
    EXPECT_FALSE(anchor.requestWaits(std::string("m1"))) << "served once";
    EXPECT_TRUE(anchor.requestServedFor(std::string("m1")));
    // Forgets which request was served, so a new request for the same message is answered again
    // and not mistaken for the old one.
    anchor.requestCleared();
    EXPECT_TRUE(anchor.requestWaits(std::string("m1")));

    EXPECT_TRUE(anchor.reveal());
    EXPECT_TRUE(anchor.revealed());
    EXPECT_FALSE(anchor.reveal()) << "the first reveal is told apart from the later ones";
    EXPECT_FALSE(anchor.mountSettled());
    anchor.settleMount();
    EXPECT_TRUE(anchor.mountSettled());

    EXPECT_TRUE(anchor.scheduleApply());
    EXPECT_FALSE(anchor.scheduleApply()) << "once however often it is asked for";
    // Must come when the scheduled work begins. Until then further requests are folded into the
    // one already queued, and after it a new request queues again.
    anchor.applyStarts();
    EXPECT_TRUE(anchor.scheduleApply());
}

// The longer reload and the longer backfill step are given first on purpose: the last reload is
// then 10 while the longest is 30, and the longest step stays 7 after a 4. Had the times been
// rising, last and longest would be equal and the test could not tell them apart.
TEST(TranscriptCountersTest, TheReportCarriesEachCountAndTheLastAndLongestReload)
{
    TranscriptCounters counters;
    counters.fullReload();
    counters.fullReload();
    counters.inPlaceRefresh();
    counters.rowMeasured();
    counters.revealTick();
    counters.skippedReload();
    counters.reloadTook(30);
    counters.reloadTook(10);
    counters.hostedMeasured("status", 2);
    // A second measure of the same kind adds to its entry: two measures, and 2 + 3 = 5
    // milliseconds in all.
    counters.hostedMeasured("status", 3);
    counters.backfillStepTook(7);
    counters.backfillStepTook(4);
    counters.readPreparedOnWorkers();
    // The report writes into an object the caller owns, so other parts can add their own fields to
    // the same one. It is moved into a value here just to read the numbers back by type.
    JSONValue::Object report;
    counters.report(report);
    const JSONValue whole = JSONValue::object(std::move(report));
    EXPECT_EQ(whole.integer("fullReloads"), 2);
    EXPECT_EQ(whole.integer("inPlaceRefreshes"), 1);
    EXPECT_EQ(whole.integer("rowsMeasured"), 1);
    EXPECT_EQ(whole.integer("revealTicks"), 1);
    EXPECT_EQ(whole.integer("skippedReloads"), 1);
    EXPECT_EQ(whole.number("lastReloadMs"), 10);
    EXPECT_EQ(whole.number("longestReloadMs"), 30);
    EXPECT_EQ(counters.hostedByKind().at("status").count, 2);
    EXPECT_EQ(counters.hostedByKind().at("status").milliseconds, 5);
    EXPECT_EQ(counters.longestBackfillStep(), 7);
    EXPECT_EQ(counters.readsPreparedOnWorkers(), 1u);
    EXPECT_EQ(counters.largeReadsBuiltInBackfill(), 0u);
}

// The second argument picks which width is meant, true for the stats and false for the glyph. From
// 120, a report of 120.4 is 0.4 away and ignored, while 121 is a whole point away and taken.
// Ignoring small moves keeps rounding from setting off one layout after another.
TEST(StatusStripStateTest, AReportedWidthCountsWhenItMovesByMoreThanHalfAPoint)
{
    StatusStripState strip;
    EXPECT_FALSE(strip.takeWidth(1, true)) << "no width";
    EXPECT_TRUE(strip.takeWidth(120, true));
    EXPECT_FALSE(strip.takeWidth(120.4, true));
    EXPECT_TRUE(strip.takeWidth(121, true));
    EXPECT_EQ(strip.reportedWidth(true), 121);
    EXPECT_EQ(strip.reportedWidth(false), 0) << "the glyph's width is its own";
    EXPECT_TRUE(strip.takeWidth(30, false));
    EXPECT_EQ(strip.reportedWidth(false), 30);
}

// The key is compared as a whole string, and a new one is remembered as it is taken. Only a
// lowering that really took something down forgets the key, because the views made for it are then
// gone.
TEST(StatusStripStateTest, TheLiftedViewsAreMadeAgainOnlyForANewKeyOrAfterALowering)
{
    StatusStripState strip;
    EXPECT_TRUE(strip.takeViewsKey("m1|28"));
    EXPECT_FALSE(strip.takeViewsKey("m1|28")) << "a scroll only moves the views";
    EXPECT_TRUE(strip.takeViewsKey("m1|30"));
    EXPECT_FALSE(strip.lower()) << "nothing was lifted";
    EXPECT_FALSE(strip.takeViewsKey("m1|30")) << "a lowering of nothing keeps the views";

    strip.setHeld(true);
    // Lifting leaves the held mark as it was, while the lowering further down clears it together
    // with both lifted marks.
    strip.lifted(true, true);
    EXPECT_TRUE(strip.glyphLifted());
    EXPECT_TRUE(strip.statsLifted());
    EXPECT_TRUE(strip.held());
    EXPECT_TRUE(strip.lower());
    EXPECT_FALSE(strip.glyphLifted());
    EXPECT_FALSE(strip.statsLifted());
    EXPECT_FALSE(strip.held());
    EXPECT_TRUE(strip.takeViewsKey("m1|30")) << "lowered, the views are made again";
}

// Walks one swap in its required order: a reload holds the frame, its cells wait, the commit
// starts and runs, a second reload shows the cells, the commit ends, and the swap ends by handing
// back the frame.
TEST(CanvasSwapTest, AReloadWhoseCellsAreNotReadyWaitsForItsCommitBehindTheHeldFrame)
{
    CanvasSwap swap;
    EXPECT_FALSE(swap.reloadStarts()) << "nothing waits: the reload may hold";
    EXPECT_TRUE(swap.reloading());
    // There is no widget at this address. The swap just keeps the pointer and gives it back, so
    // the test needs no application object; a swap that touched the frame would fail here.
    QWidget *frame = reinterpret_cast<QWidget *>(0x10);
    swap.holdFrame(frame);
    swap.reloadEnds();
    EXPECT_TRUE(swap.pending());
    EXPECT_EQ(swap.heldFrame(), frame);
    EXPECT_TRUE(swap.cellsWaitForCommit(false));
    EXPECT_TRUE(swap.cellsAwaitCommit());

    // The commit a turn later: its reload shows the cells at once.
    swap.commitStarts();
    EXPECT_FALSE(swap.pending());
    EXPECT_FALSE(swap.cellsAwaitCommit());
    swap.commitRuns();
    EXPECT_TRUE(swap.reloadStarts()) << "the commit's reload shows what waits";
    swap.reloadEnds();
    EXPECT_FALSE(swap.cellsWaitForCommit(true));
    swap.commitEnds();
    EXPECT_FALSE(swap.committing());
    // The answer has two levels. An empty optional means there was no swap to end, and a null
    // pointer inside it means a swap that held no frame. A caller must tell them apart before it
    // touches the widget.
    EXPECT_EQ(swap.end(), std::optional<QWidget *>(frame)) << "the held frame goes";
    EXPECT_EQ(swap.heldFrame(), nullptr);
    EXPECT_EQ(swap.end(), std::nullopt) << "a swap ends once";
}

// Here the swap is opened without a frame, as for a view nobody sees. A second reload does not
// hold again, since putting the cells off once more would leave the earlier ones waiting longer.
TEST(CanvasSwapTest, AReloadWhileAnotherWaitsShowsItsCellsAtOnceAndTheReadersScrollShowsThemToo)
{
    CanvasSwap swap;
    swap.holdUnseen();
    EXPECT_TRUE(swap.reloadStarts()) << "an earlier reload waits for its cells";
    swap.reloadEnds();
    EXPECT_FALSE(swap.cellsWaitForCommit(true));
    EXPECT_EQ(swap.end(), std::optional<QWidget *>(nullptr)) << "unseen, no frame was held";

    swap.holdUnseen();
    EXPECT_TRUE(swap.cellsWaitForCommit(false));
    // Once the cells are on screen there is nothing left for the commit to show, so the waiting
    // mark is dropped early.
    swap.cellsSeen();
    EXPECT_FALSE(swap.cellsAwaitCommit());
}

// Activating a row returns the one that was active before, so the caller can turn that one back
// into an ordinary row. The code is stored for whichever row is active at the time and goes when
// another takes its place.
TEST(CodeIslandStateTest, TheLiveRowsCodeHoldsWhileItStaysTheLiveRow)
{
    CodeIslandState island;
    EXPECT_EQ(island.activate(std::string("b1#0")), std::nullopt);
    EXPECT_TRUE(island.isActive("b1#0"));
    EXPECT_EQ(island.activeCode("b1#0"), std::nullopt) << "no code known yet";
    CanvasRow::Code code;
    code.text = QStringLiteral("let x = 1;");
    island.setActiveCode(code);
    ASSERT_TRUE(island.activeCode("b1#0"));
    EXPECT_EQ(island.activeCode("b1#0")->text, code.text);
    EXPECT_EQ(island.activeCode("b1#1"), std::nullopt) << "another row";
    EXPECT_EQ(island.activate(std::string("b1#1")), std::optional<std::string>("b1#0"));
    EXPECT_EQ(island.activeCode("b1#1"), std::nullopt) << "the code before is forgotten";
    EXPECT_EQ(island.activate(std::nullopt), std::optional<std::string>("b1#1"));
    EXPECT_FALSE(island.isActive("b1#1"));
}

// An offset is kept with the length of its text and given back only for that same length, so code
// that has grown does not open at a place meant for the shorter text.
TEST(CodeIslandStateTest, AnOffsetIsKeptForItsTextsLengthAndAllGoPastTheCap)
{
    CodeIslandState island;
    island.keepOffset("a", 40, 100);
    EXPECT_EQ(island.storedOffset("a", 100), 40);
    EXPECT_EQ(island.storedOffset("a", 101), 0) << "the text changed";
    // An offset this small also removes the 40 kept before; the row then reads 0 and takes up no
    // entry.
    island.keepOffset("a", 0.5, 100);
    EXPECT_EQ(island.storedOffset("a", 100), 0) << "half a point is no offset";
    // The loop runs cap + 1 times, and row "a" no longer has an entry, so exactly cap + 1 are
    // kept. The limit is checked when the next one is added: the store is emptied first and just
    // the new entry remains.
    for (size_t row = 0; row <= CodeIslandState::offsetCap; ++row) island.keepOffset("r" + std::to_string(row), 10, 5);
    EXPECT_EQ(island.offsets().size(), CodeIslandState::offsetCap + 1);
    island.keepOffset("last", 10, 5);
    EXPECT_EQ(island.offsets().size(), 1u) << "past the cap every kept offset goes";
    EXPECT_EQ(island.storedOffset("last", 5), 10);
}

// Requests are merged by two different rules. The wish to go to the end sticks once any request
// had it, while the pin is replaced by each later request that brings one; a request without a pin
// leaves the earlier one alone. So force stays true and the pin ends as "b2#0" at 4.
TEST(DeferredReloadTest, ReloadsPutOffComeToOneOwedOnceToTheEndIfAnyWentThereAtTheLatestPin)
{
    DeferredReload deferred;
    EXPECT_EQ(deferred.take(), std::nullopt) << "nothing owed";
    deferred.putOff();
    deferred.putOff(false, RowPin{"b1#0", 12});
    deferred.putOff(true);
    deferred.putOff(false, RowPin{"b2#0", 4});
    deferred.putOff(false);
    const auto owed = deferred.take();
    ASSERT_TRUE(owed);
    EXPECT_TRUE(owed->force);
    EXPECT_EQ(owed->pin, std::optional<RowPin>(RowPin{"b2#0", 4}));
    EXPECT_EQ(deferred.take(), std::nullopt) << "owed once";
    deferred.putOff();
    const auto plain = deferred.take();
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->force) << "a reload taken leaves nothing of itself behind";
    EXPECT_EQ(plain->pin, std::nullopt);
}

// Watching a new window returns the one it replaces, so the caller can take its event filter or
// connections off the old one. Null means that there was none.
TEST(DeferredReloadTest, AnotherWindowIsWatchedInThePlaceOfTheOneBefore)
{
    DeferredReload deferred;
    QObject first;
    QObject second;
    EXPECT_EQ(deferred.watch(&first), nullptr);
    EXPECT_EQ(deferred.watch(&second), &first);
    EXPECT_EQ(deferred.watchedWindow(), &second);
}

// The time for a refresh runs from the start and then from the last refresh. With R as the
// interval, R/2 is too soon, 1.5R is due, and 2R is too soon again, since just R/2 has passed
// since the refresh at 1.5R.
TEST(BackfillPacingTest, TheBackfillWaitsToBeTakenUpAgainAndARefreshComesDueOnceAWhilePassed)
{
    QObject owner;
    BackfillPacing pacing(&owner, [] {});
    EXPECT_FALSE(pacing.pending());
    pacing.start(100);
    EXPECT_TRUE(pacing.pending()) << "the first step is on its way";
    pacing.stop();
    EXPECT_FALSE(pacing.pending());
    pacing.wait();
    EXPECT_TRUE(pacing.waiting());
    EXPECT_TRUE(pacing.pending()) << "waiting to be taken up again";
    pacing.start(100);
    EXPECT_FALSE(pacing.waiting()) << "taken up again";

    EXPECT_FALSE(pacing.takeRefresh());
    // Ending a step does two things: it checks whether a refresh has come due, and it sets the
    // next step on its way, which is why the backfill is still pending at the end of the test.
    pacing.rowsStepEnded(100 + LazyWindow::refreshSeconds / 2);
    EXPECT_FALSE(pacing.takeRefresh()) << "too soon after the start";
    pacing.rowsStepEnded(100 + LazyWindow::refreshSeconds * 1.5);
    EXPECT_TRUE(pacing.takeRefresh());
    EXPECT_FALSE(pacing.takeRefresh()) << "taken once";
    pacing.rowsStepEnded(100 + LazyWindow::refreshSeconds * 2);
    EXPECT_FALSE(pacing.takeRefresh()) << "the while counts from the last refresh";
    EXPECT_TRUE(pacing.pending()) << "the next step follows";
}

// The arguments are the row, the height it reports, the height it has now and whether its shape
// changed. Keeping the larger height stops a row from shrinking and growing while its view
// settles, which would make the rows below it jump.
TEST(HostedHeightsTest, WithinAFoldGenerationARowOnlyGrowsUnlessItsShapeChanged)
{
    HostedHeights heights;
    EXPECT_EQ(heights.keptHeight("a", 80, 100, false), 80) << "the first report in a generation is taken as it is";
    EXPECT_EQ(heights.keptHeight("a", 60, 80, false), 80) << "a view settling through a smaller height";
    EXPECT_EQ(heights.keptHeight("a", 120, 80, false), 120);
    EXPECT_EQ(heights.keptHeight("a", 60, 120, true), 60) << "what the row shows changed shape";
    // Opens a new generation. In it a row's first report is believed even when smaller, 40 against
    // 60, but its second one is not: 30 against 40 keeps 40.
    heights.folded();
    EXPECT_EQ(heights.keptHeight("a", 40, 60, false), 40) << "a fold lets every row report a smaller height once";
    EXPECT_EQ(heights.keptHeight("a", 30, 40, false), 40);
    EXPECT_EQ(heights.keptHeight("b", 30, std::nullopt, false), 30) << "no height so far";

    // The first signature heard for a row is recorded and is no change, as there is nothing to
    // compare it with. Calling this stores the signature, so it should be asked once for each
    // report.
    EXPECT_FALSE(heights.shapeChanged("a", "code 3"));
    EXPECT_FALSE(heights.shapeChanged("a", "code 3"));
    EXPECT_TRUE(heights.shapeChanged("a", "code 4"));
}

// The layout is one string compared as a whole, so a difference in any part of it, here 600 to 420
// at its front, starts a new generation. Shapes and reports heard under the old layout would give
// wrong answers at the new width.
TEST(HostedHeightsTest, ANewLayoutStartsAGenerationAndForgetsWhatTheOldOneHeard)
{
    HostedHeights heights;
    EXPECT_TRUE(heights.takeLayout("600|12|0|l"));
    const int64_t generation = heights.generation();
    EXPECT_FALSE(heights.takeLayout("600|12|0|l"));
    EXPECT_EQ(heights.generation(), generation);
    heights.shapeChanged("a", "code 3");
    EXPECT_EQ(heights.keptHeight("a", 80, 100, false), 80);
    EXPECT_TRUE(heights.takeLayout("420|12|0|l"));
    EXPECT_EQ(heights.generation(), generation + 1);
    EXPECT_FALSE(heights.shapeChanged("a", "code 4")) << "the old layout's shapes are gone";
    EXPECT_EQ(heights.keptHeight("a", 60, 80, false), 60) << "and so are its reports";

    // Reports are gathered as pairs of row index and height in the order they came, and taking
    // them empties the list, so one reload handles a whole batch and none is handled twice.
    heights.report(3, 40);
    heights.report(5, 22);
    const auto reports = heights.takeReports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], (std::pair<size_t, double>{5, 22}));
    EXPECT_TRUE(heights.takeReports().empty());
}

// The reload is told which kind it is by its width, its mode and whether there are rows. The
// caller must then note the measured mode with measuredIn, since later reloads compare their mode
// with that one.
TEST(MeasureWindowTest, TheFirstReloadWithAWidthAndRowsAndAChangeOfModeMeasureAWindow)
{
    MeasureWindow window;
    using Reload = MeasureWindow::Reload;
    EXPECT_EQ(window.reloadAt(0, TranscriptMode::Normal, true), Reload::AsItStands) << "no width yet";
    EXPECT_EQ(window.reloadAt(600, TranscriptMode::Normal, false), Reload::AsItStands) << "no rows yet";
    EXPECT_EQ(window.reloadAt(600, TranscriptMode::Normal, true), Reload::First);
    window.measuredIn(TranscriptMode::Normal);
    EXPECT_EQ(window.reloadAt(420, TranscriptMode::Normal, true), Reload::AsItStands) << "only the first width opens the window";
    // The width has not moved since the last call; the mode alone differs from the one last
    // measured in, and that is enough for another window.
    EXPECT_EQ(window.reloadAt(420, TranscriptMode::Summary, true), Reload::Again);
    window.measuredIn(TranscriptMode::Summary);
    EXPECT_EQ(window.reloadAt(420, TranscriptMode::Summary, true), Reload::AsItStands);
}

TEST(MeasureWindowTest, AWindowAskedForIsMeasuredByTheNextReloadThatCan)
{
    MeasureWindow window;
    using Reload = MeasureWindow::Reload;
    window.reloadAt(600, TranscriptMode::Normal, true);
    window.measuredIn(TranscriptMode::Normal);
    // Asks for a window at the next reload. The request is used up by that reload whether or not
    // it can measure, as the case with no width below shows, so it is not saved for a later one.
    window.windowNext();
    EXPECT_EQ(window.reloadAt(600, TranscriptMode::Normal, true), Reload::Again);
    EXPECT_EQ(window.reloadAt(600, TranscriptMode::Normal, true), Reload::AsItStands) << "asked once";
    window.windowNext();
    EXPECT_EQ(window.reloadAt(0, TranscriptMode::Normal, true), Reload::AsItStands) << "no width: the request is taken all the same";
    EXPECT_EQ(window.reloadAt(600, TranscriptMode::Normal, true), Reload::AsItStands);
}

// Until something has been pictured, everything must be built. After that the demand holds either
// a full rebuild or a set of changed messages, and both an in-place refresh and a new picture
// bring it back to nothing.
TEST(FeedDemandTest, TheFirstPictureBuildsEverythingAndAfterItOnlyWhatChanged)
{
    FeedDemand demand;
    EXPECT_TRUE(demand.full()) << "nothing was pictured yet";
    EXPECT_FALSE(demand.nothingChanged());
    FeedDemand::Settings settings{600, 14, false, TranscriptMode::Normal, 0, 2, "m2"};
    // Records the settings the picture was made with. They are kept as a copy: changing the width
    // in the local one below makes the two differ.
    demand.pictured(settings);
    EXPECT_TRUE(demand.nothingChanged());
    EXPECT_TRUE(demand.sameSettings(settings));
    settings.width = 420;
    EXPECT_FALSE(demand.sameSettings(settings));

    demand.messageChanged("m2");
    EXPECT_TRUE(demand.onlyMessagesChanged());
    EXPECT_TRUE(demand.onlyChanged("m2"));
    demand.messageChanged("m1");
    EXPECT_FALSE(demand.onlyChanged("m2")) << "another message changed too";
    // The changed messages are now up to date on screen, so the set is emptied without a new
    // picture being recorded.
    demand.refreshedInPlace();
    EXPECT_TRUE(demand.nothingChanged());
    demand.reloadAll();
    EXPECT_FALSE(demand.onlyMessagesChanged());
}

// Only the first request of a turn answers true and tells the caller to post a reload. The mark
// has to be cleared when that reload runs, or later requests would wait for one that never comes.
TEST(FeedDemandTest, ReloadsAskedForInOneTurnComeToOne)
{
    FeedDemand demand;
    EXPECT_TRUE(demand.schedule());
    EXPECT_FALSE(demand.schedule());
    EXPECT_TRUE(demand.scheduled());
    demand.reloadRuns();
    EXPECT_FALSE(demand.scheduled());
    EXPECT_TRUE(demand.schedule());
}

// Being ready is judged by row and appearance, while taking also compares the content and the
// file. The row may have changed while the workers were busy, and a read made from older output
// must not be shown in it.
TEST(PreparedReadsTest, AReadyReadIsTakenOnceByItsRowWhileTheRowShowsTheSameRead)
{
    PreparedReads reads;
    reads.preparing("b1#2");
    EXPECT_TRUE(reads.isPreparing("b1#2"));
    auto read = std::make_shared<PreparedReads::Read>();
    read->rowKey = "b1#2";
    read->content = "1\tone\n2\ttwo";
    read->url = "/tmp/a.txt";
    reads.arrived(read);
    EXPECT_FALSE(reads.isPreparing("b1#2")) << "the workers are done with it";
    EXPECT_TRUE(reads.readyFor("b1#2", false));
    EXPECT_FALSE(reads.readyFor("b1#2", true)) << "put together for the other appearance";
    EXPECT_EQ(reads.take("b1#2", "1\tone\n2\ttwo", "/tmp/b.txt", false), nullptr) << "another file";
    // A refused take leaves the read where it is: after two refusals the matching request that
    // follows still gets it.
    EXPECT_EQ(reads.take("b1#2", "1\tone", "/tmp/a.txt", false), nullptr) << "another output";
    EXPECT_EQ(reads.take("b1#2", "1\tone\n2\ttwo", "/tmp/a.txt", false), read);
    EXPECT_EQ(reads.take("b1#2", "1\tone\n2\ttwo", "/tmp/a.txt", false), nullptr) << "taken once";
}

// Workers can finish with a read for one row after another row was asked for. Its arrival must not
// end the wait for "b1#2", or that row would be prepared a second time.
TEST(PreparedReadsTest, AReadForAnotherRowLeavesTheOneBeingPreparedAlone)
{
    PreparedReads reads;
    reads.preparing("b1#2");
    auto other = std::make_shared<PreparedReads::Read>();
    other->rowKey = "b1#0";
    reads.arrived(other);
    EXPECT_TRUE(reads.isPreparing("b1#2"));
    reads.drop();
    EXPECT_FALSE(reads.readyFor("b1#0", false));
}

// Comparing and recording are separate here: changed just asks, and note or replace stores. Until
// the new signature is stored, the same edit is reported as a change each time it is asked about.
TEST(QueuedRowStampsTest, ARowChangesWithItsTextItsPicturesOrItsPlaceInLineAndANewRowDoesNot)
{
    PendingMessage message = pending("q1", "hello");
    const std::string first = QueuedRowStamps::signatureOf(message, true);
    EXPECT_EQ(first, QueuedRowStamps::signatureOf(message, true));
    EXPECT_NE(first, QueuedRowStamps::signatureOf(message, false));
    QueuedRowStamps stamps;
    // A row without a stamp has nothing to differ from, so it counts as new and not as changed.
    EXPECT_FALSE(stamps.changed("Qq1", first));
    stamps.note("Qq1", first);
    EXPECT_FALSE(stamps.changed("Qq1", first));
    message.text = "hello!";
    const std::string edited = QueuedRowStamps::signatureOf(message, true);
    EXPECT_TRUE(stamps.changed("Qq1", edited));
    // Even an entry with all its fields at their defaults alters the signature, so adding a
    // picture is noticed whatever it holds.
    message.images.push_back({});
    EXPECT_NE(edited, QueuedRowStamps::signatureOf(message, true));
    stamps.replace({{"Qq1", edited}});
    EXPECT_FALSE(stamps.changed("Qq1", edited));
    stamps.clear();
    EXPECT_FALSE(stamps.changed("Qq1", first));
}

// An empty segment name means the row's whole text, which starts at 0 without ever being placed
// and still does after the starts are cleared. A named segment has a start only if the last
// snapshot placed it, and none is told apart from 0.
TEST(FindSegmentsTest, ASegmentStartsWhereTheLastSnapshotPlacedItAndARowsWholeTextAtItsStart)
{
    FindSegments find;
    EXPECT_EQ(find.start("b1#0", ""), 0);
    EXPECT_EQ(find.start("b1#0.0", "diff3"), std::nullopt);
    find.place("b1#0.0", "diff0", 0);
    find.place("b1#0.0", "diff3", 42);
    EXPECT_EQ(find.start("b1#0.0", "diff3"), 42);
    EXPECT_EQ(find.start("b1#0.0", "diff4"), std::nullopt);
    // A block view's own pieces were never placed.
    EXPECT_EQ(find.start("b2#1", "cell"), std::nullopt);
    find.clearStarts();
    EXPECT_EQ(find.start("b1#0.0", "diff3"), std::nullopt);
    EXPECT_EQ(find.start("b1#0.0", ""), 0);
}

// A search's ticket tells late results whether they are still wanted. Starting another search ends
// the earlier ticket, and destroying the segments ends the current one.
TEST(FindSegmentsTest, ANewSearchEndsTheOneBeforeAndTheTicketsOutliveTheirTarget)
{
    auto find = std::make_unique<FindSegments>();
    const FindSegments::Ticket first = find->startSearch();
    EXPECT_TRUE(first.live());
    const FindSegments::Ticket second = find->startSearch();
    EXPECT_FALSE(first.live());
    EXPECT_TRUE(second.live());
    find.reset();
    // Asked after its target is destroyed, so a ticket must not reach its target through a plain
    // pointer; it has to be able to answer on its own.
    EXPECT_FALSE(second.live());
}

// Sweeping works by marks: a build sets used on what it touches, and a sweep removes the unmarked
// and clears the marks of the rest. A memo therefore survives just as long as each round of
// building uses it.
TEST(RowBuildMemosTest, WhatNoBuildUsedSinceTheLastSweepGoesWithItsExactHeight)
{
    RowBuildMemos memos;
    memos.row("b1#0").used = true;
    // Asking for a row's memo creates it but does not mark it, so this one exists and is still
    // taken by the first sweep.
    memos.row("b2#0");
    memos.noteExactHeight("b1#0", 20.25);
    memos.noteExactHeight("b2#0", 30.5);
    // The residue is what is missing up to the next whole number: 21 - 20.25 = 0.75. A row with no
    // exact height has a residue of 0.
    EXPECT_DOUBLE_EQ(memos.residue("b1#0"), 0.75);
    memos.sweepRows();
    ASSERT_NE(memos.findRow("b1#0"), nullptr);
    EXPECT_EQ(memos.findRow("b2#0"), nullptr);
    EXPECT_DOUBLE_EQ(memos.residue("b2#0"), 0);
    // The mark is cleared: the next sweep takes what is not used again.
    memos.sweepRows();
    EXPECT_EQ(memos.findRow("b1#0"), nullptr);
    // A row that is no prose row keeps no exact height.
    memos.noteExactHeight("b3#0", 10.5);
    memos.noteExactHeight("b3#0", std::nullopt);
    EXPECT_DOUBLE_EQ(memos.residue("b3#0"), 0);
}

// Held blocks last as long as the rhythm they were made with. Taking the same value again, 15,
// keeps them, while 17 drops them all, used or not.
TEST(RowBuildMemosTest, HeldBlocksGoWithANewRhythmOrASweepAndARequestAsksForThemAgain)
{
    RowBuildMemos memos;
    memos.takeRhythm(15);
    memos.held("m1").signature = "s1";
    memos.held("m1").used = true;
    memos.held("m2").signature = "s2";
    EXPECT_EQ(memos.heldSignature("m1"), "s1");
    memos.sweepHeld();
    EXPECT_EQ(memos.findHeld("m2"), nullptr);
    // Empties the signature but keeps the entry, so the next comparison fails and the blocks are
    // asked for again while the old ones remain at hand.
    memos.reaskHeld("m1");
    ASSERT_NE(memos.findHeld("m1"), nullptr);
    EXPECT_EQ(memos.heldSignature("m1"), "");
    memos.held("m1").signature = "s1";
    memos.takeRhythm(15);
    EXPECT_EQ(memos.heldSignature("m1"), "s1");
    memos.takeRhythm(17);
    EXPECT_EQ(memos.findHeld("m1"), nullptr);
}

// The runs are kept for one message at a time, so asking under "m2" gives an empty list and not
// the runs of "m1".
TEST(RowBuildMemosTest, SettledRunsBelongToOneLiveMessageAndARunIsTheSameByItsChunksAndPlace)
{
    RowBuildMemos memos;
    auto chunks = std::make_shared<const std::vector<MarkdownChunk>>();
    memos.settledRuns("m1").push_back({chunks, 4, false});
    EXPECT_EQ(memos.settledRuns("m1").size(), 1u);
    EXPECT_TRUE(memos.settledRuns("m2").empty());
    MessageBlockItem item;
    item.block = MessageBlock{MessageBlock::ProseRun{chunks, ""}};
    item.gapBefore = 4;
    EXPECT_TRUE(RowBuildMemos::sameSettledRun({chunks, 4, false}, item));
    EXPECT_FALSE(RowBuildMemos::sameSettledRun({chunks, 6, false}, item));
    EXPECT_FALSE(RowBuildMemos::sameSettledRun({chunks, 4, true}, item));
    // The new list is as empty as the first one, yet it is not the same run: chunks are compared
    // by pointer. That keeps the check cheap on long text, but a caller has to go on sharing the
    // same list to get a match.
    EXPECT_FALSE(RowBuildMemos::sameSettledRun({std::make_shared<const std::vector<MarkdownChunk>>(), 4, false}, item));
}

// Watching a new list replaces the whole of the old one along with its callback. The prefix "again
// " shows which callback heard a change, so a message heard through the old one would appear under
// its bare id.
TEST(TranscriptHooksTest, OnlyTheMessagesWatchedLastAreHeardAndNoneOnceTheHooksAreGone)
{
    const auto message = [](std::string text) {
        ChatMessage::Init init;
        init.content = {ContentBlock::text(std::move(text))};
        return std::make_shared<ChatMessage>(std::move(init));
    };
    const auto first = message("one"), second = message("two");
    // A change may notify more than one property: what was heard, once each.
    std::set<std::string> heard;
    auto hooks = std::make_unique<TranscriptHooks>();
    hooks->watchMessages({first, second}, [&](const std::string &id) { heard.insert(id); });
    EXPECT_EQ(hooks->watchedMessages(), 2u);
    first->setIsStreaming(true);
    EXPECT_EQ(heard, std::set<std::string>{first->id()});
    hooks->watchMessages({second}, [&](const std::string &id) { heard.insert("again " + id); });
    first->setIsStreaming(false);
    second->setIsStreaming(true);
    EXPECT_EQ(heard, (std::set<std::string>{first->id(), "again " + second->id()}));
    // The messages live longer than the hooks. Whatever the hooks attached to them must go with
    // the hooks, or the changes made next would call into an object that no longer exists.
    hooks.reset();
    second->setIsStreaming(false);
    second->setContent({ContentBlock::text("three")});
    EXPECT_EQ(heard.size(), 2u);
}

// One mark for each kind of turn: asking answers true the first time, and running a turn clears
// its own mark only. The caller posts work just on true, so a repeated request adds nothing.
TEST(OwedTurnsTest, EachTurnIsOwedOnceUntilItRunsAndTheTurnsStandApart)
{
    OwedTurns owed;
    EXPECT_FALSE(owed.owed(OwedTurns::Turn::HeightReload));
    EXPECT_TRUE(owed.ask(OwedTurns::Turn::HeightReload));
    EXPECT_FALSE(owed.ask(OwedTurns::Turn::HeightReload));
    EXPECT_TRUE(owed.owed(OwedTurns::Turn::HeightReload));
    EXPECT_FALSE(owed.owed(OwedTurns::Turn::IslandReveal));
    EXPECT_TRUE(owed.ask(OwedTurns::Turn::IslandReveal));
    EXPECT_TRUE(owed.ask(OwedTurns::Turn::CanvasFill));
    owed.runs(OwedTurns::Turn::HeightReload);
    EXPECT_FALSE(owed.owed(OwedTurns::Turn::HeightReload));
    EXPECT_TRUE(owed.owed(OwedTurns::Turn::IslandReveal));
    EXPECT_TRUE(owed.ask(OwedTurns::Turn::HeightReload));
}

// A draft goes through begin, filling and finish. Finish gives something back only when there are
// rows and heights and the stamp differs from the one stored last; in either case the draft itself
// is over.
TEST(HeightColumnDraftTest, ADraftOfRowsThatChangedIsDroppedAndTheSameColumnIsStoredOnce)
{
    HeightColumnDraft column;
    EXPECT_EQ(column.current(), nullptr);
    HeightColumnDraft::Draft &draft = column.begin("w600", 2);
    // Only the count and the total are set here. The key "w600" comes from begin, as the stored
    // stamp shows further down.
    draft.stamp.count = 2;
    draft.stamp.total = 50;
    draft.heights = {{"b1#0", 20}, {"b2#0", 30}};
    ASSERT_EQ(column.current(), &draft);
    const auto stored = column.finish();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->heights.size(), 2u);
    EXPECT_TRUE(column.storedAs({"w600", 2, 50}));
    EXPECT_EQ(column.current(), nullptr);
    // The same column again: nothing to write.
    column.begin("w600", 2).stamp = {"w600", 2, 50};
    // The heights differ from those stored before, one in place of two, but nothing is written:
    // the stamp alone decides whether a column is the same.
    column.current()->heights = {{"b1#0", 20}};
    EXPECT_FALSE(column.finish());
    // A draft of rows that changed since it began is no draft.
    column.begin("w600", 2).stamp = {"w600", 3, 70};
    column.rowsChanged();
    EXPECT_EQ(column.current(), nullptr);
    EXPECT_FALSE(column.finish());
    // A draft with no rows or no heights is nothing to store.
    column.begin("w700", 0);
    EXPECT_FALSE(column.finish());
    // The drafts that were dropped or refused left the stored stamp untouched, so a later column
    // is still compared with what was really written.
    EXPECT_TRUE(column.storedAs({"w600", 2, 50}));
}

// The canvas is declared first and so is destroyed last. It is the parent of the cells, and Qt
// deletes those still left when it goes, so the test need not free them.
TEST(IslandCellsTest, ASpareGoesBackToItsOwnRowFirstAndTheOldestBeyondTheCapAreDeleted)
{
    QWidget canvas;
    IslandCells islands;
    auto *a = new TranscriptCell(&canvas), *b = new TranscriptCell(&canvas), *c = new TranscriptCell(&canvas);
    auto *code = new CodeRowCell(&canvas);
    islands.show({{"b1#0", a}, {"b2#0", b}, {"b3#0", c}, {"b4#0", code}});
    EXPECT_EQ(islands.find("b2#0"), b);
    EXPECT_EQ(islands.find("b9#0"), nullptr);
    islands.retire("b1#0");
    islands.retire("b2#0");
    islands.retire("b4#0");
    EXPECT_EQ(islands.find("b1#0"), nullptr);
    EXPECT_TRUE(a->isHidden());
    ASSERT_EQ(islands.spares().size(), 3u);
    // Its own row takes a spare back first; a code spare is any code cell.
    EXPECT_EQ(islands.takeSpare("b2#0"), b);
    // The spare of "b1#0" is still there, but it is not handed out for another row's key; a caller
    // that gets null has to look further or make a new cell.
    EXPECT_EQ(islands.takeSpare("b2#0"), nullptr);
    EXPECT_EQ(islands.takeCodeSpare(), code);
    EXPECT_EQ(islands.takeCodeSpare(), nullptr);
    islands.spare("b2#0", b);
    islands.spare("b4#0", code);
    // The oldest hosted spare goes past a cap of one; the code spare stays.
    QPointer<QWidget> first = a, second = b, coded = code;
    // Two hosted spares are left, a and then b, and the cap is one, so a goes. The pointer is null
    // right away with no event loop running, so the deletion is immediate and a caller must not
    // use a trimmed cell afterwards.
    islands.trimSpares(1, false);
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(second.isNull());
    EXPECT_FALSE(coded.isNull());
    islands.trimSpares(0, true);
    EXPECT_TRUE(coded.isNull());
    // A cell no row takes is deleted (its menu does not show).
    QPointer<QWidget> third = c;
    // Takes c out of the shown cells first, so that the map is not left pointing at a cell that is
    // deleted on the next step.
    islands.show({});
    islands.dispose(c);
    EXPECT_TRUE(third.isNull());
}

// The window is half open: with 6 to 8 the rows 6 and 7 are in, and 5 and 8 are out until it grows
// at either end. Placeholders are kept apart from it, by key.
TEST(LazyRowsTest, TheWindowGrowsBothWaysAndAPlaceholderIsRealisedOnce)
{
    LazyRows lazy;
    // No window: every row is measured.
    EXPECT_TRUE(lazy.realised(0, 10));
    lazy.setWindow({6, 8});
    EXPECT_FALSE(lazy.realised(5, 10));
    EXPECT_TRUE(lazy.realised(6, 10));
    EXPECT_FALSE(lazy.realised(8, 10));
    lazy.growTail();
    lazy.growHead();
    EXPECT_TRUE(lazy.realised(5, 10));
    EXPECT_TRUE(lazy.realised(8, 10));
    // A tail past the rows stops at the last row.
    lazy.setWindow({0, LazyWindow::none});
    // The end of the window is unbounded here, so it is the number of rows that limits it: with
    // ten rows the last is 9, and 10 is refused.
    EXPECT_FALSE(lazy.realised(10, 10));
    lazy.addPlaceholder("b1#0");
    lazy.addPlaceholder("b2#0");
    EXPECT_TRUE(lazy.waits("b1#0"));
    EXPECT_TRUE(lazy.realise("b1#0"));
    EXPECT_FALSE(lazy.realise("b1#0"));
    lazy.addPlaceholder("b3#0");
    // The function says which keys stay. Only "b3#0" is left, since "b2#0" is refused here and
    // "b1#0" went when it was realised.
    lazy.keepPlaceholders([](const std::string &key) { return key != "b2#0"; });
    EXPECT_EQ(lazy.placeholders(), std::set<std::string>{"b3#0"});
    lazy.clearPlaceholders();
    EXPECT_FALSE(lazy.anyWaiting());
}

// Rows are kept in the order they were measured and not by their index, 4 before 2. Each is paired
// with its index, because its place in the list does not tell where it belongs.
TEST(LazyRowsTest, WhatTheBackfillMeasuredIsTakenOnceInItsOrder)
{
    LazyRows lazy;
    EXPECT_FALSE(lazy.anyMeasured());
    lazy.measured(4, CanvasRow{"b4#0", 0, 20, CanvasRow::Pending{}});
    lazy.measured(2, CanvasRow{"b2#0", 0, 30, CanvasRow::Pending{}});
    EXPECT_DOUBLE_EQ(lazy.lastMeasured().height, 30);
    const LazyRows::Measured taken = lazy.takeMeasured();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].first, 4u);
    EXPECT_EQ(taken[1].second.key, "b2#0");
    EXPECT_FALSE(lazy.anyMeasured());
    lazy.measured(1, CanvasRow{"b1#0", 0, 10, CanvasRow::Pending{}});
    lazy.clearMeasured();
    EXPECT_TRUE(lazy.takeMeasured().empty());
}

// The lookup, the messages known from the last reload and the blocks met in a pass are three
// separate stores. Leaving one does not mean leaving another, as the known check on a message
// already dropped from the lookup shows.
TEST(RowMessagesTest, AMessageThatLeftTheChatLeavesTheLookupAndTheLastReloadsMessagesAreKnown)
{
    const auto message = [](Role role, std::string text) {
        ChatMessage::Init init;
        init.role = role;
        init.content = {ContentBlock::text(std::move(text))};
        return std::make_shared<ChatMessage>(std::move(init));
    };
    const auto asked = message(Role::User, "one"), replied = message(Role::Assistant, "two"), later = message(Role::User, "three");
    RowMessages messages;
    messages.add(*asked);
    messages.add(*replied);
    // The lookup gives back the address of the very message that was added, not a copy, so that
    // message has to be kept alive by its owner while it is listed.
    EXPECT_EQ(messages.find(asked->id()), asked.get());
    EXPECT_TRUE(messages.has(replied->id()));
    // A message new to the chat is not looked up before the rows are built.
    messages.keepOnly({replied, later});
    EXPECT_EQ(messages.find(asked->id()), nullptr);
    EXPECT_EQ(messages.find(replied->id()), replied.get());
    // Keeping only narrows the lookup and never adds to it, so a message that is in the chat but
    // was not added is still not found.
    EXPECT_FALSE(messages.has(later->id()));
    messages.knowAll({asked, replied});
    EXPECT_TRUE(messages.known(asked->id()));
    EXPECT_FALSE(messages.known(later->id()));
    // Replaces the whole set and does not add to it, so what was known from the reload before is
    // forgotten.
    messages.knowAll({later});
    EXPECT_FALSE(messages.known(asked->id()));
    // The blocks met in a pass are kept to its end; the first met holds.
    const std::vector<MessageBlockItem> first, second;
    messages.meet(replied->id(), &first);
    messages.meet(replied->id(), &second);
    EXPECT_EQ(messages.blocksMet(replied->id()), &first);
    messages.endPass();
    EXPECT_EQ(messages.blocksMet(replied->id()), nullptr);
    messages.clear();
    EXPECT_FALSE(messages.has(replied->id()));
}

// The toggled ones are those in just one of the two sets, the set last heard and the new one: from
// m1, m2 to m2, m3 that is m1 and m3. The new set is then remembered, so the same question gives
// nothing the second time, and an empty set toggles m2 and m3 back.
TEST(RowMessagesTest, ABubbleFoldedOrUnfoldedSinceTheRowsLastHeardIsToggledOnce)
{
    RowMessages messages;
    messages.hearBubbles({"m1", "m2"});
    EXPECT_EQ(messages.toggledBubbles({"m2", "m3"}), (std::set<std::string>{"m1", "m3"}));
    EXPECT_TRUE(messages.toggledBubbles({"m2", "m3"}).empty());
    EXPECT_EQ(messages.toggledBubbles({}), (std::set<std::string>{"m2", "m3"}));
}

} // namespace
} // namespace tamb
