#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "foundation/AtomicFile.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/HeldQueue.h"
#include "foundation/testing/TestEnvironment.h"
#include "workspace-tools/FileNode.h"
#include "workspace/WorkspaceStore.h"
#include "workspace/LaunchInputs.h"
#include "workspace/tests/AppModelSupport.h"
#include "workspace/tests/CrashChild.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
using workspace_test::ModelWorld;
using workspace_test::writeText;

std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class AppModelRestore : public ::testing::Test {
protected:
    AppModelRestore() : world("restore")
    {
        root = world.folder + "/proj";
        writeText(root + "/main.c", "int main;\n");
        writeText(root + "/a.c", "a\n");
        writeText(root + "/notes.md", "# notes\n");
        writeText(root + "/blob.bin", std::string("\xff\xfe\x00\x01", 4));
        chats = std::make_shared<workspace_test::RecordedChats>();
    }

    // Stores a record written by hand ("$ROOT" stands for the folder) and
    // restores the folder as the launch does.
    std::shared_ptr<AppModel> restoreFrom(const std::string &json)
    {
        auto parsed = JSONValue::parseStrict(replaced(json, "$ROOT", root));
        EXPECT_TRUE(parsed) << json;
        auto record = WorkspaceState::fromJSON(*parsed);
        EXPECT_TRUE(record) << record.error().message;
        world.store->save(*record, root, *world.defaults);
        auto model = world.makeModel();
        model->chats = chats;
        model->persistence().restoreLastWorkspace(root);
        EXPECT_TRUE(model->restoring()); // until the background read hands back
        world.settle();
        EXPECT_FALSE(model->restoring());
        EXPECT_TRUE(model->launchOpenSettled());
        return model;
    }

    static std::vector<std::string> titles(const AppModel &model, const EditorPane &pane)
    {
        std::vector<std::string> out;
        for (const auto &tab : pane.tabs()) out.push_back(pane.tabTitle(*tab));
        (void)model;
        return out;
    }

    ModelWorld world;
    std::string root;
    std::shared_ptr<workspace_test::RecordedChats> chats;
};

// A stored record with one mistyped tab (a number where a tab is): the
// window opens with the record's other tabs, and its warning says what
// was left out and names the file that keeps the whole record; once.
TEST_F(AppModelRestore, AMistypedTabCostsThatTabAndTheWindowSaysWhereTheRecordWasKept)
{
    chats->stored = {"chat-1", "chat-2"};
    const auto raw = JSONValue::parseStrict(replaced(R"({"groups": [{"openTabs": [
        {"path": "$ROOT/main.c"}, 7,
        {"kind": "terminal", "terminalID": "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"},
        {"kind": "assistant", "assistantSessionID": "chat-1"},
        {"kind": "assistant", "assistantSessionID": "chat-2"}], "activeTabIndex": 0}]})", "$ROOT", root));
    ASSERT_TRUE(raw);
    world.defaults->setValue(WorkspaceStore::key, JSONValue(JSONValue::Object{{root, *raw}}));
    auto model = world.makeModel();
    model->chats = chats;
    model->persistence().restoreLastWorkspace(root);
    world.settle();
    ASSERT_FALSE(model->restoring());

    ASSERT_EQ(model->panes().size(), 1u);
    const auto &tabs = model->panes()[0]->tabs();
    ASSERT_EQ(tabs.size(), 4u) << "every tab but the number";
    EXPECT_EQ(model->panes()[0]->tabTitle(*tabs[0]), "main.c");
    EXPECT_EQ(tabs[1]->kind, TabKind::Terminal);
    EXPECT_EQ(tabs[1]->id, *Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"));
    EXPECT_EQ(tabs[2]->assistantState->persistedSessionID(), "chat-1");
    EXPECT_EQ(tabs[3]->assistantState->persistedSessionID(), "chat-2");

    ASSERT_EQ(world.store->decodeFailures().size(), 1u);
    const std::optional<std::string> kept = world.store->decodeFailures()[0].setAsidePath;
    ASSERT_TRUE(kept);
    ASSERT_TRUE(model->warning());
    EXPECT_EQ(model->warning()->label, "Couldn\u2019t restore 1 tab of this window");
    ASSERT_TRUE(model->warning()->detail);
    EXPECT_NE(model->warning()->detail->find(*kept), std::string::npos) << *model->warning()->detail;
    EXPECT_EQ(*JSONValue::parseStrict(*readFile(*kept))->find("record"), *raw) << "the whole record, number and all";

    // Told once: the same folder opened again says nothing more.
    model->setWarning(std::nullopt);
    auto again = world.makeModel();
    again->chats = chats;
    again->persistence().restoreLastWorkspace(root);
    world.settle();
    EXPECT_FALSE(again->warning());
}

TEST_F(AppModelRestore, LegacyFlagsBecomeAPaneBelowSizedLikeTheOldTerminal)
{
    auto model = restoreFrom(R"({"openTabs": [{"path": "$ROOT/main.c"}], "activeTabIndex": 0,
                                 "terminalVisible": true, "assistantTabOpen": true})");
    ASSERT_EQ(model->panes().size(), 2u);
    auto top = model->panes()[0], bottom = model->panes()[1];
    EXPECT_EQ(titles(*model, *top), std::vector<std::string>{"main.c"});
    ASSERT_EQ(bottom->tabs().size(), 2u);
    EXPECT_EQ(bottom->tabs()[0]->kind, TabKind::Assistant);
    EXPECT_EQ(bottom->tabs()[0]->assistantState, chats->own);
    EXPECT_EQ(bottom->tabs()[1]->kind, TabKind::Terminal);
    EXPECT_EQ(bottom->activeTab(), bottom->tabs()[1]);
    EXPECT_EQ(model->activePaneID(), top->id);
    const auto *split = model->layout().asSplit();
    ASSERT_TRUE(split);
    EXPECT_EQ(split->axis, SplitOrientation::Vertical);
    EXPECT_NEAR(split->weights[0], 0.725, 1e-9);
    EXPECT_NEAR(split->weights[1], 0.275, 1e-9);
    EXPECT_EQ(top->text(), "int main;\n"); // the active tab is loaded

    // The first snapshot after the restore writes the new form only.
    auto stored = world.store->state(root, *world.defaults);
    EXPECT_EQ(stored.panes.size(), 2u);
    EXPECT_FALSE(stored.terminalVisible);
    EXPECT_FALSE(stored.assistantTabOpen);
    EXPECT_EQ(stored.bottomPane, std::nullopt);
}

TEST_F(AppModelRestore, LegacyBottomPaneRecordSkipsProblemsAndMayBeTheActivePane)
{
    auto model = restoreFrom(R"({"openTabs": [{"path": "$ROOT/main.c"}], "activeTabIndex": 0,
        "activePaneIsBottom": true, "terminalHeight": 212.5,
        "bottomPane": {"openTabs": [
            {"kind": "terminal", "terminalID": "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"},
            {"kind": "problems"},
            {"kind": "assistant", "assistantSessionID": "conv-gone"}],
          "activeTabIndex": 1}})");
    ASSERT_EQ(model->panes().size(), 2u);
    auto bottom = model->panes()[1];
    ASSERT_EQ(bottom->tabs().size(), 2u);
    EXPECT_EQ(bottom->tabs()[0]->id, *Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"));
    // Transcript gone: a new chat of its own, not the window's, which every
    // such tab would then share.
    ASSERT_TRUE(bottom->tabs()[1]->assistantState);
    EXPECT_NE(bottom->tabs()[1]->assistantState, chats->own);
    EXPECT_EQ(bottom->activeTab(), bottom->tabs()[1]);
    EXPECT_EQ(model->activePaneID(), bottom->id);
    EXPECT_NEAR(model->layout().asSplit()->weights[1], 212.5 / 800, 1e-9);
}

TEST_F(AppModelRestore, DroppedPanesKeepTheRestOfTheLayoutAndMissingFilesKeepTheirUnsavedText)
{
    auto model = restoreFrom(R"({
        "groups": [
            {"openTabs": [{"path": "$ROOT/missing.c"}], "activeTabIndex": 0},
            {"openTabs": [{"path": "$ROOT/a.c", "unsaved": "a edited\n"}, {"kind": "problems"}, {"kind": "notes", "path": "$ROOT/notes.md"},
                          {"unsaved": ""}, {"unsaved": "second"}],
             "activeTabIndex": 0},
            {"openTabs": [{"path": "$ROOT/blob.bin"}, {"path": "$ROOT/deleted.c", "unsaved": "only copy"}],
             "activeTabIndex": 1}],
        "activeGroupIndex": 2,
        "layout": {"split": {"axis": "horizontal", "weights": [0.2, 0.3, 0.5],
                             "children": [{"leaf": {"_0": 0}}, {"leaf": {"_0": 1}}, {"leaf": {"_0": 2}}]}}})");
    ASSERT_EQ(model->panes().size(), 2u);
    auto p1 = model->panes()[0], p2 = model->panes()[1];
    // Stored index 2 names a pane of the stored list; rebuilt there are two.
    EXPECT_EQ(model->activePaneID(), p1->id);
    const auto *split = model->layout().asSplit();
    ASSERT_TRUE(split);
    EXPECT_NEAR(split->weights[0], 0.375, 1e-9);
    EXPECT_NEAR(split->weights[1], 0.625, 1e-9);

    // A background untitled buffer is titled by its first line.
    EXPECT_EQ(titles(*model, *p1), (std::vector<std::string>{"a.c", "notes.md", "Untitled", "second"}));
    EXPECT_EQ(p1->text(), "a edited\n");
    EXPECT_EQ(p1->savedText(), "a\n");
    EXPECT_TRUE(p1->isDirty());
    EXPECT_EQ(p1->tabs()[1]->kind, TabKind::Document);
    EXPECT_EQ(p1->tabs()[2]->untitledNumber, 1);
    EXPECT_EQ(p1->tabs()[3]->untitledNumber, 2);
    EXPECT_EQ(p1->tabs()[3]->text, "second");

    ASSERT_EQ(p2->tabs().size(), 2u);
    EXPECT_TRUE(p2->tabs()[0]->isBinary);
    EXPECT_TRUE(p2->tabs()[0]->text.empty());
    auto kept = p2->tabs()[1];
    EXPECT_EQ(kept->url, root + "/deleted.c");
    EXPECT_EQ(p2->text(), "only copy");
    EXPECT_TRUE(model->tabIsDirty(*kept));
    // And it stays in the record.
    auto stored = world.store->state(root, *world.defaults);
    EXPECT_EQ(stored.panes[1].openTabs[1].unsaved, "only copy");
}

// A restored file's text and its saved text are the one copy of its bytes
// the restore's worker read: the main thread copies none of them as it
// makes the tabs (a long file in front cost it two copies before its first
// screen). Edits kept from the last run are the tab's own text.
TEST_F(AppModelRestore, ARestoredFileSharesTheBytesItsWorkerRead)
{
    std::string longer;
    while (longer.size() < 300'000) longer += "int f(void) { return 1; }\n";
    writeText(root + "/long.c", longer);
    auto model = restoreFrom(R"({"groups": [{"openTabs": [
        {"path": "$ROOT/long.c"}, {"kind": "diff", "path": "$ROOT/main.c"}, {"path": "$ROOT/a.c", "unsaved": "a edited\n"},
        {"path": "$ROOT/notes.md"}], "activeTabIndex": 3}]})");
    auto pane = model->panes()[0];
    ASSERT_EQ(pane->tabs().size(), 4u);
    EXPECT_EQ(pane->text(), "# notes\n");
    const struct {
        const char *name;
        std::string disk;
    } clean[] = {{"long.c", longer}, {"main.c (its diff)", "int main;\n"}};
    for (size_t index = 0; index < 2; ++index) {
        SCOPED_TRACE(clean[index].name);
        const auto &tab = pane->tabs()[index];
        EXPECT_EQ(tab->text, clean[index].disk);
        EXPECT_EQ(tab->savedText, clean[index].disk);
        EXPECT_TRUE(tab->text.sharesBytesWith(tab->savedText)) << "the text was copied from what was read";
        EXPECT_FALSE(model->tabIsDirty(*tab));
    }
    const auto &edited = pane->tabs()[2];
    EXPECT_EQ(edited->text, "a edited\n");
    EXPECT_EQ(edited->savedText, "a\n");
    EXPECT_TRUE(model->tabIsDirty(*edited));
}

TEST_F(AppModelRestore, BackupFilesComeBackAndAMissingBackupShowsTheFile)
{
    const std::string big(70000, 'z');
    ASSERT_TRUE(world.buffers->store(big, "BACKUP-1"));
    world.buffers->flushPending();
    auto model = restoreFrom(R"({"groups": [{"openTabs": [
        {"path": "$ROOT/main.c", "unsavedFile": "BACKUP-1"},
        {"path": "$ROOT/a.c", "unsavedFile": "NO-SUCH-BACKUP"}], "activeTabIndex": 1}]})");
    auto pane = model->panes()[0];
    auto withBackup = pane->tabs()[0];
    EXPECT_EQ(withBackup->text, big);
    EXPECT_EQ(withBackup->unsavedRef, "BACKUP-1");
    EXPECT_EQ(pane->text(), "a\n");
    EXPECT_FALSE(pane->isDirty());
    // The unchanged backup is recognised and kept under the same reference.
    auto stored = world.store->state(root, *world.defaults);
    EXPECT_EQ(stored.panes[0].openTabs[0].unsavedFile, "BACKUP-1");
}

// Unsaved edits stored with the file's stamp as they found it: a file
// another program changed meanwhile comes back in conflict, and Save asks
// before writing over it; a record without a stamp (an older version's)
// restores as before.
TEST_F(AppModelRestore, UnsavedEditsOfAFileChangedSinceTheQuitComeBackInConflict)
{
    const std::optional<double> date = fileModificationDate(root + "/a.c");
    ASSERT_TRUE(date);
    struct Row {
        const char *name;
        std::string stamp;
        bool conflict;
    };
    const std::string same = ", \"unsavedBaseDate\": " + JSONValue(*date).serialize() + ", \"unsavedBaseSize\": 2";
    for (const Row &row : {Row{"unchanged", same, false}, Row{"older date", ", \"unsavedBaseDate\": 1.5, \"unsavedBaseSize\": 2", true},
                           Row{"other size", ", \"unsavedBaseDate\": " + JSONValue(*date).serialize() + ", \"unsavedBaseSize\": 9", true},
                           Row{"no stamp", "", false}}) {
        SCOPED_TRACE(row.name);
        auto model = restoreFrom(R"({"groups": [{"openTabs": [{"path": "$ROOT/a.c", "unsaved": "a edited\n")" + row.stamp +
                                 R"(}], "activeTabIndex": 0}]})");
        auto pane = model->panes()[0];
        EXPECT_EQ(pane->text(), "a edited\n");
        EXPECT_EQ(pane->externalConflict(), row.conflict);
        model->saveActiveDocument();
        world.settle();
        EXPECT_EQ(model->prompts().saveConflict, row.conflict);
        EXPECT_EQ(readFile(root + "/a.c").valueOr(""), row.conflict ? "a\n" : "a edited\n");
        writeText(root + "/a.c", "a\n");
    }
    // A snapshot stores the stamp of the file as the edits found it.
    auto model = restoreFrom(R"({"groups": [{"openTabs": [{"path": "$ROOT/a.c", "unsaved": "a edited\n"}], "activeTabIndex": 0}]})");
    model->persistence().persistTabs();
    auto stored = world.store->state(root, *world.defaults);
    EXPECT_EQ(stored.panes[0].openTabs[0].unsavedBaseDate, fileModificationDate(root + "/a.c"));
    EXPECT_EQ(stored.panes[0].openTabs[0].unsavedBaseSize, std::optional<int64_t>(2));
}

// Another program writes a file while the restore's read of it is on its
// way (read on the worker, its tab behind another not yet made). The tab
// records the date the file had as the read began, so a check sees the
// later write and the tab reads it. Had it taken the date found as the tab
// was made, the write would pass for read: the tab would show the older
// text for good, and a save of keys typed over it would overwrite the
// other program's write unasked.
TEST_F(AppModelRestore, AWriteWhileTheRestoresReadIsOnItsWayIsReadAfterIt)
{
    const std::string file = root + "/a.c";
    world.store->save(*WorkspaceState::fromJSON(*JSONValue::parseStrict(replaced(
                          R"({"groups": [{"openTabs": [{"path": "$ROOT/a.c"}, {"path": "$ROOT/main.c"}], "activeTabIndex": 1}]})",
                          "$ROOT", root))),
                      root, *world.defaults);
    tamb::testing::HeldQueue reads{"test.restore-reads"};
    auto model = world.makeModelWith([&](AppModel::Services &services) { services.backgroundQueue = &reads; });
    const auto settle = [&] { world.settleWith([&] { return reads.runOne(); }); };
    model->persistence().restoreLastWorkspace(root);
    // The read of the files, queued last by the restore.
    ASSERT_TRUE(reads.runNewest()) << "the restore reads its files";
    writeText(file, "a, from another program\n");
    workspace_test::shiftTime(file, 30);
    settle();
    ASSERT_FALSE(model->restoring());
    auto pane = model->panes()[0];
    ASSERT_EQ(pane->tabs().size(), 2u);
    const auto behind = pane->tabs()[0];
    ASSERT_EQ(behind->text, "a\n") << "the tab holds what the read found";

    model->documents().checkDocumentsOnDisk();
    settle();
    model->selectTab(pane, behind);
    settle();
    EXPECT_EQ(pane->text(), "a, from another program\n") << "the later write passed for read: the tab shows the older text";
    EXPECT_FALSE(pane->isDirty());
    EXPECT_EQ(pane->lastModDate(), fileModificationDate(file));
}

TEST_F(AppModelRestore, RestoreObeysTheOpenSizeLimit)
{
    world.openSizeLimit = 5;
    auto model = restoreFrom(R"({"groups": [{"openTabs": [
        {"path": "$ROOT/main.c"}, {"path": "$ROOT/a.c"}, {"path": "$ROOT/notes.md", "unsaved": "kept"}]}]})");
    auto pane = model->panes()[0];
    ASSERT_EQ(pane->tabs().size(), 2u);
    EXPECT_EQ(pane->tabs()[0]->url, root + "/a.c");
    EXPECT_EQ(pane->tabs()[1]->text, "kept");
}

TEST_F(AppModelRestore, EmptyRecordGivesOneEmptyPaneAndTheLaunchLinesInOrder)
{
    auto model = restoreFrom("{}");
    ASSERT_EQ(model->panes().size(), 1u);
    EXPECT_TRUE(model->panes()[0]->tabs().empty());
    const auto labels = world.launchLabels();
    ASSERT_GE(labels.size(), 15u);
    EXPECT_EQ(labels[0], "[launch]   \u00b7 loadChildren(root dir)");
    EXPECT_EQ(labels[11], "[launch]   \u00b7 restoreSidebarLayout");
    EXPECT_EQ(labels[12], "[launch] openFolder(fileTree)");
    EXPECT_TRUE(labels[13].starts_with("[launch] finishRestore START \u2014 file-tree reload so far: ")) << labels[13];
    EXPECT_EQ(labels[14], "[launch] loadTab(active tabs) n=1");
}

TEST_F(AppModelRestore, AStaleLastFolderLeavesAnEmptyWindow)
{
    world.defaults->setString("lastRootPath", world.folder + "/gone");
    auto model = world.makeModel();
    model->persistence().restoreLastWorkspace(world.folder + "/gone");
    world.settle();
    EXPECT_EQ(world.defaults->string("lastRootPath"), "");
    EXPECT_EQ(model->workspaceRoot(), std::nullopt);
    ASSERT_EQ(model->activePane()->tabs().size(), 1u);
    EXPECT_TRUE(model->activePane()->isUntitled());
    EXPECT_TRUE(model->persistence().collapseSidebarOnLoad());

    auto file = world.makeModel(); // a file where the folder was: the same
    file->persistence().restoreLastWorkspace(root + "/main.c");
    EXPECT_EQ(file->activePane()->tabs().size(), 1u);
}

TEST_F(AppModelRestore, UntitledKeyWithTabsOnlyInTheBottomPaneIsRestored)
{
    WorkspaceState record;
    PersistedTab draft;
    draft.unsaved = "draft text";
    record.bottomPane = PersistedPane{{draft}, 0};
    world.store->save(record, "untitled:ABC", *world.defaults);
    auto model = world.makeModel();
    model->persistence().restoreLastWorkspace("untitled:ABC");
    world.settle();
    EXPECT_EQ(model->untitledStoreKey(), "untitled:ABC");
    std::string texts;
    for (const auto &pane : model->panes())
        for (const auto &tab : pane->tabs()) texts += tab->text;
    EXPECT_EQ(texts, "draft text");
}

TEST_F(AppModelRestore, RestoringDisabledOpensTheFolderWithOneEmptyPane)
{
    world.store->save(*WorkspaceState::fromJSON(*JSONValue::parseStrict(
                          replaced(R"({"groups": [{"openTabs": [{"path": "$ROOT/a.c"}]}]})", "$ROOT", root))),
                      root, *world.defaults);
    auto model = world.makeModel();
    EXPECT_TRUE(model->handleLaunch(LaunchInputs{root, std::nullopt, /*restoreDisabled=*/true}));
    world.settle();
    EXPECT_EQ(model->workspaceRoot(), root);
    EXPECT_TRUE(model->panes()[0]->tabs().empty());
}

TEST_F(AppModelRestore, SnapshotThenRestoreGivesTheSameWindow)
{
    {
        auto model = world.makeModel();
        ASSERT_TRUE(model->openFolder(root));
        model->openFile(root + "/main.c");
        world.settle();
        model->activePane()->setText("edited main\n");
        model->newUntitledTab();
        model->activePane()->setText(std::string(80000, 'q'));
        model->openFile(root + "/a.c");
        world.settle();
        model->persistence().flushSession();
    }
    auto model = world.makeModel();
    model->persistence().restoreLastWorkspace(root);
    world.settle();
    auto pane = model->panes()[0];
    ASSERT_EQ(pane->tabs().size(), 3u);
    EXPECT_EQ(pane->tabs()[0]->text, "edited main\n");
    EXPECT_EQ(pane->tabs()[1]->text, std::string(80000, 'q'));
    EXPECT_TRUE(pane->tabs()[1]->isUntitled);
    EXPECT_EQ(pane->activeTab(), pane->tabs()[2]);
    EXPECT_EQ(pane->text(), "a\n");
}

// A file a waiting `tamb -w` holds is left out of the stored window while
// it has no unsaved edits (the wait ends with Tamb), and kept with its
// edits once it has some, so a crash loses none of them.
TEST_F(AppModelRestore, AWaitedFileIsStoredOnlyWhileItHoldsUnsavedEdits)
{
    const std::string waited = root + "/COMMIT_EDITMSG";
    writeText(waited, "message\n");
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited);
        {
            auto model = world.makeModel();
            model->hooks.heldByWait = [&](const std::string &url) { return url == waited; };
            ASSERT_TRUE(model->openFolder(root));
            model->openFile(root + "/main.c");
            world.settle();
            model->openFile(waited);
            world.settle();
            if (edited) model->activePane()->setText("message, edited\n");
            model->persistence().flushSession();
        }
        const auto stored = world.store->state(root, *world.defaults);
        ASSERT_EQ(stored.panes.size(), 1u);
        const PersistedTab *kept = nullptr;
        for (const auto &tab : stored.panes[0].openTabs)
            if (tab.path == waited) kept = &tab;
        if (edited) {
            ASSERT_TRUE(kept) << "kept with its edits";
            EXPECT_EQ(kept->unsaved, std::optional<std::string>("message, edited\n"));
        } else {
            EXPECT_FALSE(kept) << "left out while clean";
        }
    }
}

// A file asked for while the restore reads the remembered files opens
// once the panes stand, instead of in a pane the restore replaces.
TEST_F(AppModelRestore, AFileOpenedDuringTheRestoreOpensAfterIt)
{
    world.store->save(*WorkspaceState::fromJSON(*JSONValue::parseStrict(
                          replaced(R"({"groups": [{"openTabs": [{"path": "$ROOT/a.c"}]}]})", "$ROOT", root))),
                      root, *world.defaults);
    auto model = world.makeModel();
    model->persistence().restoreLastWorkspace(root);
    ASSERT_TRUE(model->restoring());
    model->openFile(root + "/main.c");
    world.settle();
    EXPECT_FALSE(model->restoring());
    auto pane = model->panes()[0];
    EXPECT_EQ(pane->openedURL(), root + "/main.c") << "the asked-for file is in front";
    EXPECT_EQ(pane->text(), "int main;\n");
}

TEST_F(AppModelRestore, WarmUpOffersBackgroundTabsNowAndLanguageServersTwoSecondsLater)
{
    writeText(root + "/big.c", std::string(600000, 'b'));
    writeText(root + "/edge.c", std::string(512000, 'e'));
    writeText(root + "/empty.c", "");
    std::vector<std::string> warmed, offered;
    world.store->save(*WorkspaceState::fromJSON(*JSONValue::parseStrict(replaced(
                          R"({"groups": [{"openTabs": [{"path": "$ROOT/main.c"}, {"path": "$ROOT/a.c"}, {"path": "$ROOT/blob.bin"},
                                {"path": "$ROOT/empty.c"}, {"path": "$ROOT/big.c"}, {"path": "$ROOT/edge.c"}, {"kind": "terminal"}],
                              "activeTabIndex": 0}]})",
                          "$ROOT", root))),
                      root, *world.defaults);
    auto model = world.makeModel();
    model->hooks.prewarmBackgroundTab = [&](const std::shared_ptr<EditorTab> &tab) { warmed.push_back(lastPathComponent(*tab->url)); };
    model->hooks.prewarmLanguageServers = [&](const std::vector<std::string> &urls) {
        for (const auto &url : urls) offered.push_back(lastPathComponent(url));
    };
    model->hooks.languageServerKind = [](const std::string &url) -> std::optional<std::string> {
        if (url.ends_with(".c")) return "clangd";
        return std::nullopt;
    };
    model->persistence().restoreLastWorkspace(root);
    world.settle();
    EXPECT_EQ(warmed, (std::vector<std::string>{"a.c", "big.c", "edge.c"}));
    EXPECT_TRUE(offered.empty());
    world.clock.advance(std::chrono::seconds(2));
    world.settle();
    EXPECT_EQ(offered, (std::vector<std::string>{"main.c", "a.c", "empty.c", "edge.c"}));
    const auto lines = world.perfLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[launch] lsp prewarm proj: clangd (all tabs)"), lines.end());
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string &l) { return l.starts_with("[launch] prewarmBackgroundTabs: 3 tabs, main-thread "); }),
              lines.end());
}

// ---- Unsaved text across a SIGKILL ----

// The window model the crashed child and its relaunch both make: the
// stores and queues given, git status not scanned.
std::shared_ptr<AppModel> crashModel(DefaultsStore &defaults, WorkspaceStore &store, UnsavedBufferStore &buffers,
                                     ManualClock &clock, workspace_test::StepQueue &main,
                                     workspace_test::StepQueue &background)
{
    return AppModel::make({.defaults = &defaults, .store = &store, .buffers = &buffers, .clock = &clock, .mainQueue = &main,
                           .backgroundQueue = &background, .scanGitStatus = false, .fileReadQueue = &background});
}

// Runs both queues, and the work each posts to the other, until both are empty.
void drainBoth(workspace_test::StepQueue &main, workspace_test::StepQueue &background)
{
    while (main.drain() + background.drain() > 0) {
    }
}

TEST(CrashChild, DISABLED_AppModelEditor)
{
    const char *folder = std::getenv("TAMB_CRASH_CHILD_FOLDER");
    if (!folder) GTEST_SKIP() << "started by AppModelCrash";
    const std::string base = folder;
    ManualClock clock;
    workspace_test::StepQueue main("child.main"), background("child.background");
    // The stores run on the real clock and their own queues, as in the app.
    DefaultsStore defaults(base + "/defaults.json");
    UnsavedBufferStore buffers(base + "/UnsavedBuffers");
    WorkspaceStore store(defaults, {nullptr, nullptr, &buffers, false});
    auto model = crashModel(defaults, store, buffers, clock, main, background);
    auto settle = [&] {
        drainBoth(main, background);
    };
    if (!model->openFolder(base + "/proj")) std::_Exit(4);
    model->openFile(base + "/proj/main.c");
    settle();
    model->activePane()->setText("typed before the crash\n");
    model->newUntitledTab();
    model->activePane()->setText(std::string(100000, 'k'));
    model->noteTextEdited();
    clock.advance(std::chrono::seconds(5)); // the edit debounce fires
    settle();
    // Wait (as the app would, doing nothing) until the store's own debounce
    // has put the record into the defaults file.
    // A loaded machine may take a while; the parent gives up first.
    for (int i = 0; i < 2400; ++i) {
        auto text = readFile(base + "/defaults.json");
        if (text && text->find("typed before the crash") != std::string::npos) {
            workspace_test::reportToParent("saved");
            while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::_Exit(6);
}

TEST(AppModelCrash, UnsavedTextSurvivesSigkillAndRelaunch)
{
    const std::string base = fs::canonical(testing::makeTemporaryFolder("crash-model")).string();
    writeText(base + "/proj/main.c", "on disk\n");
    {
        workspace_test::CrashChildRun child("CrashChild.DISABLED_AppModelEditor", {{"TAMB_CRASH_CHILD_FOLDER", base}});
        ASSERT_TRUE(child.waitFor("saved"));
        child.killHard();
    }
    DefaultsStore defaults(base + "/defaults.json");
    UnsavedBufferStore buffers(base + "/UnsavedBuffers");
    ManualClock clock;
    ImmediateQueue writes;
    WorkspaceStore store(defaults, {&clock, &writes, &buffers, false});
    workspace_test::StepQueue main("main"), background("background");
    auto model = crashModel(defaults, store, buffers, clock, main, background);
    model->persistence().restoreLastWorkspace(base + "/proj");
    // The restore may hand work to the stores' own threads, which post
    // back: turn the queues until both tabs hold their text.
    const auto restored = [&] {
        drainBoth(main, background);
        if (model->panes().empty() || model->panes()[0]->tabs().size() != 2) return false;
        const auto &pane = model->panes()[0];
        return pane->textForTab(*pane->tabs()[1]).size() == 100000;
    };
    EXPECT_TRUE(testing::runUntil(restored, std::chrono::seconds(30)));
    ASSERT_FALSE(model->panes().empty());
    auto pane = model->panes()[0];
    ASSERT_EQ(pane->tabs().size(), 2u);
    // The shown tab's large text is the pane's alone once stored; the
    // live text is what the user sees either way.
    EXPECT_EQ(pane->textForTab(*pane->tabs()[0]), "typed before the crash\n");
    EXPECT_EQ(model->git().liveSavedText(*pane->tabs()[0]), "on disk\n");
    EXPECT_TRUE(pane->textForTab(*pane->tabs()[1]) == std::string(100000, 'k')) << pane->textForTab(*pane->tabs()[1]).size() << " bytes";
    EXPECT_TRUE(model->tabIsDirty(*pane->tabs()[0]));
}

} // namespace
} // namespace tamb
