// A real window on a repository that git changes from outside: the change
// bars of the open editor, the window title of a diff tab and the
// source-control state follow what lands on disk, through the folder's
// watcher, as a user sees them.

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"

#include "editor/gutter/GutterView.h"
#include "workspace-tools/FileNode.h"
#include "git/view/BlameGutterView.h"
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
#include "foundation/testing/EventLoop.h"
#include "git/pane/GitPaneState.h"

#include "WordloomTextView/selection/TextSelectionManager.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QScreen>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct GitStateWindow : EditorWindowFixture {
    GitStateWindow() : EditorWindowFixture("git-state-window") { wireModel = true; }
    ~GitStateWindow() override
    {
        if (window) window->model()->stopMCPServer();
    }
    std::string project() const { return folder + "/project"; }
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
        ASSERT_TRUE(runUntil([&] { return model->watchedRootOwnsItsGitDir && model->fileWatcher(); }));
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
    model->showSourceControl();
    GitPaneState &sourceControl = model->gitPane();
    ASSERT_TRUE(runUntil([&] {
        return sourceControl.changes().size() == 1 && sourceControl.changes().front().relPath == "story.txt";
    }));

    // A diff tab of the file: the title says so.
    model->openDiff(DiffSpec{project() + "/story.txt", DiffBase::staging()}, pane);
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
    EXPECT_TRUE(runUntil([&] { return model->gitFileStatus().empty(); }));
}

// The View menu's toggles, inline blame and the font size act on the open
// editor at once, with the window active all along (no deactivation and
// activation in between), and the file tree's Show Ignored Files on the
// window's model.
TEST_F(GitStateWindow, ViewSettingsReachTheOpenEditorAtOnce)
{
    // The application object's key handling, so the menu's chords reach
    // the window as they do in the application.
    ApplicationKeysFilter keyFilter{delegate};
    // The application's key monitors too (Ctrl+= among them).
    qApp->installEventFilter(&delegate);
    struct RemoveFilter {
        AppDelegate &delegate;
        ~RemoveFilter() { qApp->removeEventFilter(&delegate); }
    } removeFilter{delegate};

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
    EXPECT_TRUE(defaults.boolean("showInlineBlame", false));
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
    ASSERT_GT(text.size(), AppModel::kGitDiffInlineBytes);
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

} // namespace
} // namespace tamb::shell
