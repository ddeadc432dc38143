/*
 * Checks that identifiers parse only from the dashed 36-character form, print back in upper case,
 * and come out of the generator well-formed and distinct.
 */
#include "foundation/Uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace tamb {

TEST(Uuid, CanonicalTextRoundTripsInUpperCase)
{
    const auto parsed = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    // Parsing the upper-case output gives an equal value, so letter case carries no meaning.
    EXPECT_EQ(Uuid::parse(parsed->toString()), parsed);
}

TEST(Uuid, RejectsAnythingButTheCanonicalForm)
{
    for (const char *text : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                             "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                             "E621E1F8_C36C-495A-93FC-0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5}"}) {
        EXPECT_FALSE(Uuid::parse(text)) << text;
    }
}

TEST(Uuid, RandomIdentifiersAreVersionFourAndDistinct)
{
    std::set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid uuid = Uuid::random();
        const std::string text = uuid.toString();
        // Index 14 opens the third group (8+1+4+1) and holds the version digit.
        EXPECT_EQ(text[14], '4');
        // Index 19 opens the fourth group; variant bits 10 leave only 8, 9, A or B there.
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        EXPECT_TRUE(seen.insert(uuid).second);
    }
}

} // namespace tamb
