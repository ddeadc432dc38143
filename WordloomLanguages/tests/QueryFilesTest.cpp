/*
 * Compiles the shipped query files against their grammars and checks how the model merges, caches
 * and rejects them. The shipped files are tested twice: directly, where the compile message is
 * available for the failure output, and through the shared model, which yields only a handle or
 * null. Failure cases use a copied record pointed at a temporary folder and call loadQuery(),
 * which bypasses the cache, so the shared slots stay untouched.
 */
#include "WordloomLanguages/TreeSitterModel.h"

#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <fstream>
#include <thread>

using namespace wordloom;
using L = TreeSitterLanguage;

namespace {

// Skips ids whose grammar is null, for which no query could compile.
std::vector<L> idsWithGrammar()
{
    std::vector<L> ids;
    for (int i = 0; i < kTreeSitterLanguageCount; ++i) {
        L id = allTreeSitterLanguages()[i];
        if (CodeLanguage::grammarFor(id)) ids.push_back(id);
    }
    return ids;
}

// Replaces any earlier content. The stream closes on return, so the text is on file before the
// caller loads it, and binary mode keeps each line feed a single byte.
void writeFile(const std::filesystem::path &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

} // namespace

// Every query file shipped for a language compiles against that language's
// grammar: its own highlights (with the parent's where it has one), and
// its locals and injections files where they exist.
TEST(QueryFiles, EveryShippedQueryCompilesAgainstItsGrammar)
{
    for (L id : idsWithGrammar()) {
        const CodeLanguage &language = CodeLanguage::of(id);
        SCOPED_TRACE(std::string(rawValue(id)));
        const TSLanguage *grammar = language.grammar();

        auto highlights = language.highlightsQueryURL();
        ASSERT_TRUE(highlights.has_value());
        // Own file first, then the parent's, the same order as in loadQuery(), so an offset in an
        // error message refers to the same joined text.
        std::vector<std::filesystem::path> files{*highlights};
        if (language.parentQueryURL) files.push_back(*language.parentQueryURL);
        auto source = TreeSitterModel::mergeQueryFiles(files);
        ASSERT_TRUE(source.has_value()) << "no highlights query at " << highlights->string();
        QueryError error;
        EXPECT_TRUE(compileQuery(grammar, *source, &error)) << "highlights: " << error.message;

        for (const char *stem : {"locals", "injections"}) {
            auto url = language.queryFileURL(stem);
            // The url holds a value here, because the highlights check above has already
            // established that the record has a resource folder.
            auto bytes = readFileBytes(url->string());
            // A language need not ship locals or injections; a missing file is skipped, not
            // reported.
            if (!bytes) continue;
            QueryError stemError;
            EXPECT_TRUE(compileQuery(grammar, *bytes, &stemError)) << stem << ": " << stemError.message;
        }
    }
}

TEST(QueryFiles, TheModelCompilesAQueryForEveryLanguageWithAGrammar)
{
    for (L id : idsWithGrammar()) {
        EXPECT_TRUE(TreeSitterModel::shared().query(id)) << rawValue(id);
    }
}

TEST(QueryFiles, ModelSlots)
{
    TreeSitterModel &model = TreeSitterModel::shared();
    EXPECT_EQ(model.query(L::glimmerTypescript).get(), model.query(L::typescript).get());
    // Null for two different reasons: kotlin has a slot but no grammar, while perl and plainText
    // have no slot at all.
    EXPECT_EQ(model.query(L::kotlin), nullptr);
    EXPECT_EQ(model.query(L::perl), nullptr);
    EXPECT_EQ(model.query(L::plainText), nullptr);
    // A computed slot never changes.
    EXPECT_EQ(model.query(L::rust).get(), model.query(L::rust).get());
    // cpp merges its own highlights with c's: a pattern of c's file works.
    QueryHandle cpp = model.query(L::cpp);
    ASSERT_TRUE(cpp);
    QueryHandle cOnly = TreeSitterModel::loadQuery(CodeLanguage::of(L::c));
    ASSERT_TRUE(cOnly);
    // Only a count is compared: cpp's merged query must hold more patterns than c's own file,
    // loaded here outside the cache.
    EXPECT_GT(ts_query_pattern_count(cpp.get()), ts_query_pattern_count(cOnly.get()));
}

TEST(QueryFiles, LoadQueryWithoutResourceFolderGivesNothing)
{
    // Works on a copy, so clearing its folder does not affect the registry's record.
    CodeLanguage language = CodeLanguage::of(L::rust);
    language.resourceURL.reset();
    EXPECT_FALSE(language.highlightsQueryURL());
    EXPECT_FALSE(language.queryFileURL("locals"));
    EXPECT_EQ(TreeSitterModel::loadQuery(language), nullptr);
}

TEST(QueryFiles, BrokenOrMissingFilesGiveNoQuery)
{
    const std::filesystem::path root = tamb::testing::makeTemporaryFolder("queries");
    const std::filesystem::path folder = root / "Resources" / "tree-sitter-json";
    std::filesystem::create_directories(folder);
    CodeLanguage language = CodeLanguage::of(L::json);
    language.resourceURL = root;
    // Leaves the highlights file as the one input, so each result below depends on that file
    // alone.
    language.additionalHighlights.reset();

    EXPECT_EQ(TreeSitterModel::loadQuery(language), nullptr) << "no highlights file";
    writeFile(folder / "highlights.scm", "(string @string");
    EXPECT_EQ(TreeSitterModel::loadQuery(language), nullptr) << "syntax error";
    // The first pattern is valid, but one unknown node type is enough to reject the whole text.
    writeFile(folder / "highlights.scm", "(string) @string\n(no_such_node) @x");
    EXPECT_EQ(TreeSitterModel::loadQuery(language), nullptr) << "unknown node";
    writeFile(folder / "highlights.scm", "(string) @string");
    // The same path now gives a query after three failures because loadQuery() reads the file anew
    // each time; a model slot would have kept its first null.
    EXPECT_NE(TreeSitterModel::loadQuery(language), nullptr);

    // Additional stems: unreadable files are left out.
    language.additionalHighlights = StringSet{"folds", "locals"};
    writeFile(folder / "locals.scm", "(object) @local.scope");
    QueryHandle merged = TreeSitterModel::loadQuery(language);
    ASSERT_TRUE(merged);
    // One pattern from locals.scm and one from highlights.scm; the missing folds file adds nothing
    // and does not fail the load.
    EXPECT_EQ(ts_query_pattern_count(merged.get()), 2u);
}

TEST(QueryFiles, MergeJoinsReadableTextsWithLineFeeds)
{
    const std::filesystem::path root = tamb::testing::makeTemporaryFolder("merge");
    writeFile(root / "a.scm", "A");
    writeFile(root / "b.scm", "B");
    writeFile(root / "empty1.scm", "");
    writeFile(root / "empty2.scm", "");
    // The missing file in the middle leaves no blank line: the separator is added only between
    // files that were read.
    EXPECT_EQ(TreeSitterModel::mergeQueryFiles({root / "a.scm", root / "missing.scm", root / "b.scm"}), std::string("A\nB"));
    EXPECT_FALSE(TreeSitterModel::mergeQueryFiles({root / "missing.scm"}).has_value());
    EXPECT_FALSE(TreeSitterModel::mergeQueryFiles({root / "empty1.scm"}).has_value());
    EXPECT_EQ(TreeSitterModel::mergeQueryFiles({root / "empty1.scm", root / "empty2.scm"}), std::string("\n"));
}

TEST(QueryFiles, ConcurrentFirstQueriesShareOneObject)
{
    std::vector<std::thread> threads;
    std::vector<const TSQuery *> seen(6, nullptr);
    for (size_t i = 0; i < seen.size(); ++i) {
        // The raw pointer outlives the temporary handle because the model's slot keeps its own
        // reference to the query.
        threads.emplace_back([i, &seen] { seen[i] = TreeSitterModel::shared().query(L::lua).get(); });
    }
    for (auto &thread : threads) thread.join();
    ASSERT_NE(seen[0], nullptr);
    // One address across all six threads means that they share a single compiled query.
    for (const TSQuery *query : seen) EXPECT_EQ(query, seen[0]);
}
