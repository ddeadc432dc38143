/*
 * Real folders and files are built in temporary places, then FileNode trees are loaded over them
 * and compared with what the disk holds. Loading goes one folder at a time, so a test loads a
 * folder before it asks for a child in it. Changes made on disk show up after another load or a
 * reload of the tree. Licence and language detection runs on queues set for the whole FileNode
 * class, which the tests that need its results replace for their duration.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "foundation/Dispatch.h"
#include "foundation/testing/HeldQueue.h"
#include "foundation/testing/TestEnvironment.h"
#include "look/glyphs/FileIcon.h"
#include "workspace-tools/FileNode.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders first, and replaces the content if the file exists. The temporary
// stream closes at the end of its statement, so the text is written out before the caller goes on.
void touch(const fs::path &path, const std::string &text = "")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Gives the children's names in listing order, with "!" after ignored ones, so one comparison
// checks order and flags together. A folder without a child list gives an empty result, whether it
// is unloaded or empty.
std::vector<std::string> names(const FileNode &node)
{
    std::vector<std::string> out;
    if (!node.children) return out;
    for (const auto &child : *node.children) out.push_back(child->name + (child->isGitIgnored ? "!" : ""));
    return out;
}

// Returns what the command writes to standard output. The exit status is dropped and a pipe that
// cannot be opened gives an empty string, so callers have to judge by the text.
std::string run(const std::string &command)
{
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// A small tree with an ignored folder, an ignored file, a link to a folder and a link to a file.
// Several tests compare complete listings of it, so a new entry here changes their expected names.
struct Fixture {
    fs::path root;
    Fixture()
    {
        // The canonical path has no links in it, so paths built from root can be compared as
        // strings with those a node reports.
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
    // The tree's root node with its children loaded.
    auto loadedRoot() const
    {
        // The second argument decides whether ignored entries are listed; with true, "build" and
        // "trace.log" appear and carry their flag.
        auto node = FileNode::makeRoot(root.string(), true);
        node->loadChildren();
        return node;
    }
};

// Runs licence detection inline, so its results are there when a load returns.
struct InlineDetection {
    ImmediateQueue queue;
    // This must be constructed before the first load of a test, since that load is what starts
    // detection.
    InlineDetection() { FileNode::setDetectionQueues(&queue, &queue); }
    // The destructor body runs before the member queue is destroyed, so FileNode is not left
    // holding a pointer to a dead queue.
    ~InlineDetection() { FileNode::setDetectionQueues(nullptr, nullptr); }
};

// A folder read in the background lists as one read on the main thread,
// and the main thread reads nothing: not the folder, not whether a child
// folder holds a single entry.
TEST(FileNode, AFolderReadInTheBackgroundListsAsAReadOnTheMainThread)
{
    // This tree is read twice, once directly and once through the queues, and both listings must
    // match.
    const fs::path folder = testing::makeTemporaryFolder("background-read");
    touch(folder / ".gitignore", "*.log\n");
    touch(folder / "a.txt");
    touch(folder / "b.log");
    touch(folder / "multi/x.txt");
    touch(folder / "multi/y.txt");
    fs::create_directories(folder / "single/only");
    fs::create_directory_symlink(folder / "multi", folder / "link");
    auto atOnce = FileNode::makeRoot(folder.string(), false);
    atOnce->loadChildren();

    // These queues keep their tasks until runAll, which lets the test look at the state between
    // the read and its delivery.
    testing::HeldQueue worker("test.worker"), main("test.main");
    auto background = FileNode::makeRoot(folder.string(), false);
    std::vector<bool> done;
    background->loadChildrenInBackground(worker, main, [&](bool changed) { done.push_back(changed); });
    EXPECT_TRUE(background->isLoadingInBackground());
    // The second request comes while the first is still waiting, so it adds no task. Its callback
    // is not called either: done ends up with a single value.
    background->loadChildrenInBackground(worker, main, [&](bool changed) { done.push_back(changed); });
    EXPECT_EQ(worker.waiting(), 1u) << "one read at a time";
    EXPECT_FALSE(background->didLoad) << "nothing is read on the calling thread";
    // The read runs on a real second thread, and join makes sure it has finished before the checks
    // that follow.
    std::thread([&] { worker.runAll(); }).join();
    EXPECT_FALSE(background->didLoad) << "the listing waits for the main thread";
    main.runAll();
    EXPECT_EQ(done, std::vector<bool>{true});
    EXPECT_FALSE(background->isLoadingInBackground());
    ASSERT_TRUE(background->didLoad);
    EXPECT_EQ(names(*background), names(*atOnce));
    EXPECT_EQ(names(*background), (std::vector<std::string>{"link", "multi", "single", ".gitignore", "a.txt"}));
    EXPECT_TRUE(background->child("link")->isSymlink);
    EXPECT_TRUE(background->child("link")->isDirectory);

    // Whether "single" holds one entry was read with the listing: the main
    // thread answers without the disk, which no longer agrees.
    fs::remove(folder / "single/only");
    EXPECT_TRUE(background->child("single")->isCompactable()) << "read ahead, off the main thread";
    EXPECT_FALSE(atOnce->child("single")->isCompactable()) << "read now, from the disk";

    // A load on the main thread while a read is under way is newer: the
    // read that lands after it is dropped.
    auto raced = FileNode::makeRoot(folder.string(), false);
    done.clear();
    raced->loadChildrenInBackground(worker, main, [&](bool changed) { done.push_back(changed); });
    raced->loadChildren();
    // The file appears after the direct load but before the worker reads the folder. The worker's
    // listing could contain it, so its absence below shows that this listing was dropped.
    touch(folder / "late.txt");
    worker.runAll();
    main.runAll();
    EXPECT_EQ(done, std::vector<bool>{false});
    EXPECT_EQ(raced->child("late.txt"), nullptr) << "the later read was not applied over the load";

    // A file reads nothing.
    done.clear();
    background->child("a.txt")->loadChildrenInBackground(worker, main, [&](bool changed) { done.push_back(changed); });
    EXPECT_EQ(worker.waiting(), 0u);
}

TEST(FileNode, ListsFoldersFirstWithoutGitAndMarksIgnoredEntries)
{
    Fixture fixture;
    auto root = FileNode::makeRoot(fixture.root.string(), true);
    EXPECT_FALSE(root->didLoad);
    // Counts the signal, which fires for the first load and stays silent for the second one
    // further down.
    int loadNotes = 0;
    auto connection = root->didLoadChanged().connect([&] { ++loadNotes; });
    EXPECT_TRUE(root->loadChildren());
    EXPECT_TRUE(root->didLoad);
    // Folders come first, and the link to a folder is sorted among them, while the link to a file
    // stands with the files. The .git folder is left out even though ignored entries are shown.
    EXPECT_EQ(names(*root), (std::vector<std::string>{"build!", "linked", "src", ".gitignore", "A.txt", "b.txt",
                                                      "trace.log!", "z-link.txt"}));
    auto linked = root->child("linked");
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->isDirectory);
    EXPECT_TRUE(linked->isSymlink);
    EXPECT_EQ(linked->symlinkTarget, (fixture.root / "src").string());
    // The parent reference is weak, so a child does not keep its parent alive; the root has to be
    // held for as long as the tree is used.
    EXPECT_EQ(linked->parent.lock(), root);
    // Listing a folder does not read the folders inside it, so the child list stays unset until
    // the child itself is loaded.
    EXPECT_FALSE(linked->children.has_value());
    EXPECT_FALSE(root->loadChildren()) << "an unchanged folder reports no change";
    EXPECT_EQ(loadNotes, 1);

    auto hidden = FileNode::makeRoot(fixture.root.string(), false);
    hidden->loadChildren();
    EXPECT_EQ(names(*hidden),
              (std::vector<std::string>{"linked", "src", ".gitignore", "A.txt", "b.txt", "z-link.txt"}));
}

TEST(FileNode, GitLikeNamesAndIgnoredFolderContents)
{
    auto root = fs::canonical(testing::makeTemporaryFolder("gitnames"));
    for (const char *name : {".github/x", ".GIT/x", ".gitignore", ".gitmodules", "git", "out/deep/a.c"})
        touch(root / name, std::string(name) == ".gitignore" ? "out/\n" : "");
    fs::create_directories(root / ".git");
    auto node = FileNode::makeRoot(root.string(), true);
    node->loadChildren();
    // Just the exact name ".git" is hidden. Names that differ in case, go on after it or lack the
    // dot are listed.
    EXPECT_EQ(names(*node), (std::vector<std::string>{".GIT", ".github", "out!", ".gitignore", ".gitmodules", "git"}));
    auto out = node->child("out");
    out->loadChildren();
    auto deep = out->child("deep");
    ASSERT_TRUE(deep);
    // The pattern "out/" names the outer folder alone; "deep" and "a.c" take their flag from the
    // ignored folder above them.
    EXPECT_TRUE(deep->isGitIgnored) << "inside an ignored folder, everything is ignored";
    deep->loadChildren();
    EXPECT_EQ(names(*deep), (std::vector<std::string>{"a.c!"}));
}

TEST(FileNode, ShowIgnoredSwitchListsAndDropsIgnoredEntries)
{
    Fixture fixture;
    auto root = FileNode::makeRoot(fixture.root.string(), false);
    root->loadChildren();
    auto src = root->child("src");
    EXPECT_FALSE(root->child("trace.log"));
    // Setting the switch changes nothing by itself; the reload after it applies the new value to
    // the folders already loaded.
    root->showIgnored = true;
    EXPECT_TRUE(root->reloadLoadedFolders());
    ASSERT_TRUE(root->child("trace.log"));
    EXPECT_TRUE(root->child("trace.log")->isGitIgnored);
    // The same node object must survive the reload, because callers hold pointers to nodes.
    EXPECT_EQ(root->child("src"), src);
    root->showIgnored = false;
    EXPECT_TRUE(root->reloadLoadedFolders());
    EXPECT_FALSE(root->child("trace.log"));
    EXPECT_FALSE(root->child("build"));
}

// Every listed entry's ignore flag agrees with git's own answer over nested
// ignore files, negations and folder-only patterns.
TEST(FileNode, IgnoreJudgementMatchesGitCheckIgnore)
{
    // An empty answer means that git could not be run, and without it there is nothing to compare
    // with.
    if (run("git --version").empty()) GTEST_SKIP() << "git is not installed";
    auto root = fs::canonical(testing::makeTemporaryFolder("checkignore"));
    run("git init -q " + root.string());
    touch(root / ".gitignore", "*.tmp\n!keep.tmp\nlogs/\n/top-only.txt\ndocs/**/gen\n");
    touch(root / "a" / ".gitignore", "*.c\n!main.c\nsub/\n");
    // A deeper ignore file overrides those above it: "*.c" in "a" ignores "a/x.c", while this
    // "!*.c" brings "a/b/y.c" and "a/b/c/d.c" back.
    touch(root / "a" / "b" / ".gitignore", "!*.c\nnested.txt\n");
    for (const char *file : {"x.tmp", "keep.tmp", "logs/l.txt", "top-only.txt", "a/top-only.txt", "a/x.c", "a/main.c",
                             "a/sub/f.txt", "a/b/y.c", "a/b/nested.txt", "a/b/x.tmp", "docs/one/gen/z.md", "docs/gen",
                             "plain.txt", "a/b/c/d.c"})
        touch(root / file);

    auto tree = FileNode::makeRoot(root.string(), true);
    std::vector<std::shared_ptr<FileNode>> pending{tree};
    std::vector<std::shared_ptr<FileNode>> listed;
    // Walks the whole tree with a stack instead of recursion. Ignored folders are entered too, so
    // the flags of the entries inside them are compared as well.
    while (!pending.empty()) {
        auto node = pending.back();
        pending.pop_back();
        node->loadChildren();
        // Files and empty folders have no child list to walk.
        if (!node->children) continue;
        for (const auto &child : *node->children) {
            listed.push_back(child);
            if (child->isDirectory) pending.push_back(child);
        }
    }
    // Guards against a walk that finds nothing, which would let the comparison below pass without
    // checking a thing. The tree above holds 26 listed entries.
    ASSERT_GT(listed.size(), 20u);
    for (const auto &node : listed) {
        // The extra 1 skips the slash after the root, leaving a path relative to the repository,
        // as in "a/b/y.c".
        const std::string relative = node->url.substr(root.string().size() + 1);
        // With -q, git answers through its exit status, which run drops; the echo turns success,
        // meaning ignored, into text. Nothing is printed for an entry that is not ignored.
        const std::string answer =
            run("cd '" + root.string() + "' && git check-ignore -q --no-index -- '" + relative + "' && echo yes");
        EXPECT_EQ(node->isGitIgnored, answer == "yes\n") << relative;
    }
}

TEST(FileNode, ListingIsCappedAndGitTakesAPlace)
{
    auto root = fs::canonical(testing::makeTemporaryFolder("cap"));
    // Together with the .git folder this makes 10001 entries, one more than the listing takes.
    for (int i = 0; i < 10000; ++i) std::ofstream(root / ("f" + std::to_string(i)));
    fs::create_directory(root / ".git");
    auto node = FileNode::makeRoot(root.string(), true);
    int truncatedNotes = 0;
    auto connection = node->truncatedCountChanged().connect([&] { ++truncatedNotes; });
    node->loadChildren();
    EXPECT_EQ(node->truncatedCount, 1);
    EXPECT_EQ(truncatedNotes, 1);
    // The order in which the disk returns entries is not fixed, so either outcome is accepted. If
    // .git is among the 10000 entries read, it uses a place and is then hidden, which leaves 9999
    // children; if it is the one cut off, 10000 remain. As a single entry is cut, a missing "f0"
    // also means that .git was read.
    const bool gitAmongFirst = !node->child("f0") || node->children->size() == 9999;
    EXPECT_EQ(node->children->size(), gitAmongFirst ? 9999u : 10000u);
    const auto listing = FileNode::listEntries(root.string());
    EXPECT_EQ(listing.names.size(), FileNode::kListingCap);
    EXPECT_EQ(listing.cutOff, 1);

    // Two fewer files leave 9999 entries, .git included, so nothing is cut off any more.
    fs::remove(root / "f7");
    fs::remove(root / "f8");
    EXPECT_TRUE(node->loadChildren()) << "the cut-off count fell to 0";
    EXPECT_EQ(node->truncatedCount, 0);
}

TEST(FileNode, LinksToAncestorsAreFilesAndDanglingLinksKeepTheirTarget)
{
    auto root = fs::canonical(testing::makeTemporaryFolder("links"));
    touch(root / "dir" / "inner" / "f.txt");
    touch(root / "sibling" / "g.txt");
    // Relative targets are resolved from the folder that holds the link, so this one leads back to
    // the tree's root.
    fs::create_directory_symlink("..", root / "dir" / "up");
    fs::create_directory_symlink(".", root / "dir" / "self");
    fs::create_directory_symlink("../sibling", root / "dir" / "side");
    fs::create_directory_symlink("/", root / "dir" / "fsroot");
    fs::create_symlink("missing.txt", root / "dir" / "dangling");
    auto tree = FileNode::makeRoot(root.string(), true);
    tree->loadChildren();
    auto dir = tree->child("dir");
    dir->loadChildren();
    struct Row {
        const char *name;
        bool folder;
        const char *target;
    };
    // Links to the folder itself or to one above it count as files, because opening them as
    // folders would lead round in circles. The link to a sibling folder has no such loop and stays
    // a folder. Targets are kept as written in the link, not resolved.
    for (const Row &row : {Row{"up", false, ".."}, Row{"self", false, "."}, Row{"side", true, "../sibling"},
                           Row{"fsroot", false, "/"}, Row{"dangling", false, "missing.txt"}}) {
        auto node = dir->child(row.name);
        ASSERT_TRUE(node) << row.name;
        EXPECT_TRUE(node->isSymlink) << row.name;
        EXPECT_EQ(node->isDirectory, row.folder) << row.name;
        EXPECT_EQ(node->symlinkTarget, std::string(row.target)) << row.name;
    }
    auto side = dir->child("side");
    side->loadChildren();
    // Loading through the link lists the contents of the folder it points to.
    EXPECT_EQ(names(*side), (std::vector<std::string>{"g.txt"}));
}

TEST(FileNode, NamesThatAreNotUtf8AreListedAndKeepTheirBytes)
{
    auto root = fs::canonical(testing::makeTemporaryFolder("bytes"));
    // The byte E9 starts a three-byte sequence in UTF-8, but a plain dot follows it, so the name
    // is invalid.
    const std::string raw = std::string("caf\xE9") + ".txt";
    touch(root / raw, "x");
    auto tree = FileNode::makeRoot(root.string(), true);
    tree->loadChildren();
    auto node = tree->child(raw);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->displayName(), "caf\\x{E9}.txt") << "its bad byte shows as an escape, never as U+FFFD";
    // The node's path keeps the raw byte; a path built from the escaped display name would not
    // find the file.
    EXPECT_TRUE(fs::exists(node->url));
}

TEST(FileNode, OrderIsFoldersFirstThenNaturalNames)
{
    // Runs of digits compare as numbers, so 9 comes before 10 although the character "9" sorts
    // after "1". Case does not put "B" before "a", and a name comes before a longer one that
    // starts with it.
    const std::vector<std::pair<std::string, std::string>> ordered{
        {"file9", "file10"}, {"a", "B"}, {"x2y", "x10y"}, {"abc", "abcd"}, {"file09", "file10"}};
    for (const auto &[first, second] : ordered) {
        EXPECT_LT(FileNode::compareNames(first, second), 0) << first << " < " << second;
        EXPECT_GT(FileNode::compareNames(second, first), 0) << second << " > " << first;
    }
    // By name alone alpha would come first, so the result can only come from zeta being a folder.
    FileNode zeta, alpha;
    zeta.name = "zeta";
    zeta.isDirectory = true;
    alpha.name = "alpha";
    EXPECT_TRUE(FileNode::sortsBefore(zeta, alpha));
}

TEST(FileNode, ReloadKeepsNodesAndPlacesNewEntriesInOrder)
{
    Fixture fixture;
    auto root = fixture.loadedRoot();
    auto src = root->child("src");
    src->loadChildren();
    src->setExpanded(true);
    touch(fixture.root / "src" / "new.c");
    touch(fixture.root / "new-top.txt");
    fs::remove(fixture.root / "A.txt");
    int childNotes = 0;
    auto connection = root->childrenChanged().connect([&] { ++childNotes; });
    EXPECT_TRUE(root->reloadLoadedFolders());
    // One file was added at the top and one removed, yet the root sends a single notification for
    // both.
    EXPECT_EQ(childNotes, 1);
    EXPECT_EQ(root->child("src"), src);
    EXPECT_TRUE(src->isExpanded());
    EXPECT_TRUE(src->child("new.c"));
    EXPECT_EQ(names(*root), (std::vector<std::string>{"build!", "linked", "src", ".gitignore", "b.txt",
                                                      "new-top.txt", "trace.log!", "z-link.txt"}));
    // The reload leaves alone what was never loaded, so a collapsed, unread folder costs no disk
    // access.
    EXPECT_FALSE(root->child("build")->didLoad);

    // Many new entries are sorted in one go; the result is the same order.
    for (int i = 0; i < 40; ++i) touch(fixture.root / ("n" + std::to_string(i)));
    root->loadChildren();
    // Checks the order with the same comparison the listing is defined by, which saves spelling
    // out the 40 new names.
    EXPECT_TRUE(std::is_sorted(root->children->begin(), root->children->end(),
                               [](const auto &a, const auto &b) { return FileNode::sortsBefore(*a, *b); }));
}

TEST(FileNode, EmptyFoldersAndCompactTest)
{
    auto root = fs::canonical(testing::makeTemporaryFolder("compact"));
    fs::create_directories(root / "empty");
    touch(root / "single" / "only.txt");
    touch(root / "chain" / "next" / "f.txt");
    auto tree = FileNode::makeRoot(root.string(), true);
    tree->loadChildren();
    auto empty = tree->child("empty");
    EXPECT_FALSE(empty->isCompactable());
    // The load reports no change, since there was no child before and there is none after. The
    // child list stays unset, so didLoad is what tells an empty folder from an unread one.
    EXPECT_FALSE(empty->loadChildren());
    EXPECT_TRUE(empty->didLoad);
    EXPECT_FALSE(empty->children.has_value());
    auto single = tree->child("single");
    // The answer depends on the state of the node. Before a load, a single entry on disk is
    // enough; afterwards the one child must be a folder, so "single" turns false while "chain"
    // stays true.
    EXPECT_TRUE(single->isCompactable()) << "read from disk: one entry of any kind";
    single->loadChildren();
    EXPECT_FALSE(single->isCompactable()) << "loaded: the one child is a file";
    auto chain = tree->child("chain");
    chain->loadChildren();
    EXPECT_TRUE(chain->isCompactable());
    EXPECT_EQ(chain->child("next")->root(), tree);
}

TEST(FileNode, RefreshVisitReloadsExpandedPathsAndMarksTheRest)
{
    Fixture fixture;
    auto root = fixture.loadedRoot();
    auto src = root->child("src");
    src->loadChildren();
    auto util = src->child("util");
    util->loadChildren();
    // This folder is loaded but left collapsed, which makes it the case that is marked instead of
    // reloaded.
    auto build = root->child("build");
    build->loadChildren();
    src->setExpanded(true);
    util->setExpanded(true);
    touch(fixture.root / "src" / "util" / "y.c");
    touch(fixture.root / "build" / "two.o");

    std::vector<std::pair<std::string, bool>> visits;
    bool changed = false;
    // The walk starts at the children, so the root itself is not visited.
    for (const auto &child : *root->children)
        if (child->isDirectory)
            child->forEachExpandedDirectory(child->isExpanded(), [&](FileNode &node, bool onPath) {
                visits.emplace_back(node.name, onPath);
                FileNode::refreshVisit(node, onPath, changed);
            });
    // A parent is visited before the folders inside it. "build" is visited because it is loaded,
    // with false because it is collapsed, and "linked", which was never loaded, is passed over.
    EXPECT_EQ(visits, (std::vector<std::pair<std::string, bool>>{{"build", false}, {"src", true}, {"util", true}}));
    EXPECT_TRUE(changed);
    EXPECT_TRUE(util->child("y.c"));
    // The collapsed folder keeps its old children until its next load, which reads "two.o" from
    // disk and clears the mark.
    EXPECT_TRUE(build->needsReload);
    EXPECT_FALSE(build->child("two.o"));
    build->loadChildren();
    EXPECT_FALSE(build->needsReload);
}

TEST(FileNode, LicenceFilesGetTheirLicenceNameOnce)
{
    InlineDetection inlineDetection;
    auto root = fs::canonical(testing::makeTemporaryFolder("licence"));
    touch(root / "LICENSE", "MIT License\n\nCopyright (c) 2026 Someone\n\nPermission is hereby granted, free of charge,"
                            " to any person obtaining a copy\n");
    // It opens with the same line as the licence file, but its name is not a licence name, so no
    // licence is set.
    touch(root / "README.md", "MIT License\n");
    std::vector<std::string> redraws;
    // The signal belongs to the class, not to one tree, and passes the path of the folder whose
    // rows need drawing again.
    auto connection = FileNode::outlineRedrawRequested().connect([&](const std::string &url) { redraws.push_back(url); });
    auto tree = FileNode::makeRoot(root.string(), true);
    tree->loadChildren();
    EXPECT_EQ(tree->child("LICENSE")->licenseType, std::optional<std::string>("MIT"));
    EXPECT_FALSE(tree->child("README.md")->licenseType);
    EXPECT_EQ(redraws, (std::vector<std::string>{root.string()}));
}

TEST(FileNode, FilesWithoutExtensionGetTheirLanguageFromTheirHead)
{
    InlineDetection inlineDetection;
    auto root = fs::canonical(testing::makeTemporaryFolder("icons"));
    touch(root / "run", "#!/usr/bin/env python3\nprint(1)\n");
    // The 256-byte head ends inside a two-byte character: the name decides.
    touch(root / "cut", "#!/bin/bash\n" + std::string(243, 'x') + "\xC3\xA9");
    touch(root / "Dockerfile", "FROM debian\n");
    touch(root / "notes.txt", "#!/bin/sh\n");
    auto tree = FileNode::makeRoot(root.string(), true);
    tree->loadChildren();
    // The version digit is dropped from the interpreter's name: "python3" gives "python".
    EXPECT_EQ(tree->child("run")->iconLanguage, std::optional<std::string>("python"));
    // The first line takes 12 bytes and the filler 243, so byte 256 is C3 and its partner A9 falls
    // outside the head. The "bash" in the first line then does not count.
    EXPECT_EQ(tree->child("cut")->iconLanguage, std::optional<std::string>("PlainText"));
    EXPECT_EQ(tree->child("Dockerfile")->iconLanguage, std::optional<std::string>("dockerfile"));
    EXPECT_FALSE(tree->child("notes.txt")->iconLanguage) << "files with an extension are not read";
}

TEST(FileIcon, LicenceNames)
{
    // Case, spelling with "s" or "c" and a folder in front make no difference, and more text may
    // follow after a dot, hyphen or underscore.
    for (const char *name : {"license.md", "LICENSE-MIT", "Licence_apache", "COPYING.LESSER", "third_party_licence.txt",
                             "UNLICENSE", "/w/sub/LICENSE"})
        EXPECT_TRUE(FileIcon::isLicense(name)) << name;
    // The last part of the path decides, so a file inside a folder called LICENSE does not count,
    // and neither does the plural.
    for (const char *name : {"LICENSES", "MIT-LICENSE", "README", "/w/LICENSE/x.txt", ""})
        EXPECT_FALSE(FileIcon::isLicense(name)) << name;
}

TEST(FileNode, ExpandedNotifiesOnlyOnChange)
{
    auto node = FileNode::makeRoot("/", true);
    int notified = 0;
    auto connection = node->expandedChanged().connect([&](bool, bool) { ++notified; });
    // A new node starts collapsed, so this call changes nothing; of the three calls, just the
    // second one notifies.
    node->setExpanded(false);
    node->setExpanded(true);
    node->setExpanded(true);
    EXPECT_EQ(notified, 1);
}

} // namespace
} // namespace tamb
