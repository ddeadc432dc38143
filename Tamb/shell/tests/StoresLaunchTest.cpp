// The stores of the real tamb under X, with a private HOME: a settings
// file linked from a dotfiles folder is read and written through; one that
// cannot be written is said in the window at once, and the quit asks and
// keeps the window open; a damaged one is said in the first window, which
// shows the shell the keeper held again; a chat whose file was cut short
// says so in its tab, naming where the file was kept.

#include "TambOnDisplay.h"

#include "foundation/AtomicFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tamb::shell::stores_on_display {
namespace {

using namespace on_display;
namespace fs = std::filesystem;

std::string settingsFile(const TambOnDisplay &session) { return session.config + "/org.tamb.Tamb/defaults.json"; }

// The front window's warning pill as the instance reports it, while it shows.
std::optional<JSONValue> warningOf(const TambOnDisplay &session) { return frontEntry(session, "warning"); }

// The texts of the questions tamb shows now.
std::vector<std::string> questionsOf(const TambOnDisplay &session)
{
    std::vector<std::string> texts;
    const std::optional<JSONValue> reply = session.report();
    const JSONValue *alerts = reply ? reply->find("alerts") : nullptr;
    if (alerts && alerts->asArray())
        for (const JSONValue &alert : *alerts->asArray()) texts.push_back(fieldOf(alert, "text") + "\n" + fieldOf(alert, "informative"));
    return texts;
}

std::string screenOf(const std::optional<JSONValue> &terminal)
{
    std::string text;
    const JSONValue *lines = terminal ? terminal->find("lines") : nullptr;
    if (lines && lines->asArray())
        for (const JSONValue &line : *lines->asArray()) text += line.asString().value_or("") + "\n";
    return text;
}

// Types a command line into the terminal that has the keyboard; true once
// the shell shows its next prompt.
bool runInTerminal(TambOnDisplay &session, const std::string &command)
{
    // Typed only once the terminal holds the keyboard: a key that came
    // before would go to whatever had it.
    const auto keyboard = [&] {
        const std::optional<JSONValue> terminal = terminalOf(session);
        const JSONValue *view = terminal ? terminal->find("view") : nullptr;
        return view && view->boolean("keyboard") == true;
    };
    if (!waitFor(keyboard, 20s)) {
        ADD_FAILURE() << "the terminal has the keyboard";
        return false;
    }
    const int64_t before = terminalOf(session).value_or(JSONValue()).integer("inputReady").value_or(0);
    session.xdotool({"type", "--delay", "15", command + "\n"});
    return waitFor([&] { return terminalOf(session).value_or(JSONValue()).integer("inputReady").value_or(0) > before; }, 20s);
}

bool quitsWithin(TambOnDisplay &session, std::chrono::milliseconds limit)
{
    const pid_t pid = session.tamb->process->pid();
    const std::optional<ExitStatus> ended = waitForExitBlocking(pid, limit);
    if (!ended) return false;
    session.tamb->process.reset();
    return ended->exited && ended->code == 0;
}

bool prerequisites()
{
    return fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/xdotool");
}

// Settings kept in a dotfiles folder: defaults.json is a link to them.
// tamb reads them through the link and writes the folder it opened into
// them, the link staying a link.
TEST(TambUnderX, ASettingsFileLinkedFromADotfilesFolderIsReadAndWrittenThrough)
{
    ASSERT_TRUE(prerequisites()) << "Xvfb and xdotool are part of the test setup";
    TambOnDisplay session("linked-settings-under-x");
    const std::string dotfiles = session.root + "/dotfiles", target = dotfiles + "/tamb-settings.json";
    fs::create_directories(dotfiles);
    fs::rename(settingsFile(session), target);
    fs::create_symlink(target, settingsFile(session));
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    ASSERT_FALSE(session.windowWithTheKeys().empty());
    // The opened folder reaches the file through the link while tamb runs,
    // and the window says nothing of a failure.
    EXPECT_TRUE(waitFor([&] { return fileText(target).find("recentFolders") != std::string::npos; }, 20s)) << fileText(target);
    EXPECT_FALSE(warningOf(session)) << warningOf(session).value_or(JSONValue()).serialize();
    session.quit();

    ASSERT_TRUE(fs::is_symlink(settingsFile(session))) << "the link is still a link";
    EXPECT_EQ(fs::read_symlink(settingsFile(session)).string(), target);
    const Result<JSONValue> stored = JSONValue::parseStrict(fileText(target));
    ASSERT_TRUE(stored) << fileText(target);
    EXPECT_EQ(stored->string("agentReleaseHost"), "http://127.0.0.1:9") << "what the file held is kept";
    const JSONValue *recent = stored->find("recentFolders");
    ASSERT_TRUE(recent && recent->asArray() && !recent->asArray()->empty()) << fileText(target);
    EXPECT_TRUE(recent->asArray()->front().asString().value_or("").ends_with("/project")) << recent->serialize();
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dotfiles)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"tamb-settings.json"}) << "no temporary file left beside it";
}

// The link leads into a dotfiles folder that is not there (a repository
// not checked out yet): no write can land. The window says so at once,
// the quit asks, and Escape (Keep Window Open) keeps tamb running; once the
// folder is there the next try writes it, and the quit ends at once.
TEST(TambUnderX, ASettingsFileThatCannotBeWrittenIsSaidAtOnceAndTheQuitKeepsTheWindowUntilItIsWritten)
{
    ASSERT_TRUE(prerequisites()) << "Xvfb and xdotool are part of the test setup";
    TambOnDisplay session("unwritable-settings-under-x");
    const std::string dotfiles = session.root + "/dotfiles", target = dotfiles + "/tamb-settings.json";
    fs::remove(settingsFile(session));
    fs::create_symlink(target, settingsFile(session));
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    ASSERT_TRUE(waitFor([&] { return warningOf(session).has_value(); }, 20s)) << "the failed write is said in the window";
    const JSONValue warning = *warningOf(session);
    EXPECT_EQ(fieldOf(warning, "label"), "Couldn\u2019t save Tamb\u2019s settings");
    EXPECT_NE(fieldOf(warning, "message").find(dotfiles), std::string::npos) << fieldOf(warning, "message");

    ASSERT_FALSE(session.windowWithTheKeys().empty());
    session.xdotool({"key", "--clearmodifiers", "ctrl+q"});
    std::vector<std::string> asked;
    ASSERT_TRUE(waitFor([&] { return !(asked = questionsOf(session)).empty(); }, 20s)) << "the quit asks";
    EXPECT_TRUE(asked.front().starts_with("Tamb couldn\u2019t save this session\n")) << asked.front();
    EXPECT_NE(asked.front().find(dotfiles), std::string::npos) << asked.front();
    // Escape once the question holds the keys, as the display hands them to
    // it: a key the display still gives the window beneath reaches nothing.
    ASSERT_TRUE(session.keyboardReaches("Tamb couldn\u2019t save this session", 20s)) << "the keys go to " << session.displayKeyboardWindow();
    session.xdotool({"key", "Escape"});
    ASSERT_TRUE(waitFor([&] { return questionsOf(session).empty(); }, 10s)) << "Escape keeps the window";
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(session.windows()) << "tamb runs on with its window";

    fs::create_directories(dotfiles);
    ASSERT_TRUE(waitFor([&] { return fs::exists(target); }, 20s)) << "the next try writes the file";
    ASSERT_FALSE(session.windowWithTheKeys().empty());
    session.xdotool({"key", "--clearmodifiers", "ctrl+q"});
    EXPECT_TRUE(quitsWithin(session, 15000ms)) << "the quit ends at once";
    EXPECT_TRUE(fs::is_symlink(settingsFile(session)));
    const Result<JSONValue> stored = JSONValue::parseStrict(fileText(target));
    ASSERT_TRUE(stored) << fileText(target);
    EXPECT_TRUE(stored->find("openWorkspaces")) << "the window list is on disk";
}

// A terminal tab's shell is held by the keeper over a quit; the settings
// file is then cut short. The next launch sets it aside, says so naming
// the kept file, and shows the held shell again in its first window rather
// than hanging it up: the same shell goes on.
TEST(TambUnderX, ADamagedSettingsFileIsSaidAndTheHeldShellComesBackInTheFirstWindow)
{
    ASSERT_TRUE(prerequisites()) << "Xvfb and xdotool are part of the test setup";
    ASSERT_TRUE(fs::exists("/bin/bash")) << "bash";
    TambOnDisplay session("damaged-settings-under-x");
    if (fs::exists("/etc/skel/.bashrc")) fs::copy_file("/etc/skel/.bashrc", session.home + "/.bashrc");
    ASSERT_TRUE(session.start({{"SHELL", "/bin/bash"}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    ASSERT_FALSE(session.windowWithTheKeys().empty());
    session.xdotool({"key", "--clearmodifiers", "ctrl+grave"});
    ASSERT_TRUE(waitFor([&] {
        const auto terminal = terminalOf(session);
        return terminal && terminal->integer("inputReady").value_or(0) > 0 && terminal->find("view");
    }, 30s)) << "a terminal tab waits at its prompt";
    const std::string pidFile = session.root + "/shell-pid";
    ASSERT_TRUE(runInTerminal(session, "echo before-$((6 * 7)); echo $$ > " + pidFile));
    ASSERT_NE(screenOf(terminalOf(session)).find("before-42"), std::string::npos) << screenOf(terminalOf(session));
    const pid_t shell = pid_t(std::stol(fileText(pidFile)));
    session.quit();
    ASSERT_EQ(::kill(shell, 0), 0) << "the keeper holds the shell";

    std::ofstream(settingsFile(session), std::ios::trunc) << R"({"openWorkspaces": [")";
    session.request.arguments = {"--folder", session.project};
    ASSERT_TRUE(session.relaunch()) << "tamb came up again";
    ASSERT_TRUE(waitFor([&] { return warningOf(session).has_value(); }, 20s))
        << "the damaged file is said: " << session.windows().value_or(JSONValue()).serialize();
    const JSONValue warning = *warningOf(session);
    EXPECT_EQ(fieldOf(warning, "label"), "Couldn\u2019t read Tamb\u2019s settings");
    const std::string message = fieldOf(warning, "message");
    const size_t kept = message.find(settingsFile(session) + ".corrupt-");
    ASSERT_NE(kept, std::string::npos) << message;
    EXPECT_NE(message.find("1 terminal"), std::string::npos) << message;
    std::string keptPath = message.substr(kept);
    keptPath = keptPath.substr(0, keptPath.find(". "));
    if (keptPath.ends_with('.')) keptPath.pop_back();
    EXPECT_EQ(fileText(keptPath), R"({"openWorkspaces": [")") << keptPath;

    ASSERT_TRUE(waitFor([&] {
        const auto terminal = terminalOf(session);
        return terminal && terminal->boolean("adopted") == true;
    }, 20s)) << "the held shell is shown again: " << session.windows().value_or(JSONValue()).serialize();
    EXPECT_TRUE(waitFor([&] { return screenOf(terminalOf(session)).find("before-42") != std::string::npos; }, 10s))
        << screenOf(terminalOf(session));
    ASSERT_FALSE(session.windowWithTheKeys().empty());
    ASSERT_TRUE(runInTerminal(session, "echo again-$(( $$ == " + std::to_string(shell) + " ))"));
    EXPECT_NE(screenOf(terminalOf(session)).find("again-1"), std::string::npos) << "the same shell goes on: " << screenOf(terminalOf(session));
    session.xdotool({"type", "--delay", "15", "exit\n"});
    waitFor([&] { return !terminalOf(session).has_value(); }, 10s);
}

// A chat whose turn still runs when tamb quits: the keeper holds its
// agent. The settings file is then cut short: the next launch has no
// window list, and the first window shows the chat again (its tab, its
// sent line) instead of leaving the held agent unseen.
TEST(TambUnderX, ADamagedSettingsFileBringsTheChatWhoseAgentWasHeldBackInTheFirstWindow)
{
    ASSERT_TRUE(prerequisites()) << "Xvfb and xdotool are part of the test setup";
    TambOnDisplay session("damaged-settings-chat-under-x");
    const auto [records, scenarios] = session.installStandInAgent();
    std::ofstream(scenarios + "/default.ndjson") << R"({"expect":{"type":"user"}})" << "\n" << R"({"hang":true})" << "\n";
    ASSERT_FALSE(session.startChatAndSend(records, scenarios, "a turn that outlives the quit").empty());
    session.quit();
    std::vector<std::string> held;
    ASSERT_TRUE(waitFor([&] { return !(held = session.heldSessions()).empty(); }, 10s)) << "the keeper holds the agent";

    std::ofstream(settingsFile(session), std::ios::trunc) << R"({"openWorkspaces": [")";
    session.request.arguments = {"--folder", session.project};
    ASSERT_TRUE(session.relaunch()) << "tamb came up again";
    ASSERT_TRUE(waitFor([&] { return warningOf(session).has_value(); }, 20s))
        << "the damaged file is said: " << session.windows().value_or(JSONValue()).serialize();
    const std::string message = fieldOf(*warningOf(session), "message");
    EXPECT_NE(message.find("open again in this window: 1 chat."), std::string::npos) << message;
    ASSERT_TRUE(tabTitled(session, "a turn that outlives the quit") || waitFor([&] {
        const std::optional<JSONValue> windows = session.windows();
        const JSONValue *tabs = windows ? windows->asArray()->front().find("tabs") : nullptr;
        if (tabs && tabs->asArray())
            for (const JSONValue &tab : *tabs->asArray())
                if (fieldOf(tab, "kind") == "assistant") return true;
        return false;
    }, 20s)) << "the chat's tab is back: " << session.windows().value_or(JSONValue()).serialize();
    TranscriptOnDisplay shown{session};
    EXPECT_TRUE(waitFor([&] { return shown.number("rows") >= 1; }, 20s)) << "its sent line shows";
}

// A chat with a reply, a quit, and its file cut short: the next launch
// keeps the file aside, and the chat's tab says so, naming that file; and
// so does every launch after it, until the tab is closed.
TEST(TambUnderX, AChatWhoseFileWasCutShortSaysSoInItsTabAfterARelaunch)
{
    ASSERT_TRUE(prerequisites()) << "Xvfb and xdotool are part of the test setup";
    TambOnDisplay session("cut-chat-under-x");
    const auto [records, scenarios] = session.installStandInAgent();
    TambOnDisplay::writeOneReplyScenario(scenarios, "a reply worth keeping");
    ASSERT_FALSE(session.startChatAndSend(records, scenarios, "a line to answer").empty());
    TranscriptOnDisplay shown{session};
    // The reply's own words, not a count of rows: the sent line and the
    // turn's status row are two rows before the reply comes.
    ASSERT_TRUE(waitFor([&] { return shown.shows("a reply worth keeping"); }, 20s)) << "the reply shows";
    session.quit();

    std::string file;
    for (const auto &entry : fs::recursive_directory_iterator(session.data))
        if (entry.path().parent_path().filename() == "AssistantTranscripts" && entry.path().extension() == ".json")
            file = entry.path().string();
    ASSERT_FALSE(file.empty()) << "the chat's file";
    const std::string whole = fileText(file);
    ASSERT_NE(whole.find("a reply worth keeping"), std::string::npos);
    const std::string cut = whole.substr(0, whole.size() / 2);
    std::ofstream(file, std::ios::trunc | std::ios::binary) << cut;

    // The error card the front window's chat tab shows, once it shows one
    // (empty when it shows none in time).
    const auto errorCardShown = [&] {
        std::string shown;
        waitFor([&] {
            const std::optional<JSONValue> windows = session.windows();
            shown = windows ? fieldOf(windows->asArray()->front(), "errorCard") : std::string();
            return !shown.empty();
        }, 20s);
        return shown;
    };
    session.request.arguments = {"--folder", session.project};
    ASSERT_TRUE(session.relaunch()) << "tamb came up again";
    const std::string said = errorCardShown();
    ASSERT_FALSE(said.empty()) << "the chat's tab says so: " << session.windows().value_or(JSONValue()).serialize();
    EXPECT_NE(said.find("couldn\u2019t be read"), std::string::npos) << said;
    EXPECT_NE(said.find(file + ".unreadable-1"), std::string::npos) << said;
    EXPECT_TRUE(waitFor([&] { return fs::exists(file + ".unreadable-1"); }, 10s));
    EXPECT_EQ(fileText(file + ".unreadable-1"), cut) << "kept byte for byte";

    // Quit and launch again: the same tab says the same, not an empty chat.
    session.quit();
    ASSERT_TRUE(session.relaunch()) << "tamb came up a third time";
    const std::string saidAgain = errorCardShown();
    ASSERT_FALSE(saidAgain.empty()) << "the chat's tab says so again: " << session.windows().value_or(JSONValue()).serialize();
    EXPECT_EQ(saidAgain, said);
    EXPECT_EQ(fileText(file + ".unreadable-1"), cut) << "the kept file stays as it was";
}

} // namespace
} // namespace tamb::shell::stores_on_display
