/*
 * Reads typed values out of a JSON reply and checks that a value of another kind, a null and a
 * missing key all come back as nothing instead of an error.
 */
#include "language/ReplyReading.h"

#include <gtest/gtest.h>

#include "foundation/JSONValue.h"
#include "foundation/testing/StrictJSON.h"

namespace tamb {

using namespace reply_reading;
using testing::strictJSON;

TEST(ReplyReading, TakesAValueOfItsKindAndNothingElse)
{
    const JSONValue reply = strictJSON(R"({"n": 7, "f": 7.5, "s": "text", "o": {"a": 1}, "z": null})");
    EXPECT_EQ(integerOf(reply.find("n")), 7);
    // A fraction is refused, not rounded to 7 or 8.
    EXPECT_EQ(integerOf(reply.find("f")), std::nullopt);
    EXPECT_EQ(integerOf(reply.find("s")), std::nullopt);
    EXPECT_EQ(stringOf(reply.find("s")), "text");
    EXPECT_EQ(stringOf(reply.find("n")), std::nullopt);
    // Compares pointers: the result is the value inside the reply, not a copy, so it must not
    // outlive the reply.
    EXPECT_EQ(objectOf(reply.find("o")), reply.find("o"));
    EXPECT_EQ(objectOf(reply.find("s")), nullptr);
    for (const char *absent : {"z", "missing"}) {
        EXPECT_EQ(integerOf(reply.find(absent)), std::nullopt) << absent;
        EXPECT_EQ(stringOf(reply.find(absent)), std::nullopt) << absent;
        EXPECT_EQ(objectOf(reply.find(absent)), nullptr) << absent;
        EXPECT_EQ(objectArrayOf(reply.find(absent)), nullptr) << absent;
    }
}

TEST(ReplyReading, TakesAnArrayOnlyWhenEveryElementIsAnObject)
{
    const JSONValue reply = strictJSON(R"({"all": [{}, {"a": 1}], "none": [], "mixed": [{}, 1], "object": {}})");
    ASSERT_NE(objectArrayOf(reply.find("all")), nullptr);
    EXPECT_EQ(objectArrayOf(reply.find("all"))->size(), 2u);
    // An empty array is a valid answer and must stay distinct from the null pointer that stands
    // for "no such array". A single element of another kind, as in "mixed", rejects the whole
    // array.
    ASSERT_NE(objectArrayOf(reply.find("none")), nullptr);
    EXPECT_TRUE(objectArrayOf(reply.find("none"))->empty());
    EXPECT_EQ(objectArrayOf(reply.find("mixed")), nullptr);
    EXPECT_EQ(objectArrayOf(reply.find("object")), nullptr);
}

} // namespace tamb
