/*
 * Builds lists of diagnostics and checks the counts taken from them, whether the pill shows and
 * what its help text says.
 */
#include "language/ProblemsPill.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tamb {

namespace problems_pill_test {

// Errors and warnings interleaved, so that no count hangs on the order.
std::vector<Diagnostic> results(int errors, int warnings)
{
    std::vector<Diagnostic> list;
    // Runs to the larger number while each kind stops at its own: 1 error and 3 warnings give
    // error, warning, warning, warning.
    for (int index = 0; index < std::max(errors, warnings); ++index) {
        if (index < errors) list.emplace_back().severity = Diagnostic::Severity::Error;
        if (index < warnings) list.emplace_back().severity = Diagnostic::Severity::Warning;
    }
    return list;
}

TEST(ProblemsPill, CountsVisibilityAndHelpText)
{
    // Without problems the pill shows just while the panel is open; with any problem it shows
    // either way. The help text leaves out a zero count and uses the singular for one.
    const struct {
        int errors, warnings;
        bool panelOpen, visible;
        const char *help;
    } rows[] = {
        {0, 0, false, false, "No problems found"}, {0, 0, true, true, "No problems found"},
        {0, 2, false, true, "2 warnings"},          {1, 3, false, true, "1 error, 3 warnings"},
        {3, 0, false, true, "3 errors"},            {1, 1, true, true, "1 error, 1 warning"},
    };
    for (const auto &row : rows) {
        const auto counts = ProblemsPillCounts::of(results(row.errors, row.warnings));
        EXPECT_EQ(counts, (ProblemsPillCounts{row.errors, row.warnings})) << row.help;
        EXPECT_EQ(counts.isVisible(row.panelOpen), row.visible) << row.help;
        EXPECT_EQ(counts.helpText(), row.help);
    }
}

} // namespace problems_pill_test

} // namespace tamb
