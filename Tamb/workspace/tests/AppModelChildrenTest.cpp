/*
 * Exercises a window's model through its child services: the environment and files handed to
 * terminal children, the editor context reported to tools, and terminal visibility, links,
 * warnings and reveals. Each test builds its own ModelWorld and a model from it, then drives the
 * model directly, with hooks standing in for views. Opening a file needs world.settle() before the
 * pane is inspected. Terminal tests install the session factory before adding a tab, because the
 * tab takes its session from that factory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "assistant/claude/ClaudeTerminalIntegration.h"
#include "foundation/Graphemes.h"
#include "terminal/TerminalSession.h"
#include "terminal/TerminalTab.h"
#include "workspace-tools/mcp/EditorContext.h"
#include "workspace/tests/AppModelSupport.h"

namespace tamb {
namespace {

using namespace workspace_test;
namespace fs = std::filesystem;

// Terminal tabs get real sessions, never started: the model only needs
// their identity.
void giveRealTerminals(AppModel &model)
{
    // The session is created under the requested id, so the identity the model asked for is the
    // one the tab's session carries.
    model.makeTerminalSession = [](const TerminalSessionRequest &request) {
        return makeTerminalTabSession(TerminalSession::create(request.id));
    };
}

// Returns only the permission bits: a regular file's mode 0100600 masked with 0777 gives 0600. A
// failed stat gives 0, so a missing file also fails a comparison with 0600.
mode_t permissions(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 0777;
}

TEST(WindowMCP, TerminalEnvironmentPointsAtTheServerAndItsFilesLiveUntilTheTabCloses)
{
    ModelWorld world("mcp-terminal");
    auto model = world.makeModel();
    giveRealTerminals(*model);
    ASSERT_EQ(model->tools().mcpPort(), 0);

    model->tools().startMCPServer();
    ASSERT_NE(model->tools().mcpPort(), 0) << "a loopback port is free in tests";
    const uint16_t port = model->tools().mcpPort();
    model->tools().startMCPServer();
    EXPECT_EQ(model->tools().mcpPort(), port) << "a second start keeps the running server";

    auto tab = model->panesAndTabs().addTerminalTab();
    ASSERT_TRUE(tab && tab->terminalSession);
    // The id is copied, like the two paths below, because all three are still needed after the tab
    // is closed.
    const Uuid id = tab->terminalSession->id();
    auto session = terminalSessionOf(tab->terminalSession.get());
    ASSERT_TRUE(session);

    const auto environment = model->childProcessEnvironment(*session);
    // The exact count makes an added variable fail here until the test accounts for it; the checks
    // below cover all six names.
    ASSERT_EQ(environment.size(), 6u);
    EXPECT_EQ(environment.at("TAMB_MCP_PORT"), std::to_string(port));
    EXPECT_EQ(environment.at("CLAUDE_CODE_AUTO_CONNECT_IDE"), "false");
    const std::string folder = *ClaudeTerminalIntegration::dir();
    EXPECT_EQ(environment.at("ZDOTDIR"), folder);
    EXPECT_EQ(environment.at("TAMB_HOOK"), folder + "/prompt-context-hook.sh");
    const std::string config = environment.at("TAMB_MCP_CONFIG");
    const std::string tokenFile = environment.at("TAMB_MCP_TOKEN_FILE");
    EXPECT_EQ(config, folder + "/mcp-" + id.toString() + ".json");
    EXPECT_EQ(readText(tokenFile), model->tools().mcpToken());
    EXPECT_EQ(permissions(tokenFile), 0600u);
    EXPECT_EQ(permissions(config), 0600u);
    // The values are checked as a whole, so a token embedded in a longer string is caught too. An
    // empty token would also fail, since searching for an empty string finds it at 0.
    for (const auto &[name, value] : environment)
        EXPECT_EQ(value.find(model->tools().mcpToken()), std::string::npos) << name << " must carry a path, never the token";
    EXPECT_TRUE(model->tools().mcpSessionFiles().contains(id));

    model->documents().closeTab(tab);
    EXPECT_FALSE(fs::exists(config));
    EXPECT_FALSE(fs::exists(tokenFile));
    EXPECT_FALSE(model->tools().mcpSessionFiles().contains(id));
}

TEST(WindowMCP, StoppingDeletesEveryChildsFilesAndWithoutAServerNothingIsWritten)
{
    ModelWorld world("mcp-stop");
    auto model = world.makeModel();
    const Uuid before = Uuid::random();
    // An environment is built from an id alone, with no tab or session. Without a server the
    // variables are still present, with port 0 and a token path at which no file exists.
    const auto idle = model->tools().childProcessEnvironment(before);
    EXPECT_EQ(idle.at("TAMB_MCP_PORT"), "0");
    EXPECT_FALSE(fs::exists(idle.at("TAMB_MCP_TOKEN_FILE"))) << "no file while no server runs";

    model->tools().startMCPServer();
    const Uuid first = Uuid::random(), second = Uuid::random();
    const auto one = model->tools().childProcessEnvironment(first);
    // Two children are registered so that stopping has to clean up more than the latest one.
    const auto two = model->tools().childProcessEnvironment(second);
    // Without this check the deletions asserted after the stop could pass merely because no file
    // was ever written.
    ASSERT_TRUE(fs::exists(one.at("TAMB_MCP_TOKEN_FILE")));
    model->tools().stopMCPServer();
    EXPECT_EQ(model->tools().mcpPort(), 0);
    EXPECT_TRUE(model->tools().mcpSessionFiles().empty());
    for (const auto *entries : {&one, &two}) {
        EXPECT_FALSE(fs::exists(entries->at("TAMB_MCP_TOKEN_FILE")));
        EXPECT_FALSE(fs::exists(entries->at("TAMB_MCP_CONFIG")));
    }
}

TEST(WindowMCP, EditorContextReadsTheActiveEditorsSnapshotAndCutsLongSelections)
{
    ModelWorld world("mcp-context");
    const std::string file = world.folder + "/notes.txt";
    writeText(file, "hello\n");
    auto model = world.makeModel();
    EXPECT_EQ(model->tools().editorContext(), EditorContext::empty()) << "an empty window";

    model->openFile(file);
    world.settle();
    auto pane = model->activeDocumentPane();
    ASSERT_TRUE(pane && pane->openedURL());
    EditorContext context = model->tools().editorContext();
    EXPECT_EQ(context.activeFile, pane->openedURL());
    EXPECT_EQ(context.lineCount, 0) << "no snapshot before the editor installs its hook";
    EXPECT_FALSE(context.cursor);

    // 8,001 characters, each an accented letter of two code points.
    std::string selected;
    // Each round adds three bytes, making 24,003 bytes and 16,002 code points. A limit counted in
    // bytes or code points would therefore keep far fewer than 8,000 characters.
    for (int i = 0; i < 8001; ++i) selected += "e\xCC\x81";
    // The lambda holds selected by reference, so a later assignment to it shows in the next
    // context without installing the hook again.
    pane->editorTextSnapshot = [&] {
        EditorTextSnapshot snapshot;
        snapshot.lineCount = 2;
        snapshot.cursor = EditorPosition{1, 3};
        // The first selection is a caret-like entry ending in 0 and the second ends in 3, so
        // looking at the first alone would miss the selection.
        snapshot.selections = {{{1, 1}, {1, 3}, 0}, {{2, 1}, {2, 4}, 3}};
        snapshot.selectedText = selected;
        return std::optional<EditorTextSnapshot>(snapshot);
    };
    // This text differs from the "hello\n" on disk, which is what makes the context report
    // modified.
    pane->setText("hello\nworld");
    context = model->tools().editorContext();
    EXPECT_EQ(context.lineCount, 2);
    EXPECT_EQ(context.cursor, (EditorPosition{1, 3}));
    EXPECT_TRUE(context.hasSelection) << "one selection is longer than a caret";
    EXPECT_TRUE(context.modified);
    const std::string marker = "\n\u2026(truncated)";
    // Guards the subtraction below: with a shorter text the unsigned difference would wrap and
    // substr would throw.
    ASSERT_GT(context.selectedText.size(), marker.size());
    EXPECT_EQ(context.selectedText.substr(context.selectedText.size() - marker.size()), marker);
    EXPECT_EQ(graphemeCount(context.selectedText.substr(0, context.selectedText.size() - marker.size())), 8000);

    selected = "short";
    EXPECT_EQ(model->tools().editorContext().selectedText, "short");
}

TEST(TerminalLinks, ShowingRevealsAndWarningsGoThroughTheWindow)
{
    ModelWorld world("terminal-links");
    auto model = world.makeModel();
    giveRealTerminals(*model);
    auto tab = model->panesAndTabs().addTerminalTab();
    ASSERT_TRUE(tab);
    auto session = terminalSessionOf(tab->terminalSession.get());
    ASSERT_TRUE(session);
    EXPECT_TRUE(model->isTerminalShowing(*session));
    // This session was never given to a tab, so existing is not enough to count as showing.
    auto other = TerminalSession::create();
    EXPECT_FALSE(model->isTerminalShowing(*other));
    model->newUntitledTab();
    EXPECT_FALSE(model->isTerminalShowing(*session)) << "another tab is in front";

    std::vector<std::string> opened;
    // The hook records the address instead of launching anything, which lets the test see exactly
    // what was passed on.
    model->hooks.openExternalURL = [&](const std::string &url) { opened.push_back(url); };
    model->openWebURL("https://example.com/");
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/"});

    model->showWarning("Cannot open: missing", "Cannot open", "missing");
    ASSERT_TRUE(model->warning());
    EXPECT_EQ(model->warning()->label, "Cannot open");
    EXPECT_EQ(model->warning()->detail, "missing");

    const std::string file = world.folder + "/a.txt";
    writeText(file, "one\ntwo\nthree\n");
    model->openAndReveal(file, 3, 2);
    world.settle();
    auto pane = model->activeDocumentPane();
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->openedURL(), AppModel::canonicalURL(file));
    ASSERT_TRUE(pane->pendingReveal) << "kept until the editor takes it";
    EXPECT_EQ(pane->pendingReveal->line, 3);
    EXPECT_EQ(pane->pendingReveal->column, 2);
    EXPECT_EQ(model->activeDocumentSourcePath(), AppModel::canonicalURL(file));
}

} // namespace
} // namespace tamb
