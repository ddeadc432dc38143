#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "foundation/Dispatch.h"
#include "foundation/Spawn.h"
#include "workspace-tools/mcp/RipgrepRun.h"
#include "workspace-tools/mcp/WorkspaceTools.h"

using namespace tamb;
namespace fs = std::filesystem;

namespace {

// The binary mode keeps the byte counts exact, which the tests at the size cap rely on. The
// temporary stream closes at the end of its statement, so the file is complete before a tool opens
// it. An existing file is replaced.
void write(const fs::path &path, const std::string &bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// An empty list gives an object without members, which is how the tests call a tool with no
// arguments.
JSONValue input(std::initializer_list<std::pair<const char *, JSONValue>> members)
{
    JSONValue out = JSONValue::object();
    for (const auto &[key, value] : members) out[key] = value;
    return out;
}

// /tmp/x/app (the root), /tmp/x/app2 (a sibling sharing its name's start),
// /tmp/x/outside (reached only through a link).
class WorkspaceToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        base = fs::path(folder.path().toStdString());
        root = (base / "app").string();
        write(base / "app" / "src" / "a.c", std::string(11, '\n') + "int Main = 1;\n");
        write(base / "app" / "src" / "b.txt", "hello\n");
        write(base / "app" / "docs" / "readme.md", "main text\n");
        write(base / "app" / ".hidden", "secret main\n");
        // A check that only compared the start of the path strings would take app2 for a part of
        // app.
        write(base / "app2" / "f", "sibling\n");
        write(base / "outside" / "secret.txt", "outside main\n");
        fs::create_directory_symlink(base / "outside", base / "app" / "linkdir");
        fs::create_symlink(base / "app" / "src" / "b.txt", base / "app" / "linkfile");
        // Opening a pipe for reading blocks while it has no writer, so a tool that opened it
        // before checking its kind would hang here.
        ASSERT_EQ(::mkfifo((base / "app" / "fifo").c_str(), 0600), 0);
        fs::create_directories(base / "app" / "empty");
    }
    void TearDown() override
    {
        // QTemporaryDir cannot remove a name that is not UTF-8.
        std::error_code ignored;
        // The error_code overload reports failure without throwing. This runs before the folder
        // member is destroyed, so the names with a 0xff byte are gone by then.
        fs::remove_all(base, ignored);
    }
    QTemporaryDir folder;
    fs::path base;
    std::string root;
};

} // namespace

TEST_F(WorkspaceToolsTest, DefinitionsCarryTheirTexts)
{
    const auto &tools = WorkspaceTools::all();
    // Has to be an ASSERT: the lines below index up to 2 and must not run on a shorter list.
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_EQ(tools[0].name, "read_file");
    EXPECT_EQ(tools[1].name, "list_directory");
    EXPECT_EQ(tools[2].name, "grep");
    EXPECT_EQ(tools[0].description, "Read a UTF-8 text file from the workspace. `path` is workspace-relative.");
    EXPECT_EQ(tools[2].inputSchema.find("required")->serialize(), "[\"pattern\"]");
    // The path of list_directory may be left out; the root is listed then.
    EXPECT_FALSE(tools[1].inputSchema.find("required"));
    for (const auto &tool : tools) {
        EXPECT_FALSE(tool.mutating);
        EXPECT_EQ(tool.inputSchema.boolean("additionalProperties"), false);
    }
}

TEST_F(WorkspaceToolsTest, ResolvingStaysInsideTheRealRoot)
{
    // An empty expected value means the path is refused.
    struct Row {
        std::string path;
        std::optional<std::string> expected;
    };
    const std::vector<Row> rows{
        {"src/a.c", root + "/src/a.c"},
        {"", root},
        {".", root},
        {root + "/src/a.c", std::nullopt}, // relative only, even inside
        {"/etc/passwd", std::nullopt},
        {"../outside/secret.txt", std::nullopt},
        {"src/../docs/readme.md", root + "/docs/readme.md"},
        {"../app2/f", std::nullopt},
        {"linkdir/secret.txt", std::nullopt}, // through a linked folder
        {"linkdir", root + "/linkdir"},       // the link itself is inside
    };
    for (const auto &row : rows) EXPECT_EQ(WorkspaceTools::resolve(row.path, root), row.expected) << row.path;
}

TEST_F(WorkspaceToolsTest, ReadFileTable)
{
    // Exactly 200,000 bytes come back whole and without a note; one byte more is cut and gets the
    // note.
    write(base / "app" / "exact", std::string(200000, 'a'));
    write(base / "app" / "over", std::string(200001, 'b'));
    // "é" is two bytes; it starts at byte 199,999 and so straddles the cut.
    write(base / "app" / "split", std::string(199999, 'c') + "\xc3\xa9" + "tail");
    // In UTF-8, 0xe9 opens a three-byte character, but a newline follows. The file is therefore
    // refused, unlike the split one, where only the cut breaks the character.
    write(base / "app" / "latin1", "caf\xe9\n");
    struct Row {
        JSONValue input;
        WorkspaceToolResult expected;
    };
    const std::string note = "\n\u2026 [truncated at 200000 bytes]";
    // A missing, non-string or outside path gives one shared message. An empty path resolves to
    // the root, which is a folder, so it fails later, with nothing after the colon. The linkfile
    // row is refused although its target lies inside the workspace.
    const std::vector<Row> rows{
        {input({{"path", "src/b.txt"}}), {"hello\n", false}},
        {input({}), {"Missing or out-of-workspace `path`.", true}},
        {input({{"path", 3}}), {"Missing or out-of-workspace `path`.", true}},
        {JSONValue("src/b.txt"), {"Missing or out-of-workspace `path`.", true}},
        {input({{"path", "../app2/f"}}), {"Missing or out-of-workspace `path`.", true}},
        {input({{"path", "linkdir/secret.txt"}}), {"Missing or out-of-workspace `path`.", true}},
        {input({{"path", ""}}), {"Not a readable file: ", true}},
        {input({{"path", "."}}), {"Not a readable file: .", true}},
        {input({{"path", "linkfile"}}), {"Not a readable file: linkfile", true}},
        {input({{"path", "fifo"}}), {"Not a readable file: fifo", true}},
        {input({{"path", "missing"}}), {"Not a readable file: missing", true}},
        {input({{"path", "exact"}}), {std::string(200000, 'a'), false}},
        {input({{"path", "over"}}), {std::string(200000, 'b') + note, false}},
        {input({{"path", "split"}}), {std::string(199999, 'c') + note, false}},
        {input({{"path", "latin1"}}), {"latin1 is not UTF-8 text.", true}},
    };
    for (const auto &row : rows) {
        const auto result = WorkspaceTools::readFile(row.input, root);
        EXPECT_EQ(result.isError, row.expected.isError) << row.input;
        // A plain truth check keeps a failure from printing 200,000 bytes; the first 200 are
        // enough to tell the rows apart.
        EXPECT_TRUE(result.text == row.expected.text) << row.input << " gave " << result.text.substr(0, 200);
    }
}

TEST_F(WorkspaceToolsTest, ListDirectoryTable)
{
    write(base / "app" / "odd" / "ok.txt", "");
    write(base / "app" / "odd" / "bad\xff.txt", "");
    // Names come sorted, with a slash after real folders but not after links, and .hidden is left
    // out. Resolving accepts linkdir itself, yet listing it is refused, since that would show what
    // lies outside.
    const std::vector<std::pair<JSONValue, WorkspaceToolResult>> rows{
        {input({}), {"docs/\nempty/\nfifo\nlinkdir\nlinkfile\nodd/\nsrc/", false}},
        {input({{"path", "src"}}), {"a.c\nb.txt", false}},
        {input({{"path", "empty"}}), {"(empty)", false}},
        {input({{"path", "src/a.c"}}), {"Not a directory: src/a.c", true}},
        {input({{"path", "../app2"}}), {"Out-of-workspace `path`.", true}},
        {input({{"path", "linkdir"}}), {"Out-of-workspace `path`.", true}},
        {input({{"path", "odd"}}), {"bad\uFFFD.txt\nok.txt", false}},
    };
    for (const auto &[in, expected] : rows) EXPECT_EQ(WorkspaceTools::listDirectory(in, root), expected) << in;
}

TEST_F(WorkspaceToolsTest, GrepRunsRealRipgrep)
{
    const auto rg = ripgrepExecutable();
    ASSERT_TRUE(rg) << "rg is not installed";
    // A match whose text itself names the root: only the file name loses it.
    write(base / "app" / "src" / "paths.txt", "see " + root + "/src/a.c for Main\n");
    write(base / "app" / "bad\xff" / "n.txt", "Main here\n");

    const auto mainMatches = WorkspaceTools::grep(input({{"pattern", "Main"}}), root);
    EXPECT_FALSE(mainMatches.isError);
    EXPECT_NE(mainMatches.text.find("src/a.c:12:int Main = 1;"), std::string::npos) << mainMatches.text;
    EXPECT_NE(mainMatches.text.find("src/paths.txt:1:see " + root + "/src/a.c for Main"), std::string::npos)
        << mainMatches.text;
    EXPECT_NE(mainMatches.text.find("bad\uFFFD/n.txt:1:Main here"), std::string::npos) << mainMatches.text;
    EXPECT_EQ(mainMatches.text.find("outside"), std::string::npos) << "links are not followed";
    EXPECT_EQ(mainMatches.text.find(".hidden"), std::string::npos);

    // The path narrows the search, but the printed names stay relative to the root, not to docs.
    const auto smartCase = WorkspaceTools::grep(input({{"pattern", "main"}, {"path", "docs"}}), root);
    EXPECT_EQ(smartCase.text, "docs/readme.md:1:main text\n");

    // A user's ripgrep configuration would change what is printed.
    write(base / "ripgreprc", "--invert-match\n--no-line-number\n");
    ::setenv("RIPGREP_CONFIG_PATH", (base / "ripgreprc").c_str(), 1);
    // The file's only line matches, so inverting would drop it, and the other option would remove
    // the "1:". The same text as before shows that neither was applied.
    const auto configured = WorkspaceTools::grep(input({{"pattern", "main"}, {"path", "docs"}}), root);
    ::unsetenv("RIPGREP_CONFIG_PATH");
    EXPECT_EQ(configured.text, "docs/readme.md:1:main text\n");

    // "sibling" stands only in app2 and "hello" in src/b.txt, so the answer tells which folder was
    // searched. linkfile leads to the same text and adds no second match.
    const auto outside = WorkspaceTools::grep(input({{"pattern", "sibling|hello"}, {"path", "../app2"}}), root);
    EXPECT_EQ(outside.text, "src/b.txt:1:hello\n") << "a path outside means the whole workspace";
    // A missing path inside the root is an error; only one outside falls back to the whole
    // workspace.
    EXPECT_EQ(WorkspaceTools::grep(input({{"pattern", "main"}, {"path", "no/such/folder"}}), root),
              (WorkspaceToolResult{"No such file or folder: no/such/folder", true}));
    // The word does stand in the file behind the link, so no match means that even a link named as
    // the path is not searched through.
    const auto linked = WorkspaceTools::grep(input({{"pattern", "outside"}, {"path", "linkdir"}}), root);
    EXPECT_EQ(linked.text, "No matches.");

    const auto dashed = WorkspaceTools::grep(input({{"pattern", "--version"}}), root);
    EXPECT_EQ(dashed, (WorkspaceToolResult{"No matches.", false})) << "a pattern is never an option";

    // An unclosed group is a regex syntax error. Searching backwards from position 0 tests for a
    // prefix, leaving the rest of the message open.
    const auto bad = WorkspaceTools::grep(input({{"pattern", "("}}), root);
    EXPECT_TRUE(bad.isError);
    EXPECT_EQ(bad.text.rfind("ripgrep failed: ", 0), 0u) << bad.text;

    EXPECT_EQ(WorkspaceTools::grep(input({{"pattern", ""}}), root), (WorkspaceToolResult{"Missing `pattern`.", true}));
    // The pattern is checked before the executable, so the unusable path does not show here; with
    // a pattern, the next check gets the other message.
    EXPECT_EQ(WorkspaceTools::grep(input({}), root, std::string("/nonexistent/rg")),
              (WorkspaceToolResult{"Missing `pattern`.", true}));
    EXPECT_EQ(WorkspaceTools::grep(input({{"pattern", "x"}}), root, std::string("/nonexistent/rg")),
              (WorkspaceToolResult{"ripgrep is unavailable.", true}));
}

TEST_F(WorkspaceToolsTest, GrepCapsOutputAndTime)
{
    const auto rg = ripgrepExecutable();
    ASSERT_TRUE(rg) << "rg is not installed";
    // 150 files of 200 long matching lines: far more than the cap.
    for (int file = 0; file < 150; ++file) {
        std::string text;
        // Each line is 75 bytes, so a file holds 15,000 and all 150 hold 2,250,000, before names
        // and line numbers. The two-byte characters give the cut a chance to fall inside one.
        for (int line = 0; line < 200; ++line) text += "needle \u00e9\u00e9\u00e9 " + std::string(60, 'z') + "\n";
        write(base / "app" / "many" / ("f" + std::to_string(file) + ".txt"), text);
    }
    const auto capped = WorkspaceTools::grep(input({{"pattern", "needle"}}), root);
    EXPECT_FALSE(capped.isError);
    EXPECT_LE(capped.text.size(), WorkspaceTools::outputCap);
    // The cap counts ripgrep's bytes, before the root is taken off each name.
    EXPECT_GT(capped.text.size(), WorkspaceTools::outputCap / 2);
    EXPECT_EQ(capped.text.find("\uFFFD"), std::string::npos) << "no character cut in two";

    // A stand-in that never ends is stopped at the time-out.
    const fs::path slow = base / "slow-rg";
    // The exec replaces the shell with sleep, so stopping the started process leaves no child
    // behind that still holds its output open.
    write(slow, "#!/bin/sh\nexec sleep 30\n");
    fs::permissions(slow, fs::perms::owner_all);
    const auto timedOut = WorkspaceTools::grep(input({{"pattern", "x"}}), root, slow.string(), std::chrono::milliseconds(300));
    EXPECT_TRUE(timedOut.isError);
    EXPECT_EQ(timedOut.text.rfind("ripgrep timed out", 0), 0u) << timedOut.text;
}

// The result is a byte count, not a character count. An unfinished character at the end is dropped
// from its first byte on: "a" with three bytes of a four-byte character gives 1, and with the
// fourth byte all 5 count.
TEST(WorkspaceToolsCutTest, WholeCharacterPrefix)
{
    EXPECT_EQ(WorkspaceTools::wholeCharacterPrefix("abc"), 3u);
    EXPECT_EQ(WorkspaceTools::wholeCharacterPrefix("ab\xc3"), 2u);
    EXPECT_EQ(WorkspaceTools::wholeCharacterPrefix("ab\xc3\xa9"), 4u);
    EXPECT_EQ(WorkspaceTools::wholeCharacterPrefix("a\xf0\x9f\x98"), 1u);
    EXPECT_EQ(WorkspaceTools::wholeCharacterPrefix("a\xf0\x9f\x98\x80"), 5u);
    EXPECT_EQ(WorkspaceTools::wholeCharacterPrefix(""), 0u);
}

TEST_F(WorkspaceToolsTest, AnswersOnTheMainThread)
{
    std::optional<WorkspaceToolResult> listed, read;
    // The callback has already run when this call returns, so the result can be checked without
    // the event loop.
    WorkspaceTools::runOnMainThread("list_directory", input({{"path", "src"}}), root, [&](WorkspaceToolResult r) { listed = r; });
    EXPECT_EQ(listed, (WorkspaceToolResult{"a.c\nb.txt", false})) << "answered at once";
    WorkspaceTools::runOnMainThread("read_file", input({{"path", "src/b.txt"}}), root, [&](WorkspaceToolResult r) {
        EXPECT_TRUE(isMainThread());
        read = r;
    });
    QElapsedTimer clock;
    // The file's answer arrives through the main thread's event loop, which this test occupies, so
    // it must process events itself. The ten-second limit turns a lost answer into a failure
    // instead of a hang.
    clock.start();
    while (!read && clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // An optional that is still empty equals no result, so running out of time fails here too.
    EXPECT_EQ(read, (WorkspaceToolResult{"hello\n", false}));
}
