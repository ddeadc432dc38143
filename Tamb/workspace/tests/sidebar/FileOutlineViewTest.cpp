/*
 * Drives the sidebar's Files tree with synthetic mouse, key and drag events, then compares the
 * rows shown, the app model's state and the files on disk. For each test the fixture makes a
 * temporary folder, opens it in an AppModel and shows a FileTreeView over that model. Folder
 * listings land through the event loop, so rows that depend on one are awaited with runUntil,
 * while a plain rows() check means the change must show at once. The spring that opens folders
 * under a drag and the gliding selection band run on a manual clock, which a test steps with
 * advance().
 */
#include "editor/model/EditorPane.h"
#include "foundation/Clock.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"
#include "sidebar/view/FileOutlineModel.h"
#include "sidebar/view/FileOutlineView.h"
#include "sidebar/view/FileTreeView.h"
#include "sidebar/view/SidebarFilterField.h"
#include "look/lists/SidebarStyle.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/file-index/WorkspaceFileIndex.h"
#include "workspace-tools/view/FileRowMenu.h"
#include "workspace/AppModel.h"

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDrag>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tamb {
namespace {

namespace fs = std::filesystem;
using testing::runUntil;

// The parent folders come first because an ofstream does not create them. The stream is a
// temporary, so it is flushed and closed before the function returns and the file can be listed or
// measured right away. An existing file is overwritten.
void touch(const fs::path &path, const std::string &text = "x")
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Returns its argument unchanged; it only names the unit where a number is passed to advance().
double seconds(double value) { return value; }

// A Files mode on a small folder, its band frames and spring on a manual
// clock:
//   docs/readme.md   pkg/a/b/c/{deep.txt,more.txt}   src/{main.c,util.c}
//   LICENSE   notes.txt
struct OutlineFixture : ::testing::Test {
    std::string root;
    std::shared_ptr<AppModel> model = AppModel::make();
    // The tree holds this clock's address, so the clock is declared before the tree: members are
    // destroyed in reverse order and the clock outlives the view.
    ManualClock clock;
    std::unique_ptr<FileTreeView> tree;
    // Texts handed to the pasteboard hook, oldest first.
    std::vector<std::string> copied;

    void SetUp() override
    {
        const fs::path folder = testing::makeTemporaryFolder("outline");
        touch(folder / "docs/readme.md");
        touch(folder / "pkg/a/b/c/deep.txt");
        touch(folder / "pkg/a/b/c/more.txt");
        touch(folder / "src/main.c", "int main;\n");
        touch(folder / "src/util.c");
        // Twelve bytes with the newline. The rename test relies on that size to tell that this
        // file was not overwritten.
        touch(folder / "LICENSE", "MIT License\n");
        touch(folder / "notes.txt", "notes\n");
        // Symbolic links in the temporary path are resolved, so that paths built as root + "/name"
        // compare equal to the resolved ones the model reports. The folder must exist by now,
        // since canonical() throws for a missing path.
        root = fs::canonical(folder).string();
        // Copies land in a vector the tests can read instead of the system clipboard.
        model->hooks.writePasteboardText = [this](const std::string &text) { copied.push_back(text); };
        // Set before the folder is opened, so the tree is built with pkg, a, b and c already
        // folded into one row.
        model->setCompactFolders(true);
        ASSERT_TRUE(model->openFolder(root));
        tree = std::make_unique<FileTreeView>(model->fileOutlineFace(), SidebarServices{}, nullptr, &clock);
        tree->resize(320, 520);
        tree->show();
        // Row positions, focus and grabbed pixels need a window that is really on screen. A failed
        // assertion here skips the test body, but TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    }
    void TearDown() override
    {
        // The view goes first, while the model it was built on is still alive.
        tree.reset();
        model->watcher().stopWatchingWorkspace();
    }

    FileOutlineView *outline() const { return tree->outline(); }
    // Paths are relative to the root, and a compact row is found by its deepest folder,
    // "pkg/a/b/c". The index is invalid while the path has no row, which several tests poll for.
    // The false differs from the reveal check below, which passes true to have an unread folder
    // read at once.
    QModelIndex row(const std::string &path) { return outline()->rowFor(root + "/" + path, false); }
    // In viewport coordinates, and good only until the rows shift, so callers ask again for each
    // event rather than keep a point.
    QPoint centreOf(const std::string &path) { return outline()->visualRect(row(path)).center(); }
    // Each visible row: two spaces per level, then its name or segments.
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        // indexBelow follows the order on screen and steps into expanded folders only, so
        // collapsed children never appear. An empty tree gives an invalid first index and an empty
        // list.
        for (QModelIndex index = outline()->outlineModel()->index(0, 0); index.isValid(); index = outline()->indexBelow(index)) {
            const FileRowCellState state = outline()->cellState(index);
            std::string name = state.name;
            // Only a row folding two or more folders is spelled by its segments: pkg, a, b, c
            // becomes "pkg / a / b / c". A single folder keeps its plain name.
            if (state.segments.size() >= 2) {
                name.clear();
                for (const auto &segment : state.segments) name += (name.empty() ? "" : " / ") + segment;
            }
            // A row that stands for entries left out gets one fixed text, whatever its own name
            // is.
            if (state.truncation) name = "+more";
            // Depth counts rows, not folders on disk: main.c in src has depth 1 and reads "
            // main.c", and deep.txt under the four-folder compact row has depth 1 too.
            out.push_back(std::string(size_t(state.depth) * 2, ' ') + name);
        }
        return out;
    }
    // Opens a folder's row and waits for its listing, read off the main
    // thread, to come in.
    void expandFolder(const std::string &path)
    {
        outline()->expand(row(path));
        // The row is looked up again on each poll, because an index taken earlier may be stale
        // once the listing inserts rows. A folder that was already read passes at once.
        EXPECT_TRUE(runUntil([&] { return !outline()->outlineModel()->isLoading(row(path)); })) << path;
    }
    // Compares the whole list, so a listing that has only partly landed, or a row added twice,
    // does not pass.
    bool rowsBecome(const std::vector<std::string> &expected) { return runUntil([&] { return rows() == expected; }); }
    void click(const QPoint &point, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(outline()->viewport(), Qt::LeftButton, modifiers, point);
    }
    // A drag of `sources` as Qt hands one to the tree's viewport: it enters
    // at the first point and moves through every point; then it hovers (the
    // test moves or leaves later) or drops at the last point. Answers
    // whether the tree took the last move, or the drop.
    enum class DragEnd { Hover, Drop };
    // Drag events carry only a raw pointer to this data, so it lives in the fixture: a test can go
    // on with moveTo() after dragThrough() has returned. The next dragThrough() replaces it.
    std::unique_ptr<QMimeData> dragged;
    // Kept from dragThrough() so that later moves hold the same keys.
    Qt::KeyboardModifiers dragModifiers;
    bool dragThrough(const std::vector<std::string> &sources, const std::vector<QPoint> &points, DragEnd end,
                     Qt::KeyboardModifiers modifiers = {})
    {
        dragged = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const std::string &source : sources) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(source)));
        dragged->setUrls(urls);
        dragModifiers = modifiers;
        QDragEnterEvent enter(points.front(), Qt::CopyAction | Qt::MoveAction, dragged.get(), Qt::LeftButton, modifiers);
        QApplication::sendEvent(outline()->viewport(), &enter);
        bool taken = false;
        // Each move overwrites the answer, so a refusal on the way does not count and neither does
        // the enter event's own answer; the last point decides.
        for (const QPoint &point : points) taken = moveTo(point);
        // The drag is still open here. The caller moves it on with moveTo() or ends it with
        // leave().
        if (end == DragEnd::Hover) return taken;
        // Sent even if the last move was refused, so the tree's handling of the drop itself is
        // tested as well.
        QDropEvent drop(points.back(), Qt::CopyAction | Qt::MoveAction, dragged.get(), Qt::LeftButton, modifiers);
        QApplication::sendEvent(outline()->viewport(), &drop);
        return drop.isAccepted();
    }
    bool moveTo(const QPoint &point)
    {
        QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, dragged.get(), Qt::LeftButton, dragModifiers);
        QApplication::sendEvent(outline()->viewport(), &move);
        // An accepted event whose action is IgnoreAction still means that nothing would be dropped
        // here, so both are checked.
        return move.isAccepted() && move.dropAction() != Qt::IgnoreAction;
    }
    void leave()
    {
        QDragLeaveEvent leave;
        QApplication::sendEvent(outline()->viewport(), &leave);
    }
    void advance(double value)
    {
        // The cast cuts off any fraction of a clock tick. Tests therefore step well past a limit,
        // not exactly onto it.
        clock.advance(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value)));
    }
};

TEST_F(OutlineFixture, RowsListFoldersFirstAndFoldCompactChains)
{
    EXPECT_EQ(rows(), (std::vector<std::string>{"docs", "pkg / a / b / c", "src", "LICENSE", "notes.txt"}));
    // A click on the chevron column opens a folder without selecting it.
    const QRect src = outline()->visualRect(row("src"));
    // The glyph column starts at x 16 and is 14 wide, so 16 + 7 is the middle of the chevron.
    click(QPoint(16 + 7, src.center().y()));
    EXPECT_TRUE(rowsBecome({"docs", "pkg / a / b / c", "src", "  main.c", "  util.c", "LICENSE", "notes.txt"}));
    EXPECT_FALSE(model->selectedURL());
    EXPECT_TRUE(model->root()->child("src")->isExpanded()) << "the expansion goes to the tree, which the workspace saves";

    // Expanding the compact row marks every folder of its chain expanded.
    const QRect compact = outline()->visualRect(row("pkg/a/b/c"));
    click(QPoint(16 + 7, compact.center().y()));
    for (const char *path : {"pkg", "pkg/a", "pkg/a/b", "pkg/a/b/c"}) {
        auto node = outline()->outlineModel()->node(row("pkg/a/b/c"));
        // Climbs from the deepest folder through the weak parent links and stops before the root,
        // which is not part of the chain.
        for (auto up = node; up && up != model->root(); up = up->parent.lock()) EXPECT_TRUE(up->isExpanded()) << up->name;
        (void)path;
    }
    // The size is checked first because rows()[2] must exist before it is read. Row 0 is docs, row
    // 1 the compact row, and row 2 its first child.
    EXPECT_TRUE(runUntil([&] { return rows().size() > 2 && rows()[2] == "  deep.txt"; }));
}

// Folders are read off the main thread: the tree's folders ahead, before
// they open, so that one opens at once; a folder that opens before its
// listing landed shows it can open and takes its rows when it lands. A
// reveal into a folder still being read reads it at once.
TEST_F(OutlineFixture, FoldersAreReadOffTheMainThreadAheadOfOpening)
{
    const std::shared_ptr<FileNode> src = model->root()->child("src");
    EXPECT_TRUE(runUntil([&] { return src->didLoad; })) << "read ahead as the tree appeared";
    EXPECT_FALSE(outline()->isExpanded(row("src")));
    click(QPoint(16 + 7, centreOf("src").y()));
    // Read with rows() and no waiting: a folder whose listing is already in has to show its files
    // within the click itself.
    EXPECT_EQ(rows(), (std::vector<std::string>{"docs", "pkg / a / b / c", "src", "  main.c", "  util.c", "LICENSE", "notes.txt"}))
        << "a folder read ahead opens at once";

    touch(fs::path(root) / "lib/a.c");
    touch(fs::path(root) / "lib/b.c");
    touch(fs::path(root) / "more/c.c");
    touch(fs::path(root) / "more/d.c");
    model->refreshFileTree();
    ASSERT_TRUE(runUntil([&] { return row("lib").isValid() && row("more").isValid(); }));
    const std::shared_ptr<FileNode> lib = model->root()->child("lib"), more = model->root()->child("more");
    // What follows only means something if the new folder is still unread at this point, hence the
    // assertion rather than an expectation.
    ASSERT_FALSE(lib->didLoad);
    outline()->doItemsLayout(); // the new rows laid out, as a paint would
    outline()->expand(row("lib"));
    EXPECT_FALSE(lib->didLoad) << "opening read nothing on the main thread";
    EXPECT_TRUE(outline()->outlineModel()->isLoading(row("lib")));
    EXPECT_TRUE(outline()->outlineModel()->hasChildren(row("lib"))) << "the row still shows it opens";
    EXPECT_TRUE(rowsBecome({"docs", "lib", "  a.c", "  b.c", "more", "pkg / a / b / c", "src", "  main.c", "  util.c", "LICENSE",
                            "notes.txt"}))
        << "the rows came in with the listing";
    EXPECT_FALSE(outline()->outlineModel()->isLoading(row("lib")));

    ASSERT_FALSE(more->didLoad);
    outline()->expand(row("more"));
    ASSERT_TRUE(outline()->outlineModel()->isLoading(row("more")));
    // Passing true makes the lookup read the folder on the spot, while the background read started
    // by expand() is still under way.
    EXPECT_TRUE(outline()->rowFor(root + "/more/d.c", true).isValid()) << "a reveal does not wait";
    EXPECT_TRUE(more->didLoad);
    EXPECT_FALSE(outline()->outlineModel()->isLoading(row("more")));
    EXPECT_TRUE(rowsBecome({"docs", "lib", "  a.c", "  b.c", "more", "  c.c", "  d.c", "pkg / a / b / c", "src", "  main.c",
                            "  util.c", "LICENSE", "notes.txt"}))
        << "the read that landed after adds nothing twice";
    // Gives a late background result one more chance to arrive. The count stays at 13: five
    // entries from the start, lib and more, and two files in each of the three open folders.
    QCoreApplication::processEvents();
    EXPECT_EQ(rows().size(), 13u);
}

TEST_F(OutlineFixture, UserClicksOpenFilesAndModelSelectionsOpenNothing)
{
    click(centreOf("notes.txt"));
    EXPECT_EQ(model->selectedURL(), root + "/notes.txt");
    // The selection changes with the click, but the pane reports the opened file later, so only
    // this second check waits.
    ASSERT_TRUE(runUntil([&] { return model->activePane()->openedURL() == root + "/notes.txt"; })) << "a click opens the file";

    click(centreOf("docs"));
    EXPECT_EQ(model->selectedURL(), root + "/docs") << "a folder is selected but opens nothing";
    EXPECT_EQ(model->activePane()->openedURL(), root + "/notes.txt");

    model->setSelectedURL(root + "/LICENSE");
    EXPECT_EQ(outline()->selectedNode()->name, "LICENSE") << "the model's selection shows";
    // An open queued by mistake would arrive here and make the next check fail; without this the
    // check could pass too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->activePane()->openedURL(), root + "/notes.txt") << "and opens nothing";

    // A double click opens as well, and a reveal expands the way there.
    model->revealInSidebar(root + "/src/util.c");
    // The model clears the target once the tree has carried out the reveal, so an empty target
    // means the rows are ready to be looked up.
    ASSERT_TRUE(runUntil([&] { return !model->sidebar().sidebarRevealTarget(); }));
    EXPECT_TRUE(row("src/util.c").isValid());
    EXPECT_EQ(outline()->selectedNode()->name, "util.c");
    QTest::mouseDClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("src/main.c"));
    ASSERT_TRUE(runUntil([&] { return model->activePane()->openedURL() == root + "/src/main.c"; }));
}

TEST_F(OutlineFixture, AFolderChangedOnDiskUpdatesItsRowsAndKeepsTheRest)
{
    expandFolder("src");
    // Qt moves a persistent index along with its row and invalidates it when the row is removed or
    // the model is reset. It is still valid after fresh.c pushes main.c from first to second place
    // only if the row itself was kept.
    const QPersistentModelIndex main = row("src/main.c");
    model->setSelectedURL(root + "/src/main.c");
    touch(fs::path(root) / "src/fresh.c");
    fs::remove(fs::path(root) / "src/util.c");
    auto src = model->root()->child("src");
    // The node takes in the new listing before the signal is sent by hand. The outline then has
    // both changes to apply, and the test does not depend on when the system reports them.
    src->loadChildren();
    model->watcher().outlineReload.emit(std::vector<std::string>{src->url});
    EXPECT_EQ(rows(), (std::vector<std::string>{"docs", "pkg / a / b / c", "src", "  fresh.c", "  main.c", "LICENSE", "notes.txt"}));
    EXPECT_TRUE(main.isValid()) << "kept rows stay the same rows";
    EXPECT_EQ(outline()->selectedNode()->name, "main.c");

    // A new file in the root, through the whole-tree refresh.
    touch(fs::path(root) / "zeta.txt");
    model->refreshFileTree();
    EXPECT_EQ(rows().back(), "zeta.txt");
    EXPECT_TRUE(outline()->isExpanded(row("src"))) << "a full reload keeps the expansion";
    EXPECT_EQ(outline()->selectedNode()->name, "main.c") << "and the selection";
}

TEST_F(OutlineFixture, RenameInPlaceCommitsValidNamesOnly)
{
    model->setSelectedURL(root + "/notes.txt");
    model->fileRows().beginRename(root + "/notes.txt");
    QLineEdit *field = outline()->renameField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text().toStdString(), "notes.txt");
    EXPECT_EQ(field->selectedText().toStdString(), "notes") << "the name before its extension";
    field->setText("renamed.txt");
    // Return commits and closes the editor, so `field` must not be used after this line.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(outline()->renameField());
    EXPECT_FALSE(model->fileRows().renamingURL());
    EXPECT_TRUE(fs::exists(fs::path(root) / "renamed.txt"));
    EXPECT_FALSE(fs::exists(fs::path(root) / "notes.txt"));

    struct Row {
        const char *typed;
        // Whether the refusal shows a warning. An empty name just ends the edit, while the other
        // four names are refused with a message.
        bool warns;
    };
    for (const Row &rowCase : {Row{"", false}, Row{".", true}, Row{"..", true}, Row{"a/b", true}, Row{"LICENSE", true}}) {
        // Cleared for each case, so that a warning left by the case before cannot satisfy this
        // one.
        model->setWarning(std::nullopt);
        model->fileRows().beginRename(root + "/renamed.txt");
        ASSERT_TRUE(outline()->renameField()) << rowCase.typed;
        outline()->renameField()->setText(QString::fromUtf8(rowCase.typed));
        QTest::keyClick(outline()->renameField(), Qt::Key_Return);
        EXPECT_TRUE(fs::exists(fs::path(root) / "renamed.txt")) << "refused: " << rowCase.typed;
        // LICENSE holds 12 bytes and renamed.txt holds the 6 of "notes\n", so a rename over
        // LICENSE would show as a size of 6.
        EXPECT_EQ(fs::file_size(fs::path(root) / "LICENSE"), 12u) << "never renamed over another file";
        EXPECT_EQ(model->warning().has_value(), rowCase.warns) << rowCase.typed;
    }

    model->fileRows().beginRename(root + "/renamed.txt");
    outline()->renameField()->setText("other.txt");
    QTest::keyClick(outline()->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(model->fileRows().renamingURL());
    EXPECT_TRUE(fs::exists(fs::path(root) / "renamed.txt")) << "Escape renames nothing";

    // A folder's whole name is selected; a segment of a compact row edits
    // that folder alone.
    expandFolder("pkg/a/b/c");
    model->fileRows().beginRename(root + "/pkg/a");
    ASSERT_TRUE(outline()->renameField());
    EXPECT_EQ(outline()->renameField()->text().toStdString(), "a");
    EXPECT_EQ(outline()->renameField()->selectedText().toStdString(), "a");
    // Segments count from 0, so in pkg / a / b / c the folder "a" is number 1.
    EXPECT_EQ(outline()->cellState(row("pkg/a/b/c")).editingSegment, 1);
    outline()->renameField()->setText("alpha");
    QTest::keyClick(outline()->renameField(), Qt::Key_Return);
    EXPECT_TRUE(fs::exists(fs::path(root) / "pkg/alpha/b/c/deep.txt"));
}

TEST_F(OutlineFixture, TheRowMenuOffersTheEntriesOfItsKindAndActs)
{
    FileRowMenu::Services none;
    const auto folder = FileRowMenu::titles(FileRowMenu::entries(root + "/src", true, model->fileRowsFace(), none), false);
    EXPECT_EQ(folder, (std::vector<std::string>{"Open as Workspace", "New File\u2026", "New Folder\u2026", "-", "Cut", "Copy", "Paste",
                                                "Duplicate", "-", "Copy Name", "Copy Path", "Copy Relative Path", "-", "Rename",
                                                "Move\u2026", "Move to Trash", "-", "Open in Terminal", "Show in File Manager"}));
    const auto file = FileRowMenu::titles(FileRowMenu::entries(root + "/docs/readme.md", false, model->fileRowsFace(), none), false);
    EXPECT_EQ(file, (std::vector<std::string>{"Open", "Open in New Tab", "Open Preview", "-", "Cut", "Copy", "Duplicate", "Save", "-",
                                              "Copy Name", "Copy Path", "Copy Relative Path", "-", "Rename", "Move\u2026",
                                              "Move to Trash", "-", "Open in Terminal", "Show in File Manager"}))
        << "a markdown file previews; the relative path shows with no key held";

    // A right click on a row, as the window system delivers it, opens the
    // row's menu with both paths in its second section.
    QTest::mouseClick(tree->windowHandle(), Qt::RightButton, {},
                      outline()->viewport()->mapTo(tree.get(), centreOf("notes.txt")));
    ASSERT_TRUE(runUntil([&] { return outline()->contextMenu() && outline()->contextMenu()->isVisible(); }))
        << "the right click opened the row's menu";
    QStringList shown;
    for (QAction *action : outline()->contextMenu()->actions())
        if (!action->isSeparator()) shown.push_back(action->text());
    EXPECT_TRUE(shown.contains("Copy Relative Path")) << shown.join(", ").toStdString();
    EXPECT_TRUE(shown.contains("Show in File Manager")) << shown.join(", ").toStdString();
    EXPECT_EQ(model->selectedURL(), root + "/notes.txt") << "the row under the click is selected";
    outline()->contextMenu()->close();

    // Opens the menu of one row, runs the entry with exactly this title and closes the menu again.
    // A title that is not in the menu triggers nothing, and the caller's next check then fails.
    auto trigger = [&](const std::string &path, const QString &title) {
        QMenu *menu = outline()->openContextMenu(centreOf(path));
        EXPECT_TRUE(menu) << path;
        if (!menu) return;
        EXPECT_TRUE(outline()->cellState(row(path)).showsContextOutline) << "the row shows the menu's outline";
        for (QAction *action : menu->actions())
            if (action->text() == title) action->trigger();
        menu->close();
    };
    trigger("src", QStringLiteral("New File\u2026"));
    ASSERT_TRUE(model->fileRows().dialog());
    EXPECT_EQ(*model->fileRows().dialog(), TreeDialog::newFile(root + "/src"));
    // Reset so that the next dialog check can only see what the next entry set.
    model->fileRows().setDialog(std::nullopt);
    trigger("src", QStringLiteral("New Folder\u2026"));
    EXPECT_EQ(*model->fileRows().dialog(), TreeDialog::newFolder(root + "/src"));
    model->fileRows().setDialog(std::nullopt);
    trigger("notes.txt", QStringLiteral("Copy Path"));
    EXPECT_EQ(copied, std::vector<std::string>{root + "/notes.txt"});
    trigger("notes.txt", QStringLiteral("Move to Trash"));
    EXPECT_EQ(model->trashPrompt(), root + "/notes.txt") << "asks first";
    // Drops the pending question without answering it, so notes.txt stays in place for the rename
    // that follows.
    model->updatePrompts([](AppModel::Prompts &prompts) { prompts.trash.reset(); });
    trigger("notes.txt", QStringLiteral("Rename"));
    EXPECT_TRUE(outline()->renameField());
    QTest::keyClick(outline()->renameField(), Qt::Key_Escape);
    EXPECT_FALSE(outline()->cellState(row("notes.txt")).showsContextOutline);
}

TEST_F(OutlineFixture, TheFilterNarrowsTheTreeAndClearingItRestoresIt)
{
    // The workspace's file index lists what the tree has not read: the
    // filter points it at the folder when nothing has yet, and shows what
    // its listing finds once it lands.
    EXPECT_FALSE(model->fileIndex().root());
    // Opened beforehand so the last check can tell a restored tree, with docs open and src closed,
    // from one that is merely collapsed.
    expandFolder("docs");
    tree->filter()->lineEdit()->setFocus();
    QTest::keyClicks(tree->filter()->lineEdit(), "UTIL");
    EXPECT_TRUE(runUntil([&] { return rows() == std::vector<std::string>{"src", "  util.c"}; }))
        << "letter case ignored, unloaded folders searched";
    EXPECT_EQ(model->fileIndex().root(), root);
    EXPECT_FALSE(model->root()->child("src")->isExpanded()) << "a filter's expansion is not saved";
    QTest::keyClick(tree->filter()->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(rows(), (std::vector<std::string>{"docs", "  readme.md", "pkg / a / b / c", "src", "LICENSE", "notes.txt"}));
}

TEST_F(OutlineFixture, DropsMoveIntoTheFolderUnderThePointerAndRefuseTheirOwnPlace)
{
    expandFolder("src");
    // Five pixels above the bottom edge. The list has to stay short enough to leave this spot free
    // of rows.
    const QPoint below(60, outline()->viewport()->height() - 5);
    auto over = [&](const std::string &path) { return path.empty() ? below : QPoint(40, centreOf(path).y()); };
    struct Row {
        const char *name;
        std::string source;
        std::string enter; // where the drag comes in: a row, or "" for the empty space below
        std::string over;  // where it moves to
        // The folder that would take the drop, or nothing where the drag must be refused.
        std::optional<std::string> target;
    };
    // Every drag comes in over a place that refuses it or takes it, and
    // moves on: the move decides.
    const std::vector<Row> cases{
        {"a file onto a file of its own folder", root + "/notes.txt", "LICENSE", "LICENSE", std::nullopt},
        {"in over its own folder, onto a file of another", root + "/notes.txt", "LICENSE", "src/main.c", root + "/src"},
        {"in over another folder, back onto its own", root + "/notes.txt", "src/main.c", "LICENSE", std::nullopt},
        {"a folder onto its own child", root + "/src", "src", "src/main.c", std::nullopt},
        {"a folder onto itself", root + "/src", "LICENSE", "src", std::nullopt},
        {"below the rows: the root", root + "/docs/readme.md", "docs", "", root},
        {"a file already in the root, below the rows", root + "/notes.txt", "", "", std::nullopt},
    };
    // A file row stands for the folder it lies in. notes.txt moved on to src/main.c targets
    // root/src; stopping over LICENSE would target the root, where it already is, so that is
    // refused. A folder is likewise refused on itself and on anything inside it.
    for (const Row &rowCase : cases) {
        const bool taken = dragThrough({rowCase.source}, {over(rowCase.enter), over(rowCase.over)}, DragEnd::Hover);
        EXPECT_EQ(taken, rowCase.target.has_value()) << rowCase.name;
        EXPECT_EQ(outline()->dropDirectory(), rowCase.target) << rowCase.name;
        leave();
        EXPECT_FALSE(outline()->dropDirectory()) << "leaving clears the target: " << rowCase.name;
    }
    // A compact row's segments: each takes the drop into its own folder,
    // marked on the row, with no enclosure.
    const auto frames = FileRowCell::segmentFrames(outline()->cellState(row("pkg/a/b/c")), outline()->viewport()->width());
    ASSERT_EQ(frames.size(), 4u);
    // The loop below skips segments that have no frame; this makes sure at least one of them is
    // tested.
    ASSERT_TRUE(frames[0]) << "pkg is wide enough to take a drop";
    const std::vector<std::string> folders{"pkg", "pkg/a", "pkg/a/b", "pkg/a/b/c"};
    for (size_t index = 0; index < frames.size(); ++index) {
        if (!frames[index]) continue; // a one-letter name too narrow to hit
        // A frame is the left and right x of its segment, so this is the segment's middle, at the
        // height of the shared row.
        const QPoint point(int((frames[index]->first + frames[index]->second) / 2), centreOf("pkg/a/b/c").y());
        EXPECT_TRUE(dragThrough({root + "/notes.txt"}, {over("LICENSE"), point}, DragEnd::Hover)) << folders[index];
        EXPECT_EQ(outline()->dropDirectory(), root + "/" + folders[index]) << folders[index];
        EXPECT_EQ(outline()->cellState(row("pkg/a/b/c")).dropSegment, int(index));
        EXPECT_FALSE(outline()->dropEnclosure());
        leave();
    }
    // Over the empty space the whole tree is the target, highlighted, and
    // the drop moves the file there.
    ASSERT_TRUE(dragThrough({root + "/docs/readme.md"}, {over("docs"), below}, DragEnd::Hover));
    ASSERT_TRUE(outline()->dropEnclosure());
    // The highlight starts at the first row, so it covers the list and not just the empty space.
    EXPECT_EQ(outline()->dropEnclosure()->top(), outline()->visualRect(outline()->outlineModel()->index(0, 0)).top());
    EXPECT_TRUE(dragThrough({root + "/docs/readme.md"}, {over("docs"), below}, DragEnd::Drop));
    EXPECT_TRUE(fs::exists(fs::path(root) / "readme.md"));
    EXPECT_FALSE(outline()->dropDirectory());

    // A drag that comes in over its own folder and drops onto another
    // moves the file there; one that drops where it came from moves nothing.
    EXPECT_FALSE(dragThrough({root + "/LICENSE"}, {over("notes.txt"), over("notes.txt")}, DragEnd::Drop));
    EXPECT_TRUE(fs::exists(fs::path(root) / "LICENSE"));
    EXPECT_TRUE(dragThrough({root + "/LICENSE"}, {over("notes.txt"), over("src/util.c")}, DragEnd::Drop));
    ASSERT_TRUE(runUntil([&] { return fs::exists(fs::path(root) / "src/LICENSE"); })) << "the file moved into src";
    EXPECT_FALSE(fs::exists(fs::path(root) / "LICENSE"));
    model->refreshFileTree();
    // Waits until the rows match the disk again, since the next drags take their points from row
    // positions.
    ASSERT_TRUE(runUntil([&] { return row("src/LICENSE").isValid() && !row("LICENSE").isValid(); }));

    // A copy (Control held) never takes an existing name.
    EXPECT_TRUE(dragThrough({root + "/notes.txt"}, {over("notes.txt"), over("src/main.c")}, DragEnd::Drop, Qt::ControlModifier));
    EXPECT_TRUE(fs::exists(fs::path(root) / "src/notes.txt"));
    EXPECT_TRUE(fs::exists(fs::path(root) / "notes.txt"));
    model->refreshFileTree();
    ASSERT_TRUE(runUntil([&] { return row("src/notes.txt").isValid(); }));
    EXPECT_TRUE(dragThrough({root + "/notes.txt"}, {over("notes.txt"), over("src/main.c")}, DragEnd::Drop, Qt::ControlModifier));
    // The first copy took the plain name, so the second gets a number placed before the extension.
    EXPECT_TRUE(fs::exists(fs::path(root) / "src/notes 2.txt"));
    // The drop event is accepted although the move then fails, so the refusal shows only in the
    // file staying put and in the warning.
    EXPECT_TRUE(dragThrough({root + "/notes.txt"}, {over("notes.txt"), over("src/main.c")}, DragEnd::Drop));
    EXPECT_TRUE(fs::exists(fs::path(root) / "notes.txt")) << "a move refuses the taken name";
    EXPECT_TRUE(model->warning());

    // A collapsed folder held under a drag for half a second opens.
    outline()->collapse(row("src"));
    ASSERT_TRUE(dragThrough({root + "/notes.txt"}, {over("notes.txt"), over("src")}, DragEnd::Hover));
    advance(seconds(0.4));
    EXPECT_FALSE(outline()->isExpanded(row("src")));
    // 0.4 and 0.11 add up to 0.51 seconds, just past the half second.
    advance(seconds(0.11));
    EXPECT_TRUE(outline()->isExpanded(row("src")));
    leave();
    ASSERT_TRUE(dragThrough({root + "/notes.txt"}, {over("notes.txt"), over("docs")}, DragEnd::Hover));
    advance(seconds(0.3));
    moveTo(over("notes.txt"));
    // The drag has now lasted 0.8 seconds, but only 0.3 of them over docs. A timer still running
    // from docs would have opened it by now.
    advance(seconds(0.5));
    EXPECT_FALSE(outline()->isExpanded(row("docs"))) << "leaving early opens nothing";
    leave();
}

TEST_F(OutlineFixture, KeysMoveTheSelectionAndTheBandGlidesOnTheClock)
{
    outline()->setFocus();
    ASSERT_TRUE(runUntil([&] { return outline()->hasFocus(); }));
    QTest::keyClick(outline(), Qt::Key_Down);
    EXPECT_EQ(model->selectedURL(), root + "/docs");
    QTest::keyClick(outline(), Qt::Key_Right);
    EXPECT_TRUE(outline()->isExpanded(row("docs"))) << "Right opens a folder";
    QTest::keyClick(outline(), Qt::Key_Right);
    EXPECT_EQ(model->selectedURL(), root + "/docs/readme.md") << "then goes to its first child";
    QTest::keyClick(outline(), Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(model->selectedURL(), root + "/docs");
    QTest::keyClick(outline(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(model->selectedURL(), root + "/notes.txt");
    EXPECT_TRUE(outline()->band().visible());
    // The band's position is measured in the scrolled content, while visualRect is relative to the
    // viewport; adding the scroll value makes the two comparable.
    EXPECT_DOUBLE_EQ(outline()->band().displayedY(), outline()->visualRect(row("notes.txt")).top() + outline()->verticalScrollBar()->value());
    // Home and End go to the first and the last row as Ctrl+Up and
    // Ctrl+Down do, and the arrows step on from there.
    QTest::keyClick(outline(), Qt::Key_Home);
    EXPECT_EQ(model->selectedURL(), root + "/docs");
    QTest::keyClick(outline(), Qt::Key_End);
    EXPECT_EQ(model->selectedURL(), root + "/notes.txt");
    EXPECT_DOUBLE_EQ(outline()->band().displayedY(), outline()->visualRect(row("notes.txt")).top() + outline()->verticalScrollBar()->value());

    // A short list: the band glides from row to row on the frames.
    const double from = outline()->band().displayedY();
    outline()->resize(outline()->width(), 90); // three rows show
    QTest::keyClick(outline(), Qt::Key_Up);
    // Taken after the key press, because moving the selection in so low a view may scroll it.
    const double to = outline()->visualRect(row("LICENSE")).top() + outline()->verticalScrollBar()->value();
    if (outline()->band().gliding()) {
        advance(1.0 / 60);
        // One frame covers about 46 percent of the way. Going from 140 to 112, for instance, the
        // band would be at 140 - 28 * 0.46 = 127.12, give or take 0.6.
        EXPECT_NEAR(outline()->band().displayedY(), from + (to - from) * 0.46, 0.6);
        // Thirty more frames are half a second, enough for the glide to end exactly on its target.
        for (int frame = 0; frame < 30; ++frame) advance(1.0 / 60);
    }
    EXPECT_FALSE(outline()->band().gliding());
    EXPECT_DOUBLE_EQ(outline()->band().displayedY(), to);
    EXPECT_FALSE(outline()->framesRunning()) << "nothing moves: no frames";
}

// The pixels of the rows: the band, the icons and the compact segments.
TEST_F(OutlineFixture, GrabShowsTheBandTheIconsAndTheSegments)
{
    outline()->setFocus();
    ASSERT_TRUE(runUntil([&] { return outline()->hasFocus(); }));
    model->setSelectedURL(root + "/notes.txt");
    const QImage image = outline()->viewport()->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // Positions are given in points and scaled to the image's pixels: at a ratio of 2, x 12 reads
    // column 24.
    auto pixel = [&](int x, int y) { return QColor(image.pixel(int(x * ratio), int(y * ratio))); };
    // x 2 lies outside the band even on the selected row, so it shows the bare background.
    const QColor background = pixel(2, outline()->visualRect(row("notes.txt")).center().y());
    auto differs = [&](const QColor &a, const QColor &b) {
        // The three channel differences are added up, so a shift of 20 in each makes 60 and does
        // not yet count. This keeps faint edge smoothing from being taken for ink.
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 60;
    };
    const QRect selected = outline()->visualRect(row("notes.txt"));
    // x 12 is inside the band, which starts at 9, and left of the glyph column at 16, so no icon
    // covers it.
    const QColor band = pixel(12, selected.center().y());
    const QColor accent = SidebarStyle::accentFill(outline()->palette());
    EXPECT_LT(std::abs(band.red() - accent.red()) + std::abs(band.green() - accent.green()) + std::abs(band.blue() - accent.blue()), 40)
        << "the selected row lies on the band";
    EXPECT_FALSE(differs(pixel(4, selected.center().y()), background)) << "the band is inset 9 points";

    // Counts the points in an area that stand out from the background at the left edge of the same
    // row. Each point is sampled once, whatever the pixel ratio, so the limits below hold on any
    // display.
    auto inkIn = [&](const QRect &area) {
        int ink = 0;
        const QColor base = pixel(2, area.center().y());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) ink += differs(pixel(x, y), base);
        return ink;
    };
    const QRect license = outline()->visualRect(row("LICENSE"));
    EXPECT_GT(inkIn(QRect(16, license.top() + 4, 14, 16)), 4) << "the licence glyph in the glyph column";
    EXPECT_GT(inkIn(QRect(36, license.top() + 5, 40, 14)), 10) << "the name";
    const QRect docs = outline()->visualRect(row("docs"));
    EXPECT_GT(inkIn(QRect(16, docs.top() + 4, 14, 16)), 2) << "a folder's chevron";
    const QRect compact = outline()->visualRect(row("pkg/a/b/c"));
    // Measured with the cell's own function rather than fixed, because the width depends on the
    // font.
    const int segmentsWidth = int(FileRowCell::segmentsTextWidth({"pkg", "a", "b", "c"}));
    EXPECT_GT(inkIn(QRect(36, compact.top() + 5, segmentsWidth, 14)), 20) << "the compact row's segments";
    // Starts 10 points after the measured text and expects no ink at all, so a stray separator or
    // a badly placed segment would show up here.
    EXPECT_EQ(inkIn(QRect(36 + segmentsWidth + 10, compact.top() + 5, 40, 14)), 0) << "and nothing after them";
}

} // namespace
} // namespace tamb
