/*
 * Drives the choice of a language and its queries with no view and no parse: a path, a text and an
 * optional choice go into configure, and the outcome is read back through the accessors. The table
 * covers how the language is found. The other tests cover what a second configure wipes, how
 * queries delivered late are matched to the configuration they were compiled for, and how the
 * capture colours are rebuilt for the two themes.
 */
#include "syntax/HighlighterLanguage.h"

#include "syntax/QueryLoaders.h"

#include "WordloomLanguages/CodeLanguage.h"

#include <gtest/gtest.h>

#include <string>

using namespace tamb;
using namespace tamb::syntax;
using wordloom::TreeSitterLanguage;

namespace {

struct ConfigureRow {
    const char *name;
    const char *file; // "": no file
    std::u16string text;
    std::optional<TreeSitterLanguage> chosen;
    // Empty for diffs, for over-long texts and when there is neither a file nor a choice.
    std::optional<TreeSitterLanguage> id; // the language found
    bool diffMode;
    bool coloured; // a highlights query and capture colours
};

// gtest prints a failing row through this; without it the row would be dumped as raw bytes. It has
// to stay in the namespace of ConfigureRow to be found.
std::ostream &operator<<(std::ostream &out, const ConfigureRow &row) { return out << row.name; }

class ConfigureLanguage : public ::testing::TestWithParam<ConfigureRow> {};

TEST_P(ConfigureLanguage, FindsTheLanguageAndItsQueries)
{
    const ConfigureRow &row = GetParam();
    HighlighterLanguage language;
    // Set before configure, which takes the choice into account when it picks the language.
    language.setOverride(row.chosen);
    const OwnedU16TextSource text(row.text);
    std::optional<std::filesystem::path> url;
    // Tests the first character: it is zero for "", and url then stays empty.
    if (*row.file) url = row.file;
    EXPECT_FALSE(language.configure(url, &text, false, false)) << "nothing is left to compile elsewhere when waiting is not allowed";
    EXPECT_EQ(language.id(), row.id);
    EXPECT_EQ(language.diffMode(), row.diffMode);
    // Query, capture colours, predicates and grammar come as a set: a row has all four or none.
    EXPECT_EQ(static_cast<bool>(language.query()), row.coloured);
    EXPECT_EQ(!language.colorForCapture().empty(), row.coloured);
    EXPECT_EQ(static_cast<bool>(language.predicates()), row.coloured);
    EXPECT_EQ(language.grammar() != nullptr, row.coloured);
    EXPECT_FALSE(language.queriesPending());
}

// A choice beats the file name, so app.js with Python chosen is Python. A name without an
// extension falls back to the first line, and a .conf file to its content. PATCH in capitals still
// counts as a patch. TooLong is one unit past the limit, and its .js name does not help it.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigureLanguage,
    ::testing::Values(
        ConfigureRow{"JavaScriptByName", "app.js", u"let a = 1;\n", std::nullopt, TreeSitterLanguage::javascript, false, true},
        ConfigureRow{"ChosenOverName", "app.js", u"x = 1\n", TreeSitterLanguage::python, TreeSitterLanguage::python, false, true},
        ConfigureRow{"ChosenWithoutFile", "", u"x = 1\n", TreeSitterLanguage::python, TreeSitterLanguage::python, false, true},
        ConfigureRow{"PythonByShebang", "tool", u"#!/usr/bin/env python3\nprint(1)\n", std::nullopt, TreeSitterLanguage::python,
                     false, true},
        ConfigureRow{"NginxByContent", "site.conf", u"server {\n  listen 80;\n}\n", std::nullopt, TreeSitterLanguage::nginx, false,
                     true},
        ConfigureRow{"DiffByLineKind", "change.diff", u"+a\n-b\n", std::nullopt, std::nullopt, true, false},
        ConfigureRow{"PatchByLineKind", "change.PATCH", u"+a\n", std::nullopt, std::nullopt, true, false},
        ConfigureRow{"NoFileNoChoice", "", u"let a = 1;\n", std::nullopt, std::nullopt, false, false},
        ConfigureRow{"TooLong", "app.js", std::u16string(size_t(HighlighterLanguage::maxColouredLength + 1), u'a'), std::nullopt,
                     std::nullopt, false, false}),
    [](const ::testing::TestParamInfo<ConfigureRow> &info) { return std::string(info.param.name); });

TEST(HighlighterLanguage, ConfiguringAgainForgetsTheLanguageBefore)
{
    HighlighterLanguage language;
    const OwnedU16TextSource script(u"let a = 1;\n");
    language.configure(std::filesystem::path("app.js"), &script, false, false);
    ASSERT_TRUE(language.query());
    // The text stays the same throughout, so the path alone causes the change.
    language.configure(std::filesystem::path("change.diff"), &script, false, false);
    EXPECT_EQ(language.id(), std::nullopt);
    EXPECT_FALSE(language.query());
    EXPECT_FALSE(language.injectionQuery());
    EXPECT_FALSE(language.localsQuery());
    EXPECT_TRUE(language.colorForCapture().empty());
    EXPECT_EQ(language.grammar(), nullptr);
    EXPECT_TRUE(language.diffMode());
    language.configure(std::filesystem::path("app.js"), &script, false, false);
    // Diff mode has to be cleared as well as set, or JavaScript opened after a diff would still be
    // taken for one.
    EXPECT_FALSE(language.diffMode());
    EXPECT_EQ(language.id(), TreeSitterLanguage::javascript);
}

TEST(HighlighterLanguage, QueriesLandedForAnEarlierConfigurationAreDroppedAndCounted)
{
    HighlighterLanguage language;
    const OwnedU16TextSource script(u"let a = 1;\n");
    language.configure(std::filesystem::path("app.js"), &script, false, false);
    // Names the configuration a compile was begun for. The next configure makes it stale.
    const uint64_t javascript = language.configuration();
    const wordloom::CodeLanguage &python = wordloom::CodeLanguage::of(TreeSitterLanguage::python);
    const wordloom::QueryHandle highlights = loadHighlightsQuery(python, python.grammar());
    ASSERT_TRUE(highlights);
    const wordloom::QueryHandle javascriptQuery = language.query();

    language.configure(std::filesystem::path("notes.txt"), &script, false, false);
    EXPECT_FALSE(language.landQueries(javascript, highlights, {}, {}, false)) << "configured again since the compile began";
    // A refused delivery is counted too, so a caller can tell that it arrived.
    EXPECT_EQ(language.queryLandings(), 1u);
    EXPECT_FALSE(language.query());

    // The Python query is accepted although notes.txt is configured: the number is what has to
    // match, not the language.
    EXPECT_TRUE(language.landQueries(language.configuration(), highlights, {}, {}, false));
    EXPECT_EQ(language.queryLandings(), 2u);
    EXPECT_EQ(language.query().get(), highlights.get());
    // The handle in place is the delivered one, not one left over from the JavaScript
    // configuration.
    EXPECT_NE(language.query().get(), javascriptQuery.get());
    EXPECT_FALSE(language.colorForCapture().empty());
    EXPECT_FALSE(language.landQueries(language.configuration(), {}, {}, {}, false)) << "no highlights query: nothing to colour with";
}

TEST(HighlighterLanguage, CaptureColoursFollowTheTheme)
{
    HighlighterLanguage language;
    const OwnedU16TextSource script(u"let a = 1;\n");
    language.configure(std::filesystem::path("app.js"), &script, false, false);
    // A copy, not a reference, so the rebuild below cannot change what it is compared with.
    const CaptureColorTable light = language.colorForCapture();
    language.buildColorForCapture(true);
    EXPECT_NE(language.colorForCapture(), light);
    language.buildColorForCapture(false);
    // The rebuilt table equals the one configure made, so switching the theme there and back loses
    // nothing.
    EXPECT_EQ(language.colorForCapture(), light);
}

} // namespace
