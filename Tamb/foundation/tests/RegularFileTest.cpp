/*
 * Checks reading a whole file into a string under an optional cap in bytes. A path that is not a
 * regular file, or a file over the cap, gives nullopt, which stays distinct from the empty string
 * of an empty file.
 */
#include "foundation/RegularFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

TEST(RegularFile, ReadsAFileOfAtMostItsCap)
{
    const std::string folder = testing::makeTemporaryFolder("regular");
    testing::writeTextFile(folder + "/four", "abcd");
    EXPECT_EQ(readRegularFile(folder + "/four"), "abcd");
    EXPECT_EQ(readRegularFile(folder + "/four", 4), "abcd");
    // Four bytes over a cap of three give nothing at all, not the first three bytes.
    EXPECT_EQ(readRegularFile(folder + "/four", 3), std::nullopt);
    testing::writeTextFile(folder + "/empty", "");
    EXPECT_EQ(readRegularFile(folder + "/empty", 0), "");
    ASSERT_EQ(::symlink((folder + "/four").c_str(), (folder + "/link").c_str()), 0);
    // A link is followed, and its target is what must be regular.
    EXPECT_EQ(readRegularFile(folder + "/link", 4), "abcd");
}

TEST(RegularFile, ReadsNothingButARegularFile)
{
    const std::string folder = testing::makeTemporaryFolder("regular");
    EXPECT_EQ(readRegularFile(folder), std::nullopt);
    EXPECT_EQ(readRegularFile(folder + "/missing"), std::nullopt);
    // A FIFO with no writer would block whoever opens it to read.
    ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);
    EXPECT_EQ(readRegularFile(folder + "/fifo"), std::nullopt);
    EXPECT_EQ(readRegularFile("/dev/null"), std::nullopt);
}

} // namespace
} // namespace tamb
