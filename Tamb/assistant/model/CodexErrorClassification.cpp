#include "assistant/model/CodexErrorClassification.h"

#include "foundation/AsciiCase.h"

#include <string>

namespace tamb::codex_errors {
namespace {

bool contains(const std::string &text, std::string_view part) { return text.find(part) != std::string::npos; }

} // namespace

bool isUsageLimitError(std::string_view text)
{
    const std::string lower = asciiLowercased(text);
    return contains(lower, "usage limit") || contains(lower, "spend cap") || contains(lower, "rate limit");
}

bool isAuthenticationError(std::string_view text)
{
    const std::string lower = asciiLowercased(text);
    return contains(lower, "status 401") || contains(lower, "401 unauthorized") || contains(lower, "missing bearer")
        || contains(lower, "not logged in") || (contains(lower, "unauthorized") && contains(lower, "authentication"));
}

bool isMissingThreadError(std::string_view text)
{
    const std::string lower = asciiLowercased(text);
    return contains(lower, "no rollout found")
        || (contains(lower, "thread") && (contains(lower, "not found") || contains(lower, "does not exist")));
}

} // namespace tamb::codex_errors
