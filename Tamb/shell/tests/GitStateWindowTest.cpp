// A real window on a repository that git changes from outside: the change
// bars of the open editor, the window title of a diff tab and the
// source-control state follow what lands on disk, through the folder's
// watcher, as a user sees them.

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"
#include "InkHeight.h"

#include "editor/gutter/GutterView.h"
#include "workspace-tools/FileNode.h"
#include "git/view/BlameGutterView.h"
#include "git/view/CommitCard.h"
#include "foundation/view/AppFont.h"
#include "shell/Application.h"
#include "shell/MenuBarView.h"
#include "WordloomTextView/layoutmanager/TextLayoutManager.h"
#include "sidebar/view/FileOutlineView.h"
#include "sidebar/view/FileTreeView.h"
#include "sidebar/view/SidebarPane.h"
#include "sidebar/view/FileOutlineModel.h"
#include "sidebar/view/FileRowCell.h"
#include "window/view/root/ContentView.h"
#include "window/view/root/SidebarView.h"
#include "WordloomTextView/selection/TextSelectionManager.h"
#include "WindowTestGit.h"
#include "foundation/SettingsDefaults.h"
#include "foundation/testing/EventLoop.h"
#include "git/pane/GitPaneState.h"
#include "foundation/testing/RecordingPaintDevice.h"
#include "git/GitCommand.h"
#include "git/diff/view/DiffBodyView.h"
#include "git/diff/view/DiffPaneView.h"

#include "WordloomTextView/selection/TextSelectionManager.h"

#include <QtCore/QCoreApplication>
#include <sstream>
#include <csignal>
#include <sys/stat.h>
#include <set>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtCore/QPointer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QLabel>
#include <QtGui/QScreen>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// The application's key handling as the running app has it, while it
// lives: its keys filter, and the delegate's own key monitors (Ctrl+=
// among them).
struct TheApplicationsKeys {
    explicit TheApplicationsKeys(AppDelegate &delegate) : keys(delegate), delegate(delegate) { qApp->installEventFilter(&delegate); }
    ~TheApplicationsKeys() { qApp->removeEventFilter(&delegate); }
    ApplicationKeysFilter keys;
    AppDelegate &delegate;
};

struct GitStateWindow : WiredWindowFixture {
    GitStateWindow() : WiredWindowFixture("git-state-window") {}
    std::vector<GitHunk> marks() const { return editor->coordinator().gutter()->diffMarks(); }
    // story.txt committed with `text` and open in the editor, the folder's
    // watcher on.
    void openCommittedStory(const std::string &text)
    {
        std::filesystem::create_directories(project());
        std::ofstream(project() + "/story.txt") << text;
        commitEverythingFirst(project());
        openEditorWindow("story.txt", text);
        const std::shared_ptr<AppModel> &model = window->model();
        ASSERT_TRUE(runUntil([&] { return model->git().watchedRootOwnsItsGitDir && model->watcher().fileWatcher(); }));
    }
};

TEST_F(GitStateWindow, ChangeBarsTitleAndSourceControlFollowGitOutsideTheApp)
{
    const std::string text = "one\ntwo\nthree\n";
    ASSERT_NO_FATAL_FAILURE(openCommittedStory(text));
    const std::shared_ptr<AppModel> &model = window->model();
    ASSERT_TRUE(editor->coordinator().gutter());
    EXPECT_TRUE(marks().empty());

    // A line typed in the editor gets its change bar once typing pauses,
    // without a save; taken out again, the bar goes.
    editor->textView()->selectionManager()->setSelectedRange({wordloom::TextOffset(4), 0});
    QTest::keyClicks(editor->textView(), "new");
    QTest::keyClick(editor->textView(), Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] {
        return marks() == std::vector<GitHunk>{GitHunk{GitHunk::Kind::Added, 1, 1}};
    })) << "marks: " << ::testing::PrintToString(marks());
    editor->textView()->selectionManager()->setSelectedRange({wordloom::TextOffset(4), 4});
    QTest::keyClick(editor->textView(), Qt::Key_Backspace);
    ASSERT_TRUE(runUntil([&] { return !pane->isDirty(); }));
    ASSERT_TRUE(runUntil([&] { return marks().empty(); })) << "marks: " << ::testing::PrintToString(marks());

    // Another program adds a line: the document reloads and its change bar
    // shows on the new line.
    std::ofstream(project() + "/story.txt", std::ios::app) << "four\n";
    ASSERT_TRUE(runUntil([&] {
        return marks() == std::vector<GitHunk>{GitHunk{GitHunk::Kind::Added, 3, 3}};
    })) << "marks: " << ::testing::PrintToString(marks());

    // The sidebar's source control lists the change.
    model->sidebar().showSourceControl();
    GitPaneState &sourceControl = model->gitPane();
    ASSERT_TRUE(runUntil([&] {
        return sourceControl.changes().size() == 1 && sourceControl.changes().front().relPath == "story.txt";
    }));

    // A diff tab of the file: the title says so.
    model->diffFiles().openDiff(DiffSpec{project() + "/story.txt", DiffBase::staging()}, pane);
    ASSERT_TRUE(runUntil([&] { return window->windowTitle() == QString::fromUtf8("project \u2013 story.txt (diff)"); }))
        << window->windowTitle().toStdString();

    // git commits it from a terminal: the diff has nothing left to show and
    // becomes the file again, the change bars go, the list empties.
    runWindowTestGit(project(), {"commit", "-q", "-am", "four"});
    EXPECT_TRUE(runUntil([&] { return window->windowTitle() == QString::fromUtf8("project \u2013 story.txt"); }))
        << window->windowTitle().toStdString() << [&] {
               std::string all;
               for (const auto &each : model->panes())
                   for (const auto &tab : each->tabs())
                       all += " [" + std::to_string(int(tab->kind)) + " " + tab->url.value_or("-") + "]";
               return all;
           }();
    EXPECT_TRUE(runUntil([&] { return sourceControl.changes().empty(); }));
    EXPECT_TRUE(runUntil([&] {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        auto *shown = content ? dynamic_cast<NativeEditorView *>(content->detail()->column(model->activePaneID())->contentView())
                              : nullptr;
        return shown && shown->coordinator().gutter() && shown->coordinator().gutter()->diffMarks().empty() &&
               pane->activeTab()->gitBaseline == GitBaseline::blob(text + "four\n");
    }));
    // The window's status map comes from its own scan, which may land after the list's.
    EXPECT_TRUE(runUntil([&] { return model->git().gitFileStatus().empty(); }));
}

// The View menu's toggles, inline blame and the font size act on the open
// editor at once, with the window active all along (no deactivation and
// activation in between), and the file tree's Show Ignored Files on the
// window's model.
TEST_F(GitStateWindow, ViewSettingsReachTheOpenEditorAtOnce)
{
    // The application object's key handling, so the menu's chords reach
    // the window as they do in the application.
    TheApplicationsKeys keys{delegate};

    std::filesystem::create_directories(project());
    std::ofstream(project() + "/.gitignore") << "ignored.log\n";
    std::ofstream(project() + "/ignored.log") << "log\n";
    std::string text;
    runWindowTestGit(project(), {"init", "-q"});
    for (int commit = 1; commit <= 3; ++commit) {
        text += "line " + std::to_string(commit) + "\n";
        std::ofstream(project() + "/story.txt") << text;
        runWindowTestGit(project(), {"add", "-A"});
        runWindowTestGit(project(), {"commit", "-q", "-m", "commit " + std::to_string(commit)});
    }
    for (const char *key : {"showLineNumbers", "wrapLinesEnabled", "lineHighlightEnabled", "showInlineBlame",
                            "editorFontSize", "showIgnoredFiles"})
        defaults.remove(key);
    openEditorWindow("story.txt", text);
    const std::shared_ptr<AppModel> &model = window->model();
    ASSERT_TRUE(window->isActiveWindow());
    EditorCoordinator &coordinator = editor->coordinator();
    ASSERT_TRUE(coordinator.gutter());
    wordloom::TextView *view = editor->textView();
    const auto trigger = [&](const char *action) {
        window->menuBarView()->validateAll();
        QAction *item = window->menuBarView()->actionFor(action);
        ASSERT_TRUE(item && item->isEnabled()) << action;
        item->trigger();
    };
    int activations = 0;
    struct ActivationCounter : QObject {
        int &count;
        explicit ActivationCounter(int &count) : count(count) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) ++count;
            return false;
        }
    } counter(activations);
    window->installEventFilter(&counter);

    EXPECT_TRUE(coordinator.gutter()->showLineNumbers());
    trigger("toggleLineNumbers");
    EXPECT_TRUE(runUntil([&] { return !coordinator.gutter()->showLineNumbers(); })) << "Line Numbers";
    trigger("toggleLineNumbers");
    EXPECT_TRUE(runUntil([&] { return coordinator.gutter()->showLineNumbers(); }));

    EXPECT_FALSE(view->wrapLines());
    trigger("toggleWrapLines");
    EXPECT_TRUE(runUntil([&] { return view->wrapLines(); })) << "Wrap Lines";

    // Highlight Current Line: the band is drawn on the caret's line at once
    // and goes at once, with the caret left where it is. Read on screen at
    // the line's right, past its text.
    const auto caretLineInk = [&] {
        wordloom::TextSelectionManager *selections = view->selectionManager();
        const auto line = view->layoutManager()->textLineForOffset(selections->textSelections().front()->range.location);
        EXPECT_TRUE(line);
        if (!line) return QColor();
        const QPointF inViewport = view->viewportPoint(QPointF(0, line->yPos + line->height / 2));
        // What the window shows, not a fresh rendering of the view.
        const QPoint at = view->viewport()->mapTo(window, QPoint(view->viewport()->width() - 40, int(inViewport.y())));
        return window->screen()->grabWindow(window->winId()).toImage().pixelColor(at * window->devicePixelRatioF());
    };
    QApplication::processEvents();
    const QColor plain = caretLineInk();
    EXPECT_FALSE(coordinator.gutter()->highlightCurrentLine());
    trigger("toggleLineHighlight");
    EXPECT_TRUE(runUntil([&] { return coordinator.gutter()->highlightCurrentLine(); })) << "Highlight Current Line";
    EXPECT_TRUE(runUntil([&] { return caretLineInk() != plain; })) << "the band shows without a caret move";
    trigger("toggleLineHighlight");
    EXPECT_TRUE(runUntil([&] { return caretLineInk() == plain; })) << "and goes when turned off";
    trigger("toggleLineHighlight");
    EXPECT_TRUE(runUntil([&] { return caretLineInk() != plain; }));

    // Ctrl+Alt+B: the blame column shows beside the text, naming commits.
    EXPECT_FALSE(coordinator.blameGutter() && coordinator.blameGutter()->isVisible());
    QTest::keyClick(view, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(boolDefault(defaults, "showInlineBlame", false));
    EXPECT_TRUE(runUntil([&] {
        BlameGutterView *column = coordinator.blameGutter();
        return column && column->isVisible() && column->width() > 0 && column->blame();
    })) << "Inline Git Blame";

    // Ctrl+=, Ctrl+- and Ctrl+0: the editor's text grows, shrinks and comes back.
    const double size = view->font().pointSizeF();
    QTest::keyClick(view, Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return view->font().pointSizeF() > size; })) << view->font().pointSizeF();
    QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return view->font().pointSizeF() < size; })) << view->font().pointSizeF();
    QTest::keyClick(view, Qt::Key_0, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return view->font().pointSizeF() == size; })) << view->font().pointSizeF();

    // Show Ignored Files: the Files tree drops the ignored file's row at
    // once, and shows it again, the other rows kept.
    auto *sidebarPane = dynamic_cast<SidebarPane *>(dynamic_cast<ContentView *>(window->centralWidget())->sidebar()->modeView());
    ASSERT_TRUE(sidebarPane);
    auto *tree = dynamic_cast<FileTreeView *>(sidebarPane->content());
    ASSERT_TRUE(tree);
    FileOutlineView *outline = tree->outline();
    const auto rows = [&] {
        std::vector<std::string> names;
        for (QModelIndex index = outline->outlineModel()->index(0, 0); index.isValid(); index = outline->indexBelow(index))
            names.push_back(outline->cellState(index).name);
        return names;
    };
    using Names = std::vector<std::string>;
    ASSERT_TRUE(model->showIgnoredFiles());
    ASSERT_TRUE(runUntil([&] { return rows() == Names{".gitignore", "ignored.log", "story.txt"}; })) << "the tree lists the folder";
    trigger("toggleShowIgnoredFiles");
    EXPECT_TRUE(runUntil([&] { return rows() == Names{".gitignore", "story.txt"}; })) << "Show Ignored Files off hides the row";
    EXPECT_FALSE(model->showIgnoredFiles());
    trigger("toggleShowIgnoredFiles");
    EXPECT_TRUE(runUntil([&] { return rows() == Names{".gitignore", "ignored.log", "story.txt"}; })) << "and on shows it again";

    EXPECT_EQ(activations, 0) << "the window stayed active throughout";
    window->removeEventFilter(&counter);
}

// A key in a large file under git: the change bar comes from the editor's
// text written out off the main thread, from a snapshot of its storage, so
// the pane still keeps no bytes of the text and nothing wrote it out on the
// main thread. Keys after the snapshot do not change what it compared.
TEST_F(GitStateWindow, ALargeFilesChangeBarsAreComparedFromASnapshotOffTheMainThread)
{
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + (i % 101 == 0 ? " \xC3\xA9\n" : "\n");
    ASSERT_GT(text.size(), AppModelGit::kGitDiffInlineBytes);
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/large.txt") << text;
    commitEverythingFirst(project());
    openEditorWindow("large.txt", text);
    ASSERT_TRUE(runUntil([&] { return pane->activeTab()->gitBaseline == GitBaseline::blob(text); }));
    ASSERT_TRUE(editor->coordinator().gutter());
    ASSERT_TRUE(runUntil([&] { return marks().empty(); }));

    // Line 10,000 (0-based), typed at its start.
    const std::size_t lineStart = text.find("line 10000\n");
    editor->textView()->selectionManager()->setSelectedRange({wordloom::TextOffset(utf16Length(text.substr(0, lineStart))), 0});
    const std::size_t writeOuts = pane->textWriteOuts();
    QWidget *target = QApplication::focusWidget();
    ASSERT_TRUE(target);
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, QStringLiteral("k")));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_K, Qt::NoModifier, QStringLiteral("k")));
    ASSERT_TRUE(runUntil([&] {
        return marks().size() == 1 && marks().front().kind == GitHunk::Kind::Modified && marks().front().startLine == 10000;
    })) << "marks: " << ::testing::PrintToString(marks()) << " tab: "
        << (pane->activeTab()->gitDiff() ? ::testing::PrintToString(pane->activeTab()->gitDiff()->hunks) : std::string("none"))
        << " dirty " << pane->isDirty();
    EXPECT_TRUE(pane->isTextUnwritten()) << "the pane took bytes of the text";
    EXPECT_EQ(pane->textWriteOuts(), writeOuts) << "the comparison had the text written out on the main thread";
    EXPECT_EQ(pane->heldTextBytes(), 0u);
}

// The blame column's labels as it draws them, top to bottom, one string a
// row band (each text drawn, joined by a space).
std::vector<std::string> blameRowsDrawn(BlameGutterView &column)
{
    tamb::testing::RecordingPaintDevice device(column.size());
    column.render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    std::map<int, std::string> rows;
    for (const auto &drawing : device.drawn())
        if (!drawing.text.isEmpty()) {
            std::string &row = rows[int(std::lround(drawing.place.top()))];
            row += (row.empty() ? "" : " ") + drawing.text.toStdString();
        }
    std::vector<std::string> shown;
    for (auto &[top, text] : rows) shown.push_back(std::move(text));
    return shown;
}

long rowsSaying(const std::vector<std::string> &rows, const std::string &words)
{
    return std::count_if(rows.begin(), rows.end(), [&](const std::string &row) { return row.find(words) != std::string::npos; });
}

bool anyRowSays(const std::vector<std::string> &rows, const std::string &words) { return rowsSaying(rows, words) > 0; }

// Another program writes the file, then git stash and git stash pop from a
// terminal, with blame on: the column shows each time the blame of the
// text the editor now holds.
TEST_F(GitStateWindow, BlameFollowsOutsideWritesAStashAndItsPop)
{
    TheApplicationsKeys keys{delegate};
    defaults.remove("showInlineBlame");
    const std::string text = "one\ntwo\nthree\n";
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/story.txt") << text;
    commitEverythingFirst(project());
    const std::string changed = "one\nTWO\nthree\n";
    std::ofstream(project() + "/story.txt") << changed;
    openEditorWindow("story.txt", changed);
    const std::shared_ptr<AppModel> &model = window->model();
    ASSERT_TRUE(runUntil([&] { return model->git().watchedRootOwnsItsGitDir && model->watcher().fileWatcher(); }));
    EditorCoordinator &coordinator = editor->coordinator();
    wordloom::TextView *view = editor->textView();
    QTest::keyClick(view, Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] {
        BlameGutterView *column = coordinator.blameGutter();
        return column && column->isVisible() && column->blame() && anyRowSays(blameRowsDrawn(*column), "Not committed");
    })) << "the changed line reads Not committed";
    BlameGutterView *column = coordinator.blameGutter();
    const auto shownText = [&] { return utf8FromUtf16(view->textStorage()->string()); };
    const auto rowsSaid = [&] { return ::testing::PrintToString(blameRowsDrawn(*column)); };

    // Another program adds a line: the new line reads Not committed too.
    const std::string longer = changed + "four\n";
    std::ofstream(project() + "/story.txt") << longer;
    EXPECT_TRUE(runUntil([&] { return shownText() == longer; })) << shownText();
    EXPECT_TRUE(runUntil([&] { return rowsSaying(blameRowsDrawn(*column), "Not committed") == 2; })) << rowsSaid();
    std::ofstream(project() + "/story.txt") << changed;
    EXPECT_TRUE(runUntil([&] { return shownText() == changed && rowsSaying(blameRowsDrawn(*column), "Not committed") == 1; }))
        << rowsSaid();

    // git stash: the file is HEAD's again, and so is every line's blame.
    runWindowTestGit(project(), {"stash", "-q"});
    EXPECT_TRUE(runUntil([&] { return shownText() == text; })) << shownText();
    EXPECT_TRUE(runUntil([&] { return !anyRowSays(blameRowsDrawn(*column), "Not committed"); })) << rowsSaid();
    // git stash pop: the change is back, and its line is not committed.
    runWindowTestGit(project(), {"stash", "pop", "-q"});
    EXPECT_TRUE(runUntil([&] { return shownText() == changed; })) << shownText();
    EXPECT_TRUE(runUntil([&] { return anyRowSays(blameRowsDrawn(*column), "Not committed"); })) << rowsSaid();
    // Twice over: never a change behind.
    runWindowTestGit(project(), {"stash", "-q"});
    EXPECT_TRUE(runUntil([&] { return shownText() == text && !anyRowSays(blameRowsDrawn(*column), "Not committed"); })) << rowsSaid();
    runWindowTestGit(project(), {"stash", "pop", "-q"});
    EXPECT_TRUE(runUntil([&] { return shownText() == changed && anyRowSays(blameRowsDrawn(*column), "Not committed"); })) << rowsSaid();
}

// A commit's patch, opened by a click on its blame label, is generated
// text under a name of no file. Split into a second pane it stays so: the
// copy's Ctrl+S writes nothing into the folder, whatever was typed there.
TEST_F(GitStateWindow, ACommitsPatchSplitIntoASecondPaneIsNeverWrittenAsAFile)
{
    TheApplicationsKeys keys{delegate};
    defaults.remove("showInlineBlame");
    openCommittedStory("one\ntwo\nthree\n");
    const std::shared_ptr<AppModel> &model = window->model();
    EditorCoordinator &coordinator = editor->coordinator();
    QTest::keyClick(editor->textView(), Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] {
        BlameGutterView *column = coordinator.blameGutter();
        return column && column->isVisible() && column->blame() && !blameRowsDrawn(*column).empty();
    })) << "no blame column";
    BlameGutterView *column = coordinator.blameGutter();
    // A click on the first line's label.
    tamb::testing::RecordingPaintDevice device(column->size());
    column->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    std::optional<QPointF> label;
    for (const auto &drawing : device.drawn())
        if (!drawing.text.isEmpty() && (!label || drawing.place.center().y() < label->y())) label = drawing.place.center();
    ASSERT_TRUE(label);
    QTest::mouseClick(column, Qt::LeftButton, {}, QPoint(column->width() / 2, int(label->y())));
    const auto patchTab = [&](size_t pane) -> std::shared_ptr<EditorTab> {
        if (pane >= model->panes().size()) return nullptr;
        auto tab = model->panes()[pane]->activeTab();
        return tab && tab->url && tab->url->ends_with(".diff") ? tab : nullptr;
    };
    // The keyboard in the editor that shows the patch.
    const auto editorHasTheKeys = [&](size_t index) {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *col = content && index < model->panes().size() ? content->detail()->column(model->panes()[index]->id) : nullptr;
        auto *view = col ? dynamic_cast<NativeEditorView *>(col->contentView()) : nullptr;
        return view && view->textView() && QApplication::focusWidget() == view->textView();
    };
    ASSERT_TRUE(runUntil([&] { return patchTab(0) && editorHasTheKeys(0); }))
        << "the commit's patch did not open with the keys; keyboard: " << keyboardHolder() << (patchTab(0) ? "" : ", no patch tab");
    const std::string name = *patchTab(0)->url;

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backslash, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return patchTab(1) && editorHasTheKeys(1); }))
        << "Ctrl+\\ showed no copy of the patch in a second pane";
    EXPECT_EQ(*patchTab(1)->url, name);
    QTest::keyClicks(QApplication::focusWidget(), "x");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    // A save that went ahead would be on disk within a few seconds.
    EXPECT_FALSE(runUntil([&] { return std::filesystem::exists(name); }, std::chrono::seconds(3))) << "the copy's save wrote " << name;
    for (const auto &entry : std::filesystem::directory_iterator(project()))
        EXPECT_NE(entry.path().extension(), ".diff") << "a patch was written as " << entry.path();
}

// Where the window's folder lies in the repository of the split file.
enum class SplitBlameFolder { RepositoryTop, FolderInsideTheRepository };

struct SplitFileBlame : GitStateWindow, ::testing::WithParamInterface<SplitBlameFolder> {};

// A file split into two panes by Ctrl+\, with blame on; then another
// program's write, git stash and git stash pop from a terminal: both
// panes' columns show each time the blame of the text they now hold.
TEST_P(SplitFileBlame, BothPanesBlameWhatTheyHoldAfterOutsideWritesAndAStash)
{
    TheApplicationsKeys keys{delegate};
    defaults.remove("showInlineBlame");
    const bool inside = GetParam() == SplitBlameFolder::FolderInsideTheRepository;
    // The repository: the project folder itself, or the folder around it
    // (whose other files it leaves untracked).
    const std::string repository = inside ? folder : project();
    std::filesystem::create_directories(project());
    const std::string file = project() + "/story.txt";
    const std::string text = "one\ntwo\nthree\n";
    std::ofstream(file) << text;
    runWindowTestGit(repository, {"init", "-q"});
    runWindowTestGit(repository, {"add", project()});
    runWindowTestGit(repository, {"commit", "-q", "-m", "first"});
    const std::string changed = "one\nTWO\nthree\n";
    std::ofstream(file) << changed;
    openEditorWindow("story.txt", changed);
    const std::shared_ptr<AppModel> &model = window->model();
    ASSERT_TRUE(runUntil([&] { return model->watcher().fileWatcher() != nullptr; }));
    QTest::keyClick(editor->textView(), Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(editor->textView(), Qt::Key_Backslash, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return model->panes().size() == 2; })) << "Ctrl+\\ made no second pane";
    const auto editorOf = [&](size_t index) -> NativeEditorView * {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *col = content && index < model->panes().size() ? content->detail()->column(model->panes()[index]->id) : nullptr;
        auto *shown = col ? dynamic_cast<NativeEditorView *>(col->contentView()) : nullptr;
        return shown && shown->textView() && shown->coordinator().showsPaneDocument() ? shown : nullptr;
    };
    // What pane `index` shows: its text, and how many of its blame rows
    // read "Not committed" (-1 while it draws no blame).
    const auto shown = [&](size_t index) -> std::pair<std::string, long> {
        NativeEditorView *view = editorOf(index);
        if (!view) return {"<no editor>", -1};
        BlameGutterView *column = view->coordinator().blameGutter();
        const bool drawn = column && column->isVisible() && column->blame();
        return {utf8FromUtf16(view->textView()->textStorage()->string()), drawn ? rowsSaying(blameRowsDrawn(*column), "Not committed") : -1};
    };
    const auto bothShow = [&](const std::string &expected, long uncommitted) {
        const std::pair<std::string, long> wanted{expected, uncommitted};
        return runUntil([&] { return shown(0) == wanted && shown(1) == wanted; }, std::chrono::seconds(30));
    };
    const auto said = [&] {
        return ::testing::PrintToString(shown(0)) + " and " + ::testing::PrintToString(shown(1));
    };
    ASSERT_TRUE(bothShow(changed, 1)) << "before: " << said();

    // Another program adds a line; then takes it back. Each write is
    // dated later than the last, so that no clock's grain hides it.
    int writes = 0;
    const auto writeByAnotherProgram = [&](const std::string &content) {
        const auto before = std::filesystem::last_write_time(file);
        std::ofstream(file, std::ios::trunc) << content;
        std::filesystem::last_write_time(file, before + std::chrono::seconds(10 * ++writes));
    };
    const std::string longer = changed + "four\n";
    writeByAnotherProgram(longer);
    EXPECT_TRUE(bothShow(longer, 2)) << "after another program's write: " << said();
    writeByAnotherProgram(changed);
    EXPECT_TRUE(bothShow(changed, 1)) << "after its second write: " << said();
    // git stash: HEAD's text and blame; git stash pop: the change again.
    runWindowTestGit(repository, {"stash", "-q"});
    EXPECT_TRUE(bothShow(text, 0)) << "after git stash: " << said();
    runWindowTestGit(repository, {"stash", "pop", "-q"});
    EXPECT_TRUE(bothShow(changed, 1)) << "after git stash pop: " << said();
}

INSTANTIATE_TEST_SUITE_P(Folders, SplitFileBlame,
                         ::testing::Values(SplitBlameFolder::RepositoryTop, SplitBlameFolder::FolderInsideTheRepository),
                         [](const ::testing::TestParamInfo<SplitBlameFolder> &info) {
                             return std::string(info.param == SplitBlameFolder::RepositoryTop ? "RepositoryTop"
                                                                                              : "FolderInsideTheRepository");
                         });

// What the blame column draws, row by row: the pieces of each row band, in
// the order drawn (a header's age, author and summary are three).
std::vector<std::vector<std::string>> blamePiecesDrawn(BlameGutterView &column)
{
    tamb::testing::RecordingPaintDevice device(column.size());
    column.render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    std::map<int, std::vector<std::string>> rows;
    for (const auto &drawing : device.drawn())
        if (!drawing.text.isEmpty()) rows[int(std::lround(drawing.place.top()))].push_back(drawing.text.toStdString());
    std::vector<std::vector<std::string>> shown;
    for (auto &[top, pieces] : rows) shown.push_back(std::move(pieces));
    return shown;
}

std::vector<std::string> wordsOf(const std::string &text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; stream >> word;) words.push_back(word);
    return words;
}

// Commits with long summaries and bodies blamed in a real window: every
// label row holds whole words of its commit (a row cut short ends in "…"),
// a long summary goes on over the run's rows, and the column stands beside
// the text, in a wide pane and in narrow ones.
// The card a blamed line shows when the pointer rests on it sets its texts
// at its sizes in pixels, as its 380-pixel width is: the summary at 13
// semibold, the author, date, hash and message at 12. In points they stood
// a third taller and wrapped the sooner in the same width.
TEST_F(GitStateWindow, ABlamedLinesCardSetsItsTextsInPixels)
{
    TheApplicationsKeys keys{delegate};
    for (const char *key : {"showInlineBlame", "inlineBlameWidth", "editorFontSize"}) defaults.remove(key);
    std::filesystem::create_directories(project());
    runWindowTestGit(project(), {"init", "-q"});
    std::string text;
    for (int line = 0; line < 30; ++line) text += "line " + std::to_string(line) + "\n";
    std::ofstream(project() + "/story.c") << text;
    runWindowTestGit(project(), {"add", "-A"});
    runWindowTestGit(project(), {"commit", "-q", "-m", "Add the story", "-m", "Why: it was asked for."});
    openEditorWindow("story.c", text);
    EditorCoordinator &coordinator = editor->coordinator();
    QTest::keyClick(editor->textView(), Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] {
        BlameGutterView *column = coordinator.blameGutter();
        return column && column->isVisible() && column->blame() && column->blame()->lines.size() == 30 && column->blame()->commits.size() == 1
            && !column->blame()->commits.begin()->second.body.empty();
    }));
    BlameGutterView *column = coordinator.blameGutter();
    // The pointer comes to rest on a row well below the tabs (the text
    // runs on under them), in from the column's edge.
    QWidget *shown = column->window();
    const QPoint rest = column->mapTo(shown, QPoint(column->width() / 2, column->height() / 3));
    QTest::mouseMove(shown->windowHandle(), rest - QPoint(1, 1));
    QTest::mouseMove(shown->windowHandle(), rest);
    ASSERT_TRUE(runUntil([&] { return column->hoverPopover() && column->hoverPopover()->isVisible(); })) << "the card shows after the wait";
    QWidget *popover = column->hoverPopover();
    auto *card = popover->findChild<CommitCard *>();
    ASSERT_TRUE(card && card->titleLabel() && card->bodyLabel());
    const BlameCommit &commit = card->commit();
    QLabel *author = nullptr, *hash = nullptr;
    for (QLabel *label : card->findChildren<QLabel *>()) {
        if (label->text() == QString::fromStdString(commit.author)) author = label;
        if (label->text() == QString::fromStdString(commit.sha.substr(0, 8))) hash = label;
    }
    ASSERT_TRUE(author && hash);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(12);
    struct Shown {
        const char *what;
        QLabel *label;
        QFont named;
    };
    for (const Shown &shown : {Shown{"the summary", card->titleLabel(), appFontInPixels(13, QFont::DemiBold)},
                               Shown{"the author", author, appFontInPixels(12)}, Shown{"the hash", hash, fixed},
                               Shown{"the message", card->bodyLabel(), appFontInPixels(12)}}) {
        EXPECT_TRUE(standsAtItsSize(popover, shown.label, shown.label->text(), shown.named, 40)) << shown.what;
    }
}

TEST_F(GitStateWindow, BlameLabelsKeepTheirWordsWholeAndTheColumnNeverCoversTheText)
{
    TheApplicationsKeys keys{delegate};
    for (const char *key : {"showInlineBlame", "inlineBlameWidth", "editorFontSize"}) defaults.remove(key);
    const std::vector<std::pair<std::string, std::string>> messages = {
        {"refactor the status scanner so that compareBranches runs once", "Why: the scan ran it per branch."},
        {"Fix typo", "In the help text."},
        {"status.compareBranches takes the merged state from the listing instead of asking git again for every branch",
         "- first bullet\n- second bullet"},
        {"Add the blame column", "Beside the text, at its right edge."},
    };
    std::filesystem::create_directories(project());
    runWindowTestGit(project(), {"init", "-q"});
    std::string text;
    for (size_t i = 0; i < messages.size(); ++i) {
        for (size_t line = 0; line < 2 + 3 * i; ++line) text += "line " + std::to_string(i) + "." + std::to_string(line) + "\n";
        std::ofstream(project() + "/story.c") << text;
        runWindowTestGit(project(), {"add", "-A"});
        runWindowTestGit(project(), {"commit", "-q", "-m", messages[i].first, "-m", messages[i].second});
    }
    std::set<std::string> dictionary;
    for (const auto &[summary, body] : messages)
        for (const std::string &word : wordsOf(summary + " " + body)) dictionary.insert(word);
    openEditorWindow("story.c", text);
    EditorCoordinator &coordinator = editor->coordinator();
    QTest::keyClick(editor->textView(), Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(runUntil([&] {
        BlameGutterView *column = coordinator.blameGutter();
        return column && column->isVisible() && column->blame() && column->blame()->lines.size() == 26 && blamePiecesDrawn(*column).size() > 10;
    }));
    BlameGutterView *column = coordinator.blameGutter();

    const auto pieces = blamePiecesDrawn(*column);
    std::string printed;
    for (const auto &row : pieces) {
        printed += "\n  ";
        for (const std::string &piece : row) printed += "[" + piece + "]";
    }
    // Each run's label, header's summary and further rows joined.
    std::vector<std::string> runs;
    for (const auto &row : pieces) {
        // A header's age and author stand before its summary (none drawn
        // when the summary starts on the next row).
        const bool header = row.size() >= 2;
        const std::string said = header ? (row.size() > 2 ? row[2] : std::string()) : row.front();
        const std::vector<std::string> words = wordsOf(said);
        for (size_t w = 0; w < words.size(); ++w) {
            std::string word = words[w];
            const bool cut = w + 1 == words.size() && word.ends_with("\u2026");
            if (cut) word.erase(word.size() - std::string("\u2026").size());
            const bool whole = dictionary.contains(word);
            const bool leads = cut && std::any_of(dictionary.begin(), dictionary.end(), [&](const std::string &known) { return known.starts_with(word); });
            EXPECT_TRUE(whole || leads) << "\"" << words[w] << "\" is no whole word of a commit: " << printed;
        }
        if (header || runs.empty()) runs.emplace_back();
        if (!said.empty()) runs.back() += (runs.back().empty() ? "" : " ") + said;
    }
    ASSERT_EQ(runs.size(), messages.size()) << printed;
    EXPECT_TRUE(runs[2].starts_with(messages[2].first)) << "the long summary goes on over the run's rows: " << printed;
    EXPECT_TRUE(runs[0].starts_with("refactor the status")) << "a summary the first row holds in part starts there: " << printed;

    // The text and the column side by side, in this pane and in panes
    // made narrow by splitting it.
    const auto besideTheText = [&] {
        auto *shown = dynamic_cast<NativeEditorView *>(activeColumnOf(*window)->contentView());
        if (!shown || !shown->coordinator().blameGutter() || !shown->coordinator().blameGutter()->isVisible()) return false;
        QWidget *viewport = shown->textView()->viewport();
        BlameGutterView *blame = shown->coordinator().blameGutter();
        const int textRight = viewport->mapTo(window, QPoint(viewport->width(), 0)).x();
        const int columnLeft = blame->mapTo(window, QPoint(0, 0)).x();
        return viewport->width() > 0 && columnLeft >= textRight;
    };
    EXPECT_TRUE(besideTheText());
    for (int split = 0; split < 3; ++split) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backslash, Qt::ControlModifier);
        EXPECT_TRUE(runUntil([&] { return window->model()->panes().size() == size_t(split + 2) && besideTheText(); })) << "split " << split;
    }
}

// Blame on while git is slow to give the commits' message bodies: the
// column shows each run's age, author and summary as soon as git's blame
// is read, and the bodies join the further rows once they come.
TEST_F(GitStateWindow, BlameShowsItsLabelsBeforeTheMessageBodiesAreRead)
{
    TheApplicationsKeys keys{delegate};
    defaults.remove("showInlineBlame");
    std::filesystem::create_directories(project());
    runWindowTestGit(project(), {"init", "-q"});
    const std::string text = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\n";
    std::ofstream(project() + "/story.txt") << text;
    runWindowTestGit(project(), {"add", "-A"});
    runWindowTestGit(project(), {"commit", "-q", "-m", "Tell the story", "-m", "Why it matters to the reader."});
    openEditorWindow("story.txt", text);

    // The app's git, as it is, except that every read of message bodies
    // while armed waits until the test lets it go.
    const std::string held = folder + "/held";
    std::filesystem::create_directories(held);
    ASSERT_EQ(::mkfifo((held + "/go").c_str(), 0600), 0);
    const GitScriptFirst holding(held, "if [ -e '" + held + "/armed' ] && [ \"$1\" = show ] && case \" $* \" in *\" -s \"*) true ;; *) false ;; esac; then\n"
                                           "  echo $$ >> '" + held + "/waiting'\n"
                                           "  cat '" + held + "/go' > /dev/null\n"
                                           "fi\n"
                                           "exec /usr/bin/git \"$@\"\n");
    std::ofstream(held + "/armed") << "";
    // The first held read's process, once it has written it down (the
    // file is there a moment before its pid is).
    const auto firstHeldPid = [&] {
        pid_t pid = 0;
        std::ifstream(held + "/waiting") >> pid;
        return pid;
    };
    // Whether the first held read is still waiting (not ended by git's
    // time-out, say).
    const auto firstHeldWaits = [&] {
        const pid_t pid = firstHeldPid();
        return pid > 0 && ::kill(pid, 0) == 0;
    };
    // Lets every held read go (once armed runs are over), also when a check
    // below ends the test early.
    const auto release = [&] {
        std::filesystem::remove(held + "/armed");
        if (std::filesystem::exists(held + "/waiting")) std::ofstream(held + "/go") << "go\n";
        std::filesystem::remove(held + "/waiting");
    };
    struct Release {
        std::function<void()> run;
        ~Release() { run(); }
    } releaseAtEnd{release};

    EditorCoordinator &coordinator = editor->coordinator();
    QTest::keyClick(editor->textView(), Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
    const auto rowsSaid = [&] {
        BlameGutterView *column = coordinator.blameGutter();
        return column ? ::testing::PrintToString(blameRowsDrawn(*column)) : std::string("no column");
    };
    const auto columnSays = [&](const std::string &words) {
        BlameGutterView *column = coordinator.blameGutter();
        return column && column->isVisible() && anyRowSays(blameRowsDrawn(*column), words);
    };
    ASSERT_TRUE(runUntil([&] { return firstHeldPid() > 0; })) << "blame reads the message bodies";
    EXPECT_TRUE(runUntil([&] { return columnSays("Tell the story"); })) << "the summary shows while the bodies are read: " << rowsSaid();
    EXPECT_TRUE(firstHeldWaits()) << "the bodies were still being read when the summary showed";
    EXPECT_FALSE(columnSays("Why it matters")) << rowsSaid();

    release();
    EXPECT_TRUE(runUntil([&] { return columnSays("Why it matters to the reader."); })) << "the body joins the run's rows: " << rowsSaid();
    EXPECT_TRUE(columnSays("Tell the story")) << rowsSaid();
}

// One file in two panes (Split Editor Right's key): the change bars drawn
// in both gutters are those of the one document, whichever pane is typed
// in, and after another program's change and an undo.
TEST_F(GitStateWindow, BothPanesOfASplitFileDrawTheDocumentsChangeBars)
{
    ApplicationKeysFilter keys{delegate};
    const std::string text = "one\ntwo\nthree\n";
    ASSERT_NO_FATAL_FAILURE(openCommittedStory(text));
    const std::shared_ptr<AppModel> &model = window->model();
    const QKeySequence split = window->menuBarView()->actionFor("toggleSplitEditor")->shortcut();
    ASSERT_FALSE(split.isEmpty());
    QTest::keyClick(QApplication::focusWidget(), split[0].key(), split[0].keyboardModifiers());
    ASSERT_TRUE(runUntil([&] { return model->panes().size() == 2; })) << "the key splits the editor";
    const auto editorOf = [&](size_t index) -> NativeEditorView * {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *col = content ? content->detail()->column(model->panes()[index]->id) : nullptr;
        auto *shown = col ? dynamic_cast<NativeEditorView *>(col->contentView()) : nullptr;
        return shown && shown->textView() && shown->coordinator().gutter() ? shown : nullptr;
    };
    ASSERT_TRUE(runUntil([&] {
        return editorOf(0) && editorOf(1) && editorOf(1)->textView()->textStorage()->string() == utf16FromUtf8(text);
    })) << "both panes show the file";
    // Whether each of the three lines is drawn with a change bar in the
    // gutter of `index`: pixels of colour where the line's number is.
    const auto barsDrawn = [&](size_t index) {
        NativeEditorView *shown = editorOf(index);
        if (!shown) return std::string("no editor");
        editor::GutterView *gutter = shown->coordinator().gutter();
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
        const QImage image = gutter->grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::string drawn;
        const std::u16string shownText = shown->textView()->textStorage()->string();
        size_t lineStart = 0;
        for (int line = 0; line < 3; ++line) {
            const QRectF row = shown->textView()->firstRect(wordloom::TextRange(wordloom::TextOffset(lineStart), 0), nullptr);
            const int top = gutter->mapFromGlobal(row.topLeft().toPoint()).y();
            int coloured = 0;
            for (int y = std::max(top, 0); y < std::min(top + int(row.height()), image.height()); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor pixel = image.pixelColor(x, y);
                    coloured += std::max({pixel.red(), pixel.green(), pixel.blue()}) - std::min({pixel.red(), pixel.green(), pixel.blue()}) > 50;
                }
            drawn += coloured > 6 ? "|" : ".";
            lineStart = shownText.find(u'\n', lineStart) + 1;
        }
        return drawn;
    };
    const auto bothDraw = [&](const std::string &expected) {
        return runUntil([&] { return barsDrawn(0) == expected && barsDrawn(1) == expected; });
    };
    ASSERT_TRUE(bothDraw("...")) << barsDrawn(0) << " " << barsDrawn(1);

    // The left pane's text once it reads `expected`.
    wordloom::TextView *left = editorOf(0)->textView();
    const auto leftReads = [&](const std::u16string &expected) {
        return runUntil([&] { return left->textStorage()->string() == expected; });
    };
    // A key at the end of the second line of the left pane, clicked into
    // there; then, undone, Ctrl+Z.
    const QRectF second = left->firstRect(wordloom::TextRange(4, 0), nullptr);
    const auto typeOnTheSecondLine = [&] {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, window->mapFromGlobal(second.center().toPoint() + QPoint(30, 0)));
        return runUntil([&] { return left->hasFocus(); }) && (QTest::keyClick(QApplication::focusWidget(), Qt::Key_X), true);
    };
    const auto undo = [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier); };

    ASSERT_TRUE(typeOnTheSecondLine());
    ASSERT_TRUE(leftReads(u"one\ntwox\nthree\n")) << "the key lands";
    EXPECT_TRUE(bothDraw(".|.")) << "left " << barsDrawn(0) << ", right " << barsDrawn(1);
    undo();
    ASSERT_TRUE(leftReads(utf16FromUtf8(text)));
    EXPECT_TRUE(bothDraw("...")) << "left " << barsDrawn(0) << ", right " << barsDrawn(1);

    // Another program changes the first line: both show its bar. A key on
    // the second line and its undo: the second line is git's again, and
    // neither pane keeps a bar there.
    std::ofstream(project() + "/story.txt") << "ONE\ntwo\nthree\n";
    ASSERT_TRUE(leftReads(u"ONE\ntwo\nthree\n")) << "the change reloads";
    EXPECT_TRUE(bothDraw("|..")) << "left " << barsDrawn(0) << ", right " << barsDrawn(1);
    ASSERT_TRUE(typeOnTheSecondLine());
    ASSERT_TRUE(leftReads(u"ONE\ntwox\nthree\n")) << "the key lands";
    EXPECT_TRUE(bothDraw("||.")) << "left " << barsDrawn(0) << ", right " << barsDrawn(1);
    undo();
    ASSERT_TRUE(leftReads(u"ONE\ntwo\nthree\n"));
    EXPECT_TRUE(bothDraw("|..")) << "left " << barsDrawn(0) << ", right " << barsDrawn(1);
}

// A diff that could not load (its file in no repository) holds the keyboard
// on its Retry button. The folder made a repository meanwhile, a click on
// Retry loads the rows: the button goes, and the keyboard goes into the
// rows with it, never on to the next widget in the window's order (which
// may be another pane's editor, which would then take the active pane).
TEST_F(GitStateWindow, TheKeyboardOnRetryGoesIntoTheRowsItLoads)
{
    ASSERT_NO_FATAL_FAILURE(openCommittedStory("one\ntwo\n"));
    const std::shared_ptr<AppModel> &model = window->model();
    const std::string loose = folder + "/elsewhere";
    std::filesystem::create_directories(loose);
    std::ofstream(loose + "/loose.txt") << "loose\n";
    ASSERT_TRUE(model->diffFiles().openDiff(DiffSpec{loose + "/loose.txt", DiffBase::head()}, pane));
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    QPointer<DiffPaneView> diff;
    ASSERT_TRUE(runUntil([&] {
        EditorColumn *shown = content->detail()->column(model->activePaneID());
        diff = shown ? dynamic_cast<DiffPaneView *>(shown->contentView()) : nullptr;
        return diff && diff->messageButton()->isVisible();
    })) << "the diff says it could not load";
    commitEverythingFirst(loose);
    std::ofstream(loose + "/loose.txt") << "LOOSE\n";
    QTest::mouseClick(diff->messageButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return diff && diff->body()->isVisible() && !diff->body()->rows().empty(); })) << "Retry loads the rows";
    EXPECT_FALSE(diff->messageButton()->isVisible());
    EXPECT_TRUE(runUntil([&] { return diff->body()->hasFocus(); })) << "the keyboard is in " << keyboardHolder();
}

} // namespace
} // namespace tamb::shell
