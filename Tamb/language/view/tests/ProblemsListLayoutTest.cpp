/*
 * Checks what the problem list decides without putting a widget on screen: made-up diagnostics and
 * records go in, and heights, texts, states and links are compared with tables of expected
 * answers. The states are tested as a chain, the state from the first call being handed to the
 * second for its symbol and wording. Inside the loops a failure prints the row's name or counts,
 * since all rows share the same expectations.
 */
#include "language/view/ProblemsListView.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "language/DocumentDiagnostics.h"
#include "language/view/ProblemRowView.h"
#include "language/view/tests/ProblemSamples.h"

namespace tamb {
namespace problems_list_view_test {

using Shows = ProblemsListView::Shows;
using Outcome = DocumentDiagnostics::Outcome;

TEST(ProblemsListLayout, HeightsCountProblemsAndRelatedPlaces)
{
    struct Case {
        int problems, related, height;
    };
    // The expected height is 14 plus the rows, held between 120 and 360: 8 rows give 14 + 8 * 42 =
    // 350, 9 would give 392 and stop at 360, and 2 give only 98 and are raised to 120, as an empty
    // list is.
    for (const Case c : {Case{0, 0, 120}, Case{1, 0, 120}, Case{2, 0, 120}, Case{8, 0, 350}, Case{9, 0, 360}, Case{1, 3, 120},
                         Case{3, 2, 14 + 3 * (42 + 34)}, Case{10000, 0, 360}})
        EXPECT_EQ(ProblemsListView::estimatedHeight(problems(c.problems, c.related)), c.height) << c.problems << " with " << c.related;
    EXPECT_EQ(ProblemRow::height(problem(1, 1)), 42);
    // Each related place adds 17 to a plain row's 42, so three give 42 + 51 = 93; the 34 in the
    // table above is two of them.
    EXPECT_EQ(ProblemRow::height(problem(1, 1, 3)), 93);
    EXPECT_EQ(ProblemRow::position(problem(12, 5)), "12:5");
    // Only the path's last part and the line remain; the column, 3, is left out.
    EXPECT_EQ(ProblemRow::relatedLocation({"/a/b/c.ts", 7, 3, "x"}), "c.ts:7");
}

TEST(ProblemsListLayout, WhatThePanelShowsForEachState)
{
    // Starts from a completed record and then overwrites the outcome, so that a failed record can
    // still carry problems.
    const auto record = [](Outcome outcome, int count, std::string message = {}) {
        DocumentDiagnostics value = DocumentDiagnostics::completed(problems(count), "t");
        value.outcome = outcome;
        value.failureMessage = std::move(message);
        return std::optional<DocumentDiagnostics>(value);
    };
    struct Case {
        const char *name;
        bool document;
        std::optional<DocumentDiagnostics> record;
        bool linting;
        Shows shows;
        QString symbol, text;
    };
    // A record outranks the linting flag, which decides only while there is none. A failure's
    // message becomes the text only when no problems came with it; the states with rows expect an
    // empty symbol and text.
    const std::vector<Case> cases = {
        {"no document", false, std::nullopt, false, Shows::NoDocument, "doc", "Open a file to see its problems."},
        {"linting, no record yet", true, std::nullopt, true, Shows::Linting, "", "Linting\u2026"},
        {"never linted", true, std::nullopt, false, Shows::NotLinted, "ellipsis", "Not linted yet."},
        {"a record stays on show while linting", true, record(Outcome::Completed, 0), true, Shows::Clean, "checkmark.circle",
         "No problems found."},
        {"no linter", true, record(Outcome::NoLinter, 0), false, Shows::NoLinter, "checkmark.seal", "No linter configured for this file."},
        {"problems", true, record(Outcome::Completed, 2), false, Shows::Rows, "", ""},
        {"failed alone", true, record(Outcome::Failed, 0, "rubocop timed out"), false, Shows::FailedMessage,
         "exclamationmark.triangle", "rubocop timed out"},
        {"failed beside results", true, record(Outcome::Failed, 1, "eslint: <b>x</b>"), false, Shows::FailedWithRows, "", ""},
    };
    for (const Case &c : cases) {
        const Shows shows = ProblemsListView::showsFor(c.document, c.record, c.linting);
        EXPECT_EQ(shows, c.shows) << c.name;
        const auto message = ProblemsListView::messageFor(shows, c.record);
        EXPECT_EQ(message.symbol, c.symbol) << c.name;
        EXPECT_EQ(message.text, c.text) << c.name;
    }
}

TEST(ProblemsListLayout, RuleLinksOnlyForWebAddresses)
{
    struct Case {
        const char *name;
        std::optional<std::string> rule, href;
        std::string source;
        bool shown, linked;
        QString toolTip;
    };
    // The lookup by tool is for a rule that came without a link. A link that is turned down leaves
    // the rule plain, even for a tool the report names.
    const std::vector<Case> cases = {
        {"no rule", std::nullopt, std::nullopt, "eslint", false, false, ""},
        {"the report's link", "no-undef", "https://eslint.org/docs/rules/no-undef", "eslint", true, true,
         "https://eslint.org/docs/rules/no-undef"},
        {"a link that does not parse: plain, not looked up", "no-undef", "not a url at all", "eslint", true, false, ""},
        {"another scheme: plain", "no-undef", "javascript:alert(1)", "eslint", true, false, ""},
        {"a file address: plain", "x", "file:///etc/passwd", "eslint", true, false, ""},
        {"looked up for a known tool", "SC2086", std::nullopt, "shellcheck", true, true, "https://www.shellcheck.net/wiki/SC2086"},
        {"an unknown tool: plain", "R1", std::nullopt, "nobody", true, false, ""},
    };
    for (const Case &c : cases) {
        Diagnostic diagnostic = problem(1, 1);
        diagnostic.ruleId = c.rule;
        diagnostic.codeHref = c.href;
        diagnostic.source = c.source;
        const auto rule = ProblemRow::rule(diagnostic);
        ASSERT_EQ(rule.has_value(), c.shown) << c.name;
        // The row without a rule ends here: its `c.rule` is empty and must not be read below.
        if (!rule) continue;
        EXPECT_EQ(rule->url.has_value(), c.linked) << c.name;
        EXPECT_EQ(rule->toolTip, c.toolTip) << c.name;
        EXPECT_EQ(rule->text.toStdString(), *c.rule) << c.name;
    }
}

} // namespace problems_list_view_test
} // namespace tamb
