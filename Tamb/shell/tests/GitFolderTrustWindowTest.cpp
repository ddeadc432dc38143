// A real window on a repository whose own settings name programs for git
// (an fsmonitor hook, a filter, a textconv driver and a pre-commit hook),
// each writing a marker file when it runs: the window asks the workspace
// trust question, and through the status, blame, staging, a click on the
// change and a commit, git runs none of them after "Don't Trust" and each
// of them after "Trust".

#include "EditorWindowFixture.h"

#include "WindowTestGit.h"
#include "foundation/testing/EventLoop.h"
#include "git/pane/GitPaneState.h"
#include "git/pane/view/CommitTextField.h"
#include "git/pane/view/GitChangesListView.h"
#include "git/pane/view/GitCommitBox.h"
#include "git/pane/view/GitPaneView.h"
#include "git/view/BlameGutterView.h"
#include "foundation/PathComponents.h"
#include "language/WorkspaceTrustStore.h"
#include "language/view/WorkspaceTrustDialog.h"
#include "shell/WindowLanguageServers.h"
#include "workspace-tools/quick-open/QuickOpenState.h"
#include "shell/tests/QuickOpenOf.h"
#include "workspace-tools/quick-open/view/QuickOpenView.h"
#include "shell/MenuBarView.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <sys/stat.h>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// The programs' names, as each writes its marker.
const std::vector<std::string> kPrograms{"fsmonitor", "clean", "textconv", "pre-commit"};

struct GitFolderTrustWindow : WiredWindowFixture, ::testing::WithParamInterface<bool> {
    GitFolderTrustWindow() : WiredWindowFixture("git-folder-trust-window") {}
    std::string markers() const { return folder + "/markers"; }

    // git as the test reads the repository, running none of the folder's
    // programs itself.
    std::string quietGit(const std::vector<std::string> &arguments)
    {
        std::vector<std::string> all{"-c", "core.fsmonitor=false", "-c", "filter.mark.clean=", "-c", "filter.mark.smudge=",
                                     "-c", "core.hooksPath=/dev/null"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return runWindowTestGit(project(), all);
    }
    std::vector<std::string> markersWritten() const
    {
        std::vector<std::string> written;
        for (const std::string &program : kPrograms)
            if (std::filesystem::exists(markers() + "/" + program)) written.push_back(program);
        return written;
    }
    // A repository with story.txt committed, whose configuration then names
    // the marker programs; `.gitattributes` gives every .txt file the filter
    // and the diff driver.
    void makeMarkerRepository()
    {
        std::filesystem::create_directories(project());
        std::filesystem::create_directories(markers());
        std::ofstream(project() + "/story.txt") << "one\n";
        commitEverythingFirst(project());
        runWindowTestGit(project(), {"config", "user.name", "t"});
        runWindowTestGit(project(), {"config", "user.email", "t@t"});
        const std::string tool = folder + "/tool.sh";
        std::ofstream(tool) << "#!/bin/sh\n"
                               "echo ran >> '" + markers() + "'/\"$1\"\n"
                               "case \"$1\" in\n"
                               "  clean|smudge) cat ;;\n"
                               "  textconv) cat \"$2\" ;;\n"
                               "esac\n"
                               "exit 0\n";
        ::chmod(tool.c_str(), 0755);
        runWindowTestGit(project(), {"config", "core.fsmonitor", tool + " fsmonitor"});
        runWindowTestGit(project(), {"config", "filter.mark.clean", tool + " clean"});
        runWindowTestGit(project(), {"config", "filter.mark.smudge", tool + " smudge"});
        runWindowTestGit(project(), {"config", "diff.mark.textconv", tool + " textconv"});
        std::ofstream(project() + "/.git/info/attributes") << "*.txt filter=mark diff=mark\n";
        const std::string hook = project() + "/.git/hooks/pre-commit";
        std::ofstream(hook) << "#!/bin/sh\n" << tool << " pre-commit\n";
        ::chmod(hook.c_str(), 0755);
    }
    GitPaneView *shownPane() const
    {
        for (QWidget *each : window->findChildren<QWidget *>())
            if (auto *shown = dynamic_cast<GitPaneView *>(each); shown && shown->isVisible()) return shown;
        return nullptr;
    }
    WorkspaceTrustDialog *shownQuestion() const
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *question = dynamic_cast<WorkspaceTrustDialog *>(top); question && question->isVisible()) return question;
        return nullptr;
    }
};

TEST_P(GitFolderTrustWindow, RunsTheFoldersOwnProgramsOnlyOnceTrusted)
{
    const bool trust = GetParam();
    makeMarkerRepository();
    ASSERT_EQ(markersWritten(), std::vector<std::string>{}) << "the set-up ran none of them";
    openEditorWindow("story.txt", "one\ntwo\n");
    const std::shared_ptr<AppModel> &model = window->model();

    // Opening the folder asks; the answer is a click on its button.
    ASSERT_TRUE(runUntil([&] { return shownQuestion() != nullptr; })) << "the workspace trust question";
    WorkspaceTrustDialog *question = shownQuestion();
    QTest::mouseClick(trust ? question->trustButton() : question->declineButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return shownQuestion() == nullptr; }));

    // Inline blame of the open file, from the View menu.
    window->menuBarView()->validateAll();
    QAction *blame = window->menuBarView()->actionFor("toggleInlineBlame");
    ASSERT_TRUE(blame && blame->isEnabled());
    blame->trigger();
    ASSERT_TRUE(runUntil([&] {
        BlameGutterView *column = editor->coordinator().blameGutter();
        return column && column->isVisible() && column->blame();
    })) << "the blame column shows";

    // Source Control lists the change; its box stages it, a click on its
    // row opens its diff.
    model->sidebar().showSourceControl();
    ASSERT_TRUE(runUntil([&] { return shownPane() && shownPane()->list()->rowOfChange("story.txt") >= 0; }));
    GitChangesListView *list = shownPane()->list();
    const int row = list->rowOfChange("story.txt");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->checkboxRect(row).center());
    ASSERT_TRUE(runUntil([&] { return quietGit({"diff", "--cached", "--name-only"}) == "story.txt\n"; })) << "staged";
    ASSERT_TRUE(runUntil([&] {
        const auto change = list->changeAt(list->rowOfChange("story.txt"));
        return change && change->staged == StagedState::Staged;
    }));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(list->rowOfChange("story.txt"), 0)).center());
    ASSERT_TRUE(runUntil([&] { return pane->activeTab() && pane->activeTab()->kind == TabKind::Diff; })) << "the change's diff";

    // A commit from the box, by Ctrl+Return.
    CommitTextField *summary = shownPane()->commitBox()->summary();
    QTest::mouseClick(summary->viewport(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return summary->hasFocus(); }));
    QTest::keyClicks(QApplication::focusWidget(), "Grow");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(runUntil([&] { return quietGit({"log", "-1", "--format=%s"}) == "Grow\n"; }))
        << (model->warning() ? model->warning()->message : "no warning") << " message " << model->gitPane().commitMessage()
        << " focus " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    EXPECT_EQ(quietGit({"show", "HEAD:story.txt"}), "one\ntwo\n") << "the file's bytes are committed as they are";

    if (trust) {
        EXPECT_TRUE(runUntil([&] { return markersWritten() == kPrograms; }))
            << "a trusted folder runs git as git runs: " << ::testing::PrintToString(markersWritten());
    } else {
        // A last status scan after the commit, so that every run of the
        // sequence above has ended before the markers are read.
        ASSERT_TRUE(runUntil([&] { return shownPane()->emptyLabel()->isVisible(); }));
        EXPECT_EQ(markersWritten(), std::vector<std::string>{}) << "after Don't Trust git runs none of the folder's programs";
        // The commit says what it left out, and why, once its end reaches
        // the window (the status scan the new commit starts may come first).
        QLabel *notice = shownPane()->commitBox()->noticeLabel();
        const std::string said = "Committed without running this folder's pre-commit hook: the folder isn't trusted to run its own "
                                 "programs. Trust Workspace… in Quick Action trusts it.";
        EXPECT_TRUE(runUntil([&] { return notice->isVisible() && notice->text().toStdString() == said; }))
            << "the notice: \"" << notice->text().toStdString() << "\", visible " << notice->isVisible();
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, GitFolderTrustWindow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Trust" : "DontTrust"; });

// A folder declined (just now, or in an earlier run, which asks nothing
// at open) is trusted later from the palette: Ctrl+Shift+P, "trust
// workspace", Return asks the question again, the keyboard on "Don't
// Trust"; Tab and Space trust it. git then runs the folder's programs,
// the record on disk says so, the keyboard is back in the editor, and
// the palette no longer offers the command.
struct TrustLater : GitFolderTrustWindow {
    TrustLater() { qApp->installEventFilter(&delegate); }
    ~TrustLater() override { qApp->removeEventFilter(&delegate); }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        if (modifiers != Qt::NoModifier) window->menuBarView()->validateAll();
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : static_cast<QWidget *>(window), Qt::Key(key), modifiers);
    }
    QuickOpenView *palette() const { return quickOpenOf(window); }
    std::vector<std::string> offered() const
    {
        std::vector<std::string> ids;
        for (const auto &result : window->model()->quickOpen().commandResults()) ids.push_back(result.id);
        return ids;
    }
};

TEST_P(TrustLater, TrustWorkspaceInThePaletteAsksAgainAndATrustRunsTheFoldersPrograms)
{
    const bool declinedEarlier = GetParam();
    makeMarkerRepository();
    const std::string root = absoluteStandardizedPath(project());
    if (declinedEarlier) {
        ASSERT_TRUE(applicationWorkspaceTrust()->setDecision(root, false));
    }
    openEditorWindow("story.txt", "one\ntwo\n");
    const std::shared_ptr<AppModel> &model = window->model();
    if (!declinedEarlier) {
        ASSERT_TRUE(runUntil([&] { return shownQuestion() != nullptr; })) << "the workspace trust question";
        QTest::mouseClick(shownQuestion()->declineButton(), Qt::LeftButton);
        ASSERT_TRUE(runUntil([&] { return shownQuestion() == nullptr; }));
    }
    ASSERT_EQ(applicationWorkspaceTrust()->decision(root), std::optional<bool>(false));
    // The editor holds the keyboard, as after any answer.
    QWidget *editorHolds = nullptr;
    ASSERT_TRUE(runUntil([&] {
        editorHolds = QApplication::focusWidget();
        return editorHolds && editor->isAncestorOf(editorHolds);
    })) << "the editor has the keyboard";
    model->sidebar().showSourceControl();
    ASSERT_TRUE(runUntil([&] { return shownPane() && shownPane()->list()->rowOfChange("story.txt") >= 0; }));
    EXPECT_EQ(markersWritten(), std::vector<std::string>{}) << "declined, git ran none of the folder's programs";
    EXPECT_EQ(shownQuestion(), nullptr) << "nothing asks by itself";

    // The keyboard back in the editor, the palette from there.
    QTest::mouseClick(editorHolds, Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == editorHolds; }));
    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return palette() && palette()->isVisible() && palette()->field()->hasFocus(); }));
    QTest::keyClicks(palette()->field(), "trust workspace");
    ASSERT_FALSE(offered().empty()) << "the palette offers it";
    EXPECT_EQ(offered().front(), "workspace.trust");
    key(Qt::Key_Return);
    ASSERT_TRUE(runUntil([&] { return shownQuestion() && QApplication::focusWidget() == shownQuestion()->declineButton(); }))
        << "the question again, the keyboard on Don't Trust";
    key(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), shownQuestion()->trustButton());
    key(Qt::Key_Space);
    ASSERT_TRUE(runUntil([&] { return shownQuestion() == nullptr; }));

    EXPECT_TRUE(runUntil([&] { return markersWritten() == std::vector<std::string>{"fsmonitor"}; }))
        << "trusted, git runs as git runs: " << ::testing::PrintToString(markersWritten());
    std::ifstream record(applicationWorkspaceTrust()->path());
    const std::string written((std::istreambuf_iterator<char>(record)), {});
    EXPECT_NE(written.find("\"" + root + "\":true"), std::string::npos) << written;
    EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == editorHolds; }))
        << "the keyboard is back in the editor, not in "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing") << " "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "") << " active "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none") << " window focus "
        << (window->focusWidget() ? window->focusWidget()->metaObject()->className() : "none");

    key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(runUntil([&] { return palette() && palette()->isVisible() && palette()->field()->hasFocus(); }));
    QTest::keyClicks(palette()->field(), "trust workspace");
    const std::vector<std::string> now = offered();
    EXPECT_EQ(std::find(now.begin(), now.end(), "workspace.trust"), now.end()) << "a trusted folder is not offered it";
    key(Qt::Key_Escape);
}

INSTANTIATE_TEST_SUITE_P(Declined, TrustLater, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "InAnEarlierRun" : "InThisRun"; });

} // namespace
} // namespace tamb::shell
