// Ignore directives: each row is a document with the diagnostic's place
// marked `|`, the tool, the rule and what the document reads after the
// edit (`[…]` around the text left selected), or that nothing changes.

#include "language/Diagnostic.h"
#include "language/DiagnosticIgnore.h"
#include "language/LintDisableDirective.h"

#include <QString>

#include <gtest/gtest.h>

namespace tamb {
namespace {

// What edit returns: an edit to make, word that the rule is silenced already, or an empty result
// where no directive can be placed.
enum class Outcome { applied, alreadySilenced, none };

struct IgnoreCase {
    const char *what;
    const char *tool;
    const char *rule;
    // The mark is taken out before the call, and its offset becomes the diagnostic's place.
    const char16_t *marked;
    Outcome outcome;
    // Null for the other outcomes, which do not read it.
    const char16_t *after; // for applied
    // Leaves the diagnostic without a line, which asks for the form that covers the whole file.
    bool topOfFile = false;
    bool comments = true; // the highlighter confirms directives as comments
    // Takes the directive from htmlDisableDirectiveFor, whose comments are written as <!-- -->.
    bool html = false;
};

// Makes the edit on a copy of the text and shows the selection as brackets, so one string checks
// the replaced range, the new text and what is left selected.
std::u16string applyIgnoreEdit(std::u16string text, const DiagnosticIgnore::Apply &edit)
{
    text.replace(size_t(edit.range.location), size_t(edit.range.length), edit.text);
    if (edit.select) {
        // The selection counts in the text after the replacement. The closing bracket goes in
        // first, because the opening one would shift every offset behind it: for location 3 and
        // length 2, "abcdef" becomes "abc[de]f".
        text.insert(size_t(edit.select->end()), u"]");
        text.insert(size_t(edit.select->location), u"[");
    }
    return text;
}

// Each row runs the whole path: the tool and rule make a diagnostic, the diagnostic gives its
// directive form, and edit applies that form to the text. A tool can therefore fail at the
// directive, at the kind of outcome or at the resulting text, and the trace names the row.
TEST(DiagnosticIgnore, EachFormWritesOrJoinsItsDirective)
{
    // Joining keeps the separator of the tool: eslint and ruff add a comma and a blank, shellcheck
    // a bare comma, and the template linter a blank. A template pair must grow in both its disable
    // and its enable comment, or the added rule would not be enabled again after the line.
    const IgnoreCase rows[] = {
        // eslint: a comment line above, with the line's indentation; later rules join it.
        {"eslint, new", "eslint", "no-console", u"a();\n  |console.log(1);\n", Outcome::applied,
         u"a();\n  // eslint-disable-next-line no-console\n  console.log(1);\n"},
        {"eslint, joins", "eslint", "no-debugger", u"a();\n  // eslint-disable-next-line no-console\n  |debugger;\n", Outcome::applied,
         u"a();\n  // eslint-disable-next-line no-console, no-debugger\n  debugger;\n"},
        {"eslint, already listed", "eslint", "no-console", u"// eslint-disable-next-line no-console\n|console.log(1);\n",
         Outcome::alreadySilenced, nullptr},
        {"eslint, a bare comment silences every rule", "eslint", "no-console", u"x;\n// eslint-disable-next-line\n|console.log(1);\n",
         Outcome::alreadySilenced, nullptr},
        {"eslint, a trailing comment is not extended", "eslint", "no-console", u"a(); // eslint-disable-next-line no-alert\n|b();\n",
         Outcome::applied, u"a(); // eslint-disable-next-line no-alert\n// eslint-disable-next-line no-console\nb();\n"},
        {"eslint, a directive not confirmed as a comment", "eslint", "no-console",
         u"s = '// eslint-disable-next-line no-alert'\n|b();\n", Outcome::applied,
         u"s = '// eslint-disable-next-line no-alert'\n// eslint-disable-next-line no-console\nb();\n", false, false},
        {"eslint, first line", "eslint", "semi", u"|a()\n", Outcome::applied, u"// eslint-disable-next-line semi\na()\n"},
        {"eslint, a disable-line verb is another directive", "eslint", "semi", u"// eslint-disable-line no-alert\n|a()\n",
         Outcome::applied, u"// eslint-disable-line no-alert\n// eslint-disable-next-line semi\na()\n"},
        {"eslint at the top of the file", "eslint", "strict", u"|a()\n", Outcome::applied, u"/* eslint-disable strict */\na()\n", true},
        {"eslint at the top joins the file's comment", "eslint", "strict", u"|/* eslint-disable semi */\na()\n", Outcome::applied,
         u"/* eslint-disable semi, strict */\na()\n", true},
        {"eslint in HTML", "eslint", "no-alert", u"<p>\n|<script>alert(1)</script>\n", Outcome::applied,
         u"<p>\n<!-- eslint-disable-next-line no-alert -->\n<script>alert(1)</script>\n", false, true, true},
        {"no file-start comment under a shebang", "eslint", "strict", u"#!/usr/bin/env node\n|a()\n", Outcome::none, nullptr, true},
        // biome never joins and leaves its placeholder selected.
        {"biome", "biome", "lint/style/useConst", u"  |let a = 1;\n", Outcome::applied,
         u"  // biome-ignore lint/style/useConst: [<explanation>]\n  let a = 1;\n"},
        {"biome above an equal comment", "biome", "lint/x", u"// biome-ignore lint/x: why\n|a;\n", Outcome::applied,
         u"// biome-ignore lint/x: why\n// biome-ignore lint/x: [<explanation>]\na;\n"},
        // End of the line: trailing blanks stay behind the comment.
        {"rubocop", "rubocop", "Style/Foo", u"|x = 1  \ny\n", Outcome::applied, u"x = 1 # rubocop:disable Style/Foo  \ny\n"},
        {"ruff joins", "ruff", "F401", u"import |os  # noqa: E501\n", Outcome::applied, u"import os  # noqa: E501, F401\n"},
        {"ruff already", "ruff", "E501", u"import |os  # noqa: E501\n", Outcome::alreadySilenced, nullptr},
        {"ruff on the last line without a break", "ruff", "F401", u"import |os", Outcome::applied, u"import os # noqa: F401"},
        // Shell: above the command's first line.
        {"shellcheck", "shellcheck", "SC2086", u"a\n  echo |$x\n", Outcome::applied, u"a\n  # shellcheck disable=SC2086\n  echo $x\n"},
        {"shellcheck, continued command", "shellcheck", "SC2086", u"a\necho 1 \\\n  |$x\n", Outcome::applied,
         u"a\n# shellcheck disable=SC2086\necho 1 \\\n  $x\n"},
        {"shellcheck joins with a bare comma", "shellcheck", "SC2086", u"a\n# shellcheck disable=SC2034\necho |$x\n", Outcome::applied,
         u"a\n# shellcheck disable=SC2034,SC2086\necho $x\n"},
        {"shellcheck, the script's first command", "shellcheck", "SC2086", u"#!/bin/sh\n# note\n\necho |$x\n", Outcome::none, nullptr},
        // Templates: inside a start tag, or around the line.
        {"template in a tag", "ember-template-lint", "no-bare-strings", u"<div class=|\"a\">x</div>\n", Outcome::applied,
         u"<div {{! template-lint-disable no-bare-strings }} class=\"a\">x</div>\n"},
        {"template in a tag joins", "ember-template-lint", "no-inline-styles",
         u"<div {{! template-lint-disable no-bare-strings }} |style=\"a\">x</div>\n", Outcome::applied,
         u"<div {{! template-lint-disable no-bare-strings no-inline-styles }} style=\"a\">x</div>\n"},
        {"template around a line", "ember-template-lint", "no-bare-strings", u"<p>\n  |hello\n</p>\n", Outcome::applied,
         u"<p>\n  {{! template-lint-disable no-bare-strings }}\n  hello\n  {{! template-lint-enable no-bare-strings }}\n</p>\n"},
        {"template around the last line", "ember-template-lint", "r", u"<p>\n|hi", Outcome::applied,
         u"<p>\n{{! template-lint-disable r }}\nhi\n{{! template-lint-enable r }}"},
        {"template joins both comments", "ember-template-lint", "b",
         u"x\n{{! template-lint-disable a }}\n|hi\n{{! template-lint-enable a }}\n", Outcome::applied,
         u"x\n{{! template-lint-disable a b }}\nhi\n{{! template-lint-enable a b }}\n"},
    };
    for (const IgnoreCase &row : rows) {
        SCOPED_TRACE(row.what);
        std::u16string text = row.marked;
        const size_t caret = text.find(u'|');
        // A row without a mark would otherwise pass npos on to erase, which throws.
        ASSERT_NE(caret, std::u16string::npos);
        text.erase(caret, 1);
        Diagnostic diagnostic;
        diagnostic.source = row.tool;
        diagnostic.ruleId = row.rule;
        // Just the presence of a line matters here, so 2 also serves the rows whose mark is on
        // another line. The place itself comes from the mark's offset.
        if (!row.topOfFile) diagnostic.line = 2;
        const auto directive = row.html ? htmlDisableDirectiveFor(diagnostic) : disableDirectiveFor(diagnostic);
        // The directive is dereferenced below. A failed assertion leaves the whole test, so the
        // rows after it do not run.
        ASSERT_TRUE(directive);
        // Stays empty unless the row asks for a highlighter. Without one the directive text inside
        // a string is not joined, and a new comment is written below it.
        std::function<bool(std::ptrdiff_t)> comments;
        // Confirms every offset as a comment, so these rows test the text rules and not the
        // highlighting.
        if (row.comments) comments = [](std::ptrdiff_t) { return true; };
        // Offsets count UTF-16 units of the text without its mark.
        const auto edit = DiagnosticIgnore::edit(text, std::ptrdiff_t(caret), row.rule, *directive, u"\n", comments);
        switch (row.outcome) {
        case Outcome::none: EXPECT_FALSE(edit); break;
        case Outcome::alreadySilenced:
            // An empty result has to stop the test here, since the next line dereferences it.
            ASSERT_TRUE(edit);
            EXPECT_TRUE(std::holds_alternative<DiagnosticIgnore::AlreadySilenced>(*edit));
            break;
        case Outcome::applied:
            ASSERT_TRUE(edit);
            // A result that says the rule is silenced already would make the std::get below throw,
            // so its kind is asserted first.
            ASSERT_TRUE(std::holds_alternative<DiagnosticIgnore::Apply>(*edit));
            // Both sides are turned into UTF-8, so a failure prints readable text.
            EXPECT_EQ(QString::fromStdU16String(applyIgnoreEdit(text, std::get<DiagnosticIgnore::Apply>(*edit))).toStdString(),
                      QString::fromStdU16String(row.after).toStdString());
            break;
        }
    }
}

// Covers the limits of the offset, the line break passed in and the tools that have no directive.
TEST(DiagnosticIgnore, OffsetsAndToolsWithoutDirectives)
{
    Diagnostic diagnostic;
    diagnostic.source = "eslint";
    diagnostic.line = 2;
    const auto directive = disableDirectiveFor(diagnostic);
    ASSERT_TRUE(directive);
    // Three units long, so 3 is the place after the last character and still valid, while 4 and -1
    // lie outside and give an empty result.
    const std::u16string text = u"a\nb";
    EXPECT_TRUE(DiagnosticIgnore::edit(text, 3, "r", *directive, u"\r\n", {})) << "the end of the text is a place";
    EXPECT_FALSE(DiagnosticIgnore::edit(text, 4, "r", *directive, u"\n", {}));
    EXPECT_FALSE(DiagnosticIgnore::edit(text, -1, "r", *directive, u"\n", {}));
    // Offset 3 is the b, as the carriage return and the line feed count as one unit each.
    const auto crlf = DiagnosticIgnore::edit(u"a\r\nb", 3, "r", *directive, u"\r\n", {});
    ASSERT_TRUE(crlf);
    // The new line ends with the break that was passed in, so a file with CRLF endings does not
    // get a lone line feed.
    EXPECT_EQ(std::get<DiagnosticIgnore::Apply>(*crlf).text, u"// eslint-disable-next-line r\r\n");
    // Formatters, an unknown name and an empty source must give no directive in either form.
    for (const char *tool : {"prettier", "gofmt", "black", "unknown", ""}) {
        diagnostic.source = tool;
        EXPECT_FALSE(disableDirectiveFor(diagnostic)) << tool;
        EXPECT_FALSE(htmlDisableDirectiveFor(diagnostic)) << tool;
    }
}

// Reads directives back from single lines: the tool, the verb, the listed rules and the offset
// where the list ends.
TEST(LintDisableDirective, FamiliesVerbsRulesAndListEnds)
{
    struct Row {
        const char16_t *line;
        const char *source;
        const char *verb;
        std::vector<std::string> rules;
        // It is also searched for from the left to choose the offset passed in. For the HTML row
        // "a" is first found inside "disable", so a place within the verb must find the directive
        // too.
        const char16_t *listEndAfter; // the text just before listEnd
    };
    // A noqa without rules has an empty list that ends right after the verb. The file-wide form
    // gives "ruff:noqa" without the blank of the source text. In the shellcheck row the source=x
    // part is passed over, and a reason after "--" or a colon is not taken for a rule.
    const Row rows[] = {
        {u"// eslint-disable-next-line a, b -- why", "eslint", "disable-next-line", {"a", "b"}, u"a, b"},
        {u"<!-- eslint-disable-next-line a -->", "eslint", "disable-next-line", {"a"}, u"a"},
        {u"/* stylelint-disable-next-line color-no-hex */", "stylelint", "disable-next-line", {"color-no-hex"}, u"color-no-hex"},
        {u"// biome-ignore lint/a: reason", "biome", "ignore", {"lint/a"}, u"lint/a"},
        {u"# shellcheck source=x disable=SC1,SC2", "shellcheck", "disable", {"SC1", "SC2"}, u"SC1,SC2"},
        {u"x # rubocop:disable A/B, C/D", "rubocop", "disable", {"A/B", "C/D"}, u"C/D"},
        {u"x  # noqa", "ruff", "noqa", {}, u"noqa"},
        {u"x  # ruff: noqa: E1", "ruff", "ruff:noqa", {"E1"}, u"E1"},
        {u"{{! template-lint-enable a b }}", "ember-template-lint", "enable", {"a", "b"}, u"a b"},
    };
    for (const Row &row : rows) {
        const std::u16string line = row.line;
        SCOPED_TRACE(QString::fromStdU16String(line).toStdString());
        const auto found = LintDisableDirective::directiveAt(line, std::ptrdiff_t(line.find(row.listEndAfter)));
        ASSERT_TRUE(found);
        EXPECT_EQ(found->source, row.source);
        EXPECT_EQ(found->verb, row.verb);
        EXPECT_EQ(found->rules, row.rules);
        // The list end lies just behind the last rule, so the text cut there must end with the
        // expected words and hold no reason or closing mark.
        const std::u16string before = line.substr(0, size_t(found->listEnd));
        EXPECT_TRUE(before.ends_with(row.listEndAfter)) << QString::fromStdU16String(before).toStdString();
    }
    EXPECT_FALSE(LintDisableDirective::directiveAt(u"plain text", 3));
    // The offset lies past the end of a one-character line and must give an empty result, not a
    // read outside the text.
    EXPECT_FALSE(LintDisableDirective::directiveAt(u"x", 5));
}

} // namespace
} // namespace tamb
