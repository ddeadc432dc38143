#include "foundation/PathComponents.h"

#include <gtest/gtest.h>

#include <tuple>

namespace tamb {
namespace {

TEST(PathComponents, ParentFolderLastComponentAndJoin)
{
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

} // namespace
} // namespace tamb
