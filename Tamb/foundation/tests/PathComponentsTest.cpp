/*
 * Pins down the rules for splitting, joining, comparing and normalising paths, mostly as tables of
 * literal paths that need not exist. The last test touches the real file system: it checks that
 * the folders of the test support are found without their environment variables.
 */
#include "foundation/PathComponents.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>

namespace tamb {
namespace {

TEST(PathComponents, ParentFolderLastComponentAndJoin)
{
    // A trailing slash adds no empty component, and the root is its own parent, so a walk upwards
    // has to stop when the path no longer changes.
    const std::tuple<const char *, const char *, const char *> rows[] = {
        // path, parent, last component
        {"/a/b/c.txt", "/a/b", "c.txt"},
        {"/a", "/", "a"},
        {"/", "/", "/"},
        {"/a/b/", "/a", "b"},
        {"a/b", "a", "b"},
        {"name", ".", "name"},
    };
    for (const auto &[path, parent, last] : rows) {
        EXPECT_EQ(parentFolder(path), parent) << path;
        EXPECT_EQ(lastPathComponent(path), last) << path;
    }
    EXPECT_EQ(joinedPath("/a/b", "c.txt"), "/a/b/c.txt");
    EXPECT_EQ(joinedPath("/", "a"), "/a");
    EXPECT_EQ(joinedPath("/x/", "a"), "/x/a");
    EXPECT_EQ(joinedPath("/x", "a b"), "/x/a b");
}

TEST(PathComponents, APathIsBelowAFolderOnlyPastASlash)
{
    // /ab starts with the text /a but is not below it, as no slash follows. An empty folder
    // contains nothing, not even the empty path.
    const std::tuple<const char *, const char *, bool, bool> rows[] = {
        // path, folder, below, at or below
        {"/a/b", "/a", true, true},
        {"/a", "/a", false, true},
        {"/ab", "/a", false, false},
        {"/a/b", "/a/", true, true},
        {"/a", "/a/", false, true},
        {"/a", "/", true, true},
        {"/", "/", false, true},
        {"a", "/", false, false},
        {"/a", "", false, false},
        {"", "", false, false},
        {"/a/b/c", "/a/b", true, true},
        {"/a/bc", "/a/b", false, false},
    };
    for (const auto &[path, folder, below, atOrBelow] : rows) {
        EXPECT_EQ(isPathBelow(path, folder), below) << path << " in " << folder;
        EXPECT_EQ(isPathAtOrBelow(path, folder), atOrBelow) << path << " in " << folder;
    }
}

TEST(PathComponents, AStandardizedPathHasNoDotsAndNoTrailingSlash)
{
    // At the root .. has nothing to remove and vanishes, while a relative path keeps its leading
    // one.
    const std::pair<const char *, const char *> rows[] = {
        {"/a/./b/../c/", "/a/c"},
        {"/a//b///", "/a/b"},
        {"/..", "/"},
        {"/", "/"},
        {"", "/"},
        {"a/b/..", "a"},
        {"../a/", "../a"},
    };
    for (const auto &[path, standard] : rows) EXPECT_EQ(standardizedPath(path), standard) << path;
    // A relative path is taken from the current folder; an absolute one
    // only standardized.
    const std::string here = standardizedPath(std::filesystem::current_path().string());
    // In the root folder here is already "/", and appending "/x/y" would double the slash.
    EXPECT_EQ(absoluteStandardizedPath("x/./y/"), here == "/" ? "/x/y" : here + "/x/y");
    EXPECT_EQ(absoluteStandardizedPath("/p/q/../r"), "/p/r");
}

// Run by hand, without ctest's environment, the tests still find the
// checkout and the build they came from.
TEST(TestSupport, FoldersDefaultToTheConfiguredCheckoutAndBuild)
{
    const char *source = std::getenv("TAMB_SOURCE_DIR");
    const char *binary = std::getenv("TAMB_BINARY_DIR");
    // Copied before the variables are unset, as the pointers from getenv may not stay valid after
    // that.
    const std::string keptSource = source ? source : "", keptBinary = binary ? binary : "";
    ::unsetenv("TAMB_SOURCE_DIR");
    ::unsetenv("TAMB_BINARY_DIR");
    // These checks don't end the test when they fail, so the environment is restored for later
    // tests either way.
    EXPECT_TRUE(std::filesystem::exists(testing::sourceDir() + "/Tamb/foundation/PathComponents.h")) << testing::sourceDir();
    EXPECT_TRUE(std::filesystem::exists(testing::binaryDir() + "/CMakeCache.txt")) << testing::binaryDir();
    // Only a variable that was set is put back; otherwise it would end up set but empty.
    if (source) ::setenv("TAMB_SOURCE_DIR", keptSource.c_str(), 1);
    if (binary) ::setenv("TAMB_BINARY_DIR", keptBinary.c_str(), 1);
}

} // namespace
} // namespace tamb
