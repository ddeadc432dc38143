#pragma once

#include "assistant/ui/markdown/LinkDetection.h"
#include "richtext/AttrString.h"

#include <QFont>

#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// The size of an emoji inside inline code, relative to the code font.
inline constexpr double inlineCodeEmojiScale = 0.9;

// One line or paragraph of inline markdown as attributed text: fonts
// (bold, italic, the code font one point smaller), the colour, strikes,
// links, inline code marked for its pill with kerning around it, and
// finally links found in the text. A text the parser gives up on comes out
// plain, links still found. Images show inline, from data URLs or local
// files (relative paths against the folder `imageBase`); one that cannot
// be shown becomes its label. HTML image tags in prose show their images
// too; one that cannot be shown stays text.
AttrString renderInlineMarkdown(std::string_view text, const QFont &font, const RichColor &color,
                                const PathPredicate &resolvePath = {}, const std::optional<std::string> &imageBase = std::nullopt);

// One inline image: its attachment character in `font`, marked with the
// image and, for a local file, the file's URL. Nothing when the image
// cannot be loaded.
std::optional<AttrString> inlineImageString(std::string_view url, const QFont &font, const std::optional<std::string> &imageBase,
                                            double maxWidth, double maxHeight);
// Appends a run of prose whose HTML image tags become inline images, at
// the width and height the tags give; a tag whose image cannot be loaded
// stays as written.
void appendRunWithHTMLImages(std::string_view text, const TextAttributes &attributes, const QFont &font,
                             const std::optional<std::string> &imageBase, AttrString &into);

} // namespace tamb
