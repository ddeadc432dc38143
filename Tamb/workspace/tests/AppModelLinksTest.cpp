// Links from a document to files: resolved by their path first, then by
// the workspace's file listing, never to a file outside the workspace.

#include "AppModelSupport.h"

#include "editor/model/EditorPane.h"
#include "editor/model/EditorTab.h"
#include "workspace/AppModel.h"
#include "workspace-tools/file-index/WorkspaceFileIndex.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using workspace_test::ModelWorld;
using workspace_test::writeText;

TEST(AppModelLinks, AMentionedFileNameResolvesThroughTheListing)
{
    ModelWorld world("links");
    const fs::path root = fs::path(world.folder) / "app";
    writeText(root / "src" / "ui" / "widget.c", "int w;\n");
    writeText(root / "docs" / "notes.md", "see widget.c\n");
    writeText(fs::path(world.folder) / "outside.c", "int o;\n");
    auto model = world.makeModel();
    ASSERT_TRUE(model->openFolder(root.string()));
    world.settle();
    auto pane = model->panes().front();
    auto tab = std::make_shared<EditorTab>(TabKind::Document);
    tab->url = (root / "docs" / "notes.md").string();
    tab->text = tab->savedText = "see widget.c\n";
    pane->setTabs({tab});
    model->selectTab(pane, tab);

    // The first ask starts the listing; once it is in, the name resolves.
    (void)model->links().resolveLinkPath("widget.c", *pane);
    model->fileIndex().scanIfNeeded();
    world.settle();
    EXPECT_EQ(model->links().resolveLinkPath("widget.c", *pane), (root / "src" / "ui" / "widget.c").string());
    EXPECT_EQ(model->links().resolveLinkPath("ui/widget.c", *pane), (root / "src" / "ui" / "widget.c").string());
    EXPECT_EQ(model->links().resolveLinkPath("../src/ui/widget.c", *pane), (root / "src" / "ui" / "widget.c").string()) << "by its path";
    EXPECT_EQ(model->links().resolveLinkPath("../../outside.c", *pane), std::nullopt) << "never outside the workspace";
    EXPECT_EQ(model->links().resolveLinkPath("nothing.c", *pane), std::nullopt);
    const auto link = model->links().resolveFileLink("widget.c#L3", *pane);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->path, (root / "src" / "ui" / "widget.c").string());
}

TEST(AppModelNavigation, StopsAreFoundByFileInTheirOwnPaneFirstAndReopenedWhenClosed)
{
    ModelWorld world("navigation");
    const fs::path root = fs::path(world.folder) / "app";
    writeText(root / "a.c", "one\ntwo\nthree\n");
    writeText(root / "gone.c", "x\n");
    auto model = world.makeModel();
    ASSERT_TRUE(model->openFolder(root.string()));
    world.settle();
    const std::string a = AppModel::canonicalURL((root / "a.c").string());
    auto first = model->panes().front();
    model->openFile(a);
    world.settle();
    auto second = model->panesAndTabs().splitPane(first, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(second);
    model->fileOpens().openFileInPane(a, second);
    world.settle();
    auto inSecond = second->activeTab();
    ASSERT_TRUE(inSecond);

    NavigationHistory::Location stop(a, 3);
    stop.paneID = second->id;
    auto found = model->backAndForward().findNavigationTab(stop);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, second) << "its own pane first";
    stop.paneID = first->id;
    EXPECT_EQ(model->backAndForward().findNavigationTab(stop)->first, first);

    // A chat is found by its tab; its visit is recorded as a jump.
    auto chat = model->panesAndTabs().newAssistantTab(first);
    ASSERT_TRUE(model->navigation().current());
    EXPECT_FALSE(model->navigation().current()->isDocument);
    EXPECT_EQ(model->navigation().current()->tabID, chat->id);
    const auto chatStop = *model->navigation().current();
    EXPECT_EQ(model->backAndForward().findNavigationTab(chatStop)->second, chat);

    // Every tab of the file closed: the stop opens the file again with the
    // place staged for the editor.
    for (const auto &pane : model->panes()) {
        // A copy: each close changes the pane's list.
        const std::vector<std::shared_ptr<EditorTab>> tabs = pane->tabs();
        for (const auto &tab : tabs)
            if (pane->urlForTab(*tab) == a) model->documents().closeTab(tab);
    }
    world.settle();
    EXPECT_FALSE(model->backAndForward().findNavigationTab(stop));
    EXPECT_TRUE(model->backAndForward().navigationStopExists(stop)) << "the file is still there";
    model->backAndForward().goToNavigationLocation(stop);
    world.settle();
    auto shown = model->activeDocumentPane();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->openedURL(), a);
    ASSERT_TRUE(shown->pendingReveal);
    EXPECT_EQ(shown->pendingReveal->line, 3);
    EXPECT_FALSE(shown->pendingReveal->center);

    // A stop whose file was deleted and whose tab is gone leads nowhere.
    NavigationHistory::Location deleted(AppModel::canonicalURL((root / "gone.c").string()), 1);
    fs::remove(root / "gone.c");
    EXPECT_FALSE(model->backAndForward().navigationStopExists(deleted));
}

} // namespace
} // namespace tamb
