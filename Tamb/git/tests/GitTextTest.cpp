/*
 * Tests the helpers that read git's text: splitting output into lines and parts, recognising
 * object names, parsing decimal numbers and judging ref names. Fixed tables drive the first three
 * tests. The last runs the real git found on PATH once for each name and expects isValidRefName to
 * give the same verdict.
 */
#include "git/GitText.h"

#include "GitTestSupport.h"
#include "foundation/LineUtilities.h"
#include "foundation/testing/TestEnvironment.h"
#include "git/GitProcess.h"
#include "agents/ToolPath.h"

#include <gtest/gtest.h>
#include <utility>

namespace tamb {
namespace {

TEST(GitText, SplitsLinesAtEveryLineBreak)
{
    // CR LF counts as one break, and the empty line between "three" and "four" is dropped. The
    // literal is cut before "five" because its "f" would otherwise be read as another hex digit of
    // the escape.
    const auto lines = splitLines("one\r\ntwo\rthree\n\nfour\xE2\x80\xA8" "five\xC2\x85six");
    EXPECT_EQ(lines, (std::vector<std::string_view>{"one", "two", "three", "four", "five", "six"}));
    // The length 5 is passed explicitly: built from the literal alone, the view would end at the
    // leading NUL and be empty.
    EXPECT_EQ(nonEmptyParts(std::string_view("\0a\0\0b", 5), '\0'), (std::vector<std::string_view>{"a", "b"}));
}

TEST(GitText, HexObjectNames)
{
    EXPECT_TRUE(isHexObjectName("0123456789abcdefABCDEF0123456789abcdef01"));
    EXPECT_TRUE(isHexObjectName("abcd"));
    EXPECT_FALSE(isHexObjectName("abc"));
    EXPECT_FALSE(isHexObjectName("--output=x"));
    EXPECT_FALSE(isHexObjectName("abcdg"));
    // One digit more than the 64 of a SHA-256 name.
    EXPECT_FALSE(isHexObjectName(std::string(65, 'a')));
}

TEST(GitText, DecimalNumbersAreWholeAndSignedOnce)
{
    // One sign at the most, then digits to the very end. Twenty nines do not fit a long long and
    // give no number, rather than a wrapped or clamped one.
    const std::pair<std::string_view, std::optional<long long>> cases[] = {
        {"0", 0}, {"42", 42}, {"+7", 7}, {"-3", -3}, {"", std::nullopt}, {"+", std::nullopt},
        {"++1", std::nullopt}, {"+-1", std::nullopt}, {"12a", std::nullopt}, {" 1", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto &[text, number] : cases) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(decimalNumber(text), number);
    }
}

// Our ref-name check agrees with git's own on every row.
TEST(GitText, RefNamesAgreeWithCheckRefFormat)
{
    const std::vector<std::string> names{
        "main", "feature/x", "origin/main", "v1.0", "a.b", "release-2024", "x@y", "héllo",
        "", "@", "a..b", ".hidden", "dir/.hidden", "a.lock", "dir/a.lock/x", "a/", "/a", "a//b", "a.",
        "a b", "a~1", "a^", "a:b", "a?", "a*", "a[", "a\\b", "a@{1}", "tab\there", "ctl\x01",
    };
    const char *path = getenv("PATH");
    const auto git = ToolPath::locateIn("git", ToolPath::splitEntries(path ? path : ""));
    ASSERT_TRUE(git);
    for (const std::string &name : names) {
        detail::BoundedRunRequest request;
        request.executable = *git;
        // Without --allow-onelevel git refuses names that hold no slash, such as "main".
        request.arguments = {"check-ref-format", "--allow-onelevel", name};
        request.directory = testing::testRoot();
        request.environment = {{"PATH", "/usr/bin:/bin"}};
        const auto result = detail::runBounded(request);
        ASSERT_TRUE(result && result->exited);
        EXPECT_EQ(isValidRefName(name), result->code == 0) << "[" << name << "]";
    }
    // Accepted by git as a name, but it would read as an option.
    EXPECT_FALSE(isValidRefName("-main"));
    EXPECT_FALSE(isValidRefName("--output=/tmp/x"));
}

} // namespace
} // namespace tamb
