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

// Whether any character of the text is outside ASCII.
bool containsNonASCII(const QString &text);

// "proseText": the label colour tinted towards the syntax theme's plain
// text. The same object while the theme settings hold.
RichColor proseTextColor();

// The system's label colours for text, resolved per appearance; one object
// each for the process.
RichColor assistantLabelColor();
RichColor assistantSecondaryLabelColor();
RichColor assistantTertiaryLabelColor();

// The colours of diff lines in assistant text: the text of added and
// removed lines, and the washes behind them (the git palette's line colours
// at 16 %). One object each for the process.
namespace DiffInk {
inline constexpr double washOpacity = 0.16;
RichColor added();
RichColor removed();
RichColor addedWash();
RichColor removedWash();
} // namespace DiffInk

// What stands for an image that cannot be shown: its alt text without
// object replacement characters; else "image" for a data URL, the last
// part of the address's path, or "image".
std::string markdownImageLabel(std::string_view altText, std::string_view url);

} // namespace tamb
