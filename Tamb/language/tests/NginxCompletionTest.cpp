/*
 * Tests nginx completion in two stages. First comes the context: which kind of word is being typed
 * at the caret, where it starts and which blocks enclose it. Then come the items offered there,
 * drawn from a small docs fixture where exact lists are compared, and from the built-in catalog
 * where a few known names are looked for. Many texts carry a "|" that is cut out before the call
 * and whose position becomes the caret. One test compares completion from the start of a long text
 * with completion from the whole of it.
 */
#include "language/NginxCompletion.h"

#include "foundation/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tamb {

namespace {

using Context = NginxConfig::CompletionContext;
using Blocks = std::vector<std::string>;

struct ContextRow {
    const char *name;
    std::string text; // "|" marks the caret
    std::optional<Context> expected; // `start` counted back from the caret
};

// Google Test finds this by the argument's type and prints the row's name instead of the raw bytes
// of the struct.
void PrintTo(const ContextRow &row, std::ostream *out)
{
    *out << row.name;
}

class NginxCompletionContext : public ::testing::TestWithParam<ContextRow> {};

TEST_P(NginxCompletionContext, AtTheCaret)
{
    const ContextRow &row = GetParam();
    const std::size_t bar = row.text.find('|');
    std::string plain = row.text;
    // The bar's byte position serves as the UTF-16 offset, which holds because the rows are ASCII.
    plain.erase(bar, 1);
    const auto caret = static_cast<std::ptrdiff_t>(bar);
    std::optional<Context> expected = row.expected;
    // Turns the count back into an offset: in "server {\n    lis|" the caret is at 16, so a 3
    // expects the start at 13.
    if (expected) expected->start = caret - expected->start;
    EXPECT_EQ(NginxConfig::completionContext(caret, utf16FromUtf8(plain)), expected);
}

constexpr auto directive = Context::Kind::directive;
constexpr auto variable = Context::Kind::variable;

// A directive is expected while the caret is in a statement's first word, a variable after a "$"
// and the start of its name. A variable's start lies behind the dollar sign, so $ho counts 2 and a
// lone $ counts 0. Blocks are listed from the outside in, and ones closed before the caret are
// gone.
INSTANTIATE_TEST_SUITE_P(
    Rows, NginxCompletionContext,
    ::testing::Values(
        ContextRow{"PartialDirective", "server {\n    lis|", Context{directive, 3, {"server"}}},
        ContextRow{"AfterABrace", "server {|", Context{directive, 0, {"server"}}},
        ContextRow{"BeforeAClosingBrace", "http { server { | } }", Context{directive, 0, {"http", "server"}}},
        ContextRow{"SecondToken", "listen 80|", std::nullopt},
        ContextRow{"AfterTheFirstToken", "listen |", std::nullopt},
        ContextRow{"Variable", "proxy_set_header Host $ho|", Context{variable, 2, {}}},
        ContextRow{"LoneDollar", "return 200 $|", Context{variable, 0, {}}},
        ContextRow{"DigitVariable", "return 200 $1|", std::nullopt},
        // "${" without its "}" ends the token; "ho" then starts a statement
        // in a block named after "return", where nothing is offered.
        ContextRow{"UnclosedBrace", "return 200 ${ho|", Context{directive, 2, {"return"}}},
        ContextRow{"Comment", "# server lis|", std::nullopt},
        ContextRow{"DataBlock", "types { te|", std::nullopt},
        ContextRow{"EmptyText", "|", Context{directive, 0, {}}},
        ContextRow{"QuotedVariable", "set $a \"x $ho|", Context{variable, 2, {}}},
        ContextRow{"AfterASemicolon", "user nginx;|", Context{directive, 0, {}}},
        ContextRow{"PathInTheWay", "location /a|", std::nullopt},
        // The blocks at the caret after others opened and closed before it.
        ContextRow{"AfterClosedBlocks", "events { } http { server { listen 80; } server { location / { lis|", Context{directive, 3, {"http", "server", "location"}}},
        ContextRow{"AfterABlockClosedOnTheLine", "http { server { } lis|", Context{directive, 3, {"http"}}},
        ContextRow{"BeforeTheBraceThatClosesTheBlock", "http { server { listen 80; |}", Context{directive, 0, {"http", "server"}}},
        ContextRow{"VariableAfterClosedBlocks", "http { map $a $b { } server { return 200 $ho|", Context{variable, 2, {"http", "server"}}}));

TEST(NginxCompletionLimits, Bounds)
{
    EXPECT_EQ(NginxConfig::completionContext(-1, u""), std::nullopt);
    EXPECT_EQ(NginxConfig::completionContext(2, u"a"), std::nullopt);
    std::u16string text(static_cast<std::size_t>(NginxConfig::maxScanLength) + 1, u' ');
    // One unit over the scan limit gives nothing even with the caret at 0; with that unit removed
    // the text is exactly at the limit and is read.
    EXPECT_EQ(NginxConfig::completionContext(0, text), std::nullopt);
    text.pop_back();
    EXPECT_TRUE(NginxConfig::completionContext(0, text));
    EXPECT_EQ(NginxCompletion::completions(0, text + u"  "), std::nullopt);
}

// Decoded once, so the reference stays valid between tests. listen and $host exist in both the
// http and the stream family with different details, which lets a test see which family was
// chosen. listen's doc opens with a code block and gzip's is nothing else; $http_ is a prefix, not
// a full name.
const NginxDocs &fixtureDocs()
{
    static const NginxDocs docs = *NginxDocs::decode(R"json({
      "directives": [
        {"name": "server", "family": "http", "module": "core", "url": "s", "syntax": ["server { ... }"], "contexts": ["http"], "doc": "A server."},
        {"name": "listen", "family": "http", "module": "core", "url": "l", "syntax": ["listen port;"], "contexts": ["server"], "doc": "```nginx\nlisten 80;\n```\n\nWhere."},
        {"name": "listen", "family": "stream", "module": "stream", "url": "sl", "syntax": ["listen port udp;"], "contexts": ["server"]},
        {"name": "proxy_pass", "family": "stream", "module": "stream", "url": "p", "syntax": [], "contexts": ["server"]},
        {"name": "events", "family": "core", "module": "core", "url": "e", "syntax": ["events { ... }"], "contexts": ["main"]},
        {"name": "gzip", "family": "http", "module": "gzip", "url": "g", "syntax": ["gzip on;"], "contexts": ["http", "server"], "doc": "```\nonly code\n```"}
      ],
      "variables": [
        {"name": "$host", "family": "http", "module": "core", "url": "h", "doc": "The host."},
        {"name": "$host", "family": "stream", "module": "stream", "url": "h"},
        {"name": "$http_", "family": "http", "module": "core", "url": "x", "prefix": true},
        {"name": "$foo", "family": "http", "module": "core", "url": "f"}
      ]})json");
    return docs;
}

// No result and an empty list look the same here, so a test that has to tell them apart compares
// the optional itself.
std::vector<std::string> labels(const std::optional<std::pair<std::ptrdiff_t, std::vector<LSPCompletionItem>>> &result)
{
    std::vector<std::string> names;
    if (result)
        for (const LSPCompletionItem &item : result->second) names.push_back(item.label);
    return names;
}

std::optional<std::pair<std::ptrdiff_t, std::vector<LSPCompletionItem>>> completeAt(std::string marked)
{
    const std::size_t bar = marked.find('|');
    marked.erase(bar, 1);
    return NginxCompletion::completions(static_cast<std::ptrdiff_t>(bar), utf16FromUtf8(marked), fixtureDocs());
}

} // namespace

TEST(NginxCompletionItems, Directives)
{
    // The typed "lis" doesn't narrow the list: gzip is offered as well, because server is among
    // its contexts.
    EXPECT_EQ(labels(completeAt("http {\n  server {\n    lis|")), (Blocks{"gzip", "listen"}));
    EXPECT_EQ(labels(completeAt("stream { server { pro|")), (Blocks{"listen", "proxy_pass"}));
    // At the top level without a main block, http's directives join main's.
    EXPECT_EQ(labels(completeAt("|")), (Blocks{"events", "gzip", "server"}));
    // The events block shows that this is the main level, so http's directives no longer join in.
    EXPECT_EQ(labels(completeAt("events {}\n|")), (Blocks{"events"}));
    EXPECT_EQ(completeAt("listen 80|"), std::nullopt);

    const auto result = completeAt("http {\n  server {\n    lis|");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->first, std::ptrdiff_t(std::string("http {\n  server {\n    ").size()));
    const LSPCompletionItem &listen = result->second[1];
    EXPECT_EQ(listen.kind, LSPCompletionItem::Kind::Property);
    EXPECT_EQ(listen.detail, "listen port;");
    EXPECT_EQ(listen.documentation, "Where.") << "the code block is skipped";
    EXPECT_EQ(listen.insertText, "listen");
    EXPECT_EQ(listen.sortText, "1listen");
    EXPECT_EQ(result->second[0].documentation, std::nullopt) << "only a code block";

    const auto top = completeAt("|");
    ASSERT_TRUE(top);
    const auto server = std::find_if(top->second.begin(), top->second.end(), [](const auto &item) { return item.label == "server"; });
    ASSERT_NE(server, top->second.end());
    EXPECT_EQ(server->kind, LSPCompletionItem::Kind::Keyword);
}

TEST(NginxCompletionItems, Variables)
{
    // $foo comes twice, once from the set line above and once from the fixture. "$fo" is the word
    // at the caret and is not offered back as a variable of its own.
    const auto result = completeAt("set $foo 1;\nset $fo| 2;");
    ASSERT_TRUE(result);
    EXPECT_EQ(labels(result), (Blocks{"$foo", "$foo", "$host", "$http_"})) << "the text's own first, the typed one left out";
    const LSPCompletionItem &own = result->second[0];
    EXPECT_EQ(own.detail, "set $foo 1");
    // The dollar sign is already in the text, so only the name is inserted.
    EXPECT_EQ(own.insertText, "foo");
    // The leading 0 sorts the text's own variables ahead of the documented ones, which carry a 1.
    EXPECT_EQ(own.sortText, "0foo");
    EXPECT_EQ(own.documentation, std::nullopt);
    const LSPCompletionItem &host = result->second[2];
    EXPECT_EQ(host.detail, "core");
    EXPECT_EQ(host.documentation, "The host.");
    EXPECT_EQ(host.sortText, "1host");
    EXPECT_EQ(result->second[3].detail, "$http_name");
    EXPECT_EQ(result->second[3].insertText, "http_");

    EXPECT_EQ(labels(completeAt("stream { server { set $x $|")), (Blocks{"$host"}));
    // The detail tells the stream entry from the http one, whose detail is core.
    EXPECT_EQ(completeAt("stream { server { set $x $|")->second[0].detail, "stream");
}

// Completion reads the start of a large text only as far as the caret's
// statement needs: at every caret of a text past the main block's scan
// (blocks, a quote left open across lines, variables defined further on,
// comments, the text's end), what it offers from that start is what it
// offers from the whole text, and the whole is read only for a variable.
TEST(NginxCompletionItems, FromTheTextsStartAsFromTheWhole)
{
    // $early is defined ahead of the long filler and $late behind it, so a read that stops near an
    // early caret can't see every variable.
    std::string plain = "events {\n}\nhttp {\n  server {\n    listen 80;\n    set $early 1;\n    return 200 \"a $ea\n";
    plain += "  more\";\n    # a comment with $early\n    proxy_pass http://x/$ea ;\n    lis\n  }\n";
    while (plain.size() < 70000) plain += "  server { listen 81; gzip on; }\n";
    plain += "  set $late 2;\n  server {\n    g\n  }\n}\n";
    const std::u16string text = utf16FromUtf8(plain);
    const auto length = static_cast<std::ptrdiff_t>(text.size());
    std::vector<std::ptrdiff_t> carets;
    // The first 400 carets cross the blocks, the open quote and the comment; the last 61 run up to
    // and including the text's end.
    for (std::ptrdiff_t caret = 0; caret < 400; ++caret) carets.push_back(caret);
    for (std::ptrdiff_t caret = length - 60; caret <= length; ++caret) carets.push_back(caret);
    int shorter = 0;
    int wholeRead = 0;
    for (const std::ptrdiff_t caret : carets) {
        SCOPED_TRACE("caret " + std::to_string(caret));
        const std::ptrdiff_t end = NginxCompletion::headEnd(caret, length, [&](std::ptrdiff_t at) { return text[std::size_t(at)]; });
        shorter += end < length;
        const std::u16string_view head = std::u16string_view(text).substr(0, std::size_t(end));
        // The head comes with the whole text's length and a function that fetches the whole on
        // demand; counting its calls shows whether it was needed.
        const auto fromHead = NginxCompletion::completions(caret, NginxCompletion::Text{head, length, [&] {
                                                               ++wholeRead;
                                                               return text;
                                                           }},
                                                           fixtureDocs());
        const auto fromWhole = NginxCompletion::completions(caret, text, fixtureDocs());
        ASSERT_EQ(fromHead.has_value(), fromWhole.has_value());
        if (fromHead) {
            EXPECT_EQ(fromHead->first, fromWhole->first);
            EXPECT_EQ(labels(fromHead), labels(fromWhole));
        }
    }
    // Of the 461 carets, more than 300 have to end their read early, or the comparison would
    // mostly set the whole text against itself.
    EXPECT_GT(shorter, 300) << "the start read was the whole text";
    EXPECT_GT(wholeRead, 0) << "no variable was offered";
}

TEST(NginxCompletionItems, BuiltInCatalog)
{
    const auto at = [](std::string marked) {
        const std::size_t bar = marked.find('|');
        marked.erase(bar, 1);
        // With no docs argument the built-in catalog is used, so the checks look for chosen names
        // and not for full lists.
        return labels(NginxCompletion::completions(static_cast<std::ptrdiff_t>(bar), utf16FromUtf8(marked)));
    };
    const auto has = [](const Blocks &names, const std::string &name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    const Blocks server = at("http {\n  server {\n    |\n  }\n}\n");
    EXPECT_TRUE(has(server, "listen") && has(server, "location") && has(server, "server_name"));
    EXPECT_FALSE(has(server, "worker_processes"));
    const Blocks main = at("worker_processes 1;\n|\nevents {}\n");
    EXPECT_TRUE(has(main, "worker_processes") && has(main, "http"));
    EXPECT_TRUE(has(at("http { upstream app { |"), "least_conn"));
    EXPECT_TRUE(has(at("http { server { location / { proxy_set_header Host $|"), "$host"));
    // The unclosed brace puts the caret in a block called return, and in the line after,
    // proxy_pass already has its first word, so neither offers anything.
    EXPECT_TRUE(at("return 200 ${ho|").empty());
    EXPECT_TRUE(at("stream { server { proxy_pass |").empty());
}

} // namespace tamb
