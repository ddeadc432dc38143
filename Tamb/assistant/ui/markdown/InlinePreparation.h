#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Rewrites that prepare agent markdown for the block parser and the inline
// renderer. Pure; any thread. Texts are UTF-8, positions byte offsets.
namespace tamb::AssistantMarkdown {

// Reference links become inline links ("[text](url)") and the definition
// lines go, wherever they stand. Text without "]:" or "][" comes back as
// it is.
std::string inlineReferenceLinks(std::string_view text);

struct ReferenceDefinition {
    std::string label; // lower-cased
    std::string url;
};
// "[label]: url" with up to three leading spaces, the URL optionally in
// angle brackets, an optional title after it. Labels longer than 999
// characters are no labels, as in CommonMark.
std::optional<ReferenceDefinition> referenceDefinition(std::string_view line);

enum class ReferenceForm { Full, Collapsed };
// "[text][label]" (full) or "[label][]" (collapsed) in any letter case.
std::string inlineFullReferences(std::string_view text, ReferenceForm form, std::string_view label, std::string_view url);
// "[label]" not followed by "[", "(" or ":".
std::string inlineShortcutReferences(std::string_view text, std::string_view label, std::string_view url);

// Backticks that cannot pair into a code span, escaped so that they show
// as backticks.
std::string escapingUnpairedBackticks(std::string_view text);

// An HTML image tag: its range from "<" through ">", its first non-empty
// source, and its sizes in points when given as positive integers.
struct HTMLImageTag {
    std::size_t location = 0;
    std::size_t length = 0;
    std::string src;
    std::optional<double> width;
    std::optional<double> height;
    std::optional<std::string> alt;
    friend bool operator==(const HTMLImageTag &, const HTMLImageTag &) = default;
};

// Every image tag, in order. Tags that never close stay text; the scan
// reads each byte a bounded number of times, whatever the text.
std::vector<HTMLImageTag> htmlImageTags(std::string_view text);
// The tag whose "<" stands at `at`, if it is one.
std::optional<HTMLImageTag> htmlImageTag(std::string_view text, std::size_t at);
// The index after "<img" (any case) when those letters follow the "<".
std::optional<std::size_t> imgTagNameEnd(std::string_view text, std::size_t at);
// A positive decimal integer, an optional trailing "/" dropped.
std::optional<double> htmlLength(std::optional<std::string_view> value);

// Hard-wrap reflow: paragraph lines that look hard-wrapped joined with
// spaces; code, lists, headings, quotes, tables, blank lines and hard
// breaks left alone. Remembers its last input and result. Thread-safe.
std::string unwrapHardWraps(const std::string &text);
// One paragraph group: one line when every line but the last is at least
// three quarters of the longest (and that is at most 110 characters).
std::string joinWrappedLines(const std::vector<std::string_view> &lines);

} // namespace tamb::AssistantMarkdown
