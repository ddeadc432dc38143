/*
 * Tests ignore-file matching from the bottom up: single wildcards, then pattern lines, then the
 * lines of one file, then chains of files gathered from the root down to a folder. The widest test
 * asks both IgnoreChain and `git check-ignore` about every path of a shared fixture and compares
 * the two sets. The tests that edit or delete ignore files work in temporary folders of their own,
 * so the shared fixture stays as it was built.
 */
#include "git/IgnoreRules.h"

#include "GitTestSupport.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>

namespace tamb {
namespace {

namespace fs = std::filesystem;

TEST(IgnoreRules, WildcardMatching)
{
    struct Row {
        const char *pattern;
        const char *text;
        bool matches;
    };
    const std::vector<Row> rows{
        {"foo", "foo", true},         {"foo", "Foo", false},          {"f*o", "fabco", true},
        {"f*o", "fa/o", false},       {"a?c", "abc", true},           {"a?c", "a/c", false},
        {"*.[oa]", "x.o", true},      {"*.[oa]", "x.c", false},       {"*.[!oa]", "x.c", true},
        {"*.[^oa]", "x.o", false},    {"[a-c]x", "bx", true},         {"[a-c]x", "dx", false},
        {"[[:digit:]]*", "7up", true}, {"[[:digit:]]*", "up", false}, {"[]]", "]", true},
        {"[a-]", "-", true},          {"\\*", "*", true},             {"\\*", "x", false},
        {"a**b", "axxb", true},       {"a**b", "a/b", false},         {"**/x", "x", true},
        {"**/x", "a/b/x", true},      {"a/**", "a/b/c", true},        {"a/**", "a", false},
        {"a/**/b", "a/b", true},      {"a/**/b", "a/x/y/b", true},    {"a/**/b", "ab", false},
        {"a/*/b", "a/x/b", true},     {"a/*/b", "a/x/y/b", false},    {"[", "[", false},
        {"x\\", "x", false},          {"[[:nope:]]", "a", false},     {"a[[:alpha:]", "aq", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(wildcardMatches(row.pattern, row.text), row.matches) << row.pattern << " ~ " << row.text;

    // Backtracking stays bounded on a hostile pattern.
    const std::string text(4000, 'a');
    // One clock covers all the costly patterns below, so the limit at the end is for their sum.
    const auto started = std::chrono::steady_clock::now();
    // The text holds no "b", so the match can fail only after the stars have given up every way of
    // sharing out the 4000 letters.
    EXPECT_FALSE(wildcardMatches("*a*a*a*a*a*a*a*a*a*a*a*b", text));
    EXPECT_FALSE(wildcardMatches("**/*a*a*a*a*a*a*a*b", text + "/" + text));
    // Many "**/" share the folders among them every way there is.
    std::string folders;
    for (int k = 0; k < 60; ++k) folders += "a/";
    std::string doubleStars;
    for (int k = 0; k < 20; ++k) doubleStars += "**/";
    EXPECT_FALSE(wildcardMatches(doubleStars + "b", folders + "c"));
    EXPECT_TRUE(wildcardMatches(doubleStars + "b", folders + "b"));
    EXPECT_FALSE(wildcardMatches(doubleStars + "a*/b", folders + "c"));
    // Runs of stars that are one star between "**/" that cross folders,
    // matched against their own text: each run tries every place, and
    // each place every way after it (50 s for six runs, once).
    std::string runs;
    for (int k = 0; k < 6; ++k) runs += "**+**/**/**/****/**/**/**/x";
    EXPECT_FALSE(wildcardMatches(runs, runs + "y"));
    // The same pattern must still match its own text, so the bound is not bought by giving up
    // early.
    EXPECT_TRUE(wildcardMatches(runs, runs));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

TEST(IgnoreRules, PatternLines)
{
    // Blank lines, comments and lines with nothing left after their "!" or "/" give no pattern at
    // all, rather than one that matches nothing.
    EXPECT_EQ(IgnorePattern::make(""), std::nullopt);
    EXPECT_EQ(IgnorePattern::make("   \r"), std::nullopt);
    EXPECT_EQ(IgnorePattern::make("# comment"), std::nullopt);
    EXPECT_EQ(IgnorePattern::make("!"), std::nullopt);
    EXPECT_EQ(IgnorePattern::make("/"), std::nullopt);

    // The blanks and the CR go first, then "!" sets negated and the last "/" sets directoryOnly.
    // What is left, "build", has no slash, so it is compared with the name alone at any depth.
    auto pattern = IgnorePattern::make("!build/  \r");
    ASSERT_TRUE(pattern);
    EXPECT_TRUE(pattern->negated);
    EXPECT_TRUE(pattern->directoryOnly);
    EXPECT_TRUE(pattern->matchesName);
    EXPECT_EQ(pattern->glob, "build");
    EXPECT_EQ(pattern->literal, "build");

    // The leading slash ties the pattern to the ignore file's folder: the same path under "other"
    // does not match, and the star does not reach into "sub".
    pattern = IgnorePattern::make("/doc/*.txt");
    ASSERT_TRUE(pattern);
    EXPECT_FALSE(pattern->matchesName);
    EXPECT_TRUE(pattern->matches("doc/x.txt"));
    EXPECT_FALSE(pattern->matches("doc/sub/x.txt"));
    EXPECT_FALSE(pattern->matches("other/doc/x.txt"));
    EXPECT_EQ(pattern->literal, "doc/");

    // A backslash keeps the trailing blank, which then belongs to the name.
    pattern = IgnorePattern::make("name\\ ");
    ASSERT_TRUE(pattern);
    EXPECT_TRUE(pattern->matches("dir/name "));
    EXPECT_FALSE(pattern->matches("name"));

    // The literal is the longest fixed piece of the pattern: "bcd" beats "a/" with 3 characters to
    // 2, and "ab/" beats "cd" likewise. A pattern of wildcards alone has none.
    EXPECT_EQ(IgnorePattern::make("**/cache")->literal, "cache");
    EXPECT_EQ(IgnorePattern::make("a/**/bcd")->literal, "bcd");
    EXPECT_EQ(IgnorePattern::make("ab/**/cd")->literal, "ab/");
    EXPECT_EQ(IgnorePattern::make("*.[oa]")->literal, ".");
    EXPECT_EQ(IgnorePattern::make("*")->literal, std::nullopt);
    EXPECT_TRUE(IgnorePattern::make("\\#hash")->matches("#hash"));
    EXPECT_FALSE(IgnorePattern::make("\\!bang")->negated);
}

TEST(IgnoreRules, LastMatchingLineWinsWithinAFile)
{
    std::vector<IgnorePattern> patterns;
    // Each of these lines yields a pattern, which the dereference relies on.
    for (const char *line : {"*.log", "!keep.log", "build/"}) patterns.push_back(*IgnorePattern::make(line));
    using D = IgnoreFile::Decision;
    // "x/keep.log" matches both "*.log" and the later "!keep.log", and the later line decides.
    // "build" as a plain file matches no line, which gives Undecided and not NotIgnored: no line
    // has spoken for or against it.
    EXPECT_EQ(IgnoreFile::match("a.log", false, patterns), D::Ignored);
    EXPECT_EQ(IgnoreFile::match("x/keep.log", false, patterns), D::NotIgnored);
    EXPECT_EQ(IgnoreFile::match("build", true, patterns), D::Ignored);
    EXPECT_EQ(IgnoreFile::match("build", false, patterns), D::Undecided);
    EXPECT_EQ(IgnoreFile::match("caf\xC3\xA9.log", false, patterns), D::Ignored);
}

// Lists every file and folder below `root` as sorted relative paths, leaving out .git.
std::vector<std::string> treePaths(const std::string &root)
{
    std::vector<std::string> paths;
    for (auto entry = fs::recursive_directory_iterator(root); entry != fs::recursive_directory_iterator(); ++entry) {
        if (entry->path().filename() == ".git") {
            // Skipping the entry alone would still walk into the folder and list git's own files.
            entry.disable_recursion_pending();
            continue;
        }
        paths.push_back(entry->path().lexically_relative(root).string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Every file and folder of a tree with nested ignore files, asked of our
// rules and of `git check-ignore`: the answers agree.
TEST(IgnoreRules, AgreesWithGitCheckIgnore)
{
    const std::string root = fs::canonical(gittest::sharedFixture("ignore") + "/repo").string();
    const std::vector<std::string> paths = treePaths(root);
    // Two empty sets would agree as well, so the fixture must have really been filled.
    ASSERT_GT(paths.size(), 40u);

    std::set<std::string> ignoredByGit;
    for (const std::string &path : paths) {
        // The user's global ignore file is switched off and --no-index has tracked files judged by
        // the patterns too. check-ignore exits with 1 when nothing is ignored, which is a normal
        // answer here, hence the final false.
        const std::string result = gittest::git(root,
                                                {"-c", "core.excludesFile=/dev/null", "check-ignore", "--no-index",
                                                 "--verbose", "--non-matching", "--", path},
                                                false);
        // "<source>:<line>:<pattern>\t<path>", with an empty source when no
        // pattern matched; a negated match means not ignored.
        const size_t tab = result.find('\t');
        ASSERT_NE(tab, std::string::npos) << result;
        const std::string how = result.substr(0, tab);
        // The pattern starts after the second colon: in ".gitignore:3:!keep.log" that colon is at
        // index 12 and index 13 holds the "!". An unmatched path starts with a colon and is sorted
        // out before that index is read.
        const size_t secondColon = how.find(':', how.find(':') + 1);
        const bool ignored = !how.starts_with(":") && how[secondColon + 1] != '!';
        if (ignored) ignoredByGit.insert(path);
    }

    std::set<std::string> ignoredByUs;
    for (const std::string &path : paths)
        if (IgnoreChain::isPathIgnored(root + "/" + path, root)) ignoredByUs.insert(path);
    EXPECT_EQ(ignoredByUs, ignoredByGit);
    // Fixed answers for a few paths, so that the fixture is known to contain both ignored and kept
    // cases.
    EXPECT_TRUE(ignoredByGit.count("sub/deeper/file.txt"));
    EXPECT_FALSE(ignoredByGit.count("sub/important.log"));
    EXPECT_FALSE(ignoredByGit.count("vendor/keep/kept.txt"));
    EXPECT_FALSE(ignoredByGit.count("mixed.case"));
}

TEST(IgnoreRules, ChainsGrowFolderByFolder)
{
    // baseDirectory is compared with this root further down, and chains hold canonical folders.
    const std::string root = fs::canonical(gittest::sharedFixture("ignore") + "/repo").string();
    const IgnoreChain top = IgnoreChain::empty().appending(".gitignore", root);
    ASSERT_EQ(top.files().size(), 1u);
    EXPECT_TRUE(top.isIgnored(root + "/a.log", false));
    EXPECT_TRUE(top.isIgnored(root + "/build", true));
    EXPECT_FALSE(top.isIgnored(root + "/build", false));
    // A path outside the chain's folder is not judged by its patterns, though the name matches
    // one.
    EXPECT_FALSE(top.isIgnored("/elsewhere/a.log", false));

    // appending returns a longer chain and leaves `top` as it was, so sibling folders can each
    // extend the same parent.
    const IgnoreChain sub = top.appending(".gitignore", root + "/sub");
    ASSERT_EQ(sub.files().size(), 2u);
    EXPECT_FALSE(sub.isIgnored(root + "/sub/important.log", false));
    EXPECT_TRUE(sub.isIgnored(root + "/sub/a.log", false));
    // A folder without an ignore file leaves the chain as it is.
    EXPECT_EQ(sub.appending(".gitignore", root + "/sub/deeper").files().size(), 2u);

    // Reached through a symbolic link: canonical paths find the files.
    const std::string links = testing::makeTemporaryFolder("links");
    fs::create_directory_symlink(root, links + "/repo");
    const IgnoreChain linked = IgnoreChain::empty().appending(".gitignore", links + "/repo");
    EXPECT_EQ(linked.files()[0].baseDirectory, root);
    EXPECT_TRUE(linked.isIgnored(root + "/a.log", false));
    // The chain compares paths as text with its canonical folder, so the spelling through the link
    // is outside it. isPathIgnored accepts that spelling, as the next check shows.
    EXPECT_FALSE(linked.isIgnored(links + "/repo/a.log", false));
    EXPECT_TRUE(IgnoreChain::isPathIgnored(links + "/repo/sub/deeper/file.txt", links + "/repo"));

    EXPECT_FALSE(IgnoreChain::isPathIgnored("/elsewhere/a.log", root));
}

TEST(IgnoreRules, ExtraRootFilesComeFirst)
{
    const std::string root = testing::makeTemporaryFolder("prettier");
    fs::create_directories(root + "/src");
    // None of the files asked about is created, nor is the "generated" folder: the answers come
    // from the paths alone. "generated/x.js" is ignored through its parent, as no pattern names
    // the file.
    gittest::writeFile(root + "/.prettierignore", "*.min.js\ngenerated/\n");
    gittest::writeFile(root + "/.gitignore", "!keep.min.js\n");
    EXPECT_TRUE(IgnoreChain::isPathIgnored(root + "/src/app.min.js", root, {".prettierignore"}));
    // .gitignore is read after .prettierignore, so its "!keep.min.js" has the last word over
    // "*.min.js".
    EXPECT_FALSE(IgnoreChain::isPathIgnored(root + "/src/keep.min.js", root, {".prettierignore"}));
    EXPECT_TRUE(IgnoreChain::isPathIgnored(root + "/generated/x.js", root, {".prettierignore"}));
    EXPECT_FALSE(IgnoreChain::isPathIgnored(root + "/src/app.min.js", root));
}

TEST(IgnoreRules, EditedFilesAreRecompiledAndDeletedOnesForgotten)
{
    const std::string folder = testing::makeTemporaryFolder("cache");
    const std::string file = folder + "/.gitignore";
    gittest::writeFile(file, "*.a\n");
    auto first = IgnoreFile::load(file);
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)->size(), 1u);
    EXPECT_EQ(IgnoreFile::load(file)->get(), first->get()); // cached

    // This write follows the first at once, so a check of a coarse modification time alone could
    // miss it; the size differs too, 8 bytes after 4.
    gittest::writeFile(file, "*.a\n*.b\n");
    auto second = IgnoreFile::load(file);
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)->size(), 2u);

    fs::remove(file);
    // A deleted file must not be answered from the cache.
    EXPECT_EQ(IgnoreFile::load(file), std::nullopt);
    EXPECT_EQ(IgnoreChain::empty().appending(".gitignore", folder).files().size(), 0u);

    // A file that holds no patterns adds no link to the chain, just like a missing one.
    gittest::writeFile(file, "# only a comment\n\n");
    EXPECT_EQ(IgnoreChain::empty().appending(".gitignore", folder).files().size(), 0u);
}

} // namespace
} // namespace tamb
