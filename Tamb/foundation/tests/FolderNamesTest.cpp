/*
 * Checks folderEntryNames against real temporary folders. One test fills a folder step by step and
 * compares the names returned; the other passes paths that can't be listed and expects an empty
 * result, the same answer an empty folder gives.
 */
#include "foundation/FolderNames.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

// Takes its own copy to sort, so the comparison doesn't depend on the order in which entries come
// back.
std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FolderNames, ListsEveryEntryButTheFolderAndItsParent)
{
    const std::string folder = testing::makeTemporaryFolder("names");
    EXPECT_TRUE(folderEntryNames(folder).empty());
    testing::writeTextFile(folder + "/b.txt", "b");
    testing::writeTextFile(folder + "/.hidden", "h");
    ASSERT_EQ(::mkdir((folder + "/inner").c_str(), 0700), 0);
    // Would show up as a fourth name if the listing went down into subfolders.
    testing::writeTextFile(folder + "/inner/deeper.txt", "not listed");
    EXPECT_EQ(sorted(folderEntryNames(folder)), (std::vector<std::string>{".hidden", "b.txt", "inner"}));
}

TEST(FolderNames, ListsNothingForAFolderThatCannotBeListed)
{
    const std::string folder = testing::makeTemporaryFolder("names");
    testing::writeTextFile(folder + "/file", "x");
    EXPECT_TRUE(folderEntryNames(folder + "/missing").empty());
    EXPECT_TRUE(folderEntryNames(folder + "/file").empty());
    EXPECT_TRUE(folderEntryNames("").empty());
}

} // namespace
} // namespace tamb
