/*
 * Checks finding an enum member by its stored name in a list the caller passes. The names come
 * from the rawValue overload for the member's type, and the order of the list decides between
 * members that share a name.
 */
#include "foundation/RawValues.h"

#include <gtest/gtest.h>

#include <array>

namespace tamb {
namespace {

enum class Shade { Light, Dark, Same };

std::string_view rawValue(Shade shade)
{
    switch (shade) {
    case Shade::Light: return "light";
    case Shade::Dark: return "dark";
    // Two members under one name: the first listed wins.
    case Shade::Same: return "light";
    }
    return "light";
}

// Same is left out, so "light" has one match, and it stands second: finding it means passing over
// Dark.
constexpr std::array<Shade, 2> kShades = {Shade::Dark, Shade::Light};

TEST(RawValues, FindsTheMemberOfEachStoredName)
{
    EXPECT_EQ(memberForRaw(kShades, "dark"), Shade::Dark);
    EXPECT_EQ(memberForRaw(kShades, "light"), Shade::Light);
    EXPECT_EQ(memberForRaw({Shade::Dark, Shade::Light}, "dark"), Shade::Dark);
}

TEST(RawValues, GivesNoneForANameNoListedMemberHas)
{
    // Names are compared with case.
    EXPECT_EQ(memberForRaw(kShades, "Dark"), std::nullopt);
    EXPECT_EQ(memberForRaw(kShades, ""), std::nullopt);
    EXPECT_EQ(memberForRaw({Shade::Light}, "dark"), std::nullopt);
    EXPECT_EQ(memberForRaw(std::array<Shade, 0>{}, "light"), std::nullopt);
}

TEST(RawValues, TakesTheFirstListedOfTwoSharingAName)
{
    EXPECT_EQ(memberForRaw({Shade::Same, Shade::Light}, "light"), Shade::Same);
    EXPECT_EQ(memberForRaw({Shade::Light, Shade::Same}, "light"), Shade::Light);
}

} // namespace
} // namespace tamb
