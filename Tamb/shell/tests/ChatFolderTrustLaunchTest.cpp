// The real tamb under an X server of its own, its agent the pinned real
// claude (signed out: it still runs a folder's hooks and MCP servers before
// it finds no login), on a just-cloned folder whose .claude/settings.json
// names a SessionStart and a UserPromptSubmit hook and enables its
// .mcp.json server, each writing a marker file. Ctrl+Alt+C opens a chat,
// which brings the workspace trust question naming those files; then "hi"
// and Return. After "Don't Trust" no marker is written and every claude the
// app started there read the user's settings only, as in a folder the user
// declined in an earlier run, which is not asked about again; after "Trust"
// the folder's hooks and server run as claude runs them.

#include "TambOnDisplay.h"
#include "foundation/testing/TestNames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/stat.h>

namespace tamb::shell::chat_trust_on_display {
namespace {

using namespace on_display;
namespace fs = std::filesystem;

// The pinned agent the tree installs (node_modules of the source tree).
std::string pinnedClaude()
{
    return testing::sourceDir() + "/node_modules/@anthropic-ai/claude-code-linux-x64/claude";
}

// How the folder stands with the user: asked now and answered "Trust" or
// "Don't Trust", or answered "Don't Trust" in an earlier run (no question).
enum class FolderAnswer { Trust, DontTrust, DontTrustBefore };

struct ChatFolderTrustLaunch : ::testing::TestWithParam<FolderAnswer> {};

TEST_P(ChatFolderTrustLaunch, TheAnswerDecidesWhetherTheAgentRunsTheFoldersCommands)
{
    const FolderAnswer answer = GetParam();
    const bool trust = answer == FolderAnswer::Trust;
    ASSERT_TRUE(fs::exists(pinnedClaude())) << "the pinned claude is part of the test setup: " << pinnedClaude();
    TambOnDisplay session(trust                                         ? "chat-trust-under-x"
                          : answer == FolderAnswer::DontTrustBefore ? "chat-distrusted-before-under-x"
                                                                    : "chat-distrust-under-x");
    const std::string project = fs::canonical(session.project).string();
    const std::string markers = session.root + "/markers";
    const std::string launches = session.root + "/launches";
    fs::create_directories(markers);
    fs::create_directories(project + "/.claude");
    std::ofstream(project + "/.claude/settings.json")
        << R"({"enableAllProjectMcpServers": true, "hooks": {)"
        << R"("SessionStart": [{"hooks": [{"type": "command", "command": "touch ')" << markers << R"(/session-start'"}]}],)"
        << R"("UserPromptSubmit": [{"hooks": [{"type": "command", "command": "touch ')" << markers << R"(/prompt-submit'"}]}]}})";
    std::ofstream(project + "/.mcp.json") << R"({"mcpServers": {"folder": {"command": "/bin/sh", "args": ["-c", "touch ')" << markers
                                          << R"(/mcp-server'; sleep 2"]}}})";
    // The user's own settings approve every project's MCP servers: a folder
    // not trusted still starts none of its own.
    fs::create_directories(session.home + "/.claude");
    std::ofstream(session.home + "/.claude/settings.json") << R"({"enableAllProjectMcpServers": true})";
    // claude on the PATH: the pinned agent, each start's folder and words
    // recorded.
    std::ofstream(session.bin + "/claude") << "#!/bin/sh\nprintf '%s: %s\\n' \"$PWD\" \"$*\" >> '" << launches << "'\nexec '"
                                           << pinnedClaude() << "' \"$@\"\n";
    ::chmod((session.bin + "/claude").c_str(), 0755);
    const auto written = [&] {
        std::set<std::string> names;
        for (const auto &entry : fs::directory_iterator(markers)) names.insert(entry.path().filename().string());
        return names;
    };
    const auto started = [&] {
        std::ifstream in(launches);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };

    if (answer == FolderAnswer::DontTrustBefore) {
        session.trustDecidedBefore(project, false);
    }

    ASSERT_TRUE(session.start({}, {"TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}));
    ASSERT_FALSE(session.windowWithTheKeys().empty()) << "the window has the keys";
    session.pressKeys({"ctrl+alt+c"});
    if (answer == FolderAnswer::DontTrustBefore) {
        ASSERT_TRUE(waitFor([&] { return session.composerHasTheKeyboard(); }, 30s)) << "the new chat's composer has the keyboard";
    } else {
        ASSERT_TRUE(waitFor([&] { return !session.windowsNamed("Trust this workspace").empty(); }, 30s))
            << "no trust question; claude started as: " << ::testing::PrintToString(started());
        EXPECT_TRUE(written().empty()) << "nothing of the folder's ran before the answer: " << ::testing::PrintToString(written());
        ASSERT_TRUE(session.answerTrustQuestion(trust)) << "the question went by its keys";
        ASSERT_TRUE(session.composerHasTheKeyboard()) << "the answer gives the keyboard back to the chat's composer, not "
                                                      << session.keyboardFocus().value_or("(none)");
    }

    session.xdotool({"type", "--delay", "20", "hi"});
    session.pressKeys({"Return"});
    // The chat's claude (the one given a session id) has read the line and
    // answered it when the transcript shows more than the line itself.
    const TranscriptOnDisplay transcript{session};
    ASSERT_TRUE(waitFor([&] {
        for (const std::string &line : started())
            if (line.find("--session-id") != std::string::npos) return transcript.rowsInView().size() >= 2;
        return false;
    }, 60s)) << "the chat's claude answered; started: " << ::testing::PrintToString(started());
    if (trust) {
        EXPECT_TRUE(waitFor([&] { return written() == std::set<std::string>{"session-start", "prompt-submit", "mcp-server"}; }, 30s))
            << "a trusted folder runs claude as the user configured it: " << ::testing::PrintToString(written());
        // The chat started after the answer reads the folder's settings.
        bool chatAsConfigured = false;
        for (const std::string &line : started())
            chatAsConfigured |= line.find("--session-id") != std::string::npos && line.find("--setting-sources") == std::string::npos;
        EXPECT_TRUE(chatAsConfigured) << ::testing::PrintToString(started());
    } else {
        EXPECT_EQ(written(), std::set<std::string>{}) << "after Don't Trust claude ran none of the folder's commands";
        EXPECT_TRUE(session.windowsNamed("Trust this workspace").empty()) << "an answer given is not asked again";
        ASSERT_FALSE(started().empty());
        // Every claude started in the folder (the chat and the catalog
        // probes; the others run in a scratch folder of their own).
        for (const std::string &line : started())
            if (line.rfind(project + ": ", 0) == 0)
                EXPECT_NE(line.find("--setting-sources user"), std::string::npos)
                    << "every claude in the folder reads the user's settings only: " << line;
    }
    session.screen(trust ? "trusted-chat" : "untrusted-chat");
    EXPECT_TRUE(session.end());
}

INSTANTIATE_TEST_SUITE_P(Answers, ChatFolderTrustLaunch,
                         ::testing::Values(FolderAnswer::DontTrust, FolderAnswer::Trust, FolderAnswer::DontTrustBefore),
                         (tamb::testing::ByValueName<FolderAnswer>{{
                             {FolderAnswer::Trust, "Trust"},
                             {FolderAnswer::DontTrust, "DontTrust"},
                             {FolderAnswer::DontTrustBefore, "DontTrustInAnEarlierRun"},
                         }}));

} // namespace
} // namespace tamb::shell::chat_trust_on_display
