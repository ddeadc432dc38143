// Light and Dark flipped by a click in the Settings window, with a window
// of four panes on screen: a chat with a finished turn, an editor, a
// terminal, a diff against HEAD and a diff of the unstaged side, whose
// pill names the side. Each view shows at once what a window opened afresh
// in the new look shows, read from the screen.

#include "EditorWindowFixture.h"
#include "shell/tests/AppearancePicks.h"

#include "WindowTestGit.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/claude/tests/ClaudeTestSupport.h"
#include "assistant/ui/chatview/AssistantChatView.h"
#include "foundation/testing/PixelsNear.h"
#include "look/palette/EditorPalette.h"
#include "git/diff/view/DiffBodyView.h"
#include "git/diff/view/DiffPaneView.h"
#include "settings/AppearancePreference.h"
#include "settings/SettingsModel.h"
#include "settings/appearance/Appearance.h"
#include "settings/view/SettingsPickers.h"
#include "shell/WindowChats.h"
#include "shell/WindowWiring.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "terminal/view/TerminalContainerView.h"

#include <QtGui/QScreen>
#include <QtWidgets/QToolButton>

#include <map>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// What the display shows of `view`, from its window's picture on screen
// (not a fresh rendering of the view).
QImage onScreen(QWidget *view)
{
    QWidget *window = view->window();
    const QImage all = window->screen()->grabWindow(window->winId()).toImage();
    const double ratio = window->devicePixelRatioF();
    return all.copy(QRect(view->mapTo(window, QPoint(0, 0)) * ratio, view->size() * ratio));
}

struct AppearanceFlipWindow : EditorWindowFixture {
    AppearanceFlipWindow() : EditorWindowFixture("appearance-flip") { wireModel = true; }

    // The views of one window, by the kind they show.
    using Views = std::map<std::string, QPointer<QWidget>>;

    std::vector<WorkspaceWindow *> windows;

    void SetUp() override
    {
        // The terminals run bash as the user's shell, all in one folder,
        // so their prompts read alike in every window.
        ASSERT_TRUE(std::filesystem::exists("/bin/bash"));
        ::setenv("SHELL", "/bin/bash", 1);
        ::unsetenv("PROMPT_COMMAND");
        TerminalSession::setIntegrationProvider({});
        installTerminalShellIntegration();
        SettingsWindowController::shared().defaults = &defaults;
        // The application has read the desktop's colours before the window
        // opens, as it has for every window but its first.
        (void)EditorPalette::resolvedLabelColor(false);
    }
    void TearDown() override
    {
        SettingsWindowController::shared().close();
        SettingsWindowController::shared().defaults = nullptr;
        for (WorkspaceWindow *each : windows)
            for (const auto &pane : each->model()->panes())
                for (const auto &tab : pane->tabs())
                    if (tab->terminalSession) tab->terminalSession->terminate();
        SettingsModel::shared().setAppearance(AppearancePreference::system);
    }

    // A repository `<name>/project` whose story.txt was committed and then
    // changed; every window's is alike, under the same folder name.
    std::string makeProject(const std::string &name)
    {
        const std::string project = folder + "/" + name + "/project";
        std::filesystem::create_directories(project);
        std::ofstream(project + "/story.txt") << "one\ntwo\nthree\nfour\nfive\n";
        commitEverythingFirst(project);
        std::ofstream(project + "/story.txt") << "one\nTWO\nthree\nfour\nfive\n";
        return project;
    }

    QWidget *shown(WorkspaceWindow *on, const std::shared_ptr<EditorPane> &pane)
    {
        EditorColumn *shownColumn = dynamic_cast<ContentView *>(on->centralWidget())->detail()->column(pane->id);
        return shownColumn ? shownColumn->contentView() : nullptr;
    }

    // A window on `project` of five panes: story.txt in the editor (the
    // active pane), a chat that has answered a turn of prose, code and
    // tool calls, a terminal, story.txt's diff against HEAD and its diff
    // of the unstaged side.
    Views furnish(const std::string &project)
    {
        delegate.router().enqueueOpen({PendingOpen::Folder{project}});
        WorkspaceWindow *opened = delegate.makeMainWindow();
        windows.push_back(opened);
        wireWindowModel(opened->model(), &defaults);
        opened->resize(1400, 900);
        opened->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(opened));
        const std::shared_ptr<AppModel> &model = opened->model();
        model->openFile(project + "/story.txt");
        EXPECT_TRUE(runUntil([&] { return model->activePane()->hasDocument(); }));
        const auto editorPane = model->activePane();
        const auto chatPane = model->panesAndTabs().splitPane(editorPane, SplitOrientation::Horizontal, false);
        const auto terminalPane = model->panesAndTabs().splitPane(editorPane, SplitOrientation::Vertical, false);
        const auto diffPane = chatPane ? model->panesAndTabs().splitPane(chatPane, SplitOrientation::Vertical, false) : nullptr;
        const auto sidePane = terminalPane ? model->panesAndTabs().splitPane(terminalPane, SplitOrientation::Horizontal, false) : nullptr;
        if (!chatPane || !terminalPane || !diffPane || !sidePane) {
            ADD_FAILURE() << "five panes";
            return {};
        }
        const std::shared_ptr<EditorTab> chatTab = model->panesAndTabs().newAssistantTab(chatPane);
        const std::shared_ptr<EditorTab> terminalTab = model->panesAndTabs().addTerminalTab(terminalPane, folder);
        model->diffFiles().openDiff(DiffSpec{project + "/story.txt", DiffBase::head()}, diffPane);
        model->diffFiles().openDiff(DiffSpec{project + "/story.txt", DiffBase::staging()}, sidePane);

        const std::shared_ptr<AssistantState> chat = WindowChat::stateOf(chatTab->assistantState.get());
        claude_testing::writeScenario(chat->conversationID, {
            R"({"expect":{"type":"user"}})",
            R"({"send":{"type":"system","subtype":"init","model":"claude-standin","session_id":"$uuid"}})",
            R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Here is the function:\n\n```python\ndef greet(name):\n    return \"hi \" + name\n```\n\n- keep `b` as it is\n- change **a**"},{"type":"tool_use","id":"t1","name":"Bash","input":{"command":"ls","description":"List the files"}}]}}})",
            R"({"send":{"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"t1","content":"story.txt"}]}}})",
            R"({"send":{"type":"assistant","message":{"model":"claude-standin","content":[{"type":"text","text":"Done."}]}}})",
            R"({"send":{"type":"result","subtype":"success","is_error":false,"result":"Done."}})",
        });
        chat->send("write greet", std::nullopt, std::vector<AssistantAttachment>());
        EXPECT_TRUE(claude_testing::waitUntil([&] { return !chat->isResponding() && chat->messages().size() >= 2; }, std::chrono::seconds(20)));
        const std::shared_ptr<TerminalSession> session = terminalSessionOf(terminalTab->terminalSession.get());
        EXPECT_TRUE(runUntil([&] {
            auto *screen = dynamic_cast<AssistantChatView *>(shown(opened, chatPane));
            auto *diff = dynamic_cast<DiffPaneView *>(shown(opened, diffPane));
            auto *side = dynamic_cast<DiffPaneView *>(shown(opened, sidePane));
            return screen && screen->transcript() && !screen->resizing() && diff && !diff->body()->rows().empty() && side &&
                   !side->body()->rows().empty() && side->sideToggle()->isVisible() &&
                   dynamic_cast<NativeEditorView *>(shown(opened, editorPane)) && dynamic_cast<TerminalContainerView *>(shown(opened, terminalPane)) &&
                   session && session->terminal().emulator().shellIntegration().inputReadyCount > 0;
        }, std::chrono::seconds(15)));
        // The editor's pane is the active one once the chat has answered.
        model->activatePane(editorPane);
        EXPECT_TRUE(runUntil([&] { return model->activePaneID() == editorPane->id; }));
        return {{"window", opened},
                {"editor", shown(opened, editorPane)},
                {"chat", shown(opened, chatPane)},
                {"terminal", shown(opened, terminalPane)},
                {"diff", shown(opened, diffPane)},
                {"unstaged diff", shown(opened, sidePane)}};
    }
};

TEST_F(AppearanceFlipWindow, EveryViewOnScreenFollowsAFlipAsAWindowOpenedInTheNewLookShowsIt)
{
    ASSERT_FALSE(applicationIsDark()) << "the tests' desktop is light";
    const Views views = furnish(makeProject("first"));
    ASSERT_FALSE(views.empty());
    SettingsWindowController &settings = SettingsWindowController::shared();
    AppearancePicker *picker = nullptr;
    ASSERT_NO_FATAL_FAILURE(openAppearancePicker(settings, picker));

    for (const AppearancePreference look : {AppearancePreference::dark, AppearancePreference::light}) {
        const std::string name = look == AppearancePreference::dark ? "dark" : "light";
        QTest::mouseClick(picker->button(look), Qt::LeftButton);
        ASSERT_EQ(applicationIsDark(), look == AppearancePreference::dark) << name;
        // The window opened afresh in the new look, behind Settings as the
        // first is.
        const Views fresh = furnish(makeProject(name));
        ASSERT_FALSE(fresh.empty());
        settings.show(SettingsSection::appearance);
        // Both windows have given way to Settings: their pane titles show
        // it, the fresh one's drawn again as it gave way.
        ASSERT_TRUE(runUntil([&] { return settings.window()->isActiveWindow(); }));
        for (const auto &[kind, view] : views) {
            ASSERT_TRUE(view && fresh.at(kind)) << kind;
            // A caret's worth of pixels may lie apart.
            int apart = 0;
            EXPECT_TRUE(runUntil([&] { return (apart = tamb::testing::pixelsApart(onScreen(view), onScreen(fresh.at(kind)))) <= 40; }, std::chrono::seconds(5)))
                << "the " << kind << " after the flip to " << name << ": " << apart << " pixels unlike the fresh window's, pictures in "
                << [&] {
                       const std::string stem = testing::binaryDir() + "/screenshots/appearance-flip-" + name + "-" + kind;
                       std::filesystem::create_directories(testing::binaryDir() + "/screenshots");
                       onScreen(view).save(QString::fromStdString(stem + "-flipped.png"));
                       onScreen(fresh.at(kind)).save(QString::fromStdString(stem + "-fresh.png"));
                       return stem;
                   }();
        }
    }
}

} // namespace
} // namespace tamb::shell
