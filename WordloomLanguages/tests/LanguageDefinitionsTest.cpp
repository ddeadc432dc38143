/*
 * Pins down the language registry: the order of its list, the equality of its records, the grammar
 * behind each id, and the query paths and comment strings. Records come either from the ordered
 * list or by id, and the tests check that both views are consistent with fixed ids and counts.
 * Several expectations are exact totals, so adding a language or giving one a grammar means
 * updating them together.
 */
#include "WordloomLanguages/CodeLanguage.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <thread>
#include <unordered_set>

using namespace wordloom;
using L = TreeSitterLanguage;

namespace {

// Walks the list from the front and stops at the first hit, so the result depends on list order;
// null when nothing matches.
const CodeLanguage *firstBy(const std::function<bool(const CodeLanguage &)> &test)
{
    for (const CodeLanguage &language : CodeLanguage::knownLanguages()) {
        if (test(language)) return &language;
    }
    return nullptr;
}

} // namespace

TEST(LanguageDefinitions, ListHoldsFiftyLanguagesWithoutPlainText)
{
    const auto &known = CodeLanguage::knownLanguages();
    // The 51 ids less plainText. An assertion rather than an expectation, because the indexed
    // reads below need the list to be long enough.
    ASSERT_EQ(known.size(), 50u);
    EXPECT_EQ(known.front().id, L::agda);
    EXPECT_EQ(known[2].id, L::c);
    // List positions are not enum values: glimmerTypescript is at 14 here but has value 13, and
    // zig closes the list although nginx follows it in the enum.
    EXPECT_EQ(known[14].id, L::glimmerTypescript);
    EXPECT_EQ(known[31].id, L::objc);
    EXPECT_EQ(known.back().id, L::zig);
    for (const CodeLanguage &language : known) EXPECT_NE(language.id, L::plainText);
    EXPECT_EQ(CodeLanguage::plainText().tsName, "PlainText");
    EXPECT_TRUE(CodeLanguage::plainText().extensions.count("txt"));
}

TEST(LanguageDefinitions, FirstMatchWalksFollowListOrder)
{
    EXPECT_EQ(firstBy([](auto &l) { return l.extensions.count("h") > 0; })->id, L::c);
    // The search by name lands on glimmerTypescript, not typescript, so moving either record in
    // the list can change what this name resolves to.
    EXPECT_EQ(firstBy([](auto &l) { return l.tsName == "typescript"; })->id, L::glimmerTypescript);
    EXPECT_EQ(firstBy([](auto &l) { return l.tsName == "javascript"; })->id, L::javascript);
    EXPECT_EQ(firstBy([](auto &l) { return l.tsName == "ocaml"; })->id, L::ocaml);
    for (L id : {L::jsdoc, L::markdownInline, L::regex}) EXPECT_TRUE(CodeLanguage::of(id).extensions.empty());
    EXPECT_TRUE(CodeLanguage::of(L::markdownInline).additionalIdentifiers.count("markdown_inline"));
    EXPECT_TRUE(CodeLanguage::of(L::jsdoc).additionalIdentifiers.empty());
}

TEST(LanguageDefinitions, RecordsAreEqualByIdAlone)
{
    CodeLanguage a = CodeLanguage::of(L::rust);
    CodeLanguage b = a;
    // Changes the copy in two fields while its id stays rust. Equality and hash must both ignore
    // those fields, or the set below would keep two elements instead of one.
    b.extensions = {"zz"};
    b.tsName = "other";
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<CodeLanguage>{}(a), std::hash<CodeLanguage>{}(b));
    std::unordered_set<CodeLanguage> set{a, b};
    EXPECT_EQ(set.size(), 1u);
    EXPECT_NE(CodeLanguage::of(L::rust), CodeLanguage::of(L::go));
}

TEST(LanguageDefinitions, GrammarsFollowTheTable)
{
    EXPECT_EQ(CodeLanguage::of(L::jsx).grammar(), CodeLanguage::of(L::javascript).grammar());
    EXPECT_EQ(CodeLanguage::of(L::glimmerTypescript).grammar(), CodeLanguage::of(L::typescript).grammar());
    ASSERT_NE(CodeLanguage::of(L::tsx).grammar(), nullptr);
    EXPECT_NE(CodeLanguage::of(L::tsx).grammar(), CodeLanguage::of(L::typescript).grammar());
    // These twelve ids have no grammar; the remaining 39 of the 51 are the ones counted in the
    // next test.
    for (L id : {L::agda, L::cSharp, L::haskell, L::julia, L::kotlin, L::ocaml, L::ocamlInterface, L::perl, L::scala,
                 L::verilog, L::zig, L::plainText}) {
        EXPECT_EQ(CodeLanguage::of(id).grammar(), nullptr) << rawValue(id);
    }
}

TEST(LanguageDefinitions, EveryBuiltGrammarLoadsIntoTheRuntime)
{
    int withGrammar = 0;
    for (int i = 0; i < kTreeSitterLanguageCount; ++i) {
        const TSLanguage *grammar = CodeLanguage::grammarFor(allTreeSitterLanguages()[i]);
        if (!grammar) continue;
        ++withGrammar;
        uint32_t abi = ts_language_abi_version(grammar);
        // The two bounds tell a grammar that is too old from one that is too new;
        // ts_parser_set_language refuses either, but only with false.
        EXPECT_GE(abi, TREE_SITTER_MIN_COMPATIBLE_LANGUAGE_VERSION) << rawValue(allTreeSitterLanguages()[i]);
        EXPECT_LE(abi, TREE_SITTER_LANGUAGE_VERSION) << rawValue(allTreeSitterLanguages()[i]);
        TSParser *parser = ts_parser_new();
        EXPECT_TRUE(ts_parser_set_language(parser, grammar)) << rawValue(allTreeSitterLanguages()[i]);
        ts_parser_delete(parser);
    }
    // 39 ids map to the 37 grammars (jsx and glimmerTypescript borrow).
    EXPECT_EQ(withGrammar, 39);
}

TEST(LanguageDefinitions, ParentsPointAtTheParentsHighlights)
{
    // Must hold before the comparisons: without the folder, both sides could be empty optionals,
    // which compare equal, and the dereferences further down would have nothing to read.
    ASSERT_TRUE(registryResourceURL().has_value()) << "the build places the bundle in share/tamb";
    auto highlightsOf = [](L id) { return CodeLanguage::of(id).highlightsQueryURL(); };
    EXPECT_EQ(CodeLanguage::of(L::cpp).parentQueryURL, highlightsOf(L::c));
    EXPECT_EQ(CodeLanguage::of(L::objc).parentQueryURL, highlightsOf(L::c));
    EXPECT_EQ(CodeLanguage::of(L::typescript).parentQueryURL, highlightsOf(L::javascript));
    EXPECT_EQ(CodeLanguage::of(L::glimmerTypescript).parentQueryURL, highlightsOf(L::javascript));
    // The parent of tsx is the jsx file, which the next check shows to be the same file as
    // javascript's.
    EXPECT_EQ(CodeLanguage::of(L::tsx).parentQueryURL, highlightsOf(L::jsx));
    EXPECT_EQ(highlightsOf(L::jsx), highlightsOf(L::javascript));
    EXPECT_FALSE(CodeLanguage::of(L::c).parentQueryURL.has_value());
    EXPECT_EQ(highlightsOf(L::c)->filename(), "highlights.scm");
    EXPECT_EQ(highlightsOf(L::markdownInline)->parent_path().filename(), "tree-sitter-markdown-inline");
    EXPECT_EQ(CodeLanguage::of(L::python).queryFileURL("locals")->filename(), "locals.scm");
}

TEST(LanguageDefinitions, CommentStringsAndSets)
{
    const CodeLanguage &cpp = CodeLanguage::of(L::cpp);
    EXPECT_EQ(cpp.lineCommentString, "//");
    EXPECT_EQ(cpp.rangeCommentStrings, std::make_pair(std::string("/*"), std::string("*/")));
    EXPECT_EQ(CodeLanguage::of(L::ini).extensions.size(), 13u);
    EXPECT_TRUE(CodeLanguage::of(L::ini).extensions.count(".coveragerc"));
    EXPECT_EQ(CodeLanguage::of(L::rust).documentationCommentStrings.size(), 4u);
    EXPECT_TRUE(CodeLanguage::of(L::rust).documentationCommentStrings.count(DocumentationComments::single("//!")));
    // An absent set differs from an empty one: loadQuery() takes its additional-files branch
    // whenever the optional holds a value.
    EXPECT_FALSE(CodeLanguage::of(L::gitignore).additionalHighlights.has_value());
    ASSERT_TRUE(CodeLanguage::of(L::jsx).additionalHighlights.has_value());
    EXPECT_TRUE(CodeLanguage::of(L::jsx).additionalHighlights->count("highlights-jsx"));
    int empty = 0;
    for (int i = 0; i < kTreeSitterLanguageCount; ++i) {
        empty += CodeLanguage::of(allTreeSitterLanguages()[i]).documentationCommentStrings.empty() ? 1 : 0;
    }
    // Ten of the 51 ids, plainText counted among the 51, therefore have documentation comment
    // strings.
    EXPECT_EQ(empty, 41);
    EXPECT_NE(DocumentationComments::pair("/**", "*/"), DocumentationComments::pair("/*!", "*/"));
    // A single marker and a pair with an empty end are different values, even with the same
    // opening text.
    EXPECT_NE(DocumentationComments::single("///"), DocumentationComments::pair("///", ""));
}

// Eight threads each take the address of the same list element. Equal addresses show that they all
// saw one list.
TEST(LanguageDefinitions, ConcurrentFirstReadsSeeOneRegistry)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes just its own element, so no lock is
    // needed; the joins make the writes visible to the checks.
    std::vector<const CodeLanguage *> seen(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([i, &seen] { seen[i] = &CodeLanguage::knownLanguages()[20]; });
    }
    for (auto &thread : threads) thread.join();
    for (const CodeLanguage *p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(seen[0]->id, L::javascript);
}
