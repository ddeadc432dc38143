#include "assistant/ui/transcript/view/ProseLinkStyle.h"

#include "look/palette/EditorPalette.h"

#include <vector>

namespace tamb {

const std::shared_ptr<const NamedColor> &proseLinkColor()
{
    static const std::shared_ptr<const NamedColor> color = makeNamedColor("proseLink", [](bool dark) { return EditorPalette::resolvedAccentColor(dark); });
    return color;
}

bool holdsOnlyInkedLinks(const AttrString &text, qsizetype from)
{
    const RichColor ink(proseLinkColor());
    bool plain = true;
    text.forEachRun({from, text.length() - from}, [&](AttrString::Range, const TextAttributes &attributes) {
        plain = plain && !attributes.attachment && !(attributes.link && !attributes.link->empty() && !(attributes.foreground == ink));
    });
    return plain;
}

InkedText inkedAfter(const AttrString &text, const AttrString *plainBefore)
{
    const qsizetype shared = plainBefore ? text.sharedStartWith(*plainBefore) : 0;
    if (holdsOnlyInkedLinks(text, shared)) return {text, true};
    return {withLinksInked(text), false};
}

AttrString withLinksInked(const AttrString &source)
{
    const RichColor ink(proseLinkColor());
    // A text inked before (the prose run's text, drawn by the transcript's
    // canvas) has every link in the ink already: it is given back as it is.
    // An inline image among the runs changes nothing of that.
    bool uninked = false;
    source.forEachRun([&](AttrString::Range, const TextAttributes &attributes) {
        uninked = uninked || (attributes.link && !attributes.link->empty() && !(attributes.foreground == ink));
    });
    if (!uninked) return source;
    // Every link inked in one pass over the runs, however many links.
    std::vector<AttrString::Range> links;
    source.forEachRun([&](AttrString::Range range, const TextAttributes &attributes) {
        if (attributes.link && !attributes.link->empty()) links.push_back(range);
    });
    AttrString inked = source;
    inked.modifyEach(links, [&](std::size_t, TextAttributes &changed) { changed.foreground = ink; });
    return inked;
}

} // namespace tamb
