#pragma once

#include <string>
#include <vector>

// The chat chrome's named measures, in points (device-independent pixels).
// The chat screen, its bottom chrome, its cards and the transcript's blocks
// place themselves with these by name.

namespace tamb {

inline constexpr double assistantPillHeight = 28;
inline constexpr double assistantComposerRestingBandHeight = 56;
inline constexpr double assistantPillInset = 3;
inline constexpr double assistantControlHeight = 22;
inline constexpr double assistantSelectorInset = 5;
inline constexpr double assistantSelectorOverlap = -2;
inline constexpr double assistantPillGlyphSize = 14;
inline constexpr double assistantPillTextSize = 12;
inline constexpr double assistantStatusGlyphGap = 6;
inline constexpr double assistantPillsTrailingInset = 11;
inline constexpr double assistantActionsBoxWide = 32;
inline constexpr double assistantActionsBoxNarrow = 28;
inline constexpr double assistantSeamLap = 1;
inline constexpr double assistantComposerFadeRamp = 56;
inline constexpr double assistantRowLeadingInset = 20;
inline constexpr double assistantRowTrailingInset = 20;
inline constexpr double assistantStatusStripNudge = -4;
inline constexpr double assistantAttachmentStripHeight = 48;
inline constexpr double assistantAttachmentStripLayoutHeight = 41;
inline constexpr double assistantCardMaxHeight = 190;
inline constexpr double assistantCardComposerReserve = 64;
inline constexpr double assistantCardPillReserve = 36;

// The plate behind code in the transcript.
namespace AssistantCodeBox {
inline constexpr double hPadding = 8;
inline constexpr double vPadding = 6;
inline constexpr double radius = 6;
} // namespace AssistantCodeBox
// An edit's diff on that plate: each line padded on both sides by itself,
// the lines this far from the plate's top and bottom.
namespace EditDiffBox {
inline constexpr double hPadding = 6;
inline constexpr double vPadding = 6;
} // namespace EditDiffBox

} // namespace tamb
