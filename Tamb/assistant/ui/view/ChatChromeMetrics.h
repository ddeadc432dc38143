#pragma once

// The named metrics of the chat chrome, in points.

namespace tamb {

// The card band's height budget while the screen is not yet measured.
inline constexpr double assistantCardMaxHeight = 190;
// Height kept for the composer when the card band's budget is computed.
inline constexpr double assistantCardComposerReserve = 64;
// Height kept for the pill row when the card band's budget is computed.
inline constexpr double assistantCardPillReserve = 36;

} // namespace tamb
