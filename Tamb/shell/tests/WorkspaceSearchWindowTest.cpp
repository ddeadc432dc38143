// Find in workspace in a real window: Ctrl+Shift+F shows the sidebar's
// Search mode with the query field focused; typing finds the string across
// the folder and in an unsaved buffer; a click on a match opens the file
// with the caret on the match's line. By keys alone: Tab takes the keyboard
// into the results, whose selected match shows it, ↑ and ↓ move the
// selection, Return opens the match with the keyboard in the editor at it,
// Escape goes back to the query.

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"
#include "shell/tests/ActiveEditor.h"
#include "WindowDrag.h"

#include "editor/model/EditorTextSnapshot.h"
#include "shell/MenuBarView.h"
#include "window/view/tabs/TabBarView.h"
#include "workspace-tools/search/SearchMatchDrag.h"
#include "workspace-tools/search/WorkspaceSearchState.h"
#include "workspace-tools/search/view/SearchResultsView.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct SearchWindow : EditorWindowFixture, KeysToFocusWindow {
    SearchWindow() : EditorWindowFixture("wsearchwindow")
    {
        const std::string project = folder + "/project";
        std::filesystem::create_directories(project + "/src");
        std::ofstream(project + "/src/alpha.c") << "int x;\nint needle = 1;\n";
        std::ofstream(project + "/src/gamma.c") << "nothing here\n";
    }
    AppModel &model() const { return *window->model(); }
    SearchResultsView *panel() const
    {
        return dynamic_cast<SearchResultsView *>(window->findChild<QWidget *>(QStringLiteral("searchResults")));
    }
    WorkspaceSearchState &search() const { return *std::dynamic_pointer_cast<WorkspaceSearchState>(model().features.workspaceSearch); }
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto &file : search().results()) names.push_back(file.url.substr(folder.size() + 9)); // after "/project/"
        return names;
    }
    // Whether the window comes to show `path` with the caret on `line`.
    bool opensAt(const std::string &path, int64_t line) const
    {
        return runUntil([&] {
            auto shown = model().activeDocumentPane();
            return shown && shown->openedURL() == path && caretLine() == line;
        });
    }
    // The project's window, its folder read, with no tab yet.
    void openEmptyProjectWindow()
    {
        ASSERT_NO_FATAL_FAILURE(openProjectWindow());
        ASSERT_TRUE(runUntil([&] { return window->model()->root() != nullptr; }));
        ASSERT_TRUE(window->model()->activePane()->tabs().empty()) << "the window starts with no tab";
    }
    // Ctrl+Shift+F, "needle" and Return, then Tab into the results, which
    // list alpha.c alone.
    void searchNeedleIntoTheResults()
    {
        press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] { return panel() && panel()->queryField()->hasFocus(); })) << keyboardHolder();
        type("needle");
        press(Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return files() == std::vector<std::string>{"src/alpha.c"} && !search().showSpinner(); }))
            << ::testing::PrintToString(files());
        press(Qt::Key_Tab);
        ASSERT_TRUE(runUntil([&] { return panel()->list()->hasFocus(); })) << "Tab went to " << keyboardHolder();
    }
    // alpha.c open at the match's line in a new tab whose editor holds the
    // keyboard: a typed word lands at the match.
    void expectTheMatchOpenWithTheKeyboard()
    {
        ASSERT_TRUE(opensAt(folder + "/project/src/alpha.c", 2)) << "the match opened";
        NativeEditorView *opened = nullptr;
        ASSERT_TRUE(runUntil([&] { return (opened = activeEditorWithTheKeyboard(*window)) != nullptr; }))
            << "the editor has the keyboard, not " << keyboardHolder();
        type("pin");
        EXPECT_TRUE(runUntil([&] { return opened->textView()->textStorage()->string() == u"int x;\nint pin = 1;\n"; }))
            << utf8FromUtf16(opened->textView()->textStorage()->string());
    }
};

TEST_F(SearchWindow, CtrlShiftFFindsAcrossTheFolderAndInUnsavedBuffers)
{
    openEditorWindow("notes.txt", "first\nsecond\n");
    // An unsaved buffer: the word is typed into notes.txt, not saved.
    QTest::keyClicks(editor->textView(), "needle ");
    ASSERT_TRUE(runUntil([&] { return model().tabIsDirty(*model().panesAndTabs().activeTab()); }));
    // The editor holds the typed text; finding in it reads the editor's
    // snapshot on the search's worker, never written out here.
    const auto typedInto = model().activeDocumentPane();
    ASSERT_TRUE(typedInto && typedInto->isTextUnwritten());
    const size_t writeOuts = typedInto->textWriteOuts();

    window->menuBarView()->validateAll();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return panel() && panel()->isVisible() && panel()->queryField()->hasFocus(); }));
    EXPECT_EQ(model().sidebarMode(), SidebarMode::Search);
    QTest::keyClicks(panel()->queryField(), "needle");
    ASSERT_TRUE(runUntil([&] { return files() == std::vector<std::string>{"notes.txt", "src/alpha.c"}; }))
        << "the disk file and the unsaved buffer";
    EXPECT_EQ(panel()->statusLabel()->text(), QStringLiteral("2 results in 2 files"));
    EXPECT_EQ(typedInto->textWriteOuts(), writeOuts);

    // A click on alpha.c's match opens it at the match's line.
    const auto rows = panel()->list()->rows();
    size_t alphaMatch = rows.size();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].match && rows[i].file->url.ends_with("alpha.c")) alphaMatch = i;
    ASSERT_LT(alphaMatch, rows.size());
    const QRect row(0, int(alphaMatch) * SearchResultsList::rowHeight + 4, panel()->list()->viewport()->width(), 10);
    QTest::mouseClick(panel()->list()->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    ASSERT_TRUE(opensAt(folder + "/project/src/alpha.c", 2));
}

// With no window manager X leaves the keyboard on the screen when a window
// closes and gives the keys to the window under the pointer, which Qt then
// counts inactive. Ctrl+Shift+F still takes the keyboard into the search
// field, and what is typed next lands there, not in the open document.
TEST_F(SearchWindow, CtrlShiftFReachesTheSearchFieldWhileNoWindowIsActive)
{
    openEditorWindow("notes.txt", "first\n");
    ApplicationKeysFilter keys{delegate};
    ASSERT_TRUE(activeEditorWithTheKeyboard(*window)) << keyboardHolder();
    QWindow *underPointer = window->windowHandle();
    QApplication::setActiveWindow(nullptr);
    ASSERT_TRUE(runUntil([] { return !QApplication::activeWindow(); })) << "no window is active";
    QTest::keyClick(underPointer, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return panel() && panel()->isVisible() && panel()->queryField()->hasFocus(); })) << keyboardHolder();
    for (char c : std::string("zq")) QTest::keyClick(underPointer, c);
    EXPECT_TRUE(runUntil([&] { return panel()->queryField()->text() == QStringLiteral("zq"); })) << panel()->queryField()->text().toStdString();
    EXPECT_EQ(editor->textView()->textStorage()->string(), u"first\n") << "nothing was typed into the document";
}

// A word typed into README.md and found there unsaved; the user looks at
// the other tab and comes back, takes the word out (leaving the saved text,
// or typing another word) and presses Ctrl+S: the results drop README.md at
// once, with no new search and nothing asking for one.
struct SearchSaveWindow : SearchWindow, ::testing::WithParamInterface<const char *> {};

TEST_P(SearchSaveWindow, ASaveThatTakesAMatchOutDropsItAfterATabSwitch)
{
    const std::string typedAfter = GetParam();
    openEditorWindow("README.md", "# Read me\n");
    const std::shared_ptr<EditorTab> readme = pane->activeTab();
    const std::shared_ptr<EditorTab> other = openInNewTab("other.txt", pane, "other\n");
    ASSERT_TRUE(other);
    clickTab(readme);
    ASSERT_TRUE(runUntil([&] {
        editor = dynamic_cast<NativeEditorView *>(column->contentView());
        return editor && editor->textView() && editor->textView()->hasFocus() && !editor->coordinator().initialRestorePending &&
               utf8FromUtf16(editor->textView()->textStorage()->string()) == "# Read me\n";
    }));
    QTest::keyClick(editor->textView(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(editor->textView(), "needle");
    ASSERT_TRUE(runUntil([&] { return model().tabIsDirty(*readme); }));

    window->menuBarView()->validateAll();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return panel() && panel()->isVisible() && panel()->queryField()->hasFocus(); }));
    QTest::keyClicks(panel()->queryField(), "needle");
    ASSERT_TRUE(runUntil([&] { return files() == std::vector<std::string>{"README.md", "src/alpha.c"}; }))
        << ::testing::PrintToString(files());
    ASSERT_TRUE(runUntil([&] { return !search().isSearching(); }));
    const int runs = search().fullRunCount();

    // To the other tab and back.
    clickTab(other);
    clickTab(readme);
    ASSERT_TRUE(runUntil([&] {
        editor = dynamic_cast<NativeEditorView *>(column->contentView());
        return editor && editor->textView() && editor->textView()->hasFocus() &&
               utf8FromUtf16(editor->textView()->textStorage()->string()) == "# Read me\nneedle";
    })) << "the editor has README.md and the keyboard back";
    // The word taken out, maybe another typed, and Ctrl+S.
    QTest::keyClick(editor->textView(), Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < 6; ++i) QTest::keyClick(editor->textView(), Qt::Key_Backspace);
    QTest::keyClicks(editor->textView(), QString::fromStdString(typedAfter));
    QTest::keyClick(editor->textView(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(savesLanded());
    ASSERT_TRUE(runUntil([&] { return !model().tabIsDirty(*readme); }));
    std::ifstream saved(folder + "/project/README.md");
    ASSERT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "# Read me\n" + typedAfter);
    EXPECT_TRUE(runUntil([&] { return files() == std::vector<std::string>{"src/alpha.c"}; })) << ::testing::PrintToString(files());
    EXPECT_TRUE(runUntil([&] { return panel()->statusLabel()->text() == QStringLiteral("1 result in 1 file"); }))
        << panel()->statusLabel()->text().toStdString();
    EXPECT_FALSE(search().resultsAreStale()) << "nothing asks to search again";
    EXPECT_EQ(search().fullRunCount(), runs) << "no new search";
}

INSTANTIATE_TEST_SUITE_P(Edits, SearchSaveWindow, ::testing::Values("", "thread"), [](const auto &info) {
    return std::string(*info.param ? "AnotherWordWritten" : "BackToTheSavedText");
});

// A word so common that the search stops at its cap: Return in the query
// field searches again, and every time the same files and the same count
// show, the first files in path order.
TEST_F(SearchWindow, ACappedSearchShowsTheSameFilesAndCountEveryTime)
{
    // 1,200 files of 3 matching lines each in 12 folders: the cap (2,000
    // lines) stops the search about half way.
    const std::string project = folder + "/project";
    for (int dir = 0; dir < 12; ++dir) {
        const std::string sub = project + "/many/d" + std::to_string(dir);
        std::filesystem::create_directories(sub);
        for (int file = 0; file < 100; ++file) {
            std::ofstream out(sub + "/f" + std::to_string(1000 + file) + ".txt");
            for (int line = 0; line < 3; ++line) out << "the line " << line << " of the file\n" << "filler\n";
        }
    }
    openEditorWindow("notes.txt", "first\n");
    window->menuBarView()->validateAll();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return panel() && panel()->isVisible() && panel()->queryField()->hasFocus(); }));
    QTest::keyClicks(panel()->queryField(), "the");
    std::optional<std::vector<std::string>> firstFiles;
    QString firstStatus;
    for (int round = 0; round < 4; ++round) {
        if (round > 0) QTest::keyClick(panel()->queryField(), Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return search().capped() && !search().isSearching() && !search().results().empty(); }, std::chrono::seconds(30)))
            << "round " << round;
        const QString status = panel()->statusLabel()->text();
        // The first files in path order, each whole, up to the file that
        // reached the cap: 667 files of 3 lines.
        EXPECT_EQ(status, QStringLiteral("2001+ results in 667 files")) << "round " << round;
        if (!firstFiles) {
            firstFiles = files();
            firstStatus = status;
            EXPECT_EQ(firstFiles->front(), "many/d0/f1000.txt");
            EXPECT_EQ(firstFiles->back(), "many/d4/f1066.txt");
            continue;
        }
        EXPECT_EQ(status, firstStatus) << "round " << round;
        EXPECT_EQ(files(), *firstFiles) << "round " << round;
    }
}

// The results by keys alone, each key pressed where the keyboard is.
TEST_F(SearchWindow, TheResultsAreWalkedOpenedAndLeftByKeys)
{
    std::ofstream(folder + "/project/src/beta.c") << "needle();\nint y;\nint z = needle + 2;\n";
    openEditorWindow("notes.txt", "first\n");
    ApplicationKeysFilter keys{delegate};
    const auto holder = [] {
        QWidget *focus = QApplication::focusWidget();
        return focus ? focus->objectName().toStdString() + " (" + focus->metaObject()->className() + ")" : std::string("nothing");
    };
    press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return panel() && panel()->queryField()->hasFocus(); })) << holder();
    type("needle");
    press(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return files() == std::vector<std::string>{"src/alpha.c", "src/beta.c"} && !search().showSpinner(); }))
        << ::testing::PrintToString(files());
    SearchResultsList *list = panel()->list();
    // The selected match as the list draws it, and the match itself.
    const auto picture = [&] { return list->viewport()->grab().toImage(); };
    const auto selectedLine = [&]() -> std::string {
        if (list->selected().size() != 1) return "(" + std::to_string(list->selected().size()) + " selected)";
        const auto &key = *list->selected().begin();
        return key.url.substr(key.url.rfind('/') + 1) + ":" + std::to_string(key.line);
    };
    ASSERT_TRUE(list->selected().empty());
    const QImage before = picture();

    // Tab: the list has the keyboard, its first match selected and ringed.
    press(Qt::Key_Tab);
    ASSERT_TRUE(runUntil([&] { return list->hasFocus(); })) << "Tab went to " << holder();
    EXPECT_EQ(selectedLine(), "alpha.c:2");
    EXPECT_TRUE(picture() != before) << "the list shows that it has the keyboard";
    // ↓ walks the matches past the next file's heading; ↑ comes back.
    const QImage first = picture();
    press(Qt::Key_Down);
    EXPECT_EQ(selectedLine(), "beta.c:1");
    EXPECT_TRUE(picture() != first) << "the selection moved on screen";
    press(Qt::Key_Down);
    EXPECT_EQ(selectedLine(), "beta.c:3");
    press(Qt::Key_Down);
    EXPECT_EQ(selectedLine(), "beta.c:3") << "the last match stays selected";
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    EXPECT_EQ(selectedLine(), "alpha.c:2");
    EXPECT_EQ(model().activeDocumentPane()->openedURL(), folder + "/project/notes.txt") << "the arrows opened nothing";
    press(Qt::Key_Down);
    press(Qt::Key_Down);

    // Return: beta.c open at line 3 with the keyboard in its editor, the
    // match selected, so a typed word replaces it.
    press(Qt::Key_Return);
    ASSERT_TRUE(opensAt(folder + "/project/src/beta.c", 3)) << "the match opened";
    NativeEditorView *opened = nullptr;
    ASSERT_TRUE(runUntil([&] {
        opened = dynamic_cast<NativeEditorView *>(activeColumnOf(*window)->contentView());
        return opened && opened->textView() && opened->textView()->hasFocus();
    })) << "the editor has the keyboard, not " << holder();
    type("pin");
    EXPECT_TRUE(runUntil([&] { return opened->textView()->textStorage()->string() == u"needle();\nint y;\nint z = pin + 2;\n"; }))
        << utf8FromUtf16(opened->textView()->textStorage()->string());

    // Back in the results, Escape goes to the query, whose text a typed
    // word replaces.
    press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return panel() && panel()->queryField()->hasFocus(); })) << holder();
    press(Qt::Key_Tab);
    ASSERT_TRUE(runUntil([&] { return panel()->list()->hasFocus(); })) << holder();
    press(Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return panel()->queryField()->hasFocus(); })) << "Escape went to " << holder();
    type("int");
    EXPECT_EQ(panel()->queryField()->text(), QStringLiteral("int"));
}

// A window on the folder with no tab yet: Return on a match opens its file
// in a new tab, and the keyboard goes on into that tab's editor, made by
// the opening, so the next typed word lands in the file at the match.
TEST_F(SearchWindow, AMatchOpenedIntoAWindowWithNoTabTakesTheKeyboardIntoItsEditor)
{
    ASSERT_NO_FATAL_FAILURE(openEmptyProjectWindow());
    ApplicationKeysFilter keys{delegate};
    ASSERT_NO_FATAL_FAILURE(searchNeedleIntoTheResults());
    press(Qt::Key_Return);
    ASSERT_NO_FATAL_FAILURE(expectTheMatchOpenWithTheKeyboard());
    EXPECT_TRUE(panel()->queryField()->text() == QStringLiteral("needle")) << "nothing typed went to the search";
}

// A match dragged from the results onto the editor area of a window with no
// tab: its file opens at the match, and the keyboard, which was in the
// results, goes with it, as it goes with a file dropped there.
TEST_F(SearchWindow, AMatchDroppedOnAWindowWithNoTabOpensAtItsLineWithTheKeyboard)
{
    ASSERT_NO_FATAL_FAILURE(openEmptyProjectWindow());
    ApplicationKeysFilter keys{delegate};
    ASSERT_NO_FATAL_FAILURE(searchNeedleIntoTheResults());
    // What the results list puts on the drag of the match's row.
    const SearchFileResult &file = search().results().front();
    ASSERT_FALSE(file.matches.empty());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.url))});
    data.setData(QString::fromLatin1(SearchMatchDrag::pasteboardType.data(), qsizetype(SearchMatchDrag::pasteboardType.size())),
                 QByteArray::fromStdString(SearchMatchDrag::of(file, file.matches.front()).encode()));
    EditorColumn *column = activeColumnOf(*window);
    ASSERT_TRUE(column);
    const QPoint middle = column->mapTo(window, QPoint(column->width() / 2, column->height() / 2));
    WindowDrag drag{window, nullptr};
    ASSERT_TRUE(drag.drag(data, {middle - QPoint(40, 0), middle, middle + QPoint(4, 4)}, true)) << "the pane refused the drop";
    ASSERT_NO_FATAL_FAILURE(expectTheMatchOpenWithTheKeyboard());
}

} // namespace
} // namespace tamb::shell
