#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "foundation/testing/TestEnvironment.h"
#include "workspace-tools/FileNode.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path &path, const std::string &text = "")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::vector<std::string> names(const FileNode &node)
{
    std::vector<std::string> out;
    for (const auto &child : *node.children) out.push_back(child->name + (child->isGitIgnored ? "!" : ""));
    return out;
}

struct Fixture {
    fs::path root;
    Fixture()
    {
        root = fs::canonical(testing::makeTemporaryFolder("tree"));
        touch(root / ".gitignore", "build/\n*.log\n");
        touch(root / ".git" / "HEAD", "ref: refs/heads/main\n");
        touch(root / "b.txt");
        touch(root / "A.txt");
        touch(root / "trace.log");
        touch(root / "src" / "main.c");
        touch(root / "src" / "util" / "x.c");
        touch(root / "build" / "out.o");
        fs::create_directory_symlink(root / "src", root / "linked");
        fs::create_symlink(root / "b.txt", root / "z-link.txt");
    }
};

TEST(FileNode, ListsFoldersFirstWithoutGitAndMarksIgnoredEntries)
{
    Fixture fixture;
    auto root = FileNode::makeRoot(fixture.root.string(), true);
    EXPECT_FALSE(root->didLoad);
    root->loadChildren();
    EXPECT_TRUE(root->didLoad);
    EXPECT_EQ(names(*root), (std::vector<std::string>{"build!", "linked", "src", ".gitignore", "A.txt", "b.txt",
                                                      "trace.log!", "z-link.txt"}));
    auto linked = root->child("linked");
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->isDirectory);
    EXPECT_TRUE(linked->isSymlink);
    EXPECT_EQ(linked->symlinkTarget, (fixture.root / "src").string());
    EXPECT_EQ(linked->parent.lock(), root);
    EXPECT_FALSE(linked->children.has_value());

    auto hidden = FileNode::makeRoot(fixture.root.string(), false);
    hidden->loadChildren();
    EXPECT_EQ(names(*hidden),
              (std::vector<std::string>{"linked", "src", ".gitignore", "A.txt", "b.txt", "z-link.txt"}));
}

TEST(FileNode, ReloadKeepsExpandedAndLoadedFoldersAndSeesNewEntries)
{
    Fixture fixture;
    auto root = FileNode::makeRoot(fixture.root.string(), true);
    root->loadChildren();
    auto src = root->child("src");
    src->loadChildren();
    src->setExpanded(true);
    touch(fixture.root / "src" / "new.c");
    touch(fixture.root / "new-top.txt");
    root->reloadLoadedFolders();
    EXPECT_EQ(root->child("src"), src);
    EXPECT_TRUE(src->isExpanded());
    EXPECT_TRUE(src->child("new.c"));
    EXPECT_TRUE(root->child("new-top.txt"));
    EXPECT_FALSE(root->child("build")->didLoad);
}

TEST(FileNode, ExpandedNotifiesOnlyOnChange)
{
    auto node = FileNode::makeRoot("/", true);
    int notified = 0;
    auto connection = node->expandedChanged().connect([&](bool, bool) { ++notified; });
    node->setExpanded(false);
    node->setExpanded(true);
    node->setExpanded(true);
    EXPECT_EQ(notified, 1);
}

} // namespace
} // namespace tamb
