#pragma once

#include "language/StyledText.h"

#include <string_view>

namespace tamb {

// Inline-only markdown as styled runs, white space kept as written (line
// breaks and runs of blanks stay): `code` spans, *emphasis* and _emphasis_,
// **strong** and __strong__, ~~strikethrough~~, [links](address) and
// <scheme:address> autolinks, and backslash escapes of punctuation. Block
// syntax (headings, lists, quotes) is ordinary text here. Delimiters that
// do not pair stay as literal text, so every input gives a result.
StyledText inlineMarkdownText(std::string_view markdown);

} // namespace tamb
