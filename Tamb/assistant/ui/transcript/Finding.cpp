/*
 * Reads review findings out of JSON values and out of text. extract() tries the fenced blocks
 * first and the whole text after them; both ways lead through listFromJSON to fromJSON, which
 * judges one element at a time, so a malformed finding is dropped without losing its neighbours.
 * No findings is always an unset optional, not an empty list.
 */
#include "assistant/ui/transcript/Finding.h"

#include "foundation/JSONValue.h"
#include "foundation/WhiteSpace.h"

#include <cmath>
#include <limits>

namespace tamb {

namespace {

std::optional<std::string> nonEmptyString(const JSONValue &json, std::string_view key)
{
    auto value = json.string(key);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

// A JSON array of findings, or nothing: the text must be an array (objects
// and other values are passed over) that holds at least one finding.
std::optional<std::vector<Finding>> findingsOfArrayText(std::string_view text)
{
    const std::string_view content = trimmed(text, WhiteSpace::Unicode);
    // Checking the first character spares a parse of text that cannot be an array.
    if (content.empty() || content.front() != '[') return std::nullopt;
    Result<JSONValue> parsed = JSONValue::parseStrict(content);
    if (!parsed || !parsed->isArray()) return std::nullopt;
    return Finding::listFromJSON(*parsed->asArray());
}

constexpr std::string_view fence = "```";

} // namespace

std::optional<Finding> Finding::fromJSON(const JSONValue &json)
{
    if (!json.isObject()) return std::nullopt;
    Finding finding;
    auto file = nonEmptyString(json, "file");
    auto summary = nonEmptyString(json, "summary");
    auto scenario = nonEmptyString(json, "failure_scenario");
    if (!file || !summary || !scenario) return std::nullopt;
    finding.file = std::move(*file);
    finding.summary = std::move(*summary);
    finding.failureScenario = std::move(scenario);
    // A line that is not finite or not within 64 bits reads as no line.
    if (const JSONValue *line = json.find("line"); line && line->isNumber()) {
        if (auto exact = line->asInteger()) {
            finding.line = *exact;
        } else if (auto number = line->asNumber(); number && std::isfinite(*number)) {
            const double cut = std::trunc(*number);
            // The upper bound is exclusive because it is 2^63, one more than int64_t holds;
            // casting a double outside the range would be undefined.
            if (cut >= -9.2233720368547758e18 && cut < 9.2233720368547758e18) finding.line = static_cast<int64_t>(cut);
        }
    }
    finding.category = nonEmptyString(json, "category");
    // The words must match exactly, case included; any other leaves the field unset and the
    // finding still counts.
    if (auto verdict = json.string("verdict")) {
        if (*verdict == "CONFIRMED") finding.verdict = Verdict::Confirmed;
        else if (*verdict == "PLAUSIBLE") finding.verdict = Verdict::Plausible;
    }
    if (auto outcome = json.string("outcome")) {
        if (*outcome == "fixed") finding.outcome = Outcome::Fixed;
        else if (*outcome == "skipped") finding.outcome = Outcome::Skipped;
        else if (*outcome == "no_change_needed") finding.outcome = Outcome::NoChangeNeeded;
    }
    return finding;
}

std::optional<std::vector<Finding>> Finding::listFromJSON(const std::vector<JSONValue> &elements)
{
    std::vector<Finding> findings;
    for (const JSONValue &element : elements)
        if (auto finding = fromJSON(element)) findings.push_back(std::move(*finding));
    if (findings.empty()) return std::nullopt;
    return findings;
}

std::optional<Finding::Found> Finding::fencedFindings(std::string_view text)
{
    size_t opening = text.find(fence);
    while (opening != std::string_view::npos) {
        // The rest of the opening line is skipped, so a language tag after the backticks does no
        // harm.
        const size_t newline = text.find('\n', opening + fence.size());
        if (newline == std::string_view::npos) return std::nullopt;
        const size_t start = newline + 1;
        const size_t closing = text.find(fence, start);
        if (closing == std::string_view::npos) return std::nullopt;
        if (auto findings = findingsOfArrayText(text.substr(start, closing - start)))
            return Found{opening, closing + fence.size(), std::move(*findings)};
        // Goes on after the closing fence, so that it is not taken for the opening of the next
        // block.
        opening = text.find(fence, closing + fence.size());
    }
    return std::nullopt;
}

std::optional<Finding::Found> Finding::extract(std::string_view text)
{
    if (auto fenced = fencedFindings(text)) return fenced;
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos) {
        const unsigned char character = static_cast<unsigned char>(text[first]);
        // Prose is turned away early by its first ASCII character. A byte from 0x80 up goes on, as
        // it may begin Unicode white space that findingsOfArrayText trims, such as a no-break
        // space before '['.
        if (character < 0x80 && character != '[') return std::nullopt;
    }
    // The range covers the whole text, surrounding white space included.
    if (auto findings = findingsOfArrayText(text)) return Found{0, text.size(), std::move(*findings)};
    return std::nullopt;
}

} // namespace tamb
