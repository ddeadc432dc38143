/*
 * Checks the conditions written into tree-sitter queries, such as #eq? and #match?, which the C
 * library parses but leaves to its caller to evaluate. Most tests go through `matching`, which
 * compiles a query, parses a JavaScript text, and keeps the matches that QueryPredicates accepts.
 * The repeated-capture test builds its matches by hand instead, to control exactly which nodes a
 * capture holds. Local variables are given as a set of start offsets, and a null set means that
 * none are known.
 */
#include "syntax/Locals.h"
#include "syntax/QueryPredicates.h"

#include "syntax/TextPositions.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <gtest/gtest.h>

using namespace tamb;
using namespace tamb::syntax;
using L = wordloom::TreeSitterLanguage;

namespace {

// The texts of the first capture of every match whose predicates hold.
std::vector<std::u16string> matching(const char *querySource, const std::u16string &text,
                                     const LocationSet *locals = nullptr, std::vector<std::string> *properties = nullptr)
{
    const TSLanguage *grammar = wordloom::CodeLanguage::grammarFor(L::javascript);
    wordloom::QueryError error;
    auto query = wordloom::compileQuery(grammar, querySource, &error);
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded here and the next line leaves before the null query is used.
    EXPECT_TRUE(query) << error.message;
    if (!query) return {};
    QueryPredicates predicates(query.get());
    TSParser *parser = ts_parser_new();
    ts_parser_set_language(parser, grammar);
    // The length is in bytes, two for each UTF-16 unit.
    TSTree *tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                                   static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE);
    U16TextSource source(text);
    std::vector<std::u16string> result;
    TSQueryCursor *cursor = ts_query_cursor_new();
    ts_query_cursor_exec(cursor, query.get(), ts_tree_root_node(tree));
    TSQueryMatch match;
    while (ts_query_cursor_next_match(cursor, &match)) {
        // The cursor yields matches by structure alone, so the text conditions have to be applied
        // to each one here.
        if (!predicates.evaluate(match, source, locals)) continue;
        // Reads the first capture without checking the count, so a query passed in must capture at
        // least one node in each match. With several captures it is the first one's text that is
        // returned, such as @f in the call query below.
        result.push_back(source.substring(nodeRange(match.captures[0].node)));
        if (properties) {
            // The property belongs to the pattern and not to a node, so it is added once for each
            // accepted match: two identifiers give the value twice.
            if (auto value = predicates.property(match.pattern_index, "injection.language")) properties->push_back(*value);
        }
    }
    // Nodes point into the tree and the cursor walks it, so the tree is deleted only after the
    // last capture was read and the cursor is gone.
    ts_query_cursor_delete(cursor);
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return result;
}

using Texts = std::vector<std::u16string>;

} // namespace

TEST(QueryPredicates, TextPredicates)
{
    // Four identifiers, one of them repeated: results keep the order of the text and its
    // duplicates, so "foo" is expected twice.
    const std::u16string text = u"foo(1); Bar(2); BAZ_1(3); foo(4);";
    EXPECT_EQ(matching("((identifier) @x (#eq? @x \"foo\"))", text), (Texts{u"foo", u"foo"}));
    EXPECT_EQ(matching("((identifier) @x (#not-eq? @x \"foo\"))", text), (Texts{u"Bar", u"BAZ_1"}));
    EXPECT_EQ(matching("((identifier) @x (#any-of? @x \"Bar\" \"BAZ_1\"))", text), (Texts{u"Bar", u"BAZ_1"}));
    EXPECT_EQ(matching("((identifier) @x (#not-any-of? @x \"Bar\" \"BAZ_1\"))", text), (Texts{u"foo", u"foo"}));
    // The backslash is escaped twice, once for C++ and once for the query's own string, so the
    // regex receives \d. "Bar" fails because its lower-case letters are outside the class.
    EXPECT_EQ(matching("((identifier) @x (#match? @x \"^[A-Z][A-Z\\\\d_]+$\"))", text), (Texts{u"BAZ_1"}));
    EXPECT_EQ(matching("((identifier) @x (#not-match? @x \"^[A-Z]\"))", text), (Texts{u"foo", u"foo"}));
    // A capture compared with another capture.
    EXPECT_EQ(matching("((call_expression function: (identifier) @f arguments: (arguments (identifier) @a)) (#eq? @f @a))",
                       u"f(f); g(h);"),
              (Texts{u"f"}));
}

TEST(QueryPredicates, RepeatedCapturesNeedAllOrAny)
{
    // A match holding the same capture twice (as a quantified capture
    // gives): #eq? needs every node to match, #any-eq? one of them.
    const TSLanguage *grammar = wordloom::CodeLanguage::grammarFor(L::javascript);
    const std::u16string text = u"[a, b];";
    TSParser *parser = ts_parser_new();
    ts_parser_set_language(parser, grammar);
    TSTree *tree = ts_parser_parse_string_encoding(parser, nullptr, reinterpret_cast<const char *>(text.data()),
                                                   static_cast<uint32_t>(text.size() * 2), TSInputEncodingUTF16LE);
    TSNode root = ts_tree_root_node(tree);
    // "a" stands at unit 1 and "b" at unit 4. The tree counts in bytes, so the unit offsets are
    // converted first.
    TSNode a = ts_node_descendant_for_byte_range(root, byteOffset(1), byteOffset(2));
    TSNode b = ts_node_descendant_for_byte_range(root, byteOffset(4), byteOffset(5));
    U16TextSource source(text);
    auto evaluate = [&](const char *querySource, std::vector<TSNode> nodes) {
        auto query = wordloom::compileQuery(grammar, querySource);
        QueryPredicates predicates(query.get());
        std::vector<TSQueryCapture> captures;
        // Index 0 is @x, the one capture name in each query here.
        for (TSNode node : nodes) captures.push_back({node, 0});
        // The pattern index is 0 too, so the conditions of the query's single pattern apply. The
        // match borrows the vector's storage, which must live until evaluate returns.
        TSQueryMatch match{0, 0, static_cast<uint16_t>(captures.size()), captures.data()};
        return predicates.evaluate(match, source, nullptr);
    };
    EXPECT_FALSE(evaluate("((identifier) @x (#eq? @x \"a\"))", {a, b}));
    EXPECT_TRUE(evaluate("((identifier) @x (#eq? @x \"a\"))", {a, a}));
    EXPECT_TRUE(evaluate("((identifier) @x (#any-eq? @x \"b\"))", {a, b}));
    EXPECT_FALSE(evaluate("((identifier) @x (#any-eq? @x \"c\"))", {a, b}));
    EXPECT_TRUE(evaluate("((identifier) @x (#any-match? @x \"^b\"))", {a, b}));
    // One node that differs is enough: "a" fails the condition, but "b" meets it.
    EXPECT_TRUE(evaluate("((identifier) @x (#any-not-eq? @x \"a\"))", {a, b}));
    EXPECT_TRUE(evaluate("((identifier) @x (#eq? @x \"zz\"))", {})) << "an absent optional capture passes";
    ts_tree_delete(tree);
    ts_parser_delete(parser);
}

TEST(QueryPredicates, LocalPropertyAndSetProperties)
{
    const std::u16string text = u"x; y;";
    // The set holds offset 0, where "x" starts; "y" starts at 3 and so is not local.
    LocationSet locals{0};
    EXPECT_EQ(matching("((identifier) @x (#is? local))", text, &locals), (Texts{u"x"}));
    EXPECT_EQ(matching("((identifier) @x (#is-not? local))", text, &locals), (Texts{u"y"}));
    EXPECT_EQ(matching("((identifier) @x (#is-not? local))", text, nullptr), (Texts{u"x", u"y"})) << "no set: never local";
    // A property other than "local" does not hold even for "x", whose offset is in the set.
    EXPECT_EQ(matching("((identifier) @x (#is? something-else))", text, &locals), Texts{});
    std::vector<std::string> properties;
    // The matched texts are ignored here; the call is made for the properties it collects.
    matching("((identifier) @x (#set! injection.language \"css\"))", text, nullptr, &properties);
    EXPECT_EQ(properties, (std::vector<std::string>{"css", "css"}));
    // Predicates this code does not know pass.
    EXPECT_EQ(matching("((identifier) @x (#strip! @x \"y\"))", text), (Texts{u"x", u"y"}));
    // The same rule asked directly: both the name and the offset must fit, so "other" fails even
    // at offset 0.
    EXPECT_TRUE(isLocalPredicate("local", 0, &locals));
    EXPECT_FALSE(isLocalPredicate("local", 3, &locals));
    EXPECT_FALSE(isLocalPredicate("other", 0, &locals));
}
