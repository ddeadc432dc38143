/*
 * Checks how a command written as one string becomes a list of arguments. A table of rows drives
 * shellWords through blanks, quotes and backslashes, comparing whole word lists. The remaining
 * tests look at AgentRunner: a blank command counts as empty, and commandWords puts the working
 * directory where the command says {cwd}.
 */
#include "agents/AgentRunner.h"

#include <gtest/gtest.h>

namespace tamb {

struct ShellWordsRow {
    const char *name;
    const char *text;
    std::vector<std::string> words;
};

class ShellWords : public ::testing::TestWithParam<ShellWordsRow> {};

TEST_P(ShellWords, Splits)
{
    EXPECT_EQ(shellWords(GetParam().text), GetParam().words);
}

// Quotes start a word even with nothing between them, so '' gives one empty word while blanks
// alone give none. In double quotes a backslash makes the next character literal and vanishes:
// "a\bc" gives abc, where a POSIX shell would keep the backslash.
INSTANTIATE_TEST_SUITE_P(Rows, ShellWords, ::testing::Values(
    ShellWordsRow{"empty", "", {}},
    ShellWordsRow{"blanksOnly", " \t\n ", {}},
    ShellWordsRow{"plain", "docker exec -i", {"docker", "exec", "-i"}},
    ShellWordsRow{"singleQuotedBlank", "a 'b c' d", {"a", "b c", "d"}},
    ShellWordsRow{"escapedQuoteInDouble", "\"say \\\"hi\\\"\"", {"say \"hi\""}},
    ShellWordsRow{"escapedBlankJoins", "one\\ two", {"one two"}},
    ShellWordsRow{"twoSingleQuotesAlone", "''", {""}},
    ShellWordsRow{"twoDoubleQuotesAlone", "a \"\" b", {"a", "", "b"}},
    ShellWordsRow{"quotesInsideWordVanish", "ab\"\"cd", {"abcd"}},
    ShellWordsRow{"backslashInSingleQuotes", "'a\\b'", {"a\\b"}},
    ShellWordsRow{"backslashInDoubleMakesAnyLiteral", "\"a\\bc\"", {"abc"}},
    ShellWordsRow{"unclosedQuote", "run 'half open", {"run", "half open"}},
    ShellWordsRow{"trailingBackslash", "x \\", {"x", ""}},
    ShellWordsRow{"unicodeSpaceSeparates", "a\u00A0b", {"a", "b"}},
    ShellWordsRow{"dollarStaysLiteral", "echo '$HOME'", {"echo", "$HOME"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AgentRunner, BlankCommandIsNoRunner)
{
    EXPECT_TRUE(AgentRunner{" \n\t "}.isEmpty());
    EXPECT_TRUE(AgentRunner{}.isEmpty());
    EXPECT_FALSE(AgentRunner{"docker"}.isEmpty());
}

TEST(AgentRunner, WorkingDirectoryStaysOneArgument)
{
    const AgentRunner runner{"docker exec -i -w {cwd} my-container claude"};
    // Had the path been put in before splitting, its blank would cut it in two.
    const std::string path = "/work/my project/it's \"$x\"";
    EXPECT_EQ(runner.commandWords(path),
              (std::vector<std::string>{"docker", "exec", "-i", "-w", path, "my-container", "claude"}));
    EXPECT_EQ(runner.commandWords(std::nullopt)[4], "/");
}

} // namespace tamb
