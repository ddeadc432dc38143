/*
 * Checks codexErrorText against a table in which each row pairs the JSON of an error object with
 * the exact sentence expected from it. The single test body parses the row's JSON and compares the
 * result, so a new case needs only a new row.
 */
#include "assistant/codex/CodexFailureTexts.h"

#include <gtest/gtest.h>

#include "foundation/JSONValue.h"

namespace tamb {
namespace {

struct ErrorTextRow {
    const char *name;
    const char *errorJSON; // nullptr: no error object
    const char *expected;
};

class CodexErrorTextTest : public ::testing::TestWithParam<ErrorTextRow> {};

TEST_P(CodexErrorTextTest, BuildsTheSentence)
{
    const ErrorTextRow &row = GetParam();
    // A row without JSON passes a null pointer, the case of a turn that failed with no error
    // object.
    if (!row.errorJSON) {
        EXPECT_EQ(codexErrorText(nullptr), row.expected);
        return;
    }
    auto error = JSONValue::parseStrict(row.errorJSON);
    // Stops the row here, as the next line dereferences the parsed value.
    ASSERT_TRUE(error) << row.errorJSON;
    EXPECT_EQ(codexErrorText(&*error), row.expected);
}

// The rows fix the order of the suffixes, kind before status, as in "Quota exceeded (usage limit)
// (status 429)". A suffix the text already carries is left out: "401 Unauthorized" with
// httpStatusCode 401 stays as it is. The lambda turns each row's name into a test name, so names
// must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Rows, CodexErrorTextTest,
    ::testing::Values(
        ErrorTextRow{"Absent", nullptr, "The turn failed."},
        ErrorTextRow{"NotAnObject", "[1]", "The turn failed."},
        ErrorTextRow{"PlainMessage", R"({"message":"  Boom \n"})", "Boom"},
        ErrorTextRow{"EmbeddedJSONWithStatus",
                     R"({"message":"{\"error\":{\"message\":\"Quota exceeded\"},\"status\":429}"})",
                     "Quota exceeded (status 429)"},
        ErrorTextRow{"EmbeddedJSONUsageKind",
                     R"({"message":"{\"error\":{\"message\":\"Quota exceeded\"},\"status\":429}","codexErrorInfo":"usageLimitExceeded"})",
                     "Quota exceeded (usage limit) (status 429)"},
        ErrorTextRow{"EmbeddedJSONWithoutMessageStays", R"({"message":"{\"error\":{}}"})", "{\"error\":{}}"},
        ErrorTextRow{"UnparseableBraceStays", R"({"message":"{oops"})", "{oops"},
        ErrorTextRow{"AlreadySaysRateLimit",
                     R"({"message":"rate limit hit","codexErrorInfo":{"usageLimitExceeded":{"other":1}}})", "rate limit hit"},
        ErrorTextRow{"DetailsOnEmptyMessage", R"({"message":"","additionalDetails":" see logs "})",
                     "The turn failed.\n\nsee logs"},
        ErrorTextRow{"DetailsAlreadyContained", R"({"message":"bad see logs","additionalDetails":"see logs"})", "bad see logs"},
        ErrorTextRow{"StatusAlreadyInText",
                     R"({"message":"401 Unauthorized","codexErrorInfo":{"other":{"httpStatusCode":401}}})", "401 Unauthorized"},
        ErrorTextRow{"StatusFromInfo", R"({"message":"Server down","codexErrorInfo":{"responseStreamFailed":{"httpStatusCode":502}}})",
                     "Server down (status 502)"},
        ErrorTextRow{"MistypedMembers", R"({"message":5,"additionalDetails":[],"codexErrorInfo":3})", "The turn failed."}),
    [](const ::testing::TestParamInfo<ErrorTextRow> &info) { return std::string(info.param.name); });

} // namespace
} // namespace tamb
