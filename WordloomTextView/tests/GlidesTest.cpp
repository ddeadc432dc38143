/*
 * Checks the short animations that ease text to its new place after an edit, sideways within a
 * line and vertically for the lines below a threshold. Starting a glide sets an offset from the
 * resting place, and each advance shrinks it until the remainder is small enough to end the glide.
 * The tests call the advances by hand, mostly with 0.5, which halves the offset and keeps the
 * expected numbers exact.
 */
#include "LayoutFixture.h"

#include "WordloomTextView/layout/GlideTuning.h"

#include <gtest/gtest.h>

namespace wordloom {
namespace {

using testing::LayoutFixture;

TEST(GlideTuningTest, MovementBaseAndRapidMoveWindow)
{
    // The base is 0.24 + 0.36 * |shift| / 120, held between 0.5 and 0.6. A shift of 86 gives 0.498
    // and is raised to 0.5, 100 gives 0.54, and 1000 is cut to 0.6.
    for (double shift : {0.0, 50.0, -80.0, 86.0})
        EXPECT_DOUBLE_EQ(GlideTuning::movementBase(shift), 0.5) << shift;
    for (double shift : {120.0, -120.0, 1000.0})
        EXPECT_NEAR(GlideTuning::movementBase(shift), 0.6, 1e-12) << shift;
    EXPECT_NEAR(GlideTuning::movementBase(100), 0.24 + 0.36 * 100 / 120, 1e-12);
    EXPECT_NEAR(GlideTuning::rapidMoveWindow(0.05), 0.12, 1e-12);
    EXPECT_NEAR(GlideTuning::rapidMoveWindow(0.1), 0.13, 1e-12);
    EXPECT_NEAR(GlideTuning::rapidMoveWindow(0.5), 0.35, 1e-12);
    EXPECT_NEAR(GlideTuning::frameFraction(0.5, 1.0 / 60), 0.5, 1e-12);
    // A frame twice as long covers what two short ones would: half, then half of the rest, 0.75 in
    // all. The motion therefore does not depend on the frame rate.
    EXPECT_NEAR(GlideTuning::frameFraction(0.5, 1.0 / 30), 0.75, 1e-12);
}

// Lays the text out at once, because the helpers look up fragments and views that exist only after
// layout. The first line is 11 units long with its break, so offset 15 lies in the second.
struct GlideFixture : LayoutFixture {
    GlideFixture() : LayoutFixture(u"first line\nsecond line\n") { manager->layoutLines(); }
    LineFragmentView *firstView()
    {
        // Views in use are keyed by the id of the fragment they show.
        return manager->viewReuseQueue().getView(manager->lineStorage().first()->data->lineFragments().first()->data->id);
    }
    std::shared_ptr<LineFragment> firstFragment() { return manager->lineStorage().first()->data->lineFragments().first()->data; }
};

TEST(FragmentGlideTest, StartsExtendsAndCancels)
{
    GlideFixture f;
    EXPECT_EQ(f.manager->startFragmentGlide(0, 3, 0), 0);
    // The offset is the opposite of the shift, so the text begins where it stood before.
    EXPECT_EQ(f.manager->startFragmentGlide(0, 3, 6), -6);
    f.manager->advanceFragmentGlides(0.5);
    EXPECT_EQ(f.manager->fragmentGlideOffset(2), -3);
    // A new shift adds to what is left of the running glide: -3 - 7 = -10.
    EXPECT_EQ(f.manager->startFragmentGlide(0, 3, 7), -10);
    EXPECT_GT(f.firstFragment()->glideSplitX, 0);
    EXPECT_EQ(f.firstFragment()->glideOffsetX, -10);
    // The sum is -10 + 9.8 = -0.2, too little to show, so the glide ends and the fragment's offset
    // is cleared.
    EXPECT_EQ(f.manager->startFragmentGlide(0, 3, -9.8), 0);
    EXPECT_FALSE(f.manager->fragmentGlideOffset(2));
    EXPECT_EQ(f.firstFragment()->glideOffsetX, 0);
    EXPECT_FALSE(f.manager->fragmentGlideOffset(15));
}

TEST(FragmentGlideTest, DecaysGeometricallyAndEnds)
{
    GlideFixture f;
    f.manager->startFragmentGlide(0, 2, 16);
    std::vector<double> offsets;
    while (f.manager->advanceFragmentGlides(0.5))
        offsets.push_back(*f.manager->fragmentGlideOffset(0));
    // The sixth advance would leave -0.25; it ends the glide and returns false, so that value is
    // never recorded.
    EXPECT_EQ(offsets, (std::vector<double>{-8, -4, -2, -1, -0.5}));
    EXPECT_FALSE(f.manager->fragmentGlideOffset(0));
    EXPECT_EQ(f.firstFragment()->glideOffsetX, 0);
    EXPECT_EQ(f.firstFragment()->glideSplitX, 0);
}

TEST(FragmentGlideTest, SplitZeroMovesTheWholeView)
{
    GlideFixture f;
    const double restX = f.firstView()->frame().x();
    // With the split at 0 no text stays still on the left, so the view's frame moves and the
    // fragment keeps no split.
    f.manager->startFragmentGlide(0, 0, -5);
    EXPECT_EQ(f.firstView()->frame().x(), restX + 5);
    EXPECT_EQ(f.firstFragment()->glideSplitX, 0);
    while (f.manager->advanceFragmentGlides(0.5)) {
    }
    EXPECT_EQ(f.firstView()->frame().x(), restX);
}

TEST(FragmentGlideTest, PushedTextWidensTheView)
{
    GlideFixture f;
    const double width = f.firstFragment()->width;
    f.manager->startFragmentGlide(0, 3, -12);
    // Text pushed 12 to the right needs a view that much wider, or its end would be cut off.
    EXPECT_EQ(f.firstView()->frame().width(), width + 12);
}

TEST(FragmentGlideTest, WrappedLinesDoNotGlide)
{
    LayoutFixture f(u"one two three four five six seven", true);
    f.view.viewport = QSizeF(8 * f.unitWidth(), 400);
    f.manager->layoutLines();
    // Makes sure the line really wraps; otherwise the checks below would prove nothing about
    // wrapped lines.
    ASSERT_GT(f.manager->lineStorage().first()->data->lineFragments().count(), 1);
    EXPECT_EQ(f.manager->startFragmentGlide(0, 3, 7), 0);
    EXPECT_TRUE(f.manager->fragmentGlides().empty());
}

TEST(FragmentGlideTest, AReleasedLineEndsItsGlide)
{
    GlideFixture f;
    f.manager->startFragmentGlide(0, 3, 20);
    ASSERT_EQ(f.manager->fragmentGlides().size(), 1u);
    // Deleting the whole first line releases its TextLine.
    f.storage.replaceCharacters({0, 11}, u"");
    // A step of 0.1 could not use up an offset of 20, so false here means the glide was dropped
    // because its line is gone.
    EXPECT_FALSE(f.manager->advanceFragmentGlides(0.1));
    EXPECT_TRUE(f.manager->fragmentGlides().empty());
}

TEST(VerticalGlideTest, ArmsExtendsAndClamps)
{
    GlideFixture f;
    f.manager->armVerticalGlide(10, 20);
    EXPECT_EQ(f.manager->verticalGlideOffset(), 20);
    EXPECT_EQ(f.manager->verticalGlideBase(), 0.5);
    f.manager->armVerticalGlide(10, -35);
    EXPECT_EQ(f.manager->verticalGlideOffset(), -15);
    f.manager->armVerticalGlide(12, 20);
    EXPECT_EQ(f.manager->verticalGlideOffset(), 5);
    EXPECT_EQ(f.manager->verticalGlide()->thresholdY, 12);
    f.manager->armVerticalGlide(12, 35);
    f.manager->armVerticalGlide(12, 10);
    // Simply adding up would give 5 + 35 + 10 = 50; the clamp holds it at 25.
    EXPECT_EQ(f.manager->verticalGlideOffset(), 25);

    GlideFixture big;
    big.manager->armVerticalGlide(0, 200);
    EXPECT_NEAR(big.manager->verticalGlideBase(), 0.6, 1e-12);
    GlideFixture tiny;
    tiny.manager->armVerticalGlide(0, 0.3);
    EXPECT_FALSE(tiny.manager->anyVerticalGlideActive());
}

TEST(VerticalGlideTest, AdvancesAndReturnsViewsToRest)
{
    GlideFixture f;
    int calls = 0;
    f.manager->onVerticalGlide = [&] { ++calls; };
    EXPECT_FALSE(f.manager->advanceVerticalGlide(0.5));
    EXPECT_EQ(calls, 0);
    const double height = f.lineHeight();
    auto secondView = [&] {
        return f.manager->viewReuseQueue().getView(f.manager->lineStorage().getLineAtIndex(1)->data->lineFragments().first()->data->id);
    };
    f.manager->armVerticalGlide(height, 20);
    // Arming moves the views at once. The second line starts exactly at the threshold and is
    // shifted, while the first lies above it and stays.
    EXPECT_EQ(secondView()->frame().y(), height + 20);
    EXPECT_EQ(f.firstView()->frame().y(), 0);
    EXPECT_TRUE(f.manager->advanceVerticalGlide(0.5));
    EXPECT_EQ(f.manager->verticalGlideOffset(), 10);
    EXPECT_EQ(secondView()->frame().y(), height + 10);

    // During a transaction the offset goes on shrinking, but the views are not moved and the
    // callback is not called.
    f.manager->transactionCounter = 1;
    const int before = calls;
    EXPECT_TRUE(f.manager->advanceVerticalGlide(0.5));
    EXPECT_EQ(f.manager->verticalGlideOffset(), 5);
    EXPECT_EQ(secondView()->frame().y(), height + 10);
    EXPECT_EQ(calls, before);
    f.manager->transactionCounter = 0;

    f.manager->armVerticalGlide(height, -4.2);
    EXPECT_NEAR(f.manager->verticalGlideOffset(), 0.8, 1e-12);
    // Half of 0.8 is small enough to end the glide, which also puts the view, left at +10 by the
    // transaction, back at its resting place.
    EXPECT_FALSE(f.manager->advanceVerticalGlide(0.5));
    EXPECT_FALSE(f.manager->anyVerticalGlideActive());
    EXPECT_EQ(secondView()->frame().y(), height);
}

} // namespace
} // namespace wordloom
