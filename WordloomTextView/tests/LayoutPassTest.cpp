/*
 * Runs layout passes of the manager against a fake view and checks how little each pass does and
 * what it reports. The tests set the visible rectangle, call a layout and read the running count
 * of typeset lines, the fragment views in use or spare, and the height, width and scroll reports
 * the fake view recorded. Since that count only grows, they compare it before and after a pass.
 * Later cases cover repairing broken line heights, properties that require a new layout, and inset
 * changes made through a full text view.
 */
#include "LayoutFixture.h"
#include "TextViewFixture.h"

#include "foundation/testing/SelfRepairs.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace wordloom {
namespace {

using testing::LayoutFixture;

// Every line ends in a line feed, so the storage built from this has one more line than the count:
// an empty last one.
std::u16string numberedLines(int count)
{
    std::u16string text;
    for (int i = 0; i < count; ++i) {
        const std::string line = "line " + std::to_string(i) + "\n";
        text.append(line.begin(), line.end());
    }
    return text;
}

// With the counter above zero a pass returns without touching anything and leaves the layout
// marked as needed, so the pass after the transaction still does the work.
TEST(LayoutPassTest, DoesNothingInsideATransaction)
{
    LayoutFixture f(u"abc\ndef");
    f.manager->setNeedsLayout();
    f.manager->transactionCounter = 1;
    f.manager->layoutLines();
    EXPECT_TRUE(f.manager->needsLayout());
    EXPECT_TRUE(f.manager->visibleLineIds().empty());
    EXPECT_TRUE(f.view.heightUpdates.empty());
    f.manager->transactionCounter = 0;
    f.manager->layoutLines();
    EXPECT_FALSE(f.manager->needsLayout());
    EXPECT_EQ(f.manager->visibleLineIds().size(), 2u);
}

TEST(LayoutPassTest, TypesetsOnlyTheVisibleBandPlusPadding)
{
    LayoutFixture f(numberedLines(10000));
    const double height = f.lineHeight();
    f.view.visible = QRectF(0, 5000 * height, 600, 20 * height);
    f.manager->layoutLines();
    // The band reaches 150 points above and below the visible rectangle, and the 2 allows for
    // lines cut by its edges. With a line height of 15 this is (300 + 300) / 15 + 2 = 42 lines.
    const std::size_t band = std::size_t((20 * height + 2 * 150) / height) + 2;
    EXPECT_LE(f.manager->typesetCount(), band);
    EXPECT_GE(f.manager->typesetCount(), 20u);
    EXPECT_TRUE(f.manager->lineStorage().getLineAtIndex(0)->data->needsLayoutFlag());
    EXPECT_TRUE(f.manager->lineStorage().getLineAtIndex(9999)->data->needsLayoutFlag());
    EXPECT_FALSE(f.manager->lineStorage().getLineAtIndex(5005)->data->needsLayoutFlag());
    // Every visible fragment has a view in the host.
    EXPECT_EQ(f.view.fragmentViews().size(), f.manager->viewReuseQueue().usedViews.size());
}

TEST(LayoutPassTest, ASmallScrollTypesetsOnlyTheLinesThatEnter)
{
    LayoutFixture f(numberedLines(500));
    const double height = f.lineHeight();
    f.manager->layoutLines();
    const std::size_t first = f.manager->typesetCount();
    const auto keptView = f.manager->viewReuseQueue().getView(f.manager->lineStorage().getLineAtIndex(10)->data->lineFragments().first()->data->id);
    ASSERT_NE(keptView, nullptr);
    f.view.visible.translate(0, 3 * height);
    f.manager->layoutLines();
    // Scrolling by three line heights brings in three lines, or four where the edge of the band
    // cuts one.
    EXPECT_LE(f.manager->typesetCount() - first, 4u);
    EXPECT_EQ(f.manager->viewReuseQueue().getView(f.manager->lineStorage().getLineAtIndex(10)->data->lineFragments().first()->data->id),
              keptView);
}

TEST(LayoutPassTest, ReportsHeightWidthAndScrollCorrection)
{
    // A render delegate whose estimate is 4 points short: every line grows
    // by 4 when typeset.
    struct ShortEstimate final : TextLayoutManagerRenderDelegate {
        double estimate = 0;
        std::optional<double> estimatedLineHeight() override { return estimate; }
    } renderDelegate;
    LayoutFixture f(numberedLines(300));
    // The natural height is read before the short estimate is installed, since the manager asks
    // its render delegate for the estimate.
    const double natural = f.lineHeight();
    renderDelegate.estimate = natural - 4;
    f.manager->setRenderDelegate(&renderDelegate);
    const double estimate = renderDelegate.estimate;
    // The band starts at 850; the line spanning it starts above it.
    const double top = 1000;
    f.view.visible = QRectF(0, top, 600, 200);
    // Cleared so that only corrections made by the next pass are counted.
    f.view.yAdjustments.clear();
    f.manager->layoutLines();
    const auto firstLine = std::floor(850 / estimate);
    const bool startsAbove = firstLine * estimate < 850;
    // Were 850 an exact multiple of the estimate, no line would start above the band and there
    // would be nothing to correct.
    ASSERT_TRUE(startsAbove);
    // Every line in the band grows by 4, yet one correction of 4 is expected: only the line that
    // starts above the band pushes the shown text down.
    EXPECT_EQ(f.view.yAdjustments, (std::vector<double>{4}));
    ASSERT_FALSE(f.view.heightUpdates.empty());
    EXPECT_EQ(f.view.heightUpdates.back(), f.manager->lineStorage().height());
    ASSERT_FALSE(f.view.maxWidthChanges.empty());
    EXPECT_GT(f.manager->maxLineWidth(), 0);

    // Unchanged layout and a frame that matches: no height report.
    f.view.heightUpdates.clear();
    f.manager->layoutLines();
    EXPECT_TRUE(f.view.heightUpdates.empty());
    // A frame that differs is always told.
    f.view.frame = 1;
    f.manager->layoutLines();
    EXPECT_EQ(f.view.heightUpdates.size(), 1u);
}

TEST(LayoutPassTest, LinesBelowAGrownLineMoveWithoutRetypesetting)
{
    LayoutFixture f(u"short\nsecond\nthird\nfourth", true);
    f.manager->layoutLines();
    const auto third = f.manager->lineStorage().getLineAtIndex(2);
    LineFragmentView *view = f.manager->viewReuseQueue().getView(third->data->lineFragments().first()->data->id);
    ASSERT_NE(view, nullptr);
    // The y is saved as a number because the same view object is moved by the next pass.
    const double y = view->frame().y();
    const std::size_t typeset = f.manager->typesetCount();
    // The first line wraps onto more rows once it is long.
    f.storage.replaceCharacters({5, 0}, std::u16string(200, u'x'));
    f.manager->layoutLines();
    // Only the edited line is typeset. The others move because their position is read from the
    // line storage, as the last check here shows.
    EXPECT_EQ(f.manager->typesetCount() - typeset, 1u);
    EXPECT_EQ(f.manager->viewReuseQueue().getView(third->data->lineFragments().first()->data->id), view);
    EXPECT_GT(view->frame().y(), y);
    EXPECT_EQ(view->frame().y(), f.manager->lineStorage().getLineAtIndex(2)->yPos);
}

TEST(LayoutPassTest, ScrolledOutViewsAreParkedAndReused)
{
    LayoutFixture f(numberedLines(1000));
    f.manager->layoutLines();
    const std::size_t inUse = f.manager->viewReuseQueue().usedViews.size();
    // The jump is far larger than the band, so none of the lines shown first is still in it.
    f.view.visible.translate(0, 8000);
    f.manager->layoutLines();
    auto &queue = f.manager->viewReuseQueue();
    EXPECT_EQ(queue.usedViews.size(), f.manager->visibleLineIds().size());
    // All the first views are spare now: the pass that parks them does not hand them out again
    // itself.
    EXPECT_EQ(queue.queuedViews.size(), inUse);
    // The next scroll takes its views from the spare ones.
    f.view.visible.translate(0, 2000);
    f.manager->layoutLines();
    // Two sets of views, with some slack, must be enough for three positions. A pass that ignored
    // the spare ones would need about three sets.
    EXPECT_LE(queue.usedViews.size() + queue.queuedViews.size(), 2 * inUse + 20);
    // A parked view is hidden and has a null frame, so it neither shows old text nor takes up
    // room.
    for (const auto &view : queue.queuedViews) {
        EXPECT_TRUE(view->isHidden());
        EXPECT_TRUE(view->frame().isNull());
    }
}

TEST(LayoutPassTest, VerticalGlideDisplacesFragmentsBelowTheThreshold)
{
    LayoutFixture f(numberedLines(40));
    const double height = f.lineHeight();
    f.manager->layoutLines();
    f.manager->armVerticalGlide(5 * height, -12);
    f.manager->layoutLines();
    auto viewOf = [&](int index) {
        return f.manager->viewReuseQueue().getView(f.manager->lineStorage().getLineAtIndex(index)->data->lineFragments().first()->data->id);
    };
    EXPECT_EQ(viewOf(4)->frame().y(), 4 * height);
    EXPECT_EQ(viewOf(5)->frame().y(), 5 * height - 12);
    // The threshold has a tolerance of half a point, so a line whose computed top falls slightly
    // short of it still glides with the rest.
    EXPECT_EQ(f.manager->verticalGlideOffset(5 * height - 0.5), -12);
    EXPECT_EQ(f.manager->verticalGlideOffset(5 * height - 0.6), 0);
}

TEST(LayoutPassTest, RepairRebuildsWhenNothingIsVisible)
{
    LayoutFixture f(u"abc\ndef");
    // An open transaction or an empty visible rectangle explains why no line is visible, so
    // neither is treated as broken layout.
    f.manager->transactionCounter = 1;
    f.manager->repairLayoutIfBroken();
    EXPECT_TRUE(f.manager->visibleLineIds().empty());
    f.manager->transactionCounter = 0;
    f.view.visible = QRectF();
    f.manager->repairLayoutIfBroken();
    EXPECT_TRUE(f.manager->visibleLineIds().empty());
    f.view.visible = QRectF(0, 0, 600, 400);
    f.manager->repairLayoutIfBroken();
    EXPECT_EQ(f.manager->visibleLineIds().size(), 2u);

    // Broken line heights: the pass finds no line to lay out although lines
    // exist. The lines are rebuilt, and the rebuild is reported as the
    // repair it is.
    tamb::testing::ExpectedSelfRepairs repairs;
    // Holding the old line keeps its address in use, so the later check for a different object
    // cannot be misled by a reused address.
    const auto firstLine = f.manager->lineStorage().getLineAtIndex(0)->data;
    // Comparisons with NaN are false, so once it is in the heights a search by y position finds no
    // line.
    f.manager->lineStorage().update(0, 0, std::numeric_limits<double>::quiet_NaN());
    f.manager->repairLayoutIfBroken();
    EXPECT_EQ(repairs.count(), 1u);
    EXPECT_EQ(f.manager->visibleLineIds().size(), 2u);
    EXPECT_NE(f.manager->lineStorage().getLineAtIndex(0)->data, firstLine) << "rebuilt";
    EXPECT_EQ(f.manager->lineStorage().count(), 2);
    EXPECT_EQ(f.manager->lineStorage().length(), f.storage.length());
}

TEST(LayoutPassTest, PropertyChangesMarkLayoutDirty)
{
    LayoutFixture f(u"abc");
    f.manager->layoutLines();
    // Setting the indent unit to the value it has leaves the layout valid, whereas setting line
    // wrapping marks it as needed even though wrapping was already off.
    f.manager->setWrapIndentUnit(0);
    EXPECT_FALSE(f.manager->needsLayout());
    f.manager->setWrapLines(false);
    EXPECT_TRUE(f.manager->needsLayout());
    f.manager->layoutLines();
    f.view.maxWidthChanges.clear();
    f.manager->setEdgeInsets({10, 5});
    ASSERT_EQ(f.view.maxWidthChanges.size(), 1u);
    // The reported width includes both insets: 10 + 5 on top of the widest line.
    EXPECT_EQ(f.view.maxWidthChanges[0], f.manager->maxLineWidth() + 15);
    f.view.maxWidthChanges.clear();
    f.manager->reset();
    // A reset forgets the widest line, so only the insets are left in the reported width.
    EXPECT_EQ(f.view.maxWidthChanges, (std::vector<double>{15}));
}

TEST(LayoutPassTest, EstimateFollowsTheMultiplier)
{
    LayoutFixture f(u"abc", false, 1.5);
    const QFontMetricsF metrics(resolvedFont(f.storage.baseAttributes(), {}));
    // A negative leading counts as zero, and rounding comes after the multiplier: ascent 11,
    // descent 3 and leading -1 give 14 * 1.5 = 21.
    EXPECT_EQ(f.manager->estimateLineHeight(), std::round((metrics.ascent() + metrics.descent() + std::max(0.0, metrics.leading())) * 1.5));
}

TEST(LayoutPassTest, AForcedLayoutAfterANewLinePlacesEveryLineButTypesetsOnlyWhatChanged)
{
    LayoutFixture f(numberedLines(60));
    f.manager->layoutLines();
    const std::size_t typeset = f.manager->typesetCount();
    // The entry is looked up before the edit. Its line has index 11 afterwards, so the checks
    // below go through the saved line object and not the index.
    const auto tenth = f.manager->lineStorage().getLineAtIndex(10);
    LineFragmentView *view = f.manager->viewReuseQueue().getView(tenth->data->lineFragments().first()->data->id);
    ASSERT_NE(view, nullptr);
    const double y = view->frame().y();
    // A line break typed at the end of line 2: every line below moves down.
    const TextOffset end = f.manager->lineStorage().getLineAtIndex(2)->range.end() - 1;
    f.storage.replaceCharacters({end, 0}, u"\n");
    f.manager->forceLayoutKeepingTypesetting();
    // Line 2 and the new line are typeset; the moved ones are only placed.
    EXPECT_LE(f.manager->typesetCount() - typeset, 3u);
    EXPECT_FALSE(f.manager->needsLayout());
    EXPECT_EQ(f.manager->viewReuseQueue().getView(tenth->data->lineFragments().first()->data->id), view);
    EXPECT_EQ(view->frame().y(), y + f.lineHeight());
    // Every fragment view stands where a full layout puts it.
    auto tops = [&] {
        // Maps a line's index to the y of its first fragment's view, leaving out lines that have
        // no view.
        std::map<TextOffset, double> found;
        for (TextOffset index = 0; index < f.manager->lineStorage().count(); ++index) {
            const auto line = f.manager->lineStorage().getLineAtIndex(index);
            // A line the pass has not typeset has no fragment, and no view.
            const auto fragment = line->data->lineFragments().first();
            if (!fragment)
                continue;
            if (const LineFragmentView *placed = f.manager->viewReuseQueue().getView(fragment->data->id))
                found[index] = placed->frame().y();
        }
        return found;
    };
    const std::map<TextOffset, double> placed = tops();
    // Guards the comparison that follows, which two nearly empty maps would pass without proving
    // anything.
    EXPECT_GE(placed.size(), 20u);
    // Marking the layout as needed makes the next pass a full one, whose positions are the
    // reference for the forced pass.
    f.manager->setNeedsLayout();
    f.manager->layoutLines();
    EXPECT_EQ(tops(), placed);
}

TEST(LayoutPassTest, InsetsRestatedUnchangedKeepTheLayout)
{
    testing::TextViewHarness harness(u"one\ntwo\nthree\nfour|");
    TextLayoutManager &manager = *harness.view->layoutManager();
    harness.view->setTextInsets({30, 12});
    harness.view->setEdgeInsets({0, 40});
    harness.view->layoutIfNeeded();
    manager.layoutLines();
    const std::size_t typeset = manager.typesetCount();
    // The same four values again: neither setter may mark the layout as needed or cause a line to
    // be typeset.
    harness.view->setTextInsets({30, 12});
    harness.view->setEdgeInsets({0, 40});
    harness.view->layoutIfNeeded();
    manager.layoutLines();
    EXPECT_EQ(manager.typesetCount(), typeset);
    EXPECT_FALSE(manager.needsLayout());
    // A change is laid out, and the text insets stay apart from the edge's.
    harness.view->setTextInsets({31, 12});
    EXPECT_TRUE(manager.needsLayout());
    EXPECT_EQ(harness.view->textInsets(), (HorizontalEdgeInsets{31, 12}));
    harness.view->setEdgeInsets({0, 41});
    EXPECT_EQ(harness.view->textInsets(), (HorizontalEdgeInsets{31, 12}));
    // The manager gets the sum of both pairs: 31 + 0 on the left and 12 + 41 = 53 on the right.
    EXPECT_EQ(manager.edgeInsets(), (HorizontalEdgeInsets{31, 53}));
}

} // namespace
} // namespace wordloom
