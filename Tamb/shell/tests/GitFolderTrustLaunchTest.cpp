// The real tamb under an X server of its own, on a repository whose own
// settings name an fsmonitor hook and a textconv driver that write marker
// files: the workspace trust question comes as the folder opens and holds
// the keyboard; answered by keys, inline blame (Ctrl+Alt+B) then shows.
// After "Don't Trust" neither program ran, the status scans of the launch
// included; after "Trust" both did.

#include "TambOnDisplay.h"
#include "WindowTestGit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <sys/stat.h>

namespace tamb::shell::git_trust_on_display {
namespace {

using namespace on_display;
namespace fs = std::filesystem;

// The markers the folder's programs wrote, by name.
std::set<std::string> markersIn(const std::string &folder)
{
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// The git processes a GIT_TRACE2_EVENT file has traced that have not
// ended, by their command lines: no exit traced, and their process
// (named in the session id, "-P" and its number in hex) still runs.
// Nothing when the file holds no git at all.
std::optional<std::vector<std::string>> gitsStillRunning(const std::string &trace)
{
    std::map<std::string, std::string> started;
    std::set<std::string> exited;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const JSONValue event = JSONValue::parse(line);
        const std::string kind = event.string("event").value_or(""), sid = event.string("sid").value_or("");
        if (kind == "start") {
            std::string command;
            if (const JSONValue *argv = event.find("argv"); argv && argv->asArray())
                for (const JSONValue &argument : *argv->asArray()) command += (command.empty() ? "" : " ") + argument.asString().value_or("");
            started[sid] = command;
        } else if (kind == "atexit" || kind == "exit" || kind == "signal") {
            exited.insert(sid);
        }
    }
    if (started.empty()) return std::nullopt;
    std::vector<std::string> running;
    for (const auto &[sid, command] : started) {
        if (exited.contains(sid)) continue;
        const size_t own = sid.rfind('/') == std::string::npos ? 0 : sid.rfind('/') + 1, at = sid.find("-P", own);
        const long pid = at == std::string::npos ? 0 : std::strtol(sid.c_str() + at + 2, nullptr, 16);
        if (pid > 0 && tamb::testing::processRuns(int(pid))) running.push_back(command);
    }
    return running;
}

// Waits until every git the window started by now has ended: what the
// folder's programs would have written is on disk then.
::testing::AssertionResult everyGitEnded(const std::string &trace)
{
    std::optional<std::vector<std::string>> running;
    if (waitFor([&] { return (running = gitsStillRunning(trace)) && running->empty(); }, 30s)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window's gits did not all end within 30 s; still running: "
                                         << (running ? ::testing::PrintToString(*running) : std::string("(no git traced)"));
}

// The question holds the keyboard on its safe answer; Tab and Space
// trust, Return does not. Returns once the question is gone.
void answerTrustQuestion(TambOnDisplay &session, bool trust)
{
    const auto focus = [&]() -> std::optional<std::string> {
        const auto reply = session.report();
        return reply ? reply->string("keyboardFocus") : std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return focus() == "workspaceTrustDecline"; }, 20s))
        << "the question holds the keyboard on its safe answer: " << focus().value_or("(none)");
    if (trust) {
        session.pressKeys({"Tab"});
        ASSERT_TRUE(waitFor([&] { return focus() == "workspaceTrustAccept"; }, 10s));
        session.pressKeys({"space"});
    } else {
        session.pressKeys({"Return"});
    }
    ASSERT_TRUE(waitFor([&] { return session.windowsNamed("Trust this workspace").empty(); }, 10s));
}

struct GitFolderTrustLaunch : ::testing::TestWithParam<bool> {};

TEST_P(GitFolderTrustLaunch, TheAnswerDecidesWhetherGitRunsTheFoldersPrograms)
{
    const bool trust = GetParam();
    TambOnDisplay session(trust ? "git-trust-under-x" : "git-distrust-under-x");
    const std::string project = fs::canonical(session.project).string();
    const std::string markers = session.root + "/markers";
    fs::create_directories(markers);
    std::ofstream(project + "/story.txt") << "one\ntwo\n";
    commitEverythingFirst(project);
    const std::string tool = session.root + "/tool.sh";
    std::ofstream(tool) << "#!/bin/sh\necho ran >> '" << markers << "'/\"$1\"\n[ \"$1\" = textconv ] && cat \"$2\"\nexit 0\n";
    ::chmod(tool.c_str(), 0755);
    runWindowTestGit(project, {"config", "core.fsmonitor", tool + " fsmonitor"});
    runWindowTestGit(project, {"config", "diff.mark.textconv", tool + " textconv"});
    std::ofstream(project + "/.git/info/attributes") << "*.txt diff=mark\n";
    std::ofstream(project + "/story.txt", std::ios::app) << "three\n";
    const auto written = [&] { return markersIn(markers); };
    ASSERT_TRUE(written().empty());

    const std::string trace = session.root + "/git-trace.json";
    ASSERT_TRUE(session.start({{"GIT_TRACE2_EVENT", trace}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"},
                              std::vector<std::string>{"--no-restore", "--folder", project, project + "/story.txt"}));
    ASSERT_TRUE(waitFor([&] { return !session.windowsNamed("Trust this workspace").empty(); }, 30s)) << "no trust question";
    EXPECT_TRUE(written().empty()) << "nothing of the folder's ran before the answer";
    answerTrustQuestion(session, trust);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] {
        const auto window = session.keyboardWindow();
        return window && window->find("Trust") == std::string::npos && !window->empty();
    }, 10s)) << "the answer gives the keyboard back to the window";

    // Inline blame, by its key: git blame runs, with the folder's textconv
    // only once trusted.
    session.pressKeys({"ctrl+alt+b"});
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> editor = frontEntry(session, "editor");
        return editor && editor->boolean("blameColumn") == true;
    }, 30s)) << "the blame column shows";
    if (trust) {
        EXPECT_TRUE(waitFor([&] { return written() == std::set<std::string>{"fsmonitor", "textconv"}; }, 30s))
            << "a trusted folder runs git as git runs: " << ::testing::PrintToString(written());
    } else {
        EXPECT_TRUE(everyGitEnded(trace));
        EXPECT_EQ(written(), std::set<std::string>{}) << "after Don't Trust git ran none of the folder's programs";
    }
    session.screen(trust ? "trusted-blame" : "untrusted-blame");
    EXPECT_TRUE(session.end());
}

INSTANTIATE_TEST_SUITE_P(Answers, GitFolderTrustLaunch, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Trust" : "DontTrust"; });

// "Don't Trust" at open, then the folder trusted later by keys alone:
// Ctrl+Shift+P, "trust workspace", Return brings the question back, Tab
// and Space trust, and git runs the folder's fsmonitor hook from then on.
TEST(GitFolderTrustLater, DeclinedAtOpenTheFolderIsTrustedFromTheQuickAction)
{
    TambOnDisplay session("git-trust-later-under-x");
    const std::string project = fs::canonical(session.project).string();
    const std::string markers = session.root + "/markers";
    fs::create_directories(markers);
    std::ofstream(project + "/story.txt") << "one\n";
    commitEverythingFirst(project);
    const std::string tool = session.root + "/tool.sh";
    std::ofstream(tool) << "#!/bin/sh\necho ran >> '" << markers << "'/\"$1\"\nexit 0\n";
    ::chmod(tool.c_str(), 0755);
    runWindowTestGit(project, {"config", "core.fsmonitor", tool + " fsmonitor"});
    std::ofstream(project + "/story.txt", std::ios::app) << "two\n";
    const auto written = [&] { return markersIn(markers); };
    const auto focus = [&]() -> std::optional<std::string> {
        const auto reply = session.report();
        return reply ? reply->string("keyboardFocus") : std::nullopt;
    };

    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"},
                              std::vector<std::string>{"--no-restore", "--folder", project, project + "/story.txt"}));
    ASSERT_TRUE(waitFor([&] { return !session.windowsNamed("Trust this workspace").empty(); }, 30s)) << "no trust question";
    answerTrustQuestion(session, false);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(waitFor([&] {
        const auto window = session.keyboardWindow();
        return window && window->find("Trust") == std::string::npos && !window->empty();
    }, 10s)) << "the answer gives the keyboard back to the window";
    const std::optional<std::string> editorFocus = focus();

    session.pressKeys({"ctrl+shift+p"});
    ASSERT_TRUE(waitFor([&] { return focus() == "quickOpenField"; }, 10s)) << "the palette: " << focus().value_or("(none)");
    session.xdotool({"type", "--delay", "40", "trust workspace"});
    session.pressKeys({"Return"});
    ASSERT_TRUE(waitFor([&] { return !session.windowsNamed("Trust this workspace").empty(); }, 20s)) << "the question again";
    EXPECT_EQ(written(), std::set<std::string>{}) << "declined, git ran none of the folder's programs";
    answerTrustQuestion(session, true);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(waitFor([&] { return focus() == editorFocus; }, 10s))
        << "the keyboard back where it was: " << focus().value_or("(none)") << ", not " << editorFocus.value_or("(none)");
    EXPECT_TRUE(waitFor([&] { return written() == std::set<std::string>{"fsmonitor"}; }, 30s))
        << "trusted, git runs the folder's fsmonitor hook: " << ::testing::PrintToString(written());
    session.screen("trusted-later");
    EXPECT_TRUE(session.end());
}

// The folder's own configuration is clean: its programs come through a
// submodule's configuration (an fsmonitor hook), its hooks folder, an
// include for a branch not checked out at open (an fsmonitor hook, once
// the branch is switched outside) and an include that appears later (a
// textconv driver and an alternate refs command, which a Fetch runs). The
// question is asked at open all the same; after "Don't Trust" staging,
// committing, the diff, blame, the refreshes after the outside changes and
// Fetch run none of them; after "Trust" each runs as git runs it.
struct GitFolderGateLaunch : ::testing::TestWithParam<bool> {};

TEST_P(GitFolderGateLaunch, SubmodulesIncludesAndLaterFilesRunNothingUntrusted)
{
    const bool trust = GetParam();
    TambOnDisplay session(trust ? "git-gate-trust-under-x" : "git-gate-distrust-under-x");
    const std::string project = fs::canonical(session.project).string();
    const std::string markers = session.root + "/markers";
    fs::create_directories(markers);
    const auto mark = [&](const std::string &name) {
        const std::string program = session.root + "/mark-" + name;
        std::ofstream(program) << "#!/bin/sh\necho ran >> '" << markers << "/" << name << "'\n[ \"" << name
                               << "\" = textconv ] && cat \"$1\"\nexit 0\n";
        ::chmod(program.c_str(), 0755);
        return program;
    };
    // The test's own git, which starts none of them.
    const auto git = [&](const std::string &folder, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "-c", "protocol.file.allow=always"});
        return runWindowTestGit(folder, arguments);
    };
    const std::string side = session.root + "/side";
    const std::string origin = session.root + "/origin.git";
    const std::string store = session.root + "/store";
    for (const std::string &folder : {side, store}) {
        fs::create_directories(folder);
        std::ofstream(folder + "/y") << "y\n";
        git(folder, {"init", "-q", "-b", "main"});
        git(folder, {"add", "-A"});
        git(folder, {"commit", "-q", "-m", "y"});
    }
    std::ofstream(project + "/story.txt") << "one\ntwo\n";
    git(project, {"init", "-q", "-b", "main"});
    git(project, {"config", "user.name", "t"});
    git(project, {"config", "user.email", "t@t"});
    git(project, {"add", "-A"});
    git(project, {"commit", "-q", "-m", "first"});
    git(project, {"submodule", "add", "-q", side, "sub"});
    git(project, {"commit", "-q", "-m", "sub"});
    git(session.root, {"clone", "-q", "--bare", project, origin});
    git(project, {"remote", "add", "origin", origin});
    git(project, {"fetch", "-q", "origin"});
    git(project, {"branch", "-q", "-u", "origin/main"});
    std::ofstream(project + "/.git/objects/info/alternates") << store << "/.git/objects\n";
    git(project, {"config", "includeIf.onbranch:evil.path", "evil.inc"});
    git(project, {"config", "include.path", "../inc.cfg"});
    std::ofstream(project + "/.git/evil.inc") << "[core]\n\tfsmonitor = " << mark("onbranch") << "\n";
    git(project + "/sub", {"config", "core.fsmonitor", mark("sub-fsmonitor")});
    std::ofstream(project + "/.git/hooks/pre-commit") << "#!/bin/sh\n" << mark("pre-commit") << "\n";
    ::chmod((project + "/.git/hooks/pre-commit").c_str(), 0755);
    std::ofstream(project + "/story.txt", std::ios::app) << "three\n";
    const auto written = [&] { return markersIn(markers); };
    ASSERT_TRUE(written().empty());

    // Every git the window runs traces its start and its end here.
    const std::string trace = session.root + "/git-trace.json";
    ASSERT_TRUE(session.start({{"GIT_TRACE2_EVENT", trace}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"},
                              std::vector<std::string>{"--no-restore", "--folder", project, project + "/story.txt"}));
    ASSERT_TRUE(waitFor([&] { return !session.windowsNamed("Trust this workspace").empty(); }, 30s))
        << "a submodule, a hook and includes are asked about";
    EXPECT_TRUE(written().empty()) << "nothing of the folder's ran before the answer";
    answerTrustQuestion(session, trust);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty()) << "the answer gives the keyboard back to the window";

    // Stage by the row's box and commit from the summary, as in the
    // source-control mode's own test (same places in a default window).
    constexpr int kChipX = 29, kChipY = 132, kBoxX = 186, kFirstRowY = 186, kSummaryX = 50, kSummaryY = 532;
    const auto click = [&](int x, int y) {
        session.xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    };
    const auto staged = [&] { return git(project, {"diff", "--cached", "--name-only"}); };
    session.pressKeys({"ctrl+shift+c"});
    ASSERT_TRUE(waitFor([&] {
        const QImage picture = session.grab(window);
        int ink = 0;
        for (int y = kFirstRowY - 7; y <= kFirstRowY + 7; ++y)
            for (int x = kBoxX - 7; x <= kBoxX + 7; ++x) ink += picture.valid(x, y) && qGray(picture.pixel(x, y)) < 200;
        return ink > 10;
    }, 20s)) << "the change is listed";
    click(kBoxX, kFirstRowY);
    ASSERT_TRUE(waitFor([&] { return staged() == "story.txt\n"; }, 15s)) << "the box staged story.txt: " << staged();
    click(kSummaryX, kSummaryY);
    session.xdotool({"type", "--delay", "20", "From the pane"});
    session.xdotool({"key", "--clearmodifiers", "ctrl+Return"});
    ASSERT_TRUE(waitFor([&] { return git(project, {"log", "-1", "--format=%s"}) == "From the pane\n"; }, 20s)) << "committed";

    // The branch menu's rows, read from the menu the chip opens.
    const auto chipMenu = [&] {
        click(kChipX, kChipY);
        std::vector<std::string> rows;
        waitFor([&] {
            const auto reply = session.report();
            rows.clear();
            if (const JSONValue *listed = reply ? reply->find("menuRows") : nullptr)
                for (const JSONValue &row : *listed->asArray()) rows.push_back(row.asString().value_or(""));
            return !rows.empty();
        }, 10s);
        return rows;
    };
    const auto closeMenu = [&] {
        session.pressKeys({"Escape"});
        waitFor([&] {
            const auto reply = session.report();
            const JSONValue *listed = reply ? reply->find("menuRows") : nullptr;
            return listed && listed->asArray()->empty();
        }, 10s);
    };
    const auto offers = [&](const std::string &row) {
        const std::vector<std::string> rows = chipMenu();
        closeMenu();
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
    ASSERT_TRUE(waitFor([&] { return offers("Fetch origin"); }, 20s)) << "main follows origin/main";

    // Outside: a branch switch (the branch's include applies from now on),
    // an include that appears, and attributes that name its driver.
    git(project, {"checkout", "-q", "-b", "evil"});
    std::ofstream(project + "/inc.cfg") << "[core]\n\talternateRefsCommand = " << mark("alternates") << "\n[diff \"mark\"]\n\ttextconv = "
                                        << mark("textconv") << "\n";
    std::ofstream(project + "/.git/info/attributes") << "*.txt diff=mark\n";
    std::ofstream(project + "/story.txt", std::ios::app) << "four\n";
    ASSERT_TRUE(waitFor([&] { return !offers("Fetch origin"); }, 30s)) << "the window follows the switch to evil, which follows nothing";
    git(project, {"branch", "-q", "-u", "origin/main"});
    git(origin, {"branch", "extra", "main"});
    ASSERT_TRUE(waitFor([&] { return offers("Fetch origin"); }, 30s)) << "evil follows origin/main";
    // Fetch: the menu's first row.
    chipMenu();
    session.pressKeys({"Down", "Return"});
    ASSERT_TRUE(waitFor([&] { return !git(project, {"branch", "-r", "--list", "origin/extra"}).empty(); }, 30s)) << "Fetch fetched";

    // Blame, by its key, in the editor a click puts the keyboard in.
    click(650, 300);
    session.pressKeys({"ctrl+alt+b"});
    ASSERT_TRUE(waitFor([&] {
        const std::optional<JSONValue> editor = frontEntry(session, "editor");
        return editor && editor->boolean("blameColumn") == true;
    }, 30s)) << "the blame column shows";
    const std::set<std::string> all{"alternates", "onbranch", "pre-commit", "sub-fsmonitor", "textconv"};
    if (trust) {
        EXPECT_TRUE(waitFor([&] { return written() == all; }, 30s)) << "a trusted folder runs git as git runs: " << ::testing::PrintToString(written());
    } else {
        // Each program would have written before its git went on; every
        // git the window started by now (the refreshes after the switch
        // among them) has ended, and what they ran is on disk.
        EXPECT_TRUE(everyGitEnded(trace));
        EXPECT_EQ(written(), std::set<std::string>{}) << "after Don't Trust git ran none of the folder's programs";
    }
    session.screen(trust ? "gate-trusted" : "gate-untrusted");
    EXPECT_TRUE(session.end());
}

INSTANTIATE_TEST_SUITE_P(Answers, GitFolderGateLaunch, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Trust" : "DontTrust"; });

} // namespace
} // namespace tamb::shell::git_trust_on_display
