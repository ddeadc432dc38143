#pragma once

#include "assistant/ui/markdown/MarkdownChunk.h"
#include "richtext/AttrString.h"

#include <vector>

namespace tamb {

// The room a line-height multiple adds above the first line of a text:
// views take it off their top inset, so the first line starts at the
// distance they chose whatever the multiple.
double firstLineExtraLeading(const AttrString &text);

// How far the body of a list item stands in for its stack of list columns
// at the body size: per column its level steps, its marker column and the
// gap after the marker.
double listItemIndent(const std::vector<ListItemColumn> &columns, double size);

} // namespace tamb
