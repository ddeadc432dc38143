/*
 * Covers what a terminal session keeps and passes on between runs: the saved screen on disk, the
 * shell's environment, the choice of shell, the replay into a new shell, and titles. A saved
 * screen is one file per session id; taking it deletes it, a running session writes it anew, and a
 * sweep removes old leftovers. The replay tests run a real bash and are skipped without one.
 * Environment variables belong to the whole process, so what one test sets or clears can be seen
 * by the tests that run after it.
 */
#include "terminal/TerminalScrollbackStore.h"

#include "TerminalTestSupport.h"
#include "assistant/claude/ClaudeTerminalIntegration.h"
#include "foundation/InfoDictionary.h"
#include "foundation/Uuid.h"
#include "foundation/testing/TestEnvironment.h"
#include "terminal/PseudoTerminal.h"
#include "terminal/TerminalEmulator.h"
#include "terminal/TerminalHandover.h"
#include "terminal/TerminalModel.h"
#include "terminal/TerminalSession.h"
#include "foundation/ShellQuoting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <utime.h>

namespace tamb {
namespace {

namespace fs = std::filesystem;

TEST(TerminalScrollbackStoreTest, WritesPrivatelyAndReadingConsumesTheFile)
{
    const Uuid session = Uuid::random();
    // The byte 0xFF is never valid in UTF-8; it comes back as the replacement character, EF BF BD.
    TerminalScrollbackStore::write("screen \xff text", session);
    const std::string path = TerminalScrollbackStore::path(session);
    EXPECT_TRUE(path.ends_with("/terminal-scrollback/" + session.toString() + ".term"));
    struct stat file {}, folder {};
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    ASSERT_EQ(::stat(TerminalScrollbackStore::folder().c_str(), &folder), 0);
    // The mask keeps the permission bits alone: the file is for its owner only, and so is the
    // folder.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(TerminalScrollbackStore::take(session), "screen \xEF\xBF\xBD text");
    EXPECT_FALSE(TerminalScrollbackStore::take(session)); // consumed
    // remove reports whether there was a file to delete; take has already deleted this one.
    EXPECT_FALSE(TerminalScrollbackStore::remove(session));

    std::ofstream(path).flush(); // an empty file is not replayed and stays for the sweep
    EXPECT_FALSE(TerminalScrollbackStore::take(session));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(TerminalScrollbackStore::remove(session));
}

TEST(TerminalScrollbackStoreTest, AFolderNotMadeYetIsNothingToSweep)
{
    // A first launch: no terminal has saved a screen, so there is no folder.
    fs::remove_all(TerminalScrollbackStore::folder());
    // A missing folder counts as success, not as an error.
    const Result<void> swept = TerminalScrollbackStore::sweep();
    EXPECT_TRUE(swept) << swept.error().message;
    EXPECT_FALSE(fs::exists(TerminalScrollbackStore::folder())) << "and none is made";
}

TEST(TerminalScrollbackStoreTest, TheSweepDeletesFilesThirtyMinutesOldOrOlder)
{
    const Uuid young = Uuid::random(), old = Uuid::random();
    TerminalScrollbackStore::write("young", young);
    TerminalScrollbackStore::write("old", old);
    const std::string stray = TerminalScrollbackStore::folder() + "/stray-name";
    // This name is no session's, yet the sweep goes by age and removes it too.
    std::ofstream(stray) << "x";
    // Read once and also passed to sweep, so the ages are exact however long the test takes; a
    // second reading could push a file over the limit.
    const double now = double(::time(nullptr));
    auto age = [&](const std::string &path, double seconds) {
        const utimbuf times{time_t(now - seconds), time_t(now - seconds)};
        ::utime(path.c_str(), &times);
    };
    age(TerminalScrollbackStore::path(young), 29 * 60);
    // Exactly 1800 seconds old: the limit itself is already too old, while 1740 seconds is still
    // kept.
    age(TerminalScrollbackStore::path(old), 30 * 60);
    age(stray, 31 * 60);
    EXPECT_TRUE(TerminalScrollbackStore::sweep(now));
    EXPECT_TRUE(fs::exists(TerminalScrollbackStore::path(young)));
    EXPECT_FALSE(fs::exists(TerminalScrollbackStore::path(old)));
    EXPECT_FALSE(fs::exists(stray));
}

TEST(TerminalSessionEnvironmentTest, DropsInheritedTerminalAndAgentVariables)
{
    setenv("TERM_SESSION_ID", "x", 1);
    setenv("SHLVL", "3", 1);
    // The dynamic loader reads this when a program starts, so setting it here does not affect the
    // running test.
    setenv("LD_PRELOAD", "/tmp/evil.so", 1);
    setenv("CLAUDECODE", "1", 1);
    setenv("LANG", "C", 1);
    setenv("KEEP_ME", "yes", 1);
    auto lines = TerminalSession::environment({{"TERM", "dumb"}, {"EXTRA", "1"}});
    // has looks for a whole NAME=value line, named for a variable with any value. The "=" in named
    // keeps a longer name with the same beginning from matching.
    auto has = [&](const std::string &line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    auto named = [&](const std::string &name) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string &line) { return line.starts_with(name + "="); });
    };
    EXPECT_FALSE(named("TERM_SESSION_ID"));
    EXPECT_FALSE(named("SHLVL"));
    EXPECT_FALSE(named("LD_PRELOAD"));
    EXPECT_FALSE(named("CLAUDECODE"));
    EXPECT_TRUE(has("LANG=C"));
    EXPECT_TRUE(has("KEEP_ME=yes"));
    EXPECT_TRUE(has("TERM=dumb"));
    EXPECT_TRUE(has("COLORTERM=truecolor"));
    EXPECT_TRUE(has("TERM_PROGRAM=Tamb"));
    // Stops here if there is no version, since the next line dereferences it.
    ASSERT_TRUE(infoDictionaryString("CFBundleShortVersionString"));
    EXPECT_TRUE(has("TERM_PROGRAM_VERSION=" + *infoDictionaryString("CFBundleShortVersionString"))) << "the build's version";
    EXPECT_FALSE(has("TERM_PROGRAM_VERSION=?"));
    EXPECT_TRUE(has("EXTRA=1"));
    unsetenv("LANG");
    // With LC_ALL set the locale is already decided, so no LANG is added; once both are unset, the
    // default en_US.UTF-8 appears.
    setenv("LC_ALL", "C.UTF-8", 1);
    lines = TerminalSession::environment({});
    EXPECT_FALSE(named("LANG"));
    unsetenv("LC_ALL");
    lines = TerminalSession::environment({});
    EXPECT_TRUE(has("LANG=en_US.UTF-8"));
    for (const char *name : {"TERM_SESSION_ID", "SHLVL", "LD_PRELOAD", "CLAUDECODE", "KEEP_ME"}) unsetenv(name);
}

TEST(TerminalSessionEnvironmentTest, TheShellFallsBackWhenSHELLIsMissing)
{
    const char *saved = std::getenv("SHELL");
    // Copied, because a later setenv may invalidate the pointer that getenv returned.
    const std::string previous = saved ? saved : "";
    setenv("SHELL", "/nonexistent/shell", 1);
    const std::string chosen = TerminalSession::shell();
    // zsh is the expected fallback where it is installed; elsewhere the chosen shell must merely
    // exist.
    if (fs::exists("/bin/zsh")) {
        EXPECT_EQ(chosen, "/bin/zsh");
    }
    EXPECT_TRUE(fs::exists(chosen)) << chosen;
    unsetenv("SHELL");
    EXPECT_TRUE(fs::exists(TerminalSession::shell()));
    // When SHELL was not set before, it stays unset.
    if (!previous.empty()) setenv("SHELL", previous.c_str(), 1);
}

TEST(TerminalSessionReplayTest, ANewShellStartsBelowThePreviousScreen)
{
    if (!fs::exists("/bin/bash")) GTEST_SKIP();
    setenv("SHELL", "/bin/bash", 1);
    TerminalSession::setIntegrationProvider({});
    TerminalHandover handover;
    const Uuid id = Uuid::random();
    // Must be written before start, which reads it. The dump holds a bold word, one line of text
    // and an old prompt on the next line.
    TerminalScrollbackStore::write("\x1b[1mprevious\x1b[0m screen\r\n$ ", id);
    auto session = TerminalSession::create(id, nullptr, &handover);
    EXPECT_TRUE(session->isIdle()); // never started
    // Were anything written here, it would replace the saved screen before it could be replayed.
    session->writeExitDump();       // logs "no exit dump", writes nothing
    session->terminal().resize(80, 24);
    const std::string script = testing::integrationFolder() + "/tamb-integration.bash";
    session->start(testing::makeTemporaryFolder("work"), {{"PROMPT_COMMAND", "source " + shellWord(script)}});
    EXPECT_TRUE(session->replayedScreen());
    EXPECT_FALSE(session->terminal().trimming());
    EXPECT_FALSE(session->isIdle());
    const TerminalEmulator &emulator = session->terminal().emulator();
    EXPECT_EQ(emulator.lineText(emulator.screenTopRow()), "previous screen");
    // The first cell is the "p" of "previous": the escape sequences were replayed as formatting,
    // not as text.
    EXPECT_TRUE(emulator.line(emulator.screenTopRow())[0].attributes.bold);
    EXPECT_FALSE(TerminalScrollbackStore::take(id)); // consumed
    ASSERT_TRUE(testing::runUntil([&] { return emulator.shellIntegration().inputReadyCount > 0; }));
    // The replay takes row 0 for its text and row 1 for the old prompt, so the new prompt is on
    // row 2 or below.
    EXPECT_GE(emulator.cursorRow(), 2);

    // The first output is saved at once; the shell's exit deletes the file.
    ASSERT_TRUE(testing::runUntil([&] { return fs::exists(TerminalScrollbackStore::path(id)); }));
    bool ended = false;
    // Set before "exit" is sent, so that the end cannot be missed; the flag is changed while
    // runUntil waits.
    session->onEnded = [&] { ended = true; };
    session->terminal().send("exit 3\r");
    ASSERT_TRUE(testing::runUntil([&] { return ended; }));
    EXPECT_TRUE(session->ended());
    // After a normal exit there is no screen to bring back at the next launch.
    EXPECT_FALSE(fs::exists(TerminalScrollbackStore::path(id)));

    // A start after the exit runs a new shell in the same view.
    session->start(testing::makeTemporaryFolder("again"), {});
    EXPECT_FALSE(session->ended());
    EXPECT_TRUE(session->terminal().driver().isRunning());
    session->terminate();
}

TEST(TerminalSessionReplayTest, AStartFolderThatIsGoneStartsTheShellAtHome)
{
    if (!fs::exists("/bin/bash")) GTEST_SKIP();
    setenv("SHELL", "/bin/bash", 1);
    TerminalSession::setIntegrationProvider({});
    TerminalHandover handover;
    auto session = TerminalSession::create(Uuid::random(), nullptr, &handover);
    session->terminal().resize(80, 24);
    session->start("/nonexistent/folder", {});
    EXPECT_TRUE(session->terminal().driver().isRunning());
    session->terminal().send("echo in-$PWD\r");
    const std::string home = std::getenv("HOME");
    const TerminalEmulator &emulator = session->terminal().emulator();
    EXPECT_TRUE(testing::runUntil([&] {
        // The whole row must equal the output. The echoed command still reads "in-$PWD", so it
        // cannot match in its place.
        for (int64_t row = emulator.screenTopRow(); row < emulator.screenTopRow() + emulator.rows(); ++row)
            if (emulator.lineText(row) == "in-" + home) return true;
        return false;
    }));
    session->terminate();
}

TEST(TerminalSessionReplayTest, TitlesAndReattachmentWithoutAParkedShell)
{
    TerminalHandover handover;
    auto session = TerminalSession::create(Uuid::random(), nullptr, &handover);
    // Nothing is parked in this handover, so the call fails and leaves the session unstarted.
    EXPECT_FALSE(session->reattachIfHeld(0, 0));
    EXPECT_FALSE(session->started());
    session->setStartCWD("/tmp/project");
    // With false the stored title is not shown; the title is the last part of the start folder,
    // "project".
    session->restoreTitle(std::string("stored"), false);
    EXPECT_EQ(session->title(), "project");
    session->setWorkspaceRootPath(std::string(std::getenv("HOME")) + "/src/app");
    // The folder before the colon is the workspace root, so the title drops it and keeps "make
    // test". The "~" is expanded to the home folder for currentDirectory.
    session->applyTerminalTitle("~/src/app: make test");
    EXPECT_EQ(session->title(), "make test");
    EXPECT_EQ(session->currentDirectory(), std::string(std::getenv("HOME")) + "/src/app");
    session->setWorkspaceRootPath("/elsewhere/other");
    session->applyTerminalTitle("~/src/app: make test");
    // Now the folder lies outside the workspace root, so its last part, "app", stays in front.
    EXPECT_EQ(session->title(), "app: make test");
    // The folder recorded for a held shell is the one last read from the title, not the start
    // folder.
    EXPECT_EQ(session->holdMeta(), "shell=" + TerminalSession::shell() + "|cwd=" + std::getenv("HOME") + "/src/app");
}

} // namespace
} // namespace tamb
