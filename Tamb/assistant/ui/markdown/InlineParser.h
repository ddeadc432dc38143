#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tamb::AssistantMarkdown {

// What a run of inline markdown means, as bits: the values the renderer
// reads (soft and hard breaks and inline HTML are not reported).
enum InlineIntent : uint8_t {
    Emphasized = 1,
    StronglyEmphasized = 2,
    CodeIntent = 4,
    Strikethrough = 32,
};

// One run of parsed inline markdown: its plain text (UTF-8), its intent
// bits, its link and, for an image, the image's address (the text is then
// the alt text).
struct InlineRun {
    std::string text;
    uint8_t intent = 0;
    std::optional<std::string> link;
    std::optional<std::string> imageURL;
    friend bool operator==(const InlineRun &, const InlineRun &) = default;
};

void PrintTo(const InlineRun &run, std::ostream *out);

// CommonMark's inline syntax with GFM strikethrough: code spans, emphasis
// and strong emphasis, "~" and "~~" strikethrough, inline links and
// images, autolinks, escapes, entity and numeric references; raw HTML
// stays text. Inline only: block syntax ("# ", "1. ", "> ") is text, and
// line breaks and runs of spaces stay as written. Adjacent runs that mean
// the same are merged. Nothing when the text needs more work than its
// length allows: agent text may be built to make a parser crawl, and the
// caller then shows it plain.
std::optional<std::vector<InlineRun>> parseInlineMarkdown(std::string_view text);

} // namespace tamb::AssistantMarkdown
