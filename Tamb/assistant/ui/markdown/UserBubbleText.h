#pragma once

#include "foundation/Uuid.h"
#include "richtext/AttrString.h"

#include <string>

namespace tamb {

// The link scheme of a user bubble's fold: "x-assistant-bubble:" and the
// message's upper-case UUID. The chat view toggles the message's fold.
inline constexpr std::string_view kBubbleFoldScheme = "x-assistant-bubble:";

// The fold link line under a long user bubble: a line break and `label`
// ("Show 3 more lines", "Show less") one point under the body size, in
// "transcriptSecondary", six points below the text, linked to the message.
AttrString bubbleFoldLink(const QString &label, const Uuid &messageID, double size);

// The softened text colour of the user's bubbles: the label colour 40 % of
// the way to the theme's plain text, at 0.9. A new object on every call,
// named after the theme settings.
RichColor userBubbleTextColor();

} // namespace tamb
