// The nginx lexer, the variables a configuration defines and the symbol
// under an offset.

#include "foundation/NginxConfig.h"

#include <QString>

#include <gtest/gtest.h>

namespace tamb {
namespace {

// One lexer step with its text copied out of the source. `index` is the position within the
// current statement and `blocks` the enclosing blocks, outermost first.
struct LexedStep {
    NginxConfig::Lexeme::Kind kind;
    std::u16string text;
    int index;
    std::vector<std::string> blocks;
};

// Drains the lexer and cuts each lexeme out of `text` by its range, so a wrong range shows up as
// wrong text. The loop stops at the first empty step; the extra call then checks that the lexer
// stays at its end.
std::vector<LexedStep> lexAll(std::u16string_view text)
{
    std::vector<LexedStep> steps;
    NginxConfig::Lexer lexer(text);
    while (const auto step = lexer.next())
        steps.push_back({step->lexeme.kind, std::u16string(text.substr(size_t(step->lexeme.range.location), size_t(step->lexeme.range.length))),
                         step->index, step->blocks});
    EXPECT_FALSE(lexer.next()) << "nothing after the end";
    return steps;
}

TEST(NginxLexer, TokensCommentsPunctuationAndBlocks)
{
    using K = NginxConfig::Lexeme::Kind;
    const auto quoted = lexAll(u"set $a 'x;y';");
    // The quoted ';' does not end the statement: the steps are set, $a, 'x;y' and the final ';',
    // whose index 3 counts the three tokens before it.
    ASSERT_EQ(quoted.size(), 4u);
    EXPECT_EQ(quoted[2].text, u"'x;y'");
    EXPECT_EQ(quoted[3].kind, K::punctuation);
    EXPECT_EQ(quoted[3].index, 3);

    NginxConfig::Lexer open(u"set 'abc");
    open.next();
    const auto unclosed = open.next();
    ASSERT_TRUE(unclosed);
    // An unclosed quote runs to the end of the text: the quote stands at 4 and three letters
    // follow, so the range is 4 long. The content leaves out the opening quote and starts at 5.
    EXPECT_EQ(unclosed->lexeme.range, (TextRange{4, 4}));
    EXPECT_EQ(unclosed->lexeme.content, (TextRange{5, 3}));

    // The source text is a\;b; so the escaped semicolon stays inside the word and just the last
    // one is punctuation.
    const auto escaped = lexAll(u"a\\;b;");
    ASSERT_EQ(escaped.size(), 2u);
    EXPECT_EQ(escaped[0].text, u"a\\;b");

    const auto braced = lexAll(u"return 200 ${host}{");
    ASSERT_EQ(braced.size(), 4u);
    // The braces of ${host} belong to the variable, while the next '{' opens a block.
    EXPECT_EQ(braced[2].text, u"${host}");
    EXPECT_EQ(braced[3].text, u"{");

    const auto comment = lexAll(u"# note\na#b it's;");
    ASSERT_EQ(comment.size(), 4u);
    EXPECT_EQ(comment[0].kind, K::comment);
    EXPECT_EQ(comment[0].text, u"# note");
    // A '#' starts a comment only at the beginning of a token, and a quote in the middle of a word
    // opens no string.
    EXPECT_EQ(comment[1].text, u"a#b");
    EXPECT_EQ(comment[2].text, u"it's");

    const auto nested = lexAll(u"} http { server { listen 80; } }");
    const auto listen = std::find_if(nested.begin(), nested.end(), [](const LexedStep &step) { return step.text == u"listen"; });
    ASSERT_NE(listen, nested.end());
    EXPECT_EQ(listen->index, 0);
    EXPECT_EQ(listen->blocks, (std::vector<std::string>{"http", "server"}));
    EXPECT_EQ((listen + 2)->index, 2) << "the ';' ends a statement of two tokens";
    EXPECT_EQ((listen + 3)->blocks, (std::vector<std::string>{"http", "server"})) << "a '}' still holds the block it closes";
    EXPECT_TRUE(nested.front().blocks.empty()) << "an unmatched '}' changes nothing";

    // Lines inside a map block are data, so even their first token is no directive.
    EXPECT_FALSE(NginxConfig::isDirectivePosition(0, {"http", "map"}));
    EXPECT_TRUE(NginxConfig::isDirectivePosition(0, {}));
    EXPECT_FALSE(NginxConfig::isDirectivePosition(1, {}));
}

TEST(NginxVariables, Definitions)
{
    struct Row {
        const char16_t *text;
        std::vector<NginxConfig::Definition> expected;
    };
    // A definition holds the name, the range of that name and its statement. A named group gets a
    // '$' in its name, but its range covers the bare word: "user" starts at 18. White space runs
    // shrink to one space, even inside quotes. A quoted name, a lone '$', a statement without its
    // ';' and the lookbehind (?<=c) define nothing.
    const Row rows[] = {
        {u"set $x 1; return 200 $x;", {{"$x", {4, 2}, "set $x 1"}}},
        {u"map $uri $new {\n}\n", {{"$new", {9, 4}, "map $uri $new"}}},
        {u"location ~ ^/u/(?<user>\\w+) { return 200 $user; }", {{"$user", {18, 4}, "location ~ ^/u/(?<user>\\w+)"}}},
        {u"set $a;", {{"$a", {4, 2}, "set $a"}}},
        {u"set '$a' 1;", {}},
        {u"set $ 1;", {}},
        {u"set $a\n    'x  y';", {{"$a", {4, 2}, "set $a 'x y'"}}},
        {u"set $last 1", {}},
        {u"if ($x ~ (?P<n>a)(?'m'b)(?<=c)) { }", {{"$n", {13, 1}, "if ($x ~ (?P<n>a)(?'m'b)(?<=c))"}, {"$m", {20, 1}, "if ($x ~ (?P<n>a)(?'m'b)(?<=c))"}}},
        {u"auth_request_set $s $upstream_status extra;", {{"$s", {17, 2}, "auth_request_set $s $upstream_status"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QString::fromStdU16String(row.text).toStdString());
        EXPECT_EQ(NginxConfig::definitions(row.text), row.expected);
    }
    // One unit over the limit by itself, so both texts below are too long to be scanned, although
    // each starts with a valid definition.
    const std::u16string tooLong(size_t(NginxConfig::maxScanLength) + 1, u' ');
    EXPECT_TRUE(NginxConfig::definitions(u"set $a 1;" + tooLong).empty());
    EXPECT_FALSE(NginxConfig::variableAt(5, u"set $a 1;" + tooLong));
}

TEST(NginxVariables, SymbolsAndDefinitionJumps)
{
    const std::u16string text = u"set $x 1; return 200 $x;";
    // The first range is the use under the offset, the second the place to jump to.
    EXPECT_EQ(NginxConfig::definition(22, text), (std::pair{TextRange{21, 2}, TextRange{4, 2}}));
    EXPECT_FALSE(NginxConfig::definition(5, text)) << "on the definition itself";
    EXPECT_FALSE(NginxConfig::definition(12, text)) << "a directive";

    const std::u16string braced = u"set $name 1; return 200 x${name}y;";
    const auto symbol = NginxConfig::variableAt(28, braced);
    ASSERT_TRUE(symbol);
    EXPECT_TRUE(symbol->isVariable);
    // The name drops the braces, but the range covers all of ${name}, from 25 up to and including
    // the brace at 31. That brace still counts as outside the symbol.
    EXPECT_EQ(symbol->name, "$name");
    EXPECT_EQ(symbol->range, (TextRange{25, 7}));
    EXPECT_FALSE(NginxConfig::variableAt(31, braced)) << "the closing brace";
    EXPECT_FALSE(NginxConfig::variableAt(22, u"return 200 $1;"));

    const std::u16string server = u"server { listen 80; }";
    const auto listen = NginxConfig::variableAt(10, server);
    ASSERT_TRUE(listen);
    EXPECT_FALSE(listen->isVariable);
    EXPECT_EQ(listen->name, "listen");
    EXPECT_EQ(listen->blocks, std::vector<std::string>{"server"});
    EXPECT_FALSE(NginxConfig::variableAt(10, u"types { text/html html; }")) << "data rows name no directive";
    EXPECT_FALSE(NginxConfig::variableAt(6, server)) << "white space";

    EXPECT_EQ(NginxConfig::lineNumber(0, u"a\nb"), 1);
    EXPECT_EQ(NginxConfig::lineNumber(2, u"a\nb"), 2);
    // An offset before the text counts as its start. A lone carriage return, below, starts no new
    // line.
    EXPECT_EQ(NginxConfig::lineNumber(-4, u"a\nb"), 1);
    EXPECT_EQ(NginxConfig::lineNumber(3, u"a\rb"), 1);
}

} // namespace
} // namespace tamb
