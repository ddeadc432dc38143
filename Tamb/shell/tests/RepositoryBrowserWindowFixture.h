#pragma once

// The repository window shown from a workspace window whose folder is a
// repository: the fixture of its window tests.

#include "EditorWindowFixture.h"
#include "shell/tests/AppearancePicks.h"
#include "foundation/testing/PixelsNear.h"

#include "ApplicationKeysFilter.h"
#include "WindowTestGit.h"
#include "foundation/Dispatch.h"
#include "foundation/Observable.h"
#include "foundation/find/FindState.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TabStopWalk.h"
#include "foundation/testing/ShownText.h"
#include "git/GitCommand.h"
#include "git/GitRepository.h"
#include "git/pane/GitPaneState.h"
#include "git/diff/view/DiffBodyView.h"
#include "git/diff/view/DiffGutterView.h"
#include "git/diff/view/DiffPaneView.h"
#include "git/pane/view/GitBranchNamingCell.h"
#include "git/pane/view/GitChangesListView.h"
#include "git/pane/view/GitHistoryListView.h"
#include "foundation/Clock.h"
#include "repository/view/ColumnResizeHandle.h"
#include "repository/view/RepositoryBackdropView.h"
#include "repository/view/RepositoryNavigatorOutlineView.h"
#include "look/lists/SidebarStyle.h"
#include "repository/view/RepositoryColumnsView.h"
#include "look/fades/FadingBandEffect.h"
#include "foundation/view/MiddleCutLabel.h"
#include "repository/view/RepositoryPanel.h"
#include "repository/view/RepositoryView.h"
#include "repository/view/RepositoryWindowController.h"
#include "shell/MainMenu.h"
#include "shell/MenuBarView.h"
#include "workspace/WindowFrame.h"
#include "look/palette/EditorPalette.h"
#include "settings/AppearancePreference.h"
#include "settings/SettingsModel.h"
#include "settings/appearance/Appearance.h"
#include "settings/view/SettingsPickers.h"
#include "settings/view/SettingsWindowController.h"

#include <QtCore/QTimeZone>
#include <QtGui/QWindow>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QWheelEvent>
#include <QtGui/QTextDocument>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtGui/QPaintEngine>
#include <QtGui/QTextItem>

#include <climits>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <ctime>
#include <fstream>
#include <sstream>

namespace tamb::shell {

using tamb::testing::runUntil;

struct RepositoryBrowserWindow : WiredWindowFixture {
    RepositoryBrowserWindow() : WiredWindowFixture("repository-browser-window") {}

    RepositoryWindowController *controller() const
    {
        return dynamic_cast<RepositoryWindowController *>(window->model()->git().repositoryWindow());
    }
    // story.txt open in the window, its repository read on main.
    void openOnMain()
    {
        openEditorWindow("story.txt", "one\n");
        ASSERT_TRUE(runUntil([&] { return window->model()->gitPane().currentBranch() == "main"; }));
    }
    // The same, then the repository browser brought up; none when it is not.
    RepositoryPanel *presentOnMain()
    {
        openOnMain();
        return ::testing::Test::HasFatalFailure() ? nullptr : present();
    }
    RepositoryPanel *present()
    {
        const MenuEntry &command = *entriesWithAction(delegate.mainMenu(), "showRepository").front();
        if (!delegate.commands().perform(command)) return nullptr;
        RepositoryPanel *panel = controller() ? controller()->panel() : nullptr;
        if (panel) {
            EXPECT_TRUE(runUntil([&] { return panel->isVisible(); }));
        }
        return panel;
    }
    // A repository of `count` commits made at once: every 50th says
    // "zebra", the odd ones are Bea's, one subject is markup.
    void makeHistory(int count)
    {
        std::filesystem::create_directories(project());
        runWindowTestGit(project(), {"init", "-q"});
        std::ostringstream stream;
        // Recent commits: branches older than half a year are set apart.
        const long long start = static_cast<long long>(std::time(nullptr)) - count * 60 - 3600;
        for (int i = 0; i < count; ++i) {
            const std::string who = i % 2 ? "Bea <bea@example.com>" : "Ann <ann@example.com>";
            const std::string message = i == 3 ? "<img src=x> as typed\n"
                                                : "change " + std::to_string(i) + (i % 50 == 0 ? " zebra" : "") + "\n";
            stream << "commit refs/heads/main\n"
                   << "author " << who << " " << start + i * 60 << " +0000\n"
                   << "committer " << who << " " << start + i * 60 << " +0000\n"
                   << "data " << message.size() << "\n" << message;
            if (i == 0) stream << "M 644 inline story.txt\ndata 4\none\n";
            stream << "\n";
        }
        std::ofstream(folder + "/history.stream") << stream.str();
        const std::string command = "git -C '" + project() + "' fast-import --quiet < '" + folder + "/history.stream'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        runWindowTestGit(project(), {"reset", "-q", "--hard", "main"});
    }
    // story.txt committed with `text` under `message`, the repository
    // made first when there is none.
    void commitStory(const std::string &text, const std::string &message)
    {
        if (!std::filesystem::exists(project() + "/.git")) {
            std::filesystem::create_directories(project());
            runWindowTestGit(project(), {"init", "-q"});
        }
        std::ofstream(project() + "/story.txt") << text;
        runWindowTestGit(project(), {"add", "-A"});
        runWindowTestGit(project(), {"commit", "-q", "-m", message});
    }
    // The browser, wide, over the project's own history, story.txt open
    // with `text`, once it lists `commits` commits; none when it never does.
    RepositoryView *openBrowserOnTheProject(const std::string &text, size_t commits)
    {
        openEditorWindow("story.txt", text);
        if (!runUntil([&] { return window->model()->gitPane().currentBranch().has_value(); })) return nullptr;
        RepositoryPanel *panel = present();
        if (!panel) return nullptr;
        panel->resize(1300, 800);
        RepositoryView *view = controller()->view();
        return runUntil([&] { return view->list()->commits().size() == commits; }) ? view : nullptr;
    }
    // The window on such a history, story.txt open, once the pane knows the
    // branch.
    void openOnAHistoryOf(int count)
    {
        ASSERT_NO_FATAL_FAILURE(makeHistory(count));
        openEditorWindow("story.txt", "one\n");
        ASSERT_TRUE(runUntil([&] { return window->model()->gitPane().currentBranch() == "main"; }));
    }
};

} // namespace tamb::shell
