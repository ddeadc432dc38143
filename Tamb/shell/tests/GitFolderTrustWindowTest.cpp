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
#include "language/view/WorkspaceTrustDialog.h"
#include "shell/MenuBarView.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <sys/stat.h>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// The programs' names, as each writes its marker.
const std::vector<std::string> kPrograms{"fsmonitor", "clean", "textconv", "pre-commit"};

struct GitFolderTrustWindow : EditorWindowFixture, ::testing::WithParamInterface<bool> {
    GitFolderTrustWindow() : EditorWindowFixture("git-folder-trust-window") { wireModel = true; }
    ~GitFolderTrustWindow() override
    {
        if (window) window->model()->tools().stopMCPServer();
    }
    std::string project() const { return folder + "/project"; }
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
        // The commit says what it left out, and why.
        QLabel *notice = shownPane()->commitBox()->noticeLabel();
        EXPECT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->text().toStdString(),
                  "Committed without running this folder's pre-commit hook: the folder isn't trusted to run its own programs.");
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, GitFolderTrustWindow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Trust" : "DontTrust"; });

} // namespace
} // namespace tamb::shell
