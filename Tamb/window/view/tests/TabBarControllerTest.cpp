/*
 * Drives a tab bar controller through live drags, tear-outs, hovers and drops, with a hand-moved
 * clock and a queue that holds work until it is drained, so a timed step can be checked just
 * before and just after it falls due. The rig builds a model with two panes and plays the view's
 * part: it turns the controller's visible tabs into slot frames, and the controller measures later
 * positions against those. Tests therefore lay out again where a later check depends on slots that
 * have moved. Results are read back as the tab order of both panes and as the controller's public
 * state.
 */
#include "window/view/tabs/TabBarController.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/HeldQueue.h"
#include "foundation/testing/RowName.h"
#include "workspace/AppModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

namespace tamb {
namespace {

using namespace std::chrono_literals;

std::shared_ptr<EditorTab> documentTab(const std::string &path)
{
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    tab->url = path;
    tab->text = tab->savedText = "x";
    return tab;
}

// Pane A holds a1, a2, a3 laid out in its bar at 10, 116 and 222 (100
// wide); pane B holds b1, b2. The controller is A's.
struct BarRig {
    // The controller is handed the addresses of the clock and the queue, so both are declared
    // ahead of it and outlive it.
    ManualClock clock;
    // Work runs only when the test drains the queue.
    tamb::testing::HeldQueue turns{"test.turns"};
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<EditorPane> a, b;
    std::shared_ptr<EditorTab> a1 = documentTab("/tmp/tambbar/a1.txt"), a2 = documentTab("/tmp/tambbar/a2.txt"),
                               a3 = documentTab("/tmp/tambbar/a3.txt"), b1 = documentTab("/tmp/tambbar/b1.txt"),
                               b2 = documentTab("/tmp/tambbar/b2.txt");
    bool copyHeld = false;
    // The first function gives a constant 0 and the second discards the callback it is given, so
    // nothing handed to it ever runs. Slots therefore sit exactly where layOut puts them.
    std::shared_ptr<TabBarGeometry> geo =
        std::make_shared<TabBarGeometry>([] { return 0.0; }, [](std::function<void()>) { return nullptr; });
    std::unique_ptr<TabBarController> bar;
    std::vector<bool> notices;
    // Declared last so that it goes first: its callback writes into notices, which must still
    // exist while the connection does.
    Connection watch;

    BarRig()
    {
        a = model->panes().front();
        b = model->panesAndTabs().splitPane(a, SplitOrientation::Horizontal, false);
        a->setTabs({a1, a2, a3});
        b->setTabs({b1, b2});
        model->selectTab(b, b1);
        model->selectTab(a, a1);
        // Reads the member at each call, so a test can flip copyHeld after construction. The
        // captured pointer also means a rig must stay where it was built.
        model->hooks.copyModifierHeld = [this] { return copyHeld; };
        bar = std::make_unique<TabBarController>(model, a, geo, TabBarController::Services{&turns, &clock});
        watch = bar->changed.connect([this](bool slide) { notices.push_back(slide); });
        layOut();
    }
    // What the bar's view does after each change: the visible tabs' slots.
    void layOut()
    {
        TabSlotFrames frames;
        double x = 10;
        size_t i = 0;
        for (const auto &tab : bar->visibleTabs()) {
            // The gap pushes the tab at its index and all later ones by its width plus the usual
            // 6. With a2 torn out and a gap of 100 at index 1, a1 stays at 10 and a3 keeps its
            // 222. A gap past the last tab moves nothing.
            if (bar->shownGap() == i) x += bar->crossGapWidth + 6;
            frames[tab->id] = PaneRect{x, 6, 100, 28};
            x += 106;
            ++i;
        }
        geo->setSlotFrames(frames);
    }
    void advance(std::chrono::milliseconds by)
    {
        // Time moves before the queue is drained, so work that falls due at the new time is run by
        // the same call.
        clock.advance(by);
        turns.runAll();
    }
    std::string order(const EditorPane &pane) const
    {
        std::string text;
        for (const auto &tab : pane.tabs()) {
            // Needs a url on each tab and a file name that starts with its two-character label:
            // "/tmp/tambbar/a1.txt" gives "a1". A duplicated tab shows the same label as its
            // source.
            const std::string path = *tab->url;
            text += (text.empty() ? "" : ",") + path.substr(path.rfind('/') + 1, 2);
        }
        return text;
    }
    TabTransfer transferOf(const std::shared_ptr<EditorTab> &tab, const std::shared_ptr<EditorPane> &pane) const
    {
        return TabTransfer{tab->id, pane->id, 100};
    }
    // A drag of `tab` that leaves the bar; the returned step is what the
    // cursor hold runs at the release.
    std::function<void()> tearOut(const std::shared_ptr<EditorTab> &tab)
    {
        bar->dragStart(tab->id);
        std::function<void()> atRelease;
        // The callback stores into a local by reference, so dragDetach has to call it before
        // returning. The step is handed on unrun, which lets a test act between the tear-out and
        // the release.
        bar->dragDetach([&](std::function<void()> step) { atRelease = std::move(step); });
        layOut();
        return atRelease;
    }
};

TEST(TabBarController, ADragReordersLiveAndSavesOnRelease)
{
    BarRig rig;
    rig.bar->dragStart(rig.a1->id);
    // The middle of a1's slot: 10 + 100 / 2. Drag distances are added to it, so 85 puts the float
    // at 145 and 87 at 147.
    EXPECT_EQ(rig.bar->dragAnchorMidX, 60);
    EXPECT_EQ(rig.bar->floatX, 60.0);
    EXPECT_EQ(rig.bar->dragOriginalIndex, size_t(0));
    EXPECT_TRUE(rig.bar->dragInProgress());
    rig.bar->dragChange(85); // x 145: not yet 30 % into a2 (146)
    EXPECT_EQ(rig.order(*rig.a), "a1,a2,a3");
    rig.bar->dragChange(87); // x 147
    EXPECT_EQ(rig.order(*rig.a), "a2,a1,a3");
    EXPECT_EQ(rig.bar->floatX, 147.0);
    // The settle target comes from the slot frames. Now that a1 is second, its slot starts at 116
    // and its middle is 166; with the old frames the target would still be 60.
    rig.layOut();
    rig.bar->dragEnd();
    EXPECT_EQ(rig.bar->settleTarget(), 166.0) << "the float glides into the tab's new slot";
    rig.bar->settleFinished();
    EXPECT_FALSE(rig.bar->dragID);
    EXPECT_FALSE(rig.bar->dragInProgress());
}

TEST(TabBarController, ADragChangeForATabThatLeftThePaneIsIgnored)
{
    BarRig rig;
    rig.bar->dragStart(rig.a1->id);
    rig.model->panesAndTabs().moveTab(rig.a1, rig.b);
    // Would put the float at 260, past the 30 % mark of a3 (222 + 30 = 252), so a tab still in the
    // pane would have been reordered.
    rig.bar->dragChange(200);
    EXPECT_EQ(rig.order(*rig.a), "a2,a3");
}

TEST(TabBarController, ATearOutLeavesAGapAndACancelledDragPutsTheTabBack)
{
    BarRig rig;
    const auto release = rig.tearOut(rig.a2);
    EXPECT_EQ(rig.bar->detachedTabID, rig.a2->id);
    EXPECT_EQ(rig.bar->crossGapIndex, size_t(1));
    EXPECT_EQ(rig.bar->crossGapWidth, 100);
    EXPECT_EQ(rig.bar->visibleTabs().size(), 2u);
    EXPECT_FALSE(rig.bar->dragID);
    // A static flag shared by all rigs, so it has to be down again when the test ends; the release
    // step's delayed work clears it.
    TabTransfer::crossPaneDragActive = true; // the bar's view starts the platform drag
    ASSERT_TRUE(release);
    release();
    // The hold after the release is 80 ms, checked here at 79 and then at 80. The return that
    // follows has its own 270 ms.
    rig.advance(79ms);
    EXPECT_TRUE(rig.bar->detachedTabID) << "the drop that came with the release goes first";
    rig.advance(1ms);
    EXPECT_FALSE(rig.bar->detachedTabID);
    EXPECT_FALSE(TabTransfer::crossPaneDragActive);
    EXPECT_FALSE(rig.bar->crossGapIndex);
    EXPECT_EQ(rig.order(*rig.a), "a1,a2,a3");
    EXPECT_TRUE(rig.bar->restoring);
    rig.advance(270ms);
    EXPECT_FALSE(rig.bar->restoring);
}

// One way a torn-out drag can end: what happens between the tear-out and the release, and the
// order both panes must show once the timers have run.
struct TearOutEnd {
    const char *name;
    std::function<void(BarRig &)> duringDrag;
    std::string expectedA;
    std::string expectedB;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TearOutEnd. Failures then print the row's name instead of its bytes.
void PrintTo(const TearOutEnd &row, std::ostream *os) { *os << row.name; }

class TearOutEnds : public ::testing::TestWithParam<TearOutEnd> {};

TEST_P(TearOutEnds, OnlyATabStillInItsPaneAndNotDroppedHereGoesBack)
{
    BarRig rig;
    const auto release = rig.tearOut(rig.a1);
    GetParam().duringDrag(rig);
    release();
    // Two advances because the waits follow one another: the first passes the 80 ms hold, the
    // second the 270 ms return that starts when the hold ends.
    rig.advance(100ms);
    rig.advance(300ms);
    EXPECT_EQ(rig.order(*rig.a), GetParam().expectedA);
    EXPECT_EQ(rig.order(*rig.b), GetParam().expectedB);
    EXPECT_FALSE(rig.bar->detachedTabID);
    EXPECT_FALSE(rig.bar->dragOriginalIndex);
    EXPECT_FALSE(rig.bar->dropCommitted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TearOutEnds,
    ::testing::Values(
        TearOutEnd{"cancelled", [](BarRig &) {}, "a1,a2,a3", "b1,b2"},
        TearOutEnd{"moved to another pane", [](BarRig &r) { r.model->panesAndTabs().moveTab(r.a1, r.b, 1); }, "a2,a3", "b1,a1,b2"},
        TearOutEnd{"copied to another pane", [](BarRig &r) { r.model->panesAndTabs().duplicateTab(r.a1, r.b, 2); }, "a1,a2,a3",
                   "b1,b2,a1"},
        TearOutEnd{"dropped back at the end of its own bar",
                   [](BarRig &r) {
                       // Past the right edge of a3 (322), so the gap moves from a1's old place to
                       // the end of the bar.
                       r.bar->tabHover(400, 100);
                       r.layOut();
                       r.bar->tabDrop(400, r.transferOf(r.a1, r.a));
                       // Lets the drop's queued work finish before the release step runs, without
                       // moving the clock.
                       r.turns.runAll();
                   },
                   "a2,a3,a1", "b1,b2"}),
    tamb::testing::RowName());

TEST(TabBarController, AGapOutlivesItsHoverByATenthOfASecond)
{
    BarRig rig;
    rig.bar->tabHover(170, 90); // past a1 (60) and a2 (166)
    EXPECT_EQ(rig.bar->crossGapIndex, size_t(2));
    EXPECT_EQ(rig.bar->crossGapWidth, 90);
    rig.layOut();
    rig.bar->tabHover(std::nullopt, 0);
    rig.advance(90ms);
    EXPECT_EQ(rig.bar->crossGapIndex, size_t(2)) << "0.09 s after the hover left";
    rig.bar->tabHover(170, 90);
    EXPECT_FALSE(rig.bar->gapClearPending()) << "a returning hover cancels the removal";
    // Well past the 0.1 s of the first leave, so a removal that had not been cancelled would have
    // fired by now. The next leave starts a fresh 0.1 s.
    rig.advance(200ms);
    EXPECT_EQ(rig.bar->crossGapIndex, size_t(2));
    rig.bar->tabHover(std::nullopt, 0);
    rig.advance(100ms);
    EXPECT_FALSE(rig.bar->crossGapIndex);
    EXPECT_EQ(rig.bar->crossGapWidth, 90) << "the width stays for the next gap";
}

TEST(TabBarController, ATabFromAnotherPaneLandsInTheGapWithoutASlide)
{
    BarRig rig;
    rig.bar->tabHover(100, 100); // before a2's midpoint
    rig.layOut();
    EXPECT_EQ(rig.bar->crossGapIndex, size_t(1));
    // Drops the notices of the hover, so the last one checked below belongs to the drop.
    rig.notices.clear();
    rig.bar->tabDrop(100, rig.transferOf(rig.b2, rig.b));
    EXPECT_EQ(rig.order(*rig.a), "a1,b2,a2,a3");
    EXPECT_EQ(rig.order(*rig.b), "b1");
    EXPECT_EQ(rig.bar->droppedTabID, rig.b2->id);
    EXPECT_FALSE(rig.bar->shownGap()) << "the dropped tab takes the gap's place";
    ASSERT_FALSE(rig.notices.empty());
    EXPECT_FALSE(rig.notices.back());
    rig.turns.runAll();
    EXPECT_FALSE(rig.bar->crossGapIndex);
    EXPECT_FALSE(rig.bar->droppedTabID);
}

TEST(TabBarController, ADropWithoutAGapSettlesWithTheSlide)
{
    BarRig rig;
    // No hover came first, so there is no gap to land in; 400 lies beyond a3's end at 322 and the
    // tab is appended.
    rig.bar->tabDrop(400, rig.transferOf(rig.b1, rig.b));
    EXPECT_EQ(rig.order(*rig.a), "a1,a2,a3,b1");
    EXPECT_TRUE(rig.bar->dropSettling);
    rig.advance(269ms);
    EXPECT_TRUE(rig.bar->dropSettling);
    rig.advance(1ms);
    EXPECT_FALSE(rig.bar->dropSettling);
}

TEST(TabBarController, ACopyModifierCopiesFromAnotherPaneButNeverWithinItsOwn)
{
    BarRig rig;
    rig.copyHeld = true;
    EXPECT_TRUE(rig.bar->canCopyTab(rig.transferOf(rig.b1, rig.b)));
    EXPECT_FALSE(rig.bar->canCopyTab(rig.transferOf(rig.a2, rig.a)));
    rig.bar->tabDrop(400, rig.transferOf(rig.b1, rig.b));
    EXPECT_EQ(rig.order(*rig.a), "a1,a2,a3,b1");
    EXPECT_EQ(rig.order(*rig.b), "b1,b2") << "copied";
    // 0 is left of a1's middle (60), so a3 goes to the front. The modifier is still held, yet the
    // source pane is the bar's own.
    rig.bar->tabDrop(0, rig.transferOf(rig.a3, rig.a));
    EXPECT_EQ(rig.order(*rig.a), "a3,a1,a2,b1") << "reordered, not copied";
}

TEST(TabBarController, ADropWhoseTabIsGoneOnlyRemovesTheGap)
{
    BarRig rig;
    rig.bar->tabHover(100, 100);
    // The pane is real and the id matches no tab, as when a tab closes during its drag. The gap
    // goes within the call, with no queue to drain.
    rig.bar->tabDrop(100, TabTransfer{Uuid::random(), rig.b->id, 100});
    EXPECT_FALSE(rig.bar->crossGapIndex);
    EXPECT_EQ(rig.order(*rig.a), "a1,a2,a3");
    EXPECT_EQ(rig.order(*rig.b), "b1,b2");
}

TEST(TabBarController, TheHooksReserveAGapAtTheEndAndLandTabsInIt)
{
    BarRig rig;
    rig.bar->installHooks();
    ASSERT_TRUE(rig.a->reserveEndGap);
    rig.a->reserveEndGap(120.0);
    // Index 3 equals the number of tabs, which means after the last one.
    EXPECT_EQ(rig.bar->crossGapIndex, size_t(3));
    EXPECT_EQ(rig.bar->crossGapWidth, 120);
    rig.a->dropReservedTab(rig.transferOf(rig.b2, rig.b));
    EXPECT_EQ(rig.order(*rig.a), "a1,a2,a3,b2");
    rig.turns.runAll();
    rig.a->reserveEndGap(std::nullopt);
    // Accepts both outcomes: a removal still waiting for its delay, or a gap already gone after
    // the drop.
    EXPECT_TRUE(rig.bar->gapClearPending() || !rig.bar->crossGapIndex);
}

TEST(TabBarController, ABarLeavingTheScreenRemovesOnlyItsOwnHooks)
{
    BarRig rig;
    rig.bar->installHooks();
    TabBarController second(rig.model, rig.a, rig.geo, TabBarController::Services{&rig.turns, &rig.clock});
    // The second bar takes over the pane's hooks. Removal compares the owner token, so the first
    // bar's later removeHooks must leave them in place; otherwise a bar going away would cut off
    // its successor.
    second.installHooks();
    EXPECT_EQ(rig.a->tabBarHookOwner, second.hookToken());
    rig.bar->removeHooks();
    EXPECT_EQ(rig.a->tabBarHookOwner, second.hookToken());
    EXPECT_TRUE(rig.a->reserveEndGap);
    second.removeHooks();
    EXPECT_FALSE(rig.a->tabBarHookOwner);
    EXPECT_FALSE(rig.a->reserveEndGap);
    EXPECT_TRUE(rig.a->revealTabNow) << "the reveal hook stays";
}

} // namespace
} // namespace tamb
