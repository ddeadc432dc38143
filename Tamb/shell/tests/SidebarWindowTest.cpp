// The sidebar of a real window of the application, on a folder opened as
// the application opens one: the Files outline with its rows, opening by
// double click, the row menu's actions, the filter, the menu commands on
// the tree's selection, and a file made on disk showing up by itself.

#include "foundation/ChildSearch.h"
#include "EditorWindowFixture.h"
#include "shell/tests/RowMenuFixture.h"
#include "shell/tests/ActiveEditor.h"

#include "shell/MenuBarView.h"
#include "sidebar/view/FileOutlineModel.h"
#include "sidebar/view/FileOutlineView.h"
#include "sidebar/view/FileRowCell.h"
#include "sidebar/FileOutlineRules.h"
#include "sidebar/view/FileTreeView.h"
#include "sidebar/view/SidebarFilterField.h"
#include "sidebar/view/SidebarModeBarView.h"
#include "sidebar/view/SidebarPane.h"
#include "sidebar/view/SidebarTitleButton.h"
#include "foundation/view/CursorArbiter.h"
#include "look/palette/EditorPalette.h"
#include "look/palette/SyntaxTheme.h"
#include "window/view/chrome/SidebarCanvasView.h"
#include "window/view/root/BinaryFileView.h"
#include "window/view/root/SidebarView.h"
#include "window/view/tabs/TabCapsule.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/file-index/WorkspaceFileIndex.h"
#include "workspace-tools/view/NameEntrySheet.h"

#include <QtGui/QAction>
#include <QtGui/QGuiApplication>
#include <QtGui/QStyleHints>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;
namespace fs = std::filesystem;

struct SidebarWindowFixture : EditorWindowFixture {
    SidebarWindowFixture() : EditorWindowFixture("sidebar-window") {}
    std::string project;

    void openFolderWindow() { openProjectWindow({{"src/main.c", "int main(void) { return 0; }\n"}, {"README.md", "# Project\n"}}); }
    // A project whose src holds one folder alone, app (the compact row
    // "src / app"), above z.txt; its window.
    void openCompactRowWindow() { openProjectWindow({{"src/app/m.c", "int m;\n"}, {"z.txt", "z\n"}}); }
    // A window on a project of `files` (paths in it and their text), its
    // tree shown.
    void openProjectWindow(const std::vector<std::pair<std::string, std::string>> &files)
    {
        project = folder + "/project";
        for (const auto &[path, text] : files) {
            fs::create_directories(fs::path(project + "/" + path).parent_path());
            std::ofstream(project + "/" + path) << text;
        }
        delegate.router().enqueueOpen({PendingOpen::Folder{project}});
        window = delegate.makeMainWindow();
        if (wireModel) wireWindowModel(window->model(), &defaults);
        window->resize(1000, 700);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        ASSERT_TRUE(runUntil([&] { return window->model()->root() && tree(); }));
    }
    SidebarView *sidebar() const { return dynamic_cast<ContentView *>(window->centralWidget())->sidebar(); }
    FileTreeView *tree() const
    {
        auto *pane = dynamic_cast<SidebarPane *>(sidebar()->modeView());
        return pane ? dynamic_cast<FileTreeView *>(pane->content()) : nullptr;
    }
    FileOutlineView *outline() const { return tree()->outline(); }
    QModelIndex row(const std::string &relative) { return outline()->rowFor(project + "/" + relative, false); }
    QPoint centreOf(const std::string &relative) { return outline()->visualRect(row(relative)).center(); }
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (QModelIndex index = outline()->outlineModel()->index(0, 0); index.isValid(); index = outline()->indexBelow(index))
            out.push_back(outline()->cellState(index).name);
        return out;
    }
    // The name sheet on screen (a closed one may linger until deleted).
    NameEntrySheet *visibleSheet() const
    {
        for (NameEntrySheet *sheet : findChildrenOfType<NameEntrySheet>(window))
            if (sheet->isVisible()) return sheet;
        return nullptr;
    }
    QAction *action(const char *name) const
    {
        window->menuBarView()->validateAll();
        return window->menuBarView()->actionFor(name);
    }
    void trigger(const std::string &relative, const QString &title)
    {
        QMenu *menu = outline()->openContextMenu(centreOf(relative));
        ASSERT_TRUE(menu) << relative;
        bool found = false;
        for (QAction *entry : menu->actions())
            if (entry->text() == title) {
                found = true;
                entry->trigger();
            }
        menu->close();
        ASSERT_TRUE(found) << title.toStdString();
    }
};

TEST_F(SidebarWindowFixture, TheFolderShowsInTheSidebarAndItsRowsAct)
{
    openFolderWindow();
    const std::shared_ptr<AppModel> model = window->model();
    EXPECT_EQ(names(), (std::vector<std::string>{"src", "README.md"}));
    auto *pane = dynamic_cast<SidebarPane *>(sidebar()->modeView());
    EXPECT_EQ(pane->header()->title()->title().toStdString(), "project");

    // A double click opens the file in the active pane.
    outline()->expand(row("src"));
    QTest::mouseDClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("src/main.c"));
    ASSERT_TRUE(runUntil([&] { return model->activePane()->openedURL() == project + "/src/main.c"; }));

    // The row menu: New File and New Folder through the name sheet.
    trigger("src", QStringLiteral("New File\u2026"));
    NameEntrySheet *sheet = nullptr;
    ASSERT_TRUE(runUntil([&] { return (sheet = visibleSheet()) != nullptr; }));
    QTest::keyClicks(sheet->nameField(), "util.c");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return fs::exists(project + "/src/util.c") && row("src/util.c").isValid(); }));
    trigger("src", QStringLiteral("New Folder\u2026"));
    ASSERT_TRUE(runUntil([&] {
        sheet = visibleSheet();
        return sheet && sheet->dialog().kind == TreeDialog::Kind::NewFolder;
    }));
    QTest::keyClicks(sheet->nameField(), "lib");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return fs::is_directory(project + "/src/lib"); }));

    // Rename in place.
    trigger("README.md", QStringLiteral("Rename"));
    ASSERT_TRUE(outline()->renameField());
    outline()->renameField()->setText("GUIDE.md");
    QTest::keyClick(outline()->renameField(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return fs::exists(project + "/GUIDE.md") && row("GUIDE.md").isValid(); }));

    // Copy Path hands the path to the window's pasteboard (the desktop
    // clipboard in the application; a recorder here, as the test windows
    // leave the process-wide wiring out).
    std::vector<std::string> copied;
    model->hooks.writePasteboardText = [&](const std::string &text) { copied.push_back(text); };
    trigger("GUIDE.md", QStringLiteral("Copy Path"));
    EXPECT_EQ(copied, std::vector<std::string>{project + "/GUIDE.md"});

    // Move to Trash asks, then moves the file to the Trash.
    trigger("GUIDE.md", QStringLiteral("Move to Trash"));
    ASSERT_EQ(model->trashPrompt(), project + "/GUIDE.md");
    model->updatePrompts([](AppModel::Prompts &prompts) { prompts.trash.reset(); });
    model->trashItem(project + "/GUIDE.md", true);
    EXPECT_FALSE(fs::exists(project + "/GUIDE.md"));
    ASSERT_TRUE(runUntil([&] { return !row("GUIDE.md").isValid(); }));

    // The filter narrows the tree.
    tree()->filter()->lineEdit()->setFocus();
    QTest::keyClicks(tree()->filter()->lineEdit(), "util");
    EXPECT_EQ(names(), (std::vector<std::string>{"src", "util.c"}));
    QTest::keyClick(tree()->filter()->lineEdit(), Qt::Key_Escape);
    EXPECT_EQ(names().front(), "src");

    // A file made on disk shows within a second, by the folder's watcher.
    std::ofstream(project + "/src/fresh.c") << "\n";
    const auto made = std::chrono::steady_clock::now();
    ASSERT_TRUE(runUntil([&] { return row("src/fresh.c").isValid(); }, std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - made, std::chrono::milliseconds(1500));
}

// The tree's own keys act on the selected row as its menu does: Ctrl+C
// then Ctrl+V on a folder copies a file there, Ctrl+X then Ctrl+V moves it,
// Return starts the rename that the typed name and Return finish, Delete
// asks first and Ctrl+Delete moves a clean file to the Trash at once. The
// keys come as the window system gives them, past the menus' shortcuts
// for the same chords.
// A row's menu, opened by a right click with the keyboard in the tree,
// gives the tree the keyboard back as it closes by a click on its Copy Name.
TEST_F(SidebarWindowFixture, ARowsMenuGivesTheTreeTheKeyboardBackAsItCloses)
{
    openFolderWindow();
    // The window's pasteboard: a recorder, as in the test above.
    std::vector<std::string> copied;
    window->model()->hooks.writePasteboardText = [&](const std::string &text) { copied.push_back(text); };
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("README.md"));
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == outline(); })) << "the click gives the tree the keyboard";
    QMenu *menu = openRowMenu(outline(), centreOf("README.md"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(clickMenuItem(menu, QStringLiteral("Copy Name")));
    ASSERT_TRUE(runUntil([&] { return copied == std::vector<std::string>{"README.md"}; }));
    EXPECT_TRUE(runUntil([&] { return !QApplication::activePopupWidget() && QApplication::focusWidget() == outline(); }))
        << "the keyboard is in " << keyboardHolder() << " after Copy Name";
}

TEST_F(SidebarWindowFixture, TheTreesOwnKeysCutCopyPasteRenameAndTrashTheSelectedRow)
{
    fs::create_directories(folder + "/project/dest");
    std::ofstream(folder + "/project/dest/kept.txt") << "kept\n";
    std::ofstream(folder + "/project/notes.txt") << "the notes\n";
    std::ofstream(folder + "/project/scratch.txt") << "scratch\n";
    std::ofstream(folder + "/project/odd\xFF.txt") << "odd\n";
    openFolderWindow();
    const std::shared_ptr<AppModel> model = window->model();
    const auto fileText = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(none)");
    };
    const auto key = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window->windowHandle(), key, modifiers);
    };
    // A click on a row selects it and leaves the keyboard in the tree.
    const auto select = [&](const std::string &relative) {
        ASSERT_TRUE(runUntil([&] { return row(relative).isValid(); })) << relative;
        QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf(relative));
        ASSERT_TRUE(runUntil([&] { return model->selectedURL() == project + "/" + relative && outline()->hasFocus(); }))
            << relative << " is selected with the keyboard in the tree";
    };

    select("notes.txt");
    key(Qt::Key_C, Qt::ControlModifier);
    select("dest");
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return fileText(project + "/dest/notes.txt") == "the notes\n"; })) << "Ctrl+C, Ctrl+V copied the file";
    EXPECT_EQ(fileText(project + "/notes.txt"), "the notes\n") << "a copy leaves the file";

    select("notes.txt");
    key(Qt::Key_X, Qt::ControlModifier);
    select("src");
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return fileText(project + "/src/notes.txt") == "the notes\n"; })) << "Ctrl+X, Ctrl+V moved the file";
    EXPECT_TRUE(runUntil([&] { return !fs::exists(project + "/notes.txt"); })) << "a cut takes the file away";

    select("README.md");
    key(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return outline()->renameField() && outline()->renameField()->hasFocus(); })) << "Return starts the rename";
    for (const char letter : std::string("GUIDE")) QTest::keyClick(window->windowHandle(), letter);
    key(Qt::Key_Return);
    EXPECT_TRUE(runUntil([&] { return fileText(project + "/GUIDE.md") == "# Project\n"; })) << "the typed name took the stem's place";
    EXPECT_FALSE(fs::exists(project + "/README.md"));
    EXPECT_TRUE(runUntil([&] { return outline()->hasFocus(); })) << "the tree has the keyboard back";

    // A name that is not UTF-8 shows its escapes in the rename field; left
    // as it was, Return renames nothing (the file keeps its own bytes).
    select("odd\xFF.txt");
    key(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return outline()->renameField() && outline()->renameField()->hasFocus(); }));
    EXPECT_EQ(outline()->renameField()->text().toStdString(), "odd\\x{FF}.txt");
    key(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return outline()->renameField() == nullptr && outline()->hasFocus(); }));
    EXPECT_EQ(fileText(project + "/odd\xFF.txt"), "odd\n") << "the file keeps its name";
    EXPECT_FALSE(fs::exists(project + "/odd\\x{FF}.txt")) << "no file took the escapes for a name";

    select("scratch.txt");
    key(Qt::Key_Delete);
    EXPECT_TRUE(runUntil([&] { return shownAlert() != nullptr; })) << "Delete asks first";
    EXPECT_EQ(model->trashPrompt(), project + "/scratch.txt");
    QTest::keyClick(shownAlert(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return shownAlert() == nullptr; }));
    EXPECT_TRUE(fs::exists(project + "/scratch.txt")) << "nothing goes without a yes";
    select("scratch.txt");
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return !fs::exists(project + "/scratch.txt"); })) << "Ctrl+Delete moved the clean file to the Trash";
    EXPECT_EQ(shownAlert(), nullptr) << "without a question";
}

// A double click on a file hands it the keyboard, also when the file shows
// already (its first click showed it, and it loaded before the second):
// the next typed letter lands in the file.
TEST_F(SidebarWindowFixture, ADoubleClickedFileTakesTheKeyboard)
{
    openFolderWindow();
    const std::shared_ptr<AppModel> model = window->model();
    ASSERT_TRUE(runUntil([&] { return outline()->hasFocus(); })) << "the folder's window gives its tree the keyboard";
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("README.md"));
    ASSERT_TRUE(runUntil([&] { return model->activePane()->openedURL() == project + "/README.md"; }));
    EditorColumn *column = activeColumnOf(*window);
    ASSERT_TRUE(column);
    ASSERT_TRUE(runUntil([&] {
        auto *editor = dynamic_cast<NativeEditorView *>(column->contentView());
        return editor && editor->textView() && !editor->coordinator().initialRestorePending;
    })) << "the click showed the file";
    EXPECT_TRUE(outline()->hasFocus()) << "a click keeps the keyboard in the tree";
    QTest::mouseDClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("README.md"));
    column = activeColumnOf(*window);
    ASSERT_TRUE(column);
    NativeEditorView *shown = nullptr;
    EXPECT_TRUE(runUntil([&] {
        shown = dynamic_cast<NativeEditorView *>(column->contentView());
        return shown && shown->textView() && !shown->coordinator().initialRestorePending &&
               shown->textView()->textStorage()->string() == u"# Project\n" && shown->textView()->hasFocus();
    })) << "the file shows with the keyboard, not " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    QTest::keyClick(window->windowHandle(), 'x');
    EXPECT_TRUE(runUntil([&] { return model->activePane()->text() == "x# Project\n"; })) << model->activePane()->text();
}

// A second click on the selected file's name starts its rename once a
// double click's time has passed. A click into the text within that time
// takes the keyboard there for good: the rename never starts, and what is
// typed next lands in the file, not in a name field that would rename it.
TEST_F(SidebarWindowFixture, AClickIntoTheTextBeforeASlowClicksRenameBeginsKeepsTheKeyboardThere)
{
    openFolderWindow();
    const std::shared_ptr<AppModel> model = window->model();
    ASSERT_TRUE(runUntil([&] { return outline()->hasFocus(); })) << "the folder's window gives its tree the keyboard";
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("README.md"));
    EditorColumn *column = nullptr;
    NativeEditorView *editor = nullptr;
    ASSERT_TRUE(runUntil([&] {
        column = activeColumnOf(*window);
        editor = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
        return model->activePane()->openedURL() == project + "/README.md" && editor && editor->textView() &&
               !editor->coordinator().initialRestorePending;
    })) << "the click showed the file";
    ASSERT_TRUE(outline()->hasFocus());
    // The tree has held the keyboard longer than a focusing click's time.
    QTest::qWait(300);
    const QModelIndex index = row("README.md");
    const QRect rect = outline()->visualRect(index);
    const double nameWidth = FileRowCell::nameWidth(outline()->cellState(index));
    const int level = outline()->outlineModel()->level(index);
    int x = rect.left();
    while (x < rect.right() && !FileOutlineRules::inNameZone(level, x + 4, nameWidth)) ++x;
    ASSERT_LT(x, rect.right()) << "the row draws its name";
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, QPoint(x + 6, rect.center().y()));
    QWidget *text = editor->textView();
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(text->width() / 2, text->height() / 2));
    ASSERT_TRUE(runUntil([&] { return text->hasFocus(); })) << "the click into the text takes the keyboard";
    // Past the double click's time, when the rename would have started.
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);
    EXPECT_EQ(outline()->renameField(), nullptr) << "a rename began after the keyboard went to the text";
    EXPECT_TRUE(text->hasFocus()) << "the keyboard is in " << keyboardHolder();
    QTest::keyClick(window->windowHandle(), 'x');
    EXPECT_TRUE(runUntil([&] { return model->activePane()->text().find('x') != std::string::npos; })) << model->activePane()->text();
    EXPECT_TRUE(fs::exists(project + "/README.md"));

    // The slow click alone still renames: the tree keeps the keyboard.
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("README.md"));
    ASSERT_TRUE(runUntil([&] { return outline()->hasFocus(); }));
    QTest::qWait(300);
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, QPoint(x + 6, rect.center().y()));
    EXPECT_TRUE(runUntil([&] { return outline()->renameField() && outline()->renameField()->hasFocus(); }))
        << "a second click on the selected name starts its rename; the keyboard is in " << keyboardHolder();
}

// Delete on a file open in the tab shown, answered by Return: the file goes
// to the Trash with its tab, the next tab shows, and the keyboard stays in
// the tree where the user was, so Up then moves its selection and a
// typed letter never reaches the editor.
TEST_F(SidebarWindowFixture, MoveToTrashAnsweredByReturnLeavesTheKeyboardInTheTree)
{
    openFolderWindow();
    const std::shared_ptr<AppModel> model = window->model();
    // The folder's restore builds the panes the tabs open in.
    ASSERT_TRUE(runUntil([&] { return !model->restoring(); }));
    const std::shared_ptr<EditorPane> shown = model->activePane();
    ASSERT_TRUE(openInNewTab("notes.txt", shown, std::string("the notes\n")));
    const std::shared_ptr<EditorTab> scratch = openInNewTab("scratch.txt", shown, std::string("scratch\n"));
    ASSERT_TRUE(scratch);
    ASSERT_TRUE(runUntil([&] { return shown->activeTabID() == scratch->id && row("scratch.txt").isValid(); }));
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("scratch.txt"));
    ASSERT_TRUE(runUntil([&] { return model->selectedURL() == project + "/scratch.txt" && outline()->hasFocus(); }))
        << "scratch.txt is selected with the keyboard in the tree, not " << keyboardHolder();

    QTest::keyClick(window->windowHandle(), Qt::Key_Delete);
    QMessageBox *question = nullptr;
    ASSERT_TRUE(runUntil([&] { return (question = shownAlert()) && QApplication::focusWidget() && question->isAncestorOf(QApplication::focusWidget()); }))
        << "Delete asks, the question holding the keyboard: " << keyboardHolder();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return !fs::exists(project + "/scratch.txt") && shownAlert() == nullptr; })) << "Return moved it to the Trash";
    ASSERT_TRUE(runUntil([&] { return shown->tabs().size() == 1 && shown->openedURL() == project + "/notes.txt"; }))
        << "its tab closed, the next shows";
    NativeEditorView *next = nullptr;
    ASSERT_TRUE(runUntil([&] {
        EditorColumn *column = activeColumnOf(*window);
        next = column ? dynamic_cast<NativeEditorView *>(column->contentView()) : nullptr;
        return next && next->textView() && !next->coordinator().initialRestorePending &&
               next->textView()->textStorage()->string() == u"the notes\n";
    }));
    for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
    EXPECT_TRUE(outline()->hasFocus()) << "the keyboard went to " << keyboardHolder();
    const std::optional<std::string> selected = model->selectedURL();
    QTest::keyClick(window->windowHandle(), Qt::Key_Up);
    EXPECT_TRUE(runUntil([&] { return model->selectedURL() != selected; })) << "Up moves the tree's selection";
    QTest::keyClick(window->windowHandle(), 'x');
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    EXPECT_EQ(next->textView()->textStorage()->string(), u"the notes\n") << "the letter never reached the editor";
}

// New File… from a folder's row menu: the sheet takes the name, the file is
// made and opened, and the keyboard goes into it, so the next letters typed
// are the new file's first.
TEST_F(SidebarWindowFixture, ANewFileMadeFromTheTreeTakesTheKeyboard)
{
    openFolderWindow();
    const std::shared_ptr<AppModel> model = window->model();
    ASSERT_TRUE(runUntil([&] { return !model->restoring() && row("src").isValid(); }));
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("src"));
    ASSERT_TRUE(runUntil([&] { return outline()->hasFocus(); })) << keyboardHolder();
    trigger("src", QStringLiteral("New File\u2026"));
    NameEntrySheet *sheet = nullptr;
    ASSERT_TRUE(runUntil([&] { return (sheet = visibleSheet()) != nullptr && sheet->nameField()->hasFocus(); })) << keyboardHolder();
    QTest::keyClicks(sheet->nameField(), "  util.c ");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return fs::exists(project + "/src/util.c") && model->activePane()->openedURL() == project + "/src/util.c"; }))
        << "the trimmed name was made and shown";
    ASSERT_TRUE(runUntil([&] { return activeEditorWithTheKeyboard(*window) != nullptr; })) << "the keyboard is in " << keyboardHolder();
    QTest::keyClicks(QApplication::focusWidget(), "int u;");
    EXPECT_TRUE(runUntil([&] { return model->activeDocumentPane()->text() == "int u;"; })) << model->activeDocumentPane()->text();
}

// A compact row's last folder renamed in place ("src / app" to "src /
// lib2x"): the row reads the new name at once and stays selected. The
// folder above it is no expanded folder, but its listing is on the row.
TEST_F(SidebarWindowFixture, ACompactRowRenamedInPlaceShowsItsNewName)
{
    ASSERT_NO_FATAL_FAILURE(openCompactRowWindow());
    const std::shared_ptr<AppModel> model = window->model();
    ASSERT_TRUE(runUntil([&] { return row("src/app").isValid() && names().size() == 2; })) << ::testing::PrintToString(names());
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("src/app"));
    ASSERT_TRUE(runUntil([&] { return model->selectedURL() == project + "/src/app" && outline()->hasFocus(); })) << keyboardHolder();
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return outline()->renameField() && outline()->renameField()->hasFocus(); })) << keyboardHolder();
    QTest::keyClick(outline()->renameField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(outline()->renameField(), "lib2x");
    QTest::keyClick(outline()->renameField(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return fs::exists(project + "/src/lib2x/m.c"); })) << "the folder was renamed on disk";
    EXPECT_TRUE(runUntil([&] { return names() == std::vector<std::string>{"lib2x", "z.txt"} && row("src/lib2x").isValid(); }))
        << "rows: " << ::testing::PrintToString(names());
    EXPECT_TRUE(runUntil([&] {
        const QModelIndexList rows = outline()->selectionModel()->selectedRows();
        return rows.size() == 1 && outline()->cellState(rows.front()).name == "lib2x";
    })) << "selected: " << model->selectedURL().value_or("nothing");
}

// The last file of the folder trashed while the row above it is a compact
// row ("src / app", a folder holding one folder): that row takes its place,
// selected, as any row above would.
TEST_F(SidebarWindowFixture, TrashingTheLastRowSelectsTheCompactRowAboveIt)
{
    ASSERT_NO_FATAL_FAILURE(openCompactRowWindow());
    const std::shared_ptr<AppModel> model = window->model();
    ASSERT_TRUE(runUntil([&] { return row("z.txt").isValid() && names().size() == 2; })) << ::testing::PrintToString(names());
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("z.txt"));
    ASSERT_TRUE(runUntil([&] { return model->selectedURL() == project + "/z.txt" && outline()->hasFocus(); }));
    ASSERT_TRUE(runUntil([&] { return model->activePane()->openedURL() == project + "/z.txt"; })) << "the click showed z.txt";
    for (int turn = 0; turn < 10; ++turn) QApplication::processEvents();
    QTest::keyClick(window->windowHandle(), Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return !fs::exists(project + "/z.txt"); })) << "Ctrl+Delete moved the clean file to the Trash";
    EXPECT_TRUE(runUntil([&] {
        const QModelIndexList rows = outline()->selectionModel()->selectedRows();
        return rows.size() == 1 && outline()->cellState(rows.front()).name == names().front();
    })) << "selected: " << model->selectedURL().value_or("nothing") << "; rows " << ::testing::PrintToString(names());
}

// The sidebar is a card with rounded corners in a frame of the editor's
// colour: its corners are the editor background, the card the desktop's
// window colour under 40 % of it. A theme chosen while the window shows
// recolours both at once.
TEST_F(SidebarWindowFixture, TheSidebarIsACardInAFrameOfTheEditorsColourThatFollowsTheTheme)
{
    DefaultsStore &settings = appDefaults();
    const std::optional<std::string> before = settings.string(SyntaxTheme::lightDefaultsKey);
    struct Restore {
        DefaultsStore &settings;
        std::optional<std::string> before;
        ~Restore()
        {
            if (before) settings.setString(SyntaxTheme::lightDefaultsKey, *before);
            else settings.remove(SyntaxTheme::lightDefaultsKey);
        }
    } restore{settings, before};
    settings.setString(SyntaxTheme::lightDefaultsKey, "night-owl-light");
    openFolderWindow();
    SidebarView *column = sidebar();
    ASSERT_TRUE(runUntil([&] { return column->isVisible() && column->width() > 100; }));
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
    };
    const auto text = [](QColor c) { return c.name().toStdString(); };
    // What the column draws: its top trailing corner (the frame), a spot of
    // the card with nothing over it, and the editor area beside it.
    struct Drawn {
        QColor corner, card, editor;
    };
    const auto drawn = [&] {
        const QImage column = sidebar()->grab().toImage();
        const QImage detail = dynamic_cast<ContentView *>(window->centralWidget())->detail()->grab().toImage();
        return Drawn{column.pixelColor(column.width() - 1, 0), column.pixelColor(column.width() / 2, column.height() / 2),
                     detail.pixelColor(detail.width() / 2, detail.height() - 4)};
    };
    const auto expected = [&](bool cornerOnly) {
        const QColor editor = EditorPalette::background(false);
        const QColor ground = QApplication::palette().color(QPalette::Window);
        const QColor card = EditorPalette::mix(editor, ground, SidebarCanvasView::tintOpacity);
        const Drawn now = drawn();
        return near(now.corner, editor) && near(now.editor, editor) && (cornerOnly || near(now.card, card));
    };
    for (const char *theme : {"night-owl-light", "solarized-light"}) {
        SCOPED_TRACE(theme);
        settings.setString(SyntaxTheme::lightDefaultsKey, theme);
        EXPECT_TRUE(runUntil([&] { return expected(false); })) << [&] {
            const Drawn now = drawn();
            const QColor editor = EditorPalette::background(false);
            return "corner " + text(now.corner) + ", card " + text(now.card) + ", editor " + text(now.editor) + "; the editor background " +
                   text(editor) + ", the card " +
                   text(EditorPalette::mix(editor, QApplication::palette().color(QPalette::Window), SidebarCanvasView::tintOpacity));
        }();
        EXPECT_NE(drawn().card, drawn().corner) << "the card reads apart from its frame";
    }
}

// The window's file index follows its folder from the start, with quick
// open never used: the filter finds a file in a folder never opened.
TEST_F(SidebarWindowFixture, TheFilterFindsFilesInFoldersNeverOpenedFromTheStart)
{
    fs::create_directories(folder + "/project/deep/inner");
    std::ofstream(folder + "/project/deep/inner/hidden-gem.txt") << "gem\n";
    std::ofstream(folder + "/project/deep/note.txt") << "no chain of single folders\n";
    openFolderWindow();
    const std::shared_ptr<AppModel> model = window->model();
    ASSERT_TRUE(runUntil([&] { return model->fileIndex().root() == project && model->fileIndex().files().size() >= 3; },
                         std::chrono::seconds(10)))
        << "the window pointed its index at its folder";
    const std::shared_ptr<FileNode> deep = model->root()->child("deep");
    const std::shared_ptr<FileNode> inner = deep && deep->children ? deep->child("inner") : nullptr;
    EXPECT_FALSE(inner && inner->didLoad) << "the tree never read the folder";
    tree()->filter()->lineEdit()->setFocus();
    QTest::keyClicks(tree()->filter()->lineEdit(), "gem");
    const std::vector<std::string> shown = names();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "hidden-gem.txt");
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "README.md"), 0) << "only the match and its folders show";
}

TEST_F(SidebarWindowFixture, TheFileMenuActsOnTheTreesSelection)
{
    openFolderWindow();
    const std::shared_ptr<AppModel> model = window->model();
    ASSERT_TRUE(action("renameSelection"));
    EXPECT_FALSE(action("renameSelection")->isEnabled()) << "nothing selected";
    EXPECT_FALSE(action("moveSelection")->isEnabled());
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("README.md"));
    ASSERT_EQ(model->selectedURL(), project + "/README.md");
    outline()->setFocus();
    ASSERT_TRUE(runUntil([&] { return outline()->hasFocus(); }));
    EXPECT_TRUE(action("renameSelection")->isEnabled());
    EXPECT_TRUE(action("moveSelection")->isEnabled());
    EXPECT_TRUE(action("moveToTrash")->isEnabled()) << "the tree has the keyboard";

    action("renameSelection")->trigger();
    ASSERT_TRUE(runUntil([&] { return outline()->renameField() != nullptr; }));
    QTest::keyClick(outline()->renameField(), Qt::Key_Escape);

    action("moveSelection")->trigger();
    NameEntrySheet *sheet = nullptr;
    ASSERT_TRUE(runUntil([&] { return (sheet = visibleSheet()) != nullptr; }));
    EXPECT_EQ(sheet->nameField()->text().toStdString(), "./README.md");
    sheet->nameField()->setText("src/README.md");
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return fs::exists(project + "/src/README.md"); }));

    // Move to Trash wants the keyboard in the tree.
    model->setSelectedURL(project + "/src/main.c");
    outline()->setFocus();
    ASSERT_TRUE(runUntil([&] { return outline()->hasFocus(); }));
    EXPECT_TRUE(action("moveToTrash")->isEnabled());
    action("moveToTrash")->trigger();
    EXPECT_EQ(model->trashPrompt(), project + "/src/main.c");
    model->updatePrompts([](AppModel::Prompts &prompts) { prompts.trash.reset(); });

    // The mode bar switches the sidebar: the Tasks mode, with no task yet,
    // says so over its list.
    SidebarModeBarView *bar = dynamic_cast<SidebarPane *>(sidebar()->modeView())->header()->modeBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->slotRect(SidebarMode::Run).center().toPoint());
    ASSERT_TRUE(runUntil([&] { return sidebar()->shownMode() == SidebarMode::Run; }));
    QWidget *tasks = dynamic_cast<SidebarPane *>(sidebar()->modeView())->content();
    EXPECT_EQ(tasks->objectName().toStdString(), "runPane");
    auto *label = tasks->findChild<QLabel *>(QStringLiteral("sidebarEmptyStateLabel"));
    ASSERT_TRUE(label) << "the Tasks page says it has nothing, not a blank column";
    EXPECT_EQ(label->text().toStdString(), "No tasks");
    EXPECT_TRUE(label->isVisible());
}

// A file named with a right-to-left override, which would make
// "rlo\u202Etxt.exe" read "rloexe.txt": its row in the tree draws the
// control as a visible escape, exactly as the row of a file named with
// the escape itself; opened, its tab, the window's title and the title
// button name it so too.
TEST_F(SidebarWindowFixture, AFileNamedWithABidirectionalOverrideShowsItAsAnEscape)
{
    const std::string named = "rlo\u202Etxt.exe";
    const std::string escape = "rlo\\u{202E}txt.exe";
    fs::create_directories(folder + "/project/src");
    std::ofstream(folder + "/project/src/" + named) << "one\n";
    std::ofstream(folder + "/project/src/" + escape) << "one\n";
    openFolderWindow();
    const std::shared_ptr<AppModel> model = window->model();
    outline()->expand(row("src"));
    ASSERT_TRUE(runUntil([&] { return row("src/" + named).isValid() && row("src/" + escape).isValid(); }));
    QTest::mouseMove(outline()->viewport(), centreOf("README.md"));
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    const auto rowImage = [&](const std::string &relative) {
        return outline()->viewport()->grab(outline()->visualRect(row(relative))).toImage();
    };
    const QImage shown = rowImage("src/" + named);
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(shown == rowImage("src/" + escape)) << "the row draws the override as its escape";

    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("src/" + named));
    ASSERT_TRUE(runUntil([&] { return model->activePane()->openedURL() == project + "/src/" + named; }));
    EXPECT_TRUE(runUntil([&] { return window->windowTitle() == QString::fromStdString("project \u2013 " + escape); }))
        << window->windowTitle().toStdString();
    EXPECT_EQ(window->titleButton()->text().toStdString(), "project \u2013 " + escape + " \u25be");
    const std::shared_ptr<EditorPane> pane = model->activePane();
    EXPECT_EQ(TabCapsule::lookOf(*model, *pane, *pane->activeTab()).title.toStdString(), escape);
}

TEST_F(SidebarWindowFixture, TheWindowTitleFollowsTheActiveTab)
{
    openFolderWindow();
    const std::shared_ptr<AppModel> model = window->model();
    EXPECT_EQ(window->windowTitle().toStdString(), "project");
    model->newUntitledTab();
    EXPECT_TRUE(runUntil([&] { return window->windowTitle() == QStringLiteral("project \u2013 Untitled"); }))
        << window->windowTitle().toStdString();

    // A click on a row shows the file in the pristine untitled tab's place.
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("README.md"));
    ASSERT_TRUE(runUntil([&] { return model->activePane()->openedURL() == project + "/README.md"; }));
    EXPECT_TRUE(runUntil([&] { return window->windowTitle() == QStringLiteral("project \u2013 README.md"); }))
        << window->windowTitle().toStdString();
    EXPECT_EQ(window->titleButton()->text().toStdString(), "project \u2013 README.md \u25be");

    // A second tab, then back to the first, then the first closed.
    const std::shared_ptr<EditorPane> pane = model->activePane();
    const std::shared_ptr<EditorTab> readme = pane->activeTab();
    model->openFile(project + "/src/main.c", AppModel::OpenRequest{.newTab = true, .focusAfterLoad = false, .focusEditor = false, .pane = nullptr});
    ASSERT_TRUE(runUntil([&] { return pane->openedURL() == project + "/src/main.c"; }));
    ASSERT_EQ(pane->tabs().size(), 2u);
    EXPECT_TRUE(runUntil([&] { return window->windowTitle() == QStringLiteral("project \u2013 main.c"); }))
        << window->windowTitle().toStdString();
    model->selectTab(pane, readme);
    EXPECT_TRUE(runUntil([&] { return window->windowTitle() == QStringLiteral("project \u2013 README.md"); }))
        << window->windowTitle().toStdString();
    model->documents().closeTab(readme);
    EXPECT_TRUE(runUntil([&] { return window->windowTitle() == QStringLiteral("project \u2013 main.c"); }))
        << window->windowTitle().toStdString();
}

// A click on a file in the tree while an image's tab is active shows the
// file in that tab. The editor under the image's view held no text; the
// file that takes the tab over keeps its own, whether it opens as source
// or in the preview it was last shown in (the tab showed it so before the
// image): unmodified, its source the file once Ctrl+Alt+P turns it back,
// and a save writes the very same bytes.
TEST_F(SidebarWindowFixture, AFileClickedWhileAnImageTabIsActiveKeepsItsTextInThatTab)
{
    struct Case {
        const char *name;
        const char *text;
        bool remembersPreview;
    };
    const Case cases[] = {
        {"index.html", "<!doctype html>\n<html><body><p>Hello</p></body></html>\n", true},
        {"notes.txt", "first line\nsecond line\n", false},
        {"guide.md", "# Guide\n\nSome words.\n", true},
    };
    wireModel = true;
    openFolderWindow();
    const std::shared_ptr<AppModel> model = window->model();
    const std::string image = project + "/picture.png";
    {
        // A 2 by 2 picture.
        const char png[] = "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
                           "\x02\x08\x06\x00\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8"
                           "\xcf\xc0\xf0\x1f\x84\x41\x08\x0c\x01\x45\xcc\x07\xf9\xca\x27\x19\xcf\x00\x00\x00\x00\x49"
                           "\x45\x4e\x44\xae\x42\x60\x82";
        std::ofstream(image, std::ios::binary).write(png, sizeof png - 1);
    }
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::string path = project + "/" + entry.name;
        std::ofstream(path, std::ios::binary) << entry.text;
    }
    ASSERT_TRUE(runUntil([&] { return row("index.html").isValid() && row("picture.png").isValid(); }));

    const auto pressPreviewKey = [&] {
        window->menuBarView()->validateAll();
        QWidget *focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window, Qt::Key_P, Qt::ControlModifier | Qt::AltModifier);
    };
    const auto fileText = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (const Case &entry : cases) {
        SCOPED_TRACE(entry.name);
        const std::string path = project + "/" + entry.name;
        // The file first, put in its preview by Ctrl+Alt+P where it has one.
        QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf(entry.name));
        ASSERT_TRUE(runUntil([&] { return model->activePane()->openedURL() == path; }));
        if (entry.remembersPreview) {
            pressPreviewKey();
            ASSERT_TRUE(runUntil([&] { return model->activePane()->activeTab()->previewing; }));
        }
        // Then the image, in the file's tab.
        QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("picture.png"));
        ASSERT_TRUE(runUntil([&] { return model->activePane()->openedURL() == image && model->activePane()->isBinary(); }));
        const std::shared_ptr<EditorPane> pane = model->activePane();
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *column = content->detail()->column(pane->id);
        ASSERT_TRUE(column);
        ASSERT_TRUE(runUntil([&] { return findChildOfType<BinaryFileView>(column) != nullptr; }));
        const std::shared_ptr<EditorTab> tab = pane->activeTab();

        // Then the file, in the image's tab.
        QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf(entry.name));
        ASSERT_TRUE(runUntil([&] { return pane->openedURL() == path; }));
        ASSERT_EQ(pane->activeTab(), tab) << "the image's tab shows the file";
        ASSERT_EQ(tab->previewing, entry.remembersPreview);
        QTest::qWait(50);
        EXPECT_FALSE(pane->isDirty()) << "nothing was edited";
        EXPECT_FALSE(tab->isDirty());
        EXPECT_EQ(pane->text(), entry.text);

        if (entry.remembersPreview) {
            pressPreviewKey();
            ASSERT_TRUE(runUntil([&] { return !tab->previewing; })) << "Ctrl+Alt+P turns the file back to its source";
        }
        NativeEditorView *editor = nullptr;
        ASSERT_TRUE(runUntil([&] {
            editor = dynamic_cast<NativeEditorView *>(column->contentView());
            return editor && editor->textView() && !editor->coordinator().initialRestorePending;
        }));
        EXPECT_TRUE(runUntil([&] { return editor->textView()->textStorage()->string() == utf16FromUtf8(entry.text); }))
            << "the source shows the file";
        EXPECT_EQ(pane->text(), entry.text);
        EXPECT_FALSE(pane->isDirty());

        // A save writes the file's own bytes.
        editor->textView()->setFocus();
        ASSERT_TRUE(runUntil([&] { return editor->textView()->hasFocus(); }));
        QTest::keyClick(editor->textView(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(savesLanded());
        EXPECT_EQ(fileText(path), entry.text) << "the save kept the file byte for byte";
    }

    // A file never previewed, shown in the tab of a previewed one, opens
    // as its source: the tab does not keep the other file's mode.
    const std::string plain = project + "/plain.md";
    std::ofstream(plain, std::ios::binary) << "# Plain\n";
    ASSERT_TRUE(runUntil([&] { return row("plain.md").isValid(); }));
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("index.html"));
    ASSERT_TRUE(runUntil([&] { return model->activePane()->openedURL() == project + "/index.html"; }));
    const std::shared_ptr<EditorTab> tab = model->activePane()->activeTab();
    pressPreviewKey();
    ASSERT_TRUE(runUntil([&] { return tab->previewing; }));
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("plain.md"));
    ASSERT_TRUE(runUntil([&] { return model->activePane()->openedURL() == plain; }));
    ASSERT_EQ(model->activePane()->activeTab(), tab);
    EXPECT_FALSE(tab->previewing);
    EXPECT_EQ(model->activePane()->text(), "# Plain\n");
    EXPECT_FALSE(model->activePane()->isDirty());
}

TEST_F(SidebarWindowFixture, TheWindowsCursorFollowsTheClaimsOfTheFilterFieldAndAnImagesPicture)
{
    wireModel = true;
    openFolderWindow();
    const std::shared_ptr<AppModel> model = window->model();
    const std::string image = project + "/picture.png";
    {
        QImage pixels(64, 48, QImage::Format_RGB32);
        pixels.fill(Qt::darkCyan);
        ASSERT_TRUE(pixels.save(QString::fromStdString(image)));
    }
    ASSERT_TRUE(runUntil([&] { return row("picture.png").isValid(); }));
    const auto claimOver = [&](QWidget *view, QPoint point) {
        return CursorArbiter::shared().resolveClaim(window, view->mapTo(window, point));
    };

    // The filter field: the I-beam over its padding too, the arrow over
    // the clear button once there is text; clicks reach the field's views.
    SidebarFilterField *filter = tree()->filter();
    const QRect edit = filter->lineEdit()->geometry();
    const QPoint padding(edit.left() - 2 > 0 ? edit.left() - 2 : 1, filter->height() / 2);
    ASSERT_FALSE(edit.contains(padding));
    EXPECT_EQ(claimOver(filter, padding).cursor, Qt::IBeamCursor);
    EXPECT_EQ(claimOver(filter, padding).source, CursorArbiter::Source::Overlay);
    filter->lineEdit()->setFocus();
    QTest::keyClicks(filter->lineEdit(), "main");
    ASSERT_TRUE(filter->clearButton()->isVisible());
    const QPoint onClear = filter->clearButton()->geometry().center();
    EXPECT_EQ(claimOver(filter, onClear).cursor, Qt::ArrowCursor);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, filter->mapTo(window, onClear));
    EXPECT_TRUE(filter->text().isEmpty()) << "the clear button took the click through the claim";

    // An image file: the hand over its picture (a click opens it), the
    // arrow beside it.
    QTest::mouseClick(outline()->viewport(), Qt::LeftButton, {}, centreOf("picture.png"));
    ASSERT_TRUE(runUntil([&] { return model->activePane()->openedURL() == image && model->activePane()->isBinary(); }));
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    EditorColumn *column = content->detail()->column(model->activePane()->id);
    ASSERT_TRUE(column);
    BinaryFileView *file = nullptr;
    ASSERT_TRUE(runUntil([&] { return (file = findChildOfType<BinaryFileView>(column)) && file->imageDecoded(); }));
    EXPECT_EQ(claimOver(file, file->pictureRect().center().toPoint()).cursor, Qt::PointingHandCursor);
    EXPECT_EQ(claimOver(file, QPoint(2, 2)).cursor, Qt::ArrowCursor);
}

} // namespace
} // namespace tamb::shell
