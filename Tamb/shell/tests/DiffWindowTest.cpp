// Diff tabs in a real window on a repository made here: the "Diff" menu
// item and a changed file clicked in the source-control list show the
// diff's rows; typing on the file's own lines reaches the tab's buffer,
// re-diffs and saves (git sees the saved file); locked rows refuse; undo
// runs through the tab's own history.

#include "EditorWindowFixture.h"
#include "shell/tests/ActiveEditor.h"

#include "WindowTestGit.h"
#include "foundation/AtomicFile.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/ask/SelectionAskContext.h"
#include "editor/find/DiffFindEngine.h"
#include "foundation/find/FindState.h"
#include "editor/find/view/FindBar.h"
#include "editor/find/view/PaneFindOverlay.h"
#include "editor/gutter/GutterView.h"
#include "look/palette/EditorPalette.h"
#include "git/GitCommand.h"
#include "git/diff/DiffDocument.h"
#include "git/diff/view/DiffBodyView.h"
#include "git/diff/view/DiffGutterView.h"
#include "git/diff/view/DiffPaneView.h"
#include "git/pane/view/GitChangesListView.h"
#include "git/pane/view/GitPaneView.h"
#include "look/palette/SyntaxTheme.h"
#include "ApplicationKeysFilter.h"
#include "shell/Application.h"
#include "shell/MainMenu.h"
#include "shell/MenuBarView.h"
#include "shell/WindowChats.h"
#include "sidebar/view/FileOutlineView.h"
#include "sidebar/view/FileRowCell.h"
#include "sidebar/view/FileTreeView.h"
#include "sidebar/view/SidebarPane.h"
#include "window/view/root/SidebarView.h"
#include "window/view/tabs/TabBarView.h"
#include "window/view/titles/DiffFileToggle.h"
#include "window/view/titles/TitleControls.h"
#include "foundation/ChildSearch.h"
#include "preview/markdown/MarkdownPreviewView.h"

#include <sys/stat.h>

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtGui/QFontDatabase>
#include <QtGui/QImage>
#include <QtGui/QPixmap>
#include <QtGui/QTextBlock>
#include <QtGui/QAccessible>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;
using Kind = DiffDocument::Row::Kind;

struct DiffWindow : WiredWindowFixture {
    // The application object's key handling, so Ctrl+S reaches the menu.
    ApplicationKeysFilter keyFilter{delegate};

    DiffWindow() : WiredWindowFixture("diff-window") {}

    // A repository whose story.txt was committed as "one..five" and now
    // has "two" changed to "TWO", shown in the editor.
    void openChangedStory()
    {
        std::filesystem::create_directories(project());
        std::ofstream(project() + "/story.txt") << "one\ntwo\nthree\nfour\nfive\n";
        std::ofstream(project() + "/notes.txt") << "notes\n";
        commitEverythingFirst(project());
        openEditorWindow("story.txt", "one\nTWO\nthree\nfour\nfive\n");
    }

    // long.txt of `count` lines ("line 1" on, each after `indent`) and
    // every other file of the project, committed first; the file's text.
    std::string commitLongFile(int count, const std::string &indent)
    {
        std::filesystem::create_directories(project());
        std::string text;
        for (int i = 1; i <= count; ++i) text += indent + "line " + std::to_string(i) + "\n";
        std::ofstream(project() + "/long.txt") << text;
        commitEverythingFirst(project());
        return text;
    }
    // `name` of the project open in a window with `text` in its buffer,
    // turned into its working-tree diff; the diff once it shows rows.
    DiffPaneView *openChangeDiffOf(const std::string &name, const std::string &text)
    {
        openEditorWindow(name, text);
        window->model()->diffFiles().openChangeDiff(project() + "/" + name, false);
        return shownDiff();
    }
    // A committed long.txt of 400 lines, every `every`th now in capitals,
    // shown as its diff (other.txt beside it, unchanged).
    DiffPaneView *openLongDiff(int every)
    {
        std::filesystem::create_directories(project());
        std::ofstream(project() + "/other.txt") << "other\n";
        std::string text = commitLongFile(400, "");
        for (int i = every; i < 400; i += every) {
            const std::string line = "line " + std::to_string(i) + "\n";
            text.replace(text.find(line), line.size(), "LINE " + std::to_string(i) + "\n");
        }
        return openChangeDiffOf("long.txt", text);
    }

    DiffPaneView *diffView() const { return column ? dynamic_cast<DiffPaneView *>(column->contentView()) : nullptr; }
    // story.txt's working-tree diff once it shows its rows and its pill.
    DiffPaneView *showStoryDiff()
    {
        openChangedStory();
        window->model()->diffFiles().openChangeDiff(project() + "/story.txt", false);
        DiffPaneView *view = shownDiff();
        EXPECT_TRUE(view && runUntil([&] { return view->pill()->isVisible(); }));
        return view;
    }
    // View › Diff chosen from the menu bar once it is enabled: the diff
    // once it shows rows.
    DiffPaneView *chooseViewDiff()
    {
        QAction *diffItem = window->menuBarView()->actionFor("showDiffMode");
        EXPECT_TRUE(diffItem);
        if (!diffItem) return nullptr;
        EXPECT_TRUE(runUntil([&] {
            window->menuBarView()->validateAll();
            return diffItem->isEnabled();
        }));
        diffItem->trigger();
        return shownDiff();
    }
    // The diff view once it shows rows.
    DiffPaneView *shownDiff()
    {
        EXPECT_TRUE(runUntil([&] {
            column = dynamic_cast<ContentView *>(window->centralWidget())->detail()->column(window->model()->activePaneID());
            DiffPaneView *view = diffView();
            return view && view->body()->isVisible() && !view->body()->rows().empty();
        })) << [&] {
            auto tab = window->model()->activePane()->activeTab();
            std::string state = tab ? "kind " + std::to_string(int(tab->kind)) : "no tab";
            if (tab && tab->diffDocument()) state += " rows " + std::to_string(tab->diffDocument()->rows.size());
            if (tab) state += tab->diffLoadFailed ? " failed" : " not failed";
            QWidget *content = column ? column->contentView() : nullptr;
            state += content ? std::string(" content ") + typeid(*content).name() : " no content";
            if (diffView()) state += " body visible " + std::to_string(diffView()->body()->isVisible()) + " message " + diffView()->message()->text().toStdString();
            return state;
        }();
        return diffView();
    }
    static int rowOf(const DiffBodyView *body, Kind kind, const std::string &text)
    {
        for (size_t i = 0; i < body->rows().size(); ++i)
            if (body->rows()[i].kind == kind && body->rows()[i].text == text) return int(i);
        return -1;
    }
    static void select(DiffBodyView *body, int from, int to)
    {
        QTextCursor cursor = body->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        body->setTextCursor(cursor);
    }
    // story.txt's working-tree diff with a line "4b" typed after "four",
    // not saved; the keyboard in the diff.
    DiffPaneView *editedStoryDiff()
    {
        openChangedStory();
        window->model()->diffFiles().openChangeDiff(project() + "/story.txt", false);
        DiffPaneView *view = shownDiff();
        if (!view) return nullptr;
        DiffBodyView *body = view->body();
        body->setFocus();
        EXPECT_TRUE(runUntil([&] { return body->hasFocus(); }));
        const int four = rowOf(body, Kind::Context, "four");
        EXPECT_GE(four, 0);
        if (four < 0) return nullptr;
        select(body, int(body->lineRanges()[size_t(four)].location + 4), int(body->lineRanges()[size_t(four)].location + 4));
        QTest::keyClick(body, Qt::Key_Return);
        QTest::keyClicks(body, "4b");
        EXPECT_EQ(pane->activeTab()->text, "one\nTWO\nthree\nfour\n4b\nfive\n");
        EXPECT_TRUE(runUntil([&] { return rowOf(view->body(), Kind::Addition, "4b") >= 0; }));
        return view;
    }
    // A click on story.txt's box in Source Control (its saved text is
    // staged).
    void clickStoryStageBox()
    {
        GitChangesListView *list = sourceControlListing("story.txt");
        ASSERT_TRUE(list);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->checkboxRect(list->rowOfChange("story.txt")).center());
    }
    // Source Control shown, its list once it lists `relative`; none if it
    // never does.
    GitChangesListView *sourceControlListing(const std::string &relative)
    {
        window->model()->sidebar().showSourceControl();
        GitPaneView *shown = nullptr;
        const bool listed = runUntil([&] {
            for (QWidget *each : window->findChildren<QWidget *>())
                if (auto *paneView = dynamic_cast<GitPaneView *>(each); paneView && paneView->isVisible()) shown = paneView;
            return shown && shown->list()->rowOfChange(relative) >= 0;
        });
        EXPECT_TRUE(listed) << relative << " is listed";
        return listed ? shown->list() : nullptr;
    }
    // Ctrl+K on the line "4b" of the diff, the keyboard in it.
    void deleteTheAddedLine(DiffPaneView *view)
    {
        DiffBodyView *body = view->body();
        body->setFocus();
        ASSERT_TRUE(runUntil([&] { return body->hasFocus(); }));
        const int added = rowOf(body, Kind::Addition, "4b");
        ASSERT_GE(added, 0);
        select(body, int(body->lineRanges()[size_t(added)].location), int(body->lineRanges()[size_t(added)].location));
        QTest::keyClick(body, Qt::Key_K, Qt::ControlModifier);
    }
    // A window on long.txt, committed, then changed on its line 30, well
    // below the top of the file, past a screen of unchanged lines the
    // hunk leaves out.
    // (Its `lines` lines may stand after an `indent`, the one in capitals
    // be another; the text shown comes back.)
    std::string openChangedLongFile(const std::string &indent = {}, int lines = 40, int changed = 30)
    {
        std::string text = commitLongFile(lines, indent);
        const std::string line = "line " + std::to_string(changed) + "\n";
        text.replace(text.find(line), line.size(), "LINE " + std::to_string(changed) + "\n");
        openEditorWindow("long.txt", text);
        return text;
    }
    // Ctrl+F typed in `body`, given the keyboard first with the caret at
    // its start: the pane's find bar once its query field has the keyboard;
    // none when it never does.
    FindBar *findBarFrom(DiffBodyView *body)
    {
        body->setFocus();
        if (!runUntil([&] { return body->hasFocus(); })) return nullptr;
        select(body, 0, 0);
        window->menuBarView()->validateAll();
        QTest::keyClick(body, Qt::Key_F, Qt::ControlModifier);
        FindBar *bar = nullptr;
        return runUntil([&] { return (bar = column->findOverlay()->bar()) && bar->queryField()->hasFocus(); }) ? bar : nullptr;
    }
};

// View › Diff chosen in the menu bar from the editor: the diff takes the
// keyboard with the caret on the first changed line, so the first key
// typed lands there in the file's buffer, where the user looks.
TEST_F(DiffWindow, TheFirstKeyTypedAfterViewDiffLandsOnTheFirstChangedLine)
{
    openChangedLongFile();
    QAction *diffItem = offeredItem("showDiffMode");
    ASSERT_TRUE(diffItem) << "git has told the file changed";
    QMenu *view = window->menuBarView()->menuTitled("View");
    ASSERT_TRUE(view);
    QMenuBar *bar = window->menuBarView()->menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(view->menuAction()).center());
    ASSERT_TRUE(runUntil([&] { return view->isVisible(); }));
    QTest::mouseClick(view, Qt::LeftButton, {}, view->actionGeometry(diffItem).center());
    ASSERT_TRUE(runUntil([&] { return !view->isVisible(); }));
    // The offscreen platform gives the window no activation back when its
    // pop-up closes, as a desktop does.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    DiffPaneView *shown = shownDiff();
    ASSERT_TRUE(shown);
    DiffBodyView *body = shown->body();
    ASSERT_TRUE(runUntil([&] { return body->hasFocus(); })) << "the diff has the keyboard, not " << keyboardHolder();
    ASSERT_GE(rowOf(body, Kind::Addition, "LINE 30"), 0);
    QTest::keyClicks(QApplication::focusWidget(), "!");
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    EXPECT_NE(tab->text.find("\n!LINE 30\n"), std::string::npos) << "the key landed at the start of the changed line";
    EXPECT_TRUE(runUntil([&] { return rowOf(shown->body(), Kind::Addition, "!LINE 30") >= 0; })) << "and shows there";
}

// Show Diff and Show File chosen in the palette (Ctrl+Shift+P, typed,
// Return): the keyboard follows into the diff and back into the file's
// editor, where a typed key lands, as it does from the View menu. From the
// palette the keyboard was left with nobody once the tab turned.
TEST_F(DiffWindow, ShowDiffAndShowFileFromThePaletteTakeTheKeyboardIntoTheTabShown)
{
    openChangedLongFile();
    const std::shared_ptr<AppModel> &model = window->model();
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    ASSERT_TRUE(runUntil([&] { return model->canShowDiff(*tab); })) << "git has told the file changed";
    const auto choose = [&](const QString &words) {
        key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "quickOpenField"; }))
            << "the palette has the keyboard, not " << keyboardHolder();
        QTest::keyClicks(QApplication::focusWidget(), words);
        QApplication::processEvents();
        key(Qt::Key_Return);
    };
    choose(QStringLiteral("show diff"));
    DiffPaneView *shown = nullptr;
    ASSERT_TRUE(runUntil([&] { return (shown = shownDiff()) != nullptr; })) << "the diff shows";
    ASSERT_TRUE(runUntil([&] { return shown->body()->hasFocus(); })) << "the diff has the keyboard, not " << keyboardHolder();
    QTest::keyClicks(QApplication::focusWidget(), "!");
    EXPECT_NE(pane->activeTab()->text.find("\n!LINE 30\n"), std::string::npos) << "the key landed on the changed line";

    choose(QStringLiteral("show file"));
    NativeEditorView *source = nullptr;
    ASSERT_TRUE(runUntil([&] { return (source = activeEditorWithTheKeyboard(*window)) != nullptr; }))
        << "the file's editor has the keyboard, not " << keyboardHolder();
    QTest::keyClicks(QApplication::focusWidget(), "?");
    EXPECT_NE(source->textView()->textStorage()->string().find(u'?'), std::u16string::npos) << "the key landed in the file";
}

TEST_F(DiffWindow, TheDiffMenuItemShowsTheDiffWhichTakesEditsOnTheFilesLinesAndSaves)
{
    openChangedStory();
    // The item is offered once git has told the file changed.
    QAction *diffItem = offeredItem("showDiffMode");
    ASSERT_TRUE(diffItem);
    EXPECT_EQ(diffItem->text().section(QLatin1Char('\t'), 0, 0), QStringLiteral("Diff"));
    diffItem->trigger();
    DiffPaneView *view = shownDiff();
    ASSERT_TRUE(view);
    DiffBodyView *body = view->body();
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    ASSERT_EQ(tab->kind, TabKind::Diff);
    const int removed = rowOf(body, Kind::Removal, "two");
    const int added = rowOf(body, Kind::Addition, "TWO");
    ASSERT_GE(removed, 0);
    ASSERT_GE(added, 0);
    EXPECT_EQ(rowOf(body, Kind::Hunk, "@@ -1,5 +1,5 @@"), 0);
    EXPECT_TRUE(view->gutter()->isVisible());
    EXPECT_GT(view->gutter()->width(), 0);
    EXPECT_TRUE(view->pill()->isVisible());
    EXPECT_TRUE(view->countsLabel()->text().contains(QStringLiteral("+1")));
    EXPECT_TRUE(body->isEditableDiff());

    // Typing at the end of the added line goes into the file's buffer.
    body->setFocus();
    ASSERT_TRUE(runUntil([&] { return body->hasFocus(); }));
    const TextRange addedLine = body->lineRanges()[size_t(added)];
    select(body, int(addedLine.location + 3), int(addedLine.location + 3));
    QTest::keyClicks(body, "!");
    EXPECT_EQ(tab->text, "one\nTWO!\nthree\nfour\nfive\n");
    EXPECT_TRUE(tab->isDirty());
    // The re-diff lands with the edited line as the addition.
    ASSERT_TRUE(runUntil([&] {
        return tab->diffDocument() && !tab->diffDocument()->rows.empty() &&
               rowOf(view->body(), Kind::Addition, "TWO!") >= 0 && tab->diffDocument()->sides &&
               tab->diffDocument()->sides->newText == tab->text;
    }));

    // A context line takes a new line after it.
    const int context = rowOf(body, Kind::Context, "four");
    ASSERT_GE(context, 0);
    const TextRange contextLine = body->lineRanges()[size_t(context)];
    select(body, int(contextLine.location + 4), int(contextLine.location + 4));
    QTest::keyClick(body, Qt::Key_Return);
    // Before any re-diff, the tab's document holds the rows as the body
    // shows them, the new line among them.
    ASSERT_TRUE(tab->diffDocument());
    EXPECT_EQ(tab->diffDocument()->rows, body->rows());
    QTest::keyClicks(body, "4b");
    EXPECT_EQ(tab->text, "one\nTWO!\nthree\nfour\n4b\nfive\n");

    // The removed line refuses, and the buffer stays as it was.
    const std::string before = tab->text;
    const int removedNow = rowOf(body, Kind::Removal, "two");
    ASSERT_GE(removedNow, 0);
    const TextRange removedLine = body->lineRanges()[size_t(removedNow)];
    select(body, int(removedLine.location), int(removedLine.location + 2));
    const int refusals = body->refusalCount();
    QTest::keyClicks(body, "x");
    QTest::keyClick(body, Qt::Key_Backspace);
    EXPECT_EQ(body->refusalCount(), refusals + 2);
    EXPECT_EQ(body->lastAnnouncement(), QStringLiteral("Removed lines can\u2019t be edited"));
    EXPECT_EQ(tab->text, before);

    // Undo takes back the last run of typing (the line break and "4b",
    // typed in one go), through the tab's own history; redo brings it back.
    QTest::keyClick(body, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(tab->text, "one\nTWO!\nthree\nfour\nfive\n");
    ASSERT_TRUE(runUntil([&] { return rowOf(view->body(), Kind::Context, "4b") < 0 && view->body()->bodyText().contains(QStringLiteral("four\nfive")); }));
    QTest::keyClick(body, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tab->text, before);
    ASSERT_TRUE(runUntil([&] { return rowOf(view->body(), Kind::Addition, "4b") >= 0; }));

    // Ctrl+S writes the buffer; git sees the saved file.
    QTest::keyClick(body, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return projectFileText("story.txt") == tab->text; })) << projectFileText("story.txt");
    ASSERT_TRUE(savesLanded());
    EXPECT_FALSE(tab->isDirty());
    const std::string gitDiff = runWindowTestGit(project(), {"diff", "--", "story.txt"});
    EXPECT_NE(gitDiff.find("+TWO!\n"), std::string::npos) << gitDiff;
    EXPECT_NE(gitDiff.find("-two\n"), std::string::npos) << gitDiff;
}

// The document turns into its diff and back in the same tab: unsaved
// edits become the diff's editable side, edits made in the diff come back
// to the document, and the editor's history survives a trip without them.
TEST_F(DiffWindow, ADocumentTurnsIntoItsDiffAndBackKeepingEditsAndUndo)
{
    openChangedStory();
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    QTest::keyClicks(editor->textView(), "X");
    ASSERT_TRUE(runUntil([&] { return pane->text() == "Xone\nTWO\nthree\nfour\nfive\n"; })) << pane->text();
    QAction *diffItem = window->menuBarView()->actionFor("showDiffMode");
    QAction *fileItem = window->menuBarView()->actionFor("showFileMode");
    ASSERT_TRUE(diffItem && fileItem);
    ASSERT_TRUE(runUntil([&] {
        window->menuBarView()->validateAll();
        return diffItem->isEnabled();
    }));
    // View › File from the diff: true once the tab's editor shows `text`.
    const auto backToTheFile = [&](const std::u16string &text) {
        window->menuBarView()->validateAll();
        fileItem->trigger();
        return runUntil([&] {
            editor = dynamic_cast<NativeEditorView *>(column->contentView());
            return tab->kind == TabKind::Document && editor && editor->textView() && editor->textView()->textStorage()->string() == text;
        });
    };
    diffItem->trigger();
    DiffPaneView *view = shownDiff();
    ASSERT_TRUE(view);
    EXPECT_EQ(pane->activeTab(), tab) << "the same tab";
    EXPECT_EQ(tab->text, "Xone\nTWO\nthree\nfour\nfive\n");
    ASSERT_TRUE(runUntil([&] { return rowOf(view->body(), Kind::Addition, "Xone") >= 0; }));

    // Back to the file without diff edits: the editor's history is back.
    ASSERT_TRUE(backToTheFile(u"Xone\nTWO\nthree\nfour\nfive\n"));
    editor->textView()->setFocus();
    ASSERT_TRUE(runUntil([&] { return editor->textView()->hasFocus(); }));
    QTest::keyClick(editor->textView(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(runUntil([&] { return editor->textView()->textStorage()->string() == u"one\nTWO\nthree\nfour\nfive\n"; }));

    // An edit made in the diff comes back with the document.
    window->menuBarView()->validateAll();
    diffItem->trigger();
    view = shownDiff();
    ASSERT_TRUE(view);
    const int added = rowOf(view->body(), Kind::Addition, "TWO");
    ASSERT_GE(added, 0);
    select(view->body(), int(view->body()->lineRanges()[size_t(added)].location), int(view->body()->lineRanges()[size_t(added)].location));
    QTest::keyClicks(view->body(), "Y");
    EXPECT_EQ(tab->text, "one\nYTWO\nthree\nfour\nfive\n");
    ASSERT_TRUE(backToTheFile(u"one\nYTWO\nthree\nfour\nfive\n"));
}

// The Edit menu's Undo and Redo follow the diff tab's own history while
// the diff has the keyboard: off with nothing to undo, on after a key, and
// choosing them undoes and redoes in the tab's buffer.
TEST_F(DiffWindow, TheEditMenusUndoAndRedoFollowTheDiffsOwnHistory)
{
    DiffPaneView *view = showStoryDiff();
    ASSERT_TRUE(view);
    DiffBodyView *body = view->body();
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    QAction *undo = window->menuBarView()->actionFor("undo");
    QAction *redo = window->menuBarView()->actionFor("redo");
    ASSERT_TRUE(undo && redo);
    body->setFocus();
    ASSERT_TRUE(runUntil([&] { return body->hasFocus(); }));
    const auto validated = [&] {
        window->menuBarView()->validateAll();
        return std::pair(undo->isEnabled(), redo->isEnabled());
    };
    EXPECT_EQ(validated(), std::pair(false, false));
    const int added = rowOf(body, Kind::Addition, "TWO");
    ASSERT_GE(added, 0);
    select(body, int(body->lineRanges()[size_t(added)].location), int(body->lineRanges()[size_t(added)].location));
    QTest::keyClicks(body, "Q");
    ASSERT_EQ(tab->text, "one\nQTWO\nthree\nfour\nfive\n");
    EXPECT_EQ(validated(), std::pair(true, false));
    undo->trigger();
    EXPECT_EQ(tab->text, "one\nTWO\nthree\nfour\nfive\n");
    EXPECT_EQ(validated(), std::pair(false, true));
    redo->trigger();
    EXPECT_EQ(tab->text, "one\nQTWO\nthree\nfour\nfive\n");
    EXPECT_EQ(validated(), std::pair(true, false));
}

// A click on a hunk row's expander in the gutter reveals the hidden lines
// next to the change.
TEST_F(DiffWindow, AnExpanderInTheGutterRevealsHiddenLines)
{
    openChangedLongFile();
    window->model()->diffFiles().openChangeDiff(project() + "/long.txt", false);
    DiffPaneView *view = shownDiff();
    ASSERT_TRUE(view);
    const size_t before = view->body()->rows().size();
    ASSERT_EQ(view->body()->rows().front().kind, Kind::Hunk);
    const QRectF hunk = *view->body()->rowRect(0);
    QTest::mouseClick(view->gutter(), Qt::LeftButton, {}, QPoint(view->gutter()->width() / 2, int(hunk.center().y())));
    ASSERT_TRUE(runUntil([&] { return rowOf(view->body(), Kind::Context, "line 10") >= 0; })) << view->body()->rows().size();
    EXPECT_GE(view->body()->rows().size(), before + 20);
    EXPECT_EQ(window->model()->activePane()->activeTab()->diffExpansions.size(), 1u);
    EXPECT_GE(rowOf(view->body(), Kind::Context, "line 7"), 0);
}

// Opening a gap above a hunk in the middle of a long diff keeps the line
// below the gap where it stood on screen, within half a point: the view
// scrolls by the rows that opened above it and the rest in pixels.
TEST_F(DiffWindow, AnExpandedGapKeepsTheLineBelowItInPlace)
{
    DiffPaneView *view = openLongDiff(20);
    ASSERT_TRUE(view);
    DiffBodyView *body = view->body();
    // The hunk of line 200, half way down the view.
    const int hunk = rowOf(body, Kind::Removal, "line 200") - 4;
    ASSERT_EQ(body->rows().at(size_t(hunk)).kind, Kind::Hunk);
    const int below = *body->rows().at(size_t(hunk) + 1).newLine;
    const int visible = int(body->viewport()->height() / (body->lineHeight() * 1.2));
    body->verticalScrollBar()->setValue(hunk - visible / 2);
    QApplication::processEvents();
    const auto topOfLine = [&](int line) -> std::optional<qreal> {
        for (size_t i = 0; i < body->rows().size(); ++i)
            if (body->rows()[i].newLine == line && body->rows()[i].kind != Kind::Removal) return body->rowRect(i)->top();
        return std::nullopt;
    };
    const auto before = topOfLine(below);
    ASSERT_TRUE(before);
    const QRectF header = *body->rowRect(size_t(hunk));
    QTest::mouseClick(view->gutter(), Qt::LeftButton, {}, QPoint(view->gutter()->width() / 2, int(header.center().y())));
    ASSERT_TRUE(runUntil([&] { return rowOf(view->body(), Kind::Context, "line " + std::to_string(below - 1)) >= 0; }));
    QApplication::processEvents();
    const auto after = topOfLine(below);
    ASSERT_TRUE(after);
    EXPECT_LE(std::abs(*after - *before), 0.5) << *before << " then " << *after;
}

TEST_F(DiffWindow, AChangedFileClickedInTheSourceControlListOpensItsDiff)
{
    openChangedStory();
    std::ofstream(project() + "/notes.txt", std::ios::app) << "more notes\n";
    GitChangesListView *list = sourceControlListing("notes.txt");
    ASSERT_TRUE(list);
    const int row = list->rowOfChange("notes.txt");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    ASSERT_TRUE(runUntil([&] {
        auto tab = pane->activeTab();
        return tab && tab->kind == TabKind::Diff && tab->diffSpec && tab->diffSpec->url == project() + "/notes.txt";
    }));
    DiffPaneView *view = shownDiff();
    ASSERT_TRUE(view);
    EXPECT_GE(rowOf(view->body(), Kind::Addition, "more notes"), 0);
    EXPECT_GE(rowOf(view->body(), Kind::Context, "notes"), 0);
    // The rows start right under the tab bar, as a document's text does:
    // the column's chrome is kept clear once, not twice.
    ASSERT_GT(column->topInset(), 0);
    EXPECT_EQ(view->body()->mapTo(column, QPoint(0, 0)).y(), int(column->topInset()));
}

// The file tree's git letter of a changed file opens its diff: one
// browsing tab serves letter after letter, and Ctrl asks for a tab each,
// though a file already shown keeps its one tab.
TEST_F(DiffWindow, GitLettersInTheFileTreeOpenOneBrowsingDiffOrATabEachWithCtrl)
{
    const std::vector<std::string> names{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"};
    std::filesystem::create_directories(project());
    for (const auto &name : names) std::ofstream(project() + "/" + name) << name << "\n";
    commitEverythingFirst(project());
    for (const auto &name : names) std::ofstream(project() + "/" + name, std::ios::app) << "changed " << name << "\n";
    openEditorWindow("story.txt", "story\n");
    const std::shared_ptr<AppModel> model = window->model();

    auto *sidebarPane = dynamic_cast<SidebarPane *>(dynamic_cast<ContentView *>(window->centralWidget())->sidebar()->modeView());
    ASSERT_TRUE(sidebarPane);
    auto *tree = dynamic_cast<FileTreeView *>(sidebarPane->content());
    ASSERT_TRUE(tree);
    FileOutlineView *outline = tree->outline();
    // The middle of a file's git letter, once the tree shows it modified.
    auto letterOf = [&](const std::string &name) -> std::optional<QPoint> {
        const QModelIndex index = outline->rowFor(project() + "/" + name, false);
        if (!index.isValid()) return std::nullopt;
        const FileRowCellState state = outline->cellState(index);
        if (state.gitStatus != GitStatusKind::Modified) return std::nullopt;
        const QRect rect = outline->visualRect(index);
        const int width = outline->viewport()->width();
        std::vector<int> hits;
        for (int x = 0; x < width; ++x)
            if (FileRowCell::gitLetterHit(state, width, x, rect.height() / 2.0, rect.height())) hits.push_back(x);
        if (hits.empty()) return std::nullopt;
        return QPoint((hits.front() + hits.back()) / 2, rect.center().y());
    };
    auto diffTabs = [&] {
        std::vector<std::string> shown;
        for (const auto &tab : pane->tabs())
            if (tab->kind == TabKind::Diff && tab->diffSpec) shown.push_back(tab->diffSpec->url);
        return shown;
    };
    auto clickLetter = [&](const std::string &name, Qt::KeyboardModifiers modifiers) {
        std::optional<QPoint> at;
        ASSERT_TRUE(runUntil([&] { return (at = letterOf(name)).has_value(); })) << name;
        QTest::mouseClick(outline->viewport(), Qt::LeftButton, modifiers, *at);
        ASSERT_TRUE(runUntil([&] {
            auto tab = pane->activeTab();
            return tab && tab->kind == TabKind::Diff && tab->diffSpec && tab->diffSpec->url == project() + "/" + name;
        })) << name;
    };

    for (const std::string name : {"a.txt", "b.txt", "c.txt"}) clickLetter(name, {});
    EXPECT_EQ(diffTabs(), std::vector<std::string>{project() + "/c.txt"});
    DiffPaneView *view = shownDiff();
    ASSERT_TRUE(view);
    ASSERT_TRUE(runUntil([&] { return rowOf(view->body(), Kind::Addition, "changed c.txt") >= 0; }));
    EXPECT_LT(rowOf(view->body(), Kind::Addition, "changed b.txt"), 0);

    for (const std::string name : {"d.txt", "e.txt", "f.txt"}) clickLetter(name, Qt::ControlModifier);
    EXPECT_EQ(diffTabs().size(), 4u);
    // A file already shown as its diff keeps its one tab, Ctrl or not.
    clickLetter("c.txt", Qt::ControlModifier);
    EXPECT_EQ(diffTabs().size(), 4u);
    const std::vector<std::string> shown = diffTabs();
    for (const std::string name : {"c.txt", "d.txt", "e.txt", "f.txt"})
        EXPECT_EQ(std::count(shown.begin(), shown.end(), project() + "/" + name), 1) << name;
}

TEST_F(DiffWindow, AFailedLoadSaysSoAndOffersRetryNeverNoChanges)
{
    openChangedStory();
    // A file in no repository has no diff to load.
    std::filesystem::create_directories(folder + "/elsewhere");
    std::ofstream(folder + "/elsewhere/loose.txt") << "loose\n";
    auto tab = window->model()->diffFiles().openDiff(DiffSpec{folder + "/elsewhere/loose.txt", DiffBase::head()}, pane);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(runUntil([&] {
        column = dynamic_cast<ContentView *>(window->centralWidget())->detail()->column(window->model()->activePaneID());
        return diffView() && diffView()->message()->isVisible();
    })) << (tab->diffDocument() ? std::to_string(tab->diffDocument()->rows.size()) + " rows" : std::string("no document"))
        << (tab->diffLoadFailed ? " failed" : "") << (diffView() ? " view" : " no view") << int(tab->kind);
    EXPECT_EQ(diffView()->message()->text(), QStringLiteral("Couldn\u2019t load this diff."));
    EXPECT_TRUE(diffView()->messageButton()->isVisible());
    EXPECT_EQ(diffView()->messageButton()->text(), QStringLiteral("Retry"));
    EXPECT_FALSE(diffView()->pill()->isVisible());
    const int generation = tab->diffLoadGeneration;
    QTest::mouseClick(diffView()->messageButton(), Qt::LeftButton);
    EXPECT_GT(tab->diffLoadGeneration, generation);
}

// The Editor menu's line commands reach the diff's buffer from their keys,
// Tab indents by the file's unit, and Next Change and Previous Change step
// through the diff's own runs of changes.
TEST_F(DiffWindow, LineCommandsTabAndChangeStepsWorkInTheDiff)
{
    std::string text = commitLongFile(30, "    ");
    text.replace(text.find("line 3\n"), 7, "LINE 3\n");
    text.replace(text.find("line 25\n"), 8, "LINE 25\n");
    DiffPaneView *view = openChangeDiffOf("long.txt", text);
    ASSERT_TRUE(view);
    DiffBodyView *body = view->body();
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    body->setFocus();
    ASSERT_TRUE(runUntil([&] { return body->hasFocus(); }));

    // Next Change from the top: the first run; again: the second; again:
    // nothing past the last.
    QAction *next = window->menuBarView()->actionFor("nextChange");
    QAction *previous = window->menuBarView()->actionFor("previousChange");
    ASSERT_TRUE(next && previous);
    const auto selectedRow = [&] { return *body->rowAt(body->textCursor().position()); };
    select(body, 0, 0);
    window->menuBarView()->validateAll();
    ASSERT_TRUE(next->isEnabled());
    next->trigger();
    EXPECT_EQ(selectedRow(), size_t(rowOf(body, Kind::Removal, "    line 3")));
    next->trigger();
    EXPECT_EQ(selectedRow(), size_t(rowOf(body, Kind::Removal, "    line 25")));
    next->trigger();
    EXPECT_EQ(selectedRow(), size_t(rowOf(body, Kind::Removal, "    line 25")));
    previous->trigger();
    EXPECT_EQ(selectedRow(), size_t(rowOf(body, Kind::Removal, "    line 3")));

    // Tab inserts the file's four spaces at the caret on a context line.
    const int context = rowOf(body, Kind::Context, "    line 4");
    ASSERT_GE(context, 0);
    select(body, int(body->lineRanges()[size_t(context)].location), int(body->lineRanges()[size_t(context)].location));
    QTest::keyClick(body, Qt::Key_Tab);
    EXPECT_NE(tab->text.find("\n        line 4\n"), std::string::npos) << tab->text;
    EXPECT_TRUE(body->hasFocus()) << "Tab stays in the diff";

    // Ctrl+K deletes the caret's line from the buffer, as one undo step.
    QTest::keyClick(body, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(tab->text.find("line 4\n"), std::string::npos) << tab->text;
    ASSERT_TRUE(runUntil([&] { return rowOf(view->body(), Kind::Removal, "    line 4") >= 0; }));
    QTest::keyClick(body, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(tab->text.find("\n        line 4\n"), std::string::npos) << tab->text;
}

// Ctrl+Tab and Ctrl+Shift+Tab with the keys in a diff alone in its pane:
// the window has no other tab to show, and the chord is no Tab to indent
// or outdent the caret's line with, as in the file's own editor.
TEST_F(DiffWindow, CtrlTabInADiffAloneInItsPaneLeavesItsTextAsItWas)
{
    const std::string text = openChangedLongFile("    ", 12, 3);
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    ASSERT_EQ(pane->tabs().size(), 1u);
    DiffPaneView *view = chooseViewDiff();
    ASSERT_TRUE(view);
    DiffBodyView *body = view->body();
    ASSERT_TRUE(runUntil([&] { return body->hasFocus(); })) << "the diff shown takes the keys";
    const int context = rowOf(body, Kind::Context, "    line 4");
    ASSERT_GE(context, 0);
    const int at = int(body->lineRanges()[size_t(context)].location) + 4;

    struct Chord {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Chord chords[] = {
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
        {"Ctrl+Shift+Tab as Tab", Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier},
    };
    for (const Chord &chord : chords) {
        SCOPED_TRACE(chord.name);
        select(body, at, at);
        QTest::keyClick(QApplication::focusWidget(), chord.key, chord.modifiers);
        QApplication::processEvents();
        EXPECT_EQ(tab->text, text) << "the chord changed the text";
        EXPECT_EQ(pane->activeTab(), tab);
        EXPECT_EQ(QApplication::focusWidget(), body) << "the keys stay in the diff";
    }
    // A plain Tab still indents there.
    select(body, at, at);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(tab->text.find("\n        line 4\n"), std::string::npos) << tab->text;
}

// Ctrl+Tab onto a diff tab that shows a message instead of rows (a binary
// file's; a failed load's, with its Retry) hands the keyboard to the diff's
// own view, its button when it has one (it went to no view at all, the
// editor it left being hidden); Ctrl+Tab on takes it into the file's editor.
struct DiffMessageKeys : DiffWindow, ::testing::WithParamInterface<bool> {};

TEST_P(DiffMessageKeys, CtrlTabOntoADiffThatShowsAMessageLeavesTheKeyboardThere)
{
    const bool failed = GetParam();
    openChangedStory();
    if (failed) {
        // A file in no repository has no diff to load.
        std::filesystem::create_directories(folder + "/elsewhere");
        std::ofstream(folder + "/elsewhere/loose.txt") << "loose\n";
        ASSERT_TRUE(window->model()->diffFiles().openDiff(DiffSpec{folder + "/elsewhere/loose.txt", DiffBase::head()}, pane));
    } else {
        // A committed binary file changed since: no text diff.
        std::ofstream(project() + "/blob.bin", std::ios::binary) << std::string("\0\1\2", 3);
        commitEverythingFirst(project());
        std::ofstream(project() + "/blob.bin", std::ios::binary) << std::string("\0\3\4", 3);
        window->model()->diffFiles().openChangeDiff(project() + "/blob.bin", false);
    }
    ASSERT_TRUE(runUntil([&] {
        column = dynamic_cast<ContentView *>(window->centralWidget())->detail()->column(window->model()->activePaneID());
        return diffView() && diffView()->message()->isVisible();
    }));
    const std::string message = diffView()->message()->text().toStdString();
    ASSERT_EQ(pane->tabs().size(), 2u);
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QWindow *keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard) << "no window has the keyboard";
        QTest::keyClick(keyboard, key, modifiers);
    };
    const auto editorHasKeys = [&] {
        auto *shown = dynamic_cast<NativeEditorView *>(column->contentView());
        return shown && shown->textView() && QApplication::focusWidget() == shown->textView();
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        press(Qt::Key_Tab, Qt::ControlModifier);
        ASSERT_TRUE(runUntil(editorHasKeys)) << "Ctrl+Tab gave the file's editor the keys";
        press(Qt::Key_Tab, Qt::ControlModifier);
        ASSERT_TRUE(runUntil([&] {
            QWidget *keys = QApplication::focusWidget();
            return diffView() && diffView()->message()->isVisible() && keys && keys->isVisible() &&
                   keys == (failed ? static_cast<QWidget *>(diffView()->messageButton()) : diffView());
        })) << "the keyboard is in " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no view")
            << " while the diff says " << message;
    }
    // The keyboard taken to the file tree and sent back by Escape: the
    // diff's view takes it again, though no rows came while it was away.
    press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "fileOutline"; }))
        << "Ctrl+Shift+E: the keyboard is in " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no view");
    press(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(runUntil([&] {
        return QApplication::focusWidget() == (failed ? static_cast<QWidget *>(diffView()->messageButton()) : diffView());
    })) << "Escape from the tree: the keyboard is in " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "no view");
    const std::string story = pane->tabs().front()->text;
    QTest::keyClicks(QApplication::focusWidget(), "x");
    EXPECT_EQ(pane->tabs().front()->text, story) << "a key typed there reached the file";
}

INSTANTIATE_TEST_SUITE_P(Diffs, DiffMessageKeys, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &row) { return row.param ? "AFailedLoad" : "ABinaryFile"; });

// An edited working-tree diff whose file is then staged from Source
// Control: the diff reads its base (the index) again and shows the buffer
// against what git has now, the edits kept; a line command then acts on
// the rows shown, and the saved file and the index hold what they should.
TEST_F(DiffWindow, AnEditedDiffReadsItsBaseAgainAfterTheFileIsStaged)
{
    DiffPaneView *view = editedStoryDiff();
    ASSERT_TRUE(view);
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    ASSERT_NO_FATAL_FAILURE(clickStoryStageBox());
    ASSERT_TRUE(runUntil([&] { return runWindowTestGit(project(), {"show", ":story.txt"}) == "one\nTWO\nthree\nfour\nfive\n"; }));

    // The diff now shows the buffer against the new index: "TWO" is no
    // change any more, "4b" still is; the edits are kept.
    ASSERT_TRUE(runUntil([&] {
        DiffBodyView *now = view->body();
        return rowOf(now, Kind::Removal, "two") < 0 && rowOf(now, Kind::Addition, "TWO") < 0 && rowOf(now, Kind::Context, "TWO") >= 0 &&
               rowOf(now, Kind::Addition, "4b") >= 0;
    })) << "the diff was read against the index as it was before the stage: " << [&] {
        std::string all;
        for (const auto &row : view->body()->rows()) all += " [" + std::to_string(int(row.kind)) + " " + row.text + "]";
        return all;
    }();
    EXPECT_EQ(tab->text, "one\nTWO\nthree\nfour\n4b\nfive\n");
    EXPECT_EQ(projectFileText("story.txt"), "one\nTWO\nthree\nfour\nfive\n") << "nothing written behind the user's back";

    // Ctrl+K on the added line takes it out of the buffer; Ctrl+S writes
    // the file, which then equals the index.
    ASSERT_NO_FATAL_FAILURE(deleteTheAddedLine(view));
    EXPECT_EQ(tab->text, "one\nTWO\nthree\nfour\nfive\n");
    QTest::keyClick(view->body(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return projectFileText("story.txt") == "one\nTWO\nthree\nfour\nfive\n" && !tab->isDirty(); }));
    ASSERT_TRUE(savesLanded());
    EXPECT_EQ(runWindowTestGit(project(), {"diff", "--", "story.txt"}), "") << "the working file equals the index";
    EXPECT_EQ(runWindowTestGit(project(), {"show", ":story.txt"}), "one\nTWO\nthree\nfour\nfive\n");
}

// While the edited diff reads its base again after a stage (git held at
// those reads here), Ctrl+K on one of its rows is refused with a word why and
// the buffer stays as it was; once the read lands, the same key works on
// the rows git has now.
TEST_F(DiffWindow, ALineCommandWaitsForTheBaseThatAStageChanged)
{
    DiffPaneView *view = editedStoryDiff();
    ASSERT_TRUE(view);
    const std::shared_ptr<EditorTab> tab = pane->activeTab();

    // The app's git, as it is, except that every read of the index's
    // story.txt once armed waits until the test lets them go: a stage may
    // have the diff read its base more than once (the index's change and
    // the status after it each ask), and the diff is being read again
    // until the last of them lands.
    const std::string held = folder + "/held";
    std::filesystem::create_directories(held);
    const GitScriptFirst holding(held, "if [ -e '" + held + "/armed' ] && [ \"$1\" = show ] && case \" $* \" in *\" :story.txt \"*) true ;; *) false ;; esac; then\n"
                                           "  : > '" + held + "/waiting'\n"
                                           "  until [ -e '" + held + "/go' ]; do sleep 0.02; done\n"
                                           "fi\n"
                                           "exec /usr/bin/git \"$@\"\n");
    // Let go of them however the test ends, so no held git outlives it.
    const std::unique_ptr<const std::string, void (*)(const std::string *)> release(&held, [](const std::string *folder) {
        std::ofstream(*folder + "/go") << "go\n";
    });
    std::ofstream(held + "/armed") << "";
    ASSERT_NO_FATAL_FAILURE(clickStoryStageBox());
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(held + "/waiting"); })) << "the diff reads its base again";

    // Ctrl+K on the added line while that read waits: refused, said, and
    // the buffer is as it was.
    ASSERT_NO_FATAL_FAILURE(deleteTheAddedLine(view));
    EXPECT_EQ(tab->text, "one\nTWO\nthree\nfour\n4b\nfive\n") << "nothing applied to rows of a base that is gone";
    ASSERT_TRUE(window->model()->warning());
    EXPECT_EQ(window->model()->warning()->message, "The diff is being read again: git's index changed. Try again in a moment.");

    // The read goes on and lands; the same key now takes the line out.
    std::ofstream(held + "/go") << "go\n";
    ASSERT_TRUE(runUntil([&] { return rowOf(view->body(), Kind::Context, "TWO") >= 0 && rowOf(view->body(), Kind::Addition, "4b") >= 0; }));
    ASSERT_NO_FATAL_FAILURE(deleteTheAddedLine(view));
    EXPECT_EQ(tab->text, "one\nTWO\nthree\nfour\nfive\n");
    EXPECT_EQ(projectFileText("story.txt"), "one\nTWO\nthree\nfour\nfive\n");
}

// One stage is told to the diff more than once (the stage's own end, the
// watcher's batch of the index), and a click on the file's row in Source
// Control asks for it again: an index read once is not read again, so Ctrl+K
// on the rows it gave is never refused while the same index is read a second
// time.
TEST_F(DiffWindow, AnIndexTheDiffHasReadHoldsNoLineCommandWhenAskedForAgain)
{
    DiffPaneView *view = editedStoryDiff();
    ASSERT_TRUE(view);
    const std::shared_ptr<EditorTab> tab = pane->activeTab();

    // The app's git, as it is, except that each read of the index's
    // story.txt leaves a mark and waits while `hold` is there.
    const std::string held = folder + "/held";
    std::filesystem::create_directories(held);
    const GitScriptFirst holding(held, "if [ \"$1\" = show ] && case \" $* \" in *\" :story.txt \"*) true ;; *) false ;; esac; then\n"
                                       "  mktemp '" + held + "/read.XXXXXX' > /dev/null\n"
                                       "  while [ -e '" + held + "/hold' ]; do sleep 0.02; done\n"
                                       "fi\n"
                                       "exec /usr/bin/git \"$@\"\n");
    const std::unique_ptr<const std::string, void (*)(const std::string *)> release(&held, [](const std::string *folder) {
        std::filesystem::remove(*folder + "/hold");
    });
    const auto reads = [&] {
        int count = 0;
        for (const auto &entry : std::filesystem::directory_iterator(held))
            if (entry.path().filename().string().starts_with("read.")) ++count;
        return count;
    };

    // The stage: the index is read again, held until the test lets it go,
    // and the rows become those of the new index.
    std::ofstream(held + "/hold") << "";
    ASSERT_NO_FATAL_FAILURE(clickStoryStageBox());
    ASSERT_TRUE(runUntil([&] { return reads() >= 1; })) << "the diff reads its base again";
    std::filesystem::remove(held + "/hold");
    ASSERT_TRUE(runUntil([&] { return rowOf(view->body(), Kind::Context, "TWO") >= 0 && rowOf(view->body(), Kind::Addition, "4b") >= 0; }));
    const int readOnce = reads();
    EXPECT_EQ(readOnce, 1) << "one stage, one read of the index it left";

    // Reads from now on are held: a click on story.txt's row shows its diff
    // again, over an index that has not changed since it was read.
    std::ofstream(held + "/hold") << "";
    GitChangesListView *list = sourceControlListing("story.txt");
    ASSERT_TRUE(list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(list->rowOfChange("story.txt"), 0)).center());
    ASSERT_TRUE(runUntil([&] { return pane->activeTab() == tab; }));

    // A click on the added line, then Ctrl+K: the line goes at once.
    DiffBodyView *body = view->body();
    const int added = rowOf(body, Kind::Addition, "4b");
    ASSERT_GE(added, 0);
    const QRectF row = body->blockRect(body->document()->findBlockByNumber(added));
    QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, QPoint(int(row.right()) - 4, int(row.center().y())));
    ASSERT_TRUE(runUntil([&] { return body->hasFocus(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(tab->text, "one\nTWO\nthree\nfour\nfive\n")
        << "Ctrl+K refused: " << (window->model()->warning() ? window->model()->warning()->message : std::string("no warning"));
    EXPECT_EQ(reads(), readOnce) << "the same index read again";
}

// View > Diff on a file a merge left in conflict opens its conflict diff:
// the working file, markers and all, against the branch's own version; the
// keyboard is in the diff, and a typed key lands in the file's buffer.
TEST_F(DiffWindow, TheDiffOfAConflictedFileOpensWithTheKeyboardInIt)
{
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/story.txt") << "one\ntwo\n";
    commitEverythingFirst(project());
    divergeStoryOnBranch(project(), "other", "one\nTWO there\n", "there", "one\nTWO here\n", "here");
    {
        SpawnRequest merge;
        merge.executable = "git";
        merge.arguments = {"-C", project(), "-c", "user.name=t", "-c", "user.email=t@t", "merge", "-q", "other"};
        merge.environment = currentEnvironment();
        auto run = runAndCaptureBlocking(std::move(merge));
        ASSERT_TRUE(run && run->status.exited && run->status.code != 0) << "the merge stops on its conflict";
    }
    const std::string conflicted = projectFileText("story.txt");
    ASSERT_NE(conflicted.find("<<<<<<<"), std::string::npos);
    openEditorWindow("story.txt", conflicted);
    QAction *diffItem = offeredItem("showDiffMode");
    ASSERT_TRUE(diffItem) << "offered once git has told the file is in conflict";
    diffItem->trigger();
    DiffPaneView *view = shownDiff();
    ASSERT_TRUE(view) << "the conflict diff shows";
    DiffBodyView *body = view->body();
    EXPECT_GE(rowOf(body, Kind::Addition, "<<<<<<< HEAD"), 0) << "the markers are the change";
    EXPECT_GE(rowOf(body, Kind::Addition, "TWO there"), 0);
    EXPECT_GE(rowOf(body, Kind::Context, "TWO here"), 0) << "against the branch's own version";
    ASSERT_TRUE(runUntil([&] { return body->hasFocus(); }))
        << "the keyboard is in the diff: " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    const int marker = rowOf(body, Kind::Addition, "<<<<<<< HEAD");
    select(body, int(body->lineRanges()[size_t(marker)].location), int(body->lineRanges()[size_t(marker)].location));
    QTest::keyClicks(QApplication::focusWidget(), "#");
    EXPECT_NE(tab->text.find("#<<<<<<< HEAD"), std::string::npos) << tab->text;
}

// A commit git does not know is a failed load with Retry, in a window.
TEST_F(DiffWindow, ADiffAgainstACommitThatDoesNotExistEndsWithRetry)
{
    openChangedStory();
    auto tab = window->model()->diffFiles().openDiff(
        DiffSpec{project() + "/story.txt", DiffBase::commit("0123456789abcdef0123456789abcdef01234567")}, pane);
    ASSERT_TRUE(tab);
    ASSERT_TRUE(runUntil([&] {
        column = dynamic_cast<ContentView *>(window->centralWidget())->detail()->column(window->model()->activePaneID());
        return diffView() && diffView()->message()->isVisible();
    }));
    EXPECT_EQ(tab->kind, TabKind::Diff);
    EXPECT_EQ(diffView()->message()->text(), QStringLiteral("Couldn\u2019t load this diff."));
    EXPECT_EQ(diffView()->messageButton()->text(), QStringLiteral("Retry"));
}

// The pointer over the whitespace toggle of the pill shows its capsule and
// clears the line beside it; leaving brings the line back.
TEST_F(DiffWindow, ThePillSitsByItsTypeAndAToggleShowsACapsuleUnderThePointer)
{
    openChangedStory();
    window->model()->diffFiles().openChangeDiff(project() + "/story.txt", false);
    DiffPaneView *view = shownDiff();
    ASSERT_TRUE(view);
    ASSERT_TRUE(runUntil([&] { return view->pill()->isVisible(); }));
    // The pill's height and its distance from the corner follow its type.
    const int tall = int(DiffPaneView::pillHeight());
    EXPECT_EQ(view->pill()->height(), tall);
    EXPECT_EQ(view->width() - view->pill()->geometry().right() - 1, int(std::lround((tall / 2.0 + 13) / 2)));
    EXPECT_EQ(view->pill()->font().pointSizeF(), 12);
    EXPECT_EQ(view->pill()->font().weight(), QFont::DemiBold);
    QToolButton *toggle = view->whitespaceToggle();
    const QImage resting = toggle->grab().toImage();
    EXPECT_FALSE(view->dividerClear(1));
    QTest::mouseMove(toggle, toggle->rect().center());
    ASSERT_TRUE(runUntil([&] { return view->dividerClear(1); })) << "the line beside the hovered toggle clears";
    const QImage hovered = toggle->grab().toImage();
    // The capsule tints the toggle's padding.
    const QPoint padding(3, toggle->height() / 2);
    EXPECT_NE(resting.pixelColor(padding), hovered.pixelColor(padding));
    QTest::mouseMove(view->body()->viewport(), view->body()->viewport()->rect().center());
    ASSERT_TRUE(runUntil([&] { return !view->dividerClear(1); }));
}

// The pill lies on a glass capsule, the window's colour showing at its
// rounded ends; the whitespace toggle takes the accent while whitespace is
// hidden; a diff against a commit reads "vs" and the hash in the
// fixed-width face, with both counts.
TEST_F(DiffWindow, ThePillIsAGlassCapsuleWithAnAccentedToggleAndACommitsHash)
{
    DiffPaneView *view = showStoryDiff();
    ASSERT_TRUE(view);
    const bool dark = view->palette().color(QPalette::Window).lightnessF() < 0.5;
    const QColor background = EditorPalette::background(dark);
    auto near = [](QColor a, QColor b, int slack) {
        return std::abs(a.red() - b.red()) <= slack && std::abs(a.green() - b.green()) <= slack &&
               std::abs(a.blue() - b.blue()) <= slack;
    };
    const QImage shot = view->grab().toImage();
    const QRect pill = view->pill()->geometry();
    EXPECT_TRUE(near(shot.pixelColor(pill.topLeft()), background, 2)) << "the capsule's rounded end";
    const QColor rim = shot.pixelColor(QPoint(pill.left(), pill.center().y()));
    const QColor body = shot.pixelColor(QPoint(pill.center().x(), pill.top() + 2));
    EXPECT_FALSE(near(rim, background, 6)) << "the glass's rim " << rim.name().toStdString() << " on "
                                           << background.name().toStdString();
    EXPECT_FALSE(near(body, shot.pixelColor(QPoint(pill.center().x(), pill.top() - 3)), 0)) << "the glass";

    // Hidden whitespace: the toggle's symbol ("tamb.hideWhitespace", no
    // text) is drawn in the accent.
    QToolButton *toggle = view->whitespaceToggle();
    EXPECT_TRUE(toggle->text().isEmpty());
    EXPECT_FALSE(toggle->icon().isNull());
    auto inks = [&](const QColor &colour) {
        const QImage image = toggle->grab().toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (near(image.pixelColor(x, y), colour, 24)) return true;
        return false;
    };
    const QColor accent = EditorPalette::accentColor(dark);
    EXPECT_FALSE(inks(accent));
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return window->model()->diffFiles().diffIgnoresWhitespace(); }));
    ASSERT_TRUE(runUntil([&] { return inks(accent); }));
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return !window->model()->diffFiles().diffIgnoresWhitespace() && !inks(accent); }));

    // A commit's own changes: both counts, "vs" and its parent's hash.
    std::ofstream(project() + "/story.txt") << "one\nTWO\nthree\nfour\nfive\n";
    runWindowTestGit(project(), {"commit", "-q", "-am", "second"});
    const std::string second = runWindowTestGit(project(), {"rev-parse", "HEAD"});
    const std::string parent = runWindowTestGit(project(), {"rev-parse", "HEAD~1"});
    auto tab = window->model()->diffFiles().openDiff(DiffSpec{AppModel::canonicalURL(project() + "/story.txt"),
                                                  DiffBase::commit(second.substr(0, second.find('\n')))},
                                         pane);
    ASSERT_TRUE(runUntil([&] {
        DiffPaneView *shown = diffView();
        return shown && shown->tab() == tab && shown->baseLabel()->isVisible();
    }));
    view = diffView();
    EXPECT_TRUE(view->versusLabel()->isVisible());
    EXPECT_EQ(view->versusLabel()->text(), QStringLiteral("vs"));
    // The hash is in the family the rows resolve to, the editor's
    // monospace one (fontconfig need not call it fixed-pitch).
    EXPECT_EQ(QFontInfo(view->baseLabel()->font()).family().toStdString(), QFontInfo(view->body()->font()).family().toStdString());
    EXPECT_NE(QFontInfo(view->baseLabel()->font()).family().toStdString(), QFontInfo(view->pill()->font()).family().toStdString())
        << "not the pill's own face";
    // Another editor family: the rows and the hash take it at once.
    DiffPaneView::Settings serif = view->settings();
    serif.fontFamily = "DejaVu Serif";
    view->setSettings(serif);
    EXPECT_EQ(QFontInfo(view->baseLabel()->font()).family().toStdString(), "DejaVu Serif");
    EXPECT_EQ(QFontInfo(view->body()->font()).family().toStdString(), "DejaVu Serif");
    EXPECT_EQ(view->baseLabel()->text().toStdString(), parent.substr(0, 7));
    EXPECT_TRUE(view->countsLabel()->text().contains(QStringLiteral("+1")));
    EXPECT_TRUE(view->countsLabel()->text().contains(QStringLiteral("\u22121")));
}

// Beside the sidebar the gutter's washes fade toward its left edge, the
// numbers staying whole; with the sidebar collapsed they run to the edge.
TEST_F(DiffWindow, TheGuttersWashesFadeBesideTheSidebarOnly)
{
    DiffPaneView *view = showStoryDiff();
    ASSERT_TRUE(view);
    DiffGutterView *gutter = view->gutter();
    const int added = rowOf(view->body(), Kind::Addition, "TWO");
    ASSERT_GE(added, 0);
    // The wash's strength at x in the middle of the added row, as the
    // distance of its colour from the background.
    auto washAt = [&](int x) {
        const QRectF rect = view->body()->blockRect(view->body()->document()->findBlockByNumber(added));
        const QImage image = gutter->grab().toImage();
        const QPoint at(x, int(rect.center().y()));
        const QColor shown = image.pixelColor(at);
        const QColor background = EditorPalette::background(view->body()->dark());
        return std::abs(shown.red() - background.red()) + std::abs(shown.green() - background.green()) +
               std::abs(shown.blue() - background.blue());
    };
    ASSERT_FALSE(window->model()->sidebarCollapsed());
    ASSERT_TRUE(runUntil([&] { return gutter->fadesAtSidebar(); }));
    EXPECT_LT(washAt(0) * 2, washAt(gutter->width() - 2)) << "faded at the edge beside the sidebar";
    window->model()->setSidebarCollapsed(true);
    ASSERT_TRUE(runUntil([&] { return !gutter->fadesAtSidebar(); }));
    EXPECT_NEAR(washAt(0), washAt(gutter->width() - 2), 3);
}

// The diff takes the keyboard when the title's toggle shows it, and again
// when its tab is clicked while the keys are elsewhere: typing goes on into
// the file's buffer. A click in it ends the find bar's highlights.
TEST_F(DiffWindow, TheDiffTakesTheKeyboardWhenShownOrItsTabIsClickedAgainAndAClickEndsFindHighlights)
{
    openChangedStory();
    auto *sidebarPane = dynamic_cast<SidebarPane *>(dynamic_cast<ContentView *>(window->centralWidget())->sidebar()->modeView());
    ASSERT_TRUE(sidebarPane);
    FileOutlineView *outline = dynamic_cast<FileTreeView *>(sidebarPane->content())->outline();
    // The keys are in the file tree when the title's file / diff toggle
    // (what its diff segment runs on a click) turns the file into its diff.
    ASSERT_TRUE(runUntil([&] { return window->model()->canShowDiff(*pane->activeTab()); }));
    outline->setFocus();
    ASSERT_TRUE(runUntil([&] { return outline->hasFocus(); }));
    DiffFileToggle::select(DiffFileToggle::Mode::Diff, pane, window->model(), false);
    DiffPaneView *view = shownDiff();
    ASSERT_TRUE(view);
    DiffBodyView *body = view->body();
    ASSERT_TRUE(runUntil([&] { return body->hasFocus(); })) << "the diff shown by the title's toggle has the keys";

    // With a second tab the bar shows; the diff in front again, the keys in
    // the tree, a click on the diff's own tab.
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    window->model()->openFile(project() + "/notes.txt");
    ASSERT_TRUE(runUntil([&] { return pane->activeTab() != tab && pane->tabs().size() == 2; }));
    window->model()->selectTab(pane, tab);
    view = shownDiff();
    ASSERT_TRUE(view);
    body = view->body();
    outline->setFocus();
    ASSERT_TRUE(runUntil([&] { return outline->hasFocus(); }));
    TabBarView *bar = column->tabBar();
    ASSERT_TRUE(bar);
    std::optional<QRectF> capsule;
    ASSERT_TRUE(runUntil([&] { return (capsule = bar->capsuleRect(tab->id)).has_value(); }));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, bar->mapTo(window, capsule->center().toPoint()));
    ASSERT_TRUE(runUntil([&] { return body->hasFocus(); })) << "a click on the diff's own tab gives it the keys back";
    const int added = rowOf(body, Kind::Addition, "TWO");
    ASSERT_GE(added, 0);
    select(body, int(body->lineRanges()[size_t(added)].location + 3), int(body->lineRanges()[size_t(added)].location + 3));
    QTest::keyClicks(QApplication::focusWidget(), "!");
    EXPECT_EQ(tab->text, "one\nTWO!\nthree\nfour\nfive\n");

    // A click in the diff takes over from the find bar's highlights.
    pane->find->open(false);
    pane->find->setQuery("three");
    pane->find->search();
    ASSERT_TRUE(pane->find->highlightsVisible());
    const int context = rowOf(body, Kind::Context, "three");
    ASSERT_GE(context, 0);
    const QRectF row = body->blockRect(body->document()->findBlockByNumber(context));
    QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, QPoint(40, int(row.center().y())));
    EXPECT_FALSE(pane->find->highlightsVisible());
}

// A file dropped on the diff opens in its pane, as on any pane; dropped
// text is the body's to place, never the pane's.
TEST_F(DiffWindow, AFileDroppedOnTheDiffOpensInItsPane)
{
    openChangedStory();
    window->model()->diffFiles().openChangeDiff(project() + "/story.txt", false);
    DiffPaneView *view = shownDiff();
    ASSERT_TRUE(view);
    QWidget *viewport = view->body()->viewport();
    const QPointF at(viewport->width() / 2.0, viewport->height() / 2.0); // the body, not an edge band
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(project() + "/notes.txt"))});
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(runUntil([&] {
        auto tab = pane->activeTab();
        return tab && tab->kind == TabKind::Document && tab->url == AppModel::canonicalURL(project() + "/notes.txt");
    })) << (pane->activeTab() && pane->activeTab()->url ? *pane->activeTab()->url : std::string("no url"))
        << " panes " << window->model()->panes().size();
}

// An editable diff in front, the caret put on its changed line by a click,
// then the keyboard put in the file tree (Ctrl+Shift+E): the editing
// chords typed there (Toggle Line Comment, Delete Line, Shift Right,
// Duplicate Line, Move Line Up) reach the tree and leave the diff's text as
// it was; the Editor menu's line commands are the diff's only while it
// holds the keyboard.
TEST_F(DiffWindow, EditingChordsTypedInTheTreeLeaveTheDiffInFrontAsItWas)
{
    DiffPaneView *view = showStoryDiff();
    ASSERT_TRUE(view);
    DiffBodyView *body = view->body();
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    const std::string text = "one\nTWO\nthree\nfour\nfive\n";
    ASSERT_EQ(tab->text.str(), text);
    const auto press = [](const QKeySequence &chord) {
        QWindow *keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard) << "no window has the keyboard";
        QTest::keyClick(keyboard, chord[0].key(), chord[0].keyboardModifiers());
    };
    const auto chord = [&](const char *action) {
        const auto entries = entriesWithAction(delegate.mainMenu(), action);
        return entries.empty() ? QKeySequence() : keySequenceFor(*entries.front());
    };
    QAction *deleteLine = window->menuBarView()->actionFor("deleteLine");
    ASSERT_TRUE(deleteLine);

    const int changed = rowOf(body, Kind::Addition, "TWO");
    ASSERT_GE(changed, 0);
    const QRect row = body->cursorRect(QTextCursor(body->document()->findBlockByNumber(changed)));
    QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(runUntil([&] { return body->hasFocus(); })) << "the click put the keyboard in the diff";
    window->menuBarView()->validateAll();
    EXPECT_TRUE(deleteLine->isEnabled()) << "Delete Line is the diff's while it has the keyboard";

    press(chord("revealInSidebar"));
    ASSERT_TRUE(runUntil([] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "fileOutline"; }));
    QWidget *tree = QApplication::focusWidget();
    window->menuBarView()->validateAll();
    EXPECT_FALSE(deleteLine->isEnabled()) << "Delete Line offered for the diff while the tree has the keyboard";
    for (const char *action : {"toggleComment", "deleteLine", "indentLines", "duplicateSelection", "moveLineUp"}) {
        ASSERT_FALSE(chord(action).isEmpty()) << action;
        ASSERT_EQ(QApplication::focusWidget(), tree) << "before " << action;
        press(chord(action));
        for (int turn = 0; turn < 3; ++turn) QApplication::processEvents();
        EXPECT_EQ(tab->text.str(), text) << action << " typed in the tree edited the diff";
    }
    EXPECT_EQ(projectFileText("story.txt"), text);
}

// Select All Occurrences in a diff selects the word wherever the file's
// own lines hold it; typing replaces each in the buffer.
TEST_F(DiffWindow, SelectAllOccurrencesReplacesTheWordOnEveryEditableLine)
{
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/pets.txt") << "cat\ndog\ncat\nbird\n";
    commitEverythingFirst(project());
    DiffPaneView *view = openChangeDiffOf("pets.txt", "cat\nDOG\ncat\nbird\n");
    ASSERT_TRUE(view);
    DiffBodyView *body = view->body();
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    body->setFocus();
    const int first = rowOf(body, Kind::Context, "cat");
    ASSERT_GE(first, 0);
    select(body, int(body->lineRanges()[size_t(first)].location + 1), int(body->lineRanges()[size_t(first)].location + 1));
    QAction *all = window->menuBarView()->actionFor("selectAllOccurrences");
    ASSERT_TRUE(all);
    window->menuBarView()->validateAll();
    ASSERT_TRUE(all->isEnabled());
    all->trigger();
    EXPECT_EQ(body->caretRanges().size(), 2u);
    // Each key once the rows show the one before it.
    for (const char *key : {"c", "o", "w"}) {
        ASSERT_TRUE(runUntil([&] { return !body->awaitingRows(); }));
        QTest::keyClicks(body, key);
    }
    EXPECT_EQ(tab->text, "cow\nDOG\ncow\nbird\n");
    ASSERT_TRUE(runUntil([&] { return rowOf(view->body(), Kind::Addition, "cow") >= 0; }));
}

// The refresh records on the tab how the document reached the body and
// what it cost; the pill's whitespace toggle tells assistive technology
// whether whitespace changes are hidden.
TEST_F(DiffWindow, TheRefreshRecordsItsKindAndCostAndThePillTellsItsWhitespaceState)
{
    openChangedStory();
    EXPECT_EQ(EditorTab(TabKind::Diff).diffApplyKind, "\u2014") << "a new tab has had no refresh";
    window->model()->diffFiles().openChangeDiff(project() + "/story.txt", false);
    DiffPaneView *view = shownDiff();
    ASSERT_TRUE(view);
    const std::shared_ptr<EditorTab> tab = view->tab();
    EXPECT_EQ(tab->diffApplyKind, "full");
    EXPECT_GT(tab->diffApplyCost, 0);
    EXPECT_LT(tab->diffApplyCost, 5);

    // Typing patches the rows in place; the re-diff that agrees with them
    // changes nothing.
    DiffBodyView *body = view->body();
    body->setFocus();
    const int added = rowOf(body, Kind::Addition, "TWO");
    ASSERT_GE(added, 0);
    select(body, int(body->lineRanges()[size_t(added)].location + 3), int(body->lineRanges()[size_t(added)].location + 3));
    QTest::keyClicks(body, "?");
    ASSERT_TRUE(runUntil([&] { return tab->diffDocument()->sides && tab->diffDocument()->sides->newText == tab->text; }));
    ASSERT_TRUE(runUntil([&] { return tab->diffApplyKind == "unchanged"; })) << tab->diffApplyKind;
    // A new font size, appearance or wrapping shows every row anew; a new
    // inset alone does not.
    {
        DiffPaneView::Settings settings = view->settings();
        settings.topInset += 4;
        view->setSettings(settings);
        EXPECT_EQ(tab->diffApplyKind, "unchanged");
        struct Change {
            const char *name;
            std::function<void(DiffPaneView::Settings &)> apply;
        };
        for (const Change &change : {Change{"font size", [](DiffPaneView::Settings &s) { s.fontSize += 1; }},
                                     Change{"appearance", [](DiffPaneView::Settings &s) { s.dark = !s.dark; }},
                                     Change{"wrapping", [](DiffPaneView::Settings &s) { s.wraps = !s.wraps; }}}) {
            SCOPED_TRACE(change.name);
            tab->diffApplyKind = "unchanged";
            settings = view->settings();
            change.apply(settings);
            view->setSettings(settings);
            EXPECT_EQ(tab->diffApplyKind, "full");
        }
    }

    QAccessibleInterface *toggle = QAccessible::queryAccessibleInterface(view->whitespaceToggle());
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->text(QAccessible::Name), "Hide Whitespace");
    EXPECT_EQ(toggle->text(QAccessible::Value), "Off");
    toggle->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(runUntil([&] { return toggle->text(QAccessible::Value) == "On"; }));
    EXPECT_TRUE(window->model()->diffFiles().diffIgnoresWhitespace());
    QTest::mouseClick(view->whitespaceToggle(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return toggle->text(QAccessible::Value) == "Off"; }));
}

// "Ask Assistant" in the diff's context menu quotes the selected text with
// the file's workspace path and its extension.
TEST_F(DiffWindow, TheContextMenuAsksTheAssistantAboutTheSelection)
{
    openChangedStory();
    window->model()->diffFiles().openChangeDiff(project() + "/story.txt", false);
    DiffPaneView *view = shownDiff();
    ASSERT_TRUE(view);
    DiffBodyView *body = view->body();
    std::unique_ptr<QMenu> unselected(body->makeContextMenu());
    EXPECT_EQ(unselected->actions().front()->text(), "Undo") << "nothing selected, nothing to ask about";

    const int context = rowOf(body, Kind::Context, "three");
    ASSERT_GE(context, 0);
    const TextRange line = body->lineRanges()[size_t(context)];
    select(body, int(line.location), int(line.location + 5));
    std::unique_ptr<QMenu> menu(body->makeContextMenu());
    const QList<QAction *> items = menu->actions();
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[0]->text().section(QLatin1Char('\t'), 0, 0), "Ask Assistant");
    EXPECT_EQ(items[1]->text().section(QLatin1Char('\t'), 0, 0), "Ask Assistant in New Tab");
    EXPECT_TRUE(items[2]->isSeparator());
    // The keys shown are the ones the Edit menu's items answer to, and
    // each item shows its symbol.
    for (const auto &[item, action] : {std::pair{items[0], "askAboutSelection"}, std::pair{items[1], "askAboutSelectionInNewTab"}}) {
        const std::optional<Shortcut> chord = applicationShortcut(action);
        ASSERT_TRUE(chord) << action;
        EXPECT_EQ(item->shortcut().toString(QKeySequence::PortableText).toStdString(), shortcutText(*chord)) << action;
        EXPECT_FALSE(item->icon().isNull()) << action;
    }

    const auto source = pane->selectionAskContext();
    ASSERT_TRUE(source);
    const std::optional<SelectionAskContext> asked = source();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->path, "story.txt");
    EXPECT_EQ(asked->language, "txt");
    EXPECT_EQ(asked->text, "three");
    EXPECT_FALSE(asked->lines);

    // The chord the menu item names quotes the selection into a chat.
    // The chat takes the diff's place in the pane, and the menus the diff
    // made go with it: they are closed first.
    const QKeyCombination named = items[0]->shortcut()[0];
    menu.reset();
    unselected.reset();
    body->setFocus();
    ASSERT_TRUE(runUntil([&] { return body->hasFocus(); }));
    QTest::keyClick(body, named.key(), named.keyboardModifiers());
    ASSERT_TRUE(runUntil([&] {
        auto tab = window->model()->activePane()->activeTab();
        return tab && tab->kind == TabKind::Assistant && tab->assistantState &&
               WindowChat::stateOf(tab->assistantState.get())->draft().find("three") != std::string::npos;
    })) << "the chord runs Ask Assistant";
}

// Where the diff was scrolled stays with its tab: shown again after
// another tab, its view goes back there, to the half point.
TEST_F(DiffWindow, ADiffShownAgainReturnsToWhereItWasScrolled)
{
    DiffPaneView *view = openLongDiff(10);
    ASSERT_TRUE(view);
    const std::shared_ptr<EditorTab> diff = view->tab();
    QPointer<DiffPaneView> first = view;
    view->body()->scrollByPixels(1234.4);
    const qreal scrolled = view->body()->scrollY();
    EXPECT_GT(scrolled, 1000);
    ASSERT_TRUE(diff->diffScroll);
    EXPECT_NEAR(diff->diffScroll->second, scrolled, 0.01);

    window->model()->openFile(project() + "/other.txt");
    ASSERT_TRUE(runUntil([&] { return pane->activeTab() != diff; }));
    ASSERT_TRUE(runUntil([&] { return !first; })) << "the diff's view goes with its tab";
    window->model()->selectTab(pane, diff);
    view = shownDiff();
    ASSERT_TRUE(view);
    QApplication::processEvents();
    EXPECT_NEAR(view->body()->scrollY(), scrolled, 0.5);
}

// Rows whose stored colouring was made for the other appearance are
// coloured again at once when the appearance changes, never left in the
// old colours.
TEST_F(DiffWindow, ANewAppearanceColoursTheRowsForItAtOnce)
{
    openChangedStory();
    std::ofstream(project() + "/code.c") << "int main(void) { return 0; }\n";
    runWindowTestGit(project(), {"add", "-A"});
    runWindowTestGit(project(), {"commit", "-q", "-m", "code"});
    std::ofstream(project() + "/code.c") << "int main(void) { return 1; }\n";
    window->model()->diffFiles().openDiff(DiffSpec{project() + "/code.c", DiffBase::head()}, pane);
    DiffPaneView *view = shownDiff();
    ASSERT_TRUE(view);
    ASSERT_TRUE(runUntil([&] { return view->body()->spans() && !view->body()->spans()->newSide.empty(); }));
    const auto light = view->body()->spans();
    const std::shared_ptr<EditorTab> tab = view->tab();
    ASSERT_TRUE(tab->diffSpans);
    EXPECT_FALSE(tab->diffSpans->dark);

    DiffPaneView::Settings settings;
    settings.dark = true;
    view->setSettings(settings);
    const auto dark = view->body()->spans();
    ASSERT_TRUE(dark);
    EXPECT_NE(dark, light);
    ASSERT_FALSE(dark->newSide.empty());
    EXPECT_NE(dark->newSide, light->newSide) << "the dark theme's colours";
}

// "Wrap Lines" wraps the diff's long rows too, and back.
TEST_F(DiffWindow, WrapLinesWrapsTheDiff)
{
    openChangedStory();
    window->model()->diffFiles().openChangeDiff(project() + "/story.txt", false);
    DiffPaneView *view = shownDiff();
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->body()->wraps());
    QAction *wrap = window->menuBarView()->actionFor("toggleWrapLines");
    ASSERT_TRUE(wrap);
    // The open diff follows the item at once, the window active all along.
    wrap->trigger();
    ASSERT_TRUE(runUntil([&] { return diffView() && diffView()->body()->wraps(); }));
    window->menuBarView()->actionFor("toggleWrapLines")->trigger();
    ASSERT_TRUE(runUntil([&] { return diffView() && !diffView()->body()->wraps(); }));
}

// Find in a diff (Ctrl+F, then the query): every match counted, on removed
// rows too, Return steps through them; a match on a removed row is
// selected as it is, and typing over it is refused there.
TEST_F(DiffWindow, FindSearchesTheDiffsRowsAndTypingOverAMatchOnARemovedRowIsRefused)
{
    for (const char *key : {"find.query", "find.caseSensitive", "find.regex"}) appDefaults().remove(key);
    DiffPaneView *view = showStoryDiff();
    ASSERT_TRUE(view);
    DiffBodyView *body = view->body();
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    ASSERT_TRUE(tab->diffFind) << "the view gave the tab its find engine";
    FindBar *bar = findBarFrom(body);
    ASSERT_TRUE(bar) << "Ctrl+F in the diff gave the find bar the keyboard";
    EXPECT_EQ(pane->find->engine(), tab->diffFind.get()) << "the bar searches the diff";
    QTest::keyClicks(bar->queryField(), "two");
    // "two" on the removed row, "TWO" on the added one (case ignored).
    ASSERT_TRUE(runUntil([&] { return pane->find->matchCount() == 2; })) << pane->find->matchCount();
    EXPECT_EQ(pane->find->current(), 1);
    EXPECT_EQ(body->findMatches().size(), 2u);
    const int removed = rowOf(body, Kind::Removal, "two");
    const TextRange removedLine = body->lineRanges()[size_t(removed)];
    EXPECT_EQ(body->findSelection(), (TextRange{removedLine.location, 3})) << "the match on the removed row, as it is";
    QTest::keyClick(bar->queryField(), Qt::Key_Return);
    EXPECT_EQ(pane->find->current(), 2);
    QTest::keyClick(bar->queryField(), Qt::Key_Return);
    EXPECT_EQ(pane->find->current(), 1) << "wrapped";

    // Typing over the match on the removed row changes nothing.
    body->setFocus();
    ASSERT_TRUE(runUntil([&] { return body->hasFocus(); }));
    const std::string before = tab->text;
    const int refusals = body->refusalCount();
    QTest::keyClicks(body, "x");
    EXPECT_EQ(body->refusalCount(), refusals + 1);
    EXPECT_EQ(body->lastAnnouncement(), QStringLiteral("Removed lines can\u2019t be edited"));
    EXPECT_EQ(tab->text, before);

    // An edit elsewhere: the matches follow the rows once they land.
    const int added = rowOf(body, Kind::Addition, "TWO");
    const TextRange addedLine = body->lineRanges()[size_t(added)];
    select(body, int(addedLine.end() - 1), int(addedLine.end() - 1));
    QTest::keyClicks(body, " two");
    ASSERT_TRUE(runUntil([&] { return pane->find->matchCount() == 3; })) << pane->find->matchCount();
    for (const char *key : {"find.query", "find.caseSensitive", "find.regex"}) appDefaults().remove(key);
}

// Find in a long diff by real keys and clicks: the count waits for a pause
// ("…" meanwhile) and stops at 1000 ("1000+"); Previous from the first
// match reaches the last one in the text; typing on keeps the selected
// occurrence; an option change is pending until counted; a reload starts
// from the top; the matches are drawn in the find-match grey.
TEST_F(DiffWindow, FindInALongDiffCountsAfterAPauseAndStepsByDirectedSearches)
{
    for (const char *key : {"find.query", "find.caseSensitive", "find.regex"}) appDefaults().remove(key);
    // 1,050 committed lines, every seventh now changed: one hunk of 1,200
    // rows with "foo". The edits are few enough for the diff to be computed
    // well within its time limit on a busy machine too (past it the diff is
    // git's, which cannot be edited).
    std::filesystem::create_directories(project());
    std::string before, after;
    for (int i = 1; i <= 1050; ++i) {
        before += "foo " + std::to_string(i) + "\n";
        after += "foo " + std::to_string(i) + (i % 7 == 1 ? "!\n" : "\n");
    }
    std::ofstream(project() + "/many.txt") << before;
    commitEverythingFirst(project());
    DiffPaneView *view = openChangeDiffOf("many.txt", after);
    ASSERT_TRUE(view);
    DiffBodyView *body = view->body();
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    // The rows can show before the working file's buffer is read (on a busy
    // machine, long before); the text checks below need the buffer.
    ASSERT_TRUE(runUntil([&] { return tab->documentBufferLoaded && tab->text == after; }));
    FindBar *bar = findBarFrom(body);
    ASSERT_TRUE(bar) << "Ctrl+F in the diff gave the find bar the keyboard";
    ASSERT_EQ(pane->find->engine(), tab->diffFind.get());
    const QString text = body->bodyText();
    const auto first = TextRange{text.indexOf(QStringLiteral("foo")), 3};
    const auto last = TextRange{text.lastIndexOf(QStringLiteral("foo")), 3};

    QTest::keyClicks(bar->queryField(), "fo");
    // Selected at once, counted after the pause.
    EXPECT_EQ(body->findSelection(), (TextRange{first.location, 2}));
    EXPECT_EQ(bar->countLabel()->text(), QStringLiteral("\u2026"));
    ASSERT_TRUE(runUntil([&] { return !pane->find->countPending(); }));
    EXPECT_EQ(pane->find->matchCount(), 1000);
    EXPECT_TRUE(pane->find->countCapped());
    EXPECT_EQ(bar->countLabel()->text(), QStringLiteral("1 of 1000+"));

    // Previous from the first: the last occurrence in the text, past the
    // counted ones, placed after a recount.
    QTest::mouseClick(bar->previousButton(), Qt::LeftButton);
    EXPECT_EQ(body->findSelection(), (TextRange{last.location, 2}));
    ASSERT_TRUE(runUntil([&] { return !static_cast<DiffFindEngine *>(tab->diffFind.get())->isCountPending(); }));
    EXPECT_EQ(pane->find->current(), 1000);
    EXPECT_EQ(bar->countLabel()->text(), QStringLiteral("1000 of 1000+"));
    // Next from the last wraps to the first.
    QTest::mouseClick(bar->nextButton(), Qt::LeftButton);
    EXPECT_EQ(body->findSelection(), (TextRange{first.location, 2}));
    EXPECT_EQ(pane->find->current(), 1);

    // Two steps on, then "foo": the third occurrence stays selected.
    QTest::keyClick(bar->queryField(), Qt::Key_Return);
    QTest::keyClick(bar->queryField(), Qt::Key_Return);
    const TextRange third = body->findSelection();
    EXPECT_GT(third.location, first.location);
    EXPECT_EQ(pane->find->current(), 3);
    QTest::keyClicks(bar->queryField(), "o");
    EXPECT_EQ(body->findSelection(), (TextRange{third.location, 3})) << "the occurrence that was selected";
    EXPECT_EQ(bar->countLabel()->text(), QStringLiteral("\u2026"));
    ASSERT_TRUE(runUntil([&] { return !pane->find->countPending(); }));
    EXPECT_EQ(pane->find->current(), 3);

    // The matches in view are drawn in the find-match grey; the text is not
    // touched by them.
    body->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    const QImage image = body->viewport()->grab().toImage();
    QTextCursor at(body->document());
    const qsizetype second = text.indexOf(QStringLiteral("foo"), first.end());
    at.setPosition(int(second));
    const QRect start = body->cursorRect(at);
    at.setPosition(int(second + 3));
    const QRect end = body->cursorRect(at);
    at.setPosition(int(text.indexOf(QLatin1Char('\n'), second)));
    const QRect lineEnd = body->cursorRect(at);
    const qreal ratio = image.devicePixelRatio();
    const QColor marked = image.pixelColor(QPoint(int((start.x() + end.x()) / 2 * ratio), int(start.center().y() * ratio)));
    const QColor plain = image.pixelColor(QPoint(int((lineEnd.x() + 30) * ratio), int(lineEnd.center().y() * ratio)));
    const QColor grey = EditorPalette::findChipInactiveColor();
    const auto blend = [&](int base, int over) { return base + (over - base) * grey.alphaF(); };
    // The glyphs of "foo" cover part of the sample's column; look along
    // the row's gaps between them instead when the middle is ink.
    bool found = false;
    for (int x = start.x(); x < end.x() && !found; ++x) {
        const QColor c = image.pixelColor(QPoint(int(x * ratio), int((start.top() + 1) * ratio)));
        found = std::abs(c.red() - blend(plain.red(), grey.red())) <= 6 && std::abs(c.green() - blend(plain.green(), grey.green())) <= 6
                && std::abs(c.blue() - blend(plain.blue(), grey.blue())) <= 6;
    }
    EXPECT_TRUE(found) << "marked " << marked.name().toStdString() << " plain " << plain.name().toStdString();
    EXPECT_EQ(tab->text, after) << "drawing only";

    // An option change is a changed search: pending until counted.
    QTest::mouseClick(bar->caseButton(), Qt::LeftButton);
    EXPECT_TRUE(pane->find->caseSensitive());
    EXPECT_EQ(bar->countLabel()->text(), QStringLiteral("\u2026"));
    ASSERT_TRUE(runUntil([&] { return !pane->find->countPending(); }));
    EXPECT_EQ(pane->find->matchCount(), 1000);

    // An edit reloads the diff: the search starts again from the top.
    const int added = rowOf(body, Kind::Addition, "foo 400!");
    ASSERT_GE(added, 0);
    const TextRange addedLine = body->lineRanges()[size_t(added)];
    body->setFocus();
    ASSERT_TRUE(runUntil([&] { return body->hasFocus(); }));
    select(body, int(addedLine.end() - 1), int(addedLine.end() - 1));
    QTest::keyClicks(body, "x");
    ASSERT_TRUE(runUntil([&] { return tab->diffDocument()->sides && tab->diffDocument()->sides->newText == tab->text; }));
    ASSERT_TRUE(runUntil([&] { return body->findSelection() == TextRange{first.location, 3}; }))
        << body->findSelection().location << " " << body->findSelection().length;
    for (const char *key : {"find.query", "find.caseSensitive", "find.regex"}) appDefaults().remove(key);
}

// Return at the end of the diff's last line, then a pause for the re-diff to
// land, then a key: the key goes on the new line (the caret stays where
// Return put it), and Ctrl+S saves both.
TEST_F(DiffWindow, AReturnAtTheLastLineKeepsTheCaretOnTheNewLineWhenTheReDiffLands)
{
    openChangedStory();
    std::ofstream(project() + "/notes.txt", std::ios::app) << "more\n";
    window->model()->diffFiles().openChangeDiff(project() + "/notes.txt", false);
    DiffPaneView *view = shownDiff();
    ASSERT_TRUE(view);
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    DiffBodyView *body = view->body();
    body->setFocus();
    ASSERT_TRUE(runUntil([&] { return body->hasFocus(); }));
    // A click below the rows: the end of the last line.
    QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, QPoint(200, body->viewport()->height() - 5));
    ASSERT_EQ(body->textCursor().position(), body->bodyText().size());
    QTest::keyClick(body, Qt::Key_Return);
    EXPECT_EQ(tab->text, "notes\nmore\n\n");
    const int caret = body->textCursor().position();
    ASSERT_TRUE(runUntil([&] { return tab->diffDocument()->sides && tab->diffDocument()->sides->newText == tab->text; }));
    QApplication::processEvents();
    EXPECT_EQ(body->textCursor().position(), caret) << "the landing keeps the caret on the new line";
    QTest::keyClicks(body, "Z");
    EXPECT_EQ(tab->text, "notes\nmore\nZ\n");
    QTest::keyClick(body, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return projectFileText("notes.txt") == "notes\nmore\nZ\n"; })) << projectFileText("notes.txt");
}

// A new document for the file keeps the caret on the row that shows its
// line, at its offset (at most the row's end); carets the model asked for
// on lines the rows do not show stay asked for.
TEST_F(DiffWindow, ARefreshCarriesTheCaretToItsLineAndKeepsCaretsItCannotPlace)
{
    DiffPaneView *view = openLongDiff(100);
    ASSERT_TRUE(view);
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    DiffBodyView *body = view->body();
    struct Case {
        const char *name;
        std::string newText; // the caret row's text in the new document
        std::ptrdiff_t offset;
    };
    const std::vector<Case> cases = {{"same text", "LINE 200", 5}, {"shorter text", "LI", 2}};
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const int row = rowOf(body, Kind::Addition, "LINE 200");
        ASSERT_GE(row, 0);
        const int line = *body->rows()[size_t(row)].newLine;
        select(body, int(body->lineRanges()[size_t(row)].location + 5), int(body->lineRanges()[size_t(row)].location + 5));
        // Line 50 lies in no hunk: the caret asked for there cannot be placed.
        const std::ptrdiff_t unshown = std::ptrdiff_t(tab->text.find("line 50\n"));
        tab->diffPendingCarets = std::vector<TextRange>{{unshown, 0}};
        DiffDocument changed = *tab->diffDocument();
        // A context row far above changes too, so the rows are shown anew.
        changed.rows[1].text += " ";
        changed.rows[size_t(row)].text = each.newText;
        tab->setDiffDocument(std::make_shared<const DiffDocument>(changed));
        ASSERT_TRUE(runUntil([&] { return body->rows() == changed.rows; }));
        EXPECT_EQ(tab->diffApplyKind, "full");
        const auto shownRow = body->rowAt(body->textCursor().position());
        ASSERT_TRUE(shownRow);
        EXPECT_EQ(body->rows()[*shownRow].newLine, line);
        EXPECT_EQ(body->textCursor().position() - body->lineRanges()[*shownRow].location, each.offset);
        EXPECT_TRUE(tab->diffPendingCarets) << "carets that found no row stay asked for";
        tab->diffPendingCarets.reset();
        changed.rows[size_t(row)].text = "LINE 200";
        tab->setDiffDocument(std::make_shared<const DiffDocument>(changed));
        ASSERT_TRUE(runUntil([&] { return body->rows() == changed.rows; }));
    }
}

// A file both staged and unstaged: the side toggle switches the diff to
// what git has staged (the same counts as `git diff --cached`, rows that
// take no typing) and back to the working file's own rows, which do; an
// unsaved edit made before the switch never turns the staged side into a
// diff of the buffer.
TEST_F(DiffWindow, TheSideToggleShowsTheStagedDiffReadOnlyAndTheUnstagedOneEditable)
{
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/story.txt") << "one\ntwo\nthree\nfour\nfive\n";
    commitEverythingFirst(project());
    std::ofstream(project() + "/story.txt") << "one\nTWO\nthree\nfour\nfive\n";
    runWindowTestGit(project(), {"add", "story.txt"});
    openEditorWindow("story.txt", "one\nTWO\nthree\nFOUR\nfive\n");
    ASSERT_EQ(runWindowTestGit(project(), {"status", "--porcelain"}), "MM story.txt\n");
    window->model()->diffFiles().openChangeDiff(project() + "/story.txt", false);
    DiffPaneView *view = shownDiff();
    ASSERT_TRUE(view);
    const std::shared_ptr<EditorTab> tab = pane->activeTab();
    ASSERT_TRUE(runUntil([&] { return view->pill()->isVisible() && view->sideToggle()->isEnabled(); }));
    EXPECT_EQ(view->sideToggle()->text(), QStringLiteral("Unstaged"));
    ASSERT_GE(rowOf(view->body(), Kind::Addition, "FOUR"), 0);

    const auto cachedCounts = [&] {
        // "added<TAB>deleted<TAB>path" as git counts the staged side.
        const std::string numstat = runWindowTestGit(project(), {"diff", "--cached", "--numstat", "--", "story.txt"});
        const size_t tab1 = numstat.find('\t');
        const size_t tab2 = numstat.find('\t', tab1 + 1);
        return std::pair(std::stoi(numstat.substr(0, tab1)), std::stoi(numstat.substr(tab1 + 1, tab2 - tab1 - 1)));
    };
    const auto shownCounts = [&] {
        const std::shared_ptr<const DiffDocument> &document = tab->diffDocument();
        return document ? std::pair(document->additions, document->deletions) : std::pair(-1, -1);
    };
    const auto showsStaged = [&] {
        DiffBodyView *body = view->body();
        return view->sideToggle()->text() == QStringLiteral("Staged") && rowOf(body, Kind::Addition, "TWO") >= 0 &&
               rowOf(body, Kind::Removal, "two") >= 0 && rowOf(body, Kind::Addition, "FOUR") < 0 &&
               rowOf(body, Kind::Context, "four") >= 0;
    };
    const auto typingChangesNothing = [&] {
        DiffBodyView *body = view->body();
        body->setFocus();
        EXPECT_TRUE(runUntil([&] { return body->hasFocus(); }));
        const int added = rowOf(body, Kind::Addition, "TWO");
        EXPECT_GE(added, 0);
        if (added < 0) return;
        const std::string before = tab->text;
        select(body, int(body->lineRanges()[size_t(added)].location), int(body->lineRanges()[size_t(added)].location));
        QTest::keyClicks(body, "X");
        QTest::keyClick(body, Qt::Key_Delete);
        EXPECT_EQ(tab->text, before) << "the staged side takes no typing";
        // A re-diff would land within a few turns of the event loop.
        runUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_TRUE(showsStaged()) << "and nothing re-diffs it against the buffer";
        EXPECT_EQ(shownCounts(), cachedCounts());
    };

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "a clean buffer" : "a buffer with an unsaved edit");
        // Unstaged -> Staged.
        QTest::mouseClick(view->sideToggle(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return showsStaged(); })) << view->sideToggle()->text().toStdString();
        EXPECT_EQ(shownCounts(), cachedCounts());
        EXPECT_TRUE(view->countsLabel()->text().contains(QStringLiteral(">+%1<").arg(cachedCounts().first)))
            << view->countsLabel()->text().toStdString();
        EXPECT_FALSE(view->body()->isEditableDiff());
        typingChangesNothing();

        // Staged -> Unstaged: the working file's rows, which take typing.
        QTest::mouseClick(view->sideToggle(), Qt::LeftButton);
        // The buffer's own line: as git has it, then with the unsaved edit.
        const std::string line = round == 0 ? "FOUR" : "FOUR!";
        ASSERT_TRUE(runUntil([&] {
            return view->sideToggle()->text() == QStringLiteral("Unstaged") && view->body()->isEditableDiff() &&
                   rowOf(view->body(), Kind::Addition, line) >= 0;
        }));
        DiffBodyView *body = view->body();
        body->setFocus();
        ASSERT_TRUE(runUntil([&] { return body->hasFocus(); }));
        const TextRange added = body->lineRanges()[size_t(rowOf(body, Kind::Addition, line))];
        const int end = int(added.location) + int(line.size());
        select(body, end, end);
        QTest::keyClicks(body, "!");
        EXPECT_EQ(tab->text, round == 0 ? "one\nTWO\nthree\nFOUR!\nfive\n" : "one\nTWO\nthree\nFOUR!!\nfive\n");
        ASSERT_TRUE(runUntil([&] { return rowOf(view->body(), Kind::Addition, round == 0 ? "FOUR!" : "FOUR!!") >= 0; }));
        EXPECT_TRUE(tab->isDirty());
    }
}

// The text in the editor's family when the system has it, else the fixed
// face; the gutter numbers in the editor gutter's face at 0.92 of the
// text's size, whatever family the text is set in.
TEST_F(DiffWindow, TheTextTakesTheEditorsFamilyWhenThereAndTheGutterTheLineNumberFace)
{
    DiffPaneView *view = showStoryDiff();
    ASSERT_TRUE(view);
    DiffPaneView::Settings settings;
    settings.fontSize = 15;
    // A family the system does not have leaves the text in the fixed face.
    settings.fontFamily = "No Such Family Anywhere";
    view->setSettings(settings);
    EXPECT_EQ(view->body()->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    ASSERT_TRUE(QFontDatabase::hasFamily("DejaVu Serif"));
    settings.fontFamily = "DejaVu Serif";
    view->setSettings(settings);
    EXPECT_EQ(view->body()->font().family(), "DejaVu Serif");
    const QFont numbers = view->gutter()->font();
    const QFont expected = editor::lineNumberFont(15 * 0.92);
    EXPECT_EQ(numbers.family(), expected.family());
    EXPECT_EQ(numbers.stretch(), expected.stretch());
    EXPECT_DOUBLE_EQ(numbers.pointSizeF(), 15 * 0.92);
}

// The rows' plain text takes the syntax theme's foreground in either
// appearance.
TEST_F(DiffWindow, TheRowsTextIsTheThemesForeground)
{
    DiffPaneView *view = showStoryDiff();
    ASSERT_TRUE(view);
    SyntaxTheme themes[2];
    themes[0].foreground = 0x123456;
    themes[1].foreground = 0xabcdef;
    EditorPalette::setThemeSource([&](bool dark) -> const SyntaxTheme & { return themes[dark ? 1 : 0]; });
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        DiffPaneView::Settings settings;
        settings.dark = dark;
        view->setSettings(settings);
        EXPECT_EQ(view->body()->palette().color(QPalette::Text), dark ? QColor(0xab, 0xcd, 0xef) : QColor(0x12, 0x34, 0x56));
    }
    EditorPalette::setThemeSource(nullptr);
}


// A markdown file's diff tab shows the file's preview: by the eye of its
// title, by View › Preview's key, and, from the tab's menu, in the other
// pane. The diff turns back into its document first, which then shows the
// rendered file.
TEST_F(DiffWindow, ADiffTabOfAMarkdownFileShowsItsPreview)
{
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/README.md") << "# Title\n\nold words\n";
    commitEverythingFirst(project());
    const std::string changed = "# Title\n\nnew words\n";
    openEditorWindow("README.md", changed);
    const std::shared_ptr<AppModel> model = window->model();
    // The rendered file shown in `of`, none until it is.
    const auto previewIn = [&](const std::shared_ptr<EditorPane> &of) -> MarkdownPreviewView * {
        auto *content = dynamic_cast<ContentView *>(window->centralWidget());
        EditorColumn *col = content ? content->detail()->column(of->id) : nullptr;
        auto *preview = col ? findChildOfType<MarkdownPreviewView>(col) : nullptr;
        return preview && preview->isVisible() ? preview : nullptr;
    };
    const auto showDiff = [&] {
        model->showSource(pane->activeTab(), true);
        model->diffFiles().openChangeDiff(project() + "/README.md", false);
        ASSERT_TRUE(shownDiff());
        ASSERT_EQ(pane->activeTab()->kind, TabKind::Diff);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    };

    // The eye: the preview segment of the title's toggle, clicked.
    ASSERT_NO_FATAL_FAILURE(showDiff());
    DiffFileToggleView *toggle = nullptr;
    std::optional<QPoint> eye;
    ASSERT_TRUE(runUntil([&] {
        for (QWidget *widget : window->findChildren<QWidget *>()) {
            auto *each = dynamic_cast<DiffFileToggleView *>(widget);
            if (!each || !each->isVisible()) continue;
            for (int x = 0; x < each->width() && !eye; ++x)
                if (each->modeAt(QPointF(x, each->height() / 2.0)) == DiffFileToggle::Mode::Preview) eye = QPoint(x + 6, each->height() / 2);
            if (eye) toggle = each;
            if (eye) break;
        }
        return eye.has_value();
    })) << "the diff's title offers the preview";
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, toggle->mapTo(window, *eye));
    ASSERT_TRUE(runUntil([&] { return previewIn(pane) != nullptr; })) << "the eye shows the rendered file";
    EXPECT_EQ(previewIn(pane)->shownText(), changed) << "the preview is of the file's own text";
    EXPECT_EQ(pane->activeTab()->kind, TabKind::Document);
    EXPECT_TRUE(pane->activeTab()->previewing);

    // View › Preview's key, in the diff.
    ASSERT_NO_FATAL_FAILURE(showDiff());
    ASSERT_TRUE(runUntil([&] { return previewIn(pane) == nullptr && diffView() && diffView()->body()->isVisible(); }));
    // A click in the diff gives it the keyboard.
    QWidget *rows = diffView()->body()->viewport();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, rows->mapTo(window, QPoint(rows->width() / 2, 10)));
    ASSERT_TRUE(runUntil([&] { return diffView()->body()->hasFocus(); }));
    const QKeySequence key = window->menuBarView()->actionFor("showPreviewMode")->shortcut();
    ASSERT_FALSE(key.isEmpty());
    QTest::keyClick(QApplication::focusWidget(), key[0].key(), key[0].keyboardModifiers());
    ASSERT_TRUE(runUntil([&] { return previewIn(pane) != nullptr; })) << "the key shows the rendered file";

    // The diff tab's menu, opened with a right click on its tab: the
    // preview opens in a pane beside it.
    ASSERT_NO_FATAL_FAILURE(showDiff());
    openInNewTab("other.txt", pane);
    const std::shared_ptr<EditorTab> diffTab = [&] {
        for (const auto &tab : pane->tabs())
            if (tab->kind == TabKind::Diff) return tab;
        return std::shared_ptr<EditorTab>();
    }();
    ASSERT_TRUE(diffTab);
    TabBarView *bar = nullptr;
    ASSERT_TRUE(runUntil([&] { return (bar = column->tabBar()) && bar->isVisible() && bar->capsuleRect(diffTab->id); }));
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, bar->mapTo(window, bar->capsuleRect(diffTab->id)->center().toPoint()));
    QMenu *menu = nullptr;
    ASSERT_TRUE(runUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; }))
        << "a right click on the tab opens its menu";
    QAction *inOtherPane = actionTitled(menu, "Open Preview in Other Pane");
    ASSERT_TRUE(inOtherPane);
    ASSERT_TRUE(inOtherPane->isEnabled()) << "a diff of a markdown file has a preview";
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(inOtherPane).center());
    ASSERT_TRUE(runUntil([&] { return model->panes().size() == 2; })) << "a pane opens beside";
    const std::shared_ptr<EditorPane> beside = model->panes().back() == pane ? model->panes().front() : model->panes().back();
    ASSERT_TRUE(runUntil([&] { return previewIn(beside) != nullptr; })) << "the pane beside shows the rendered file";
    EXPECT_EQ(previewIn(beside)->shownText(), changed);
}

// A file's diff in the left pane, another file in a right pane beside it
// (clicked: the right pane active), then the keyboard into the sidebar's
// tree by Ctrl+Shift+E and walked on by Tab until the diff takes it: the
// diff's pane is then the active one, so the window's commands act on the
// pane the keys go to.
TEST_F(DiffWindow, ADiffTabWalksTheKeyboardIntoMakesItsPaneActive)
{
    DiffPaneView *shown = showStoryDiff();
    ASSERT_TRUE(shown);
    const std::shared_ptr<EditorPane> left = window->model()->activePane();
    // (The file beside it is the scene, not the step checked.)
    const std::shared_ptr<EditorPane> right = window->model()->panesAndTabs().splitPane(left, SplitOrientation::Horizontal, false);
    ASSERT_TRUE(right);
    window->model()->activatePane(right);
    AppModel::OpenRequest request;
    request.newTab = true;
    window->model()->openFile(project() + "/notes.txt", request);
    auto *content = dynamic_cast<ContentView *>(window->centralWidget());
    NativeEditorView *editor = nullptr;
    ASSERT_TRUE(runUntil([&] {
        EditorColumn *shownColumn = content->detail()->column(right->id);
        editor = shownColumn ? dynamic_cast<NativeEditorView *>(shownColumn->contentView()) : nullptr;
        return editor && editor->textView() && editor->coordinator().showsPaneDocument();
    }));
    QTest::mouseClick(editor->textView()->viewport(), Qt::LeftButton, {}, QPoint(200, 8));
    ASSERT_TRUE(runUntil([&] { return window->model()->activePane() == right && QApplication::focusWidget() == editor->textView(); }))
        << keyboardHolder();
    key(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && content->sidebar()->isAncestorOf(focus);
    })) << "Ctrl+Shift+E: " << keyboardHolder();

    const auto diffHasKeyboard = [&] { return QApplication::focusWidget() == shown->body(); };
    std::string walked;
    for (int step = 0; step < 40 && !diffHasKeyboard(); ++step) {
        // An editor takes the key as its own.
        if (QApplication::focusWidget() == editor->textView()) break;
        key(Qt::Key_Tab);
        runUntil([] { return false; }, std::chrono::milliseconds(20));
        walked += " > " + keyboardHolder();
    }
    ASSERT_TRUE(diffHasKeyboard()) << "the keys never reached the diff:" << walked;
    EXPECT_TRUE(runUntil([&] { return window->model()->activePane() == left && diffHasKeyboard(); }))
        << "the diff holds the keyboard while the active pane is the " << (window->model()->activePane() == right ? "right" : "other")
        << " one";
}

} // namespace
} // namespace tamb::shell
