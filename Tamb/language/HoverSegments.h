#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// A hover's documentation (server markdown) cut into the flat list of
// blocks the hover card and the completion documentation draw: prose
// markdown, or a cleaned code block with its fence language. Pure; any
// thread; UTF-8.
struct HoverSegment {
    bool isCode = false;
    std::string text;
    std::optional<std::string> language;
    // A "**Definitions**: " line of names separated by " | ".
    bool isDefinitions = false;
    friend bool operator==(const HoverSegment &, const HoverSegment &) = default;
};

std::vector<HoverSegment> hoverSegments(std::string_view documentation);
// The file extension under which a snippet of a fence language is
// coloured; none for a language without a grammar here.
std::optional<std::string> snippetExtension(const std::optional<std::string> &language);
// A code block without a leading tsserver kind label ("(method) ") and
// without lone "import x" lines (unless it is nothing else).
std::string cleanHoverCode(std::string_view code);

} // namespace tamb
