#include "assistant/model/CodexErrorClassification.h"

#include <gtest/gtest.h>

namespace tamb::codex_errors {
namespace {

TEST(CodexErrorClassification, ClassifiesTexts)
{
    struct Row {
        const char *text;
        bool usage, signIn, missing;
    };
    const Row rows[] = {
        {"You've hit your Usage Limit", true, false, false},
        {"Spend cap reached", true, false, false},
        {"Rate Limit exceeded", true, false, false},
        {"unexpected status 401", false, true, false},
        {"401 Unauthorized", false, true, false},
        {"Missing bearer token", false, true, false},
        {"Not logged in", false, true, false},
        {"unauthorized", false, false, false},
        {"Authentication failed: unauthorized", false, true, false},
        {"thread abc does not exist", false, false, true},
        {"Thread not found", false, false, true},
        {"not found", false, false, false},
        {"No rollout found for id", false, false, true},
        {"", false, false, false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(isUsageLimitError(row.text), row.usage) << row.text;
        EXPECT_EQ(isAuthenticationError(row.text), row.signIn) << row.text;
        EXPECT_EQ(isMissingThreadError(row.text), row.missing) << row.text;
    }
}

} // namespace
} // namespace tamb::codex_errors
