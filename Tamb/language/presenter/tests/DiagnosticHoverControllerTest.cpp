/*
 * Checks when a hover card opens, changes in place, lingers and closes, without real time or a
 * real window. The fixture joins a hand-moved clock, a controller and a recording surface whose
 * shared state holds the log, the card and the anchor. A test shows content, advances the clock to
 * just before or onto a deadline, then reads that state. Since nothing moves the clock by itself,
 * a card that changes without an advance was changed at once.
 */
#include "language/presenter/DiagnosticHoverController.h"
#include "language/presenter/tests/RecordingHoverSurface.h"

#include "foundation/Clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tamb {
namespace {

using hover_testing::RecordingHoverSurface;
using namespace std::chrono_literals;

// Without titles the item has no actions. One test passes an empty message just to borrow the list
// of actions built here.
DiagnosticHoverItem hoverItem(const std::string &message, std::vector<std::string> actionTitles = {})
{
    DiagnosticHoverItem item;
    item.diagnostic.message = message;
    for (const std::string &title : actionTitles) {
        LSPCodeAction action;
        action.title = title;
        item.actions.push_back(action);
    }
    return item;
}

struct HoverControllerFixture : ::testing::Test {
    HoverControllerFixture()
    {
        // The controller owns the surface, so the test keeps its own share of the state behind it
        // to read what was shown.
        controller.surface = std::make_unique<RecordingHoverSurface>(state);
    }
    // The default range stays the same from call to call, so repeated calls count as hovers over
    // one place. Tests of a change of place pass their own range.
    void showItems(std::vector<DiagnosticHoverItem> items, std::optional<std::string> info = {},
                   wordloom::TextRange range = {4, 3})
    {
        controller.show(std::move(items), std::move(info), 0, std::nullopt, range, QRectF(10, 20, 30, 14), {});
    }

    // The clock and the state are declared before the controller that uses them. Members are
    // destroyed in reverse order, so the controller goes first.
    ManualClock clock;
    std::shared_ptr<RecordingHoverSurface::Shared> state = std::make_shared<RecordingHoverSurface::Shared>();
    DiagnosticHoverController controller{&clock};
};

TEST_F(HoverControllerFixture, OpensAfterTheDwellOfItsContent)
{
    struct Row {
        const char *name;
        bool withItem;
        std::chrono::milliseconds dwell;
    };
    for (const Row &row : {Row{"diagnostics", true, 250ms}, Row{"documentation only", false, 350ms}}) {
        // Each row starts with no card. The log is cleared after the close, so that nothing the
        // close records counts for this row.
        controller.close();
        state->log.clear();
        if (row.withItem) showItems({hoverItem("bad")});
        else showItems({}, std::string("docs"));
        // One millisecond short of the dwell the card must still be closed; the next millisecond
        // opens it. This pins the delay exactly, at 250 ms with a diagnostic and 350 ms with
        // documentation alone.
        clock.advance(row.dwell - 1ms);
        EXPECT_FALSE(controller.isShown()) << row.name;
        clock.advance(1ms);
        EXPECT_TRUE(controller.isShown()) << row.name;
        EXPECT_EQ(state->log, std::vector<std::string>{"present"}) << row.name;
        EXPECT_EQ(state->anchor, QRectF(10, 20, 30, 14)) << row.name;
    }
}

TEST_F(HoverControllerFixture, SameRangeUpdatesInPlaceAndEqualContentChangesNothing)
{
    DiagnosticHoverItem item = hoverItem("bad");
    showItems({item});
    clock.advance(250ms);
    showItems({item});
    EXPECT_EQ(clock.pendingCount(), 0u) << "identical content schedules nothing";
    EXPECT_EQ(state->log, std::vector<std::string>{"present"});
    // A quick fix arrives for the same diagnostic: the open card changes at once.
    item.actions = hoverItem("", {"Add import"}).actions;
    showItems({item});
    // The clock has not moved since the card opened, so the replacement did not wait for a second
    // dwell.
    EXPECT_EQ(state->log, (std::vector<std::string>{"present", "replace"}));
    ASSERT_TRUE(state->card);
    ASSERT_EQ(state->card->items.size(), 1u);
    EXPECT_EQ(state->card->items[0].actions.size(), 1u);
}

TEST_F(HoverControllerFixture, AnotherRangeKeepsTheOpenCardUntilTheNewOneOpens)
{
    showItems({hoverItem("first")}, {}, {0, 2});
    clock.advance(250ms);
    showItems({hoverItem("second")}, {}, {10, 2});
    // 100 ms into the new range's dwell of 250 ms the old card is still up. The 150 ms below
    // complete the dwell, and only then is the old card dismissed and the new one presented.
    clock.advance(100ms);
    ASSERT_TRUE(state->card);
    EXPECT_EQ(state->card->items[0].diagnostic.message, "first");
    clock.advance(150ms);
    ASSERT_TRUE(state->card);
    EXPECT_EQ(state->card->items[0].diagnostic.message, "second");
    EXPECT_EQ(state->log, (std::vector<std::string>{"present", "dismiss", "present"}));
}

TEST_F(HoverControllerFixture, ClosesAfterThePointerLeavesUnlessItRestsOnTheCard)
{
    showItems({hoverItem("bad")});
    clock.advance(250ms);
    state->pointerInside = true;
    controller.scheduleClose();
    // The close is tested every 200 ms. With the pointer on the card the test is set again, so
    // after two rounds the card is open and a close is still pending.
    clock.advance(200ms);
    clock.advance(200ms);
    EXPECT_TRUE(controller.isShown()) << "the pointer on the card keeps it";
    EXPECT_TRUE(controller.hasPendingClose()) << "and the test repeats";
    state->pointerInside = false;
    clock.advance(200ms);
    EXPECT_FALSE(controller.isShown());
    EXPECT_FALSE(state->shown);

    // Back on the text before the close: the close is cancelled.
    showItems({hoverItem("bad")});
    clock.advance(250ms);
    controller.scheduleClose();
    clock.advance(100ms);
    showItems({}, std::nullopt); // nothing to show, still stops the close
    // The close was set 100 ms before the empty show. Advancing 300 ms goes well past its 200 ms
    // mark, so an uncancelled close would have fired.
    clock.advance(300ms);
    EXPECT_TRUE(controller.isShown());
    EXPECT_FALSE(controller.hasPendingShow());
}

TEST_F(HoverControllerFixture, PendingCardsAndHiddenViewsNeverOpen)
{
    showItems({hoverItem("bad")});
    controller.cancelPending();
    clock.advance(1s);
    EXPECT_FALSE(controller.isShown());
    // A surface that cannot present lets the dwell run out without a card. The empty log at the
    // end covers this case and the cancelled one.
    state->presentable = false;
    showItems({hoverItem("bad")});
    clock.advance(1s);
    EXPECT_FALSE(controller.isShown());
    EXPECT_TRUE(state->log.empty());
}

TEST_F(HoverControllerFixture, HeightIsCappedAndTallCardsScroll)
{
    // Without a known screen height the cap is 520. A height of 500 gives 300, three fifths of it;
    // the same share of 2000 would be 1200, so the cap of 520 holds.
    EXPECT_EQ(DiagnosticHoverController::maximumHeight(std::nullopt), 520);
    EXPECT_EQ(DiagnosticHoverController::maximumHeight(500), 300);
    EXPECT_EQ(DiagnosticHoverController::maximumHeight(2000), 520);
    struct Row {
        double natural;
        double expected;
        bool scrollable;
    };
    for (const Row &row : {Row{200, 200, false}, Row{900, 520, true}}) {
        controller.close();
        state->height = row.natural;
        // With no screen height the limit is 520: a card of 200 keeps its height, while one of 900
        // is cut to 520 and has to scroll.
        state->screen = std::nullopt;
        showItems({hoverItem("bad")});
        clock.advance(250ms);
        ASSERT_TRUE(state->card);
        EXPECT_EQ(state->size, QSizeF(300, row.expected));
        EXPECT_EQ(state->card->scrollable, row.scrollable);
        EXPECT_EQ(state->card->codeColumns, 30);
    }
}

TEST_F(HoverControllerFixture, DefinitionsUnfoldUntilTheDocumentationChanges)
{
    showItems({}, std::string("docs one"));
    clock.advance(350ms);
    ASSERT_TRUE(state->card && state->card->onToggleDefinitions);
    state->card->onToggleDefinitions();
    EXPECT_TRUE(controller.expandedDefinitions());
    ASSERT_TRUE(state->card);
    EXPECT_TRUE(state->card->expandedDefinitions);
    EXPECT_EQ(state->size.height(), 200) << "the card is refitted";
    // The same documentation with a diagnostic added keeps it unfolded.
    showItems({hoverItem("bad")}, std::string("docs one"));
    EXPECT_TRUE(state->card->expandedDefinitions);
    // Other documentation for the range folds it again.
    showItems({hoverItem("bad")}, std::string("docs two"));
    EXPECT_FALSE(state->card->expandedDefinitions);
    // Unfolded once more, so that the close below has an unfolded state to forget.
    state->card->onToggleDefinitions();
    // A new card starts folded, whatever the last one showed.
    controller.close();
    showItems({}, std::string("docs three"), {40, 2});
    clock.advance(350ms);
    ASSERT_TRUE(state->card);
    EXPECT_FALSE(state->card->expandedDefinitions);
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

TEST_F(HoverControllerFixture, ADependencyCardOpensAfterTheLongerDwellAndTakesItsDetailsInPlace)
{
    // The last field is the resolved flag. False marks a card that knows the dependency's name but
    // not yet its details.
    DependencyDetails placeholder{ManifestKind::npm, "react", {}, {}, {}, {}, false};
    controller.show({}, std::nullopt, 0, placeholder, {10, 5}, QRectF(10, 20, 30, 14), {});
    clock.advance(349ms);
    EXPECT_FALSE(controller.isShown());
    clock.advance(1ms);
    ASSERT_TRUE(controller.isShown());
    ASSERT_TRUE(state->card && state->card->dependency);
    EXPECT_FALSE(state->card->dependency->resolved);

    controller.show({}, std::nullopt, 0, placeholder, {10, 5}, QRectF(10, 20, 30, 14), {});
    EXPECT_EQ(state->log, std::vector<std::string>{"present"}) << "the same content changes nothing";
    DependencyDetails found = placeholder;
    found.resolved = true;
    found.installedVersion = "18.2.0";
    // Same range and same dependency, now resolved: the open card is replaced without a new dwell.
    controller.show({}, std::nullopt, 0, found, {10, 5}, QRectF(10, 20, 30, 14), {});
    EXPECT_EQ(state->log, (std::vector<std::string>{"present", "replace"}));
    EXPECT_EQ(state->card->dependency->installedVersion, "18.2.0");
}

} // namespace
} // namespace tamb
