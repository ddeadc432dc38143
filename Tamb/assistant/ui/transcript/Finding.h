#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

class JSONValue;

// One review finding an agent reported: as the input of its findings tool,
// or as a JSON array in its prose (usually a fenced block).
struct Finding {
    enum class Verdict { Confirmed, Plausible };
    enum class Outcome { Fixed, Skipped, NoChangeNeeded };

    std::string file;
    std::optional<int64_t> line;
    std::string summary;
    std::optional<std::string> failureScenario;
    std::optional<std::string> category;
    std::optional<Verdict> verdict;
    std::optional<Outcome> outcome;

    friend bool operator==(const Finding &, const Finding &) = default;

    // One finding of a JSON object; nothing when "file", "summary" or
    // "failure_scenario" is missing or empty.
    static std::optional<Finding> fromJSON(const JSONValue &json);
    // The findings among the elements, in order; nothing (never an empty
    // list) when none reads as one.
    static std::optional<std::vector<Finding>> listFromJSON(const std::vector<JSONValue> &elements);

    // Where findings sit in a text: the byte range [begin, end) of the block
    // that holds them, and the findings.
    struct Found {
        size_t begin = 0;
        size_t end = 0;
        std::vector<Finding> findings;
        friend bool operator==(const Found &, const Found &) = default;
    };
    // The first fenced block whose content is a JSON array of findings; the
    // range runs from its opening backticks through its closing ones.
    static std::optional<Found> fencedFindings(std::string_view text);
    // A fenced block of findings, else a whole text that is one JSON array
    // of findings, else nothing.
    static std::optional<Found> extract(std::string_view text);
};

} // namespace tamb
