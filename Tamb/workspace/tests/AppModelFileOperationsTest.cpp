/*
 * Runs the file commands of a live AppModel (create, rename, move, copy, cut, paste, duplicate,
 * trash) on a scratch folder and checks what they leave on disk, in the tabs, in the selection and
 * in the warning. FileWorld builds that folder, opens it and routes the clipboard hooks into plain
 * members, so a test can read what was written and plant what a paste will find. Commands go in
 * through fileRows() or the model itself; where follow-up work is queued, world.settle() has to
 * run before the result is read. Steps inside a test build on one another, since they share one
 * folder and one model.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/XdgFolders.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/FileOperations.h"
#include "workspace/tests/AppModelSupport.h"

namespace tamb {
namespace {

using namespace workspace_test;
namespace fs = std::filesystem;

// A workspace folder opened in a model, with tabs and a file clipboard.
struct FileWorld {
    // Declared first and so destroyed last: the model reference and the connection below are gone
    // before the world they were made from.
    ModelWorld world;
    std::shared_ptr<AppModel> model;
    std::string root;
    std::string pasteboardText;
    // Both ends of the fake desktop clipboard: a file written by the model replaces the whole list
    // with that one path, and the model reads the same list back. A test may assign it directly to
    // play another program's copy.
    std::vector<std::string> pasteboardFiles;
    // Tests take a copy of this count before a command and compare afterwards, which shows that a
    // command did nothing at all.
    int outlineReloads = 0;
    Connection reloads;

    // An entry ending in "/" becomes an empty folder; any other becomes a file whose content is
    // its own relative name. So "a.txt" holds "a.txt", and a later read tells whether another file
    // has replaced it.
    explicit FileWorld(const std::string &name, const std::vector<std::string> &files) : world(name)
    {
        root = world.folder + "/w";
        for (const auto &file : files) {
            const fs::path path = fs::path(root) / file;
            if (file.ends_with("/")) {
                fs::create_directories(path);
                continue;
            }
            // Parents are made as needed, so "a/x/y.txt" alone yields the folders a and a/x.
            fs::create_directories(path.parent_path());
            writeText(path, file);
        }
        // Needed when the list is empty; otherwise the root already exists and this does nothing.
        fs::create_directories(root);
        model = world.makeModel();
        // The hooks capture this, so a FileWorld has to stay where it was constructed for as long
        // as the model may call them.
        model->hooks.writePasteboardFile = [this](const std::string &path) { pasteboardFiles = {path}; };
        model->hooks.writePasteboardText = [this](const std::string &text) { pasteboardText = text; };
        model->hooks.pasteboardFiles = [this] { return pasteboardFiles; };
        EXPECT_TRUE(model->openFolder(root));
        world.settle();
        // Connected only after the folder is open and settled, so reloads delivered while opening
        // are not counted.
        reloads = model->watcher().outlineReload.connect([this](const auto &) { ++outlineReloads; });
    }
    // The body runs before any member is destroyed, so watching stops while the model and its
    // folder still exist.
    ~FileWorld() { model->watcher().stopWatchingWorkspace(); }
    std::string at(const std::string &relative) const { return root + "/" + relative; }
    // symlink_status looks at the link itself, so a dangling link counts as existing.
    bool exists(const std::string &relative) const { return fs::exists(fs::symlink_status(at(relative))); }
    // No warning reads as an empty string, which lets a test compare with "" to say that a command
    // succeeded quietly.
    std::string warning() const { return model->warning() ? model->warning()->message : std::string(); }
    // Document tabs of these files in the active pane, the first active.
    std::shared_ptr<EditorPane> openTabs(const std::vector<std::string> &relatives)
    {
        // Replaces whatever tabs the pane had. The list must not be empty, because its front tab
        // is the one selected.
        auto pane = model->activePane();
        std::vector<std::shared_ptr<EditorTab>> tabs;
        for (const auto &relative : relatives) {
            auto tab = std::make_shared<EditorTab>(TabKind::Document);
            tab->url = at(relative);
            // Equal text and saved text make the tab start without unsaved edits, and both match
            // what the constructor wrote to disk.
            tab->text = tab->savedText = relative;
            tabs.push_back(tab);
        }
        pane->setTabs(tabs);
        model->selectTab(pane, tabs.front());
        world.settle();
        return pane;
    }
    std::vector<std::string> tabFiles(const EditorPane &pane) const
    {
        std::vector<std::string> files;
        // A tab without a file gives "-", so positions in the result still match positions in the
        // pane.
        for (const auto &tab : pane.tabs()) files.push_back(pane.urlForTab(*tab).value_or("-"));
        return files;
    }
};

TEST(FileOperationsInTheModel, NewFilesOpenAndAnExistingNameWarnsAndOpensTheExistingFile)
{
    FileWorld w("create", {"a.txt", "sub/"});
    w.model->fileRows().createFile("new.txt", w.at("sub"));
    w.world.settle();
    EXPECT_TRUE(w.exists("sub/new.txt"));
    EXPECT_EQ(w.model->panesAndTabs().activeDocumentURL(), w.at("sub/new.txt"));
    // At least one, not exactly one: how many reload signals a creation causes is left open.
    EXPECT_GE(w.outlineReloads, 1);
    ASSERT_TRUE(w.model->root()->child("sub"));

    w.model->fileRows().createFile("a.txt", w.root);
    w.world.settle();
    // The part after the colon is the system's message for EEXIST; the part before it is the
    // warning's label, checked next.
    EXPECT_EQ(w.warning(), "Couldn\u2019t create a.txt: File exists");
    EXPECT_EQ(w.model->warning()->label, "Couldn\u2019t create a.txt");
    EXPECT_EQ(readText(w.at("a.txt")), "a.txt") << "nothing overwritten";
    EXPECT_EQ(w.model->panesAndTabs().activeDocumentURL(), w.at("a.txt")) << "the existing file is opened";

    // There is no settle() between this call and the checks, so the folder has to be in the tree
    // by the time createFolder returns.
    w.model->fileRows().createFolder("made", w.root);
    EXPECT_TRUE(fs::is_directory(w.at("made")));
    ASSERT_TRUE(w.model->root()->child("made")) << "the tree lists it at once";
}

TEST(FileOperationsInTheModel, RenamingAFolderRepointsTabsAndSelectionButNotASiblingWithALongerName)
{
    // "ab.txt" begins with the same letter as the folder "a" but lies outside it. A bare prefix
    // test would re-point it as well; the match has to end at a path separator, so "a/x/y.txt"
    // becomes "c/x/y.txt" and "ab.txt" stays.
    FileWorld w("rename", {"a/x/y.txt", "a/z.txt", "ab.txt", "b.txt"});
    auto pane = w.openTabs({"a/x/y.txt", "ab.txt", "a/z.txt"});
    w.model->setSelectedURL(w.at("a/z.txt"));
    w.model->fileRows().renameItem(w.at("a"), "c");
    EXPECT_EQ(w.warning(), "");
    EXPECT_EQ(w.tabFiles(*pane), (std::vector<std::string>{w.at("c/x/y.txt"), w.at("ab.txt"), w.at("c/z.txt")}));
    EXPECT_EQ(pane->openedURL(), w.at("c/x/y.txt")) << "the live document follows";
    EXPECT_EQ(w.model->selectedURL(), w.at("c/z.txt"));

    // A padded unchanged name does nothing; an existing sibling's name fails
    // and the tab keeps its file.
    const int reloads = w.outlineReloads;
    w.model->fileRows().renameItem(w.at("b.txt"), "  b.txt  ");
    EXPECT_EQ(w.outlineReloads, reloads);
    w.model->fileRows().renameItem(w.at("ab.txt"), "b.txt");
    // Only the start is compared, since the reason that follows is not pinned down here.
    EXPECT_TRUE(w.warning().starts_with("Couldn\u2019t rename ab.txt: ")) << w.warning();
    EXPECT_EQ(readText(w.at("b.txt")), "b.txt");
    EXPECT_EQ(w.tabFiles(*pane)[1], w.at("ab.txt"));
}

TEST(FileOperationsInTheModel, RenamingFollowsDiffTabsShownOrNotAsDocumentTabs)
{
    FileWorld w("rename-diff", {"a/x.txt", "a/y.txt", "b.txt"});
    int titles = 0;
    w.model->hooks.refreshTitle = [&] { ++titles; };
    auto pane = w.model->activePane();
    // The two tabs differ in base as well as file, so the later check on the staging base would
    // notice a spec rebuilt with the other one.
    auto hidden = w.model->diffFiles().openDiff(DiffSpec{w.at("a/y.txt"), DiffBase::head()}, pane);
    auto shown = w.model->diffFiles().openDiff(DiffSpec{w.at("a/x.txt"), DiffBase::staging()}, pane);
    ASSERT_TRUE(hidden && shown);
    w.model->selectTab(pane, shown);
    // Set by hand to mark the diff as loaded for its current spec. If a rename changed only
    // diffSpec, the two would differ and the content on show would count as stale.
    shown->diffLoadedSpec = shown->diffSpec;
    w.world.settle();
    ASSERT_EQ(pane->activeTab(), shown);
    // The leading "w" is the workspace folder's own name, the last part of root.
    EXPECT_EQ(w.model->windowTitle(), "w \u2013 x.txt (diff)");

    // The shown diff's own file, then a folder holding the hidden one.
    struct Step {
        // item is the path before the step and name only the new last component; the other fields
        // are what the tabs and title must say afterwards.
        std::string item, name;
        std::string shownFile, hiddenFile, title;
    };
    // The second step starts from the first one's result: the shown file goes from a/x.txt to
    // a/renamed.txt to c/renamed.txt, while the hidden one stays a/y.txt until its folder becomes
    // c.
    const Step steps[] = {
        {"a/x.txt", "renamed.txt", "a/renamed.txt", "a/y.txt", "w \u2013 renamed.txt (diff)"},
        {"a", "c", "c/renamed.txt", "c/y.txt", "w \u2013 renamed.txt (diff)"},
    };
    for (const Step &step : steps) {
        // Reset for each step, so a retitle from the first rename cannot satisfy the check for the
        // second.
        titles = 0;
        w.model->fileRows().renameItem(w.at(step.item), step.name);
        EXPECT_EQ(w.warning(), "") << step.item;
        for (const auto &[tab, file] : {std::pair{shown, step.shownFile}, std::pair{hidden, step.hiddenFile}}) {
            ASSERT_TRUE(tab->diffSpec);
            EXPECT_EQ(tab->diffSpec->url, w.at(file)) << step.item;
            EXPECT_EQ(tab->fileURL(), w.at(file)) << step.item << ": a save goes to the new name";
        }
        EXPECT_EQ(shown->diffSpec->base, DiffBase::staging()) << "the base stays";
        EXPECT_EQ(shown->diffLoadedSpec, shown->diffSpec) << "what it shows is not stale";
        EXPECT_EQ(w.model->windowTitle(), step.title) << step.item;
        EXPECT_GE(titles, 1) << step.item << ": the window retitles";
    }
    // The persisted tabs name the new files.
    EXPECT_EQ(w.model->tabsShowing(w.at("c/renamed.txt")).size(), 1u);
    // The old path finds no tab, so the entries were moved and not merely added to.
    EXPECT_TRUE(w.model->tabsShowing(w.at("a/x.txt")).empty());
}

TEST(FileOperationsInTheModel, RenameAndMoveRequestsGoThroughTheTreeAndTheDialog)
{
    FileWorld w("begin", {"src/main.c", "docs/"});
    // Starts away from the file tree, so the switch back to it can be seen.
    w.model->setSidebarMode(SidebarMode::Search);
    w.model->fileRows().beginRename(w.at("src/main.c"));
    EXPECT_EQ(w.model->sidebarMode(), SidebarMode::Files) << "revealed in the tree first";
    EXPECT_EQ(w.model->fileRows().renamingURL(), w.at("src/main.c"));
    EXPECT_EQ(w.model->selectedURL(), w.at("src/main.c"));
    EXPECT_TRUE(w.model->root()->child("src")->isExpanded());

    int cleared = 0;
    w.model->hooks.clearFirstResponder = [&] { ++cleared; };
    w.model->fileRows().beginRename(w.at("docs"));
    EXPECT_EQ(cleared, 1) << "the open inline editor ends first";
    // A request without a file leaves the rename already in progress on docs.
    w.model->fileRows().beginRename(std::nullopt);
    EXPECT_EQ(w.model->fileRows().renamingURL(), w.at("docs"));

    w.model->fileRows().beginMove(w.at("src/main.c"));
    ASSERT_TRUE(w.model->fileRows().dialog());
    // The dialog starts from the path written relative to the workspace with a leading "./", a
    // form that moveItemToPath accepts when typed back.
    EXPECT_EQ(*w.model->fileRows().dialog(), TreeDialog::move(w.at("src/main.c"), "./src/main.c"));
    // The world's folder is the parent of root, so no path below the workspace describes it.
    w.model->fileRows().beginMove(w.world.folder);
    EXPECT_EQ(w.model->fileRows().dialog()->initialPath, w.world.folder) << "outside the workspace: the absolute path";
}

TEST(FileOperationsInTheModel, MovesToTypedPathsAndDropsOntoFolders)
{
    FileWorld w("move", {"a.txt", "b.txt", "sub/keep.txt", "dir/inner/"});
    auto pane = w.openTabs({"a.txt"});
    // The last component names no existing folder, so it is taken as the new file name: a.txt ends
    // up as a2.txt inside sub/deeper.
    w.model->fileRows().moveItemToPath(w.at("a.txt"), "sub/deeper/a2.txt");
    EXPECT_EQ(w.warning(), "");
    EXPECT_TRUE(w.exists("sub/deeper/a2.txt")) << "relative to the workspace, folders made on the way";
    EXPECT_EQ(pane->openedURL(), w.at("sub/deeper/a2.txt"));

    // The target is an existing file, so the move is refused instead of replacing it. The message
    // names both items without their folders.
    w.model->fileRows().moveItemToPath(w.at("sub/deeper/a2.txt"), "./b.txt");
    EXPECT_EQ(w.warning(), "Couldn\u2019t move a2.txt: \u201cb.txt\u201d already exists.");
    EXPECT_TRUE(w.exists("sub/deeper/a2.txt"));
    EXPECT_EQ(pane->openedURL(), w.at("sub/deeper/a2.txt")) << "a failed move re-points nothing";

    w.model->fileRows().moveItemToPath(w.at("b.txt"), "dir");
    EXPECT_TRUE(w.exists("dir/b.txt")) << "an existing folder receives the item";

    // Drops that change nothing: onto itself, its own subfolder, its parent.
    const int reloads = w.outlineReloads;
    w.model->fileRows().moveItem(w.at("dir"), w.at("dir"));
    w.model->fileRows().moveItem(w.at("dir"), w.at("dir/inner"));
    w.model->fileRows().moveItem(w.at("dir/inner"), w.at("dir"));
    EXPECT_EQ(w.outlineReloads, reloads);
    EXPECT_TRUE(w.exists("dir/inner"));
    // A drop that does change something, made with the same folder as the ignored one before it:
    // it shows that those were skipped for their targets and not because drops have no effect.
    w.model->fileRows().moveItem(w.at("dir/inner"), w.at("sub"));
    EXPECT_TRUE(w.exists("sub/inner"));
}

// A move to another disk whose original stays behind (it could not be
// removed after the copy) still moves the tab to the copy, and says so.
TEST(FileOperationsInTheModel, TabsFollowACopyWhoseOriginalStayedBehind)
{
    FileWorld w("acrossDisks", {"a.txt"});
    // On Linux /dev/shm is normally a file system of its own, so a plain rename cannot reach it
    // and the move has to copy and then remove. The pattern is an array because mkdtemp writes the
    // final name over the X's.
    char pattern[] = "/dev/shm/tamb-model-ops-XXXXXX";
    ASSERT_TRUE(::mkdtemp(pattern)) << "a folder in /dev/shm";
    const std::string other = pattern;
    auto pane = w.openTabs({"a.txt"});
    const auto removal = FileOperations::detail::removeMovedOriginal;
    // The removal step is a replaceable function returning an errno value. It is swapped only
    // around the one move and put back before any check, so later tests get the real one whatever
    // happens here.
    FileOperations::detail::removeMovedOriginal = [](const std::string &) { return EBUSY; };
    w.model->fileRows().moveItem(w.at("a.txt"), other);
    FileOperations::detail::removeMovedOriginal = removal;
    EXPECT_EQ(pane->openedURL(), other + "/a.txt");
    EXPECT_NE(w.warning().find("the original couldn\u2019t be removed"), std::string::npos) << w.warning();
    EXPECT_TRUE(w.exists("a.txt"));
    std::error_code ignored;
    // This folder lies outside the world's own, so the test removes it itself; the error_code
    // overload keeps a failed clean-up from throwing.
    fs::remove_all(other, ignored);
}

TEST(FileOperationsInTheModel, CopyPasteCutPasteAndDuplicateNeverOverwrite)
{
    FileWorld w("paste", {"notes.txt", "archive.tar.gz", "dest/", "other.txt"});
    EXPECT_FALSE(w.model->fileRows().canPaste());
    w.model->fileRows().copyToClipboard(w.at("notes.txt"));
    EXPECT_EQ(w.pasteboardFiles, std::vector<std::string>{w.at("notes.txt")}) << "the desktop clipboard too";
    // Pasting onto a file means pasting into the folder that holds it, so this and the next paste
    // both land in the root. "notes.txt" is taken, then "notes 2.txt", which gives the numbers 2
    // and 3.
    w.model->fileRows().paste(w.at("notes.txt"));
    w.model->fileRows().paste(w.root);
    EXPECT_TRUE(w.exists("notes 2.txt"));
    EXPECT_TRUE(w.exists("notes 3.txt"));
    // A copied item stays on the clipboard after pasting, unlike the cut item below.
    ASSERT_TRUE(w.model->fileRows().clipboard());

    w.model->fileRows().cutToClipboard(w.at("other.txt"));
    // Opened after the cut and before the paste, so the tab has to follow when the paste moves the
    // file.
    auto pane = w.openTabs({"other.txt"});
    w.model->fileRows().paste(w.at("dest"));
    EXPECT_TRUE(w.exists("dest/other.txt"));
    EXPECT_FALSE(w.exists("other.txt"));
    EXPECT_EQ(pane->openedURL(), w.at("dest/other.txt"));
    EXPECT_FALSE(w.model->fileRows().clipboard()) << "cut items are pasted once";
    EXPECT_TRUE(w.model->fileRows().canPaste()) << "the desktop clipboard still holds a file";
    w.pasteboardFiles = {w.at("dest/other.txt")}; // as another program copied it
    w.model->fileRows().paste(w.root);
    EXPECT_TRUE(w.exists("other.txt")) << "a paste from the desktop clipboard copies";
    EXPECT_TRUE(w.exists("dest/other.txt"));

    w.model->fileRows().duplicateItem(w.at("notes.txt"));
    w.model->fileRows().duplicateItem(w.at("notes.txt"));
    // The suffix goes before the last extension only: "archive.tar" and ".gz" become "archive.tar
    // copy.gz". A second copy of the same file adds a number after the word, as in "notes copy
    // 2.txt".
    w.model->fileRows().duplicateItem(w.at("archive.tar.gz"));
    EXPECT_TRUE(w.exists("notes copy.txt"));
    EXPECT_TRUE(w.exists("notes copy 2.txt"));
    EXPECT_TRUE(w.exists("archive.tar copy.gz"));

    w.model->fileRows().copyRelativePath(w.at("dest/other.txt"));
    EXPECT_EQ(w.pasteboardText, "dest/other.txt");
    w.model->fileRows().copyPath(w.at("dest/other.txt"));
    EXPECT_EQ(w.pasteboardText, w.at("dest/other.txt"));
    EXPECT_EQ(w.model->fileRows().workspaceRelativePath(w.root), ".");
    // This file sits beside the workspace folder, not in it, so only its last component is
    // returned.
    EXPECT_EQ(w.model->fileRows().workspaceRelativePath(w.world.folder + "/state/defaults.json"), "defaults.json");
}

TEST(FileOperationsInTheModel, TrashWarningsSayWhatWouldBeLost)
{
    FileWorld w("trashwarn", {"dir/edited.txt", "dir/clean.txt", "changed.txt", "clean.txt"});
    auto pane = w.openTabs({"dir/edited.txt"});
    // The text now differs from savedText, which makes this the one document with something to
    // lose.
    pane->setText("unsaved");
    EXPECT_EQ(w.model->trashWarning(w.at("dir")), "It contains unsaved edits.");
    EXPECT_EQ(w.model->trashWarning(w.at("dir/edited.txt")), "It has unsaved edits.");
    EXPECT_EQ(w.model->trashWarning(w.at("clean.txt")), std::nullopt);
    EXPECT_TRUE(w.model->fileRows().isDirtyActiveDocument(w.at("dir/edited.txt")));
    EXPECT_FALSE(w.model->fileRows().isDirtyActiveDocument(w.at("clean.txt")));

    // A plain Delete always asks; Command-Delete asks only when something
    // would be lost.
    w.model->fileRows().requestTrash(w.at("clean.txt"));
    EXPECT_EQ(w.model->trashPrompt(), w.at("clean.txt"));
    // Clears the earlier prompt, so that the next check can only see one raised by the next call.
    w.model->updatePrompts([](AppModel::Prompts &p) { p.trash.reset(); });
    w.model->trashOrPrompt(w.at("dir"));
    EXPECT_EQ(w.model->trashPrompt(), w.at("dir"));
    EXPECT_TRUE(w.exists("dir"));
    w.model->updatePrompts([](AppModel::Prompts &p) { p.trash.reset(); });
    w.model->trashOrPrompt(w.at("clean.txt"));
    EXPECT_FALSE(w.model->trashPrompt());
    EXPECT_FALSE(w.exists("clean.txt")) << "nothing to lose: trashed at once";
    // The freedesktop trash layout: the item itself goes under files, and a .trashinfo record of
    // the same name under info.
    const fs::path trash = fs::path(xdg::dataHome()) / "Trash";
    EXPECT_TRUE(fs::exists(trash / "info" / "clean.txt.trashinfo"));
    EXPECT_TRUE(fs::exists(trash / "files" / "clean.txt"));
}

TEST(FileOperationsInTheModel, TrashingMovesTheSelectionToTheRowThatTakesItsPlace)
{
    FileWorld w("trashsel", {"a.txt", "b.txt", "c.txt", "f/z.txt", "only/one.txt", "x.txt"});
    // Both folders are expanded because the row above a removed item is looked up among the rows
    // on show, which include the children of open folders.
    w.model->sidebar().expandTreeTo(w.at("f/z.txt"));
    w.model->sidebar().expandTreeTo(w.at("only/one.txt"));
    // Rows, folders first: f f/z only only/one a b c x.
    struct Step {
        std::string removed, selectedBefore;
        std::optional<std::string> selectedAfter;
    };
    // Order matters, as the tree shrinks with every step. Once b, c and x are gone, the rows are
    // f, f/z, only, only/one, a; removing a therefore selects only/one, the row just above it.
    const std::vector<Step> steps = {
        {"b.txt", "b.txt", "c.txt"},              // the next sibling
        {"c.txt", "c.txt", "x.txt"},              // again
        {"x.txt", "x.txt", "a.txt"},              // the last row: the row shown above it
        {"a.txt", "a.txt", "only/one.txt"},       // above it an expanded folder: its last row
        {"only/one.txt", "only/one.txt", "only"}, // an only child: its folder
        {"f/z.txt", "only", "only"},              // the selection elsewhere stays
    };
    for (const auto &step : steps) {
        w.model->setSelectedURL(w.at(step.selectedBefore));
        w.model->trashItem(w.at(step.removed), true);
        EXPECT_EQ(w.warning(), "") << step.removed;
        EXPECT_FALSE(w.exists(step.removed)) << step.removed;
        const std::optional<std::string> expected =
            step.selectedAfter ? std::optional(w.at(*step.selectedAfter)) : std::nullopt;
        EXPECT_EQ(w.model->selectedURL(), expected) << step.removed;
    }

    // Trashing a folder closes its tabs; a failure changes nothing.
    writeText(w.at("f/keep.txt"), "k");
    // Shares its first letter with the folder f without being inside it, so its tab must survive
    // when f is trashed.
    writeText(w.at("fa.txt"), "sibling");
    auto pane = w.openTabs({"f/keep.txt", "fa.txt"});
    w.model->setSelectedURL(w.at("f"));
    w.model->trashItem(w.at("f"), true);
    EXPECT_EQ(w.tabFiles(*pane), std::vector<std::string>{w.at("fa.txt")});
    w.model->trashItem(w.at("missing.txt"), true);
    EXPECT_TRUE(w.warning().starts_with("Couldn\u2019t delete missing.txt: ")) << w.warning();
}

TEST(FileOperationsInTheModel, TrashingTheOnlyItemOfTheRootLeavesNoSelection)
{
    FileWorld w("trashonly", {"lone.txt"});
    w.model->setSelectedURL(w.at("lone.txt"));
    // Trashing through the selection only raises the prompt; the file is removed by the trashItem
    // call further down.
    w.model->trashSelection();
    EXPECT_EQ(w.model->trashPrompt(), w.at("lone.txt"));
    w.model->updatePrompts([](AppModel::Prompts &p) { p.trash.reset(); });
    w.model->trashItem(w.at("lone.txt"), true);
    // With no sibling and no row above, only the workspace root is left, and that does not become
    // the selection.
    EXPECT_EQ(w.model->selectedURL(), std::nullopt);
}

} // namespace
} // namespace tamb
