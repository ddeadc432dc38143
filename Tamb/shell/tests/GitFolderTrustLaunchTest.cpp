// The real tamb under an X server of its own, on a repository whose own
// settings name an fsmonitor hook and a textconv driver that write marker
// files: the workspace trust question comes as the folder opens and holds
// the keyboard; answered by keys, inline blame (Ctrl+Alt+B) then shows.
// After "Don't Trust" neither program ran, the status scans of the launch
// included; after "Trust" both did.

#include "TambOnDisplay.h"
#include "WindowTestGit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace tamb::shell::git_trust_on_display {
namespace {

using namespace on_display;
namespace fs = std::filesystem;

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
    const auto written = [&] {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(markers)) names.insert(entry.path().filename().string());
        return names;
    };
    ASSERT_TRUE(written().empty());

    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"},
                              std::vector<std::string>{"--no-restore", "--folder", project, project + "/story.txt"}));
    ASSERT_TRUE(waitFor([&] { return !session.windowsNamed("Trust this workspace").empty(); }, 30s)) << "no trust question";
    EXPECT_TRUE(written().empty()) << "nothing of the folder's ran before the answer";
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
        EXPECT_EQ(written(), std::set<std::string>{}) << "after Don't Trust git ran none of the folder's programs";
    }
    session.screen(trust ? "trusted-blame" : "untrusted-blame");
    EXPECT_TRUE(session.end());
}

INSTANTIATE_TEST_SUITE_P(Answers, GitFolderTrustLaunch, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Trust" : "DontTrust"; });

} // namespace
} // namespace tamb::shell::git_trust_on_display
