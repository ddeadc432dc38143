#pragma once

#include "richtext/AttrString.h"
#include "richtext/RichColor.h"

#include <memory>

namespace tamb {

// Links in rendered prose read in the accent colour of the appearance, one
// named colour for every view of prose.
const std::shared_ptr<const NamedColor> &proseLinkColor();

// The text as prose shows it: its links in the link colour. A text that
// holds an attachment anywhere keeps its own colours, and one without
// links is returned as it is.
AttrString withLinksInked(const AttrString &source);

// Whether the text from `from` on holds no attachment and no link out of
// the link colour: such a text (from its start) is as prose shows it.
bool holdsOnlyInkedLinks(const AttrString &text, qsizetype from = 0);

} // namespace tamb
