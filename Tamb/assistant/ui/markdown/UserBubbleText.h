#pragma once

#include "assistant/ui/markdown/LinkDetection.h"
#include "foundation/Uuid.h"
#include "richtext/AttrString.h"

#include <optional>
#include <string>

namespace tamb {

// The link scheme of a user bubble's fold: "x-assistant-bubble:" and the
// message's upper-case UUID. The chat view toggles the message's fold.
inline constexpr std::string_view kBubbleFoldScheme = "x-assistant-bubble:";

// How a user bubble folds, as the transcript measures it at the bubble's
// column counts: foldable past 2,000 characters or 20 wrapped lines, and
// then folded to `head` (hiding `hiddenLines`, at least 1) unless the user
// expanded it.
struct UserBubbleFold {
    bool foldable = false;
    bool expanded = false;
    std::string head;
    int hiddenLines = 0;
    // The prose wrap column count the head was cut at.
    int proseColumns = 0;
    bool folded() const { return foldable && !expanded; }
};

// A user's message as its bubble shows it: markdown in the softened bubble
// colour, its hard line breaks kept inside their paragraphs, folded as
// `fold` says behind a link to show the hidden lines ("Show less" once
// expanded). Relative image paths resolve against `imageFolder`; `token`
// only tells renderings apart. Rendered once per text, fold, size, spacing,
// token, appearance and theme. Main thread.
std::shared_ptr<const AttrString> userBubbleText(const std::string &text, const Uuid &messageID, const UserBubbleFold &fold,
                                                 std::string_view token, const std::optional<std::string> &imageFolder, double size,
                                                 double lineSpacing, const PathPredicate &resolvePath, bool dark);

// The fold link line under a long user bubble: a line break and `label`
// ("Show 3 more lines", "Show less") one point under the body size, in
// "transcriptSecondary", six points below the text, linked to the message.
AttrString bubbleFoldLink(const QString &label, const Uuid &messageID, double size);

// The softened text colour of the user's bubbles: the label colour 40 % of
// the way to the theme's plain text, at 0.9. A new object on every call,
// named after the theme settings.
RichColor userBubbleTextColor();

} // namespace tamb
