#pragma once

#include "richtext/AttrString.h"
#include "richtext/RichColor.h"

#include <QFont>

#include <optional>
#include <string>
#include <string_view>

namespace tamb {

// The font of assistant text at an index: the code font of an inline code
// span (its emoji may be set in another), else the run's font.
std::optional<QFont> assistantFont(const AttrString &text, qsizetype index);

// Whether any byte of the UTF-8 text is 0x80 or above: a plain byte scan.
bool containsNonASCII(std::string_view text);
bool containsNonASCII(const QString &text);

// "proseText": the label colour tinted towards the syntax theme's plain
// text. The same object while the theme settings hold.
RichColor proseTextColor();

// What stands for an image that cannot be shown: its alt text without
// object replacement characters; else "image" for a data URL, the last
// part of the address's path, or "image".
std::string markdownImageLabel(std::string_view altText, std::string_view url);

} // namespace tamb
