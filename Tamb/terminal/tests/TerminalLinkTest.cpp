/*
 * Checks how text in a terminal becomes something to open, stage by stage. A column in a line
 * yields a token, the token splits into a path with an optional line and column, and resolve turns
 * it into a Target: a File, a Directory or a Web address. Hyperlinks set by a program take another
 * way in, hyperlinkTarget, which also reads a location from the URL's fragment. The last stage
 * opens a Target through a TerminalWorkspace, replaced here by a class that records the calls.
 * Tests that resolve paths create real files first, because the answers depend on what is on disk.
 */
#include "terminal/TerminalLink.h"

#include "foundation/testing/TestEnvironment.h"
#include "terminal/TerminalWorkspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace tamb {
namespace {

using namespace TerminalLink;

struct TokenCase {
    const char *line;
    const char *at; // the token is looked up at the first character of this text in the line
    // Empty when no token is expected at that column.
    std::optional<std::string> expected;
};

TEST(TerminalLinkTest, FindsTheTokenAroundAColumn)
{
    const std::vector<TokenCase> cases = {
        {"see (src/main.c:10) for details", "src/", "src/main.c:10"},
        {"call func(x) now", "func", "func(x)"},
        {"call (x) now", "x)", "x"},
        {"open 'my file.txt' please", "file", "my file.txt"},
        {"open 'my file.txt' please", "'my", "my"},
        {"it's in \"a b.txt\" here", "b.txt", "b.txt"},
        {"build/out.o:12: error", "out", "build/out.o:12"},
        {"a  b", "  b", std::nullopt},
        {"(((", "(((", std::nullopt},
    };
    for (const auto &c : cases) {
        const std::string line = c.line;
        // A byte offset can serve as the column because these lines are plain ASCII. In "open 'my
        // file.txt' please" the text "file" starts at 9, inside the quotes, so the whole quoted
        // name is expected; "'my" starts at 5, on the quote itself, and gives just "my".
        const int column = int(line.find(c.at));
        const auto found = token(line, column);
        EXPECT_EQ(found ? std::optional(found->text) : std::nullopt, c.expected) << c.line << " at " << c.at;
    }
    // Column 3 is one past the end of "abc", whose columns run from 0 to 2.
    EXPECT_FALSE(token("abc", 3));
    // The é takes two bytes, so "src" begins at byte 3 but at column 2; column 3 is its "r".
    EXPECT_EQ(token("é src/x.ts", 3)->start, 2); // columns count characters, not bytes
}

TEST(TerminalLinkTest, ParsesLocations)
{
    const std::vector<std::pair<std::string, Location>> cases = {
        {"src/app.ts:12:5", {"src/app.ts", 12, 5}},
        {"Makefile:7", {"Makefile", 7, std::nullopt}},
        {"a:b:3", {"a:b", 3, std::nullopt}},
        {"notes.txt:0", {"notes.txt:0", std::nullopt, std::nullopt}},
        {"Program.cs(42,7)", {"Program.cs", 42, 7}},
        {"call(x)", {"call(x)", std::nullopt, std::nullopt}},
    };
    for (const auto &[text, expected] : cases) EXPECT_EQ(parseLocation(text), expected) << text;
}

TEST(TerminalLinkTest, ResolvesAgainstTheWorkingFolderAndTheWorkspace)
{
    namespace fs = std::filesystem;
    const std::string root = testing::makeTemporaryFolder("links");
    fs::create_directories(root + "/work/src");
    fs::create_directories(root + "/space/lib");
    // x.ts exists only under work and y.ts only under space, so the path in an answer shows which
    // folder it was found in.
    std::ofstream(root + "/work/src/x.ts") << "x";
    std::ofstream(root + "/space/lib/y.ts") << "y";
    const std::string work = root + "/work", space = root + "/space";

    EXPECT_EQ(resolve("src/x.ts:3:2", work, space), Target(File{work + "/src/x.ts", 3, 2}));
    // There is no folder "a" under work: the first part is dropped and the rest is found, which
    // suits the a/ prefix in git diffs.
    EXPECT_EQ(resolve("a/src/x.ts", work, space), Target(File{work + "/src/x.ts", std::nullopt, std::nullopt}));
    EXPECT_EQ(resolve("lib/y.ts", work, space), Target(File{space + "/lib/y.ts", std::nullopt, std::nullopt}));
    EXPECT_EQ(resolve("src", work, space), Target(Directory{work + "/src"}));
    // The scheme matches in upper case too, and the URL is kept as it was written.
    EXPECT_EQ(resolve("HTTPS://example.com/a", work, space), Target(Web{"HTTPS://example.com/a"}));
    EXPECT_EQ(resolve("mailto:someone@example.com", work, space), Target(Web{"mailto:someone@example.com"}));
    // A file URL carries an absolute path, so neither folder is needed.
    EXPECT_EQ(resolve("file://" + work + "/src/x.ts", std::nullopt, std::nullopt),
              Target(File{work + "/src/x.ts", std::nullopt, std::nullopt}));
    EXPECT_FALSE(resolve("file://" + work + "/missing", std::nullopt, std::nullopt));
    EXPECT_FALSE(resolve("missing.txt:4", work, space));

    EXPECT_EQ(hyperlinkTarget("file://localhost" + work + "/src/x.ts#L12"), Target(File{work + "/src/x.ts", 12, std::nullopt}));
    // gone.txt does not exist, yet a hyperlink to it still gives a File, where resolve gives
    // nothing for a missing path.
    EXPECT_EQ(hyperlinkTarget("file://" + work + "/gone.txt#12,5"), Target(File{work + "/gone.txt", 12, 5}));
    EXPECT_EQ(hyperlinkTarget("file://" + work), Target(Directory{work}));
    EXPECT_EQ(hyperlinkTarget("https://example.com"), Target(Web{"https://example.com"}));
    // Other handlers are never launched from a terminal's hyperlinks.
    EXPECT_FALSE(hyperlinkTarget("ssh://host"));
    EXPECT_FALSE(hyperlinkTarget("javascript:alert(1)"));
    EXPECT_FALSE(hyperlinkTarget("no scheme"));
}

// A file URL names a file of this machine only with no host, "localhost"
// or this machine's own name (in any case); one naming another host (a
// program over ssh, or one that wants a click to open a local file under a
// harmless-looking name) names no file here, as a detected link or as a
// hyperlink.
TEST(TerminalLinkTest, AFileURLOpensALocalFileOnlyWhenItNamesThisMachine)
{
    namespace fs = std::filesystem;
    const std::string work = testing::makeTemporaryFolder("link-hosts");
    std::ofstream(work + "/a.txt") << "a";
    // gethostname need not terminate a name it cuts short; the zeroed array and the size less one
    // keep a zero byte at the end.
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    const std::string host = name;
    std::string upperHost = host;
    // std::toupper is undefined for negative values, hence the unsigned char parameter.
    std::transform(upperHost.begin(), upperHost.end(), upperHost.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // The rows use "otherhost" as a foreign name, which would be wrong on a machine called that.
    ASSERT_NE(host, "otherhost");
    struct Row {
        std::string link;
        bool local;
    };
    // The host must match as a whole: "localhost.example.com" merely begins with an accepted name
    // and is refused. An empty user part before "@localhost" is refused as well.
    const std::vector<Row> rows = {
        {"file://" + work + "/a.txt", true},
        {"file:" + work + "/a.txt", true},
        {"file://localhost" + work + "/a.txt", true},
        {"FILE://LocalHost" + work + "/a.txt", true},
        {"file://" + host + work + "/a.txt", true},
        {"file://" + upperHost + work + "/a.txt", true},
        {"file://otherhost/etc/passwd", false},
        {"file://otherhost" + work + "/a.txt", false},
        {"file://localhost.example.com" + work + "/a.txt", false},
        {"file://" + host + ".example.com" + work + "/a.txt", false},
        {"file://otherhost", false},
        {"file://@localhost" + work + "/a.txt", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.link);
        const std::optional<Target> detected = resolve(row.link, work, work);
        const std::optional<Target> marked = hyperlinkTarget(row.link + "#L3");
        if (row.local) {
            EXPECT_EQ(detected, Target(File{work + "/a.txt", std::nullopt, std::nullopt}));
            EXPECT_EQ(marked, Target(File{work + "/a.txt", 3, std::nullopt}));
        } else {
            EXPECT_FALSE(detected);
            EXPECT_FALSE(marked);
        }
    }
}

TEST(TerminalLinkTest, FragmentLocations)
{
    using Pair = std::pair<std::optional<int>, std::optional<int>>;
    EXPECT_EQ(fragmentLocation("L12"), Pair(12, std::nullopt));
    EXPECT_EQ(fragmentLocation("12"), Pair(12, std::nullopt));
    EXPECT_EQ(fragmentLocation("L12:5"), Pair(12, 5));
    EXPECT_EQ(fragmentLocation("12,5"), Pair(12, 5));
    EXPECT_EQ(fragmentLocation("L0"), Pair());
    EXPECT_EQ(fragmentLocation(""), Pair());
}

// Turns the calls that open() makes into strings, so that a test can compare their order and
// arguments in one step. The queries return fixed answers, apart from the active document's path,
// which the test sets.
class RecordingWorkspace : public TerminalWorkspace {
public:
    std::optional<std::string> workspaceFolder() const override { return std::nullopt; }
    std::map<std::string, std::string> childProcessEnvironment(const TerminalSession &) const override { return {}; }
    bool isTerminalShowing(const TerminalSession &) const override { return false; }
    void showWarning(const std::string &message, const std::string &, const std::optional<std::string> &) override
    {
        calls.push_back("warning " + message);
    }
    void openWebURL(const std::string &url) override { calls.push_back("web " + url); }
    void revealInSidebar(const std::string &path) override { calls.push_back("sidebar " + path); }
    void openListedFile(const std::string &path) override { calls.push_back("open " + path); }
    // Returning the path unchanged lets made-up paths such as /p/a.c be compared without touching
    // the disk.
    std::string canonicalPath(const std::string &path) const override { return path; }
    std::optional<std::string> activeDocumentSourcePath() const override { return active; }
    void revealInActiveDocument(int line, int column) override
    {
        calls.push_back("reveal " + std::to_string(line) + ":" + std::to_string(column));
    }
    void openAndReveal(const std::string &path, int line, int column) override
    {
        calls.push_back("openAndReveal " + path + " " + std::to_string(line) + ":" + std::to_string(column));
    }
    std::optional<std::string> active;
    std::vector<std::string> calls;
};

TEST(TerminalLinkTest, OpensEachKindOfTarget)
{
    RecordingWorkspace workspace;
    workspace.active = "/p/a.c";
    // The file is already the active document, so it is revealed in place rather than opened; a
    // missing column becomes 0.
    open(File{"/p/a.c", 42, std::nullopt}, workspace);
    open(File{"/p/b.c", 3, 7}, workspace);
    open(File{"/p/b.c", std::nullopt, std::nullopt}, workspace);
    open(Directory{"/p"}, workspace);
    open(Web{"https://x"}, workspace);
    EXPECT_EQ(workspace.calls, (std::vector<std::string>{"reveal 42:0", "openAndReveal /p/b.c 3:6", "open /p/b.c", "sidebar /p",
                                                         "web https://x"}));
}

} // namespace
} // namespace tamb
