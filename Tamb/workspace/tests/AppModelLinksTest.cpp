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
    (void)model->resolveLinkPath("widget.c", *pane);
    model->fileIndex().scanIfNeeded();
    world.settle();
    EXPECT_EQ(model->resolveLinkPath("widget.c", *pane), (root / "src" / "ui" / "widget.c").string());
    EXPECT_EQ(model->resolveLinkPath("ui/widget.c", *pane), (root / "src" / "ui" / "widget.c").string());
    EXPECT_EQ(model->resolveLinkPath("../src/ui/widget.c", *pane), (root / "src" / "ui" / "widget.c").string()) << "by its path";
    EXPECT_EQ(model->resolveLinkPath("../../outside.c", *pane), std::nullopt) << "never outside the workspace";
    EXPECT_EQ(model->resolveLinkPath("nothing.c", *pane), std::nullopt);
    const auto link = model->resolveFileLink("widget.c#L3", *pane);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->path, (root / "src" / "ui" / "widget.c").string());
}

} // namespace
} // namespace tamb
