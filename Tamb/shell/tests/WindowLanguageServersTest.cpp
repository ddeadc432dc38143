// A window applies its servers' workspace edits where it keeps each file's
// text: the live document of a pane, a tab not shown, or the file on disk.

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "foundation/AtomicFile.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "language/LSPState.h"
#include "shell/WindowLanguageServers.h"
#include "workspace/AppModel.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>
#include <fstream>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;
using FileEdit = LSPCodeAction::FileEdit;
using TextEdit = LSPCodeAction::TextEdit;

// Leaves the pane with shown.ts in front and behind.ts in a second tab, while closed.ts exists on
// disk alone, so one workspace edit can reach all three places a text may live. Each file holds a
// single line.
struct WorkspaceEdits : ::testing::Test {
    // Canonical from the start, since the tests compare paths built from it with openedURL() and
    // fileURL() as plain strings.
    std::string folder = AppModel::canonicalURL(testing::makeTemporaryFolder("edits"));
    std::shared_ptr<AppModel> model = AppModel::make();
    std::shared_ptr<LSPState> servers;

    void SetUp() override
    {
        std::ofstream(folder + "/shown.ts") << "let a = 1;\n";
        std::ofstream(folder + "/behind.ts") << "let b = 2;\n";
        std::ofstream(folder + "/closed.ts") << "let c = 3;\n";
        servers = installLanguageServers(model);
        model->openFile(folder + "/behind.ts");
        // Opening takes effect later, through the event loop. Going on before it is done could
        // leave the two opens in either order.
        ASSERT_TRUE(runUntil([&] { return model->activePane()->openedURL() == folder + "/behind.ts"; }));
        AppModel::OpenRequest another;
        // A tab of its own for shown.ts, so that behind.ts stays in the pane as the tab that is
        // not shown.
        another.newTab = true;
        model->openFile(folder + "/shown.ts", another);
        ASSERT_TRUE(runUntil([&] { return model->activePane()->openedURL() == folder + "/shown.ts"; }));
    }

    // Looks through the active pane alone and gives null when no tab there has the path, so
    // callers assert on the result before they dereference it.
    std::shared_ptr<EditorTab> tabOf(const std::string &path)
    {
        for (const auto &tab : model->activePane()->tabs())
            if (tab->fileURL() == path) return tab;
        return nullptr;
    }
    // A failed read turns into a text that matches none of the expected contents, so it shows up
    // as a mismatch with a readable message.
    static std::string onDisk(const std::string &path) { return readFile(path).valueOr("<unreadable>"); }
};

TEST_F(WorkspaceEdits, TheServersTambBringsAreFoundUnderItsResources)
{
    // The build links the project's npm packages into share/tamb.
    const auto &resources = servers->launchEnvironment().resourceDirectory;
    ASSERT_TRUE(resources);
    EXPECT_TRUE(std::filesystem::is_regular_file(*resources + "/typescript-language-server/lib/cli.mjs")) << *resources;
    EXPECT_TRUE(std::filesystem::is_regular_file(*resources + "/typescript/lib/tsserver.js")) << *resources;
}

TEST_F(WorkspaceEdits, EveryFileChangesWhereItsTextIs)
{
    ASSERT_TRUE(servers->applyFileEdits);
    const std::vector<FileEdit> edits{
        {folder + "/shown.ts", {TextEdit{0, 4, 0, 5, "alpha"}}},
        {folder + "/behind.ts", {TextEdit{0, 4, 0, 5, "beta"}}},
        {folder + "/closed.ts", {TextEdit{0, 4, 0, 5, "gamma"}}},
    };
    EXPECT_TRUE(servers->applyFileEdits(edits));
    EXPECT_EQ(model->activePane()->text(), "let alpha = 1;\n");
    const auto behind = tabOf(folder + "/behind.ts");
    ASSERT_TRUE(behind);
    EXPECT_EQ(model->activePane()->textForTab(*behind), "let beta = 2;\n");
    EXPECT_EQ(onDisk(folder + "/closed.ts"), "let gamma = 3;\n");
    // The open documents are edited, not saved.
    EXPECT_EQ(onDisk(folder + "/shown.ts"), "let a = 1;\n");
    EXPECT_EQ(onDisk(folder + "/behind.ts"), "let b = 2;\n");
}

TEST_F(WorkspaceEdits, AnEditThatDoesNotFitChangesNothing)
{
    const std::vector<FileEdit> edits{
        {folder + "/shown.ts", {TextEdit{0, 4, 0, 5, "alpha"}}},
        {folder + "/closed.ts", {TextEdit{7, 0, 7, 1, "past the end"}}},
    };
    EXPECT_FALSE(servers->applyFileEdits(edits));
    EXPECT_EQ(model->activePane()->text(), "let a = 1;\n");
    EXPECT_EQ(onDisk(folder + "/closed.ts"), "let c = 3;\n");

    // An insertion at 0,0 would fit even an empty text, so the only ground for refusal here is
    // that the file does not exist.
    EXPECT_FALSE(servers->applyFileEdits({{folder + "/missing.ts", {TextEdit{0, 0, 0, 0, "x"}}}}));
    EXPECT_FALSE(std::filesystem::exists(folder + "/missing.ts")) << "no file is made";

    // A pipe a server names is never read (it would hold the window).
    ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);
    // Opening a pipe for reading blocks until someone writes to it, so an attempt to read this one
    // would show as a hanging test and not as a failed expectation.
    EXPECT_FALSE(servers->applyFileEdits({{folder + "/pipe", {TextEdit{0, 0, 0, 0, "x"}}}}));
    EXPECT_FALSE(servers->applyFileEdits({{folder, {TextEdit{0, 0, 0, 0, "x"}}}})) << "nor a folder";
}

} // namespace
} // namespace tamb::shell
