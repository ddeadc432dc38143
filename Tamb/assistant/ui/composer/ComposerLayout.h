#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/config/AssistantPermissionMode.h"

namespace tamb::ComposerLayout {

// The composer's measures, in points. `lineHeight` is the default line
// height of its 14-point font.
inline constexpr double leadingPad = 12.5;
inline constexpr double trailingPad = 8;
inline constexpr double pillRadius = 19;
inline constexpr double stripHeight = 49;
// The padding inside the text's bands: 6 above the text, 8 below.
inline constexpr double textPadding = 14;

// The draft holds something other than white space, or images are attached.
bool hasContent(const std::string &draft, size_t attachmentCount);

// The controls share the last line of text while the text column keeps at
// least 120 points beside them; otherwise they get a row of their own.
bool controlsInline(double fieldWidth, double controlsWidth);

// The band above the text: the banner line and the image strip.
double topInset(bool bannerShown, double bannerHeight, bool hasAttachments);
inline double bottomInset(bool controlsInline) { return controlsInline ? 3.5 : 0; }
// How far down the text fades under the band: the band and 6 more points
// while a banner or images show; else 0 (no fade).
double fadeHeight(double topInset, bool bannerShown, bool hasAttachments);

// The opacity of the text along the fade, from the field's top (0) to
// `fadeHeight` (1): clear at 0, then two faint stops, opaque at 1. With a
// banner (`overlap` = banner height + 11) the faint part reaches lower.
struct FadeStop {
    double location = 0;
    double opacity = 0;
    friend bool operator==(const FadeStop &, const FadeStop &) = default;
};
std::vector<FadeStop> fadeStops(double fadeHeight, double overlap);


// The most text the field shows: whole lines, at most six, fewer when
// `maxHeight` leaves less room, never less than one.
double lineCap(double maxHeight, double lineHeight);
// The field's height for text measuring `textHeight`.
double fieldHeight(double textHeight, double maxHeight, double lineHeight, double topInset, double bottomInset);
// The width the text wraps at: the reserve at the trailing edge is kept
// free, but the column never gets narrower than 120 points while the view
// is that wide.
double containerWidth(double frameWidth, double trailingReserve);
// The most the text input may grow: all of `maxFieldHeight` beside inline
// controls, else what the controls' own row leaves (at least one line).
double textMaxHeight(bool controlsInline, double maxFieldHeight, double controlsHeight, double lineHeight);

// The part of `text` that decides the field's height: its first
// `maxLines` lines, and no more than `maxLines` × `charactersPerLine`
// units, enough to fill that many wrapped lines.
std::u16string heightDecidingPrefix(std::u16string_view text, int maxLines, int charactersPerLine);

// Which buttons the controls row shows.
struct Buttons {
    bool stop = false;
    bool send = false;
    friend bool operator==(const Buttons &, const Buttons &) = default;
};
Buttons buttons(bool isResponding, bool hasContent, bool isEditingQueued);

// The Send button's tooltip; `missingMessage` is the agent's not-found
// text when its command is missing.
std::string sendTooltip(const std::optional<std::string> &missingMessage, bool isEditingQueued, bool isResponding);

// How far a spring has travelled from 0 toward 1, `seconds` after it was
// let go: `response` is its period in seconds and `damping` the fraction of
// critical damping (below 1 it overshoots and swings back). The Send and
// Stop buttons shrink and grow back on a spring of 0.25 s and 0.5.
double springTravel(double seconds, double response, double damping);
// Long enough for that spring to settle within a hundredth of a point.
inline constexpr double pressSpringResponse = 0.25;
inline constexpr double pressSpringDamping = 0.5;
inline constexpr int pressSpringMilliseconds = 500;

// The permission-mode menu of a chat's provider: the modes of its first
// section (plan aside; auto only when the model supports it or it is in
// force), whether Plan follows on its own, and whether the "Permissions…"
// entry closes it (the Claude Code CLI only). No modes: no menu.
struct ModeMenu {
    std::vector<AssistantPermissionMode> modes;
    bool plan = false;
    bool permissionsEntry = false;
    friend bool operator==(const ModeMenu &, const ModeMenu &) = default;
};
ModeMenu modeMenu(ProviderKind provider, bool modelSupportsAuto, AssistantPermissionMode current);
// The pill's tint: none (primary), green or orange.
enum class ModeTint { None, Green, Orange };
ModeTint modeTint(AssistantPermissionMode mode);

} // namespace tamb::ComposerLayout
