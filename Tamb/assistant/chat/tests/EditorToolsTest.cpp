// The workspace tools a Messages-API reply calls, run by the chat against a
// real folder with the real ripgrep: one user message of results in call
// order, and nothing read outside the folder or through a trap.

#include "ChatTestSupport.h"
#include "foundation/testing/TestEnvironment.h"
#include "workspace-tools/mcp/RipgrepRun.h"
#include "workspace-tools/mcp/WorkspaceTools.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace tamb {

// Found by argument-dependent lookup: failures show the result, not bytes.
static void PrintTo(const ContentBlock::ToolResult &result, std::ostream *out)
{
    *out << "{" << result.toolUseID << ", \"" << result.content << "\", " << (result.isError ? "error" : "ok") << "}";
}

namespace chat_testing {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of its statement, so the file is complete when
// this returns. Binary mode keeps the bytes exactly as given.
void write(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

JSONValue input(std::initializer_list<std::pair<const char *, std::string>> members)
{
    JSONValue out = JSONValue::object();
    for (const auto &[key, value] : members) out[key] = value;
    return out;
}

ContentBlock call(std::string id, std::string name, JSONValue arguments)
{
    return ContentBlock::toolUse(std::move(id), std::move(name), std::move(arguments));
}

// The window as the application wires it: the tools run on the workspace
// tools' own queue and answer on the main thread.
struct FolderWorkspace final : WorkspaceContext {
    // Empty means that no folder is open.
    std::optional<std::string> root;
    // The folder handed over with each call, noted before the tool runs, so a test can see which
    // calls got this far and with which root.
    std::vector<std::string> rootsUsed;
    // Runs on the main thread after a result has been handed to the chat, so a test can change the
    // workspace in the middle of a reply.
    std::function<void()> afterEachCall;
    std::optional<std::string> rootFolder() const override { return root; }
    void editorContextBlock(std::function<void(std::optional<std::string>)> done) override { done(std::nullopt); }
    void runWorkspaceTool(const std::string &name, const JSONValue &arguments, const std::string &folder,
                          std::function<void(ToolOutcome)> done) override
    {
        rootsUsed.push_back(folder);
        WorkspaceTools::runOnMainThread(name, arguments, folder, [this, done = std::move(done)](WorkspaceToolResult result) {
            done({std::move(result.text), result.isError});
            if (afterEachCall) afterEachCall();
        });
    }
};

class EditorToolsTest : public ChatFixture {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so a missing rg is reported
        // here and not as a wrong grep result.
        ASSERT_TRUE(ripgrepExecutable()) << "rg is not installed";
        // The workspace is the subfolder "app", with "outside" next to it, so
        // ../outside/secret.txt is a real file and a refusal cannot be mistaken for a missing one.
        base = fs::path(testing::makeTemporaryFolder("editor-tools"));
        root = (base / "app").string();
        write(base / "app" / "src" / "main.c", "int main(void)\n{\n    return 0;\n}\n");
        // The first line is a working shell command that leaves a file named pwned, the trace to
        // look for if the notes were ever executed. The second line is the text searched for.
        write(base / "app" / "notes.txt", "echo pwned > pwned\n--pre=sh\n");
        write(base / "outside" / "secret.txt", "secret main\n");
        // Two ways out of the workspace through links: one as a folder in the middle of a path,
        // one as the file itself.
        fs::create_directory_symlink(base / "outside", base / "app" / "linkdir");
        fs::create_symlink(base / "outside" / "secret.txt", base / "app" / "secret-link");
        workspace->root = root;
        chat->links().workspace = workspace;
    }
    void TearDown() override
    {
        std::error_code ignored;
        // base is still empty when SetUp stopped early. Removing the tree deletes the links
        // themselves and does not follow them.
        if (!base.empty()) fs::remove_all(base, ignored);
    }

    // Runs the reply's tools to the end (events and the chat's queue).
    void runTools(const std::vector<ContentBlock> &content)
    {
        bool done = false;
        chat->runEditorTools(content, [&] { done = true; });
        QElapsedTimer waited;
        waited.start();
        // The tools answer through the main thread, so the loop has to serve both Qt's events and
        // the chat's own queue; waiting without either would never see done. It gives up after 30
        // seconds.
        while (!done && waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            drain();
        }
        // Ends only this helper when it fails; the calling test goes on, which is why the tests
        // assert the number of results before indexing them.
        ASSERT_TRUE(done) << "the tools never finished";
    }
    // The results of the one message the tools appended.
    std::vector<ContentBlock::ToolResult> results() const
    {
        std::vector<ContentBlock::ToolResult> out;
        if (chat->messages().empty()) return out;
        // Reads only the last message, so after a second run these are the results of that run.
        // Blocks of other kinds are skipped.
        for (const auto &block : chat->messages().back()->content())
            if (const auto *result = block.as<ContentBlock::ToolResult>()) out.push_back(*result);
        return out;
    }

    fs::path base;
    std::string root;
    std::shared_ptr<FolderWorkspace> workspace = std::make_shared<FolderWorkspace>();
};

TEST_F(EditorToolsTest, OneUserMessageWithTheResultsInCallOrder)
{
    runTools({ContentBlock::text("Let me look."), call("t1", "read_file", input({{"path", "src/main.c"}})),
              call("t2", "grep", input({{"pattern", "return"}})), call("t3", "list_directory", JSONValue::object())});
    // Three calls make one message, not three; the text block in front of them gets no result.
    ASSERT_EQ(chat->messages().size(), 1u);
    const ChatMessage &message = *chat->messages().back();
    EXPECT_EQ(message.role(), Role::User);
    EXPECT_FALSE(message.isStreaming());
    EXPECT_FALSE(message.stats());
    EXPECT_FALSE(message.failure());
    const auto got = results();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (ContentBlock::ToolResult{"t1", "int main(void)\n{\n    return 0;\n}\n", false}));
    EXPECT_EQ(got[1], (ContentBlock::ToolResult{"t2", "src/main.c:3:    return 0;\n", false}));
    // The names are sorted, and a real folder ends in a slash. The linked folder has none, so it
    // is not presented as a place to descend into.
    EXPECT_EQ(got[2], (ContentBlock::ToolResult{"t3", "linkdir\nnotes.txt\nsecret-link\nsrc/", false}));
}

TEST_F(EditorToolsTest, NothingIsReadOutsideTheFolder)
{
    struct Row {
        const char *name;
        ContentBlock call;
        std::string expected;
    };
    // Paths have to be relative, so even the absolute path of a file inside is refused. A link in
    // the middle of the path counts as leaving the workspace, whereas a link as the last part is
    // refused as not being a readable file.
    const Row rows[] = {
        {"a parent path", call("a", "read_file", input({{"path", "../outside/secret.txt"}})), "Missing or out-of-workspace `path`."},
        {"an absolute path outside", call("b", "read_file", input({{"path", (base / "outside" / "secret.txt").string()}})),
         "Missing or out-of-workspace `path`."},
        {"an absolute path inside", call("h", "read_file", input({{"path", root + "/src/main.c"}})), "Missing or out-of-workspace `path`."},
        {"a linked folder", call("c", "read_file", input({{"path", "linkdir/secret.txt"}})), "Missing or out-of-workspace `path`."},
        {"a linked file", call("d", "read_file", input({{"path", "secret-link"}})), "Not a readable file: secret-link"},
        {"listing a linked folder", call("e", "list_directory", input({{"path", "linkdir"}})), "Out-of-workspace `path`."},
        {"listing the parent", call("f", "list_directory", input({{"path", ".."}})), "Out-of-workspace `path`."},
    };
    // All calls go out in one reply, so result k belongs to row k and grep's result comes last.
    std::vector<ContentBlock> calls;
    for (const Row &row : rows) calls.push_back(row.call);
    // grep does not follow links out either: the secret's word is not found.
    calls.push_back(call("g", "grep", input({{"pattern", "secret"}})));
    runTools(calls);
    const auto got = results();
    ASSERT_EQ(got.size(), std::size(rows) + 1);
    for (size_t k = 0; k < std::size(rows); ++k) {
        SCOPED_TRACE(rows[k].name);
        EXPECT_EQ(got[k].content, rows[k].expected);
        EXPECT_TRUE(got[k].isError);
    }
    EXPECT_EQ(got.back().content, "No matches.");
    EXPECT_FALSE(got.back().isError);
}

TEST_F(EditorToolsTest, APatternThatLooksLikeAnOptionIsSearchedFor)
{
    runTools({call("t1", "grep", input({{"pattern", "--pre=sh"}}))});
    const auto got = results();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].content, "notes.txt:2:--pre=sh\n");
    EXPECT_FALSE(got[0].isError);
    // Had ripgrep taken it as its preprocessor option, the notes would have
    // run as a shell script.
    EXPECT_FALSE(fs::exists(base / "app" / "pwned"));
    // The command in the notes writes to whatever folder it is run in, so the test's own working
    // folder is checked too.
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(EditorToolsTest, AFifoNeitherBlocksNorIsRead)
{
    // Opening a FIFO for reading normally blocks until a writer appears, and here none ever does.
    // read_file is pointed straight at it, while grep meets it on its walk through the folder.
    ASSERT_EQ(::mkfifo((base / "app" / "pipe").c_str(), 0600), 0);
    QElapsedTimer took;
    took.start();
    runTools({call("t1", "read_file", input({{"path", "pipe"}})), call("t2", "grep", input({{"pattern", "main"}}))});
    const auto got = results();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (ContentBlock::ToolResult{"t1", "Not a readable file: pipe", true}));
    EXPECT_EQ(got[1], (ContentBlock::ToolResult{"t2", "src/main.c:1:int main(void)\n", false}));
    // Far below grep's time-out: nothing waited on the pipe.
    EXPECT_LT(took.elapsed(), qint64(WorkspaceTools::grepTimeout.count()));
}

TEST_F(EditorToolsTest, AHugeSparseFileIsReadOnlyUpToTheCap)
{
    const fs::path huge = base / "app" / "huge.log";
    const int descriptor = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(descriptor, 0);
    // The file claims 1 GiB but takes up hardly any disk space, so a tool that read it whole would
    // show in the size of its result.
    ASSERT_EQ(::ftruncate(descriptor, off_t(1) << 30), 0); // 1 GiB of holes
    // The word sits at 512 MiB, far beyond what read_file returns.
    ASSERT_EQ(::pwrite(descriptor, "needle\n", 7, off_t(1) << 29), 7);
    ::close(descriptor);
    runTools({call("t1", "read_file", input({{"path", "huge.log"}})), call("t2", "grep", input({{"pattern", "needle"}}))});
    const auto got = results();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_FALSE(got[0].isError);
    // The extra 100 bytes leave room for the truncation note that follows the capped content.
    EXPECT_LE(got[0].content.size(), WorkspaceTools::outputCap + 100);
    EXPECT_NE(got[0].content.str().find("[truncated at 200000 bytes]"), std::string::npos);
    // A file of NULs reads as binary to ripgrep, which stops at once.
    EXPECT_EQ(got[1].content, "No matches.");
}

TEST_F(EditorToolsTest, WithoutAFolderEveryCallSaysSo)
{
    workspace->root.reset();
    runTools({call("t1", "read_file", input({{"path", "src/main.c"}})), call("t2", "grep", input({{"pattern", "x"}}))});
    const auto got = results();
    ASSERT_EQ(got.size(), 2u);
    for (const auto &result : got) EXPECT_EQ(result.content, "No workspace folder is open.");
    EXPECT_TRUE(got[0].isError && got[1].isError);
    EXPECT_EQ(got[1].toolUseID, "t2");
    // The chat answered by itself: no call was passed on to the workspace. Each call still got its
    // own result under its own ID.
    EXPECT_TRUE(workspace->rootsUsed.empty());

    // Without a window model at all, the same.
    chat->links().workspace.reset();
    runTools({call("t3", "list_directory", JSONValue::object())});
    EXPECT_EQ(results().at(0).content, "No workspace folder is open.");
}

TEST_F(EditorToolsTest, UnknownToolsAndRepliesWithoutCalls)
{
    // An unknown tool gets an error result in its place, and the call after it still runs.
    runTools({call("t1", "write_file", input({{"path", "x"}})), call("t2", "list_directory", input({{"path", "src"}}))});
    auto got = results();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (ContentBlock::ToolResult{"t1", "Unknown tool: write_file", true}));
    EXPECT_EQ(got[1], (ContentBlock::ToolResult{"t2", "main.c", false}));

    // The earlier run left a message, so the count is compared with the one before and not with
    // zero.
    const size_t before = chat->messages().size();
    runTools({ContentBlock::text("All done."), ContentBlock::thinking("hm")});
    EXPECT_EQ(chat->messages().size(), before) << "no tool call, no message";
}

TEST_F(EditorToolsTest, TheFolderIsReadOnceForTheWholeReply)
{
    write(base / "other" / "src" / "main.c", "other\n");
    // Switches the window to another folder as soon as the first result is in. That folder has its
    // own src/main.c with other text, so the content read by the second call tells which root it
    // used.
    workspace->afterEachCall = [&] { workspace->root = (base / "other").string(); };
    runTools({call("t1", "list_directory", JSONValue::object()), call("t2", "read_file", input({{"path", "src/main.c"}}))});
    EXPECT_EQ(workspace->rootsUsed, (std::vector<std::string>{root, root}));
    EXPECT_EQ(results().at(1).content, "int main(void)\n{\n    return 0;\n}\n");
}

} // namespace
} // namespace chat_testing
} // namespace tamb
