// The real tamb under an X server of its own: a folder with its own
// prettier (.prettierrc and node_modules/.bin/prettier) asks for trust as
// it opens, the question over the window and holding the keyboard by
// itself on "Don't Trust" (no window manager, no focusing of the test's
// own), and the answer gives the keyboard back to the window; trusted there, `const a={b:1}` typed into a .js file and saved
// with Ctrl+S reads `const a = { b: 1 };` on disk, the caret beside the
// same token, and Alt+Shift+F formats the unsaved document.

#include "shell/tests/TambOnDisplay.h"

namespace tamb::shell {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using on_display::frontTitle;
using on_display::TambOnDisplay;
using on_display::fileText;
using on_display::waitFor;

const std::vector<std::string> kFormatTestOnly = {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT", "TAMB_NO_RESTORE"};

TEST(TambUnderX, TrustedPrettierFormatsOnSaveWithTheCaretKeptAndFormatDocumentFormatsUnsaved)
{
    TambOnDisplay session("format-on-save");
    const std::string project = fs::canonical(session.project).string(), file = project + "/a.js";
    std::ofstream(project + "/.prettierrc") << "{}\n";
    fs::create_symlink(testing::sourceDir() + "/node_modules", project + "/node_modules");
    ASSERT_TRUE(fs::exists(project + "/node_modules/.bin/prettier"));
    std::ofstream(file) << "";
    ASSERT_TRUE(session.start({}, kFormatTestOnly, std::vector<std::string>{"--folder", project, file}));

    // The folder's own prettier is project code: the trust question comes.
    std::vector<std::string> dialogs;
    ASSERT_TRUE(waitFor([&] { return !(dialogs = session.windowsNamed("Trust this workspace")).empty(); }, 30s))
        << "no trust question";
    const auto focus = [&]() -> std::optional<std::string> {
        const auto reply = session.report();
        return reply ? reply->string("keyboardFocus") : std::nullopt;
    };
    // Over the window, holding the keyboard by itself, on the safe answer,
    // and still so once the launch's own repairs of the keyboard are over.
    session.waitOutLaunchRepairs();
    ASSERT_TRUE(session.keyboardReaches("Trust this workspace?")) << "the keys go to " << session.displayKeyboardWindow();
    EXPECT_TRUE(session.stackedAbove("Trust this workspace?", frontTitle(session)));
    EXPECT_EQ(focus(), "workspaceTrustDecline");
    for (int tab = 0; tab < 4 && focus() != "workspaceTrustAccept"; ++tab) {
        session.pressKeys({"Tab"});
        std::this_thread::sleep_for(200ms);
    }
    ASSERT_EQ(focus(), "workspaceTrustAccept");
    session.pressKeys({"space"});
    ASSERT_TRUE(waitFor([&] { return session.windowsNamed("Trust this workspace").empty(); }, 10s));
    EXPECT_NE(fileText(session.data + "/org.tamb.Tamb/workspace-trust.json").find(project), std::string::npos)
        << "the decision is kept";

    // The answer gives the keyboard back to the editor it came up over:
    // what is typed next lands in the file without a click first.
    ASSERT_TRUE(waitFor([&] {
        const auto window = session.keyboardWindow();
        return window && !window->empty() && window->find("Trust") == std::string::npos;
    }, 10s)) << "no window holds the keyboard after the answer: " << session.keyboardWindow().value_or("(none)") << " / "
             << focus().value_or("(none)");
    ASSERT_TRUE(session.keyboardReaches(frontTitle(session))) << "the keys go to " << session.displayKeyboardWindow();
    session.xdotool({"type", "--delay", "30", "const a={b:1}"});
    session.pressKeys({"Left", "Left", "Left", "ctrl+s"});
    ASSERT_TRUE(waitFor([&] { return fileText(file) == "const a = { b: 1 };\n"; }, 60s)) << fileText(file);
    session.screen("formatted-on-save");

    // The caret is still after the b: what is typed now lands there.
    session.xdotool({"type", "--delay", "30", "X"});
    session.pressKeys({"ctrl+s"});
    ASSERT_TRUE(waitFor([&] { return fileText(file) == "const a = { bX: 1 };\n"; }, 30s)) << fileText(file);

    // Alt+Shift+F formats without saving; saving without formatting then
    // writes what Format Document made.
    session.pressKeys({"ctrl+End"});
    session.xdotool({"type", "--delay", "30", "let  c=[1,2]"});
    session.pressKeys({"alt+shift+f"});
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(fileText(file), "const a = { bX: 1 };\n") << "Format Document writes nothing";
    session.pressKeys({"ctrl+alt+shift+s"});
    EXPECT_TRUE(waitFor([&] { return fileText(file) == "const a = { bX: 1 };\nlet c = [1, 2];\n"; }, 30s)) << fileText(file);
    session.screen("formatted-document");
    EXPECT_TRUE(session.end());
}

// A folder answered "Don't Trust" whose prettier and eslint configurations
// and prettier package and program write marker files when they run, with
// the real prettier and eslint on the PATH: Ctrl+S saves the text as typed,
// Format Document changes nothing, and none of the folder's code runs.
TEST(TambUnderX, AnUntrustedFolderRunsNoneOfItsOwnCodeOnSaveFormatOrLint)
{
    TambOnDisplay session("untrusted-format");
    const std::string project = fs::canonical(session.project).string(), file = project + "/a.js";
    const std::string markers = session.root + "/markers";
    fs::create_directories(markers);
    const fs::path modules = fs::path(testing::sourceDir()) / "node_modules";
    for (const char *tool : {"prettier", "eslint"}) fs::create_symlink(modules / ".bin" / tool, session.bin + "/" + tool);
    const auto marking = [&](const std::string &name) { return "require('fs').writeFileSync('" + markers + "/" + name + "', 'ran');\n"; };
    std::ofstream(project + "/prettier.config.cjs") << marking("prettier-config") << "module.exports = { semi: false };\n";
    std::ofstream(project + "/eslint.config.cjs") << marking("eslint-config") << "module.exports = [];\n";
    fs::create_directories(project + "/node_modules/prettier");
    fs::create_directories(project + "/node_modules/.bin");
    std::ofstream(project + "/node_modules/prettier/package.json") << "{\"name\": \"prettier\", \"main\": \"index.js\"}\n";
    std::ofstream(project + "/node_modules/prettier/index.js")
        << marking("prettier-package") << "module.exports = require('" << (modules / "prettier").string() << "');\n";
    std::ofstream(project + "/node_modules/.bin/prettier")
        << "#!/bin/sh\necho ran > '" << markers << "/prettier-program'\nexec '" << (modules / ".bin" / "prettier").string()
        << "' \"$@\"\n";
    fs::permissions(project + "/node_modules/.bin/prettier", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    std::ofstream(file) << "";
    ASSERT_TRUE(session.start({}, kFormatTestOnly, std::vector<std::string>{"--folder", project, file}));

    // The folder brings its own code: the question comes, and is declined.
    std::vector<std::string> dialogs;
    ASSERT_TRUE(waitFor([&] { return !(dialogs = session.windowsNamed("Trust this workspace")).empty(); }, 30s))
        << "no trust question";
    // Over the window and holding the keyboard by itself, with no window
    // manager to raise or focus it, once the launch has settled.
    session.waitOutLaunchRepairs();
    ASSERT_TRUE(session.keyboardReaches("Trust this workspace?")) << "the keys go to " << session.displayKeyboardWindow();
    EXPECT_TRUE(session.stackedAbove("Trust this workspace?", frontTitle(session)));
    // Return gives the default answer, which declines.
    session.pressKeys({"Return"});
    ASSERT_TRUE(waitFor([&] { return session.windowsNamed("Trust this workspace").empty(); }, 10s));
    const std::string decisions = fileText(session.data + "/org.tamb.Tamb/workspace-trust.json");
    EXPECT_NE(decisions.find("\"" + project + "\":false"), std::string::npos) << decisions;
    ASSERT_TRUE(waitFor([&] {
        const auto window = session.keyboardWindow();
        return window && !window->empty() && window->find("Trust") == std::string::npos;
    }, 10s));
    ASSERT_TRUE(session.keyboardReaches(frontTitle(session))) << "the keys go to " << session.displayKeyboardWindow();

    session.xdotool({"type", "--delay", "30", "const a={b:1}"});
    session.pressKeys({"ctrl+s"});
    ASSERT_TRUE(waitFor([&] { return fileText(file) == "const a={b:1}"; }, 60s)) << fileText(file);
    // The lint that follows the save, and Format Document, have their time.
    std::this_thread::sleep_for(3s);
    session.screen("untrusted-saved");
    session.pressKeys({"alt+shift+f"});
    std::this_thread::sleep_for(3s);
    session.screen("untrusted-format-document");
    EXPECT_EQ(fileText(file), "const a={b:1}");
    std::vector<std::string> ran;
    for (const auto &entry : fs::directory_iterator(markers)) ran.push_back(entry.path().filename().string());
    EXPECT_EQ(ran, std::vector<std::string>{}) << "none of the folder's code ran";
    EXPECT_TRUE(session.end());
}

} // namespace
} // namespace tamb::shell
