// The handlers of /effort, /fast, /rename and /memory: exact replies, what
// each changes, and /memory's file made on the real disk.

#include "ChatTestSupport.h"
#include "foundation/testing/TestEnvironment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace tamb::chat_testing {
namespace {

namespace fs = std::filesystem;

struct Folder final : WorkspaceContext {
    // None means no folder is open. The chat shares this object, so a test can change the value
    // after the link is set.
    std::optional<std::string> root;
    std::optional<std::string> rootFolder() const override { return root; }
    void editorContextBlock(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
    void runWorkspaceTool(const std::string &, const JSONValue &, const std::string &, std::function<void(ToolOutcome)> done) override
    {
        done({"", true});
    }
};

// Reads bytes unchanged. A missing file also gives an empty string, so an empty result alone
// doesn't prove that the file exists.
std::string readAll(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SlashHandlersTest : public ChatFixture {
protected:
    SlashHandlersTest()
    {
        AssistantModel opus{"opus", "Opus", {AssistantEffort::Low, AssistantEffort::High}, true, true, false};
        // The lists differ on purpose: "xhigh" is refused on Opus and accepted on Sonnet. Sonnet
        // also lacks fast mode, for the refusal in the Fast test.
        AssistantModel sonnet{"sonnet", "Sonnet", {AssistantEffort::Low, AssistantEffort::XHigh}, true, false, false};
        catalog.setLineup("primary", {{opus, sonnet}, std::string("opus"), {}});
        chat->chooseModel("opus");
        chat->links().onOpenFile = [this](const std::string &url) { opened.push_back(url); };
    }
    // Runs a command line and gives the error line it left.
    std::string run(const std::string &line)
    {
        // Only lines the chat handles belong here; an unhandled one fails with its text shown.
        EXPECT_TRUE(chat->runSlashCommand(line)) << line;
        drain();
        return chat->errorText().value_or("<none>");
    }
    // Puts a user message straight into the transcript without starting a turn, which is enough to
    // give the chat an automatic title.
    void userMessage(const std::string &text)
    {
        ChatMessage::Init init;
        init.role = Role::User;
        init.content = {ContentBlock::text(text)};
        chat->appendMessage(std::make_shared<ChatMessage>(std::move(init), &clock));
    }
    std::vector<std::string> opened;
};

TEST_F(SlashHandlersTest, Effort)
{
    struct Row {
        const char *model;
        const char *line;
        std::string reply;
        // The effort expected afterwards. Rows with a report or refusal expect Low, the value the
        // loop sets beforehand.
        AssistantEffort effort;
    };
    const Row rows[] = {
        {"opus", "/effort", "Current effort: Low. Options: low, high.", AssistantEffort::Low},
        {"opus", "/effort HIGH", "<none>", AssistantEffort::High},
        {"opus", "/effort loud", "Unknown effort 'loud'. Options: low, high.", AssistantEffort::Low},
        {"opus", "/effort xhigh", "Unknown effort 'xhigh'. Options: low, high.", AssistantEffort::Low},
        {"sonnet", "/effort extra", "<none>", AssistantEffort::XHigh},
        {"sonnet", "/effort extra high", "<none>", AssistantEffort::XHigh},
        {"sonnet", "/effort Extra High", "<none>", AssistantEffort::XHigh},
        {"sonnet", "/effort xhigh", "<none>", AssistantEffort::XHigh},
        {"sonnet", "/effort", "Current effort: Low. Options: low, xhigh.", AssistantEffort::Low},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line + std::string(" on ") + row.model);
        chat->chooseModel(row.model);
        // The rows share one chat, so the High left by "/effort HIGH" would otherwise leak into
        // the next row.
        chat->setEffort(AssistantEffort::Low);
        chat->setErrorText(std::string("stale"));
        // Counted after the model and effort are set, so saves those two calls may cause aren't
        // taken for the command's.
        const int persistsBefore = persists;
        EXPECT_EQ(run(row.line), row.reply);
        EXPECT_EQ(chat->effectiveEffort(), row.effort);
        EXPECT_EQ(persists > persistsBefore, row.reply == "<none>") << "a change is saved; a report or refusal is not";
    }
}

TEST_F(SlashHandlersTest, Fast)
{
    struct Row {
        const char *line;
        std::string reply;
        bool fast;
    };
    // The order matters, as nothing is reset between rows. A bare "/fast" toggles, so the first
    // two go on and then off; "/fast maybe" keeps the on left by "/fast 1".
    const Row rows[] = {
        {"/fast", "Fast mode on.", true},       {"/fast", "Fast mode off.", false},
        {"/fast ON", "Fast mode on.", true},    {"/fast yes", "Fast mode on.", true},
        {"/fast 0", "Fast mode off.", false},   {"/fast false", "Fast mode off.", false},
        {"/fast 1", "Fast mode on.", true},     {"/fast maybe", "Unknown fast mode 'maybe'. Options: on, off.", true},
        {"/fast Off", "Fast mode off.", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(run(row.line), row.reply);
        EXPECT_EQ(chat->fastMode(), row.fast);
    }
    EXPECT_TRUE(provider->requests.empty()) << "nothing goes to the back-end";
    chat->chooseModel("sonnet");
    EXPECT_EQ(run("/fast on"), "Sonnet doesn't offer fast mode.");
    EXPECT_FALSE(chat->fastMode());
}

TEST_F(SlashHandlersTest, Rename)
{
    // With no message and no name the title is "Assistant".
    EXPECT_EQ(run("/rename"), "Current name: Assistant. Type /rename <name>, or /rename - for the automatic one.");
    userMessage("fix the parser");
    // Spaces alone count as no argument, so this reports the name and doesn't set a blank one.
    EXPECT_EQ(run("/rename   "), "Current name: fix the parser. Type /rename <name>, or /rename - for the automatic one.");

    int persistsBefore = persists;
    EXPECT_EQ(run("/rename  Parser Work "), "<none>");
    EXPECT_EQ(chat->generatedTitle(), "Parser Work");
    // Exactly one save for one rename.
    EXPECT_EQ(persists, persistsBefore + 1);

    EXPECT_EQ(run("/rename -"), "<none>");
    // The dash removes the stored name and is not kept as a name itself.
    EXPECT_FALSE(chat->generatedTitle());
    EXPECT_EQ(chat->title(), "fix the parser") << "back to the automatic title";

    // Over 80 characters: the first 80, trimmed, then an ellipsis.
    run("/rename " + std::string(79, 'a') + " bbbb");
    // The name has 79 + 1 + 4 = 84 characters. The first 80 end in the space, trimming leaves the
    // 79 letters, and the ellipsis follows them.
    EXPECT_EQ(run("/rename"), "Current name: " + std::string(79, 'a') + "\xE2\x80\xA6. Type /rename <name>, or /rename - for the automatic one.");

    // Kept to 200 characters, an emoji counting once.
    std::string emoji;
    // Each emoji takes four bytes in UTF-8, so the name is 840 bytes long.
    for (int k = 0; k < 210; ++k) emoji += "\xF0\x9F\x99\x82";
    run("/rename " + emoji);
    // 200 emoji are 800 bytes. A limit counted in bytes would keep only 50 of them. The stored
    // name isn't cut to 80 as the reported one is.
    EXPECT_EQ(chat->generatedTitle(), emoji.substr(0, 200 * 4));

    // While a saved chat is rebuilt nothing asks for a save.
    chat->loading = true;
    persistsBefore = persists;
    run("/rename Quiet");
    EXPECT_EQ(chat->generatedTitle(), "Quiet");
    EXPECT_EQ(persists, persistsBefore);
    chat->loading = false;
}

class MemoryCommandTest : public SlashHandlersTest {
protected:
    void SetUp() override
    {
        root = fs::path(testing::makeTemporaryFolder("memory"));
        folder->root = root.string();
        chat->links().workspace = folder;
        home = fs::path(std::getenv("HOME"));
        // Every test starts without the folder, so "/memory user" has to make it.
        fs::remove_all(home / ".claude");
    }
    void TearDown() override { fs::remove_all(home / ".claude"); }
    fs::path root;
    fs::path home;
    std::shared_ptr<Folder> folder = std::make_shared<Folder>();
};

TEST_F(MemoryCommandTest, OpensTheFileMakingItWhenMissing)
{
    struct Row {
        const char *line;
        fs::path file;
    };
    const Row rows[] = {
        {"/memory", root / "CLAUDE.md"},
        {"/memory Project", root / "CLAUDE.md"},
        {"/memory local", root / "CLAUDE.local.md"},
        {"/memory user", home / ".claude" / "CLAUDE.md"}, // its folder is made too
        {"/memory GLOBAL", home / ".claude" / "CLAUDE.md"},
    };
    // The files stay between rows: "/memory" makes CLAUDE.md and "/memory Project" then finds it,
    // so both paths are covered.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        opened.clear();
        chat->setErrorText(std::string("stale"));
        EXPECT_EQ(run(row.line), "<none>");
        EXPECT_EQ(opened, std::vector<std::string>{row.file.string()});
        // symlink_status looks at the entry itself, so a link to a regular file would not pass.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(row.file)));
    }
    EXPECT_EQ(readAll(root / "CLAUDE.md"), "");
}

TEST_F(MemoryCommandTest, AnExistingFileIsOpenedAsItIs)
{
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // command runs.
    std::ofstream(root / "CLAUDE.md") << "# Keep me\n";
    EXPECT_EQ(run("/memory"), "<none>");
    EXPECT_EQ(readAll(root / "CLAUDE.md"), "# Keep me\n");
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(MemoryCommandTest, NeverThroughADanglingLink)
{
    // A link planted where the file would be, pointing at a file that does
    // not exist yet: following it would create a file elsewhere.
    const fs::path target = root / "elsewhere" / "planted.md";
    // The target's folder exists, so a write through the link would succeed and the check for the
    // target would catch it.
    fs::create_directories(target.parent_path());
    fs::create_symlink(target, root / "CLAUDE.local.md");
    EXPECT_EQ(run("/memory local"), "Couldn't create CLAUDE.local.md: it is a dangling link.");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(opened.empty());
}

TEST_F(MemoryCommandTest, AFolderThatCannotBeMadeIsReported)
{
    // A regular file holds the name, so the directory can't be created.
    std::ofstream(home / ".claude") << "a file where the folder should be";
    const std::string reply = run("/memory user");
    // A prefix test: the reason after it comes from the failure and may vary, so the next line
    // only asks that there is one.
    EXPECT_EQ(reply.rfind("Couldn't create CLAUDE.md: ", 0), 0u) << reply;
    EXPECT_GT(reply.size(), std::string("Couldn't create CLAUDE.md: ").size());
    EXPECT_TRUE(opened.empty());
    fs::remove(home / ".claude");
}

TEST_F(MemoryCommandTest, WithoutAFolderAndUnknownKeys)
{
    folder->root.reset();
    // A bare "/memory" means the project file and gives the same reply as the spelled-out key.
    EXPECT_EQ(run("/memory"), "No folder open \xE2\x80\x94 /memory user edits ~/.claude/CLAUDE.md.");
    EXPECT_EQ(run("/memory project"), "No folder open \xE2\x80\x94 /memory user edits ~/.claude/CLAUDE.md.");
    EXPECT_EQ(run("/memory local"), "No folder open \xE2\x80\x94 /memory local needs a workspace.");
    // The unknown key is reported as typed, and ahead of the missing folder.
    EXPECT_EQ(run("/memory Attic"), "Unknown memory 'Attic'. Options: project, local, user.");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(run("/memory user"), "<none>") << "works without a folder";
    EXPECT_EQ(opened.size(), 1u);
}

} // namespace
} // namespace tamb::chat_testing
