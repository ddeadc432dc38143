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

// The text as prose shows it, given the text shown before it in the same
// place when that one needed no ink (`plainBefore`, else null): the start
// the two share needs none either, and only the rest is read (a growing
// reply's, a streaming table's). `asIs`: the text needed no ink, and may
// be the next one's `plainBefore`.
struct InkedText {
    AttrString text;
    bool asIs = false;
};
InkedText inkedAfter(const AttrString &text, const AttrString *plainBefore);

} // namespace tamb
