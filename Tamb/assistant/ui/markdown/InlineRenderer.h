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
// plain, links still found. `imageBase` is the folder relative image paths
// resolve against; until images can be loaded an image shows its label.
AttrString renderInlineMarkdown(std::string_view text, const QFont &font, const RichColor &color,
                                const PathPredicate &resolvePath = {}, const std::optional<std::string> &imageBase = std::nullopt);

} // namespace tamb
