/*
 * Runs the highlighter once over a sample file for each row of a table and compares the colour of
 * chosen characters with the theme's colour for a capture class. A row goes from file text to an
 * in-memory view, then through language choice, query, parse and colouring, with each stage
 * checked before the next relies on it. To cover another language, add a sample file and a row;
 * the test body stays as it is.
 */
#include "syntax/TreeSitterHighlighter.h"

#include "syntax/CaptureColors.h"

#include "MemoryHighlightView.h"

#include "look/palette/SyntaxTheme.h"

#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "SyntaxFixtures.h"
#include "foundation/testing/TestNames.h"

using tamb::syntaxtest::fixtureText;

using namespace tamb;
using namespace tamb::syntax;
using namespace tamb::syntax::testing;
using L = wordloom::TreeSitterLanguage;

namespace {

// One character to look at. The needle is searched from the start of the file, so it must be long
// enough not to match earlier text. For "# greet" with offset 2 the character checked is the "g",
// past the marker and the space.
struct Point {
    const char *needle;   // the first occurrence of this text
    int offset;           // units into the needle
    const char *expected; // capture class, or "plain"
};

// One sample file with what is expected of it. An empty override leaves the choice of language to
// the highlighter, so `language` then checks detection. The four .txt samples set the override,
// and there the check shows only that it was honoured.
struct Fixture {
    const char *file;
    std::optional<L> override;
    L language;
    std::vector<Point> points;
};

// GoogleTest prints a parameter through this operator when a test fails. It has to stay in the
// namespace of Fixture to be found by argument-dependent lookup.
std::ostream &operator<<(std::ostream &out, const Fixture &fixture)
{
    return out << fixture.file;
}

// Expected names must be ones captureColor() resolves in the theme, or "plain". The dockerfile row
// uses "plain" for "install" to show that an ordinary word of a RUN line gets no special colour,
// while the quoted word and the variable do.
const Fixture kFixtures[] = {
    {"sample.sh", {}, L::bash, {{"# greet", 2, "comment"}, {"\"world\"", 1, "string"}, {"if", 0, "keyword"}}},
    {"sample.c", {}, L::c, {{"/* entry", 3, "comment"}, {"int main", 0, "type"}, {"return", 0, "keyword"}, {"42", 0, "number"}}},
    {"sample.cpp", {}, L::cpp, {{"// a class", 3, "comment"}, {"class Counter", 0, "keyword"}, {"Counter {", 0, "type"}}},
    {"sample.css", {}, L::css, {{"/* layout", 3, "comment"}, {"color", 0, "property"}, {"4px", 0, "number"}}},
    {"sample.dart", {}, L::dart, {{"// entry", 3, "comment"}, {"'dart'", 1, "string"}}},
    {"sample.ex", {}, L::elixir, {{"# a module", 2, "comment"}, {"defmodule", 0, "keyword"}, {"\"hi", 1, "string"}}},
    {"sample.erb", {}, L::embeddedTemplate, {{"<%#", 4, "comment"}}},
    {"sample.hbs", {}, L::glimmer, {{"{{!--", 5, "comment"}, {"div", 0, "tag"}}},
    {"sample.gjs", {}, L::glimmerJavascript, {{"// component", 3, "comment"}, {"const", 0, "keyword"}, {"\"hi\"", 1, "string"}}},
    {"sample.go", {}, L::go, {{"// main", 3, "comment"}, {"func", 0, "keyword"}, {"\"go\"", 1, "string"}}},
    {"go.mod", {}, L::goMod, {{"module", 0, "keyword"}, {"require", 0, "keyword"}}},
    {"sample.html", {}, L::html, {{"<!-- page", 5, "comment"}, {"div", 0, "tag"}, {"class", 0, "attribute"}}},
    {"Sample.java", {}, L::java, {{"// a class", 3, "comment"}, {"public", 0, "keyword"}, {"\"java\"", 1, "string"}}},
    {"sample.js", {}, L::javascript, {{"// helper", 3, "comment"}, {"function", 0, "keyword"}, {"add", 0, "function"}, {"\"x\"", 1, "string"}}},
    {"sample.json", {}, L::json, {{"\"demo\"", 1, "string"}, {"3", 0, "number"}, {"true", 0, "constant"}}},
    {"sample.lua", {}, L::lua, {{"-- module", 3, "comment"}, {"local", 0, "keyword"}, {"\"hi", 1, "string"}}},
    {"Makefile", {}, L::make, {{"# build", 2, "comment"}}},
    {"sample.md", {}, L::markdown, {{"Title", 0, "text.title"}}},
    {"sample.nginx", {}, L::nginx, {{"# server", 2, "comment"}}},
    {"sample.m", {}, L::objc, {{"// an object", 3, "comment"}, {"@interface", 1, "keyword"}}},
    {"sample.php", {}, L::php, {{"// say", 3, "comment"}, {"function", 0, "keyword"}, {"\"hi", 1, "string"}}},
    {"sample.py", {}, L::python, {{"# a function", 2, "comment"}, {"def", 0, "keyword"}, {"\"hi", 1, "string"}}},
    {"sample.rb", {}, L::ruby, {{"# a class", 2, "comment"}, {"class Greeter", 0, "keyword"}, {"def", 0, "keyword"}}},
    {"sample.rs", {}, L::rust, {{"// entry", 3, "comment"}, {"fn", 0, "keyword"}, {"\"rust\"", 1, "string"}}},
    {"sample.scss", {}, L::scss, {{"// vars", 3, "comment"}}},
    {"sample.sql", {}, L::sql, {{"-- query", 3, "comment"}, {"SELECT", 0, "keyword"}}},
    {"sample.swift", {}, L::swift, {{"// greet", 3, "comment"}, {"func", 0, "keyword"}, {"\"hi", 1, "string"}}},
    {"sample.toml", {}, L::toml, {{"# settings", 2, "comment"}, {"\"demo\"", 1, "string"}}},
    {"sample.ts", {}, L::typescript, {{"// typed", 3, "comment"}, {"interface", 0, "keyword"}, {"number", 0, "type"}}},
    {"sample.tsx", {}, L::tsx, {{"// view", 3, "comment"}, {"const", 0, "keyword"}, {"\"a\"", 1, "string"}}},
    {"sample.yaml", {}, L::yaml, {{"# config", 2, "comment"}, {"name", 0, "property"}}},
    {"sample.ini", {}, L::ini, {{"; settings", 2, "comment"}, {"core", 0, "type"}, {"editor", 0, "property"}, {"vim", 0, "string"},
                               {"bare", 0, "property"}, {"Ada", 0, "string"}}},
    {"gitignore.txt", L::gitignore, L::gitignore, {{"# build", 2, "comment"}, {"build/", 0, "string"}, {"*.o", 0, "string.special"},
                                                   {"!keep", 0, "operator"}, {"[ab]", 0, "string.special"}}},
    {"Dockerfile", {}, L::dockerfile, {{"# base", 2, "comment"}, {"FROM", 0, "keyword"}, {"AS", 0, "keyword"}, {"RUN", 0, "keyword"},
                                       {"\"curl\"", 1, "string"}, {"$PKG", 1, "variable"}, {"--from", 2, "attribute"},
                                       {"CMD", 0, "keyword"}, {"install", 0, "plain"}}},
    {"jsdoc.txt", L::jsdoc, L::jsdoc, {{"@param", 1, "keyword"}, {"number", 0, "type"}}},
    {"regex.txt", L::regex, L::regex, {{"\\d", 0, "escape"}, {"+", 0, "operator"}}},
    {"inline.txt", L::markdownInline, L::markdownInline, {{"code", 0, "text.literal"}}},
};

class LanguageFixture : public ::testing::TestWithParam<Fixture> {};

} // namespace

TEST_P(LanguageFixture, ParsesAndColoursChosenPoints)
{
    const Fixture &fixture = GetParam();
    const std::string source = fixtureText(fixture.file);
    ASSERT_FALSE(source.empty()) << fixture.file;
    auto view = std::make_shared<MemoryHighlightView>(u16(source));
    // The directory is made up and fixed, so detection does not depend on where the samples are
    // kept. Only the file name differs between rows.
    const std::filesystem::path url = std::filesystem::path("/work/project") / fixture.file;
    TreeSitterHighlighter highlighter(view, url, false, fixture.override);
    ASSERT_EQ(highlighter.languageID(), fixture.language);
    ASSERT_TRUE(highlighter.query()) << "no highlights query";
    // The tree is expected as soon as this returns, so nothing here waits for an event loop.
    highlighter.highlight(true, true, true);
    ASSERT_TRUE(highlighter.tree());
    // The flag on the root covers the whole tree. It is checked apart from the colours because the
    // chosen points could come out right beside a broken stretch.
    EXPECT_FALSE(ts_node_has_error(ts_tree_root_node(highlighter.tree()))) << "the fixture parses without errors";

    const SyntaxTheme &theme = SyntaxTheme::current(false);
    const std::u16string &text = view->string();
    for (const Point &point : fixture.points) {
        // The needle is converted to UTF-16 first, so that the position found counts the same
        // units as colorAt() and the offset can simply be added.
        size_t at = text.find(u16(point.needle));
        ASSERT_NE(at, std::u16string::npos) << point.needle;
        // "plain" is no capture class, so its colour is read straight from the theme. The theme is
        // fetched with the same false flag that the highlighter was given; with different flags
        // the colours could differ.
        std::optional<RGBColor> expected = std::string_view(point.expected) == "plain"
                                               ? std::optional<RGBColor>(rgbFromHex(theme.plain))
                                               : captureColor(point.expected, theme);
        // A class the theme cannot resolve gives an empty optional, which must not be compared
        // with a character that has no colour either.
        ASSERT_TRUE(expected.has_value()) << point.expected;
        EXPECT_EQ(view->colorAt(static_cast<int64_t>(at) + point.offset), expected)
            << "at '" << point.needle << "'+" << point.offset << " expected " << point.expected;
    }
}

// The file name becomes the test name. GoogleTest requires names to be unique and to hold only
// letters, digits and underscores, so two rows must not share a file.
INSTANTIATE_TEST_SUITE_P(EveryGrammar, LanguageFixture, ::testing::ValuesIn(kFixtures),
                         [](const auto &info) { return tamb::testing::asTestName(info.param.file); });
