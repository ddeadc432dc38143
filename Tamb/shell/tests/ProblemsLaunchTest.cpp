// The real tamb under an X server of its own, driven by real keys and
// clicks (xdotool): a folder holding a shell script with an unquoted `$1`,
// the script opened from the file tree, Ctrl+Shift+M opens the Problems
// panel with shellcheck's SC2086 at 2:6 and the list holding the keyboard;
// Return selects `$1` in the editor; the row's "Fix" quotes it, and the
// re-lint leaves the pill's green check. Closed by Escape or by
// Ctrl+Shift+M, the list gives the keyboard back to the window and its
// editor, with no window manager and no focusing of the test's own.

#include "shell/tests/TambOnDisplay.h"

#include "foundation/testing/ProcessesByCommand.h"

#include "foundation/JSONValue.h"

#include <set>

namespace tamb::shell {
namespace problems_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::TambOnDisplay;
using on_display::fileText;
using on_display::frontEntry;
using on_display::tabTitled;
using on_display::waitFor;

TEST(TambUnderX, TheProblemsPanelListsShellcheckAndItsRowRevealsAndFixes)
{
    ASSERT_TRUE(fs::exists("/usr/bin/shellcheck")) << "shellcheck is part of the test setup";
    TambOnDisplay session("problems-under-x");
    const std::string project = fs::canonical(session.project).string(), script = project + "/run.sh";
    std::ofstream(script) << "#!/bin/sh\necho $1\n";
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    std::string window;
    ASSERT_TRUE(waitFor([&] { return !(window = session.frontWindowID()).empty(); }, 20s));
    // Nothing but tamb gives its window the keyboard (there is no window
    // manager, and the test focuses nothing itself).
    const auto title = [&] { return session.windows()->asArray()->front().string("title").value_or(""); };
    ASSERT_TRUE(session.keyboardReaches(title(), 20s)) << "the window takes the keyboard: " << session.displayKeyboardWindow();

    // The script, opened from the file tree with a click on its row.
    std::optional<JSONValue> pointer;
    const auto row = [&]() -> const JSONValue * {
        pointer = frontEntry(session, "pointer");
        const JSONValue *rows = pointer ? pointer->find("rows") : nullptr;
        if (!rows || !rows->asArray()) return nullptr;
        for (const JSONValue &entry : *rows->asArray())
            if (entry.string("name") == "run.sh") return &entry;
        return nullptr;
    };
    ASSERT_TRUE(waitFor([&] { return row() != nullptr; }, 20s)) << "the tree lists run.sh";
    const JSONValue *found = row();
    session.click(window, int(found->integer("x").value_or(0) + 30), int(found->integer("y").value_or(0) + found->integer("height").value_or(0) / 2));
    ASSERT_TRUE(waitFor([&] {
        const auto editor = frontEntry(session, "pointer");
        return editor && editor->find("editor") && session.windows()->asArray()->front().find("tabs")->asArray()->size() == 1;
    }, 20s)) << "the script opens in the editor";
    // The report is kept while the box read from it is used.
    const std::optional<JSONValue> pointerReport = frontEntry(session, "pointer");
    const JSONValue *editorBox = pointerReport->find("editor");
    session.click(window, int(editorBox->integer("x").value_or(0) + 200), int(editorBox->integer("y").value_or(0) + 60));

    // Ctrl+Shift+M: the panel, with shellcheck's problem, the list focused.
    session.pressKeys({"ctrl+shift+m"});
    std::optional<JSONValue> problems;
    ASSERT_TRUE(waitFor([&] {
        problems = frontEntry(session, "problems");
        const JSONValue *rows = problems ? problems->find("listRows") : nullptr;
        return problems && problems->boolean("open") == true && rows && rows->asArray() && rows->asArray()->size() == 1;
    }, 30s)) << (problems ? problems->serialize() : "no report");
    const JSONValue &result = problems->find("results")->asArray()->front();
    EXPECT_EQ(result.string("message"), "Double quote to prevent globbing and word splitting.");
    EXPECT_EQ(result.integer("line"), 2);
    EXPECT_EQ(result.integer("column"), 6);
    EXPECT_EQ(result.string("rule"), "SC2086");
    EXPECT_EQ(result.string("source"), "shellcheck");
    ASSERT_TRUE(waitFor([&] { return session.report() && session.report()->string("keyboardFocus") == "problemRows"; }, 10s))
        << "the list holds the keyboard: " << (session.report() ? session.report()->serialize() : "");
    EXPECT_EQ(frontEntry(session, "problems")->find("pill")->integer("warnings"), 1);
    session.screen("problems-open");

    // Return reveals the problem: the editor selects `$1`, the list keeps
    // the keyboard.
    session.pressKeys({"Return"});
    ASSERT_TRUE(waitFor([&] { return frontEntry(session, "problems")->string("selectedText") == "$1"; }, 10s))
        << frontEntry(session, "problems")->serialize();
    EXPECT_EQ(session.report()->string("keyboardFocus"), "problemRows");

    // The row's menu: "Fix" quotes it; the re-lint finds nothing, and the
    // open panel's pill shows the check.
    const JSONValue &rowAt = problems->find("listRows")->asArray()->front();
    session.xdotool({"mousemove", std::to_string(rowAt.asArray()->at(0).asInteger().value_or(0)),
                     std::to_string(rowAt.asArray()->at(1).asInteger().value_or(0)), "click", "3"});
    std::vector<std::string> items;
    ASSERT_TRUE(waitFor([&] {
        const auto report = frontEntry(session, "pointer");
        const JSONValue *menu = report ? report->find("menu") : nullptr;
        items.clear();
        if (menu && menu->asArray())
            for (const JSONValue &item : *menu->asArray()) items.push_back(item.asString().value_or(""));
        return !items.empty();
    }, 10s)) << "the row's menu opens";
    EXPECT_EQ(items, (std::vector<std::string>{"Fix", "Ignore"}));
    session.pressKeys({"Down", "Return"});
    ASSERT_TRUE(waitFor([&] {
        problems = frontEntry(session, "problems");
        const JSONValue *pill = problems ? problems->find("pill") : nullptr;
        return pill && pill->boolean("check") == true && problems->find("results")->asArray()->empty();
    }, 30s)) << (problems ? problems->serialize() : "no report");
    EXPECT_EQ(problems->find("pill")->string("toolTip"), "No problems found");
    session.screen("problems-fixed");

    // The launch's own repairs of a window without the keyboard are over:
    // what gives the keyboard back from here on is the list's closing.
    session.waitOutLaunchRepairs();
    // Escape in the list closes the panel, and the keyboard is back in the
    // window and in its editor: the display gives the keys to the window,
    // and they move the editor's selection.
    const auto panelOpen = [&] {
        const auto report = frontEntry(session, "problems");
        return report && report->boolean("open") == true;
    };
    session.pressKeys({"Escape"});
    ASSERT_TRUE(waitFor([&] { return !panelOpen(); }, 10s));
    ASSERT_TRUE(session.keyboardReaches(title())) << "Escape leaves the keys with " << session.displayKeyboardWindow();
    session.pressKeys({"End", "shift+Home"});
    EXPECT_TRUE(waitFor([&] { return frontEntry(session, "problems")->string("selectedText") == "echo \"$1\""; }, 10s))
        << frontEntry(session, "problems")->serialize();
    // Ctrl+Shift+M opens the list with the keyboard, and closes it again
    // with the keyboard back in the window.
    session.pressKeys({"ctrl+shift+m"});
    ASSERT_TRUE(waitFor([&] { return panelOpen() && session.report()->string("keyboardFocus") == "problemRows"; }, 10s));
    session.pressKeys({"ctrl+shift+m"});
    ASSERT_TRUE(waitFor([&] { return !panelOpen(); }, 10s));
    ASSERT_TRUE(session.keyboardReaches(title())) << "Ctrl+Shift+M leaves the keys with " << session.displayKeyboardWindow();

    // Saved, the file holds the quoted word.
    session.pressKeys({"ctrl+s"});
    EXPECT_TRUE(waitFor([&] { return fileText(script) == "#!/bin/sh\necho \"$1\"\n"; }, 20s)) << fileText(script);
    EXPECT_TRUE(session.end());
}

// The TypeScript server's problems in two JavaScript files (checked by
// their "// @ts-check"), drawn for the files opened in the session; after a
// relaunch, for the tab restored in front, for the other restored tab once
// Ctrl+Tab shows it, and for a line typed into that one.
TEST(TambUnderX, TheTypeScriptServersProblemsComeBackForTabsRestoredByARelaunch)
{
    TambOnDisplay session("restored-problems-under-x");
    const std::string project = fs::canonical(session.project).string();
    const std::string count = project + "/count.js", flag = project + "/flag.js";
    std::ofstream(count) << "// @ts-check\nlet count = 1;\ncount = \"one\";\n";
    std::ofstream(flag) << "// @ts-check\nlet flag = true;\nflag = 3;\n";
    const std::set<std::string> messages{"Type 'string' is not assignable to type 'number'.",
                                         "Type 'number' is not assignable to type 'boolean'."};
    std::ofstream(project + "/package.json") << R"({"name":"count","private":true})";
    // The project's own compiler need only be there: not trusted, the
    // project runs none of its code, and Tamb runs the server it brings.
    fs::create_directories(project + "/node_modules/typescript/lib");
    std::ofstream(project + "/node_modules/typescript/lib/tsserver.js") << "";
    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "TAMB_NO_RESTORE", "TAMB_NO_LANGUAGE_SERVERS"},
                              std::vector<std::string>{"--folder", project, flag, count}))
        << "Xvfb and tamb came up";
    // The front document's problems as drawn: the pill's error count and
    // the first message. The trust question, whenever a launch asks it, is
    // answered by Escape.
    struct Drawn {
        int64_t errors = 0;
        std::string message;
    };
    const auto drawn = [&] {
        Drawn now;
        if (const auto question = session.windowsNamed("Trust this workspace"); !question.empty()) {
            if (session.keysGoTo(question.front(), 2s)) session.pressKeys({"Escape"});
            return now;
        }
        const auto problems = frontEntry(session, "problems");
        const JSONValue *pill = problems ? problems->find("pill") : nullptr;
        const JSONValue *results = problems ? problems->find("results") : nullptr;
        now.errors = pill ? pill->integer("errors").value_or(0) : 0;
        if (results && results->asArray() && !results->asArray()->empty())
            now.message = results->asArray()->front().string("message").value_or("");
        return now;
    };
    const auto report = [&] {
        const auto problems = frontEntry(session, "problems");
        return problems ? problems->serialize() : std::string("no report");
    };
    std::string front;
    ASSERT_TRUE(waitFor([&] { return (front = drawn().message).size() && drawn().errors == 1; }, 90s))
        << "the file opened in the session has its problems: " << report();
    EXPECT_TRUE(messages.contains(front)) << front;

    session.quit();
    session.request.arguments = {};
    ASSERT_TRUE(session.relaunch()) << "tamb came up again";
    ASSERT_TRUE(waitFor([&] { return tabTitled(session, "count.js") && tabTitled(session, "flag.js"); }, 30s)) << "the tabs are restored";
    EXPECT_TRUE(waitFor([&] { return drawn().message == front && drawn().errors == 1; }, 90s))
        << "the restored front tab has no problems drawn: " << report();
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());
    session.pressKeys({"ctrl+Tab"});
    std::string behind;
    EXPECT_TRUE(waitFor([&] { return (behind = drawn().message).size() && behind != front && drawn().errors == 1; }, 90s))
        << "the other restored tab, shown, has no problems drawn: " << report();
    EXPECT_TRUE(messages.contains(behind)) << behind;
    // A line typed into it is checked too: its server has the document.
    session.click(window, 700, 400);
    session.pressKeys({"ctrl+End"});
    session.xdotool({"type", "--delay", "20", "undefinedName.go();"});
    EXPECT_TRUE(waitFor([&] { return drawn().errors == 2; }, 90s)) << "the typed line has no problem drawn: " << report();
    session.screen("restored-problems");
    EXPECT_TRUE(session.end());
}

// A JavaScript file with two linters, eslint (which the format worker runs
// as the user types) and oxlint (which reads the saved file): "debugger;"
// typed and saved at once, within the pause after which typing lints, shows
// oxlint's problem, and it stays once that pause has passed.
TEST(TambUnderX, ASaveRightAfterTypingKeepsTheProblemsOfTheLinterThatReadsTheSavedFile)
{
    TambOnDisplay session("saved-lint-under-x");
    const std::string project = fs::canonical(session.project).string(), file = project + "/a.js";
    fs::create_symlink(testing::sourceDir() + "/node_modules", project + "/node_modules");
    ASSERT_TRUE(fs::exists(project + "/node_modules/.bin/oxlint") && fs::exists(project + "/node_modules/.bin/eslint"));
    std::ofstream(project + "/package.json") << "{\"type\": \"module\"}\n";
    std::ofstream(project + "/eslint.config.js") << "export default [{ rules: {} }];\n";
    std::ofstream(project + "/.oxlintrc.json") << "{\"rules\": {\"no-debugger\": \"error\"}}\n";
    std::ofstream(file) << "";
    session.trustDecidedBefore(project, true);
    // The keys are waited for in the window once it shows the file (its
    // title names it then), not as it first came up.
    ASSERT_FALSE(on_display::startedOn(session, project, "a.js").empty());
    // The worker that lints while typing runs for the folder.
    const auto workerRuns = [&] {
        return !testing::processesWhoseCommandHolds(session.cache + "/org.tamb.Tamb/format-worker.js").empty();
    };
    ASSERT_TRUE(waitFor(workerRuns, 60s)) << "the format worker runs";
    const auto oxlintProblems = [&] {
        const auto problems = frontEntry(session, "problems");
        const JSONValue *results = problems ? problems->find("results") : nullptr;
        int found = 0;
        if (results && results->asArray())
            for (const JSONValue &result : *results->asArray())
                if (result.string("rule") == "no-debugger") ++found;
        return found;
    };
    const auto report = [&] {
        const auto problems = frontEntry(session, "problems");
        return problems ? problems->serialize() : std::string("no report");
    };
    session.xdotool({"type", "--delay", "30", "debugger;"});
    session.pressKeys({"Return", "ctrl+s"});
    ASSERT_TRUE(waitFor([&] { return fileText(file) == "debugger;\n"; }, 30s)) << fileText(file);
    // Past the pause after the last key, and the lint it would start.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(waitFor([&] { return oxlintProblems() == 1; }, 30s)) << "oxlint's problem of the saved file: " << report();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(oxlintProblems(), 1) << "and it stays: " << report();
    session.screen("saved-lint");
    EXPECT_TRUE(session.end());
}

} // namespace problems_under_x
} // namespace tamb::shell
