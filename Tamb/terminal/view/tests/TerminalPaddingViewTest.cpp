#include "terminal/view/TerminalPaddingView.h"

#include "terminal/view/LaunchTrimmedTerminalView.h"
#include "assistant/claude/ClaudeTerminalIntegration.h"
#include "foundation/Clock.h"
#include "foundation/testing/TestEnvironment.h"
#include "terminal/PseudoTerminal.h"
#include "terminal/TerminalHandover.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"

#include <QApplication>

#include <gtest/gtest.h>

#include "foundation/testing/EventLoop.h"

#include <chrono>
#include <filesystem>
#include <fstream>

namespace tamb {
namespace {

using namespace std::chrono_literals;

using testing::runUntil;

TEST(TerminalPaddingViewTest, ResizesAtThePromptAtOnceAndAfterTheProgramsRedrawOtherwise)
{
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP();
    setenv("SHELL", "/bin/bash", 1);
    const std::string folder = testing::makeTemporaryFolder("integration");
    ASSERT_TRUE(ClaudeTerminalIntegration::install(folder));
    TerminalSession::setIntegrationProvider({});
    ManualClock clock;
    TerminalHandover handover;
    auto session = TerminalSession::create(Uuid::random(), nullptr, &handover);
    auto *terminalView = new LaunchTrimmedTerminalView(session->terminal());
    TerminalPaddingView padding(terminalView, 18, 30, nullptr, &clock);
    padding.resize(700, 420);
    padding.show();
    const TerminalModel &model = session->terminal();
    const TerminalTargetFrame frame = padding.targetFrame();
    EXPECT_EQ(terminalView->geometry(), QRectF(frame.x, frame.y, frame.width, frame.height).toRect());
    EXPECT_EQ(model.rows(), int((frame.height - 30) / terminalView->cellHeight()));
    session->start(testing::makeTemporaryFolder("work"),
                   {{"PROMPT_COMMAND", ClaudeTerminalIntegration::bashPromptCommand(folder + "/tamb-integration.bash")}});
    ASSERT_TRUE(runUntil([&] { return model.emulator().shellIntegration().inputReadyCount > 0; }));

    // At the prompt the grid follows at once; a second resize within 1/60 s waits for the tick.
    clock.advance(20ms);
    padding.resize(600, 420);
    const int columnsAt600 = model.columns();
    EXPECT_LT(columnsAt600, int((700 - 36) / terminalView->cellWidth()));
    padding.resize(500, 420);
    EXPECT_EQ(model.columns(), columnsAt600);
    EXPECT_TRUE(padding.resizePending());
    clock.advance(17ms);
    EXPECT_LT(model.columns(), columnsAt600);
    const int columnsAt500 = model.columns();

    // A program holds the terminal: it gets the size first, the grid follows later.
    session->terminal().send("cat\r");
    ASSERT_TRUE(runUntil([&] {
        const pid_t group = model.driver().foregroundProcessGroup();
        std::string name;
        std::ifstream("/proc/" + std::to_string(group) + "/comm") >> name;
        return name == "cat";
    }));
    clock.advance(20ms);
    padding.resize(400, 420);
    EXPECT_EQ(model.columns(), columnsAt500);
    EXPECT_TRUE(padding.shellRedrawPending());
    EXPECT_LT(model.driver().windowSize()->first, columnsAt500);
    clock.advance(300ms);
    EXPECT_FALSE(padding.shellRedrawPending());
    EXPECT_EQ(model.columns(), model.driver().windowSize()->first);
    session->terminal().send("\x04");
    session->terminate();
}

// A view shown before anyone gave it a size (Qt's default, as a tab's
// content is before its pane places it) resizes nothing; nor does a hidden
// one (its window minimised) with the sizes it is given. Shown again, it
// resizes once, to where it stands.
TEST(TerminalPaddingViewTest, AHiddenOrUnplacedViewResizesNeitherTheGridNorThePseudoTerminal)
{
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP();
    setenv("SHELL", "/bin/bash", 1);
    TerminalSession::setIntegrationProvider({});
    ManualClock clock;
    TerminalHandover handover;
    auto session = TerminalSession::create(Uuid::random(), nullptr, &handover);
    // Ended however the test ends, so no keeper holds it afterwards.
    const std::unique_ptr<TerminalSession, void (*)(TerminalSession *)> ending(session.get(), [](TerminalSession *s) { s->terminate(); });
    TerminalModel &model = session->terminal();
    model.resize(70, 20);
    session->start(testing::makeTemporaryFolder("work"), {});
    ASSERT_TRUE(model.driver().isRunning());

    {
        auto *unplaced = new LaunchTrimmedTerminalView(model);
        TerminalPaddingView padding(unplaced, 18, 30, nullptr, &clock);
        padding.show();
        clock.advance(1s);
        EXPECT_EQ(std::pair(model.columns(), model.rows()), std::pair(70, 20)) << "a view nobody placed";
        EXPECT_EQ(model.driver().windowSize(), std::pair(70, 20));
    }

    auto *terminalView = new LaunchTrimmedTerminalView(model);
    TerminalPaddingView padding(terminalView, 18, 30, nullptr, &clock);
    padding.resize(700, 420);
    padding.show();
    clock.advance(1s); // without a prompt mark the program hears first; the grid follows
    const std::pair<int, int> placed(model.columns(), model.rows());
    ASSERT_NE(placed, std::pair(70, 20));
    ASSERT_EQ(model.driver().windowSize(), placed);

    padding.hide();
    clock.advance(20ms);
    padding.resize(400, 300);
    clock.advance(1s);
    EXPECT_EQ(std::pair(model.columns(), model.rows()), placed);
    EXPECT_EQ(model.driver().windowSize(), placed) << "the program heard of a size nobody sees";
    EXPECT_FALSE(padding.resizePending());
    EXPECT_FALSE(padding.shellRedrawPending());

    padding.show();
    ASSERT_TRUE(model.driver().windowSize());
    EXPECT_LT(model.driver().windowSize()->first, placed.first);
    clock.advance(1s);
    EXPECT_EQ(std::pair(model.columns(), model.rows()), *model.driver().windowSize());
}

} // namespace
} // namespace tamb
