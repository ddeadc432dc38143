#pragma once

#include "assistant/ui/markdown/LinkDetection.h"
#include "richtext/AttrString.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// A short block of assistant prose that is mostly inline markdown (a prose
// row, the status line of a running turn): a lone list item renders as a
// real list, anything else line by line as inline markdown with headings as
// bold lines, in "proseText" at `size` with `lineSpacing` between lines.
// The memo scope is used only for a text that ended with a line break.
AttrString proseBlockText(const std::string &text, const PathPredicate &resolvePath, const std::optional<std::string> &imageBase,
                          const std::optional<std::string> &memoScope, double size, double lineSpacing);

// The text without its last line while that line is still the unfinished
// start of a table row, a reference-link definition or a list item.
std::string trimOpenTrailingLine(std::string_view text);
// "## Word" as "**Word**"; any other line unchanged.
std::string headingLineAsBold(std::string_view line);
bool isReferenceDefinitionLine(std::string_view line);
// "-", "*", "+" alone, or one to three digits alone or with "." or ")".
bool isBareListMarker(std::string_view line);

// Code lines with their line numbers: each line gets `labels[i]` as its
// line number and a hanging indent wide enough for the widest label (at
// least 22 points, then 8 more).
AttrString numberedCodeText(const AttrString &code, const std::vector<std::string> &labels, double size);

} // namespace tamb
