/*
 * Feeds linter reports to FormatterRegistry's static parsers and checks the diagnostics that come
 * out. `real` loads a stored report with the text it was made from; the parser takes both, because
 * some tools count bytes or whole characters and their positions must become UTF-16 columns.
 * `expectDiagnostics` then compares the common fields, and each test checks messages and fixes
 * itself. Short JSON written in place covers absent fields and odd shapes. An empty optional means
 * the input was no report, while an empty list means a report without findings.
 */
#include "language/formatting/FormatterRegistry.h"

#include <gtest/gtest.h>

#include "language/formatting/tests/FormatTestSupport.h"

namespace tamb {
namespace {

using namespace format_test;
using Severity = Diagnostic::Severity;
using R = FormatterRegistry;
using Location = decltype(Diagnostic::Fix::location);

// Reports the real tools wrote (ruff's by hand: no package), beside the
// text each linted.
struct Report {
    // `linted` must be the exact text the tool saw, as offsets and columns in `report` are
    // resolved against it.
    std::string report, linted;
};
Report real(const std::string &name)
{
    const fs::path folder = fs::path(testing::sourceDir()) / "Tamb/language/formatting/tests/testdata/lint-reports";
    return {readText(folder / (name + ".json")), readText(folder / (name + ".linted"))};
}

// Lines and columns count from 1 and the end column is one past the last character: `debugger;`
// has nine characters and runs from 1 to 10. An empty end or rule id is compared too, so it
// demands that the parser set none.
struct Expected {
    Severity severity;
    int64_t line, column;
    std::optional<int64_t> endLine, endColumn;
    std::optional<std::string> ruleId;
};

void expectDiagnostics(const std::vector<Diagnostic> &got, const std::vector<Expected> &expected, const std::string &source)
{
    // A failed ASSERT leaves this helper but not the test that called it. It protects the loop
    // from reading past the shorter list.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].severity, expected[i].severity);
        EXPECT_EQ(got[i].line, expected[i].line);
        EXPECT_EQ(got[i].column, expected[i].column);
        EXPECT_EQ(got[i].endLine, expected[i].endLine);
        EXPECT_EQ(got[i].endColumn, expected[i].endColumn);
        EXPECT_EQ(got[i].ruleId, expected[i].ruleId);
        EXPECT_EQ(got[i].source, source);
        // No parser tested here fills these three, so one that began to would fail.
        EXPECT_TRUE(got[i].codeActions.empty() && got[i].related.empty() && got[i].tags.empty());
    }
}

TEST(LintParsers, ShapesThatAreNotTheToolsJSONGiveNothing)
{
    // The parsers share one signature, which lets a single loop put the same bad input to each of
    // them.
    for (auto parse : {&R::parseESLint, &R::parseTemplateLint, &R::parseStylelint, &R::parseBiome, &R::parseOxlint,
                       &R::parseRubocop, &R::parseRuff, &R::parseShellcheck}) {
        EXPECT_FALSE(parse("not json", "")) << "not JSON";
        EXPECT_FALSE(parse("", "")) << "blank";
        EXPECT_FALSE(parse("42", "")) << "a scalar at the top";
    }
    // An empty array is a proper ESLint report without results, so the list is there and empty;
    // the object on the next line is the wrong shape and gives no list.
    EXPECT_EQ(R::parseESLint("[]", "")->size(), 0u);
    EXPECT_FALSE(R::parseESLint("{}", ""));
    EXPECT_FALSE(R::parseESLint("[1]", "")) << "an array of objects only";
    EXPECT_FALSE(R::parseRubocop("{}", "")) << "no files";
    EXPECT_EQ(R::parseRubocop(R"({"files": []})", "")->size(), 0u);
    EXPECT_FALSE(R::parseBiome(R"({"diagnostics": {}})", ""));
    EXPECT_EQ(R::parseStylelint(R"([{"source": "a.css"}])", "")->size(), 0u) << "a result without warnings: nothing";
}

TEST(LintParsers, ESLintRealReportAndItsMessages)
{
    const Report report = real("eslint");
    const auto got = R::parseESLint(report.report, report.linted);
    ASSERT_TRUE(got);
    expectDiagnostics(*got,
                      {{Severity::Error, 1, 1, 1, 10, "no-debugger"},
                       {Severity::Error, 2, 1, 2, 10, "no-var"},
                       {Severity::Warning, 2, 10, 3, 1, "semi"},
                       {Severity::Warning, 3, 17, 3, 19, "eqeqeq"},
                       {Severity::Warning, 3, 22, 4, 1, "semi"}},
                      "eslint");
    EXPECT_FALSE((*got)[0].fix);
    ASSERT_TRUE((*got)[1].fix);
    EXPECT_EQ((*got)[1].fix->text, "let x = 1");
    EXPECT_EQ((*got)[1].fix->location, (Location(Diagnostic::Fix::UTF16Range{10, 9})));
    EXPECT_EQ((*got)[0].message, "Unexpected 'debugger' statement.");

    // The range is start and end, so [10, 7] would give a length of -3. The fix is dropped but the
    // message is kept, with line and column falling back to 1.
    const auto reversed = R::parseESLintMessage(JSONValue::parse(R"({"severity": 1, "fix": {"range": [10, 7], "text": "x"}})"));
    EXPECT_FALSE(reversed.fix) << "a range that runs backwards is no fix";
    EXPECT_EQ(reversed.line, 1);
    EXPECT_EQ(reversed.column, 1);
    EXPECT_EQ(reversed.severity, Severity::Warning);
    EXPECT_FALSE(R::parseESLintMessage(JSONValue::parse(R"({"ruleId": null})")).ruleId);

    EXPECT_EQ(R::eslintFixedOutput(real("eslint-fix").report), "debugger;\nlet x = 1;\nconsole.log(\"\u00e9\" == x);\n");
    // The first result has no `output`, and the one in the second result is not taken in its
    // place.
    EXPECT_FALSE(R::eslintFixedOutput(R"([{"messages": []}, {"output": "later"}])")) << "only the first result counts";
    EXPECT_FALSE(R::eslintFixedOutput("[]"));
}

TEST(LintParsers, TemplateLintStylelintAndBiomeRealReports)
{
    Report report = real("ember-template-lint");
    auto got = R::parseTemplateLint(report.report, report.linted);
    ASSERT_TRUE(got);
    expectDiagnostics(*got, {{Severity::Error, 1, 6, 2, 9, "no-bare-strings"}, {Severity::Error, 2, 9, 2, 18, "no-triple-curlies"}},
                      "ember-template-lint");
    // This tool counts columns from 0, so 0 becomes 1 and an end of 4 becomes 5. A rule named
    // `global` and a fatal message both give no rule id.
    const auto global = R::parseTemplateLintMessage(JSONValue::parse(R"({"rule": "global", "column": 0, "endColumn": 4})"));
    EXPECT_FALSE(global.ruleId);
    EXPECT_EQ(global.column, 1);
    EXPECT_EQ(global.endColumn, 5);
    EXPECT_FALSE(R::parseTemplateLintMessage(JSONValue::parse(R"({"rule": "x", "fatal": true})")).ruleId);

    report = real("stylelint");
    got = R::parseStylelint(report.report, report.linted);
    ASSERT_TRUE(got);
    expectDiagnostics(*got, {{Severity::Error, 1, 18, 1, 22, "property-no-unknown"}}, "stylelint");
    // A stylelint warning without a severity counts as an error, unlike the general rule in
    // `severityFromString`. Absent positions become 1, and a parse error without text gets a fixed
    // message.
    got = R::parseStylelint(
        R"([{"warnings": [{"line": 2, "text": "w"}, {"severity": "warning"}], "parseErrors": [{"line": 3, "column": 4}]}])", "");
    ASSERT_TRUE(got);
    expectDiagnostics(*got, {{Severity::Error, 2, 1, {}, {}, {}}, {Severity::Warning, 1, 1, {}, {}, {}}, {Severity::Error, 3, 4, {}, {}, {}}},
                      "stylelint");
    EXPECT_EQ((*got)[2].message, "syntax error") << "a parse error comes after its file's warnings";

    report = real("biome");
    got = R::parseBiome(report.report, report.linted);
    ASSERT_TRUE(got);
    expectDiagnostics(*got,
                      {{Severity::Warning, 2, 1, 2, 4, "lint/style/useConst"},
                       {Severity::Error, 1, 1, 1, 10, "lint/suspicious/noDebugger"},
                       {Severity::Error, 2, 14, 2, 16, "lint/suspicious/noDoubleEquals"}},
                      "biome");
    got = R::parseBiome(R"({"diagnostics": [{"location": {"start": {"column": 3}}}, {"severity": "fatal", "description": "d",
                        "location": {"start": {"line": 4, "column": 2}}}]})",
                        "");
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 1u) << "no start line: dropped";
    EXPECT_EQ((*got)[0].severity, Severity::Warning) << "fatal is no error";
    EXPECT_EQ((*got)[0].message, "d");
}

TEST(LintParsers, OxlintBytesBecomeUTF16Columns)
{
    const Report report = real("oxlint");
    auto got = R::parseOxlint(report.report, report.linted);
    ASSERT_TRUE(got);
    // `const s = "é😀"; debugger;`: the debugger is at byte 20, UTF-16 column 18.
    expectDiagnostics(*got, {{Severity::Warning, 1, 7, 1, 8, "no-unused-vars"}, {Severity::Error, 1, 18, 1, 27, "no-debugger"}},
                      "oxlint");
    EXPECT_EQ((*got)[1].codeHref, "https://oxc.rs/docs/guide/usage/linter/rules/eslint/no-debugger.html");

    got = R::parseOxlint(R"J({"diagnostics": [{"labels": [{"span": {"offset": 4, "length": 1}}], "code": "eslint-plugin-react(jsx-key)"},
                         {"labels": []}, {"code": "x"}]})J",
                         "\u00e9\nab");
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 1u) << "no labels: dropped";
    expectDiagnostics(*got, {{Severity::Warning, 2, 2, 2, 3, "eslint-plugin-react/jsx-key"}}, "oxlint");

    const auto map = R::bytePositionMap({0, 1, 5, 99}, "\xF0\x9F\x98\x80x\r\n");
    EXPECT_EQ(map.at(0), (std::pair<int64_t, int64_t>{1, 1}));
    EXPECT_EQ(map.at(1), (std::pair<int64_t, int64_t>{1, 3})) << "inside a character: just after it";
    EXPECT_EQ(map.at(5), (std::pair<int64_t, int64_t>{1, 4})) << "a carriage return is a character";
    EXPECT_EQ(map.at(99), (std::pair<int64_t, int64_t>{2, 1}));
}

TEST(LintParsers, RubocopRealReportAndLocations)
{
    const Report report = real("rubocop");
    const auto got = R::parseRubocop(report.report, report.linted);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 9u);
    EXPECT_EQ((*got)[0].ruleId, "Lint/UselessAssignment");
    EXPECT_EQ((*got)[3].column, 6);
    EXPECT_EQ((*got)[3].endColumn, 10);
    EXPECT_EQ((*got)[3].endLine, 1);
    for (const auto &diagnostic : *got) EXPECT_EQ(diagnostic.severity, Severity::Warning) << "warning and convention";

    struct Row {
        const char *offense;
        int64_t line, column;
        std::optional<int64_t> endLine, endColumn;
        Severity severity;
    };
    // `last_column` is the last character itself, so 9 becomes an end of 10, while a start of 5
    // with length 4 ends at 9. With neither there is no end. `fatal` is an error for rubocop, and
    // an empty offense is a warning at 1, 1.
    for (const Row &row : {
             Row{R"({"location": {"start_line": 3, "start_column": 5, "last_line": 3, "last_column": 9}, "severity": "error"})", 3, 5, 3, 10, Severity::Error},
             Row{R"({"location": {"line": 3, "column": 5, "length": 4}, "severity": "fatal"})", 3, 5, 3, 9, Severity::Error},
             Row{R"({"location": {"line": 3, "column": 5}, "severity": "refactor"})", 3, 5, std::nullopt, std::nullopt, Severity::Warning},
             Row{R"({})", 1, 1, std::nullopt, std::nullopt, Severity::Warning},
         }) {
        const auto offense = R::parseRubocopOffense(JSONValue::parse(row.offense));
        EXPECT_EQ(offense.line, row.line) << row.offense;
        EXPECT_EQ(offense.column, row.column) << row.offense;
        EXPECT_EQ(offense.endLine, row.endLine) << row.offense;
        EXPECT_EQ(offense.endColumn, row.endColumn) << row.offense;
        EXPECT_EQ(offense.severity, row.severity) << row.offense;
    }
}

TEST(LintParsers, RuffSafeSingleEditFixesOnly)
{
    const Report report = real("ruff");
    const auto got = R::parseRuff(report.report, report.linted);
    ASSERT_TRUE(got);
    // Ruff's findings are all warnings here. The last one has no code and therefore no rule id,
    // and its range is empty.
    expectDiagnostics(*got,
                      {{Severity::Warning, 1, 8, 1, 10, "F401"}, {Severity::Warning, 3, 9, 3, 13, "E711"}, {Severity::Warning, 5, 1, 5, 1, {}}},
                      "ruff");
    ASSERT_TRUE((*got)[0].fix);
    EXPECT_EQ((*got)[0].fix->text, "");
    EXPECT_EQ((*got)[0].fix->location, (Location(Diagnostic::Fix::Position{1, 1, 2, 1})));
    EXPECT_FALSE((*got)[1].fix) << "an unsafe fix is not offered";
    // Both edits are marked safe, so their number is the reason for refusal: a fix holds one text
    // and one location.
    const JSONValue twoEdits = JSONValue::parse(
        R"({"applicability": "safe", "edits": [{"content": "a", "location": {"row": 1, "column": 1}, "end_location": {"row": 1, "column": 1}},
                                               {"content": "b", "location": {"row": 2, "column": 1}, "end_location": {"row": 2, "column": 1}}]})");
    EXPECT_FALSE(R::ruffFix(&twoEdits));
    const auto placed = R::parseRuffMessage(JSONValue::parse(R"({"message": "m"})"));
    EXPECT_EQ(placed.line, 1);
    EXPECT_EQ(placed.column, 1);
    EXPECT_FALSE(placed.endLine);
}

TEST(LintParsers, ShellcheckScalarColumnsAndMergedFixes)
{
    Report report = real("shellcheck");
    auto got = R::parseShellcheck(report.report, report.linted);
    ASSERT_TRUE(got);
    // Two findings on the same range are both kept, as they come from different rules.
    expectDiagnostics(*got,
                      {{Severity::Warning, 3, 6, 3, 8, "SC2086"}, {Severity::Warning, 3, 9, 3, 13, "SC2154"}, {Severity::Warning, 3, 9, 3, 13, "SC2086"}},
                      "shellcheck");
    // Two quotes around `$1`: one fix from before the word to after it.
    ASSERT_TRUE((*got)[0].fix);
    EXPECT_EQ((*got)[0].fix->text, "\"$1\"");
    const int64_t lineStart = int64_t(std::u16string(u"#!/bin/bash\n# \u00e9\U0001F600\n").size());
    EXPECT_EQ((*got)[0].fix->location, (Location(Diagnostic::Fix::UTF16Range{lineStart + 5, 2})));
    EXPECT_FALSE((*got)[1].fix);

    report = real("shellcheck-wide");
    got = R::parseShellcheck(report.report, report.linted);
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)[0].column, 9) << "an emoji before it counts two UTF-16 columns";
    EXPECT_EQ((*got)[0].endColumn, 11);
    // Shellcheck's columns count characters. `é` is one character and one UTF-16 unit, so column 3
    // stays 3; counted as bytes it would come out as 4.
    EXPECT_EQ(R::parseShellcheck(R"({"comments": [{"line": 1, "column": 3, "code": "2086"}]})", "\u00e9ab")->at(0).column, 3);
    EXPECT_FALSE(R::parseShellcheck(R"({"comments": [{"line": 1, "column": 3, "code": "2086"}]})", "x")->at(0).ruleId)
        << "a code that is not a number: no rule id";

    // Touching replacements, and one past the end, give no fix.
    const char *touching = R"({"comments": [{"line": 1, "column": 1, "fix": {"replacements": [
        {"line": 1, "column": 1, "endLine": 1, "endColumn": 2, "replacement": "a"},
        {"line": 1, "column": 2, "endLine": 1, "endColumn": 3, "replacement": "b"}]}}]})";
    // The first replacement ends at column 2, where the second starts. The finding itself is kept
    // without a fix.
    got = R::parseShellcheck(touching, "xyz");
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 1u);
    EXPECT_FALSE((*got)[0].fix);
    const char *past = R"({"comments": [{"line": 1, "column": 1, "fix": {"replacements": [
        {"line": 1, "column": 1, "endLine": 1, "endColumn": 9, "replacement": "a"}]}}]})";
    // The key is a pair of line and column. Column 9 on a line of three characters becomes offset
    // 3, so the replacement below covers the whole text and its fix is kept.
    const auto map = R::scalarPositionMap({{1, 9}}, "xyz");
    EXPECT_EQ(map.at({1, 9}).offset, 3) << "past its line's end: the line's end";
    EXPECT_TRUE(R::parseShellcheck(past, "xyz")->at(0).fix) << "clamped to the end, still inside the text";
}

TEST(LintParsers, SeverityAndFirstLine)
{
    // The value must be the string `error` to count as an error. Another word, a number or an
    // absent field, passed as a null pointer, is a warning.
    const JSONValue error("error"), fatal("fatal"), number(2);
    EXPECT_EQ(R::severityFromString(&error), Severity::Error);
    EXPECT_EQ(R::severityFromString(&fatal), Severity::Warning);
    EXPECT_EQ(R::severityFromString(&number), Severity::Warning);
    EXPECT_EQ(R::severityFromString(nullptr), Severity::Warning);
    // Blank lines are passed over and the first line with text is trimmed at both ends. If no line
    // has text there is no result, rather than an empty string.
    EXPECT_EQ(R::firstLine("\n\n  Error: boom  \nnext"), "Error: boom");
    EXPECT_EQ(R::firstLine("\r\n\u2028\tfirst\t"), "first");
    EXPECT_FALSE(R::firstLine(""));
    EXPECT_FALSE(R::firstLine("\n\n"));
}

} // namespace
} // namespace tamb
