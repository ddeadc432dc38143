// The real tamb under an X server of its own, quit as a session's end
// quits it: nothing it started runs on after it. On a display without a
// session bus it starts none (no dbus-launch, no bus daemon, no keyring
// daemon), while a chat and the settings window, which ask the keyring,
// are open; and a trusted Ruby folder's rubocop server, which the linter's
// runs leave running, is stopped.

#include "shell/tests/TambOnDisplay.h"

#include <csignal>
#include <fstream>
#include <iterator>

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::describeProcesses;
using on_display::TambOnDisplay;
using on_display::waitFor;

bool prerequisites()
{
    return fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool");
}

std::string commandOf(pid_t pid)
{
    // A process may end while it is read: nothing, not a throw.
    Result<std::string> read = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    std::string command = read ? std::move(*read) : std::string();
    std::replace(command.begin(), command.end(), '\0', ' ');
    return command;
}

// The session's processes whose command holds `word`.
std::vector<pid_t> sessionProcessesRunning(const TambOnDisplay &session, const std::string &word)
{
    std::vector<pid_t> found;
    for (const pid_t pid : session.processes())
        if (commandOf(pid).find(word) != std::string::npos) found.push_back(pid);
    return found;
}

// Every process whose command starts with `command`. (A program that
// retitles itself, as rubocop's server does, may write its title over
// its environment.)
std::vector<pid_t> processesRunning(const std::string &command)
{
    std::vector<pid_t> found;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (commandOf(pid_t(std::stol(name))).starts_with(command)) found.push_back(pid_t(std::stol(name)));
    }
    return found;
}

TEST(TambUnderX, OnADisplayWithoutASessionBusTambStartsNoneAndLeavesNothingAfterItsQuit)
{
    ASSERT_TRUE(prerequisites()) << "Xvfb and xdotool are part of the test setup";
    TambOnDisplay session("no-session-bus-under-x");
    // No bus named, and none in the runtime folder.
    ASSERT_FALSE(fs::exists(session.run + "/bus"));
    ASSERT_TRUE(session.start({}, {"DBUS_SESSION_BUS_ADDRESS", "TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";

    // A chat shown asks the keyring for the API key; the settings window
    // asks the agents and the keyring again.
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";
    session.xdotool({"key", "--clearmodifiers", "ctrl+alt+comma"});
    ASSERT_TRUE(waitFor([&] { return !session.windowsNamed("^Assistant$").empty(); }, 20s)) << "the settings window shows";
    for (const char *daemon : {"dbus-launch", "dbus-daemon", "keyring"})
        EXPECT_TRUE(sessionProcessesRunning(session, daemon).empty())
            << "tamb started " << daemon << ":" << describeProcesses(sessionProcessesRunning(session, daemon));

    session.quit();
    EXPECT_TRUE(waitFor([&] { return session.processes().empty(); }, 10s))
        << "still running after tamb quit:" << describeProcesses(session.processes());
}

TEST(TambUnderX, ATrustedRubyFoldersRubocopServerStopsWhenTambQuits)
{
    ASSERT_TRUE(prerequisites()) << "Xvfb and xdotool are part of the test setup";
    ASSERT_TRUE(fs::exists("/usr/bin/rubocop")) << "rubocop is part of the test setup";
    TambOnDisplay session("rubocop-server-under-x");
    const std::string project = fs::canonical(session.project).string(), file = project + "/a.rb";
    std::ofstream(project + "/.rubocop.yml") << "AllCops:\n  NewCops: enable\n  SuggestExtensions: false\n";
    std::ofstream(file) << "x = 1\n";
    // The folder is trusted already: its linter runs as the file opens.
    session.trustDecidedBefore(project, true);
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "TAMB_NO_RESTORE"},
                              std::vector<std::string>{"--folder", project, file}))
        << "Xvfb and tamb came up";

    // A line typed into the file is linted as it is typed, by rubocop
    // through the project's server, which the warm-up and the lints leave
    // running, detached from tamb, as rubocop's `--server` does. (A lint
    // that comes while the server is still starting gets no report from
    // rubocop: the next line's lint does.)
    const auto fromRubocop = [&] {
        const std::optional<JSONValue> windows = session.windows();
        const JSONValue *problems = windows ? windows->asArray()->front().find("problems") : nullptr;
        const JSONValue *results = problems ? problems->find("results") : nullptr;
        if (!results || !results->asArray()) return false;
        return std::any_of(results->asArray()->begin(), results->asArray()->end(),
                           [](const JSONValue &result) { return result.string("source") == "rubocop"; });
    };
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    std::optional<JSONValue> pointer;
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> windows = session.windows();
        const JSONValue *found = windows ? windows->asArray()->front().find("pointer") : nullptr;
        if (found && found->find("editor")) pointer = *found;
        return pointer.has_value();
    }, 20s)) << "the file shows in an editor";
    const JSONValue *editor = pointer->find("editor");
    session.click(window, int(editor->integer("x").value_or(0) + 200), int(editor->integer("y").value_or(0) + 60));
    for (int line = 0; line < 3 && !fromRubocop(); ++line) {
        session.xdotool({"type", "--delay", "20", "y = 2\n"});
        waitFor(fromRubocop, 20s);
    }
    ASSERT_TRUE(fromRubocop()) << "rubocop's problems show: " << session.windows().value_or(JSONValue()).serialize();
    const std::string server = "rubocop --server " + project;
    ASSERT_FALSE(processesRunning(server).empty()) << "rubocop's server runs for the project:" << describeProcesses(session.processes());

    session.quit();
    const bool stopped = waitFor([&] { return processesRunning(server).empty(); }, 10s);
    EXPECT_TRUE(stopped) << "the server outlived tamb:" << describeProcesses(processesRunning(server));
    // (A server left over is ended here: the test leaves nothing running.)
    for (const pid_t pid : processesRunning(server)) ::kill(pid, SIGTERM);
    EXPECT_TRUE(waitFor([&] { return session.processes().empty(); }, 10s))
        << "still running after tamb quit:" << describeProcesses(session.processes());
}

} // namespace
} // namespace tamb::shell
