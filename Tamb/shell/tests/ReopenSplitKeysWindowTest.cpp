// Where the keyboard and a document's text end up after the commands that
// bring a tab back, make a pane or open a file, in a real window
// (offscreen, with the application's content and key handling): Reopen
// Closed Tab (Ctrl+Shift+T) of one of a split file's copies while the other
// copy goes on being edited, Split Editor Right (Ctrl+\) of an untitled
// document (and the empty pane it leaves) and of a chat, Reopen Closed Tab
// while a terminal holds the keys and of a diff whose file no longer
// differs while another pane holds them, a file picked in the tree while the
// tab in front holds the only copy of a file deleted outside, and the
// question a click on the close button of an edited tab in another pane
// asks, and the text shown behind a tab closed from the title of a pane
// not the active one, of a file changed outside meanwhile.

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"
#include "WindowTestGit.h"

#include "assistant/ui/composer/view/ComposerTextView.h"
#include "foundation/PathComponents.h"
#include "foundation/testing/TestNames.h"
#include "git/diff/DiffComparison.h"
#include "git/diff/view/DiffBodyView.h"
#include "git/diff/view/DiffPaneView.h"
#include "assistant/ui/composer/view/ComposerView.h"
#include "shell/MenuBarView.h"
#include "shell/WindowChats.h"
#include "sidebar/view/FileOutlineView.h"
#include "sidebar/view/FileTreeView.h"
#include "sidebar/view/SidebarPane.h"
#include "terminal/TerminalSession.h"
#include "window/view/root/SidebarView.h"
#include "window/view/chrome/TitleBandView.h"
#include "window/view/titles/PaneTitleView.h"
#include "terminal/TerminalTab.h"
#include "workspace-tools/FileNode.h"
#include "workspace-tools/quick-open/QuickOpenState.h"

#include <QtWidgets/QLabel>

#include <functional>
#include <optional>
#include <tuple>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// Ends a shell a test started, however the test ends.
struct EndShell {
    std::shared_ptr<TerminalSession> session;
    ~EndShell()
    {
        if (session) session->terminate();
    }
};

struct ReopenSplitWindow : EditorWindowFixture {
    ApplicationKeysFilter keyFilter{delegate};

    ReopenSplitWindow() : EditorWindowFixture("reopen-split") {}

    AppModel &model() const { return *window->model(); }
    void type(const char *text) const
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "nothing holds the keyboard to type into";
        QTest::keyClicks(focus, QString::fromUtf8(text));
    }
    // The editor a pane shows its document in, once it does.
    NativeEditorView *editorOf(const std::shared_ptr<EditorPane> &of) const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *shown = content && of ? content->detail()->column(of->id) : nullptr;
        auto *view = shown ? dynamic_cast<NativeEditorView *>(shown->contentView()) : nullptr;
        return view && view->textView() && view->coordinator().showsPaneDocument() ? view : nullptr;
    }
    std::string textOf(const std::shared_ptr<EditorPane> &of) const
    {
        NativeEditorView *shown = editorOf(of);
        return shown ? utf8FromUtf16(shown->textView()->textStorage()->string()) : std::string("<no editor>");
    }
    bool hasKeyboard(const std::shared_ptr<EditorPane> &of) const
    {
        NativeEditorView *shown = editorOf(of);
        return shown && QApplication::focusWidget() == shown->textView();
    }
    // The chat a pane shows, once its screen stands.
    AssistantChatView *chatOf(const std::shared_ptr<EditorPane> &of) const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *shown = content && of ? content->detail()->column(of->id) : nullptr;
        return shown ? dynamic_cast<AssistantChatView *>(shown->contentView()) : nullptr;
    }
    bool chatHasKeyboard(const std::shared_ptr<EditorPane> &of) const
    {
        AssistantChatView *screen = chatOf(of);
        QWidget *focus = QApplication::focusWidget();
        return screen && focus && screen->isAncestorOf(focus) && focus->isVisible();
    }
    // A visible widget of `of`, which shows no tab, holds the keyboard.
    bool emptyPaneHasKeyboard(const std::shared_ptr<EditorPane> &of) const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *shown = content && of ? content->detail()->column(of->id) : nullptr;
        QWidget *focus = QApplication::focusWidget();
        return shown && focus && !of->activeTab() && (focus == shown || shown->isAncestorOf(focus)) && focus->isVisible();
    }
    // The terminal `of` shows holds the keyboard.
    bool terminalHasKeyboardIn(const std::shared_ptr<EditorPane> &of) const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *shown = content && of ? content->detail()->column(of->id) : nullptr;
        QWidget *focus = QApplication::focusWidget();
        return shown && shown->contentView() && focus && shown->contentView()->isAncestorOf(focus) && focus->isVisible() &&
               of->activeTab() && of->activeTab()->kind == TabKind::Terminal;
    }
    std::shared_ptr<EditorPane> otherPane(const std::shared_ptr<EditorPane> &than) const
    {
        for (const auto &each : model().panes())
            if (each != than) return each;
        return nullptr;
    }
    // Ctrl+\ on `left`'s file: the new pane, once the copy there has the
    // keyboard (none when it never does).
    std::shared_ptr<EditorPane> splitWithTheKeyboard(const std::shared_ptr<EditorPane> &left) const
    {
        key(Qt::Key_Backslash, Qt::ControlModifier);
        std::shared_ptr<EditorPane> right;
        if (!runUntil([&] { return (right = otherPane(left)) && hasKeyboard(right); })) {
            ADD_FAILURE() << "Ctrl+\\ gave the new pane no keyboard: " << keyboardHolder();
            return nullptr;
        }
        return right;
    }
    // The same, then Ctrl+End in the new copy.
    std::shared_ptr<EditorPane> splitByKeys(const std::shared_ptr<EditorPane> &left) const
    {
        std::shared_ptr<EditorPane> right = splitWithTheKeyboard(left);
        if (right) key(Qt::Key_End, Qt::ControlModifier);
        return right;
    }
    // notes.txt open in a window wired as the application wires each one.
    void openWiredNotes()
    {
        openEditorWindow("notes.txt", "one\n");
        wireWindowModel(window->model(), &defaults);
    }
    // The same, with other.txt in the project beside it.
    void openWiredNotesBesideOther()
    {
        std::filesystem::create_directories(project());
        std::ofstream(project() + "/other.txt") << "other\n";
        openWiredNotes();
    }
    // Ctrl+Alt+C: a new chat in `of`, its composer holding the keyboard.
    void newChatWithTheKeyboard(const std::shared_ptr<EditorPane> &of) const
    {
        key(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(runUntil([&] { return chatHasKeyboard(of); })) << "Ctrl+Alt+C: " << keyboardHolder();
    }
    // A diff of `url` against its last commit opened in `of` (the scene,
    // not the step checked), clicked into once it shows its rows; none
    // when it never shows them.
    DiffPaneView *clickedDiffIn(const std::shared_ptr<EditorPane> &of, const std::string &url) const
    {
        if (!model().diffFiles().openDiff(DiffSpec{url, DiffBase::head()}, of)) return nullptr;
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *shown = content->detail()->column(of->id);
        DiffPaneView *diff = nullptr;
        if (!runUntil([&] {
                diff = dynamic_cast<DiffPaneView *>(shown->contentView());
                return diff && diff->isVisible() && diff->body()->document()->blockCount() > 1;
            }))
            return nullptr;
        QTest::mouseClick(diff->body()->viewport(), Qt::LeftButton, {}, QPoint(60, 8));
        return diff;
    }
    // `holds` comes true, and is still once whatever would take the
    // keyboard back has had its turns (half a second).
    void expectHeldThroughTheTurns(const std::function<bool()> &holds) const
    {
        EXPECT_TRUE(runUntil(holds)) << "the keyboard is in " << keyboardHolder();
        runUntil([] { return false; }, std::chrono::milliseconds(500));
        EXPECT_TRUE(holds()) << "the keyboard went on to " << keyboardHolder();
    }
};

// A file split in two by Ctrl+\, a line typed in the right copy, that copy
// closed by Ctrl+W (the left one still shows the file, so nothing asks),
// more typed in the left one, then Ctrl+Shift+T: the copy comes back with
// the text as the left one holds it now, and the left one keeps it; the
// next key lands in the copy brought back, and both show it.
TEST_F(ReopenSplitWindow, AReopenedCopyOfASplitFileTakesTheOtherCopysNewerText)
{
    openEditorWindow("notes.txt", "one\n");
    const std::shared_ptr<EditorPane> left = pane;
    const std::shared_ptr<EditorPane> right = splitByKeys(left);
    ASSERT_TRUE(right);
    type("mine");
    ASSERT_TRUE(runUntil([&] { return textOf(left) == "one\nmine" && textOf(right) == "one\nmine"; })) << textOf(left);

    key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return model().panes().size() == 1 && hasKeyboard(left); }))
        << "Ctrl+W left " << model().panes().size() << " panes, the keyboard in " << keyboardHolder();
    EXPECT_EQ(shownAlert(), nullptr) << "closing one of two copies asked";
    key(Qt::Key_End, Qt::ControlModifier);
    type(" more");
    ASSERT_TRUE(runUntil([&] { return textOf(left) == "one\nmine more"; })) << textOf(left);

    key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    std::shared_ptr<EditorPane> back;
    ASSERT_TRUE(runUntil([&] { return (back = otherPane(left)) && editorOf(back) && hasKeyboard(back); }))
        << "Ctrl+Shift+T brought no copy back with the keyboard (" << model().panes().size() << " panes, the keyboard in "
        << keyboardHolder() << ")";
    EXPECT_TRUE(runUntil([&] { return textOf(back) == "one\nmine more"; })) << "the copy brought back: " << textOf(back);
    // Whatever the copy brought back would overwrite has had its turns.
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(textOf(left), "one\nmine more") << "the copy brought back wiped the newer typing";
    type("!");
    EXPECT_TRUE(runUntil([&] { return textOf(back) == "one\nmine more!" && textOf(left) == "one\nmine more!"; }))
        << textOf(back) << " / " << textOf(left);
}

// A file split in two by Ctrl+\, edited or not in the right copy, and the
// right pane closed by Ctrl+Shift+\, or its copy moved to the left pane by
// Ctrl+Alt+] (which shows the file, with the same edits): the pane left
// holds the file once, in one tab, with the edits; the keyboard is in it
// and Ctrl+S writes them.
struct CloseSplitRow {
    const char *name;
    const char *typed;
    Qt::Key key = Qt::Key_Backslash;
    Qt::KeyboardModifiers modifiers = Qt::ControlModifier | Qt::ShiftModifier;
    friend void PrintTo(const CloseSplitRow &row, std::ostream *out) { *out << row.name; }
};

struct CloseSplitWindow : ReopenSplitWindow, ::testing::WithParamInterface<CloseSplitRow> {};

TEST_P(CloseSplitWindow, TheFileStaysInOneTabOfThePaneLeft)
{
    openEditorWindow("notes.txt", "one\n");
    const std::shared_ptr<EditorPane> left = pane;
    const std::shared_ptr<EditorPane> right = splitByKeys(left);
    ASSERT_TRUE(right);
    const std::string text = std::string("one\n") + GetParam().typed;
    if (*GetParam().typed) type(GetParam().typed);
    ASSERT_TRUE(runUntil([&] { return textOf(left) == text && textOf(right) == text; })) << textOf(left);

    key(GetParam().key, GetParam().modifiers);
    ASSERT_TRUE(runUntil([&] { return model().panes().size() == 1 && hasKeyboard(left); }))
        << "the keys left " << model().panes().size() << " panes, the keyboard in " << keyboardHolder();
    std::vector<std::string> titles;
    for (const auto &tab : left->tabs()) titles.push_back(tab->url ? lastPathComponent(*tab->url) : "untitled");
    EXPECT_EQ(titles, std::vector<std::string>{"notes.txt"}) << "the pane left holds the file more than once";
    EXPECT_EQ(textOf(left), text);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return projectFileText("notes.txt") == text; })) << projectFileText("notes.txt");
    EXPECT_TRUE(runUntil([&] { return !model().documents().hasSavesInFlight(); }));
    EXPECT_EQ(shownAlert(), nullptr) << "closing the pane, moving the tab or saving asked";
}

INSTANTIATE_TEST_SUITE_P(Copies, CloseSplitWindow,
                         ::testing::Values(CloseSplitRow{"EditedInTheSplit", "mine"}, CloseSplitRow{"Clean", ""},
                                           CloseSplitRow{"EditedAndMovedOver", "mine", Qt::Key_BracketRight,
                                                         Qt::ControlModifier | Qt::AltModifier}),
                         [](const auto &info) { return std::string(info.param.name); });

// A file split twice by Ctrl+\ (three copies, the history of its first
// editor shared by the other two), a chat opened in front of the last copy
// (Ctrl+Alt+C), then `tamb other.txt`: the other file opens over the clean
// copy of the first pane, which takes the keyboard, and a word is typed into
// it. Ctrl+Alt+Right into the middle copy, never edited, and Ctrl+Z there:
// nothing of the other file's typing is undone in the copy (the first
// editor's history went on with the other file), which keeps the file's
// text, unedited.
TEST_F(ReopenSplitWindow, UndoInACopyOfASplitFileNeverReachesTheTypingOfAFileOpenedOverAnotherCopy)
{
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/other.txt") << "other\n";
    const std::string text = "one\ntwo\nthree\n";
    openEditorWindow("notes.txt", text);
    wireWindowModel(window->model(), &defaults);
    const std::shared_ptr<EditorPane> first = pane;
    const std::shared_ptr<EditorPane> middle = splitWithTheKeyboard(first);
    ASSERT_TRUE(middle);
    key(Qt::Key_Backslash, Qt::ControlModifier);
    std::shared_ptr<EditorPane> last;
    ASSERT_TRUE(runUntil([&] {
        for (const auto &each : model().panes())
            if (each != first && each != middle) last = each;
        return last && hasKeyboard(last);
    })) << "the second Ctrl+\\ gave the new pane no keyboard: " << keyboardHolder();
    ASSERT_NO_FATAL_FAILURE(newChatWithTheKeyboard(last));

    delegate.router().openURL(project() + "/other.txt");
    ASSERT_TRUE(runUntil([&] { return textOf(first) == "other\n" && hasKeyboard(first); }))
        << "`tamb other.txt`: the first pane shows " << textOf(first) << ", the keyboard in " << keyboardHolder();
    type("typed ");
    ASSERT_TRUE(runUntil([&] { return textOf(first) == "typed other\n"; })) << textOf(first);

    key(Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return hasKeyboard(middle); })) << "Ctrl+Alt+Right: " << keyboardHolder();
    ASSERT_EQ(textOf(middle), text);
    key(Qt::Key_Z, Qt::ControlModifier);
    // Whatever the undo would pass on to the other copies has had its turns.
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(textOf(middle), text) << "Ctrl+Z in the unedited copy";
    EXPECT_FALSE(middle->isDirty()) << "the copy is marked edited";
    EXPECT_EQ(textOf(first), "typed other\n") << "the other file";
    EXPECT_EQ(projectFileText("notes.txt"), text);
}

// A file split by Ctrl+\ (the copy's editor takes the history of the
// first), `tamb other.txt` over the clean copy, other.txt split again, then
// Ctrl+N in the third pane and a few words, and Ctrl+Alt+] moves the
// untitled document into the first pane with the keyboard: Ctrl+Z there
// undoes in the untitled text (the last word typed goes), and other.txt,
// shown in the two other panes, keeps its text, unedited.
TEST_F(ReopenSplitWindow, UndoInAnUntitledDocumentMovedIntoThePaneTheSplitCopyLeftStaysInIt)
{
    const std::string other = "other file with a longer line\n";
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/other.txt") << other;
    openEditorWindow("notes.txt", "one\n");
    wireWindowModel(window->model(), &defaults);
    const std::shared_ptr<EditorPane> first = pane;
    const std::shared_ptr<EditorPane> second = splitWithTheKeyboard(first);
    ASSERT_TRUE(second);
    delegate.router().openURL(project() + "/other.txt");
    ASSERT_TRUE(runUntil([&] { return textOf(second) == other && second->tabs().size() == 1 && hasKeyboard(second); }))
        << "`tamb other.txt`: the second pane shows " << textOf(second) << " in " << second->tabs().size()
        << " tabs, the keyboard in " << keyboardHolder();
    ASSERT_EQ(textOf(first), "one\n");
    key(Qt::Key_Backslash, Qt::ControlModifier);
    std::shared_ptr<EditorPane> third;
    ASSERT_TRUE(runUntil([&] {
        for (const auto &each : model().panes())
            if (each != first && each != second) third = each;
        return third && hasKeyboard(third);
    })) << "the second Ctrl+\\ gave the new pane no keyboard: " << keyboardHolder();
    key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return third->isUntitled() && hasKeyboard(third); })) << "Ctrl+N: " << keyboardHolder();
    type("draft words");
    // The typing has settled (as a user pauses) before the tab moves.
    runUntil([] { return false; }, std::chrono::milliseconds(500));

    key(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return first->isUntitled() && textOf(first) == "draft words" && hasKeyboard(first); }))
        << "Ctrl+Alt+]: the first pane shows " << textOf(first) << ", the keyboard in " << keyboardHolder();
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return textOf(first) == "draft"; })) << "Ctrl+Z in the untitled text: " << textOf(first);
    // Whatever the undo would pass on to another view has had its turns.
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    for (const auto &each : {second, third}) {
        EXPECT_EQ(textOf(each), other) << "Ctrl+Z in the first pane edited other.txt in the " << (each == second ? "second" : "third");
        EXPECT_FALSE(each->isDirty()) << "other.txt is marked edited in the " << (each == second ? "second" : "third");
    }
    EXPECT_EQ(projectFileText("other.txt"), other);
}

// A file in two panes (Ctrl+\), another file, changed since its commit,
// picked in Quick Open in the first pane and shown as its diff (a click on
// Diff in the title), Ctrl+\ there (the new pane takes a copy of the file
// behind the diff), then Ctrl+Alt+] moves that copy on to the pane that
// shows the file already: the copy closes into it, the keyboard is in that
// pane's editor, the active one, not in the first pane's diff, and the tree
// marks that file, not the diff's; the next key lands in the file.
TEST_F(ReopenSplitWindow, ACopyMovedOntoThePaneThatShowsItsFileLeavesTheKeyboardThere)
{
    std::filesystem::create_directories(project());
    for (const char *name : {"notes.txt", "other.txt"}) std::ofstream(project() + "/" + name) << name << "\n";
    commitEverythingFirst(project());
    std::ofstream(project() + "/other.txt") << "other.txt\nchanged\n";
    openEditorWindow("notes.txt", "notes.txt\n");
    wireWindowModel(window->model(), &defaults);
    const std::shared_ptr<EditorPane> first = pane;
    const std::shared_ptr<EditorPane> last = splitWithTheKeyboard(first);
    ASSERT_TRUE(last);
    key(Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return hasKeyboard(first); })) << "Ctrl+Alt+Left: " << keyboardHolder();
    pickInQuickOpen("other.txt");
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(runUntil([&] { return textOf(first) == "other.txt\nchanged\n"; })) << "Quick Open: " << textOf(first);
    ASSERT_TRUE(clickTitleMode(first, DiffFileToggle::Mode::Diff));

    key(Qt::Key_Backslash, Qt::ControlModifier);
    std::shared_ptr<EditorPane> middle;
    ASSERT_TRUE(runUntil([&] {
        for (const auto &each : model().panes())
            if (each != first && each != last) middle = each;
        return middle && textOf(middle) == "notes.txt\n" && hasKeyboard(middle);
    })) << "Ctrl+\\ in the diff: " << (middle ? textOf(middle) : std::string("no new pane")) << ", the keyboard in " << keyboardHolder();
    ASSERT_EQ(model().panes().size(), 3u);
    ASSERT_EQ(model().panes()[1], middle) << "the new pane stands after the first";

    key(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    expectHeldThroughTheTurns([&] { return model().panes().size() == 2 && model().activePane() == last && hasKeyboard(last); });
    EXPECT_EQ(last->tabs().size(), 1u) << "the pane shows the file twice";
    // The tree marks the file in front, not the one the first pane shows.
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    auto *sidebarPane = content ? dynamic_cast<SidebarPane *>(content->sidebar()->modeView()) : nullptr;
    auto *tree = sidebarPane ? dynamic_cast<FileTreeView *>(sidebarPane->content()) : nullptr;
    FileOutlineView *outline = tree ? tree->outline() : nullptr;
    ASSERT_TRUE(outline);
    const std::shared_ptr<FileNode> marked = outline->selectedNode();
    EXPECT_EQ(marked ? marked->url : std::string("nothing"), AppModel::canonicalURL(project() + "/notes.txt")) << "the tree's selected row";
    key(Qt::Key_End, Qt::ControlModifier);
    type("x");
    EXPECT_TRUE(runUntil([&] { return textOf(last) == "notes.txt\nx"; })) << "the next key: " << textOf(last);
}

// Ctrl+N, a word, Ctrl+\: an untitled text has no file for a second view
// to follow, so the new pane is empty; it is the active one and holds the
// keyboard itself (a visible widget of it), so a typed key lands nowhere,
// not in the untitled text of the pane left, and the next Ctrl+N opens its
// new document in the new pane, whose editor then takes the keys.
TEST_F(ReopenSplitWindow, SplittingAnUntitledDocumentGivesTheNewPaneTheKeyboard)
{
    openEditorWindow("notes.txt", "one\n");
    key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return pane->isUntitled() && hasKeyboard(pane); })) << "Ctrl+N: " << keyboardHolder();
    type("draft");
    ASSERT_TRUE(runUntil([&] { return textOf(pane) == "draft"; })) << textOf(pane);
    const size_t tabsBefore = pane->tabs().size();

    key(Qt::Key_Backslash, Qt::ControlModifier);
    std::shared_ptr<EditorPane> added;
    ASSERT_TRUE(runUntil([&] { return (added = otherPane(pane)) != nullptr; })) << "Ctrl+\\ made no pane";
    EXPECT_TRUE(runUntil([&] { return model().activePane() == added && emptyPaneHasKeyboard(added); }))
        << "the new pane " << (model().activePane() == added ? "is" : "is not") << " active, the keyboard in " << keyboardHolder();
    // Whatever would take it back (the editor of the pane left) has had its
    // turns.
    runUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(emptyPaneHasKeyboard(added)) << "the keyboard went on to " << keyboardHolder();
    EXPECT_TRUE(added->tabs().empty()) << "the new pane shows " << added->tabs().size() << " tabs";
    type("x");
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(textOf(pane), "draft") << "the key went to the pane left";
    EXPECT_TRUE(added->tabs().empty() && pane->tabs().size() == tabsBefore) << "a typed key opened a tab";

    key(Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return added->tabs().size() == 1 && added->isUntitled() && hasKeyboard(added); }))
        << "Ctrl+N: the new pane holds " << added->tabs().size() << " tabs, the keyboard in " << keyboardHolder();
    EXPECT_EQ(pane->tabs().size(), tabsBefore) << "Ctrl+N opened its document in the pane left";
    type("y");
    EXPECT_TRUE(runUntil([&] { return textOf(added) == "y"; })) << "the key typed after Ctrl+N: " << textOf(added);
    EXPECT_EQ(textOf(pane), "draft");
}

// The same empty pane beside the untitled text, reached the other ways a
// user turns to a pane: a click into the text of the pane left gives that
// editor the keyboard, a click into the empty pane takes it there (the pane
// is then the active one), Ctrl+Alt+Left and Ctrl+Alt+Right (the previous
// and next pane) take it back and forth; a key typed while the empty pane
// holds it changes no text.
TEST_F(ReopenSplitWindow, AnEmptyPaneTakesTheKeyboardByAClickAndByThePaneKeys)
{
    openEditorWindow("notes.txt", "one\n");
    key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return pane->isUntitled() && hasKeyboard(pane); })) << "Ctrl+N: " << keyboardHolder();
    type("draft");
    key(Qt::Key_Backslash, Qt::ControlModifier);
    std::shared_ptr<EditorPane> added;
    ASSERT_TRUE(runUntil([&] { return (added = otherPane(pane)) && emptyPaneHasKeyboard(added); })) << keyboardHolder();

    ASSERT_TRUE(runUntil([&] { return editorOf(pane) != nullptr; }));
    QTest::mouseClick(editorOf(pane)->textView()->viewport(), Qt::LeftButton, {}, QPoint(200, 8));
    ASSERT_TRUE(runUntil([&] { return model().activePane() == pane && hasKeyboard(pane); })) << keyboardHolder();

    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    EditorColumn *emptyColumn = content->detail()->column(added->id);
    ASSERT_TRUE(emptyColumn);
    // What the pointer finds at the middle of the empty pane.
    const QPoint middle = emptyColumn->mapTo(window, emptyColumn->rect().center());
    QWidget *hit = window->childAt(middle);
    ASSERT_TRUE(hit && (hit == emptyColumn || emptyColumn->isAncestorOf(hit))) << "the middle of the empty pane is not the pane's";
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, middle));
    EXPECT_TRUE(runUntil([&] { return model().activePane() == added && emptyPaneHasKeyboard(added); }))
        << "a click into the empty pane: " << (model().activePane() == added ? "active" : "not active") << ", the keyboard in "
        << keyboardHolder();
    type("x");
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(textOf(pane), "draft") << "the key went to the pane left";

    key(Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(runUntil([&] { return model().activePane() == pane && hasKeyboard(pane); })) << "Ctrl+Alt+Left: " << keyboardHolder();
    key(Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(runUntil([&] { return model().activePane() == added && emptyPaneHasKeyboard(added); }))
        << "Ctrl+Alt+Right: " << keyboardHolder();
    type("z");
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(textOf(pane), "draft") << "the key went to the pane left";
    EXPECT_TRUE(added->tabs().empty());
}

// The empty pane a split of an untitled document leaves, with the keyboard,
// then a file picked in Quick Open (Ctrl+T, its name, Return): the file
// opens in the empty pane, whose editor takes the keyboard (the pane held it
// as the list showed, and has it back as the list goes), so the next key
// lands in the file.
TEST_F(ReopenSplitWindow, AFilePickedInQuickOpenFromAnEmptyPaneTakesTheKeyboardThere)
{
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/other.txt") << "other\n";
    openEditorWindow("notes.txt", "one\n");
    key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return pane->isUntitled() && hasKeyboard(pane); })) << "Ctrl+N: " << keyboardHolder();
    key(Qt::Key_Backslash, Qt::ControlModifier);
    std::shared_ptr<EditorPane> added;
    ASSERT_TRUE(runUntil([&] { return (added = otherPane(pane)) && emptyPaneHasKeyboard(added); })) << keyboardHolder();

    pickInQuickOpen("other.txt");
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(runUntil([&] { return textOf(added) == "other\n" && model().activePane() == added && hasKeyboard(added); }))
        << "Quick Open: the new pane shows " << textOf(added) << ", the keyboard in " << keyboardHolder();
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    type("x");
    EXPECT_TRUE(runUntil([&] { return textOf(added) == "xother\n" || textOf(added) == "other\nx"; })) << textOf(added);
    EXPECT_TRUE(pane->isUntitled());
}

// A chat in front of the right pane of a split file, its composer with the
// keyboard, then Ctrl+\: the new pane shows a new chat, and its composer
// takes the keyboard, not the editor of the file in the left pane.
TEST_F(ReopenSplitWindow, SplittingAChatGivesTheNewChatTheKeyboard)
{
    openWiredNotes();
    // Room for three panes side by side.
    window->resize(1500, 700);
    const std::shared_ptr<EditorPane> left = pane;
    std::shared_ptr<EditorPane> right = splitWithTheKeyboard(left);
    ASSERT_TRUE(right);
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    const auto chatHasKeyboard = [&](const std::shared_ptr<EditorPane> &of) {
        EditorColumn *shown = content->detail()->column(of->id);
        auto *screen = shown ? dynamic_cast<AssistantChatView *>(shown->contentView()) : nullptr;
        QWidget *focus = QApplication::focusWidget();
        return screen && focus && screen->isAncestorOf(focus) && focus->isVisible();
    };
    key(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return right->activeTab() && right->activeTab()->kind == TabKind::Assistant && chatHasKeyboard(right); }))
        << "Ctrl+Alt+C: " << keyboardHolder();

    key(Qt::Key_Backslash, Qt::ControlModifier);
    std::shared_ptr<EditorPane> added;
    ASSERT_TRUE(runUntil([&] {
        for (const auto &each : model().panes())
            if (each != left && each != right) added = each;
        return added && added->activeTab() && added->activeTab()->kind == TabKind::Assistant;
    })) << "Ctrl+\\ made no pane with a chat";
    EXPECT_TRUE(runUntil([&] { return chatHasKeyboard(added); })) << "the keyboard is in " << keyboardHolder();
    // Whatever would take it back has had its turns.
    runUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(chatHasKeyboard(added)) << "the keyboard went on to " << keyboardHolder();
    EXPECT_FALSE(hasKeyboard(left)) << "the file's editor in the pane left took the keyboard";
}

// A file with a chat tab beside it in the only pane, the file in front with
// the keyboard, then Move Tab to Next Editor Pane (Ctrl+Alt+]): the file
// moves to a new pane, which is the active one with the keyboard in the
// file's editor; the chat shown in the pane left does not take the keyboard
// into its composer as it shows, and the next key lands in the file.
TEST_F(ReopenSplitWindow, AMovedTabKeepsTheKeyboardFromTheChatShownInItsPlace)
{
    openWiredNotes();
    const std::shared_ptr<EditorPane> left = pane;
    const std::shared_ptr<EditorTab> file = pane->activeTab();
    key(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return left->activeTab() && left->activeTab()->kind == TabKind::Assistant && !hasKeyboard(left); }))
        << "Ctrl+Alt+C: " << keyboardHolder();
    key(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return left->activeTab() == file && hasKeyboard(left); })) << "Ctrl+Tab: " << keyboardHolder();

    key(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    // Pass by pass through the move's turns: at no pass does the chat shown
    // in the pane left hold the keyboard, where a letter typed at once (a
    // fast hand, a busy machine) would go into its composer.
    std::string chatTook;
    tamb::testing::runPassesUntil([&] {
        if (chatTook.empty() && chatHasKeyboard(left)) {
            chatTook = keyboardHolder();
            type("x");
        }
        return false;
    }, std::chrono::milliseconds(600));
    EXPECT_EQ(chatTook, "") << "the chat left behind took the keyboard as it showed";
    std::shared_ptr<EditorPane> target;
    ASSERT_TRUE(runUntil([&] { return (target = model().panesAndTabs().paneContaining(*file)) && target != left; })) << "the file did not move";
    // Whatever would take it back (the chat's composer as it shows) has had
    // its turns.
    expectHeldThroughTheTurns([&] { return model().activePane() == target && hasKeyboard(target); });
    if (chatTook.empty()) type("x");
    EXPECT_TRUE(runUntil([&] { return textOf(target) == "xone\n" || textOf(target) == "one\nx"; })) << textOf(target);
}

// Two chats in the only pane (Ctrl+Alt+C twice), then Move Tab to Next
// Editor Pane (Ctrl+Alt+]) right behind the pass in which a composer took
// the keyboard, before it has told its chat so (a fast hand, a busy
// machine): the first chat's composer, the second Ctrl+Alt+C and the move
// coming before its news and before the second chat's composer is given
// the keyboard it asked for; or the moved chat's own composer, its screen in
// the pane left hidden by the move. The chat moves to a new pane, the active
// one, with the keyboard in its composer: no news served a turn late (of a
// keyboard the composer no longer holds, from a screen whose tab has moved
// on) makes the pane left the active one again or hands the keyboard to the
// chat shown there, and the next keys land in the moved chat's draft.
enum class LateNews { OfTheChatBehind, OfTheMovedChat };
void PrintTo(LateNews news, std::ostream *out) { *out << (news == LateNews::OfTheChatBehind ? "of the chat behind" : "of the moved chat"); }

struct MovedChatWindow : ReopenSplitWindow, ::testing::WithParamInterface<LateNews> {};

TEST_P(MovedChatWindow, AChatMovedAwayFromAChatBehindItKeepsTheKeyboard)
{
    using tamb::testing::runPassesUntil;
    const bool behindLate = GetParam() == LateNews::OfTheChatBehind;
    openWiredNotes();
    const std::shared_ptr<EditorPane> left = pane;
    const auto composerTold = [&] { return chatOf(left) && chatOf(left)->state()->composerFocus().hasFocus; };
    key(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    std::shared_ptr<EditorTab> behind;
    // The pass in which the first chat's composer takes the keyboard, or
    // the turn after, in which it tells its chat so.
    const auto firstHasKeyboard = [&] {
        behind = left->activeTab();
        return behind && behind->kind == TabKind::Assistant && chatHasKeyboard(left) && (behindLate || composerTold());
    };
    ASSERT_TRUE(behindLate ? runPassesUntil(firstHasKeyboard) : runUntil(firstHasKeyboard)) << "Ctrl+Alt+C: " << keyboardHolder();
    key(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    std::shared_ptr<EditorTab> moved;
    // The pass that shows the second chat's screen, its composer still
    // without the keyboard; or the one in which its composer takes it.
    ASSERT_TRUE(runPassesUntil([&] {
        moved = left->activeTab();
        AssistantChatView *shown = chatOf(left);
        return moved && moved != behind && moved->kind == TabKind::Assistant && shown &&
               shown->state() == WindowChat::stateOf(moved->assistantState.get()) && (behindLate || chatHasKeyboard(left));
    })) << "Ctrl+Alt+C again: " << keyboardHolder();
    ASSERT_FALSE(composerTold()) << "the second chat's composer told of its keyboard in the pass that gave it: no news is left to come late";

    key(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    std::shared_ptr<EditorPane> target;
    ASSERT_TRUE(runUntil([&] { return (target = model().panesAndTabs().paneContaining(*moved)) && target != left; })) << "the chat did not move";
    // Whatever would take it back (the chat shown in its place, as its
    // screen stands) has its turns.
    expectHeldThroughTheTurns([&] { return model().activePane() == target && chatHasKeyboard(target); });
    type("typed");
    ASSERT_TRUE(chatOf(target) && chatOf(left));
    EXPECT_TRUE(runUntil([&] { return chatOf(target)->state()->draft() == "typed"; })) << chatOf(target)->state()->draft();
    EXPECT_EQ(chatOf(left)->state()->draft(), "") << "the keys went to the chat left behind";
}

INSTANTIATE_TEST_SUITE_P(ComposerNews, MovedChatWindow, ::testing::Values(LateNews::OfTheChatBehind, LateNews::OfTheMovedChat),
                         (tamb::testing::ByValueName<LateNews>{{{LateNews::OfTheChatBehind, "OfTheChatBehind"},
                                                                 {LateNews::OfTheMovedChat, "OfTheMovedChat"}}}));

// A file and a chat in the only pane, another file picked in Quick Open in
// front of them, moved to a new pane by Ctrl+Alt+] (it keeps the keyboard;
// the chat shows in the pane left, without taking it), then a click on a
// part of that pane that takes no keyboard itself (the words of the chat's
// empty screen, the space below them, the strip between the tab bar and the
// chat): the chat's pane is the active one and its composer has the
// keyboard, so the next key lands in its draft and not in the file.
TEST_F(ReopenSplitWindow, AClickOnAPartOfAChatsPaneThatTakesNoKeyboardGivesTheChatTheKeyboard)
{
    openWiredNotesBesideOther();
    window->resize(1040, 640);
    const std::shared_ptr<EditorPane> left = pane;
    ASSERT_NO_FATAL_FAILURE(newChatWithTheKeyboard(left));
    pickInQuickOpen("other.txt");
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(runUntil([&] { return textOf(left) == "other\n" && hasKeyboard(left); })) << "Quick Open: " << keyboardHolder();
    key(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    std::shared_ptr<EditorPane> right;
    ASSERT_TRUE(runUntil([&] { return (right = otherPane(left)) && textOf(right) == "other\n" && hasKeyboard(right); }))
        << "Ctrl+Alt+]: " << keyboardHolder();
    ASSERT_TRUE(runUntil([&] { return chatOf(left) != nullptr; })) << "the chat shows in the pane left";
    runUntil([] { return false; }, std::chrono::milliseconds(300));

    // Its words (the title, the line under it) and the space below them.
    QWidget *empty = chatOf(left)->findChild<QWidget *>(QStringLiteral("chatEmptyState"));
    ASSERT_TRUE(empty && empty->isVisible()) << "the new chat shows no empty state";
    std::vector<QWidget *> parts;
    for (QLabel *words : empty->findChildren<QLabel *>())
        if (words->isVisible() && !words->text().isEmpty()) parts.push_back(words);
    ASSERT_EQ(parts.size(), 2u) << "the empty state's title and the line under it";
    parts.push_back(empty);
    // And the pane's own strip between its tab bar and the chat.
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    EditorColumn *column = content->detail()->column(left->id);
    parts.push_back(column);
    for (QWidget *part : parts) {
        const QString named = part == empty ? QStringLiteral("the space below its words")
                              : part == column ? QStringLiteral("the strip under the tab bar")
                                               : static_cast<QLabel *>(part)->text();
        const QPoint inside = part == empty    ? part->mapTo(window, QPoint(part->width() / 2, part->height() * 3 / 4))
                              : part == column ? column->tabBar()->mapTo(window, QPoint(column->tabBar()->width() / 2, column->tabBar()->height() + 3))
                                               : part->mapTo(window, part->rect().center());
        QWidget *under = window->childAt(inside);
        ASSERT_EQ(under, part) << named.toStdString() << " is not where the pointer finds it";
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window, inside));
        EXPECT_TRUE(runUntil([&] { return model().activePane() == left && chatHasKeyboard(left); }))
            << "the click on " << named.toStdString() << ": the chat's pane " << (model().activePane() == left ? "is" : "is not")
            << " active, the keyboard in " << keyboardHolder() << (hasKeyboard(right) ? " of the moved file" : "");
        type("x");
        EXPECT_TRUE(runUntil([&] { return chatOf(left)->state()->draft().ends_with("x"); })) << chatOf(left)->state()->draft();
        EXPECT_EQ(textOf(right), "other\n") << "the key went into the moved file";
        // Back into the file for the next click.
        QTest::mouseClick(editorOf(right)->textView()->viewport(), Qt::LeftButton, {}, QPoint(200, 8));
        ASSERT_TRUE(runUntil([&] { return model().activePane() == right && hasKeyboard(right); })) << keyboardHolder();
    }
}

// Chats in both panes of a split (a chat split down by Ctrl+Alt+\, a new
// chat above), a click into the lower pane's chat, then `tamb FILE` from a
// shell: the file opens in the pane the click made active
// (no pane shows a document), which stays the active one, and the file's
// editor takes the keyboard, so the next key lands in the file; the chat
// that showed there does not hand the keyboard, or the active pane, to the
// other pane's chat as it goes (hidden with the keyboard, it would pass the
// keyboard on to the next widget of the window, the upper chat's composer,
// which makes its own pane the active one).
TEST_F(ReopenSplitWindow, AFileOpenedFromAShellWhileChatsFillThePanesShowsInTheActivePaneWithTheKeyboard)
{
    openWiredNotesBesideOther();
    window->resize(900, 900);
    const std::shared_ptr<EditorPane> upper = pane;
    ASSERT_NO_FATAL_FAILURE(newChatWithTheKeyboard(upper));
    key(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return hasKeyboard(upper); })) << "Ctrl+Tab: " << keyboardHolder();
    key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return upper->tabs().size() == 1 && chatHasKeyboard(upper); })) << "Ctrl+W: " << keyboardHolder();

    key(Qt::Key_Backslash, Qt::ControlModifier | Qt::AltModifier);
    std::shared_ptr<EditorPane> lower;
    ASSERT_TRUE(runUntil([&] { return (lower = otherPane(upper)) && chatHasKeyboard(lower) && model().activePane() == lower; }))
        << "Ctrl+Alt+\\: the keyboard in " << keyboardHolder();
    runUntil([] { return false; }, std::chrono::milliseconds(500));
    ASSERT_TRUE(chatHasKeyboard(lower) && model().activePane() == lower)
        << "after Ctrl+Alt+\\ the keyboard went on to " << keyboardHolder() << (chatHasKeyboard(upper) ? " of the upper pane" : "")
        << ", the active pane the " << (model().activePane() == upper ? "upper" : "lower");
    // A click into a chat's composer.
    const auto clickComposer = [&](const std::shared_ptr<EditorPane> &of) {
        ASSERT_TRUE(runUntil([&] { return chatOf(of) && chatOf(of)->composer()->textView()->isVisible(); }));
        QWidget *composer = chatOf(of)->composer()->textView()->viewport();
        QTest::mouseClick(composer, Qt::LeftButton, {}, composer->rect().center());
        ASSERT_TRUE(runUntil([&] { return model().activePane() == of && chatHasKeyboard(of); }))
            << "the click: " << (model().activePane() == of ? "active" : "not active") << ", the keyboard in " << keyboardHolder();
    };
    // A new chat in the upper pane, whose screen is made after the lower one's.
    clickComposer(upper);
    key(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return upper->tabs().size() == 2 && chatHasKeyboard(upper); })) << "Ctrl+Alt+C: " << keyboardHolder();
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    clickComposer(lower);

    delegate.router().openURL(project() + "/other.txt");
    std::shared_ptr<EditorPane> holder;
    ASSERT_TRUE(runUntil([&] {
        for (const auto &each : model().panes())
            if (each->openedURL() == AppModel::canonicalURL(project() + "/other.txt")) holder = each;
        return holder && textOf(holder) == "other\n";
    })) << "`tamb other.txt` showed it nowhere";
    EXPECT_EQ(holder, lower) << "it opened in the pane the click did not make active";
    EXPECT_TRUE(runUntil([&] { return model().activePane() == holder && hasKeyboard(holder); }))
        << "the file's pane is " << (model().activePane() == holder ? "" : "not ") << "the active one, the keyboard in "
        << keyboardHolder();
    // Whatever would take them back (the other pane's chat) has had its turns.
    runUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(model().activePane() == holder && hasKeyboard(holder)) << "the keyboard went on to " << keyboardHolder();
    type("x");
    EXPECT_TRUE(runUntil([&] { return textOf(holder) == "xother\n" || textOf(holder) == "other\nx"; })) << textOf(holder);
}

// A file split down, a chat opened in the lower pane with the keyboard,
// another file picked in Quick Open (Ctrl+T; it opens in the upper pane,
// which shows a document, with the keyboard), then a click on the lower
// pane's tab bar beside its tabs: the lower pane is the active one and its
// chat's composer takes the keyboard, so the next key goes to the chat and
// not into the upper file. The same click into the chat's body.
TEST_F(ReopenSplitWindow, AClickIntoAChatBesideAFileGivesTheChatTheKeyboard)
{
    openWiredNotesBesideOther();
    window->resize(1040, 640);
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    const std::shared_ptr<EditorPane> upper = pane;
    key(Qt::Key_Backslash, Qt::ControlModifier | Qt::AltModifier);
    std::shared_ptr<EditorPane> lower;
    ASSERT_TRUE(runUntil([&] { return (lower = otherPane(upper)) && hasKeyboard(lower); })) << "Ctrl+Alt+\\: " << keyboardHolder();
    ASSERT_NO_FATAL_FAILURE(newChatWithTheKeyboard(lower));
    pickInQuickOpen("other.txt");
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(runUntil([&] { return textOf(upper) == "other\n" && hasKeyboard(upper) && model().activePane() == upper; }))
        << "Quick Open: " << textOf(upper) << ", the keyboard in " << keyboardHolder();

    // A press on the lower pane's tab bar, beside its tabs.
    TabBarView *bar = content->detail()->column(lower->id)->tabBar();
    ASSERT_TRUE(bar && bar->isVisible()) << "the lower pane shows no tab bar";
    const QPoint middle = bar->mapTo(window, QPoint(bar->width() - 20, bar->height() / 2));
    QWidget *hit = window->childAt(middle);
    ASSERT_TRUE(hit == bar) << "the pointer finds " << (hit ? hit->metaObject()->className() : "nothing") << " beside the tabs";
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(window, middle));
    EXPECT_TRUE(runUntil([&] { return model().activePane() == lower && chatHasKeyboard(lower); }))
        << "the click: the lower pane " << (model().activePane() == lower ? "is" : "is not") << " active, the keyboard in "
        << keyboardHolder() << (hasKeyboard(upper) ? " of the upper file" : "");
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    type("x");
    runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(textOf(upper), "other\n") << "the key typed after the click went into the upper file";

    // Back in the upper file by a click in its text, then a click into the
    // middle of the chat's body.
    QTest::mouseClick(editorOf(upper)->textView()->viewport(), Qt::LeftButton, {}, QPoint(200, 8));
    ASSERT_TRUE(runUntil([&] { return model().activePane() == upper && hasKeyboard(upper); })) << keyboardHolder();
    QWidget *body = chatOf(lower)->content();
    ASSERT_TRUE(body);
    const QPoint inside = body->mapTo(window, body->rect().center());
    QWidget *under = window->childAt(inside);
    ASSERT_TRUE(under && chatOf(lower)->isAncestorOf(under)) << "the middle of the chat is not the chat's";
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(window, inside));
    EXPECT_TRUE(runUntil([&] { return model().activePane() == lower && chatHasKeyboard(lower); }))
        << "the click into the chat: the keyboard in " << keyboardHolder() << (hasKeyboard(upper) ? " of the upper file" : "");
}

// A tab closed, a terminal opened in a second pane with the keyboard, then
// Ctrl+Shift+T: the tab comes back in its pane and takes the keyboard from
// the terminal, so a typed word goes into the file and not to the shell.
// Its text edited and the close answered with Don't Save (the tab is held
// for a while with its edits), or clean (it is read again from its file).
TEST_F(ReopenSplitWindow, ATabReopenedWhileATerminalHoldsTheKeysTakesThem)
{
    const struct {
        const char *name;
        bool edited;
    } rows[] = {{"edited, closed with Don't Save", true}, {"clean", false}};
    openEditorWindow("notes.txt", "one\n");
    const std::shared_ptr<EditorPane> left = pane;
    std::shared_ptr<TerminalSession> session;
    struct EndShell {
        std::shared_ptr<TerminalSession> *session;
        ~EndShell()
        {
            if (*session) (*session)->terminate();
        }
    } endShell{&session};
    int file = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "closed" + std::to_string(++file) + ".txt";
        const std::shared_ptr<EditorTab> closing = openInNewTab(name, left, "closed\n");
        ASSERT_TRUE(closing);
        ASSERT_TRUE(runUntil([&] { return textOf(left) == "closed\n"; }));
        // Back in the pane: a click in its text gives it the keyboard.
        ASSERT_TRUE(runUntil([&] { return editorOf(left) != nullptr; }));
        QTest::mouseClick(editorOf(left)->textView()->viewport(), Qt::LeftButton, {}, QPoint(200, 8));
        ASSERT_TRUE(runUntil([&] { return hasKeyboard(left); })) << keyboardHolder();
        if (row.edited) {
            key(Qt::Key_End, Qt::ControlModifier);
            type("edit");
            ASSERT_TRUE(runUntil([&] { return textOf(left) == "closed\nedit"; })) << textOf(left);
        }
        key(Qt::Key_W, Qt::ControlModifier);
        if (row.edited) {
            ASSERT_TRUE(runUntil([&] { return alertButton(QString::fromUtf8("Don\u2019t Save")) != nullptr; })) << "Ctrl+W asked nothing";
            alertButton(QString::fromUtf8("Don\u2019t Save"))->click();
            ASSERT_TRUE(runUntil([&] { return shownAlert() == nullptr; }));
        }
        ASSERT_TRUE(runUntil([&] { return !model().panesAndTabs().paneContaining(*closing); })) << "the tab stayed";

        // A terminal in a pane of its own holds the keyboard.
        std::shared_ptr<EditorPane> right = otherPane(left);
        if (!right) {
            right = model().panesAndTabs().splitPane(left, SplitOrientation::Horizontal, false);
            ASSERT_TRUE(right);
            model().activatePane(right);
            // (The terminal is the scene, not the step checked.)
            session = startTerminal(window->model());
            ASSERT_TRUE(session && session->started());
        }
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        // A click into the terminal's screen gives it the keyboard.
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *terminalColumn = content->detail()->column(right->id);
        ASSERT_TRUE(terminalColumn && terminalColumn->contentView());
        QWidget *screen = terminalColumn->contentView();
        QTest::mouseClick(screen, Qt::LeftButton, {}, screen->rect().center());
        ASSERT_TRUE(runUntil([&] {
            QWidget *focus = QApplication::focusWidget();
            return focus && !editorOf(left)->isAncestorOf(focus) && focus->isVisible() && model().activePane() == right;
        })) << "the terminal did not take the keyboard: " << keyboardHolder();

        key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] { return left->activeTab() && left->activeTab()->url == AppModel::canonicalURL(project() + "/" + name); }))
            << "Ctrl+Shift+T brought " << name << " back nowhere";
        EXPECT_TRUE(runUntil([&] { return hasKeyboard(left) && model().activePane() == left; }))
            << "the keyboard stayed in " << keyboardHolder();
        const std::string before = textOf(left);
        type("Z");
        EXPECT_TRUE(runUntil([&] { return textOf(left) == before + "Z" || textOf(left) == "Z" + before; }))
            << "the key typed after Ctrl+Shift+T: " << textOf(left);
    }
}

// A diff of a changed file closed by Ctrl+W, the file then put back as its
// last commit has it by another program, the keyboard moved into a split
// pane by Ctrl+\, then Ctrl+Shift+T: the diff, which now shows nothing,
// comes back as the file itself in the pane it was closed in, which is the
// active one, and the file's editor there takes the keyboard, so the next
// key lands where the user looks. The file in front of that pane already
// (the tab beside the diff), or not open at all and read again.
struct ReopenedDiffRow {
    const char *name;
    bool fileOpen;
    friend void PrintTo(const ReopenedDiffRow &row, std::ostream *out) { *out << row.name; }
};

struct ReopenedDiffWindow : ReopenSplitWindow, ::testing::WithParamInterface<ReopenedDiffRow> {};

TEST_P(ReopenedDiffWindow, ADiffReopenedAsItsUnchangedFileTakesTheKeyboardInItsPane)
{
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/notes.txt") << "notes\n";
    std::ofstream(project() + "/other.txt") << "other\n";
    commitEverythingFirst(project());
    std::ofstream(project() + "/notes.txt", std::ios::trunc) << "notes\nchanged\n";
    openEditorWindow("other.txt", "other\n");
    wireWindowModel(window->model(), &defaults);
    const std::shared_ptr<EditorPane> left = pane;
    const std::string notes = AppModel::canonicalURL(project() + "/notes.txt");
    if (GetParam().fileOpen) ASSERT_TRUE(openInNewTab("notes.txt", left, "notes\nchanged\n"));
    DiffPaneView *diff = clickedDiffIn(left, notes);
    ASSERT_TRUE(diff) << "the pane shows no diff of notes.txt";
    ASSERT_TRUE(runUntil([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && diff->isAncestorOf(focus);
    })) << "the click gave the diff no keyboard: " << keyboardHolder();
    key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return left->activeTab() && left->activeTab()->kind == TabKind::Document && hasKeyboard(left); }))
        << "Ctrl+W on the diff: " << keyboardHolder();
    std::ofstream(project() + "/notes.txt", std::ios::trunc) << "notes\n";
    if (GetParam().fileOpen)
        ASSERT_TRUE(runUntil([&] { return textOf(left) == "notes\n"; })) << "the file put back: " << textOf(left);

    const std::shared_ptr<EditorPane> right = splitWithTheKeyboard(left);
    ASSERT_TRUE(right);
    key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return left->openedURL() == notes && editorOf(left); }))
        << "Ctrl+Shift+T brought notes.txt back nowhere in its pane";
    expectHeldThroughTheTurns([&] { return model().activePane() == left && hasKeyboard(left); });
    EXPECT_EQ(model().activePane(), left) << "the pane the file came back in is not the active one";
    if (!hasKeyboard(left)) return;
    key(Qt::Key_Home, Qt::ControlModifier);
    type("Z");
    EXPECT_TRUE(runUntil([&] { return textOf(left) == "Znotes\n"; })) << "the key typed after Ctrl+Shift+T: " << textOf(left);
}

INSTANTIATE_TEST_SUITE_P(File, ReopenedDiffWindow,
                         ::testing::Values(ReopenedDiffRow{"InFrontOfItsPane", true}, ReopenedDiffRow{"NotOpen", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A file open without edits, deleted by another program ("Deleted on
// disk": its tab holds the text's only copy), then another file clicked in
// the file tree, which opens in place of a clean tab: the deleted file's
// tab stays, with its text, and the other file opens in a tab of its own.
TEST_F(ReopenSplitWindow, AFileOpenedFromTheTreeLeavesTheTabOfAFileGoneOutside)
{
    const std::string text = "kept only here\n";
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/other.txt") << "other\n";
    openEditorWindow("notes.txt", text);
    const std::shared_ptr<EditorTab> gone = pane->activeTab();
    std::filesystem::remove(project() + "/notes.txt");
    ASSERT_TRUE(runUntil([&] { return subtitleOf(pane) == "Deleted on disk"; }, std::chrono::seconds(30)))
        << "the title says " << subtitleOf(pane).toStdString();

    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    auto *sidebarPane = content ? dynamic_cast<SidebarPane *>(content->sidebar()->modeView()) : nullptr;
    auto *tree = sidebarPane ? dynamic_cast<FileTreeView *>(sidebarPane->content()) : nullptr;
    FileOutlineView *outline = tree ? tree->outline() : nullptr;
    ASSERT_TRUE(outline);
    QModelIndex row;
    ASSERT_TRUE(runUntil([&] { return (row = outline->rowFor(project() + "/other.txt", false)).isValid(); })) << "the tree lists other.txt";
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, {}, outline->visualRect(row).center());
    ASSERT_TRUE(runUntil([&] { return pane->openedURL() == AppModel::canonicalURL(project() + "/other.txt") && textOf(pane) == "other\n"; }))
        << "the click opened " << pane->openedURL().value_or("nothing");
    EXPECT_TRUE(model().panesAndTabs().paneContaining(*gone)) << "the tab of the file gone was shown over and its text lost";
    EXPECT_EQ(pane->tabs().size(), 2u);

    // Back to it: its text is all there, still said gone.
    key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return pane->activeTab() == gone && textOf(pane) == text; })) << textOf(pane);
    EXPECT_TRUE(runUntil([&] { return subtitleOf(pane) == "Deleted on disk"; })) << subtitleOf(pane).toStdString();
}


// A file split right by Ctrl+\, a chat opened in the left pane (its
// composer with the keyboard), Ctrl+Alt+Right into the copy, then Ctrl+W on
// that copy, the right pane's only tab: the pane closes, and the chat shown
// in the pane left takes the keyboard into its composer, so the next key
// lands there.
TEST_F(ReopenSplitWindow, ClosingTheOnlyTabOfASplitCopyGivesTheChatLeftTheKeyboard)
{
    openWiredNotes();
    const std::shared_ptr<EditorPane> left = pane;
    std::shared_ptr<EditorPane> right = splitWithTheKeyboard(left);
    ASSERT_TRUE(right);
    key(Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return model().activePane() == left && hasKeyboard(left); })) << keyboardHolder();
    key(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return left->activeTab() && left->activeTab()->kind == TabKind::Assistant && chatHasKeyboard(left); }))
        << "Ctrl+Alt+C: " << keyboardHolder();
    key(Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return model().activePane() == right && hasKeyboard(right); })) << keyboardHolder();

    key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return model().panes().size() == 1; })) << "Ctrl+W left " << model().panes().size() << " panes";
    // Whatever would take it has its turns.
    expectHeldThroughTheTurns([&] { return chatHasKeyboard(left); });
    type("hi");
    auto *composer = chatOf(left) ? chatOf(left)->findChild<ComposerTextView *>() : nullptr;
    ASSERT_NE(composer, nullptr);
    EXPECT_TRUE(runUntil([&] { return utf8FromUtf16(composer->textStorage()->string()) == "hi"; })) << "the key typed after Ctrl+W";
}

// The same close with the chat opened first beside the file in the one
// pane, so its screen was hidden behind the file (Ctrl+Tab) while the file
// was split, and shown again (Ctrl+Tab) before Ctrl+Alt+Right and Ctrl+W.
TEST_F(ReopenSplitWindow, ClosingTheOnlyTabOfASplitCopyGivesTheKeyboardToAChatShownAgain)
{
    openWiredNotes();
    const std::shared_ptr<EditorPane> left = pane;
    key(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return left->activeTab() && left->activeTab()->kind == TabKind::Assistant && chatHasKeyboard(left); }))
        << "Ctrl+Alt+C: " << keyboardHolder();
    key(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return hasKeyboard(left); })) << "Ctrl+Tab: " << keyboardHolder();
    std::shared_ptr<EditorPane> right = splitWithTheKeyboard(left);
    ASSERT_TRUE(right);
    key(Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return model().activePane() == left && hasKeyboard(left); })) << keyboardHolder();
    key(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return chatHasKeyboard(left); })) << "Ctrl+Tab back to the chat: " << keyboardHolder();
    key(Qt::Key_Right, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return model().activePane() == right && hasKeyboard(right); })) << keyboardHolder();

    key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return model().panes().size() == 1; })) << "Ctrl+W left " << model().panes().size() << " panes";
    expectHeldThroughTheTurns([&] { return chatHasKeyboard(left); });
}

// Two chats side by side (the second moved to a pane of its own by
// Ctrl+Alt+]), the keyboard in the right one's composer, then Shift+Tab
// pressed until the keys go into the left pane, and Tab until they come
// back: wherever in a pane the keys land (a composer, a pill), that pane is
// the active one, so the window's commands act where the keys are: Ctrl+W
// then closes the chat that holds them, not the one they left.
TEST_F(ReopenSplitWindow, TabAndShiftTabIntoTheOtherPaneMakeItTheActiveOne)
{
    openWiredNotes();
    window->resize(1200, 700);
    const std::shared_ptr<EditorPane> left = pane;
    key(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return left->activeTab() && left->activeTab()->kind == TabKind::Assistant && chatHasKeyboard(left); }))
        << "Ctrl+Alt+C: " << keyboardHolder();
    const std::shared_ptr<EditorTab> behind = left->activeTab();
    key(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return left->activeTab() != behind && chatHasKeyboard(left); })) << "Ctrl+Alt+C again: " << keyboardHolder();
    const std::shared_ptr<EditorTab> moved = left->activeTab();
    key(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    std::shared_ptr<EditorPane> right;
    ASSERT_TRUE(runUntil([&] {
        right = model().panesAndTabs().paneContaining(*moved);
        return right && right != left && model().activePane() == right && chatHasKeyboard(right) && left->activeTab() == behind &&
               chatOf(left) && chatOf(left)->isVisible();
    })) << "Ctrl+Alt+]: the keyboard in " << keyboardHolder();

    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    const auto paneHoldingKeys = [&]() -> std::shared_ptr<EditorPane> {
        QWidget *focus = QApplication::focusWidget();
        for (const auto &each : model().panes()) {
            EditorColumn *shown = content->detail()->column(each->id);
            if (focus && shown && (shown == focus || shown->isAncestorOf(focus))) return each;
        }
        return nullptr;
    };
    const auto name = [&](const std::shared_ptr<EditorPane> &of) { return of == left ? "the left pane" : of == right ? "the right pane" : "no pane"; };
    for (const auto &[direction, modifiers, towards] :
         {std::tuple(Qt::Key_Backtab, Qt::ShiftModifier, left), std::tuple(Qt::Key_Tab, Qt::NoModifier, right)}) {
        bool arrived = false;
        for (int press = 0; press < 40 && !arrived; ++press) {
            key(direction, modifiers);
            const std::shared_ptr<EditorPane> holding = paneHoldingKeys();
            // Between the panes the keys may pass through the window's other parts.
            if (!holding) continue;
            ASSERT_TRUE(runUntil([&] { return model().activePane() == holding; }))
                << (direction == Qt::Key_Tab ? "Tab" : "Shift+Tab") << " " << press + 1 << " took the keys to " << keyboardHolder() << " of "
                << name(holding) << ", while the active pane is " << name(model().activePane());
            arrived = holding == towards;
        }
        ASSERT_TRUE(arrived) << "40 presses of " << (direction == Qt::Key_Tab ? "Tab" : "Shift+Tab") << " never took the keys into "
                             << name(towards) << "; they are in " << keyboardHolder();
    }

    for (int press = 0; press < 40 && paneHoldingKeys() != left; ++press) key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(paneHoldingKeys(), left) << "Shift+Tab: " << keyboardHolder();
    key(Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return !model().panesAndTabs().paneContaining(*behind); }))
        << "Ctrl+W with the keys in the left chat did not close it";
    EXPECT_EQ(model().panesAndTabs().paneContaining(*moved), right) << "Ctrl+W closed the right chat, which the keys had left";
}

// A file split down (Ctrl+Alt+\\), a terminal in the lower pane moved up by
// Ctrl+Alt+] (the upper pane active, its terminal with the keyboard), then a
// right click on the band of the lower pane's title, which opens its menu
// there, and Escape: the lower pane is the active one, and its file takes
// the keyboard back from the terminal the menu handed it to as it closed, so
// the next key lands in the file and not in the upper pane's shell. (The
// pane's + button opens its menu the same way; offscreen its press keeps
// the pointer, so only a real display shows the fault there: the random
// sessions' case of it.)
TEST_F(ReopenSplitWindow, AMenuOpenedInAPaneAndClosedUnusedLeavesTheKeyboardInThatPane)
{
    openWiredNotes();
    window->resize(1040, 640);
    const std::shared_ptr<EditorPane> upper = pane;
    key(Qt::Key_Backslash, Qt::ControlModifier | Qt::AltModifier);
    std::shared_ptr<EditorPane> lower;
    ASSERT_TRUE(runUntil([&] { return (lower = otherPane(upper)) && hasKeyboard(lower); })) << "Ctrl+Alt+\\: " << keyboardHolder();
    // (The terminal is the scene, not the step checked.)
    const std::shared_ptr<TerminalSession> session = startTerminal(window->model());
    const EndShell endShell{session};
    ASSERT_TRUE(session && session->started());
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    const auto terminalHasKeyboard = [&] { return terminalHasKeyboardIn(upper); };
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->isVisible(); }));
    key(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] { return terminalHasKeyboard() && model().activePane() == upper && textOf(lower) == "one\n"; }))
        << "the terminal did not move up with the keyboard: " << keyboardHolder();

    EditorColumn *column = content->detail()->column(lower->id);
    ASSERT_TRUE(column && column->titleStrip()) << "the lower pane shows no title";
    PaneTitleView *title = column->titleStrip();
    const QPoint at(title->width() - 60, title->height() / 2);
    ASSERT_EQ(title->childAt(at), nullptr) << "the band's place is taken";
    // A right press, and the menu it asks for, as the window system sends them.
    QTest::mousePress(title, Qt::RightButton, {}, at);
    QContextMenuEvent menuKey(QContextMenuEvent::Mouse, at, title->mapToGlobal(at));
    QApplication::sendEvent(title, &menuKey);
    QWidget *menu = nullptr;
    ASSERT_TRUE(runUntil([&] { return (menu = QApplication::activePopupWidget()) != nullptr; })) << "no menu opened";
    QTest::mouseRelease(menu, Qt::RightButton, {}, menu->mapFromGlobal(title->mapToGlobal(at)));
    ASSERT_TRUE(runUntil([&] { return (menu = QApplication::activePopupWidget()) != nullptr; })) << "the release closed the menu";
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(runUntil([] { return QApplication::activePopupWidget() == nullptr; })) << "Escape left the menu open";
    // The offscreen platform does not give the window back its activation
    // when the menu closes, as a desktop does.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(runUntil([&] { return model().activePane() == lower && hasKeyboard(lower); }))
        << "the lower pane " << (model().activePane() == lower ? "is" : "is not") << " active, the keyboard in " << keyboardHolder()
        << (terminalHasKeyboard() ? " of the upper pane's terminal" : "");
    if (!hasKeyboard(lower)) return;
    key(Qt::Key_End, Qt::ControlModifier);
    type("x");
    EXPECT_TRUE(runUntil([&] { return textOf(lower) == "one\nx"; })) << "the key typed after the menu: " << textOf(lower);
}

// A file split right by Ctrl+\\, a terminal in the left pane, the right
// pane's copy clicked (the right pane active), then the keyboard into the
// sidebar's tree by Ctrl+Shift+E and walked back by Shift+Tab until the
// terminal takes it: the terminal's pane is then the active one, so the
// window's commands act on the pane the keys go to.
TEST_F(ReopenSplitWindow, ATerminalShiftTabWalksTheKeyboardIntoMakesItsPaneActive)
{
    openWiredNotes();
    const std::shared_ptr<EditorPane> left = pane;
    std::shared_ptr<EditorPane> right = splitWithTheKeyboard(left);
    ASSERT_TRUE(right);
    // (The terminal in the left pane is the scene, not the step checked.)
    model().activatePane(left);
    const std::shared_ptr<TerminalSession> session = startTerminal(window->model());
    const EndShell endShell{session};
    ASSERT_TRUE(session && session->started());
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    const auto terminalHasKeyboard = [&] { return terminalHasKeyboardIn(left); };
    ASSERT_TRUE(runUntil([&] { return editorOf(right) != nullptr; }));
    QTest::mouseClick(editorOf(right)->textView()->viewport(), Qt::LeftButton, {}, QPoint(200, 8));
    ASSERT_TRUE(runUntil([&] { return model().activePane() == right && hasKeyboard(right); })) << keyboardHolder();
    key(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && content->sidebar()->isAncestorOf(focus);
    })) << "Ctrl+Shift+E: " << keyboardHolder();

    std::string walked;
    for (int step = 0; step < 40 && !terminalHasKeyboard(); ++step) {
        // An editor takes the key as its own, a tab typed or taken out.
        if (hasKeyboard(left) || hasKeyboard(right)) break;
        key(Qt::Key_Tab, Qt::ShiftModifier);
        runUntil([] { return false; }, std::chrono::milliseconds(20));
        walked += " > " + keyboardHolder();
    }
    ASSERT_TRUE(terminalHasKeyboard()) << "the keys never reached the terminal:" << walked;
    EXPECT_TRUE(runUntil([&] { return model().activePane() == left && terminalHasKeyboard(); }))
        << "the terminal holds the keyboard while the active pane is the " << (model().activePane() == right ? "right" : "other")
        << " one, showing " << (model().activePane()->activeTab() ? "a tab" : "nothing");
}

// Two files in two panes, the left one edited, the keyboard in the right
// pane (its terminal, a chat's composer, a diff) or in the file tree, then a click
// on the close button of the left pane's edited tab: the left pane is the
// active one and asks whether to save, and once the question is answered
// with Cancel (or with Save, and the save's own question of a file changed
// on disk with Cancel), the keyboard is in the left file's editor, whose
// tab the user was asked about, so the next key lands in it. (The editor's
// keyboard, asked for as the close showed the tab, came after the question
// had shown, and the question gave the keyboard back to where it had been
// before the click: the right pane's terminal, while the left pane was the
// active one.)
enum class KeysBefore { Terminal, ChatComposer, FileTree, Diff };
struct QuestionAfterAClickRow {
    const char *name;
    KeysBefore keys;
    bool changedOnDisk;
    friend void PrintTo(const QuestionAfterAClickRow &row, std::ostream *out) { *out << row.name; }
};

struct QuestionAfterAClickWindow : ReopenSplitWindow, ::testing::WithParamInterface<QuestionAfterAClickRow> {};

TEST_P(QuestionAfterAClickWindow, AClickOnTheCloseButtonOfAnEditedTabInAnotherPaneLeavesItTheKeyboardAfterTheQuestion)
{
    const QuestionAfterAClickRow &row = GetParam();
    if (row.keys == KeysBefore::Diff) {
        // A repository, whose other.txt the right pane shows changed.
        std::filesystem::create_directories(project());
        for (const char *name : {"more.txt", "notes.txt", "other.txt"})
            std::ofstream(project() + "/" + name) << name << "\n";
        commitEverythingFirst(project());
    }
    // The left pane shows its tab bar: another file behind the edited one.
    openEditorWindow("more.txt", "more\n");
    wireWindowModel(window->model(), &defaults);
    window->resize(1040, 640);
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    const std::shared_ptr<EditorPane> left = pane;
    const std::shared_ptr<EditorTab> notes = openInNewTab("notes.txt", left, "one\n");
    ASSERT_TRUE(notes);
    ASSERT_TRUE(runUntil([&] { return textOf(left) == "one\n" && hasKeyboard(left); })) << keyboardHolder();
    key(Qt::Key_End, Qt::ControlModifier);
    type("mine");
    ASSERT_TRUE(runUntil([&] { return textOf(left) == "one\nmine"; })) << textOf(left);
    // The other file opened beside it and moved to a pane of its own by
    // Ctrl+Alt+], with the keyboard.
    const std::shared_ptr<EditorTab> other = openInNewTab("other.txt", left, "other\nchanged\n");
    ASSERT_TRUE(other);
    ASSERT_TRUE(runUntil([&] { return left->activeTab() == other && hasKeyboard(left); })) << keyboardHolder();
    key(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    std::shared_ptr<EditorPane> right;
    ASSERT_TRUE(runUntil([&] { return (right = otherPane(left)) && hasKeyboard(right) && left->activeTab() == notes; }))
        << "Ctrl+Alt+]: " << keyboardHolder();

    std::optional<EndShell> endShell;
    std::function<bool()> keysBefore;
    switch (row.keys) {
    case KeysBefore::Terminal: {
        // (The terminal is the scene, not the step checked.)
        const std::shared_ptr<TerminalSession> session = startTerminal(window->model());
        endShell.emplace(EndShell{session});
        ASSERT_TRUE(session && session->started());
        EditorColumn *terminalColumn = content->detail()->column(right->id);
        ASSERT_TRUE(runUntil([&] { return terminalColumn->contentView() && terminalColumn->contentView()->isVisible(); }));
        QWidget *screen = terminalColumn->contentView();
        QTest::mouseClick(screen, Qt::LeftButton, {}, screen->rect().center());
        keysBefore = [&] { return terminalHasKeyboardIn(right); };
        break;
    }
    case KeysBefore::ChatComposer:
        key(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
        keysBefore = [&] { return chatHasKeyboard(right); };
        break;
    case KeysBefore::FileTree:
        key(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        keysBefore = [&] {
            QWidget *focus = QApplication::focusWidget();
            return focus && content->sidebar()->isAncestorOf(focus) && focus->isVisible();
        };
        break;
    case KeysBefore::Diff: {
        ASSERT_TRUE(clickedDiffIn(right, AppModel::canonicalURL(project() + "/other.txt"))) << "the right pane shows no diff of other.txt";
        EditorColumn *diffColumn = content->detail()->column(right->id);
        keysBefore = [diffColumn] {
            QWidget *focus = QApplication::focusWidget();
            auto *shown = dynamic_cast<DiffPaneView *>(diffColumn->contentView());
            return shown && focus && shown->isAncestorOf(focus) && focus->isVisible();
        };
        break;
    }
    }
    ASSERT_TRUE(runUntil([&] { return keysBefore() && model().activePane() == right; })) << "the keyboard is in " << keyboardHolder();
    if (row.changedOnDisk) {
        // Another program's text, dated later.
        const std::string file = project() + "/notes.txt";
        const auto before = std::filesystem::last_write_time(file);
        std::ofstream(file, std::ios::trunc) << "theirs\n";
        std::filesystem::last_write_time(file, before + std::chrono::seconds(10));
    }

    // A press and release on the close button of the left pane's edited tab.
    TabBarView *bar = content->detail()->column(left->id)->tabBar();
    ASSERT_TRUE(bar && bar->isVisible()) << "the left pane shows no tab bar";
    std::optional<QRectF> capsule;
    ASSERT_TRUE(runUntil([&] { return (capsule = bar->capsuleRect(notes->id)).has_value(); }));
    const QPoint closeButton = bar->mapTo(window, (capsule->topLeft() + QPointF(16, 14)).toPoint());
    // The pointer comes over the tab, then onto its close button.
    QTest::mouseMove(window->windowHandle(), closeButton + QPoint(40, 0));
    QTest::mouseMove(window->windowHandle(), closeButton);
    ASSERT_TRUE(runUntil([&] { return bar->closeHovered(); })) << "the pointer is not on the tab's close button";
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, closeButton);
    // Each question is answered once it holds the keyboard and the user
    // has read it: whatever its coming set going has had its turns.
    const auto answer = [&](const char *asked, const char *label) {
        QAbstractButton *button = nullptr;
        ASSERT_TRUE(runUntil([&] {
            QMessageBox *box = shownAlert();
            return box && box->text().contains(QString::fromUtf8(asked)) && box->isActiveWindow() &&
                   (button = alertButton(QString::fromUtf8(label))) != nullptr;
        })) << "no question with the keyboard asks \"" << asked << "\"";
        runUntil([] { return false; }, std::chrono::milliseconds(300));
        QTest::mouseClick(button, Qt::LeftButton);
    };
    if (row.changedOnDisk) {
        ASSERT_NO_FATAL_FAILURE(answer("Do you want to save the changes", "Save"));
        ASSERT_NO_FATAL_FAILURE(answer("changed on disk", "Cancel"));
    } else {
        ASSERT_NO_FATAL_FAILURE(answer("Do you want to save the changes", "Cancel"));
    }
    ASSERT_TRUE(runUntil([] { return shownAlert() == nullptr; })) << "the question stayed";
    EXPECT_TRUE(runUntil([&] { return model().activePane() == left && hasKeyboard(left); }))
        << "the left pane " << (model().activePane() == left ? "is" : "is not") << " active, the keyboard in " << keyboardHolder()
        << (keysBefore() ? ", where it was before the click" : "");
    // Whatever would take it back has had its turns.
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    ASSERT_TRUE(model().activePane() == left && hasKeyboard(left)) << "the keyboard went on to " << keyboardHolder();
    type("x");
    EXPECT_TRUE(runUntil([&] { return textOf(left) == "one\nminex"; })) << "the key typed after the question: " << textOf(left);
    EXPECT_EQ(left->activeTab(), notes);
}

INSTANTIATE_TEST_SUITE_P(Keys, QuestionAfterAClickWindow,
                         ::testing::Values(QuestionAfterAClickRow{"InATerminal", KeysBefore::Terminal, false},
                                           QuestionAfterAClickRow{"InAChatComposer", KeysBefore::ChatComposer, false},
                                           QuestionAfterAClickRow{"InTheFileTree", KeysBefore::FileTree, false},
                                           QuestionAfterAClickRow{"InADiff", KeysBefore::Diff, false},
                                           QuestionAfterAClickRow{"InATerminalThenTheFileChangedOnDisk", KeysBefore::Terminal, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Three files in the left pane, the front one (notes.txt) clean, the right
// pane active and the keyboard in the file tree; another program (a reset
// of the repository) rewrites the file behind (phi.txt) and the right
// pane's own, whose new text the right pane shows. A click on the close
// button of the left pane's title closes notes.txt, the right pane staying
// the active one, and brings phi.txt to the front there: it shows the
// file's new text, read again as it shows, not the text it held while
// hidden, which a save would have written back over the other program's
// change. (Shown in a pane other than the active one, the tab was put in
// front without a look at its file.)
TEST_F(ReopenSplitWindow, AFileChangedOutsideBehindATabClosedFromTheTitleOfAnotherPaneShowsItsNewText)
{
    openEditorWindow("more.txt", "more\n");
    wireWindowModel(window->model(), &defaults);
    window->resize(1040, 640);
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    const std::shared_ptr<EditorPane> left = pane;
    const std::shared_ptr<EditorTab> phi = openInNewTab("phi.txt", left, "phi\nmine\n");
    ASSERT_TRUE(phi);
    ASSERT_TRUE(runUntil([&] { return textOf(left) == "phi\nmine\n"; })) << textOf(left);
    const std::shared_ptr<EditorTab> notes = openInNewTab("notes.txt", left, "one\n");
    ASSERT_TRUE(notes);
    ASSERT_TRUE(runUntil([&] { return textOf(left) == "one\n"; })) << textOf(left);
    const std::shared_ptr<EditorTab> other = openInNewTab("other.txt", left, "other\n");
    ASSERT_TRUE(other);
    ASSERT_TRUE(runUntil([&] { return left->activeTab() == other && hasKeyboard(left); })) << keyboardHolder();
    key(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    std::shared_ptr<EditorPane> right;
    ASSERT_TRUE(runUntil([&] {
        return (right = otherPane(left)) && hasKeyboard(right) && textOf(right) == "other\n" && left->activeTab() == notes &&
               textOf(left) == "one\n";
    })) << "Ctrl+Alt+]: " << keyboardHolder();

    // Another program's texts, dated later: the hidden file's first, then
    // the shown one's, which the right pane reads once their changes came.
    for (const auto &[name, text] : {std::pair{"phi.txt", "phi\n"}, std::pair{"other.txt", "other\ntheirs\n"}}) {
        const std::string file = project() + "/" + name;
        const auto before = std::filesystem::last_write_time(file);
        std::ofstream(file, std::ios::trunc) << text;
        std::filesystem::last_write_time(file, before + std::chrono::seconds(10));
    }
    ASSERT_TRUE(runUntil([&] { return textOf(right) == "other\ntheirs\n"; })) << "the right pane shows " << textOf(right);
    ASSERT_EQ(model().activePane(), right);
    // The keyboard goes to the file tree (Ctrl+Shift+E), the right pane
    // staying the active one.
    key(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && content->sidebar()->isAncestorOf(focus) && focus->isVisible();
    })) << "the keyboard is in " << keyboardHolder();
    ASSERT_EQ(model().activePane(), right);

    // A press and release on the close button of the left pane's title,
    // which closes the tab it shows.
    PaneTitleView *title = nullptr;
    for (PaneTitleView *slot : content->titleBand()->shownSlots())
        if (slot->pane() == left) title = slot;
    ASSERT_TRUE(title) << "the left pane shows no title";
    QTest::mouseMove(window->windowHandle(), title->mapTo(window, QPoint(title->width() / 2, title->height() / 2)));
    ASSERT_TRUE(runUntil([&] { return title->closeVisible(); })) << "the left pane's title offers no close button";
    const QPoint closeButton = title->mapTo(window, title->closeRect().center().toPoint());
    QTest::mouseMove(window->windowHandle(), closeButton);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, closeButton);
    ASSERT_TRUE(runUntil([&] { return left->tabs().size() == 2 && left->activeTab() == phi; })) << "notes.txt stayed, or another tab shows";
    EXPECT_EQ(model().activePane(), right) << "the click on the close button made the left pane the active one";
    EXPECT_TRUE(runUntil([&] { return textOf(left) == "phi\n"; })) << "the left pane shows " << textOf(left);
    EXPECT_EQ(projectFileText("phi.txt"), "phi\n");
    EXPECT_FALSE(model().tabIsDirty(*phi)) << "the tab of phi.txt is marked edited";
}

// A markdown file opened in a split (as `tamb FILE` opens it), shown as
// its preview there and closed with Ctrl+W, its pane closing with it; then
// Quick Open brings it back into the pane left. It shows as the preview
// the user last chose, and that preview holds the keyboard, as the file
// would: the next keys reach what the user looks at.
TEST_F(ReopenSplitWindow, AMarkdownPreviewOpenedAgainAfterItsSplitClosedTakesTheKeyboard)
{
    openEditorWindow("data.json", "{}\n");
    std::ofstream(project() + "/notes.md") << "# Notes\n\nSome text.\n";
    key(Qt::Key_Backslash, Qt::ControlModifier);
    std::shared_ptr<EditorPane> right;
    ASSERT_TRUE(runUntil([&] { return (right = otherPane(pane)) && hasKeyboard(right); })) << "Ctrl+\\: " << keyboardHolder();
    const std::string url = AppModel::canonicalURL(project() + "/notes.md");
    delegate.router().openURL(url);
    ASSERT_TRUE(runUntil([&] { return right->openedURL() == url && hasKeyboard(right); })) << "`tamb notes.md`: " << keyboardHolder();
    ASSERT_TRUE(clickTitleMode(right, DiffFileToggle::Mode::Preview));
    key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return model().panes().size() == 1 && hasKeyboard(pane); })) << "Ctrl+W: " << keyboardHolder();

    ASSERT_NO_FATAL_FAILURE(pickInQuickOpen("notes.md"));
    const auto previewHasKeyboard = [&] {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *column = content ? content->detail()->column(pane->id) : nullptr;
        QWidget *focus = QApplication::focusWidget();
        return pane->openedURL() == url && pane->activeTab() && pane->activeTab()->previewing && column && focus &&
               focus->isVisible() && column->isAncestorOf(focus) && !editorOf(pane);
    };
    EXPECT_TRUE(runUntil(previewHasKeyboard)) << "the preview shows " << (pane->activeTab() && pane->activeTab()->previewing ? "" : "not ")
                                              << "and the keyboard is in " << keyboardHolder();
    // Nothing takes it away on the turns after.
    runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(previewHasKeyboard()) << "the keyboard went on to " << keyboardHolder();
}

} // namespace
} // namespace tamb::shell
