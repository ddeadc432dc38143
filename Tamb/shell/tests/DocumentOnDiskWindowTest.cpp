// An open document whose file another program deletes or moves away, in a
// real window watching its folder: the pane's title says the file is gone,
// Ctrl+W asks as for unsaved edits, Reopen Closed Tab brings the closed
// tab back with its text, and Save writes the file again.

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"
#include "WindowChatAgent.h"

#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/ui/cards/CardBandView.h"
#include "assistant/ui/cards/PermissionCard.h"
#include "shell/WindowWiring.h"

#include <QtWidgets/QLabel>

#include <thread>

#include "foundation/AtomicFile.h"
#include "foundation/testing/TestNames.h"
#include "git/tests/GitTestSupport.h"
#include "WordloomTextView/storage/TextStorage.h"
#include "shell/MenuBarView.h"
#include "sidebar/view/FileOutlineView.h"
#include "sidebar/view/FileTreeView.h"
#include "sidebar/view/SidebarPane.h"
#include "window/view/root/SidebarView.h"
#include "window/view/chrome/TitleBandView.h"
#include "window/view/titles/TitleControls.h"
#include "window/view/titles/PaneTitleView.h"

namespace tamb::shell {
namespace {

using tamb::testing::ByValueName;
using tamb::testing::runUntil;
namespace fs = std::filesystem;

struct DiskWindow : EditorWindowFixture {
    ApplicationKeysFilter keyFilter{delegate};

    DiskWindow() : EditorWindowFixture("document-disk") {}

    AppModel &model() const { return *window->model(); }
    // The file's bytes; none while no file is there.
    std::optional<std::string> fileText(const std::string &name) const
    {
        auto read = readFile(project() + "/" + name);
        return read ? std::optional<std::string>(*read) : std::nullopt;
    }
    FileOutlineView *outline() const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        auto *sidebarPane = content ? dynamic_cast<SidebarPane *>(content->sidebar()->modeView()) : nullptr;
        auto *tree = sidebarPane ? dynamic_cast<FileTreeView *>(sidebarPane->content()) : nullptr;
        return tree ? tree->outline() : nullptr;
    }
    // The editor `of` shows the file in; none while it shows something else.
    NativeEditorView *editorOf(const std::shared_ptr<EditorPane> &of) const
    {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *shownColumn = content->detail()->column(of->id);
        auto *shown = shownColumn ? dynamic_cast<NativeEditorView *>(shownColumn->contentView()) : nullptr;
        return shown && shown->textView() && shown->coordinator().showsPaneDocument() ? shown : nullptr;
    }
    // Ctrl+\ splits the file's pane in two; `right` is the new pane, which
    // takes the keyboard.
    void splitTheFile(std::shared_ptr<EditorPane> &right)
    {
        key(Qt::Key_Backslash, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return model().panes().size() == 2; })) << "Ctrl+\\ made no second pane";
        right = model().panes()[0] == pane ? model().panes()[1] : model().panes()[0];
        ASSERT_TRUE(runUntil([&] { return editorOf(right) && QApplication::focusWidget() == editorOf(right)->textView(); }))
            << "the split left the keyboard out of the new pane";
    }
    // notes.txt ("ours") open in the window and split by Ctrl+\: `left` is
    // the pane it opened in, `right` the new one, which has the keyboard.
    void openSplitNotes(std::shared_ptr<EditorPane> &left, std::shared_ptr<EditorPane> &right)
    {
        openEditorWindow("notes.txt", "ours\n");
        left = pane;
        ASSERT_NO_FATAL_FAILURE(splitTheFile(right));
    }
    // A click on Diff in `of`'s title: its tab shows its changes, holding
    // its text; the tab.
    std::shared_ptr<EditorTab> showAsDiff(const std::shared_ptr<EditorPane> &of)
    {
        const std::shared_ptr<EditorTab> tab = of->activeTab();
        if (!clickTitleMode(of, DiffFileToggle::Mode::Diff)) return nullptr;
        EXPECT_TRUE(runUntil([&] { return tab->kind == TabKind::Diff && tab->documentBufferLoaded; })) << "the click showed no diff";
        return tab;
    }
    // A repository in the project folder whose one commit holds notes.txt
    // as "one\n".
    void commitNotes()
    {
        fs::create_directories(project());
        std::ofstream(project() + "/notes.txt") << "one\n";
        const auto git = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), {"-c", "user.name=t", "-c", "user.email=t@t", "-c", "init.defaultBranch=main"});
            return gittest::git(project(), arguments);
        };
        git({"init", "-q"});
        git({"add", "notes.txt"});
        git({"commit", "-q", "-m", "first"});
        // Diffs load as the application has them load.
        wireModel = true;
    }
    // Once a question is answered, the window comes to the front again, as
    // the window manager brings it back, and a click in the editor's text
    // gives the editor the keyboard.
    void backToTheEditor() const
    {
        ASSERT_TRUE(runUntil([&] { return shownAlert() == nullptr; }));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::mouseClick(editor->textView()->viewport(), Qt::LeftButton, {}, QPoint(200, 8));
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editor->textView(); })) << "the click gave the editor no keyboard";
    }
    // Waits for the save question about `name` and answers it with `answer`.
    void answerCloseQuestion(const std::string &name, const QString &answer)
    {
        ASSERT_TRUE(runUntil([&] { return alertButton(answer) != nullptr; })) << "no question before closing " << name;
        EXPECT_EQ(shownAlert()->text().toStdString(), "Do you want to save the changes to \u201C" + name + "\u201D?");
        EXPECT_EQ(shownAlert()->informativeText().toStdString(), "Your changes will be lost if you don\u2019t save them.");
        alertButton(answer)->click();
    }
};

enum class Outside { Deleted, MovedOutOfTheFolder };

struct GoneFileWindow : DiskWindow, ::testing::WithParamInterface<Outside> {};

TEST_P(GoneFileWindow, AFileGoneOutsideSaysSoAndClosingItAsks)
{
    const Outside how = GetParam();
    const std::string text = "kept only here\n";
    openEditorWindow("notes.txt", text);
    ASSERT_TRUE(runUntil([&] { return subtitleOf(pane).isEmpty(); }));

    // Another program takes the file away.
    if (how == Outside::Deleted) fs::remove(project() + "/notes.txt");
    else fs::rename(project() + "/notes.txt", folder + "/elsewhere.txt");
    EXPECT_TRUE(runUntil([&] { return subtitleOf(pane) == "Deleted on disk"; }, std::chrono::seconds(30)))
        << "the title says " << subtitleOf(pane).toStdString();

    // Ctrl+W asks; Don't Save closes the tab.
    key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_NO_FATAL_FAILURE(answerCloseQuestion("notes.txt", QString::fromUtf8("Don\u2019t Save")));
    ASSERT_TRUE(runUntil([&] { return pane->tabs().empty() || !pane->openedURL(); })) << "the tab stayed";

    // Reopen Closed Tab brings it back with its text, still gone on disk.
    // A click in the file tree's empty space, then Ctrl+Shift+T.
    FileOutlineView *tree = outline();
    ASSERT_TRUE(tree);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(20, tree->viewport()->height() - 10));
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == tree; })) << "the click gave the tree no keyboard";
    key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] {
        editor = dynamic_cast<NativeEditorView *>(activeColumnOf(*window) ? activeColumnOf(*window)->contentView() : nullptr);
        return model().activePane()->openedURL() == project() + "/notes.txt" && editor && editor->textView() &&
               editor->textView()->textStorage()->string() == utf16FromUtf8(text);
    })) << "Reopen Closed Tab skipped the tab";
    EXPECT_TRUE(runUntil([&] { return subtitleOf(model().activePane()) == "Deleted on disk"; }));

    // Closing it again and saving writes the file back.
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() != nullptr; }));
    key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_NO_FATAL_FAILURE(answerCloseQuestion("notes.txt", QStringLiteral("Save")));
    EXPECT_TRUE(runUntil([&] { return fileText("notes.txt") == text; })) << "the file was not written again";
    ASSERT_TRUE(savesLanded());
    EXPECT_TRUE(runUntil([&] { return model().activePane()->tabs().empty() || !model().activePane()->openedURL(); }))
        << "the saved tab stayed open";
}

INSTANTIATE_TEST_SUITE_P(DeletedOrMoved, GoneFileWindow, ::testing::Values(Outside::Deleted, Outside::MovedOutOfTheFolder),
                         (ByValueName<Outside>{{{Outside::Deleted, "Deleted"}, {Outside::MovedOutOfTheFolder, "MovedOutOfTheFolder"}}}));

// A file deleted outside, its tab then holding the only copy of its text,
// and made again by another program with another text (a stash, a
// checkout, a tool writing it anew): the tab keeps the text it held and
// says the file changed on disk, shown in front all along or behind
// another tab and shown after; a save then asks before it writes.
enum class WhileGone { InFront, Behind };

struct WhileGoneWindow : DiskWindow, ::testing::WithParamInterface<WhileGone> {
    // notes.txt open with `text`, clean, and behind other.txt when the row
    // says so: its tab.
    std::shared_ptr<EditorTab> openNotes(const std::string &text)
    {
        openEditorWindow("notes.txt", text);
        if (HasFatalFailure()) return nullptr;
        std::shared_ptr<EditorTab> notes = pane->activeTab();
        EXPECT_TRUE(runUntil([&] { return subtitleOf(pane).isEmpty(); }));
        if (GetParam() == WhileGone::Behind) EXPECT_TRUE(openInNewTab("other.txt", pane));
        return notes;
    }
};

struct FileMadeAgainWindow : WhileGoneWindow {};

TEST_P(FileMadeAgainWindow, TheTabKeepsTheTextItHeldAndSaysTheFileChanged)
{
    const std::string text = "kept only here\n";
    const std::shared_ptr<EditorTab> notes = openNotes(text);
    ASSERT_FALSE(HasFailure());

    fs::remove(project() + "/notes.txt");
    if (GetParam() == WhileGone::InFront)
        ASSERT_TRUE(runUntil([&] { return subtitleOf(pane) == "Deleted on disk"; }, std::chrono::seconds(30)))
            << "the title says " << subtitleOf(pane).toStdString();
    else
        ASSERT_TRUE(runUntil([&] { return notes->fileGone; }, std::chrono::seconds(30))) << "the tab behind never heard";

    // Another program makes the file again, with its own text.
    const std::string theirs = "another program's text, longer than the first\n";
    std::ofstream(project() + "/notes.txt") << theirs;
    if (GetParam() == WhileGone::Behind) {
        // The tab behind learns of it; then a click shows it.
        ASSERT_TRUE(runUntil([&] { return !notes->fileGone; }, std::chrono::seconds(30))) << "the tab behind never heard";
        clickTab(notes);
    }
    ASSERT_TRUE(runUntil([&] { return subtitleOf(pane) == "Modified on disk"; }, std::chrono::seconds(30)))
        << "the title says " << subtitleOf(pane).toStdString() << "; the editor holds "
        << utf8FromUtf16(editor->textView()->textStorage()->string());
    EXPECT_EQ(utf8FromUtf16(editor->textView()->textStorage()->string()), text) << "the tab gave up the only copy of its text";
    EXPECT_EQ(fileText("notes.txt"), theirs);

    // Ctrl+S asks before it writes over the other program's text.
    QTest::mouseClick(editor->textView()->viewport(), Qt::LeftButton, {}, QPoint(200, 8));
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editor->textView(); }));
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return shownAlert() != nullptr; })) << "the save wrote without asking";
    EXPECT_EQ(fileText("notes.txt"), theirs);
}

INSTANTIATE_TEST_SUITE_P(ShownOrBehind, FileMadeAgainWindow, ::testing::Values(WhileGone::InFront, WhileGone::Behind),
                         [](const ::testing::TestParamInfo<WhileGone> &info) {
                             return std::string(info.param == WhileGone::InFront ? "InFront" : "Behind");
                         });

// A clean file replaced by another program that deletes it and makes it
// anew a moment later (as git checks out another version: the file is
// missing while git reads the new bytes), shown in front or behind another
// tab and shown after: the tab takes the new text, unedited, as for any
// other change of its file, whether or not the window looked while the file
// was missing; nothing says the file was deleted or changed under edits.
struct FileReplacedWindow : WhileGoneWindow {};

TEST_P(FileReplacedWindow, ACleanTabTakesTheTextOfAFileDeletedAndMadeAnewAtOnce)
{
    const std::shared_ptr<EditorTab> notes = openNotes("the first version\n");
    ASSERT_FALSE(HasFailure());
    // Changes on disk reach the window at most once a second: the making of
    // other.txt has had its turn, and the deletion comes to the window at
    // once, while the file is missing.
    runUntil([] { return false; }, std::chrono::milliseconds(1200));

    // The other program, on a thread of its own while the window goes on.
    const std::string path = project() + "/notes.txt";
    const std::string theirs = "another version, checked out\n";
    std::thread replacer([&] {
        fs::remove(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::ofstream(path) << theirs;
    });
    struct Join {
        std::thread &thread;
        ~Join() { thread.join(); }
    } join{replacer};
    if (GetParam() == WhileGone::Behind) {
        ASSERT_TRUE(runUntil([&] { return fileText("notes.txt") == theirs; }));
        runUntil([] { return false; }, std::chrono::milliseconds(800));
        clickTab(notes);
    }
    EXPECT_TRUE(runUntil([&] { return editorOf(pane) && utf8FromUtf16(editorOf(pane)->textView()->textStorage()->string()) == theirs; }))
        << "the tab holds " << (editorOf(pane) ? utf8FromUtf16(editorOf(pane)->textView()->textStorage()->string()) : "<no editor>")
        << ", the title says " << subtitleOf(pane).toStdString();
    // Whatever else the replacement would bring has had its turns.
    runUntil([] { return false; }, std::chrono::milliseconds(800));
    EXPECT_TRUE(subtitleOf(pane).isEmpty()) << "the title says " << subtitleOf(pane).toStdString();
    EXPECT_FALSE(model().tabIsDirty(*notes)) << "the tab is marked edited";
}

INSTANTIATE_TEST_SUITE_P(ShownOrBehind, FileReplacedWindow, ::testing::Values(WhileGone::InFront, WhileGone::Behind),
                         [](const ::testing::TestParamInfo<WhileGone> &info) {
                             return std::string(info.param == WhileGone::InFront ? "InFront" : "Behind");
                         });

enum class OutsideOfADiff { Deleted, DeletedBehind, RenamedInTheFolder };

struct DiffOnDiskWindow : DiskWindow, ::testing::WithParamInterface<OutsideOfADiff> {};

// A file shown as its diff, with its text loaded there, that another
// program deletes: the diff's text is the file's only copy, as a
// document's would be. The title says the file is gone, Ctrl+W asks, and
// Save writes the file again; so it does from a diff behind another tab
// when the file went, once a click shows it. Renamed within the folder, the diff follows
// it as its document would: the title names the new file, and Ctrl+W
// closes the clean tab unasked.
TEST_P(DiffOnDiskWindow, AFileGoneFromUnderItsDiffIsKeptOrFollowed)
{
    const std::string text = "one\ntwo\n";
    commitNotes();
    openEditorWindow("notes.txt", text);

    // A click on Diff in the pane's title: the tab shows its changes,
    // its text with it.
    const std::shared_ptr<EditorTab> tab = showAsDiff(pane);
    ASSERT_TRUE(tab);
    ASSERT_EQ(tab->text.str(), text);

    if (GetParam() == OutsideOfADiff::RenamedInTheFolder) {
        fs::rename(project() + "/notes.txt", project() + "/renamed.txt");
        EXPECT_TRUE(runUntil([&] { return window->windowTitle() == QString::fromUtf8("project \u2013 renamed.txt (diff)"); },
                             std::chrono::seconds(30)))
            << "the window is titled " << window->windowTitle().toStdString();
        EXPECT_EQ(subtitleOf(pane), QString()) << "the title says " << subtitleOf(pane).toStdString();
        key(Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(runUntil([&] { return std::find(pane->tabs().begin(), pane->tabs().end(), tab) == pane->tabs().end(); }))
            << "the clean tab stayed open";
        EXPECT_FALSE(shownAlert()) << "closing the followed tab asked";
        EXPECT_EQ(fileText("renamed.txt"), text);
        return;
    }
    if (GetParam() == OutsideOfADiff::DeletedBehind) {
        // Behind another tab when another program deletes the file; a
        // click brings it back to the front, where it says the file is
        // gone and Ctrl+S writes its text as the file again.
        ASSERT_TRUE(openInNewTab("other.txt", pane));
        fs::remove(project() + "/notes.txt");
        ASSERT_TRUE(runUntil([&] { return tab->fileGone; }, std::chrono::seconds(30))) << "the diff behind never heard";
        ASSERT_NO_FATAL_FAILURE(clickTab(tab));
        EXPECT_TRUE(runUntil([&] { return subtitleOf(pane) == "Deleted on disk"; }, std::chrono::seconds(30)))
            << "the title says " << subtitleOf(pane).toStdString();
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == window; }));
        key(Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(runUntil([&] { return fileText("notes.txt") == text; })) << "Ctrl+S wrote no file";
        ASSERT_TRUE(savesLanded());
        EXPECT_TRUE(runUntil([&] { return subtitleOf(pane) != "Deleted on disk"; }))
            << "the title says " << subtitleOf(pane).toStdString();
        // Saved, the tab closes unasked.
        key(Qt::Key_W, Qt::ControlModifier);
        EXPECT_TRUE(runUntil([&] { return std::find(pane->tabs().begin(), pane->tabs().end(), tab) == pane->tabs().end(); }))
            << "the saved tab stayed open";
        EXPECT_FALSE(shownAlert()) << "closing the saved tab asked";
        EXPECT_EQ(fileText("notes.txt"), text);
        return;
    }
    // Another program deletes the file.
    fs::remove(project() + "/notes.txt");
    EXPECT_TRUE(runUntil([&] { return subtitleOf(pane) == "Deleted on disk"; }, std::chrono::seconds(30)))
        << "the title says " << subtitleOf(pane).toStdString();

    // Ctrl+W asks; Save writes the file back and closes the tab.
    key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_NO_FATAL_FAILURE(answerCloseQuestion("notes.txt (diff)", QStringLiteral("Save")));
    EXPECT_TRUE(runUntil([&] { return fileText("notes.txt") == text; })) << "the file was not written again";
    ASSERT_TRUE(savesLanded());
    EXPECT_TRUE(runUntil([&] { return std::find(pane->tabs().begin(), pane->tabs().end(), tab) == pane->tabs().end(); }))
        << "the saved tab stayed open";
}

INSTANTIATE_TEST_SUITE_P(DeletedOrRenamed, DiffOnDiskWindow,
                         ::testing::Values(OutsideOfADiff::Deleted, OutsideOfADiff::DeletedBehind, OutsideOfADiff::RenamedInTheFolder),
                         (ByValueName<OutsideOfADiff>{{{OutsideOfADiff::Deleted, "Deleted"},
                                                       {OutsideOfADiff::DeletedBehind, "DeletedBehind"},
                                                       {OutsideOfADiff::RenamedInTheFolder, "RenamedInTheFolder"}}}));

// Where the file is opened again while its tab shows its diff.
enum class DiffHeldIn { ThePaneWithTheKeys, AnotherPane };

struct DiffHoldingTextWindow : DiskWindow, ::testing::WithParamInterface<DiffHeldIn> {};

// A file edited, then shown as its diff (a click on Diff in its title),
// then opened again by Quick Open, from its own pane or with the keyboard
// in another one: the file's own tab shows again as the file, with the
// edits, and takes the keyboard. No second tab of the file comes from
// disk beside it, holding the text without the edits.
TEST_P(DiffHoldingTextWindow, OpeningTheFileShowsTheDiffsTabAsTheFileWithItsEdits)
{
    const bool otherPane = GetParam() == DiffHeldIn::AnotherPane;
    commitNotes();
    std::shared_ptr<EditorPane> holder;
    if (otherPane) {
        openEditorWindow("other.txt", "other\n");
        std::shared_ptr<EditorPane> right;
        ASSERT_NO_FATAL_FAILURE(splitTheFile(right));
        holder = right;
        std::ofstream(project() + "/notes.txt") << "one\ntwo\n";
        ASSERT_NO_FATAL_FAILURE(pickInQuickOpen("notes.txt"));
        ASSERT_TRUE(runUntil([&] { return editorOf(holder) && holder->openedURL() == AppModel::canonicalURL(project() + "/notes.txt"); }));
    } else {
        openEditorWindow("notes.txt", "one\ntwo\n");
        holder = pane;
    }
    NativeEditorView *shown = nullptr;
    ASSERT_TRUE(runUntil([&] { return (shown = editorOf(holder)) && QApplication::focusWidget() == shown->textView(); }))
        << keyboardHolder();
    QTest::keyClicks(shown->textView(), QStringLiteral("mine "));
    const std::string edited = "mine one\ntwo\n";
    ASSERT_TRUE(runUntil([&] { return utf8FromUtf16(shown->textView()->textStorage()->string()) == edited; }));
    const std::shared_ptr<EditorTab> tab = showAsDiff(holder);
    ASSERT_TRUE(tab);
    ASSERT_EQ(tab->text.str(), edited);
    if (otherPane) {
        // The keyboard to the other pane's file, by a click in its text.
        const std::shared_ptr<EditorPane> left = model().panes()[0] == holder ? model().panes()[1] : model().panes()[0];
        ASSERT_TRUE(runUntil([&] { return editorOf(left) != nullptr; }));
        QTest::mouseClick(editorOf(left)->textView()->viewport(), Qt::LeftButton, {}, QPoint(200, 8));
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editorOf(left)->textView(); })) << keyboardHolder();
    }

    ASSERT_NO_FATAL_FAILURE(pickInQuickOpen("notes.txt"));
    const std::string url = AppModel::canonicalURL(project() + "/notes.txt");
    EXPECT_TRUE(runUntil([&] {
        NativeEditorView *back = editorOf(holder);
        return back && holder->openedURL() == url && QApplication::focusWidget() == back->textView() &&
               utf8FromUtf16(back->textView()->textStorage()->string()) == edited;
    })) << "the pane holding the file shows " << (editorOf(holder) ? utf8FromUtf16(editorOf(holder)->textView()->textStorage()->string()) : "no file")
        << "; the keyboard is in " << keyboardHolder();
    int tabsOfTheFile = 0;
    for (const auto &each : model().panes())
        for (const auto &candidate : each->tabs())
            if (candidate->fileURL() == url) {
                ++tabsOfTheFile;
                EXPECT_EQ(candidate->text.str(), edited) << "a tab of the file holds another text";
            }
    EXPECT_EQ(tabsOfTheFile, 1) << "the open made a second tab of the file";
}

INSTANTIATE_TEST_SUITE_P(OpenedFrom, DiffHoldingTextWindow, ::testing::Values(DiffHeldIn::ThePaneWithTheKeys, DiffHeldIn::AnotherPane),
                         [](const ::testing::TestParamInfo<DiffHeldIn> &info) {
                             return std::string(info.param == DiffHeldIn::ThePaneWithTheKeys ? "ItsOwnPane" : "AnotherPane");
                         });

// A file split into two panes, deleted by another program (both panes say
// so), then saved from one of them: the file is there again for both, so
// an outside write right after the save reaches both as a clean file's
// change, neither pane holding on to the text as the only copy of a file
// gone.
TEST_F(DiskWindow, ASplitFileSavedAfterItsFileWentIsThereAgainInBothPanes)
{
    std::shared_ptr<EditorPane> left, right;
    ASSERT_NO_FATAL_FAILURE(openSplitNotes(left, right));
    fs::remove(project() + "/notes.txt");
    ASSERT_TRUE(runUntil([&] { return subtitleOf(left) == "Deleted on disk" && subtitleOf(right) == "Deleted on disk"; },
                         std::chrono::seconds(30)))
        << "the titles say " << subtitleOf(left).toStdString() << " and " << subtitleOf(right).toStdString();
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return fileText("notes.txt") == "ours\n"; })) << "Ctrl+S wrote no file";
    ASSERT_TRUE(savesLanded());
    // Another program adds a line at once.
    std::ofstream(project() + "/notes.txt", std::ios::app) << "theirs\n";
    const auto shows = [&](const std::shared_ptr<EditorPane> &of) {
        NativeEditorView *view = editorOf(of);
        return view ? utf8FromUtf16(view->textView()->textStorage()->string()) : std::string("<no editor>");
    };
    EXPECT_TRUE(runUntil([&] {
        return shows(left) == "ours\ntheirs\n" && shows(right) == "ours\ntheirs\n" && subtitleOf(left).isEmpty() &&
               subtitleOf(right).isEmpty();
    }, std::chrono::seconds(30)))
        << "left shows " << shows(left) << " (" << subtitleOf(left).toStdString() << "), right " << shows(right) << " ("
        << subtitleOf(right).toStdString() << ")";
}

// A file renamed within the window's folder by another program: the tab
// follows it, titled with the new name, and a save writes the new file.
TEST_F(DiskWindow, AFileRenamedInTheFolderIsFollowed)
{
    openEditorWindow("notes.txt", "one\n");
    fs::rename(project() + "/notes.txt", project() + "/renamed.txt");
    ASSERT_TRUE(runUntil([&] { return titleOf(pane) && titleOf(pane)->title() == "renamed.txt"; }, std::chrono::seconds(30)))
        << "the tab did not follow the rename";
    EXPECT_EQ(pane->openedURL(), std::optional<std::string>(project() + "/renamed.txt"));
    EXPECT_EQ(subtitleOf(pane), "");
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editor->textView(); }));
    key(Qt::Key_End, Qt::ControlModifier);
    key(Qt::Key_K);
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return fileText("renamed.txt") == "one\nk"; })) << fileText("renamed.txt").value_or("<none>");
    ASSERT_TRUE(savesLanded());
    EXPECT_FALSE(fileText("notes.txt")) << "the save wrote the old name";
}

// Another program moves a file over one open in another tab: the tab of
// the file moved over reads its new text, and the moved file's tab, with
// its unsaved edits, stays on its own name, its file gone, rather than
// following onto a path another document already holds.
TEST_F(DiskWindow, AFileMovedOverAnOpenFileLeavesOneDocumentAPath)
{
    openEditorWindow("notes.txt", "one\n");
    key(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "mine");
    ASSERT_TRUE(runUntil([&] { return subtitleOf(pane) == "Edited"; }));
    const std::shared_ptr<EditorTab> notes = pane->activeTab();
    const std::shared_ptr<EditorTab> other = openInNewTab("other.txt", pane, std::string("two\n"));
    ASSERT_TRUE(other);
    ASSERT_TRUE(runUntil([&] { return pane->activeTabID() == other->id && editor->textView()->textStorage()->string() == u"two\n"; }));

    const auto before = fs::last_write_time(project() + "/other.txt");
    fs::last_write_time(project() + "/notes.txt", before + std::chrono::seconds(10));
    fs::rename(project() + "/notes.txt", project() + "/other.txt");
    EXPECT_TRUE(runUntil([&] { return editor->textView()->textStorage()->string() == u"one\n"; }, std::chrono::seconds(30)))
        << "the tab of other.txt shows " << utf8FromUtf16(editor->textView()->textStorage()->string());
    EXPECT_EQ(subtitleOf(pane), "");
    const auto tabsOf = [&](const std::string &name) {
        return std::count_if(pane->tabs().begin(), pane->tabs().end(),
                             [&](const auto &tab) { return tab->url && *tab->url == project() + "/" + name; });
    };
    // Settled: the move seen and the tab of other.txt read again.
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(tabsOf("other.txt"), 1) << "two tabs of other.txt";
    EXPECT_EQ(tabsOf("notes.txt"), 1) << "the moved file's tab left its name";

    ASSERT_NO_FATAL_FAILURE(clickTab(notes));
    ASSERT_TRUE(runUntil([&] {
        editor = dynamic_cast<NativeEditorView *>(column->contentView());
        return editor && editor->textView() && editor->textView()->textStorage()->string() == u"one\nmine";
    })) << "the moved file's tab lost its edits";
    EXPECT_TRUE(runUntil([&] { return subtitleOf(pane) == "Deleted on disk"; })) << "the title says " << subtitleOf(pane).toStdString();
    EXPECT_EQ(fileText("other.txt"), "one\n");
    EXPECT_FALSE(fileText("notes.txt"));
}

enum class DiskChange { Merge, AnotherProgram };

struct ChangedUnderEditsWindow : DiskWindow, ::testing::WithParamInterface<DiskChange> {};

// Unsaved edits of a file that then changes on disk: a merge of a branch
// that changed the same line (git reports the file conflicted and writes
// its markers), or another program's write (an agent's edit). Ctrl+S asks;
// about the merge it names the conflict, and Return keeps both sides;
// "Discard My Changes" shows the file on disk, and Ctrl+Z brings the
// discarded text back.
TEST_P(ChangedUnderEditsWindow, SaveAsksAndWhatAnAnswerDropsComesBackWithUndo)
{
    const DiskChange change = GetParam();
    const std::string file = project() + "/notes.txt";
    fs::create_directories(project());
    const auto git = [&](std::vector<std::string> arguments, bool succeeds = true) {
        arguments.insert(arguments.begin(), {"-c", "user.name=t", "-c", "user.email=t@t", "-c", "init.defaultBranch=main"});
        return gittest::git(project(), arguments, succeeds);
    };
    std::ofstream(file) << "line\n";
    git({"init", "-q"});
    git({"add", "notes.txt"});
    git({"commit", "-q", "-m", "first"});
    git({"checkout", "-q", "-b", "other"});
    std::ofstream(file, std::ios::trunc) << "theirs\n";
    git({"commit", "-q", "-am", "theirs"});
    git({"checkout", "-q", "main"});
    std::ofstream(file, std::ios::trunc) << "ours\n";
    git({"commit", "-q", "-am", "ours"});

    openEditorWindow("notes.txt", "ours\n");
    key(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "mine");
    const std::u16string mine = u"ours\nmine";
    ASSERT_TRUE(runUntil([&] { return editor->textView()->textStorage()->string() == mine && pane->isDirty(); }));

    if (change == DiskChange::Merge) {
        git({"merge", "other"}, false); // a conflict: git exits with 1
        ASSERT_TRUE(runUntil([&] { return fileText("notes.txt").value_or("").starts_with("<<<<<<<"); })) << "git wrote no markers";
    } else {
        const auto before = fs::last_write_time(file);
        std::ofstream(file, std::ios::trunc) << "the agent's\n";
        fs::last_write_time(file, before + std::chrono::seconds(10));
    }
    const std::string disk = fileText("notes.txt").value_or("");
    ASSERT_TRUE(runUntil([&] { return subtitleOf(pane) == "Modified on disk"; }, std::chrono::seconds(30)))
        << "the title says " << subtitleOf(pane).toStdString();

    const std::string question = change == DiskChange::Merge ? "\u201Cnotes.txt\u201D is in a merge conflict" : "This file has changed on disk";
    if (change == DiskChange::Merge) {
        // Return answers the question about a conflicted file: nothing is
        // written, nothing dropped.
        key(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return shownAlert() && shownAlert()->text().toStdString() == question; }))
            << "the question is " << (shownAlert() ? shownAlert()->text().toStdString() : "none");
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->window() == shownAlert(); }));
        key(Qt::Key_Return);
        ASSERT_TRUE(runUntil([&] { return shownAlert() == nullptr; }));
        ASSERT_TRUE(savesLanded());
        EXPECT_EQ(fileText("notes.txt"), disk) << "Return wrote over the merge";
        EXPECT_EQ(editor->textView()->textStorage()->string(), mine);
    }
    // Discard My Changes: the file's text, clean; Ctrl+Z: the edits again.
    if (change == DiskChange::Merge) {
        ASSERT_NO_FATAL_FAILURE(backToTheEditor());
    }
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return shownAlert() && shownAlert()->text().toStdString() == question; }))
        << "the question is " << (shownAlert() ? shownAlert()->text().toStdString() : "none");
    alertButton(QStringLiteral("Discard My Changes"))->click();
    ASSERT_TRUE(runUntil([&] { return editor->textView()->textStorage()->string() == utf16FromUtf8(disk) && !pane->isDirty(); }))
        << "the editor shows " << utf8FromUtf16(editor->textView()->textStorage()->string());
    EXPECT_EQ(fileText("notes.txt"), disk);
    ASSERT_NO_FATAL_FAILURE(backToTheEditor());
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return editor->textView()->textStorage()->string() == mine && pane->isDirty(); }))
        << "Ctrl+Z brought back " << utf8FromUtf16(editor->textView()->textStorage()->string());
    EXPECT_EQ(fileText("notes.txt"), disk) << "the undo wrote the file";

    // The edits brought back are at odds with the disk again: the title
    // says so, and Ctrl+S asks before writing over the other side.
    EXPECT_TRUE(runUntil([&] { return subtitleOf(pane) == "Modified on disk"; })) << "the title says " << subtitleOf(pane).toStdString();
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return shownAlert() && shownAlert()->text().toStdString() == question; }))
        << "Save after the undo asked " << (shownAlert() ? shownAlert()->text().toStdString() : "nothing");
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(fileText("notes.txt"), disk) << "Save after the undo wrote over the other side";
    if (QAbstractButton *cancel = alertButton(QStringLiteral("Cancel"))) cancel->click();
    ASSERT_TRUE(runUntil([&] { return shownAlert() == nullptr; }));
    EXPECT_EQ(fileText("notes.txt"), disk);
    EXPECT_EQ(editor->textView()->textStorage()->string(), mine) << "Cancel dropped the edits";
}

INSTANTIATE_TEST_SUITE_P(MergeOrAnotherProgram, ChangedUnderEditsWindow, ::testing::Values(DiskChange::Merge, DiskChange::AnotherProgram),
                         (ByValueName<DiskChange>{{{DiskChange::Merge, "Merge"}, {DiskChange::AnotherProgram, "AnotherProgram"}}}));

// Unsaved edits of a file another program then changed, Ctrl+W answered
// Save, and the question that save asks answered Cancel: nothing is written
// and the tab stays, its close given up. More typed, then Ctrl+S answered
// "Discard My Changes" (the tab takes the file's text) or "Save Anyway"
// (the file takes the tab's): the tab stays open, its editor taking the
// keys; the close given up before does not come back with this save.
enum class LaterAnswer { Discard, SaveAnyway };

struct CancelledCloseWindow : DiskWindow, ::testing::WithParamInterface<LaterAnswer> {};

TEST_P(CancelledCloseWindow, ACloseWhoseSaveWasCancelledDoesNotCloseTheTabAtALaterSave)
{
    const bool discard = GetParam() == LaterAnswer::Discard;
    const std::string file = project() + "/notes.txt";
    openEditorWindow("notes.txt", "line\n");
    key(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "mine");
    ASSERT_TRUE(runUntil([&] { return editor->textView()->textStorage()->string() == u"line\nmine" && pane->isDirty(); }));
    const auto before = fs::last_write_time(file);
    std::ofstream(file, std::ios::trunc) << "the agent's\n";
    fs::last_write_time(file, before + std::chrono::seconds(10));
    ASSERT_TRUE(runUntil([&] { return subtitleOf(pane) == "Modified on disk"; }, std::chrono::seconds(30)))
        << "the title says " << subtitleOf(pane).toStdString();
    const std::shared_ptr<EditorTab> tab = pane->activeTab();

    key(Qt::Key_W, Qt::ControlModifier);
    ASSERT_NO_FATAL_FAILURE(answerCloseQuestion("notes.txt", QStringLiteral("Save")));
    ASSERT_TRUE(runUntil([&] { return shownAlert() && shownAlert()->text().toStdString() == "This file has changed on disk"; }))
        << "the save asked " << (shownAlert() ? shownAlert()->text().toStdString() : "nothing");
    alertButton(QStringLiteral("Cancel"))->click();
    ASSERT_NO_FATAL_FAILURE(backToTheEditor());
    EXPECT_TRUE(model().panesAndTabs().paneContaining(*tab)) << "Cancel closed the tab";
    EXPECT_EQ(fileText("notes.txt"), "the agent's\n") << "Cancel wrote the file";

    key(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), " more");
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return shownAlert() && shownAlert()->text().toStdString() == "This file has changed on disk"; }))
        << "Ctrl+S asked " << (shownAlert() ? shownAlert()->text().toStdString() : "nothing");
    alertButton(discard ? QStringLiteral("Discard My Changes") : QStringLiteral("Save Anyway"))->click();
    const std::string expected = discard ? "the agent's\n" : "line\nmine more";
    ASSERT_TRUE(savesLanded());
    EXPECT_TRUE(runUntil([&] { return fileText("notes.txt") == expected; })) << "the file holds " << fileText("notes.txt").value_or("nothing");
    // Whatever the save finishes later (a reload, a close waiting on it)
    // has had its turns.
    runUntil([] { return false; }, std::chrono::milliseconds(500));
    ASSERT_TRUE(model().panesAndTabs().paneContaining(*tab)) << "the close given up before closed the tab at this save";
    ASSERT_NO_FATAL_FAILURE(backToTheEditor());
    EXPECT_EQ(editor->textView()->textStorage()->string(), utf16FromUtf8(expected));
    EXPECT_FALSE(pane->isDirty());
    key(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "!");
    EXPECT_TRUE(runUntil([&] { return editor->textView()->textStorage()->string() == utf16FromUtf8(expected + "!"); }))
        << "the next key: " << utf8FromUtf16(editor->textView()->textStorage()->string());
}

INSTANTIATE_TEST_SUITE_P(DiscardOrSaveAnyway, CancelledCloseWindow, ::testing::Values(LaterAnswer::Discard, LaterAnswer::SaveAnyway),
                         (ByValueName<LaterAnswer>{{{LaterAnswer::Discard, "DiscardMyChanges"}, {LaterAnswer::SaveAnyway, "SaveAnyway"}}}));

// A save, Ctrl+Z, another program's write, Ctrl+Shift+Z: the text is the
// one saved before, but the file holds another now, so the tab still has
// edits the disk lacks. It stays "Modified on disk", Ctrl+S asks before
// writing over the other program's text, and Ctrl+W asks before closing.
// (Taken for a saved tab, it was read again from disk at the next check
// and the redone text was gone.) The same in a file split into two panes,
// the keys in the new one: both panes keep the text and say so.
enum class Panes { One, Split };

struct RedoOverChangedFileWindow : DiskWindow, ::testing::WithParamInterface<Panes> {};

TEST_P(RedoOverChangedFileWindow, ARedoBackToTheSavedTextOverAFileChangedOnDiskKeepsTheEdits)
{
    const std::string file = project() + "/notes.txt";
    openEditorWindow("notes.txt", "ours\n");
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    std::vector<std::shared_ptr<EditorPane>> panes{pane};
    if (GetParam() == Panes::Split) {
        std::shared_ptr<EditorPane> right;
        ASSERT_NO_FATAL_FAILURE(splitTheFile(right));
        panes.insert(panes.begin(), right);
        pane = right;
        editor = editorOf(right);
        column = content->detail()->column(right->id);
    }
    const auto allRead = [&](const std::u16string &text) {
        return runUntil([&] {
            return std::all_of(panes.begin(), panes.end(), [&](const auto &each) {
                return editorOf(each) && editorOf(each)->textView()->textStorage()->string() == text;
            });
        });
    };
    const auto allSay = [&](const QString &words) {
        return runUntil([&] { return std::all_of(panes.begin(), panes.end(), [&](const auto &each) { return subtitleOf(each) == words; }); });
    };
    key(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "mine");
    const std::u16string mine = u"ours\nmine";
    ASSERT_TRUE(allRead(mine) && allSay("Edited"));
    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return fileText("notes.txt") == "ours\nmine"; }) && allSay("")) << "Ctrl+S wrote nothing";
    ASSERT_TRUE(savesLanded());
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return editor->textView()->textStorage()->string() != mine; }) && allSay("Edited"))
        << "Ctrl+Z left " << utf8FromUtf16(editor->textView()->textStorage()->string());

    const auto before = fs::last_write_time(file);
    std::ofstream(file, std::ios::trunc) << "the agent's\n";
    fs::last_write_time(file, before + std::chrono::seconds(10));
    ASSERT_TRUE(runUntil([&] { return subtitleOf(pane) == "Modified on disk"; }, std::chrono::seconds(30)))
        << "the title says " << subtitleOf(pane).toStdString();

    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(allRead(mine)) << "Ctrl+Shift+Z brought back " << utf8FromUtf16(editor->textView()->textStorage()->string());
    // The window checks its files again as it comes back to the front.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(allSay("Modified on disk")) << "the redone text is taken for the file's: the title says " << subtitleOf(pane).toStdString();
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return shownAlert() && shownAlert()->text() == "This file has changed on disk"; }))
        << "Ctrl+S asked " << (shownAlert() ? shownAlert()->text().toStdString() : "nothing");
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(fileText("notes.txt"), "the agent's\n") << "Ctrl+S wrote over the other program's text unasked";
    if (QAbstractButton *cancel = alertButton(QStringLiteral("Cancel"))) cancel->click();
    ASSERT_NO_FATAL_FAILURE(backToTheEditor());
    EXPECT_TRUE(allRead(mine)) << "the redone text was read over from disk";
    key(Qt::Key_W, Qt::ControlModifier);
    if (GetParam() == Panes::Split) {
        // The other pane still shows the text: the copy closes unasked.
        EXPECT_TRUE(runUntil([&] { return model().panes().size() == 1; })) << "Ctrl+W left the copy";
        pane = panes.back();
        panes.erase(panes.begin());
        EXPECT_TRUE(allRead(mine) && allSay("Modified on disk"));
        ASSERT_TRUE(runUntil([&] { return editorOf(pane) && QApplication::focusWidget() == editorOf(pane)->textView(); }));
        key(Qt::Key_W, Qt::ControlModifier);
    }
    ASSERT_NO_FATAL_FAILURE(answerCloseQuestion("notes.txt", QStringLiteral("Cancel")));
    ASSERT_TRUE(runUntil([&] { return shownAlert() == nullptr; }));
    EXPECT_TRUE(allRead(mine));
    EXPECT_EQ(fileText("notes.txt"), "the agent's\n");
}

INSTANTIATE_TEST_SUITE_P(OnePaneOrSplit, RedoOverChangedFileWindow, ::testing::Values(Panes::One, Panes::Split),
                         (ByValueName<Panes>{{{Panes::One, "OnePane"}, {Panes::Split, "Split"}}}));

// A word typed, another program's write over the file, and Ctrl+Z back to
// the text the file held before that write: the tab holds the only copy of
// that text, still "Modified on disk". Then a second copy of the file in
// another pane, by Ctrl+\ (Split), or by Ctrl+Shift+T bringing back a copy
// split off before the write and closed by Ctrl+W, the file's tab behind
// another file's by then (Reopened): the copy holds the same text and says
// the same, Ctrl+S there asks before writing over the other program's text,
// and the first tab, shown again, still holds the text too.
enum class Copy { Split, Reopened };

struct CopyOverChangedFileWindow : DiskWindow, ::testing::WithParamInterface<Copy> {};

TEST_P(CopyOverChangedFileWindow, ACopyOfATabMarkedChangedOnDiskKeepsItsTextAndTheMark)
{
    const std::string file = project() + "/notes.txt";
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/other.txt") << "other\n";
    openEditorWindow("notes.txt", "ours\n");
    const std::shared_ptr<EditorPane> left = pane;
    std::shared_ptr<EditorPane> right;
    const auto holdsOurs = [&](const std::shared_ptr<EditorPane> &each) {
        return runUntil([&] { return editorOf(each) && editorOf(each)->textView()->textStorage()->string() == u"ours\n"; });
    };
    if (GetParam() == Copy::Reopened) {
        ASSERT_NO_FATAL_FAILURE(splitTheFile(right));
        key(Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] { return model().panes().size() == 1 && editorOf(left) && QApplication::focusWidget() == editorOf(left)->textView(); }))
            << "Ctrl+W left " << model().panes().size() << " panes, the keyboard in " << keyboardHolder();
    }
    key(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "mine");
    ASSERT_TRUE(runUntil([&] { return editorOf(left)->textView()->textStorage()->string() == u"ours\nmine"; }));
    const auto before = fs::last_write_time(file);
    std::ofstream(file, std::ios::trunc) << "the agent's\n";
    fs::last_write_time(file, before + std::chrono::seconds(10));
    ASSERT_TRUE(runUntil([&] { return subtitleOf(left) == "Modified on disk"; }, std::chrono::seconds(30)))
        << "the title says " << subtitleOf(left).toStdString();
    key(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(holdsOurs(left)) << "Ctrl+Z left " << utf8FromUtf16(editorOf(left)->textView()->textStorage()->string());
    ASSERT_EQ(subtitleOf(left), "Modified on disk");

    if (GetParam() == Copy::Split) {
        ASSERT_NO_FATAL_FAILURE(splitTheFile(right));
    } else {
        pickInQuickOpen("other.txt");
        if (::testing::Test::HasFatalFailure()) return;
        ASSERT_TRUE(runUntil([&] { return editorOf(left) && editorOf(left)->textView()->textStorage()->string() == u"other\n"; }))
            << "Quick Open showed no other.txt";
        key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] {
            right = model().panes().size() == 2 ? (model().panes()[0] == left ? model().panes()[1] : model().panes()[0]) : nullptr;
            return right && editorOf(right) && QApplication::focusWidget() == editorOf(right)->textView();
        })) << "Ctrl+Shift+T brought no copy back with the keyboard: " << keyboardHolder();
    }
    // Whatever the new copy reads of the file has had its turns.
    runUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(holdsOurs(right)) << "the new copy holds " << utf8FromUtf16(editorOf(right)->textView()->textStorage()->string());
    EXPECT_EQ(subtitleOf(right), "Modified on disk") << "the new copy";
    EXPECT_EQ(fileText("notes.txt"), "the agent's\n");
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return shownAlert() && shownAlert()->text() == "This file has changed on disk"; }))
        << "Ctrl+S in the copy asked " << (shownAlert() ? shownAlert()->text().toStdString() : "nothing");
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(fileText("notes.txt"), "the agent's\n") << "Ctrl+S wrote over the other program's text unasked";
    if (QAbstractButton *cancel = alertButton(QStringLiteral("Cancel"))) cancel->click();
    ASSERT_TRUE(runUntil([&] { return shownAlert() == nullptr; }));

    // The first tab, shown again by a click on it in its pane's bar when it
    // stands behind the other file.
    std::shared_ptr<EditorTab> first;
    for (const auto &each : left->tabs())
        if (each->url && lastPathComponent(*each->url) == "notes.txt") first = each;
    ASSERT_TRUE(first) << "the first pane lost the file's tab";
    if (!left->isActive(*first)) ASSERT_NO_FATAL_FAILURE(clickTab(first));
    EXPECT_TRUE(holdsOurs(left)) << "the first tab holds "
                                 << (editorOf(left) ? utf8FromUtf16(editorOf(left)->textView()->textStorage()->string()) : "nothing");
    EXPECT_EQ(subtitleOf(left), "Modified on disk") << "the first tab";
}

INSTANTIATE_TEST_SUITE_P(SplitOrReopened, CopyOverChangedFileWindow, ::testing::Values(Copy::Split, Copy::Reopened),
                         (ByValueName<Copy>{{{Copy::Split, "Split"}, {Copy::Reopened, "Reopened"}}}));

// The same in a file split into two panes by Ctrl+\: another program's
// write marks both; "Discard My Changes" shows the file in both, and Ctrl+Z
// in the pane that has the keyboard brings the edits back to both, marked
// again, so that Ctrl+S asks once more.
TEST_F(DiskWindow, InASplitFileUndoBringsBackWhatDiscardDroppedInBothPanes)
{
    const std::string file = project() + "/notes.txt";
    std::shared_ptr<EditorPane> left, right;
    ASSERT_NO_FATAL_FAILURE(openSplitNotes(left, right));
    key(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "mine");
    const std::u16string mine = u"ours\nmine";
    const auto bothRead = [&](const std::u16string &text) {
        return runUntil([&] {
            return editorOf(left) && editorOf(right) && editorOf(left)->textView()->textStorage()->string() == text &&
                   editorOf(right)->textView()->textStorage()->string() == text;
        });
    };
    ASSERT_TRUE(bothRead(mine));
    const auto before = fs::last_write_time(file);
    std::ofstream(file, std::ios::trunc) << "the agent's\n";
    fs::last_write_time(file, before + std::chrono::seconds(10));
    const auto bothSay = [&](const QString &words) { return runUntil([&] { return subtitleOf(left) == words && subtitleOf(right) == words; }); };
    ASSERT_TRUE(bothSay("Modified on disk")) << subtitleOf(left).toStdString() << " / " << subtitleOf(right).toStdString();

    key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return alertButton(QStringLiteral("Discard My Changes")) != nullptr; })) << "Save asked nothing";
    alertButton(QStringLiteral("Discard My Changes"))->click();
    EXPECT_TRUE(bothRead(u"the agent's\n")) << "Discard My Changes left a pane on the edits";
    ASSERT_TRUE(runUntil([&] { return shownAlert() == nullptr; }));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::mouseClick(editorOf(right)->textView()->viewport(), Qt::LeftButton, {}, QPoint(200, 8));
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editorOf(right)->textView(); }));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(bothRead(mine)) << "Ctrl+Z brought back \"" << utf8FromUtf16(editorOf(left)->textView()->textStorage()->string())
                                << "\" and \"" << utf8FromUtf16(editorOf(right)->textView()->textStorage()->string()) << "\"";
    EXPECT_TRUE(bothSay("Modified on disk")) << subtitleOf(left).toStdString() << " / " << subtitleOf(right).toStdString();
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return shownAlert() != nullptr; })) << "Save after the undo asked nothing";
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(fileText("notes.txt"), "the agent's\n") << "Save after the undo wrote over the other program's change";
    if (QAbstractButton *cancel = alertButton(QStringLiteral("Cancel"))) cancel->click();
}

// An agent asks to edit a file: when the editor holds unsaved edits of it,
// the card says what the edit leads to (the save question) and that Undo
// brings back the side discarded; for a file without unsaved edits it
// says nothing of the kind.
TEST_F(DiskWindow, AnEditCardSaysWhenTheFileHasUnsavedEdits)
{
    claude_testing::installStandin();
    std::ofstream(project() + "/other.txt") << "other\n";
    openEditorWindow("notes.txt", "notes\n");
    key(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "mine");
    ASSERT_TRUE(runUntil([&] { return pane->isDirty(); }));
    wireWindowModel(window->model(), &defaults);
    std::shared_ptr<AssistantState> chat;
    AssistantChatView *screen = openChatTab(&chat);
    ASSERT_TRUE(screen && chat);
    const auto edit = [&](const std::string &id, const std::string &file) {
        return R"({"send":{"type":"control_request","request_id":")" + id +
               R"(","request":{"subtype":"can_use_tool","tool_name":"Edit","input":{"file_path":")" + file +
               R"(","old_string":"a","new_string":"b"}}}})";
    };
    claude_testing::writeScenario(chat->conversationID, {
        R"({"expect":{"type":"user"}})",
        edit("edit-notes", project() + "/notes.txt"),
        R"({"expect":{"type":"control_response","request_id":"edit-notes"}})",
        edit("edit-other", project() + "/other.txt"),
        R"({"expect":{"type":"control_response","request_id":"edit-other"}})",
        R"({"defaultTurn":true})",
    });
    chat->send("change both", std::nullopt, std::vector<AssistantAttachment>());
    CardBandView *band = screen->cardBand();
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == "edit-notes"; }));
    PermissionCard *card = band->permissionCard();
    ASSERT_TRUE(card->unsavedNote()) << "the card says nothing of the unsaved edits";
    EXPECT_TRUE(card->unsavedNote()->isVisible());
    EXPECT_EQ(card->unsavedNote()->text().toStdString(),
              "\u201Cnotes.txt\u201D has unsaved changes in the editor. After this edit, Save asks whether to keep yours or the "
              "agent\u2019s, and Undo brings back the text you discard.");
    QTest::mouseClick(card->denyButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return band->permissionCard() && band->permissionCard()->request().id == "edit-other"; }));
    EXPECT_EQ(band->permissionCard()->unsavedNote(), nullptr) << "a file without unsaved edits";
    QTest::mouseClick(band->permissionCard()->denyButton(), Qt::LeftButton);
    EXPECT_TRUE(runUntil([&] { return !band->permissionCard() && !chat->isResponding(); }));
    endChatSession(*chat);
}


// A file split into two panes by Ctrl+\, the keyboard in the new pane, and
// another program's text of the clean file read into both: keys typed fast
// into the pane with the keyboard, faster than the other pane takes them,
// are one undo step there, and Ctrl+Z takes back all of them in both panes.
// (The panes' shared history had followed the other pane's text as it was
// read, recorded only the keys that pane had caught up with, and Ctrl+Z took
// one key out of the middle of the typing.)
TEST_F(DiskWindow, KeysTypedInASplitFileReadAgainAreUndoneTogether)
{
    const std::string file = project() + "/notes.txt";
    std::shared_ptr<EditorPane> left, right;
    ASSERT_NO_FATAL_FAILURE(openSplitNotes(left, right));
    const auto rightHasKeys = [&] { return editorOf(right) && QApplication::focusWidget() == editorOf(right)->textView(); };
    const auto shown = [&](const std::shared_ptr<EditorPane> &of) {
        return editorOf(of) ? utf8FromUtf16(editorOf(of)->textView()->textStorage()->string()) : std::string("(no editor)");
    };
    const auto bothRead = [&](const std::string &text) {
        return runUntil([&] { return shown(left) == text && shown(right) == text; });
    };
    // Which pane reads the file last varies: a few rounds, each another
    // program's text (written whole, dated later, in one move) and a burst
    // of keys with no turn of the event loop between them.
    for (int round = 1; round <= 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string theirs = "the agent's " + std::to_string(round) + "\n";
        const auto before = fs::last_write_time(file);
        const std::string next = project() + "/.notes.txt.new";
        std::ofstream(next, std::ios::trunc) << theirs;
        fs::last_write_time(next, before + std::chrono::seconds(10));
        fs::rename(next, file);
        ASSERT_TRUE(bothRead(theirs)) << "read into the panes: " << shown(left) << " / " << shown(right);
        ASSERT_TRUE(runUntil(rightHasKeys)) << "the keyboard left the new pane";
        key(Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), "recordeta");
        ASSERT_TRUE(bothRead(theirs + "recordeta")) << shown(left) << " / " << shown(right);
        key(Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(bothRead(theirs)) << "Ctrl+Z left \"" << shown(right) << "\" and \"" << shown(left) << "\"";
        // Back to the text read, the tabs are clean again for the next round.
        ASSERT_TRUE(runUntil([&] { return subtitleOf(left).isEmpty() && subtitleOf(right).isEmpty(); }))
            << "the undo left the tabs " << subtitleOf(left).toStdString() << " / " << subtitleOf(right).toStdString();
    }
}

} // namespace
} // namespace tamb::shell
