/*
 * Builds the sentence for a failed turn in steps: it picks a base message, then appends the extra
 * details, a usage-limit note and an HTTP status. Each addition is made only if the text does not
 * already convey it.
 */
#include "assistant/codex/CodexFailureTexts.h"

#include "assistant/model/CodexErrorClassification.h"

#include <algorithm>
#include <array>
#include <optional>

#include "foundation/JSONValue.h"
#include "foundation/WhiteSpace.h"

namespace tamb {

namespace {

bool isUsageLimitKind(std::string_view kind)
{
    static constexpr std::array<std::string_view, 2> kinds{"usageLimitExceeded", "rateLimitExceeded"};
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

} // namespace

std::string codexErrorText(const JSONValue *error)
{
    const bool isObject = error && error->isObject();
    std::string text = std::string(tamb::trimmed(isObject ? error->string("message").value_or("") : "", WhiteSpace::Unicode));
    std::optional<int64_t> keptStatus;
    // The message may itself be a JSON error body. {"status":429,"error":{"message":"Slow down"}}
    // becomes "Slow down", keeps 429 aside, and ends as "Slow down (status 429)". If parsing fails
    // or the inner message is blank, the raw text stays.
    if (!text.empty() && text.front() == '{') {
        auto parsed = JSONValue::parseStrict(text);
        if (parsed && parsed->isObject()) {
            const JSONValue *inner = parsed->find("error");
            if (inner && inner->isObject()) {
                std::string message = std::string(tamb::trimmed(inner->string("message").value_or(""), WhiteSpace::Unicode));
                if (!message.empty()) {
                    text = std::move(message);
                    if (const JSONValue *status = parsed->find("status"); status && status->isInteger())
                        keptStatus = status->asInteger();
                }
            }
        }
    }
    if (text.empty())
        text = "The turn failed.";
    // A null or non-object error has no more members to read, so it ends here with the fallback
    // sentence.
    if (!isObject)
        return text;

    const std::string details = std::string(tamb::trimmed(error->string("additionalDetails").value_or(""), WhiteSpace::Unicode));
    if (!details.empty() && !contains(text, details))
        text += "\n\n" + details;

    std::optional<int64_t> status;
    if (const JSONValue *info = error->find("codexErrorInfo")) {
        std::optional<std::string> kind = info->asString();
        if (const auto *members = info->asObject()) {
            // Keys are kept sorted, so the kind of an object with several
            // members is its alphabetically first key.
            if (!members->empty())
                kind = members->begin()->first;
            // The first member object with an integer "httpStatusCode" decides, in key order.
            for (const auto &[name, value] : *members) {
                if (!value.isObject())
                    continue;
                if (const JSONValue *code = value.find("httpStatusCode"); code && code->isInteger()) {
                    status = code->asInteger();
                    break;
                }
            }
        }
        // The note is for texts that isUsageLimitError does not recognise by their own wording.
        if (kind && isUsageLimitKind(*kind) && !codex_errors::isUsageLimitError(text))
            text += " (usage limit)";
    }
    // A status from "codexErrorInfo" wins over the one kept from the message body.
    if (!status)
        status = keptStatus;
    if (!status)
        return text;
    const std::string digits = std::to_string(*status);
    if (contains(text, digits))
        return text;
    return text + " (status " + digits + ")";
}

} // namespace tamb
