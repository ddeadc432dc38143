// The real tamb under an X server (Xvfb), driven by real keys and clicks
// (xdotool), with a private HOME and the stand-in agent first on PATH: a
// chat's model menu lists the lineup the agent reports; "/permissions"
// opens the sheet, whose "Add…" saves "Bash(git *)" as an allow rule of the
// checkout's local file and lists it; "/" lists the project's own skill;
// "Install Dependencies" on a package.json beside a package-lock.json runs
// npm install with the row marked while it runs, and its output shown over
// the tree closes by Escape there.

#include "shell/tests/TambOnDisplay.h"

#include "foundation/JSONValue.h"

namespace tamb::shell {
namespace assistant_settings_under_x {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::TambOnDisplay;
using on_display::fileText;
using on_display::frontWindow;
using on_display::waitFor;

std::vector<std::string> strings(const JSONValue *value)
{
    std::vector<std::string> out;
    if (!value || !value->asArray()) return out;
    for (const JSONValue &item : *value->asArray())
        if (item.asString()) out.push_back(*item.asString());
    return out;
}

std::vector<std::string> menuRows(const TambOnDisplay &session)
{
    const std::optional<JSONValue> report = session.report();
    return strings(report ? report->find("menuRows") : nullptr);
}

std::optional<JSONValue> sheet(const TambOnDisplay &session)
{
    const std::optional<JSONValue> report = session.report();
    const JSONValue *found = report ? report->find("permissionsSheet") : nullptr;
    return found && found->isObject() ? std::optional<JSONValue>(*found) : std::nullopt;
}

bool contains(const std::vector<std::string> &rows, const std::string &wanted)
{
    return std::find(rows.begin(), rows.end(), wanted) != rows.end();
}

TEST(TambUnderX, AChatsModelsPermissionsAndSkillsComeFromTheAgentAndTheProject)
{
    TambOnDisplay session("assistant-settings-under-x");
    const auto [records, scenarios] = session.installStandInAgent();
    fs::create_directories(session.project + "/.claude/skills/lint");
    std::ofstream(session.project + "/.claude/skills/lint/SKILL.md") << "---\nname: lint\ndescription: Lints the project\n---\nRun the linter.\n";
    // The user's own checkout, trusted before: its settings reach the agent.
    session.trustDecidedBefore(fs::canonical(session.project).string(), true);
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}))
        << "Xvfb and tamb came up";
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";

    // The chat asked the agent for its models: the model menu lists them.
    EXPECT_TRUE(waitFor([&] { return on_display::recordedInput(records).find("\"list_models\"") != std::string::npos; }, 20s))
        << "the agent was asked for its models";
    std::optional<JSONValue> front;
    ASSERT_TRUE(waitFor([&] { return (front = frontWindow(session)) && front->find("modelPill"); }, 10s)) << "the model pill shows";
    const std::string window = session.windowWithTheKeys();
    std::vector<std::string> rows;
    ASSERT_TRUE(waitFor([&] {
        front = frontWindow(session);
        const JSONValue *pill = front ? front->find("modelPill") : nullptr;
        if (!pill || !pill->asArray() || pill->asArray()->size() != 2) return false;
        session.click(window, int((*pill->asArray())[0].asNumber().value_or(0)), int((*pill->asArray())[1].asNumber().value_or(0)));
        if (!session.popupsReach(1, 3s)) return false;
        rows = menuRows(session);
        if (std::any_of(rows.begin(), rows.end(), [](const std::string &row) { return row.starts_with("Fable"); })) return true;
        session.pressKeys({"Escape"});
        session.popupsReach(0, 3s);
        return false;
    }, 30s)) << "the menu lists the agent's own lineup: " << ::testing::PrintToString(rows);
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const std::string &row) { return row.starts_with("Opus 4.8 (default)"); }))
        << ::testing::PrintToString(rows);
    EXPECT_FALSE(contains(rows, "Sonnet")) << "not the built-in list";
    session.pressKeys({"Escape"});
    ASSERT_TRUE(session.popupsReach(0));
    ASSERT_TRUE(session.composerHasTheKeyboard()) << "Escape left the keyboard in the composer";

    // "/" lists the project's skill.
    session.xdotool({"type", "--delay", "40", "/"});
    std::vector<std::string> slash;
    EXPECT_TRUE(waitFor([&] {
        front = frontWindow(session);
        slash = strings(front ? front->find("slashMenu") : nullptr);
        return contains(slash, "/lint");
    }, 20s)) << ::testing::PrintToString(slash);
    session.pressKeys({"BackSpace"});

    // "/permissions" opens the sheet; Add…, the rule, Return saves it in
    // the checkout's local file and the agent reads it back into the list.
    session.xdotool({"type", "--delay", "40", "/permissions"});
    session.pressKeys({"Escape", "Return"});
    std::optional<JSONValue> shown;
    ASSERT_TRUE(waitFor([&] { return (shown = sheet(session)) && !shown->find("loading")->asBool().value_or(true); }, 40s))
        << "the sheet shows what the agent reports";
    const JSONValue *add = shown->find("add");
    ASSERT_TRUE(add && add->asArray() && add->asArray()->size() == 2);
    session.xdotool({"mousemove", std::to_string(int((*add->asArray())[0].asNumber().value_or(0))),
                     std::to_string(int((*add->asArray())[1].asNumber().value_or(0))), "click", "1"});
    ASSERT_TRUE(waitFor([&] { return (shown = sheet(session)) && shown->find("editor")->asBool().value_or(false); }, 10s))
        << "Add… opens the editor";
    std::this_thread::sleep_for(300ms);
    session.xdotool({"type", "--delay", "40", "Bash(git *)"});
    session.pressKeys({"Return"});
    const std::string local = session.project + "/.claude/settings.local.json";
    EXPECT_TRUE(waitFor([&] { return fileText(local).find("\"Bash(git *)\"") != std::string::npos; }, 10s)) << fileText(local);
    EXPECT_NE(fileText(local).find("\"allow\""), std::string::npos) << fileText(local);
    EXPECT_TRUE(waitFor([&] {
        shown = sheet(session);
        return shown && contains(strings(shown->find("rows")), "localSettings|allow|Bash(git *)");
    }, 40s)) << "the new rule's row shows";
    // The editor has closed and handed the keyboard back to the sheet (on
    // a loaded machine that can come a moment after the row): Escape then
    // closes the sheet, asked again if the first came before the keyboard.
    ASSERT_TRUE(waitFor([&] { return (shown = sheet(session)) && !shown->find("editor")->asBool().value_or(true); }, 10s))
        << "Return closed the editor";
    std::this_thread::sleep_for(300ms);
    int escapes = 0;
    EXPECT_TRUE(waitFor([&] {
        if (!sheet(session)) return true;
        if (escapes < 3) {
            session.pressKeys({"Escape"});
            ++escapes;
        }
        return waitFor([&] { return !sheet(session); }, 3s);
    }, 20s)) << "Escape closes the sheet";
}

TEST(TambUnderX, InstallDependenciesRunsTheManifestsInstallWithItsRowMarked)
{
    TambOnDisplay session("install-under-x");
    std::ofstream(session.project + "/package.json") << R"({"name":"demo"})";
    std::ofstream(session.project + "/package-lock.json") << "{}";
    // A stand-in npm: records how it was asked and where, takes a while,
    // then fails.
    const std::string ran = session.root + "/npm-ran";
    std::ofstream(session.bin + "/npm") << "#!/bin/sh\necho \"$* in $(pwd)\" > '" << ran << "'\nsleep 4\nexit 3\n";
    fs::permissions(session.bin + "/npm", fs::perms::owner_all, fs::perm_options::replace);
    // The user's shell: runs the command it is given with the session's
    // PATH (a login profile would put the system's first).
    std::ofstream(session.bin + "/user-shell") << "#!/bin/sh\nwhile [ $# -gt 1 ]; do shift; done\nexec /bin/sh -c \"$1\"\n";
    fs::permissions(session.bin + "/user-shell", fs::perms::owner_all, fs::perm_options::replace);
    session.launchArguments = std::vector<std::string>{session.project};
    ASSERT_TRUE(session.start({{"SHELL", session.bin + "/user-shell"}}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"})) << "Xvfb and tamb came up";
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());

    const auto manifestRow = [&]() -> std::optional<JSONValue> {
        const std::optional<JSONValue> front = frontWindow(session);
        const JSONValue *pointer = front ? front->find("pointer") : nullptr;
        const JSONValue *rows = pointer ? pointer->find("rows") : nullptr;
        if (!rows || !rows->asArray()) return std::nullopt;
        for (const JSONValue &row : *rows->asArray())
            if (row.string("name") == std::optional<std::string>("package.json")) return row;
        return std::nullopt;
    };
    std::optional<JSONValue> row;
    ASSERT_TRUE(waitFor([&] { return (row = manifestRow()).has_value(); }, 20s)) << "the file tree lists package.json";
    const int x = int(row->integer("x").value_or(0) + row->integer("width").value_or(0) / 3);
    const int y = int(row->integer("y").value_or(0) + row->integer("height").value_or(0) / 2);
    session.click(window, x, y, "3");
    ASSERT_TRUE(session.popupsReach(1)) << "the row's menu opens";
    const std::vector<std::string> rows = menuRows(session);
    const auto at = std::find(rows.begin(), rows.end(), "Install Dependencies");
    ASSERT_NE(at, rows.end()) << ::testing::PrintToString(rows);
    // Down to its row (the rows before it are all enabled), then Return.
    std::vector<std::string> keys{"key"};
    for (auto row = rows.begin(); row <= at; ++row) keys.push_back("Down");
    keys.push_back("Return");
    session.xdotool(keys);
    EXPECT_TRUE(session.popupsReach(0)) << "the menu closed on its row: " << ::testing::PrintToString(rows);

    EXPECT_TRUE(waitFor([&] { return fs::exists(ran); }, 20s)) << "npm ran";
    EXPECT_TRUE(waitFor([&] { return fileText(ran).find("install in " + session.project) != std::string::npos; }, 5s)) << fileText(ran);
    EXPECT_TRUE(waitFor([&] { return (row = manifestRow()) && row->string("install") == std::optional<std::string>("running"); }, 5s))
        << "the row shows the install running: " << (row ? row->serialize() : std::string("no row"));
    EXPECT_TRUE(waitFor([&] { return (row = manifestRow()) && row->string("install") == std::optional<std::string>("failed"); }, 20s))
        << "then its failure";

    // Its output shows over the tree, which keeps the keyboard; Escape
    // there closes the output and leaves the keyboard in the tree.
    const auto outputs = [&] {
        const std::optional<JSONValue> reply = session.report();
        return reply ? reply->integer("outputPopovers").value_or(-1) : -1;
    };
    ASSERT_TRUE(waitFor([&] { return outputs() == 1; }, 10s)) << "the install's output shows";
    ASSERT_TRUE(waitFor([&] { return session.keyboardFocus() == "fileOutline"; }, 10s))
        << "the tree keeps the keyboard: " << session.keyboardFocus().value_or("(no window)");
    session.pressKeys({"Escape"});
    EXPECT_TRUE(waitFor([&] { return outputs() == 0; }, 10s)) << "Escape in the tree closes the output";
    EXPECT_TRUE(waitFor([&] { return session.keyboardFocus() == "fileOutline"; }, 10s))
        << "and leaves the keyboard in the tree: " << session.keyboardFocus().value_or("(no window)");
}

} // namespace assistant_settings_under_x
} // namespace tamb::shell
