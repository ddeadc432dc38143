#pragma once

#include <string>
#include <string_view>

namespace tamb {

// The line tests of short prose blocks, plain text in and out, so that the
// transcript model holds back a streaming message's open tail with the same
// rule the prose block renders with.

// The text without its last line while that line is still the unfinished
// start of a table row, a reference-link definition or a list item.
std::string trimOpenTrailingLine(std::string_view text);
// "## Word" as "**Word**"; any other line unchanged.
std::string headingLineAsBold(std::string_view line);
bool isReferenceDefinitionLine(std::string_view line);
// "-", "*", "+" alone, or one to three digits alone or with "." or ")".
bool isBareListMarker(std::string_view line);

} // namespace tamb
