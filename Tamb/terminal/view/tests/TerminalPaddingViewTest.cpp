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
#include <QTest>

#include <gtest/gtest.h>

#include "foundation/testing/EventLoop.h"
#include "foundation/ShellQuoting.h"

#include <chrono>
#include <filesystem>
#include <fstream>

namespace tamb {
namespace {

using namespace std::chrono_literals;

using testing::runUntil;

// Bash is the shell, with the shell integration installed in a fresh folder
// (the folder; empty when it could not be installed).
std::string bashWithTheIntegration()
{
    setenv("SHELL", "/bin/bash", 1);
    const std::string folder = testing::makeTemporaryFolder("integration");
    if (!ClaudeTerminalIntegration::install(folder)) return {};
    TerminalSession::setIntegrationProvider({});
    return folder;
}

TEST(TerminalPaddingViewTest, ResizesAtThePromptAtOnceAndAfterTheProgramsRedrawOtherwise)
{
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP();
    const std::string folder = bashWithTheIntegration();
    ASSERT_FALSE(folder.empty());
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
                   {{"PROMPT_COMMAND", "source " + shellWord(folder + "/tamb-integration.bash")}});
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

// A terminal placed in its pane and narrowed again before its shell has
// started (a new window's panes are placed a step at a time, the second
// within a resize tick of the first): its shell starts at the pane's last
// width, and its first prompt stands whole, wrapped there, however late
// the tick would come. A shell started at the first width would print its
// prompt on one row, which the narrower grid then cuts.
TEST(TerminalPaddingViewTest, AShellStartsAtThePanesLastWidthWhenItNarrowedWithinATick)
{
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP();
    const std::string folder = bashWithTheIntegration();
    ASSERT_FALSE(folder.empty());
    const std::string home = testing::makeTemporaryFolder("home");
    const std::string prompt = "a-prompt-longer-than-a-narrow-pane-is-wide-0123456789$ ";
    std::ofstream(home + "/.profile") << "stty size > \"$HOME/started-at\"\nPS1='" << prompt << "'\n";
    ManualClock clock;
    TerminalHandover handover;
    auto session = TerminalSession::create(Uuid::random(), nullptr, &handover);
    const std::unique_ptr<TerminalSession, void (*)(TerminalSession *)> ending(session.get(), [](TerminalSession *s) { s->terminate(); });
    const TerminalModel &model = session->terminal();
    const TerminalEmulator &emulator = model.emulator();
    auto *terminalView = new LaunchTrimmedTerminalView(session->terminal());
    TerminalPaddingView padding(terminalView, 18, 30, nullptr, &clock);
    session->start(home, {{"HOME", home}, {"PROMPT_COMMAND", "source " + shellWord(folder + "/tamb-integration.bash")}});
    padding.resize(900, 420);
    padding.show();
    ASSERT_GT(size_t(model.columns()), prompt.size()) << "the first width holds the prompt on one row";
    padding.resize(300, 420);
    const TerminalTargetFrame narrow = padding.targetFrame();
    const int columns = int((narrow.width - narrow.rightInset) / terminalView->cellWidth());
    ASSERT_LT(size_t(columns), prompt.size()) << "the last width does not";

    ASSERT_TRUE(runUntil([&] { return emulator.shellIntegration().inputReadyCount > 0 && emulator.shellIntegration().promptMarkRow; },
                         std::chrono::seconds(15)));
    // The tick, had one been waiting, has come.
    clock.advance(20ms);
    ASSERT_TRUE(runUntil([&] { return !padding.resizePending() && !padding.shellRedrawPending(); }));
    EXPECT_EQ(model.columns(), columns);
    EXPECT_EQ(model.driver().windowSize(), std::pair(model.columns(), model.rows()));
    std::ifstream startedAt(home + "/started-at");
    int rowsSeen = 0, columnsSeen = 0;
    startedAt >> rowsSeen >> columnsSeen;
    EXPECT_EQ(columnsSeen, columns) << "the columns the shell started with";
    std::string shown, screen;
    for (int64_t row = *emulator.shellIntegration().promptMarkRow; row <= emulator.screenTopRow() + emulator.cursorRow(); ++row) {
        std::string text = emulator.lineText(row);
        screen += "[" + text + "]\n";
        text.resize(size_t(model.columns()), ' ');
        shown += text;
    }
    EXPECT_TRUE(shown.starts_with(prompt)) << "the first prompt, whole, wrapped at the pane's width:\n" << screen;
}

// A shell that has not marked its prompt yet hears of its pane's width
// first, and the grid follows once its output pauses. Keys typed in that
// while are echoed at the shell's new width: a line the shell wraps there
// stands on the rows the shell put it on, never cut at the edge or over
// its own prompt. Typed at once, the letters run on past the last column;
// typed up to it and then on, the shell moves the cursor to the next row
// itself.
TEST(TerminalPaddingViewTest, KeysTypedWhileTheGridWaitsForTheShellAreShownWhereTheShellPutsThem)
{
    if (!std::filesystem::exists("/bin/bash")) GTEST_SKIP();
    const std::string folder = bashWithTheIntegration();
    ASSERT_FALSE(folder.empty());
    for (const bool pauseAtTheEdge : {false, true}) {
        SCOPED_TRACE(pauseAtTheEdge ? "typed up to the last column, then on" : "typed at once");
        ManualClock clock;
        TerminalHandover handover;
        auto session = TerminalSession::create(Uuid::random(), nullptr, &handover);
        const std::unique_ptr<TerminalSession, void (*)(TerminalSession *)> ending(session.get(),
                                                                                   [](TerminalSession *s) { s->terminate(); });
        const TerminalModel &model = session->terminal();
        const TerminalEmulator &emulator = model.emulator();
        // The shell starts at the size the grid was set up at, before its
        // pane places the view (as a restored tab's shell starts at its
        // stored size); the home folder keeps the prompt short.
        session->terminal().resize(TerminalModel::defaultColumns, TerminalModel::defaultRows);
        session->start(std::getenv("HOME"),
                       {{"PROMPT_COMMAND", "source " + shellWord(folder + "/tamb-integration.bash")}});
        auto *terminalView = new LaunchTrimmedTerminalView(session->terminal());
        TerminalPaddingView padding(terminalView, 18, 30, nullptr, &clock);
        padding.resize(560, 420);
        padding.show();
        ASSERT_TRUE(model.driver().windowSize());
        const int columns = model.driver().windowSize()->first;
        ASSERT_LT(columns, TerminalModel::defaultColumns) << "the pane is narrower than the first grid";
        ASSERT_TRUE(runUntil([&] { return emulator.shellIntegration().inputReadyCount > 0; }));
        ASSERT_TRUE(padding.shellRedrawPending()) << "the grid still waits for the shell's output to pause";
        const TerminalPosition input = *emulator.shellIntegration().inputStart;
        ASSERT_LT(input.column, columns - 4) << "the prompt fits the pane";
        const std::string prompt = emulator.text({input.row, 0}, input);

        // Letters up to the shell's last column and four more.
        const int first = columns - input.column;
        std::string typed;
        for (int i = 0; i < first + 4; ++i) typed += char('a' + i % 26);
        if (pauseAtTheEdge) {
            QTest::keyClicks(terminalView, QString::fromStdString(typed.substr(0, size_t(first))));
            ASSERT_TRUE(runUntil([&] { return emulator.text(input, {input.row, input.column + first}) == typed.substr(0, size_t(first)); }));
            QTest::keyClicks(terminalView, QString::fromStdString(typed.substr(size_t(first))));
        } else {
            QTest::keyClicks(terminalView, QString::fromStdString(typed));
        }
        // One line the shell wrapped: the letters that fit on the prompt's
        // row, the rest on the next.
        const bool echoed = runUntil([&] {
            return emulator.text(input, emulator.cursorPosition()) == typed &&
                   emulator.text(input, {input.row, columns}) == typed.substr(0, size_t(first)) &&
                   emulator.lineText(input.row + 1) == typed.substr(size_t(first));
        });
        std::string screen;
        for (int64_t row = input.row; row < input.row + 3; ++row) screen += "[" + emulator.lineText(row) + "]\n";
        EXPECT_TRUE(echoed) << "the typed line on the shell's rows; the screen shows:\n" << screen;
        EXPECT_EQ(emulator.text({input.row, 0}, input), prompt) << "the prompt stays as it was drawn";
        EXPECT_EQ(model.columns(), columns) << "the grid is as wide as the shell was told";
    }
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
