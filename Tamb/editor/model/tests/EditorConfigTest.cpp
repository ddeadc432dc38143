/*
 * Checks EditorConfig support from the bottom up: glob patterns against paths, property values
 * parsed from pairs, the text rewritten on save, and lookups over a real folder tree. The first
 * three need no files. The tree tests share one process-wide store that caches what it read, so
 * their fixture empties both the store and the folder around each test, and a test that rewrites a
 * file may have to clear the store before it looks again.
 */
#include "editor/model/EditorConfig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

namespace tamb {
namespace {

namespace fs = std::filesystem;

struct GlobRow {
    const char *pattern;
    const char *subject;
    bool matches;
};

class GlobMatching : public ::testing::TestWithParam<GlobRow> {};

TEST_P(GlobMatching, MatchesAsAnEditorConfigGlob)
{
    const GlobRow row = GetParam();
    EXPECT_EQ(EditorConfigGlob::compile(row.pattern).matches(row.subject), row.matches)
        << row.pattern << " vs " << row.subject;
}

INSTANTIATE_TEST_SUITE_P(Rows, GlobMatching,
                         ::testing::Values(GlobRow{"*.py", "a.py", true}, GlobRow{"*.py", "a.pyc", false},
                                           GlobRow{"src/*.py", "src/a.py", true},
                                           GlobRow{"src/*.py", "src/x/a.py", false},
                                           GlobRow{"/src/*.py", "src/a.py", true},
                                           GlobRow{"**/test/*.js", "test/a.js", true},
                                           GlobRow{"**/test/*.js", "x/y/test/a.js", true},
                                           GlobRow{"{a,b}.txt", "a.txt", true}, GlobRow{"{a,b}.txt", "b.txt", true},
                                           GlobRow{"{a,b}.txt", "c.txt", false},
                                           GlobRow{"file{1..3}.txt", "file2.txt", true},
                                           GlobRow{"file{3..1}.txt", "file3.txt", true},
                                           GlobRow{"file{1..3}.txt", "file4.txt", false},
                                           GlobRow{"file{0..5000}.txt", "file-12.txt", true},
                                           GlobRow{"[!ab].c", "x.c", true}, GlobRow{"[!ab].c", "a.c", false},
                                           GlobRow{"a?c", "abc", true}, GlobRow{"a?c", "a/c", false},
                                           GlobRow{"a.(c", "a.(c", true}, GlobRow{"[abc", "[abc", true},
                                           GlobRow{"{a,b", "{a,b", true}, GlobRow{"a\\*", "a*", true},
                                           GlobRow{"a\\*", "ab", false}, GlobRow{"{a,{b,c}}.md", "c.md", true}));

TEST(EditorConfigGlob, APathologicalPatternFailsQuicklyInsteadOfStalling)
{
    // The subject has no b, so the match has to fail, and a matcher that tries every split of 4000
    // letters among the thirteen ** would not finish. The five seconds are a generous ceiling for
    // slow machines, not a target.
    const auto glob = EditorConfigGlob::compile("**a**a**a**a**a**a**a**a**a**a**a**a**b");
    const std::string subject(4000, 'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(glob.matches(subject));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(EditorConfigProperties, ValuesParseByTheirRules)
{
    // A value that does not parse is not handled alike for each key: "tab" and "off" leave their
    // number unset, while "yes" reads as false. Letter case does not matter, as TRUE shows.
    auto p = EditorConfigProperties::fromPairs({{"indent_size", "tab"}, {"tab_width", "8"}, {"trim_trailing_whitespace", "yes"},
                                                {"insert_final_newline", "TRUE"}, {"max_line_length", "off"}});
    EXPECT_FALSE(p.indentSize);
    EXPECT_EQ(p.tabWidth, 8);
    EXPECT_EQ(p.trimTrailingWhitespace, false);
    EXPECT_EQ(p.insertFinalNewline, true);
    EXPECT_FALSE(p.maxLineLength);
    // With no indent_size the width comes from tab_width, 8, rather than from the caller's 4, and
    // the caller's tab flag is passed through.
    EXPECT_EQ(p.indentUnit(true, 4), std::make_pair(true, 8));
    EXPECT_EQ(p.indentUnit(false, 2), std::make_pair(false, 8));
    // Zero is refused as an indent size, yet a negative line length is kept as given.
    EXPECT_FALSE(EditorConfigProperties::fromPairs({{"indent_size", "0"}}).indentSize);
    EXPECT_EQ(EditorConfigProperties::fromPairs({{"max_line_length", "-3"}}).maxLineLength, -3);
    auto spaces = EditorConfigProperties::fromPairs({{"indent_size", "2"}});
    // An indent_size without an indent_style still decides for spaces: the caller's true becomes
    // false, and 2 replaces its 4.
    EXPECT_EQ(spaces.indentUnit(true, 4), std::make_pair(false, 2));
}

TEST(EditorConfigProperties, SaveRewritesBlanksFinalNewlineAndLineEnds)
{
    EditorConfigProperties trim;
    trim.trimTrailingWhitespace = true;
    EXPECT_EQ(trim.applyOnSave("a  \nb\t"), "a\nb");
    // Only blanks at the end of a line go; those between a and b stay, and the \r\n is not
    // mistaken for trailing blanks.
    EXPECT_EQ(trim.applyOnSave("a \t b  \r\n"), "a \t b\r\n");
    EditorConfigProperties all = trim;
    all.insertFinalNewline = true;
    all.endOfLine = EditorConfigLineEnding::CRLF;
    // All three rules at once: the blanks are cut, the missing last line end is added, and both
    // line ends come out as \r\n.
    EXPECT_EQ(all.applyOnSave("a  \nb\t"), "a\r\nb\r\n");
    EditorConfigProperties finalOnly;
    finalOnly.insertFinalNewline = true;
    EXPECT_EQ(finalOnly.applyOnSave("x\r\n"), "x\r\n");
    // With no end_of_line set, the added line end copies the one the text already uses.
    EXPECT_EQ(finalOnly.applyOnSave("x\r\ny"), "x\r\ny\r\n");
    // Empty text stays empty, so saving an empty file does not put a line in it.
    EXPECT_EQ(finalOnly.applyOnSave(""), "");
    EditorConfigProperties noFinal;
    // False is not the same as unset: it strips every line end from the end of the text, here both
    // \n and \r\n, while the default properties on the last line change nothing.
    noFinal.insertFinalNewline = false;
    EXPECT_EQ(noFinal.applyOnSave("x\n\r\n"), "x");
    EXPECT_EQ(EditorConfigProperties{}.applyOnSave("a  \n"), "a  \n");
}

// Gives each test the folders project/src/deep under a temporary root named after the process.
// Tests in one process reuse that name, so the root is removed before as well as after, and the
// shared store is cleared so that no cached answer reaches the next test.
class EditorConfigTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("tamb-editorconfig-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "project/src/deep");
        EditorConfigStore::shared().clear();
    }
    void TearDown() override
    {
        fs::remove_all(root);
        EditorConfigStore::shared().clear();
    }
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // the store can read it. Binary mode keeps the bytes exactly as given.
    void write(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }
    fs::path root;
};

TEST_F(EditorConfigTree, NearerFilesWinRootStopsTheWalkAndLaterSectionsWin)
{
    write(root / ".editorconfig", "[*]\nindent_size = 8\ntab_width = 3\n");
    // Here root = TRUE stands before the first section and counts; root = false, inside a section,
    // does not, or the walk would go on to the outer file. Of the sections matching one file, the
    // later wins key by key.
    write(root / "project/.editorconfig",
          "root = TRUE\n[*.py]\nindent_size = 4\nindent_style = space\n[src/*.py]\nindent_size = 6\n"
          "[*.py]\nmax_line_length = 100\nroot = false\n");
    // The comment and the line without an equals sign are skipped without losing the pair before
    // them.
    write(root / "project/src/.editorconfig", "; comment\n[*.py]\nindent_size = 2\nnot a pair\n");
    auto &store = EditorConfigStore::shared();
    // indent_size is 2 from src, over the 4 from project, while max_line_length, which src does
    // not set, still comes from project.
    auto deep = store.properties((root / "project/src/deep/a.py").string());
    EXPECT_EQ(deep.indentSize, 2);
    EXPECT_EQ(deep.maxLineLength, 100);
    EXPECT_FALSE(deep.tabWidth) << "the root file stops the walk";
    auto top = store.properties((root / "project/b.py").string());
    EXPECT_EQ(top.indentSize, 4);
    auto srcFile = store.properties((root / "project/src/c.py").string());
    EXPECT_EQ(srcFile.indentSize, 2);
    // Cached until cleared.
    write(root / "project/src/.editorconfig", "[*.py]\nindent_size = 5\n");
    EXPECT_EQ(store.properties((root / "project/src/c.py").string()).indentSize, 2);
    store.clear();
    EXPECT_EQ(store.properties((root / "project/src/c.py").string()).indentSize, 5);
}

// Only a regular file of sensible size holding UTF-8 is read; anything else
// named .editorconfig counts as absent, and a FIFO never holds the caller.
TEST_F(EditorConfigTree, OnlyASmallRegularUtf8FileIsRead)
{
    write(root / ".editorconfig", "[*]\nindent_size = 3\n");
    auto &store = EditorConfigStore::shared();
    ASSERT_EQ(::mkfifo((root / "project/.editorconfig").c_str(), 0600), 0);
    // Runs on another thread so that a read stuck on the FIFO shows up as a timeout here instead
    // of hanging the whole test run.
    auto read = std::async(std::launch::async, [&] { return store.resolve((root / "project/a.txt").string()); });
    // The future from std::async waits for its thread when destroyed, so leaving while the reader
    // is still blocked would hang. Opening the write end lets a blocked open return, and closing
    // it gives the reader end of file.
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Let the reader go before failing.
        const int writer = ::open((root / "project/.editorconfig").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
        FAIL() << "reading a FIFO named .editorconfig waited for a writer";
    }
    EXPECT_EQ(read.get().indentSize, 3) << "the FIFO is passed over, the folder above still counts";

    fs::remove(root / "project/.editorconfig");
    // The byte E9 opens a multi-byte UTF-8 sequence, but a line break follows it, so the file is
    // invalid even though its settings come first and are plain ASCII.
    write(root / "project/.editorconfig", "[*]\nindent_size = 4\n# caf\xE9\n");
    EXPECT_EQ(store.resolve((root / "project/b.txt").string()).indentSize, 3) << "not UTF-8: absent";
    store.clear();
    // The padding is 2 MiB of comment, so nothing but the size can be the reason for passing the
    // file over; the same settings without it count at the end.
    write(root / "project/.editorconfig", "[*]\nindent_size = 4\n" + std::string(2 << 20, '#'));
    EXPECT_EQ(store.resolve((root / "project/c.txt").string()).indentSize, 3) << "too large: absent";
    store.clear();
    write(root / "project/.editorconfig", "[*]\nindent_size = 4\n");
    EXPECT_EQ(store.resolve((root / "project/d.txt").string()).indentSize, 4);
}

TEST_F(EditorConfigTree, RelativePathSectionsMatchFromTheirOwnFolder)
{
    write(root / "project/.editorconfig", "root=true\n[src/*.py]\nindent_size = 6\n[{a,b}.txt]\ninsert_final_newline=true\n");
    auto &store = EditorConfigStore::shared();
    EXPECT_EQ(store.properties((root / "project/src/a.py").string()).indentSize, 6);
    EXPECT_FALSE(store.properties((root / "project/src/deep/a.py").string()).indentSize);
    EXPECT_EQ(store.properties((root / "project/src/deep/b.txt").string()).insertFinalNewline, true);
    EXPECT_FALSE(store.properties((root / "project/c.txt").string()).insertFinalNewline);
}

} // namespace
} // namespace tamb
