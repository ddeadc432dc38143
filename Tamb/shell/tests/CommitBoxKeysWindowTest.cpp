// The commit box of a real window, by keys: Tab and Shift+Tab walk its
// fields and on, Ctrl+Return commits and leaves the keyboard where the
// user goes on (the changes list with a row marked, or the emptied
// message), and a commit that fails says why in the pane, in plain words
// with what to do, until the next attempt.

#include "ApplicationKeysFilter.h"
#include "EditorWindowFixture.h"

#include "WidgetPixelsNear.h"
#include "WindowTestGit.h"
#include "foundation/testing/EventLoop.h"
#include "git/pane/GitPaneLayout.h"
#include "git/pane/GitPaneState.h"
#include "git/pane/view/CommitTextField.h"
#include "git/pane/view/GitChangesListView.h"
#include "git/pane/view/GitCommitBox.h"
#include "git/pane/view/GitPaneView.h"
#include "language/view/WorkspaceTrustDialog.h"
#include "look/lists/SidebarStyle.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <sys/stat.h>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

struct CommitBoxKeys : WiredWindowFixture {
    CommitBoxKeys() : WiredWindowFixture("commit-box-keys") {}

    GitPaneView *shownPane() const
    {
        for (QWidget *each : window->findChildren<QWidget *>())
            if (auto *shown = dynamic_cast<GitPaneView *>(each); shown && shown->isVisible()) return shown;
        return nullptr;
    }
    // A repository with story.txt and notes.txt committed, an identity of
    // its own unless `identity` is false (git then may not guess one), and
    // both files changed; the window on it shows Source Control with both
    // listed.
    void openChangedRepository(bool identity = true, const std::vector<std::string> &newFiles = {})
    {
        std::filesystem::create_directories(project());
        std::ofstream(project() + "/story.txt") << "one\n";
        std::ofstream(project() + "/notes.txt") << "notes\n";
        commitEverythingFirst(project());
        if (identity) {
            runWindowTestGit(project(), {"config", "user.name", "t"});
            runWindowTestGit(project(), {"config", "user.email", "t@t"});
        } else {
            runWindowTestGit(project(), {"config", "user.useConfigOnly", "true"});
        }
        std::ofstream(project() + "/notes.txt", std::ios::app) << "more\n";
        for (const std::string &name : newFiles) std::ofstream(project() + "/" + name) << name << "\n";
        openEditorWindow("story.txt", "one\ntwo\n");
    }
    void showChanges(size_t count)
    {
        window->model()->sidebar().showSourceControl();
        ASSERT_TRUE(runUntil([&] { return shownPane() && shownPane()->list()->isVisible() && shownPane()->list()->inputs().changes.size() == count; }));
    }
    void stage(const std::string &relative)
    {
        GitChangesListView *list = shownPane()->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->checkboxRect(list->rowOfChange(relative)).center());
        ASSERT_TRUE(runUntil([&] {
            return runWindowTestGit(project(), {"diff", "--cached", "--name-only", "--", relative}) == relative + "\n";
        })) << relative << " staged in the index";
        ASSERT_TRUE(runUntil([&] {
            const auto change = list->changeAt(list->rowOfChange(relative));
            return change && change->staged == StagedState::Staged;
        })) << relative;
    }
    // Keys as typed: to whichever widget holds the keyboard.
    void type(const QString &text) const { QTest::keyClicks(QApplication::focusWidget(), text); }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QWidget *target = QApplication::focusWidget();
        ASSERT_TRUE(target) << "a key pressed with nothing holding the keyboard";
        QTest::keyClick(target, key, modifiers);
    }
    void clickSummary()
    {
        CommitTextField *summary = shownPane()->commitBox()->summary();
        QTest::mouseClick(summary->viewport(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return summary->hasFocus(); }));
    }
    std::string lastSubject() { return runWindowTestGit(project(), {"log", "-1", "--format=%s"}); }
};

TEST_F(CommitBoxKeys, TabAndShiftTabWalkTheFieldsAndOnWithoutWritingATab)
{
    openChangedRepository();
    ASSERT_NO_FATAL_FAILURE(showChanges(2));
    ASSERT_NO_FATAL_FAILURE(stage("story.txt"));
    GitCommitBox *box = shownPane()->commitBox();
    ASSERT_NO_FATAL_FAILURE(clickSummary());
    type("Sub");
    press(Qt::Key_Tab);
    ASSERT_TRUE(runUntil([&] { return box->description()->hasFocus(); })) << "Tab goes from the summary to the description";
    type("Body");
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), box->optionsButton()) << "and on to the options";
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), box->commitButton()) << "the commit button";
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return box->description()->hasFocus(); })) << "Shift+Tab comes back";
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return box->summary()->hasFocus(); }));
    type("ject");
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return lastSubject() == "Subject\n"; })) << "committed: " << lastSubject();
    EXPECT_EQ(runWindowTestGit(project(), {"log", "-1", "--format=%b"}), "Body\n\n");
}

// Shift+Tab from the summary back into the changes list, with no change
// selected: its first change is, drawn with the selection band, so the
// list shows it holds the keyboard.
TEST_F(CommitBoxKeys, ShiftTabIntoTheChangesListWithNothingSelectedMarksItsFirstChange)
{
    openChangedRepository();
    ASSERT_NO_FATAL_FAILURE(showChanges(2));
    GitChangesListView *list = shownPane()->list();
    ASSERT_FALSE(list->changeAt(list->selectedRow())) << "no change is selected at first";
    ASSERT_NO_FATAL_FAILURE(clickSummary());
    const QImage before = list->viewport()->grab().toImage();
    for (int press = 0; press < 10 && QApplication::focusWidget() != list; ++press) this->press(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), list) << "Shift+Tab reaches the changes list";
    const auto marked = list->changeAt(list->selectedRow());
    ASSERT_TRUE(marked) << "a change is selected";
    int first = 0;
    while (!list->changeAt(first)) ++first;
    EXPECT_EQ(list->selectedRow(), first) << "the first change";
    EXPECT_TRUE(runUntil([&] { return list->viewport()->grab().toImage() != before; })) << "the list looks different holding the keyboard";
}

// Ctrl+Return with another change left: the keyboard goes on in the
// changes list, whose marked row shows it, and Down moves that mark. Once
// the last change is committed the keyboard is in the emptied message,
// whose ring shows it, and typing lands there.
TEST_F(CommitBoxKeys, AfterACommitTheKeyboardIsWhereTheUserGoesOnAndShows)
{
    openChangedRepository(true, {"plan.txt"});
    ASSERT_NO_FATAL_FAILURE(showChanges(3));
    ASSERT_NO_FATAL_FAILURE(stage("story.txt"));
    GitChangesListView *list = shownPane()->list();
    GitCommitBox *box = shownPane()->commitBox();
    const QColor accent = SidebarStyle::accent(list->palette());
    const auto accentIn = [&](QWidget *widget) { return pixelsNear(widget, widget->rect(), accent); };
    const int listAccentBefore = accentIn(list->viewport());
    ASSERT_NO_FATAL_FAILURE(clickSummary());
    type("Tell the story");
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return lastSubject() == "Tell the story\n"; }));
    ASSERT_TRUE(runUntil([&] { return list->isVisible() && list->inputs().changes.size() == 2; }));
    ASSERT_TRUE(runUntil([&] { return list->hasFocus(); })) << "the keyboard is in the changes list: "
                                                             << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_TRUE(list->changeAt(list->selectedRow())) << "with a row marked";
    EXPECT_TRUE(runUntil([&] { return accentIn(list->viewport()) > listAccentBefore + 50; })) << "the marked row is drawn";

    // Down, typed now, lands in the list: the mark moves to the other
    // change, whose diff opens.
    const int marked = list->selectedRow();
    press(Qt::Key_Down);
    ASSERT_NE(list->selectedRow(), marked) << "Down moved the mark";
    const auto other = list->changeAt(list->selectedRow());
    ASSERT_TRUE(other);
    ASSERT_TRUE(runUntil([&] {
        const auto tab = pane->activeTab();
        return tab && tab->kind == TabKind::Diff && tab->diffSpec && tab->diffSpec->url == other->url;
    })) << "the diff of " << other->url;
    ASSERT_NO_FATAL_FAILURE(stage("plan.txt"));

    // The last change, staged and committed: the list goes, the keyboard
    // is in the emptied message with its ring drawn, and a typed key lands
    // there.
    ASSERT_NO_FATAL_FAILURE(stage("notes.txt"));
    ASSERT_NO_FATAL_FAILURE(clickSummary());
    type("Take notes");
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return lastSubject() == "Take notes\n"; }));
    ASSERT_TRUE(runUntil([&] { return shownPane()->emptyLabel()->isVisible(); }));
    ASSERT_TRUE(runUntil([&] { return box->summary()->hasFocus() && box->summary()->toPlainText().isEmpty(); }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    const auto ringPixels = [&] {
        const QImage picture = box->grab().toImage();
        int ring = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) ring += qBlue(picture.pixel(x, y)) - qRed(picture.pixel(x, y)) > 100;
        return ring;
    };
    EXPECT_TRUE(runUntil([&] { return ringPixels() > 200; })) << "the box's ring shows the keyboard: " << ringPixels();
    type("N");
    EXPECT_EQ(box->summary()->toPlainText(), QStringLiteral("N"));
}

// The usual flow: the change clicked in the list (its diff shown), staged
// and committed by Ctrl+Return. Its row goes with the commit; the keyboard
// goes on in the list with the change that stood after it marked and
// drawn, and Up, typed now, moves that mark.
TEST_F(CommitBoxKeys, CommittingTheMarkedChangeMarksTheOneAfterItWithTheKeyboard)
{
    openChangedRepository(true, {"plan.txt", "story2.txt"});
    ASSERT_NO_FATAL_FAILURE(showChanges(4));
    GitChangesListView *list = shownPane()->list();
    const int storyRow = list->rowOfChange("story.txt");
    ASSERT_GE(storyRow, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(storyRow, 0)).center());
    ASSERT_TRUE(runUntil([&] {
        const auto change = list->changeAt(list->selectedRow());
        return change && change->relPath == "story.txt";
    })) << "story.txt is marked";
    // The change after it, as the list orders them.
    std::string after;
    for (int row = storyRow + 1; row < list->model()->rowCount() && after.empty(); ++row)
        if (const auto change = list->changeAt(row)) after = change->relPath;
    ASSERT_FALSE(after.empty());
    ASSERT_NO_FATAL_FAILURE(stage("story.txt"));
    const QColor accent = SidebarStyle::accent(list->palette());
    ASSERT_NO_FATAL_FAILURE(clickSummary());
    const int listAccentBefore = pixelsNear(list->viewport(), list->viewport()->rect(), accent);
    type("Tell the story");
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return lastSubject() == "Tell the story\n"; }));
    ASSERT_TRUE(runUntil([&] { return list->isVisible() && list->inputs().changes.size() == 3 && list->rowOfChange("story.txt") < 0; }));
    ASSERT_TRUE(runUntil([&] { return list->hasFocus(); })) << "the keyboard is in the changes list, not " << keyboardHolder();
    ASSERT_TRUE(runUntil([&] {
        const auto change = list->changeAt(list->selectedRow());
        return change && change->relPath == after;
    })) << "the change after the committed one is marked: "
        << (list->changeAt(list->selectedRow()) ? list->changeAt(list->selectedRow())->relPath : std::string("none"));
    EXPECT_TRUE(runUntil([&] { return pixelsNear(list->viewport(), list->viewport()->rect(), accent) > listAccentBefore + 50; }))
        << "the marked row is drawn";
    const int marked = list->selectedRow();
    press(Qt::Key_Up);
    EXPECT_TRUE(runUntil([&] { return list->selectedRow() != marked && list->changeAt(list->selectedRow()); })) << "Up moved the mark";
}

// From the file tree, Ctrl+Shift+C shows Source Control for the first time,
// its list still being read: the keyboard goes to the changes list once
// it shows, with a row marked and drawn, never to the branch chip or the
// Push button over it, which show nothing of it; Down, typed then, moves
// the mark.
TEST_F(CommitBoxKeys, TheSourceControlKeyFromTheTreeGivesTheKeyboardToTheChangesList)
{
    openChangedRepository(true, {"plan.txt"});
    ApplicationKeysFilter keys{delegate};
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWindow *keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard) << "no window has the keyboard";
        QTest::keyClick(keyboard, key, modifiers);
    };
    press(Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([] { return QApplication::focusWidget() && QApplication::focusWidget()->objectName() == "fileOutline"; }))
        << "Reveal in Sidebar gives the tree the keyboard, not " << keyboardHolder();
    press(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return shownPane() && shownPane()->list()->isVisible() && shownPane()->list()->inputs().changes.size() == 3; }))
        << "the changes are listed";
    GitChangesListView *list = shownPane()->list();
    ASSERT_TRUE(runUntil([&] { return list->hasFocus(); })) << "the changes list has the keyboard, not " << keyboardHolder();
    ASSERT_TRUE(list->changeAt(list->selectedRow())) << "with a row marked";
    const QColor accent = SidebarStyle::accent(list->palette());
    EXPECT_TRUE(runUntil([&] { return pixelsNear(list->viewport(), list->viewport()->rect(), accent) > 50; })) << "the marked row is drawn";
    const int marked = list->selectedRow();
    press(Qt::Key_Down);
    EXPECT_TRUE(runUntil([&] { return list->selectedRow() != marked && list->changeAt(list->selectedRow()); })) << "Down moved the mark";
}

// With no identity and git forbidden to guess one, Ctrl+Return fails: the
// pane draws why and the two commands that mend it, the keyboard is in
// the list, and the words stay until the next attempt, which succeeds.
TEST_F(CommitBoxKeys, AFailedCommitSaysWhyInThePaneUntilTheNextAttempt)
{
    openChangedRepository(false);
    ASSERT_NO_FATAL_FAILURE(showChanges(2));
    ASSERT_NO_FATAL_FAILURE(stage("story.txt"));
    GitCommitBox *box = shownPane()->commitBox();
    QLabel *notice = box->noticeLabel();
    ASSERT_NO_FATAL_FAILURE(clickSummary());
    type("Tell the story");
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return notice->isVisible(); })) << "the reason is shown in the pane";
    const QString said = notice->text();
    EXPECT_TRUE(said.contains(QStringLiteral("doesn't know who you are"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("git config --global user.name \"Your Name\""))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("git config --global user.email \"you@example.com\""))) << said.toStdString();
    // Drawn inside the box, over the pane, and not cut off.
    ASSERT_TRUE(runUntil([&] { return notice->height() >= notice->heightForWidth(notice->width()) && notice->width() > 100; }));
    const QRect inPane(notice->mapTo(shownPane(), QPoint()), notice->size());
    EXPECT_TRUE(shownPane()->rect().contains(inPane));
    const QImage picture = notice->grab().toImage();
    int ink = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) ink += qRed(picture.pixel(x, y)) - qBlue(picture.pixel(x, y)) > 60;
    EXPECT_GT(ink, 200) << "the words are drawn, in the failure's colour";
    EXPECT_EQ(box->summary()->toPlainText(), QStringLiteral("Tell the story")) << "the message is kept";
    EXPECT_TRUE(runUntil([&] { return shownPane()->list()->hasFocus(); })) << "and the keyboard goes on in the list";

    // It stays while the user does as it says…
    for (int turn = 0; turn < 5; ++turn) QApplication::processEvents();
    EXPECT_TRUE(notice->isVisible());
    runWindowTestGit(project(), {"config", "user.name", "t"});
    runWindowTestGit(project(), {"config", "user.email", "t@t"});
    // …and goes with the next attempt, which commits.
    ASSERT_NO_FATAL_FAILURE(clickSummary());
    press(Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return lastSubject() == "Tell the story\n"; }));
    EXPECT_TRUE(runUntil([&] { return !notice->isVisible(); }));
}

// A trusted folder's pre-commit hook that refuses: the pane names the hook,
// what it said, and the way past it.
TEST_F(CommitBoxKeys, AHookThatRefusesIsNamedWithWhatItSaid)
{
    std::filesystem::create_directories(project());
    std::ofstream(project() + "/story.txt") << "one\n";
    commitEverythingFirst(project());
    runWindowTestGit(project(), {"config", "user.name", "t"});
    runWindowTestGit(project(), {"config", "user.email", "t@t"});
    const std::string hook = project() + "/.git/hooks/pre-commit";
    std::ofstream(hook) << "#!/bin/sh\necho 'error: lines end in spaces' >&2\nexit 1\n";
    ::chmod(hook.c_str(), 0755);
    openEditorWindow("story.txt", "one\ntwo\n");
    WorkspaceTrustDialog *question = nullptr;
    ASSERT_TRUE(runUntil([&] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *shown = dynamic_cast<WorkspaceTrustDialog *>(top); shown && shown->isVisible()) question = shown;
        return question != nullptr;
    }));
    QTest::mouseClick(question->trustButton(), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(showChanges(1));
    ASSERT_NO_FATAL_FAILURE(stage("story.txt"));
    ASSERT_NO_FATAL_FAILURE(clickSummary());
    type("Tell the story");
    press(Qt::Key_Return, Qt::ControlModifier);
    QLabel *notice = shownPane()->commitBox()->noticeLabel();
    ASSERT_TRUE(runUntil([&] { return notice->isVisible(); }))
        << "no notice; commits " << runWindowTestGit(project(), {"rev-list", "--count", "HEAD"}) << ", staged in the list "
        << GitCommitRules::stagedCount(window->model()->gitPane().changes()) << ", the message \"" << window->model()->gitPane().commitMessage() << "\"";
    EXPECT_EQ(notice->text().toStdString(), "\u26A0 The repository's pre-commit hook stopped the commit: Lines end in spaces\n"
                                            "Fix what it reports and commit again, or turn on Bypass Hooks in the commit options to "
                                            "commit without it.");
    EXPECT_EQ(runWindowTestGit(project(), {"rev-list", "--count", "HEAD"}), "1\n") << "nothing was committed";
}

} // namespace
} // namespace tamb::shell
