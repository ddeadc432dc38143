/*
 * Checks how claude's error texts are sorted into authentication, usage-limit and
 * missing-conversation errors, and how installed and required versions are read from a message
 * about an outdated agent. Two tables of rows drive the parameterized tests: a phrase row goes
 * through all three predicates, so it also shows which ones must stay quiet, and a version row is
 * compared with the whole optional result. A separate test covers lower-casing beyond ASCII. The
 * PrintTo overloads make googletest name a failing row by its text.
 */
#include "assistant/claude/ClaudeErrorClassification.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamb::claude_errors {
namespace {

struct PhraseRow {
    std::string text;
    bool authentication;
    bool usageLimit;
    bool missingConversation;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// PhraseRow.
void PrintTo(const PhraseRow &row, std::ostream *out)
{
    *out << '"' << row.text << '"';
}

class ClaudeErrorPhrases : public ::testing::TestWithParam<PhraseRow> {};

TEST_P(ClaudeErrorPhrases, Classify)
{
    const PhraseRow &row = GetParam();
    EXPECT_EQ(isAuthenticationError(row.text), row.authentication);
    EXPECT_EQ(isUsageLimitError(row.text), row.usageLimit);
    EXPECT_EQ(isMissingConversationError(row.text), row.missingConversation);
}

// The rows with three false flags are near misses that fix the edges of the phrases: "claude
// login" without its backticks, "OAuth" without a token, a token without "OAuth", a rate limit
// that is being retried, and a missing conversation that names no session. Empty text matches
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Rows, ClaudeErrorPhrases,
    ::testing::Values(
        // Authentication: the six phrases, any case.
        PhraseRow{"API Error: 401 Failed to authenticate.", true, false, false},
        PhraseRow{"Authentication failed for this account", true, false, false},
        PhraseRow{R"({"type":"error","error":{"type":"authentication_error"}})", true, false, false},
        PhraseRow{"Invalid API Key · Please run /login", true, false, false},
        PhraseRow{"Not logged in · Please run /login", true, false, false},
        PhraseRow{"Please run `claude login` first", true, false, false},
        PhraseRow{"please run claude login first", false, false, false},
        PhraseRow{"Your OAuth token has expired.", true, false, false},
        PhraseRow{"OAUTH token was REVOKED", true, false, false},
        PhraseRow{"The oauth token could not be refreshed", true, false, false},
        PhraseRow{"OAuth is the sign-in method here", false, false, false},
        PhraseRow{"The token has expired", false, false, false},
        // Usage limits.
        PhraseRow{"Claude AI usage limit reached|1760000000", false, true, false},
        PhraseRow{"You've hit your plan's weekly and session limit", false, true, false},
        PhraseRow{"You've hit your quota. Try a smaller request; a limit applies.", false, true, false},
        PhraseRow{"You have reached your limit", false, true, false},
        PhraseRow{"Rate limit exceeded, retrying in 5s", false, false, false},
        // Missing conversations.
        PhraseRow{"No conversation found with session ID: 1234", false, false, true},
        PhraseRow{"error: no such session", false, false, true},
        PhraseRow{"Session abc not found", false, false, true},
        PhraseRow{"The session does not exist any more", false, false, true},
        PhraseRow{"The conversation was not found", false, false, false},
        PhraseRow{"", false, false, false}));

TEST(ClaudeErrorClassification, UnicodeLowerCasingOfTheText)
{
    // The Kelvin sign lower-cases to "k", so the phrase matches after the
    // platform's lower-casing even though the bytes differ.
    EXPECT_TRUE(isAuthenticationError("INVALID API \u212AEY"));
    // The accented capitals take two bytes each in UTF-8; having them in the text must not disturb
    // the match.
    EXPECT_TRUE(isMissingConversationError("NO CONVERSATION FOUND — SESSION \u00c9T\u00c9"));
}

// An empty expected value means that the text is not read as a version complaint at all, which
// differs from a result whose installed version is missing.
struct VersionRow {
    std::string text;
    std::optional<OutdatedAgentVersions> expected;
};

void PrintTo(const VersionRow &row, std::ostream *out)
{
    *out << '"' << row.text << '"';
}

CLIVersion version(std::vector<long long> components)
{
    return CLIVersion{std::move(components)};
}

} // namespace

// Stands outside the unnamed namespace, which is closed and reopened around it: argument-dependent
// lookup would not find an overload in there for a type declared outside it.
void PrintTo(const OutdatedAgentVersions &versions, std::ostream *out)
{
    *out << "(" << (versions.installed ? versions.installed->description() : "nothing") << ", " << versions.required.description() << ")";
}

namespace {

class ClaudeOutdatedVersions : public ::testing::TestWithParam<VersionRow> {};

TEST_P(ClaudeOutdatedVersions, Read)
{
    EXPECT_EQ(outdatedAgentVersions(GetParam().text), GetParam().expected);
}

// In the fourth row 3.0 is taken as installed and 2.5.1 as required, although "3.0 or newer" comes
// first. The last rows give no result because claude is not mentioned, no version is present, or
// the number is a lone "2" without a dot.
INSTANTIATE_TEST_SUITE_P(
    Rows, ClaudeOutdatedVersions,
    ::testing::Values(
        VersionRow{"claude 1.0.3 is installed, but this feature requires version 2.1.0 or newer.",
                   OutdatedAgentVersions{version({1, 0, 3}), version({2, 1, 0})}},
        VersionRow{"Claude Code: 2.0.14 or later is required", OutdatedAgentVersions{std::nullopt, version({2, 0, 14})}},
        VersionRow{"CLAUDE v1.9 found; v2.0.14 or higher is required", OutdatedAgentVersions{version({1, 9}), version({2, 0, 14})}},
        // The first expression wins even when the second matches earlier.
        VersionRow{"claude: requires 3.0 or newer; 2.5.1 or newer is required",
                   OutdatedAgentVersions{version({3, 0}), version({2, 5, 1})}},
        // Three words between "requires" and the version, then four.
        VersionRow{"claude requires Claude Code CLI 2.2.0 or newer",
                   OutdatedAgentVersions{std::nullopt, version({2, 2, 0})}},
        VersionRow{"claude requires the Claude Code CLI 2.2.0 or newer", std::nullopt},
        VersionRow{"This feature requires version 2.1.0 or newer", std::nullopt},
        VersionRow{"claude needs an update", std::nullopt},
        VersionRow{"claude 2 or newer is required", std::nullopt}));

} // namespace
} // namespace tamb::claude_errors
