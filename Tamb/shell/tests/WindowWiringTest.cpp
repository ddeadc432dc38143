// What the application gives each window's model, seen through the model:
// its diff tabs load, and reload when their file changes, through the
// model's own diff load.

#include "editor/model/EditorTab.h"
#include "foundation/DefaultsStore.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "git/diff/DiffDocument.h"
#include "shell/WindowWiring.h"
#include "workspace/AppModel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// The stream is a temporary that closes at the end of the statement, so the whole text is in the
// file before git or a diff load reads it.
void writeWiringFile(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::trunc) << text; }

// The line goes through a shell: `folder` stands in single quotes and must not contain one, while
// `arguments` is split by the shell as written. Output is dropped, and only exit status 0 counts
// as success.
bool runWiringGit(const std::string &folder, const std::string &arguments)
{
    const std::string command = "git -C '" + folder + "' -c user.email=t@t -c user.name=t " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

TEST(WindowWiring, OnlyWebAndMailAddressesReachTheDesktop)
{
    const std::pair<const char *, bool> cases[] = {
        {"https://example.com/a?b", true}, {"http://example.com", true}, {"HTTPS://EXAMPLE.COM", true},
        {"mailto:someone@example.com", true}, {"file:///etc/passwd", false}, {"javascript:alert(1)", false},
        {"x-terminal-emulator:rm", false}, {"ssh://host", false}, {"/just/a/path", false}, {"", false},
    };
    for (const auto &[address, opens] : cases) EXPECT_EQ(desktopOpensAddress(address), opens) << address;
}

TEST(WindowWiring, DiffTabsLoadThroughTheModelAndReloadWhenTheirFileChanges)
{
    const std::string folder = AppModel::canonicalURL(testing::makeTemporaryFolder("wiring"));
    const std::string file = folder + "/plan.txt";
    writeWiringFile(file, "one\ntwo\n");
    ASSERT_TRUE(runWiringGit(folder, "init -q -b main"));
    ASSERT_TRUE(runWiringGit(folder, "add plan.txt"));
    ASSERT_TRUE(runWiringGit(folder, "commit -q -m start"));
    // Written after the commit and left uncommitted, so the diff against HEAD has exactly one
    // added line, "three".
    writeWiringFile(file, "one\ntwo\nthree\n");

    DefaultsStore defaults(folder + "/defaults.json");
    auto model = AppModel::make();
    wireWindowModel(model, &defaults);
    ASSERT_TRUE(model->hooks.loadDiff);

    auto tab = model->diffFiles().openDiff(DiffSpec{file, DiffBase::head()}, model->activePane());
    // The document arrives through the event loop and stays null until then, so it is waited for
    // before its counts are read.
    ASSERT_TRUE(runUntil([&] { return tab->diffDocument() != nullptr; }));
    EXPECT_EQ(tab->diffDocument()->additions, 1);

    // The folder watcher reports the file's folder changed.
    writeWiringFile(file, "one\nTWO\nthree\nfour\n");
    model->watcher().reloadDiffTabsAfterBatch({folder}, false);
    // Still measured against the committed "one, two": "two" gives way to "TWO", which is one
    // deletion and one addition, and "three" and "four" add two more, making 3 additions and 1
    // deletion. The old document says 1, so waiting for 3 proves the reload.
    ASSERT_TRUE(runUntil([&] { return tab->diffDocument()->additions == 3; }));
    EXPECT_EQ(tab->diffDocument()->deletions, 1);
    model->tools().stopMCPServer();
}

} // namespace
} // namespace tamb::shell
