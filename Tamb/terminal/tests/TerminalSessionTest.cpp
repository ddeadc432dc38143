#include "terminal/TerminalSession.h"

#include "TerminalTestSupport.h"
#include "assistant/claude/ClaudeTerminalIntegration.h"
#include "foundation/testing/TestEnvironment.h"
#include "terminal/PseudoTerminal.h"
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalHandover.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalScrollbackStore.h"
#include "foundation/ShellQuoting.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tamb {
namespace {

using testing::runUntil;

struct ShellCase {
    const char *name;
    const char *path;
};

std::string screenText(const TerminalEmulator &emulator)
{
    std::string text;
    for (int64_t row = emulator.screenTopRow(); row < emulator.screenTopRow() + emulator.rows(); ++row)
        text += emulator.lineText(row) + "\n";
    return text;
}

bool screenContains(const TerminalEmulator &emulator, const std::string &needle)
{
    return screenText(emulator).find(needle) != std::string::npos;
}

// Blank cells compare equal whether a program wrote spaces or nothing.
TerminalLineCells normalised(TerminalLineCells cells)
{
    for (TerminalCell &cell : cells)
        if (cell.isBlank()) cell = TerminalCell{};
    while (!cells.empty() && cells.back() == TerminalCell{}) cells.pop_back();
    return cells;
}

class TerminalShellTest : public ::testing::TestWithParam<ShellCase> {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(GetParam().path)) GTEST_SKIP() << GetParam().path << " is not installed";
        setenv("SHELL", GetParam().path, 1);
        TerminalSession::setIntegrationProvider([](const std::string &shellName) {
            return TerminalSession::ShellIntegration{{}, ClaudeTerminalIntegration::shellEnvironment(shellName).environment};
        });
        const std::string &folder = testing::integrationFolder();
        environment = {{"ZDOTDIR", folder}};
        if (std::string(GetParam().name) == "bash")
            environment["PROMPT_COMMAND"] = "source " + shellWord(folder + "/tamb-integration.bash");
        workFolder = testing::makeTemporaryFolder("work");
    }

    std::shared_ptr<TerminalSession> startSession(int columns = 80, int rows = 24)
    {
        auto session = TerminalSession::create(Uuid::random(), nullptr, &handover);
        session->terminal().resize(columns, rows);
        session->start(workFolder, environment);
        return session;
    }

    bool waitForPrompt(TerminalSession &session, int count = 1)
    {
        return runUntil([&] { return session.terminal().emulator().shellIntegration().inputReadyCount >= count; });
    }

    void runCommand(TerminalSession &session, const std::string &command)
    {
        const int before = session.terminal().emulator().shellIntegration().finishedCount;
        session.terminal().send(command + "\r");
        ASSERT_TRUE(runUntil([&] { return session.terminal().emulator().shellIntegration().finishedCount > before; }))
            << "no command-finished mark after: " << command << "\n"
            << screenText(session.terminal().emulator());
    }

    TerminalHandover handover;
    TerminalSession::Environment environment;
    std::string workFolder;
};

TEST_P(TerminalShellTest, RunsTheShellWithPromptMarksAndTheQueuedCommand)
{
    auto session = TerminalSession::create(Uuid::random(), nullptr, &handover);
    session->terminal().resize(80, 24);
    session->setPendingCommand("echo queued-$((40 + 2))");
    session->start(workFolder, environment);
    ASSERT_TRUE(session->terminal().driver().isRunning());
    ASSERT_TRUE(runUntil([&] { return screenContains(session->terminal().emulator(), "queued-42"); }))
        << screenText(session->terminal().emulator());
    EXPECT_FALSE(session->pendingCommand());
    ASSERT_TRUE(waitForPrompt(*session, 2));
    const ShellIntegrationState &integration = session->terminal().emulator().shellIntegration();
    EXPECT_GE(integration.finishedCount, 1);
    EXPECT_EQ(integration.lastExitCode, 0);
    EXPECT_FALSE(integration.commandRunning);
    // The launch trimming put the first prompt on the first row.
    EXPECT_FALSE(session->terminal().trimming());

    runCommand(*session, "false");
    EXPECT_EQ(session->terminal().emulator().shellIntegration().lastExitCode, 1);

    // The integration reports the shell's folder at each prompt (OSC 7,
    // percent-encoded).
    const std::string subFolder = workFolder + "/sub dir \xC3\xA9";
    // (Typed as plain ASCII: the line editor's locale does not matter.)
    runCommand(*session, "name=\"sub dir $(printf '\\303\\251')\"; mkdir -p \"$name\" && cd \"$name\"");
    EXPECT_TRUE(runUntil([&] { return session->currentDirectory() == subFolder; })) << session->currentDirectory().value_or("none");

    // OSC 2 names the tab; the folder a title names holds until the shell
    // reports its own at the next prompt.
    session->setWorkspaceRootPath("/elsewhere/app");
    session->terminal().send("printf '\\033]2;/tmp/app: make test\\007'; read -r line\r");
    ASSERT_TRUE(runUntil([&] { return session->title() == "make test"; })) << session->title();
    EXPECT_EQ(session->currentDirectory(), "/tmp/app");
    runCommand(*session, "");
    EXPECT_TRUE(runUntil([&] { return session->currentDirectory() == subFolder; })) << session->currentDirectory().value_or("none");
    session->setWorkspaceRootPath("/elsewhere/other");
    runCommand(*session, "printf '\\033]2;vim\\007'");
    EXPECT_EQ(session->title(), "vim");
    EXPECT_EQ(session->currentDirectory(), subFolder);
    session->terminate();
}

TEST_P(TerminalShellTest, AFreshShellIsIdleUntilUsed)
{
    auto session = startSession();
    ASSERT_TRUE(waitForPrompt(*session));
    ASSERT_TRUE(runUntil([&] { return session->isIdle(); }));
    session->terminal().send("x");
    ASSERT_TRUE(runUntil([&] { return !session->isIdle(); }));
    session->terminal().send("\x7f");
    runCommand(*session, "true");
    EXPECT_FALSE(session->isIdle());
    session->terminate();
}

TEST_P(TerminalShellTest, ExitDumpReplaysToTheSameScreen)
{
    auto session = startSession(60, 12);
    ASSERT_TRUE(waitForPrompt(*session));
    runCommand(*session, "printf '\\033[1;31mred\\033[0m plain \\033[44mblue-bg\\033[0m\\n'; seq 1 30");
    session->writeExitDump();
    const auto dump = TerminalScrollbackStore::take(session->id());
    ASSERT_TRUE(dump);
    const TerminalEmulator &original = session->terminal().emulator();

    TerminalEmulator replayed(12, 60);
    replayed.feed(*dump);
    EXPECT_EQ(screenText(replayed), screenText(original));
    EXPECT_EQ(replayed.cursorRow(), original.cursorRow());
    EXPECT_EQ(replayed.cursorColumn(), original.cursorColumn());
    EXPECT_TRUE(replayed.shellIntegration().promptMarkRow.has_value());
    for (int64_t offset = 0; offset < 12; ++offset)
        EXPECT_EQ(normalised(replayed.line(replayed.screenTopRow() + offset)),
                  normalised(original.line(original.screenTopRow() + offset)))
            << "row " << offset;
    session->terminate();
}

// Whether `path` comes to exist within a few seconds, watched without a
// turn of the event loop, so nothing the shell wrote meanwhile reaches its
// session but by the session's own reading.
bool appearsWithoutEvents(const std::string &path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The exit dump is the session's last read of its shell: it holds what the
// shell wrote before it, though no turn of the event loop delivered it,
// and what the shell writes after it stays unread in the pseudo-terminal
// for the keeper to hold and replay.
TEST_P(TerminalShellTest, TheExitDumpHoldsAllTheShellWroteAndLeavesTheRestUnread)
{
    auto session = startSession();
    ASSERT_TRUE(waitForPrompt(*session));
    const std::string mark = workFolder + "/mark";
    session->terminal().send("printf 'held-%s\\n' x; : > '" + mark + "-1'\r");
    ASSERT_TRUE(appearsWithoutEvents(mark + "-1"));
    session->writeExitDump();
    const auto dump = TerminalScrollbackStore::take(session->id());
    ASSERT_TRUE(dump);
    EXPECT_NE(dump->find("held-x"), std::string::npos) << *dump;

    const int descriptor = session->terminal().driver().descriptor();
    ASSERT_GE(descriptor, 0) << "the descriptor stays open for the keeper";
    session->terminal().send("printf 'later-%s\\n' y; : > '" + mark + "-2'\r");
    ASSERT_TRUE(appearsWithoutEvents(mark + "-2"));
    for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
    std::string unread;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (unread.find("later-y") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{descriptor, POLLIN, 0};
        if (::poll(&entry, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0) unread.append(buffer, size_t(count));
    }
    EXPECT_NE(unread.find("later-y"), std::string::npos) << "left in the pseudo-terminal: " << unread;
    EXPECT_FALSE(screenContains(session->terminal().emulator(), "later-y")) << "nothing is read after the dump";
    session->terminate();
}

TEST_P(TerminalShellTest, ScrollbackKeepsItsCapUnderAFlood)
{
    auto session = startSession();
    ASSERT_TRUE(waitForPrompt(*session));
    runCommand(*session, "seq 1 200000");
    const TerminalEmulator &emulator = session->terminal().emulator();
    EXPECT_EQ(emulator.scrollbackCount(), TerminalEmulator::defaultScrollbackLimit);
    EXPECT_GE(emulator.droppedLines() + int64_t(emulator.scrollbackCount()) + emulator.rows(), 200000);
    EXPECT_TRUE(screenContains(emulator, "200000"));
    // Absolute rows survive the dropping: row N of the buffer still holds its line.
    const int64_t first = emulator.firstRow();
    const std::string firstText = emulator.lineText(first);
    EXPECT_EQ(std::stoll(firstText) + 1, std::stoll(emulator.lineText(first + 1)));

    // Find across the scrollback.
    TerminalModel &terminal = session->terminal();
    const std::string old = std::to_string(std::stoll(firstText) + 5);
    ASSERT_TRUE(terminal.findPrevious(old, {}));
    EXPECT_EQ(terminal.selection()->first.row, first + 5);
    const TerminalSearchResult all = terminal.findAll("1999", {}, 1000);
    EXPECT_FALSE(all.matches.empty());
    EXPECT_GE(terminal.findAll("9", {}, 1000).capped, true);
    session->terminate();
}

TEST_P(TerminalShellTest, FullScreenProgramsRedrawAcrossAResize)
{
    {
        std::ofstream file(workFolder + "/notes.txt");
        for (int i = 1; i <= 100; ++i) file << "note " << i << "\n";
    }
    auto session = startSession(80, 24);
    ASSERT_TRUE(waitForPrompt(*session));
    TerminalModel &terminal = session->terminal();
    const TerminalEmulator &emulator = terminal.emulator();
    auto rowText = [&](int screenRow) { return emulator.lineText(emulator.screenTopRow() + screenRow); };
    // The shell hands the terminal to the program's group only after the
    // program may already have drawn; a resize before that signals the shell.
    auto holdsTerminal = [&](const std::string &program) {
        std::string name;
        std::ifstream("/proc/" + std::to_string(terminal.driver().foregroundProcessGroup()) + "/comm") >> name;
        return name.starts_with(program);
    };

    // vim: after the resize it draws its whole screen at the new size.
    terminal.send("vim -u NONE -N notes.txt\r");
    ASSERT_TRUE(runUntil([&] {
        return emulator.alternateScreen() && rowText(0) == "note 1" && rowText(22) == "note 23" && holdsTerminal("vim");
    })) << screenText(emulator);
    // Once vim answers a command it is in its main loop, its resize handling in place.
    terminal.send(":echo 'ready'\r");
    ASSERT_TRUE(runUntil([&] { return rowText(23).starts_with("ready"); })) << screenText(emulator);
    terminal.resize(60, 12);
    const auto redrawnSmaller = [&] { return rowText(10) == "note 11" && rowText(11).find("note 12") == std::string::npos; };
    // vim looks at its resize flag between waits for input, so a signal that
    // lands just before it starts a wait is seen only at the next key: if the
    // redraw is slow, a key that does nothing (":" then Escape) wakes it. It
    // still draws at whatever size the terminal gave the pty.
    if (!runUntil(redrawnSmaller, std::chrono::seconds(3))) terminal.send(":\x1b");
    ASSERT_TRUE(runUntil(redrawnSmaller)) << screenText(emulator);
    terminal.send(":q!\r");
    ASSERT_TRUE(runUntil([&] { return !emulator.alternateScreen(); }));
    ASSERT_TRUE(waitForPrompt(*session, 2));

    // less: its prompt moves to the new last row.
    terminal.send("less notes.txt\r");
    ASSERT_TRUE(runUntil([&] { return rowText(0) == "note 1" && rowText(11).starts_with("notes.txt") && holdsTerminal("less"); }))
        << screenText(emulator);
    terminal.send("j");
    ASSERT_TRUE(runUntil([&] { return rowText(0) == "note 2"; })) << screenText(emulator);
    terminal.resize(70, 20);
    // less, like vim, may see a resize that lands just before it waits for
    // input only at the next key; Ctrl+L (redraw) is that key.
    const auto redrawnLarger = [&] { return rowText(18) == "note 20" && rowText(19).starts_with(":"); };
    if (!runUntil(redrawnLarger, std::chrono::seconds(3))) terminal.send("\x0c");
    ASSERT_TRUE(runUntil(redrawnLarger)) << screenText(emulator);
    terminal.send("q");
    ASSERT_TRUE(waitForPrompt(*session, 3));
    session->terminate();
}

INSTANTIATE_TEST_SUITE_P(Shells, TerminalShellTest, ::testing::Values(ShellCase{"bash", "/bin/bash"}, ShellCase{"zsh", "/usr/bin/zsh"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tamb
