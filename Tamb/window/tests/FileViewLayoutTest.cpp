#include "window/root/FileViewLayout.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

using namespace FileViewLayout;

TEST(FileViewLayout, ImagesFitTheirSquareAndNeverGrowPastTheirPixels)
{
    EXPECT_EQ(fitImage(360, 4000, 1000), (Size{360, 90}));
    EXPECT_EQ(fitImage(360, 16, 16), (Size{16, 16}));
    EXPECT_EQ(fitImage(120, 500, 1000), (Size{60, 120}));
    EXPECT_EQ(fitImage(120, 0, 10), (Size{0, 0}));
}

TEST(FileViewLayout, TheFirstCandidateThatFitsShowsElseTheLast)
{
    // Ideal height: the square, the spacing, a two-line caption of 40 and
    // the padding for vertical ones; the larger of square and caption for
    // horizontal ones.
    const auto ideal = [](const Candidate &c) {
        return c.vertical ? c.size + c.spacing + 40 + 2 * c.verticalPadding : std::max(c.size, 40.0) + 2 * c.verticalPadding;
    };
    EXPECT_EQ(choose(binaryCandidates(), 1000, ideal), 0u);
    EXPECT_EQ(choose(binaryCandidates(), 140, ideal), 1u) << "162 does not fit, 136 does";
    EXPECT_EQ(choose(binaryCandidates(), 130, ideal), 2u) << "110 fits";
    EXPECT_EQ(choose(binaryCandidates(), 64, ideal), 3u);
    EXPECT_EQ(choose(binaryCandidates(), 10, ideal), 4u) << "none fits: the last";
}

TEST(FileViewLayout, DragPicturesFollowTheImagesAspect)
{
    EXPECT_EQ(dragPreview(2.0), (Size{64, 32}));
    EXPECT_EQ(dragPreview(0.5), (Size{32, 64}));
    EXPECT_EQ(dragPreview(std::nullopt), (Size{64, 64}));
    EXPECT_EQ(dragPreview(0.0), (Size{64, 64}));
    EXPECT_EQ(dragPreview(-1.0), (Size{64, 64}));
}

} // namespace
} // namespace tamb
