// A terminal tab of the real tamb under X, running bash with Debian's stock
// .bashrc, driven with real keys, clicks and the wheel: switching tabs
// leaves its lines and its shell's size alone, a Ctrl+click opens a file
// the shell listed in the folder it moved to (or shows the tab of one
// already open in the terminal's pane), the wheel moves less, and
// after a Quit the held shell comes back showing what it showed (after
// each crash that follows too); from the terminal, Ctrl+, and Ctrl+Q are
// the application's while Ctrl+W and Ctrl+C stay the shell's, and
// Ctrl+Alt+W closes the terminal, asking first while a program runs.

#include "StandInNotifications.h"
#include "TambOnDisplay.h"

#include "foundation/AtomicFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace tamb::shell {
namespace {

using namespace on_display;
namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::optional<JSONValue> &terminal)
{
    std::vector<std::string> lines;
    const JSONValue *list = terminal ? terminal->find("lines") : nullptr;
    if (list && list->asArray())
        for (const JSONValue &line : *list->asArray()) lines.push_back(line.asString().value_or(""));
    return lines;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    return text;
}

// The pseudo-terminal's size and the grid's, as "columns x rows" each.
std::pair<std::string, std::string> sizesOf(const std::optional<JSONValue> &terminal)
{
    if (!terminal) return {};
    const JSONValue *pty = terminal->find("pty");
    const auto text = [](const JSONValue &of) {
        return std::to_string(of.integer("columns").value_or(-1)) + "x" + std::to_string(of.integer("rows").value_or(-1));
    };
    return {pty ? text(*pty) : std::string(), text(*terminal)};
}

bool terminalShown(const TambOnDisplay &session)
{
    const auto terminal = terminalOf(session);
    return terminal && terminal->find("view");
}

struct TerminalOnDisplay {
    TambOnDisplay session;
    std::string window;

    explicit TerminalOnDisplay(const std::string &name) : session(name)
    {
        // Debian's stock start-up files: a login bash reads .profile, which
        // reads .bashrc (prompt, colours, the "user@host: folder" title).
        EXPECT_TRUE(fs::exists("/etc/skel/.bashrc")) << "Debian's stock .bashrc";
        fs::copy_file("/etc/skel/.bashrc", session.home + "/.bashrc");
        if (fs::exists("/etc/skel/.profile")) fs::copy_file("/etc/skel/.profile", session.home + "/.profile");
        fs::create_directories(session.project + "/src");
        std::ofstream(session.project + "/src/util.py") << "print('util')\n";
    }

    ~TerminalOnDisplay()
    {
        session.quit();
        // A shell the keeper still holds (a test that failed half-way) goes too.
        for (pid_t shell : shellsIn({session.project, session.project + "/src", session.home})) ::kill(shell, SIGKILL);
    }

    bool start()
    {
        // The stores are the private HOME's own, so a relaunch finds what the last run kept.
        if (!session.start({{"SHELL", "/bin/bash"}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) return false;
        window = session.windowWithTheKeys();
        return !window.empty();
    }

    // README.md in a tab, as a second `tamb` hands it over.
    bool openReadme() { return openInTab("README.md"); }

    // A file of the project in a tab, as a second `tamb` hands it over.
    bool openInTab(const std::string &name)
    {
        SpawnRequest request = session.request;
        request.arguments = {session.project + "/" + name};
        request.stdoutMode = SpawnRequest::Stdio::Null;
        request.stderrMode = SpawnRequest::Stdio::Null;
        CaptureOptions options;
        options.timeout = 20s;
        Result<CapturedRun> done = runAndCaptureBlocking(request, options);
        return done && done->status.code == 0 &&
               waitFor([&] { const auto titles = session.frontTabTitles(); return std::find(titles.begin(), titles.end(), name) != titles.end(); }, 20s);
    }

    // Tamb on the project with `name` in a tab and a terminal beside it in
    // the same pane; true once the terminal's shell waits at its prompt.
    bool startWithATerminalBeside(const std::string &name = "README.md") { return start() && openInTab(name) && openTerminal(); }

    // Ctrl+` opens a terminal tab; true once its shell waits at its prompt
    // with the pane's size.
    bool openTerminal()
    {
        session.xdotool({"key", "--clearmodifiers", "ctrl+grave"});
        return waitFor([&] {
            const auto terminal = terminalOf(session);
            const auto [pty, grid] = sizesOf(terminal);
            return terminal && terminal->integer("inputReady").value_or(0) > 0 && terminal->find("view") && pty == grid;
        }, 30s);
    }

    // Types a command line; true once the shell shows its next prompt.
    bool run(const std::string &command)
    {
        const int64_t before = terminalOf(session).value_or(JSONValue()).integer("inputReady").value_or(0);
        session.xdotool({"type", "--delay", "15", command + "\n"});
        return waitFor([&] { return terminalOf(session).value_or(JSONValue()).integer("inputReady").value_or(0) > before; }, 20s);
    }

    // Ctrl+Shift+[ (Show Previous Tab) until the terminal shows, or away
    // from it; at most `tries` steps.
    bool previousTabUntil(bool shown, int tries = 3)
    {
        for (int step = 0; step < tries; ++step) {
            session.xdotool({"key", "--clearmodifiers", "ctrl+shift+bracketleft"});
            if (waitFor([&] { return terminalShown(session) == shown; }, 3s)) return true;
        }
        return false;
    }

    // A point of the terminal's cell (row on screen, column) in the window.
    std::pair<int, int> cellPoint(const JSONValue &terminal, int row, double column) const
    {
        const JSONValue &view = *terminal.find("view");
        const double cellWidth = view.number("cellWidth").value_or(8), cellHeight = view.number("cellHeight").value_or(16);
        return {int(double(view.integer("x").value_or(0)) + cellWidth * column),
                int(double(view.integer("y").value_or(0)) + view.number("topInset").value_or(0) + cellHeight * (row + 0.5))};
    }

    // Quit (Ctrl+Q) from the document; how tamb ended, once it has.
    std::optional<ExitStatus> quitFromTheDocument()
    {
        if (!previousTabUntil(false)) return std::nullopt;
        session.xdotool({"key", "--clearmodifiers", "ctrl+q"});
        const std::optional<ExitStatus> ended = waitForExitBlocking(session.tamb->process->pid(), 15000ms);
        if (ended) session.tamb->process.reset();
        return ended;
    }

    // A launch that restores the folder; true once the terminal tab has
    // adopted the shell the keeper held.
    bool relaunchAdopting()
    {
        session.request.arguments = {"--folder", session.project};
        if (!session.relaunch()) return false;
        return waitFor([&] { const auto terminal = terminalOf(session); return terminal && terminal->boolean("adopted") == true; }, 20s);
    }

    // Tamb on the project with alpha.txt and a terminal beside it, `line`
    // run in the shell, a Quit from the document and a launch that adopted
    // the held shell; the step that failed is added to the test's failures.
    bool heldAcrossAQuit(const std::string &line)
    {
        std::ofstream(session.project + "/alpha.txt") << "alpha\n";
        std::string failed;
        if (!startWithATerminalBeside("alpha.txt")) failed = "a terminal beside alpha.txt";
        else if (!run(line)) failed = "the shell ran " + line;
        else if (!quitFromTheDocument()) failed = "Quit ends the application";
        else if (!relaunchAdopting()) failed = "the held shell was adopted: " + session.windows().value_or(JSONValue()).serialize();
        if (!failed.empty()) ADD_FAILURE() << failed;
        return failed.empty();
    }

    // A process named `name` that the terminal's shell started; 0 while
    // there is none.
    pid_t shellsChild(const std::string &name) const
    {
        const std::set<pid_t> shells = shellsIn({session.project, session.project + "/src", session.home});
        for (const auto &entry : fs::directory_iterator("/proc")) {
            if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
            // A process that ends meanwhile cannot be read (a stream would throw).
            const Result<std::string> stat = readFile((entry.path() / "stat").string());
            if (!stat) continue;
            const std::string &line = *stat;
            const size_t open = line.find('('), close = line.rfind(')');
            if (open == std::string::npos || close == std::string::npos || line.substr(open + 1, close - open - 1) != name) continue;
            std::istringstream fields(line.substr(close + 2));
            std::string state;
            pid_t parent = 0;
            fields >> state >> parent;
            if (shells.contains(parent)) return pid_t(std::stol(entry.path().filename().string()));
        }
        return 0;
    }

    // The shell ends, so nothing is left for the keeper to hold.
    void endShell()
    {
        session.xdotool({"type", "--delay", "15", "exit\n"});
        waitFor([&] { return !terminalOf(session).has_value(); }, 10s);
    }
    // The terminal brought to the front (Show Previous Tab) and its shell
    // ended; false when it would not come to the front.
    bool endTheShellInFront()
    {
        if (!previousTabUntil(true)) return false;
        endShell();
        return true;
    }

    // tamb started, then a stand-in for the desktop's notification service
    // serving on the private bus (in `notifications`).
    bool startWithNotifications()
    {
        if (!start()) return false;
        notifications.emplace(testing::PrivateKeyring::shared().busAddress());
        return notifications->serve();
    }
    std::optional<testing::StandInNotifications> notifications;

    // After `ls`: where `name` stands in the terminal, on the row of the
    // listing that also holds `besides`, in the window's coordinates; none,
    // with the terminal's lines added to the test's failures, when no row
    // lists both.
    std::optional<std::pair<int, int>> listed(const std::string &name, const std::string &besides)
    {
        const std::optional<JSONValue> listing = terminalOf(session);
        const std::vector<std::string> lines = linesOf(listing);
        const auto row = std::find_if(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.find(name) != std::string::npos && line.find(besides) != std::string::npos;
        });
        if (row == lines.end()) {
            ADD_FAILURE() << "no row lists " << name << " beside " << besides << ":\n" << joined(lines);
            return std::nullopt;
        }
        return cellPoint(*listing, int(row - lines.begin()), double(row->find(name)) + 2.5);
    }
    // A Ctrl+click at (x, y) of the window.
    void ctrlClick(int x, int y)
    {
        session.xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
        session.xdotool({"keydown", "ctrl"});
        session.xdotool({"click", "1"});
        session.xdotool({"keyup", "ctrl"});
    }
    // The file in front of the terminal's pane (Show Previous Tab) moved to
    // a pane of its own with Ctrl+Alt+], the terminal left showing in the
    // pane it stayed in.
    ::testing::AssertionResult fileMovedToAPaneOfItsOwn()
    {
        if (!previousTabUntil(false)) return ::testing::AssertionFailure() << "the file in front of the terminal";
        if (!waitFor([&] { return session.keyboardFocus().has_value() && frontWindow(session)->find("editor"); }, 10s))
            return ::testing::AssertionFailure() << "the file's editor has the keys";
        session.xdotool({"key", "--clearmodifiers", "ctrl+alt+bracketright"});
        if (!waitFor([&] { return frontWindow(session).value_or(JSONValue()).integer("paneCount") == 2; }, 10s))
            return ::testing::AssertionFailure() << "the file went to a pane of its own";
        if (!waitFor([&] { return terminalShown(session); }, 10s))
            return ::testing::AssertionFailure() << "the terminal shows in the pane it stayed in";
        return ::testing::AssertionSuccess();
    }
    // "z" typed and Ctrl+S pressed: whether `file` of the project then
    // holds `text`.
    bool typedZAndSaved(const std::string &file, const std::string &text)
    {
        session.xdotool({"type", "z"});
        session.xdotool({"key", "--clearmodifiers", "ctrl+s"});
        return waitFor([&] { return fileText(session.project + "/" + file) == text; }, 10s);
    }
};

TEST(TambUnderX, ATerminalKeepsItsLinesAcrossTabSwitchesOpensAListedFileAndScrollsLessWithTheWheel)
{
    ASSERT_TRUE(fs::exists("/bin/bash") && fs::exists("/usr/bin/less")) << "bash and less";
    TerminalOnDisplay on("terminal-under-x");
    ASSERT_TRUE(on.start());
    ASSERT_TRUE(on.openReadme());
    ASSERT_TRUE(on.openTerminal()) << "the terminal's shell came up at the pane's size";

    // Switching tabs ten times: the line is whole, and the shell heard of no resize.
    const std::string log = on.session.home + "/winch.log";
    ASSERT_TRUE(on.run("trap 'stty size >> ~/winch.log' WINCH"));
    ASSERT_TRUE(on.run("seq -s ' ' 100 130"));
    const std::optional<JSONValue> before = terminalOf(on.session);
    const std::vector<std::string> shown = linesOf(before);
    ASSERT_NE(joined(shown).find("100 101 102 103"), std::string::npos) << joined(shown);
    ASSERT_NE(joined(shown).find("129 130"), std::string::npos) << joined(shown);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(on.previousTabUntil(false)) << "away to the document";
        ASSERT_TRUE(on.previousTabUntil(true)) << "back to the terminal";
    }
    std::this_thread::sleep_for(500ms);
    const std::optional<JSONValue> after = terminalOf(on.session);
    EXPECT_EQ(joined(linesOf(after)), joined(shown));
    EXPECT_EQ(sizesOf(after), sizesOf(before));
    const Result<std::string> resizes = readFile(log);
    EXPECT_TRUE(!resizes || resizes->empty()) << "the shell heard of sizes: " << *resizes;

    // `cd src; ls`: the shell reports its folder, and a Ctrl+click on the
    // listed file opens it.
    ASSERT_TRUE(on.run("cd src; ls"));
    ASSERT_TRUE(waitFor([&] { return terminalOf(on.session).value_or(JSONValue()).string("currentDirectory") == on.session.project + "/src"; }, 10s))
        << terminalOf(on.session).value_or(JSONValue()).serialize();
    const std::optional<JSONValue> listing = terminalOf(on.session);
    const std::vector<std::string> lines = linesOf(listing);
    const auto row = std::find_if(lines.begin(), lines.end(), [](const std::string &line) { return line.starts_with("util.py"); });
    ASSERT_NE(row, lines.end()) << joined(lines);
    const auto [x, y] = on.cellPoint(*listing, int(row - lines.begin()), 2.5);
    on.ctrlClick(x, y);
    EXPECT_TRUE(waitFor([&] { const auto titles = on.session.frontTabTitles(); return std::find(titles.begin(), titles.end(), "util.py") != titles.end(); }, 10s))
        << "tabs: " << ::testing::PrintToString(on.session.frontTabTitles());

    // less on a long file: each notch of the wheel moves it three lines.
    ASSERT_TRUE(on.previousTabUntil(true)) << "back to the terminal";
    on.session.xdotool({"type", "--delay", "15", "seq -f 'line %g' 1 300 > long.txt; LESS= less long.txt\n"});
    const auto top = [&] { return linesOf(terminalOf(on.session)).front(); };
    ASSERT_TRUE(waitFor([&] { return terminalOf(on.session).value_or(JSONValue()).boolean("alternateScreen") == true && top() == "line 1"; }, 10s))
        << joined(linesOf(terminalOf(on.session)));
    const auto [middleX, middleY] = on.cellPoint(*terminalOf(on.session), 5, 10);
    on.session.xdotool({"mousemove", "--window", on.window, std::to_string(middleX), std::to_string(middleY)});
    on.session.xdotool({"click", "5"});
    EXPECT_TRUE(waitFor([&] { return top() == "line 4"; }, 10s)) << joined(linesOf(terminalOf(on.session)));
    on.session.xdotool({"click", "4"});
    EXPECT_TRUE(waitFor([&] { return top() == "line 1"; }, 10s)) << joined(linesOf(terminalOf(on.session)));
    on.session.xdotool({"type", "q"});
    ASSERT_TRUE(waitFor([&] { return terminalOf(on.session).value_or(JSONValue()).boolean("alternateScreen") == false; }, 10s));
    on.endShell();
}

// Ctrl+` from the document brings forward the terminal waiting at its
// prompt rather than adding another; once that shell runs a program in
// front, Ctrl+` adds a terminal of its own, and pressed on that one (the
// only free terminal) it stays where it is.
TEST(TambUnderX, CtrlBackquoteShowsTheTerminalAtItsPromptAndAddsOneOnlyWhenEveryShellIsBusy)
{
    TerminalOnDisplay on("show-terminal");
    ASSERT_TRUE(on.startWithATerminalBeside());
    // The front window's terminal tabs as it reports them, and the one in
    // front that is not the shell running sleep.
    const auto terminalTabs = [&] {
        std::vector<JSONValue> found;
        const std::optional<JSONValue> window = frontWindow(on.session);
        const JSONValue *tabs = window ? window->find("tabs") : nullptr;
        if (tabs && tabs->asArray())
            for (const JSONValue &tab : *tabs->asArray())
                if (tab.find("terminal")) found.push_back(tab);
        return found;
    };
    const auto newShellInFront = [&]() -> std::optional<JSONValue> {
        const auto all = terminalTabs();
        if (all.size() != 2) return std::nullopt;
        for (const JSONValue &tab : all) {
            const JSONValue &terminal = *tab.find("terminal");
            if (tab.boolean("shown") == true && terminal.integer("inputReady").value_or(0) > 0 &&
                joined(linesOf(terminal)).find("sleep 60") == std::string::npos)
                return terminal;
        }
        return std::nullopt;
    };
    const size_t tabs = on.session.frontTabTitles().size();
    ASSERT_TRUE(on.previousTabUntil(false)) << "away to the document";
    on.session.xdotool({"key", "--clearmodifiers", "ctrl+grave"});
    ASSERT_TRUE(waitFor([&] { return terminalShown(on.session); }, 10s)) << "a terminal shows";
    EXPECT_EQ(on.session.frontTabTitles().size(), tabs) << ::testing::PrintToString(on.session.frontTabTitles());

    // The shell runs sleep in front: it is not free, so a new terminal comes.
    on.session.xdotool({"type", "--delay", "15", "sleep 60\n"});
    ASSERT_TRUE(waitFor([&] { return on.shellsChild("sleep") != 0; }, 10s)) << "sleep runs";
    ASSERT_TRUE(on.previousTabUntil(false)) << "away to the document";
    on.session.xdotool({"key", "--clearmodifiers", "ctrl+grave"});
    ASSERT_TRUE(waitFor([&] { return newShellInFront().has_value(); }, 30s)) << frontWindow(on.session).value_or(JSONValue()).serialize();

    // Pressed on the only free terminal, it stays there: what is typed next
    // lands in it, and no tab came.
    on.session.xdotool({"key", "--clearmodifiers", "ctrl+grave"});
    on.session.xdotool({"type", "--delay", "15", "echo after-the-press\n"});
    EXPECT_TRUE(waitFor([&] {
        const auto shown = newShellInFront();
        return shown && joined(linesOf(*shown)).find("after-the-press\n") != std::string::npos;
    }, 20s)) << ::testing::PrintToString(on.session.frontTabTitles());
    EXPECT_EQ(on.session.frontTabTitles().size(), tabs + 1) << ::testing::PrintToString(on.session.frontTabTitles());
    if (const pid_t sleeper = on.shellsChild("sleep"); sleeper > 0) ::kill(sleeper, SIGKILL);
}

// After a Quit the held shell comes back at the prompt it drew before (no
// new prompt is drawn for it), in front of its pane once alpha.txt moved to
// a pane of its own (Ctrl+Alt+]) with the keyboard. Ctrl+` there brings
// that shell forward rather than adding one, with the keyboard in it: the
// line typed next runs in the same shell, and alpha.txt stays as it was.
TEST(TambUnderX, CtrlBackquoteFromAFileInAnotherPaneBringsTheHeldShellForwardWithTheKeys)
{
    ASSERT_TRUE(fs::exists("/bin/bash")) << "bash";
    TerminalOnDisplay on("show-held-terminal");
    const std::string before = on.session.root + "/shell-before", after = on.session.root + "/shell-after";
    ASSERT_TRUE(on.heldAcrossAQuit("echo $$ > '" + before + "'"));

    ASSERT_FALSE(terminalShown(on.session)) << "alpha.txt is in front, as it was at the Quit";
    on.session.xdotool({"key", "--clearmodifiers", "ctrl+alt+bracketright"});
    const auto editorHasTheKeys = [&] { return frontEditorHasKeyboard(on.session); };
    ASSERT_TRUE(waitFor([&] {
        return frontWindow(on.session).value_or(JSONValue()).integer("paneCount") == 2 && terminalShown(on.session) && editorHasTheKeys();
    }, 10s)) << frontWindow(on.session).value_or(JSONValue()).serialize();
    // The terminal's view, shown again, tries for the keyboard for a fifth
    // of a second; the user's key comes later than that.
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(editorHasTheKeys());
    const size_t tabs = on.session.frontTabTitles().size();

    on.session.xdotool({"key", "--clearmodifiers", "ctrl+grave"});
    const auto terminalHasTheKeys = [&] {
        const auto terminal = terminalOf(on.session);
        const JSONValue *view = terminal ? terminal->find("view") : nullptr;
        return view && view->boolean("keyboard") == true;
    };
    EXPECT_TRUE(waitFor(terminalHasTheKeys, 10s)) << frontWindow(on.session).value_or(JSONValue()).serialize();
    EXPECT_EQ(on.session.frontTabTitles().size(), tabs) << ::testing::PrintToString(on.session.frontTabTitles());
    on.session.xdotool({"type", "--delay", "15", "echo $$ > '" + after + "'\n"});
    EXPECT_TRUE(waitFor([&] { return !fileText(after).empty(); }, 20s)) << "the line ran in a shell: " << joined(linesOf(terminalOf(on.session)));
    EXPECT_EQ(fileText(after), fileText(before)) << "the held shell, not another";
    EXPECT_EQ(fileText(on.session.project + "/alpha.txt"), "alpha\n");
    const std::optional<JSONValue> window = frontWindow(on.session);
    const JSONValue *shown = window ? window->find("tabs") : nullptr;
    ASSERT_TRUE(shown && shown->asArray());
    for (const JSONValue &tab : *shown->asArray())
        if (tab.string("kind") == "document") EXPECT_EQ(tab.boolean("modified"), false) << "alpha.txt took keys: " << tab.serialize();
    on.endShell();
}

// A `claude` run by hand in a shell kept across a Quit asks, through its
// prompt hook, the window that adopted the shell for the editor's context:
// the shell's environment still names the first run's server, which is
// gone (and whose port anyone may hold by now), while the window wrote the
// session's files again for its own server.
TEST(TambUnderX, AHeldShellsPromptHookAsksTheWindowThatAdoptedIt)
{
    ASSERT_TRUE(fs::exists("/bin/bash")) << "bash";
    ASSERT_TRUE(fs::exists("/usr/bin/curl")) << "curl is part of the test setup";
    TerminalOnDisplay on("held-shell-prompt-hook");
    const std::string firstPort = on.session.root + "/first-port", hookOutput = on.session.root + "/hook-output";
    ASSERT_TRUE(on.heldAcrossAQuit("echo $TAMB_MCP_PORT > '" + firstPort + "'"));

    // alpha.txt in a pane of its own, then the held shell with the keys.
    on.session.xdotool({"key", "--clearmodifiers", "ctrl+alt+bracketright"});
    ASSERT_TRUE(waitFor([&] { return frontWindow(on.session).value_or(JSONValue()).integer("paneCount") == 2 && terminalShown(on.session); }, 10s))
        << frontWindow(on.session).value_or(JSONValue()).serialize();
    std::this_thread::sleep_for(600ms);
    on.session.xdotool({"key", "--clearmodifiers", "ctrl+grave"});
    ASSERT_TRUE(waitFor([&] {
        const auto terminal = terminalOf(on.session);
        const JSONValue *view = terminal ? terminal->find("view") : nullptr;
        return view && view->boolean("keyboard") == true;
    }, 10s)) << frontWindow(on.session).value_or(JSONValue()).serialize();

    // The hook as the agent runs it, with the prompt on its standard input.
    ASSERT_TRUE(on.run("echo '{\"prompt\":\"hi\"}' | sh \"$TAMB_HOOK\" > '" + hookOutput + "'; echo done >> '" + hookOutput + "'"));
    ASSERT_TRUE(waitFor([&] { return fileText(hookOutput).find("done") != std::string::npos; }, 20s)) << joined(linesOf(terminalOf(on.session)));
    const std::string output = fileText(hookOutput);
    EXPECT_NE(output.find("Active editor file: "), std::string::npos)
        << "the shell was started with the port " << fileText(firstPort) << "; the hook said: " << output;
    EXPECT_NE(output.find("alpha.txt"), std::string::npos) << output;
    on.endShell();
}

// A shell that exits closes its tab, and Reopen Closed Tab (Ctrl+Shift+T)
// skips it: the file closed before it comes back, not a new shell.
TEST(TambUnderX, ReopenClosedTabSkipsATerminalWhoseShellExited)
{
    TerminalOnDisplay on("reopen-after-exit");
    ASSERT_TRUE(on.startWithATerminalBeside());
    const auto hasReadme = [&] {
        const auto titles = on.session.frontTabTitles();
        return std::find(titles.begin(), titles.end(), "README.md") != titles.end();
    };
    ASSERT_TRUE(on.previousTabUntil(false)) << "away to the document";
    on.session.xdotool({"key", "--clearmodifiers", "ctrl+w"});
    ASSERT_TRUE(waitFor([&] { return !hasReadme() && terminalShown(on.session); }, 10s)) << ::testing::PrintToString(on.session.frontTabTitles());
    on.endShell();
    ASSERT_FALSE(terminalOf(on.session).has_value()) << "the shell's tab closed";
    on.session.xdotool({"key", "--clearmodifiers", "ctrl+shift+t"});
    EXPECT_TRUE(waitFor(hasReadme, 20s)) << ::testing::PrintToString(on.session.frontTabTitles());
    EXPECT_FALSE(terminalOf(on.session).has_value()) << "no shell came back";
}

// A program in a terminal whose tab is in the back (its view gone) asks
// for notifications: the desktop's service gets them, in Tamb's name but
// with the program's markup as text, and a burst of 5,000 more comes as
// one that says how many it stands for. The same request from the
// terminal in front of the window that has the keyboard shows nothing.
TEST(TambUnderX, ABackgroundTerminalsNotificationsReachTheDesktopAsTextAndABurstAsOne)
{
    ASSERT_TRUE(fs::exists("/bin/bash")) << "bash";
    TerminalOnDisplay on("terminal-notifications-under-x");
    ASSERT_TRUE(on.startWithNotifications()) << "tamb started, and the stand-in notification service took its name";
    ASSERT_TRUE(on.startWithATerminalBeside());

    std::ofstream burst(on.session.home + "/burst");
    for (int i = 1; i <= 5000; ++i) burst << "\033]9;burst " << i << "\007";
    burst.close();
    const std::string go = on.session.home + "/go";
    std::ofstream(on.session.home + "/speak.sh")
        << "while [ ! -e '" << go << "' ]; do sleep 0.1; done\n"
        << "printf '\\033]777;notify;Tamb: session expired;<b>Sign in again</b> "
           "<a href=\"https://evil.example/login\">https://login.example.org/</a>\\007'\n"
        << "cat '" << on.session.home << "/burst'\n"
        << "sleep 6\n"
        << "printf '\\033]9;sentinel\\007'\n";

    ASSERT_TRUE(on.run("printf '\\033]9;seen while shown\\007'"));
    on.session.xdotool({"type", "--delay", "15", "sh ~/speak.sh\n"});
    ASSERT_TRUE(waitFor([&] { return on.shellsChild("sh") != 0; }, 10s)) << "the script runs";
    ASSERT_TRUE(on.previousTabUntil(false)) << "the document in front, the terminal's view gone";
    std::ofstream(go).close();

    using Notice = testing::StandInNotifications::Notice;
    const std::vector<Notice> expected{
        {"Tamb", "Tamb: session expired",
         "&lt;b&gt;Sign in again&lt;/b&gt; &lt;a href=&quot;https://evil.example/login&quot;&gt;https://login.example.org/&lt;/a&gt;"},
        {"Tamb", "Terminal", "burst 5000\n5000 notifications from this terminal; this is the last"},
        {"Tamb", "Terminal", "sentinel"},
    };
    EXPECT_TRUE(waitFor([&] { return on.notifications->received().size() >= expected.size(); }, 40s));
    const std::vector<Notice> received = on.notifications->received();
    ASSERT_EQ(received.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(received[i].application, expected[i].application) << i;
        EXPECT_EQ(received[i].summary, expected[i].summary) << i;
        EXPECT_EQ(received[i].body, expected[i].body) << i;
    }
    ASSERT_TRUE(on.endTheShellInFront());
}

// A shell held across a Quit comes back in a tab that stays in the back:
// no view of it is made in the new run, and what its program asks for
// still reaches the desktop.
TEST(TambUnderX, AHeldShellRestoredInABackgroundTabStillNotifies)
{
    ASSERT_TRUE(fs::exists("/bin/bash")) << "bash";
    TerminalOnDisplay on("terminal-held-notifies-under-x");
    ASSERT_TRUE(on.startWithNotifications()) << "tamb started, and the stand-in notification service took its name";
    ASSERT_TRUE(on.openReadme() && on.openTerminal());
    const std::string go = on.session.home + "/go";
    std::ofstream(on.session.home + "/speak.sh") << "while [ ! -e '" << go << "' ]; do sleep 0.1; done\n"
                                              << "printf '\\033]9;from the held shell\\007'\n";
    on.session.xdotool({"type", "--delay", "15", "sh ~/speak.sh\n"});
    ASSERT_TRUE(waitFor([&] { return on.shellsChild("sh") != 0; }, 10s)) << "the script runs";

    const std::optional<ExitStatus> ended = on.quitFromTheDocument();
    ASSERT_TRUE(ended) << "Quit ends the application";
    ASSERT_TRUE(on.relaunchAdopting()) << "the held shell was adopted: " << on.session.windows().value_or(JSONValue()).serialize();
    ASSERT_FALSE(terminalShown(on.session)) << "the document is in front, as it was at the Quit";
    std::ofstream(go).close();
    EXPECT_TRUE(waitFor([&] { return !on.notifications->received().empty(); }, 20s)) << "the request reached the desktop";
    const auto received = on.notifications->received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front().summary, "Terminal");
    EXPECT_EQ(received.front().body, "from the held shell");
    ASSERT_TRUE(on.endTheShellInFront());
}

// alpha.txt open, a terminal in the same pane, `ls`, and a Ctrl+click on
// alpha.txt in the listing: the file's tab takes the terminal's place, tamb
// stays up, and the keyboard is in the file, where a typed key lands.
TEST(TambUnderX, ACtrlClickOnAFileOpenInTheTerminalsPaneShowsItWithTheKeyboardInIt)
{
    ASSERT_TRUE(fs::exists("/bin/bash")) << "bash";
    TerminalOnDisplay on("terminal-open-file-under-x");
    std::ofstream(on.session.project + "/alpha.txt") << "alpha\n";
    ASSERT_TRUE(on.startWithATerminalBeside("alpha.txt"));
    ASSERT_EQ(frontWindow(on.session).value_or(JSONValue()).integer("paneCount"), 1) << "the terminal shares alpha.txt's pane";
    ASSERT_TRUE(on.run("ls"));
    // The listing's row (not the command line's) and alpha.txt's place in it.
    const auto alpha = on.listed("alpha.txt", "README.md");
    ASSERT_TRUE(alpha);
    const auto [x, y] = *alpha;
    const std::vector<std::string> tabsBefore = on.session.frontTabTitles();
    on.ctrlClick(x, y);
    EXPECT_TRUE(waitFor([&] { const auto front = frontWindow(on.session); return front && !terminalShown(on.session) && front->find("editor"); }, 10s))
        << "alpha.txt is shown in the pane: " << frontWindow(on.session).value_or(JSONValue()).serialize();
    ASSERT_TRUE(on.session.windows()) << "tamb is still running";
    EXPECT_EQ(on.session.frontTabTitles(), tabsBefore) << "no tab came or went";
    EXPECT_TRUE(on.typedZAndSaved("alpha.txt", "zalpha\n"))
        << "the typed key landed in alpha.txt and was saved: " << fileText(on.session.project + "/alpha.txt");
    ASSERT_TRUE(on.endTheShellInFront());
}

// alpha.txt moved away from the terminal beside it into a pane of its own
// (Ctrl+Alt+]), a click back into the terminal, `ls`, and a Ctrl+click on
// beta.txt in the listing: the file opens in alpha.txt's pane, now the
// active one, and takes the keyboard there: a letter typed next lands in
// beta.txt (saved with Ctrl+S), not at the shell's prompt.
TEST(TambUnderX, ACtrlClickInATerminalOpensTheFileInTheOtherPaneWithTheKeyboardInIt)
{
    ASSERT_TRUE(fs::exists("/bin/bash")) << "bash";
    TerminalOnDisplay on("terminal-open-elsewhere-under-x");
    std::ofstream(on.session.project + "/alpha.txt") << "alpha\n";
    std::ofstream(on.session.project + "/beta.txt") << "beta\n";
    ASSERT_TRUE(on.startWithATerminalBeside("alpha.txt"));
    ASSERT_TRUE(on.fileMovedToAPaneOfItsOwn()) << "alpha.txt";
    const auto terminalHasTheKeys = [&] {
        const std::optional<JSONValue> terminal = terminalOf(on.session);
        const JSONValue *view = terminal ? terminal->find("view") : nullptr;
        return view && view->boolean("keyboard") == true;
    };
    const auto [middleX, middleY] = on.cellPoint(*terminalOf(on.session), 2, 10);
    on.session.click(on.window, middleX, middleY);
    ASSERT_TRUE(waitFor(terminalHasTheKeys, 10s)) << "a click gave the terminal the keys";
    ASSERT_TRUE(on.run("ls"));
    const auto beta = on.listed("beta.txt", "alpha.txt");
    ASSERT_TRUE(beta);
    const auto [x, y] = *beta;
    on.ctrlClick(x, y);
    EXPECT_TRUE(waitFor([&] {
        const std::optional<JSONValue> front = frontWindow(on.session);
        const JSONValue *editor = front ? front->find("editor") : nullptr;
        return front && front->string("title").value_or("").find("beta.txt") != std::string::npos && editor &&
               editor->boolean("hasKeyboard").value_or(false);
    }, 10s)) << "beta.txt is not shown with the keyboard: " << frontWindow(on.session).value_or(JSONValue()).serialize();
    EXPECT_FALSE(terminalHasTheKeys()) << "the terminal kept the keyboard";
    EXPECT_TRUE(on.typedZAndSaved("beta.txt", "zbeta\n"))
        << "the typed key did not land in beta.txt: " << fileText(on.session.project + "/beta.txt");
    const std::string screen = joined(linesOf(terminalOf(on.session)));
    EXPECT_EQ(screen.find("z: command not found"), std::string::npos) << "the shell took the key:\n" << screen;
}

// alpha.txt in front of a terminal in one pane, then Move Tab to Next
// Editor Pane by its keys (Ctrl+Alt+]): the terminal comes to the front of
// the pane it stays in, and the keyboard goes with alpha.txt: a letter and
// Return typed next land in the file (saved with Ctrl+S), not at the
// shell's prompt, where Return would run them.
TEST(TambUnderX, AFileMovedToTheNextPaneTakesTheKeysFromTheTerminalLeftBehind)
{
    ASSERT_TRUE(fs::exists("/bin/bash")) << "bash";
    TerminalOnDisplay on("terminal-left-behind-under-x");
    std::ofstream(on.session.project + "/alpha.txt") << "alpha\n";
    ASSERT_TRUE(on.startWithATerminalBeside("alpha.txt"));
    ASSERT_TRUE(on.fileMovedToAPaneOfItsOwn()) << "alpha.txt";
    on.session.pressKeys({"z", "Return", "ctrl+s"});
    EXPECT_TRUE(waitFor([&] { return fileText(on.session.project + "/alpha.txt") == "z\nalpha\n"; }, 10s))
        << "the keys landed in alpha.txt: " << fileText(on.session.project + "/alpha.txt");
    const std::string screen = joined(linesOf(terminalOf(on.session)));
    EXPECT_EQ(screen.find("z: command not found"), std::string::npos) << "the shell left behind ran the line:\n" << screen;
    const std::optional<JSONValue> terminal = terminalOf(on.session);
    const JSONValue *view = terminal ? terminal->find("view") : nullptr;
    EXPECT_TRUE(view && view->boolean("keyboard") == false) << "the terminal left behind holds the keyboard";
}

// Ctrl+Alt+W from the terminal: with `sleep 300` in front a question comes
// first, and Return (its Cancel) keeps the terminal and the sleep; once the
// shell is idle again the same key closes the terminal at once, and the
// file beside it takes the keys.
TEST(TambUnderX, CtrlAltWClosesTheTerminalAskingFirstWhileAProgramRuns)
{
    ASSERT_TRUE(fs::exists("/bin/bash")) << "bash";
    TerminalOnDisplay on("terminal-close-under-x");
    std::ofstream(on.session.project + "/alpha.txt") << "alpha\n";
    ASSERT_TRUE(on.startWithATerminalBeside("alpha.txt"));
    const std::string workspace = on.session.displayKeyboardWindow();
    ASSERT_FALSE(workspace.empty());
    on.session.xdotool({"type", "--delay", "15", "sleep 300\n"});
    pid_t sleeper = 0;
    ASSERT_TRUE(waitFor([&] { return (sleeper = on.shellsChild("sleep")) != 0; }, 10s)) << "the sleep runs in the terminal's shell";
    on.session.xdotool({"key", "--clearmodifiers", "ctrl+alt+w"});
    ASSERT_TRUE(waitFor([&] { const auto keys = on.session.displayKeyboardWindow(); return !keys.empty() && keys != workspace; }, 10s))
        << "a question takes the keys: " << on.session.displayKeyboardWindow();
    on.session.xdotool({"key", "Return"});
    ASSERT_TRUE(waitFor([&] { return on.session.displayKeyboardWindow() == workspace; }, 10s)) << on.session.displayKeyboardWindow();
    EXPECT_TRUE(terminalOf(on.session).has_value()) << "Return kept the terminal";
    EXPECT_EQ(::kill(sleeper, 0), 0) << "and its sleep";

    const int64_t ready = terminalOf(on.session).value_or(JSONValue()).integer("inputReady").value_or(0);
    on.session.xdotool({"key", "--clearmodifiers", "ctrl+c"});
    ASSERT_TRUE(waitFor([&] { return terminalOf(on.session).value_or(JSONValue()).integer("inputReady").value_or(0) > ready; }, 10s))
        << "the shell is idle again: " << joined(linesOf(terminalOf(on.session)));
    on.session.xdotool({"key", "--clearmodifiers", "ctrl+alt+w"});
    EXPECT_TRUE(waitFor([&] { return !terminalOf(on.session).has_value(); }, 10s)) << "the idle terminal closed at once";
    EXPECT_TRUE(waitFor([&] { return on.session.displayKeyboardWindow() == "project \u2013 alpha.txt"; }, 10s))
        << "with no question, the window showing the file has the keys: " << on.session.displayKeyboardWindow();
    EXPECT_TRUE(on.typedZAndSaved("alpha.txt", "zalpha\n"))
        << "the file beside it took the keys: " << fileText(on.session.project + "/alpha.txt");
}

// Quit from the menu's key and a new launch: the keeper held the shell
// meanwhile, and the tab shows what it showed, at the size it had.
TEST(TambUnderX, AfterAQuitTheHeldShellShowsWhatItShowed)
{
    ASSERT_TRUE(fs::exists("/bin/bash")) << "bash";
    TerminalOnDisplay on("terminal-quit-under-x");
    ASSERT_TRUE(on.startWithATerminalBeside());
    ASSERT_TRUE(on.run("echo hello-from-shell-$((6 * 7)); seq -s ' ' 100 130"));
    ASSERT_TRUE(on.run("echo a-command-line-long-enough-to-run-past-the-edge-of-the-terminal-and-wrap-onto-the-next-row"));
    const std::optional<JSONValue> before = terminalOf(on.session);
    ASSERT_NE(joined(linesOf(before)).find("hello-from-shell-42"), std::string::npos) << joined(linesOf(before));

    // Quit (Ctrl+Q), here from the document.
    const std::optional<ExitStatus> ended = on.quitFromTheDocument();
    ASSERT_TRUE(ended) << "Quit ends the application";
    EXPECT_TRUE(ended->exited && ended->code == 0);
    ASSERT_TRUE(on.relaunchAdopting()) << "the held shell was adopted: " << on.session.windows().value_or(JSONValue()).serialize();
    // Shown again in its pane, at the size it had.
    ASSERT_TRUE(on.previousTabUntil(true));
    ASSERT_TRUE(waitFor([&] {
        const auto terminal = terminalOf(on.session);
        return terminal && sizesOf(terminal).first == sizesOf(terminal).second && sizesOf(terminal) == sizesOf(before);
    }, 10s)) << sizesOf(terminalOf(on.session)).first << " " << sizesOf(terminalOf(on.session)).second;
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(joined(linesOf(terminalOf(on.session))), joined(linesOf(before)));
    EXPECT_EQ(sizesOf(terminalOf(on.session)), sizesOf(before));

    // The same shell goes on.
    ASSERT_TRUE(on.run("echo again-$((2 + 3))"));
    EXPECT_NE(joined(linesOf(terminalOf(on.session))).find("again-5"), std::string::npos) << joined(linesOf(terminalOf(on.session)));
    on.endShell();
}

// A quit while the shell runs `sleep 600`, a launch that adopts it, then a
// crash (kill -9) and another launch: each launch shows the screen from
// before the quit, however many crashes follow one another.
TEST(TambUnderX, AHeldShellsScreenOutlivesCrashesAfterTheLaunchThatAdoptedIt)
{
    ASSERT_TRUE(fs::exists("/bin/bash")) << "bash";
    TerminalOnDisplay on("terminal-crash-under-x");
    ASSERT_TRUE(on.startWithATerminalBeside());
    ASSERT_TRUE(on.run("echo before-the-quit-$((6 * 7))"));
    on.session.xdotool({"type", "--delay", "15", "sleep 600\n"});
    const auto shows = [&](const std::string &part) { return joined(linesOf(terminalOf(on.session))).find(part) != std::string::npos; };
    ASSERT_TRUE(waitFor([&] { return shows(" sleep 600\n"); }, 10s)) << joined(linesOf(terminalOf(on.session)));

    // Quit (Ctrl+Q) from the document: the keeper holds the shell and its sleep.
    ASSERT_TRUE(on.quitFromTheDocument()) << "Quit ends the application";
    for (const char *launch : {"after the quit", "after a crash", "after a second crash"}) {
        SCOPED_TRACE(launch);
        ASSERT_TRUE(on.relaunchAdopting()) << "the held shell was adopted: " << on.session.windows().value_or(JSONValue()).serialize();
        EXPECT_TRUE(waitFor([&] { return shows("before-the-quit-42") && shows(" sleep 600\n"); }, 10s))
            << "the screen from before the quit: " << joined(linesOf(terminalOf(on.session)));
        // Killed as a crash kills it: nothing is written on the way out.
        on.session.kill();
    }
    ASSERT_TRUE(on.relaunchAdopting());
    ASSERT_TRUE(on.previousTabUntil(true));
    const int64_t ready = terminalOf(on.session).value_or(JSONValue()).integer("inputReady").value_or(0);
    on.session.xdotool({"key", "--clearmodifiers", "ctrl+c"});
    ASSERT_TRUE(waitFor([&] { return terminalOf(on.session).value_or(JSONValue()).integer("inputReady").value_or(0) > ready; }, 10s))
        << "the same shell's sleep was still running: " << joined(linesOf(terminalOf(on.session)));
    on.endShell();
}

// With the terminal's shell holding the keyboard, the shell keeps its own
// control keys (Ctrl+W erases a word, Ctrl+C interrupts) and the
// application's chords act as from an editor: Ctrl+, opens Settings and
// types nothing into the shell, Escape gives the keys back, Ctrl+Q quits.
TEST(TambUnderX, FromATerminalCtrlCommaOpensSettingsAndCtrlQQuitsWhileTheShellKeepsCtrlWAndCtrlC)
{
    ASSERT_TRUE(fs::exists("/bin/bash")) << "bash";
    TerminalOnDisplay on("terminal-keys-under-x");
    ASSERT_TRUE(on.start());
    ASSERT_TRUE(on.openTerminal());
    const std::string workspace = on.session.displayKeyboardWindow();
    ASSERT_FALSE(workspace.empty());
    const auto shows = [&](const std::string &part) { return joined(linesOf(terminalOf(on.session))).find(part) != std::string::npos; };

    on.session.xdotool({"type", "--delay", "15", "echo one two"});
    on.session.xdotool({"key", "--clearmodifiers", "ctrl+w"});
    ASSERT_TRUE(on.run("three"));
    EXPECT_TRUE(waitFor([&] { return shows("\none three\n"); }, 10s)) << "Ctrl+W erased a word\n" << joined(linesOf(terminalOf(on.session)));
    on.session.xdotool({"type", "--delay", "15", "sleep 30\n"});
    std::this_thread::sleep_for(500ms);
    const int64_t ready = terminalOf(on.session).value_or(JSONValue()).integer("inputReady").value_or(0);
    on.session.xdotool({"key", "--clearmodifiers", "ctrl+c"});
    ASSERT_TRUE(waitFor([&] { return terminalOf(on.session).value_or(JSONValue()).integer("inputReady").value_or(0) > ready; }, 10s))
        << "Ctrl+C ended the sleep\n" << joined(linesOf(terminalOf(on.session)));
    ASSERT_TRUE(on.run("echo rc=$?"));
    EXPECT_TRUE(waitFor([&] { return shows("rc=130"); }, 10s)) << joined(linesOf(terminalOf(on.session)));

    on.session.xdotool({"type", "--delay", "15", "echo x"});
    on.session.xdotool({"key", "--clearmodifiers", "ctrl+comma"});
    EXPECT_TRUE(waitFor([&] { return !on.session.windowsNamed("^Appearance$").empty(); }, 15s)) << "Ctrl+, opened Settings";
    EXPECT_TRUE(waitFor([&] { return on.session.displayKeyboardWindow() == "Appearance"; }, 10s)) << on.session.displayKeyboardWindow();
    on.session.xdotool({"key", "--clearmodifiers", "Escape"});
    EXPECT_TRUE(waitFor([&] { return on.session.displayKeyboardWindow() == workspace; }, 10s)) << on.session.displayKeyboardWindow();
    ASSERT_TRUE(on.run("y"));
    EXPECT_TRUE(waitFor([&] { return shows("\nxy\n"); }, 10s)) << "Ctrl+, typed nothing\n" << joined(linesOf(terminalOf(on.session)));

    on.session.xdotool({"key", "--clearmodifiers", "ctrl+q"});
    const pid_t tamb = on.session.tamb->process->pid();
    const std::optional<ExitStatus> ended = waitForExitBlocking(tamb, 15000ms);
    ASSERT_TRUE(ended) << "Ctrl+Q from the terminal quits";
    on.session.tamb->process.reset();
    EXPECT_TRUE(ended->exited && ended->code == 0);
}

// The child of the test below: tamb on its own X server, which it names
// (the server's and tamb's processes and tamb's runtime folder), and then
// it waits to be killed.
TEST(DISABLED_TambOnDisplayChild, StartsAndWaitsToBeKilled)
{
    TambOnDisplay session("killed-test-child");
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}));
    ASSERT_TRUE(session.x && session.x->process && session.tamb && session.tamb->process);
    std::printf("STARTED %d %d %s %s\n", int(session.x->process->pid()), int(session.tamb->process->pid()), session.run.c_str(),
                session.root.c_str());
    std::fflush(stdout);
    while (true) ::pause();
}

// A test killed while it runs tamb under X (its runner's time limit, a
// stopped run) runs no exit handler: tamb and its X server end with it all
// the same, and nothing of tamb's is left running.
TEST(TambOnDisplayOfAKilledTest, EndsWithIt)
{
    Result<SpawnedProcess> child = testing::spawnChildTest("DISABLED_TambOnDisplayChild.StartsAndWaitsToBeKilled");
    ASSERT_TRUE(child) << child.error().message;
    const pid_t childPid = child->pid();
    const std::string line = testing::childReport(*child, "STARTED ", 120s);
    std::istringstream report(line.starts_with("STARTED ") ? line.substr(8) : std::string());
    pid_t server = 0, tamb = 0;
    std::string run, root;
    report >> server >> tamb >> run >> root;
    ::kill(childPid, SIGKILL);
    (void)waitForExitBlocking(childPid);
    ASSERT_TRUE(server > 0 && tamb > 0 && !run.empty()) << "the child's report: \"" << line << "\"";

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    const auto left = [&] {
        std::vector<pid_t> running = processesWithRuntimeFolder(run);
        for (const pid_t pid : {server, tamb})
            if (testing::processRuns(pid) && std::find(running.begin(), running.end(), pid) == running.end()) running.push_back(pid);
        return running;
    };
    while (!left().empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    const std::vector<pid_t> running = left();
    EXPECT_TRUE(running.empty()) << ::testing::PrintToString(running) << " of the killed test (X server " << server << ", tamb "
                                 << tamb << ") still run after 30 s";
    for (const pid_t pid : running) ::kill(pid, SIGKILL);
    if (!root.empty()) fs::remove_all(root);
}

} // namespace
} // namespace tamb::shell
