#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/RGBColor.h"
#include "foundation/Uuid.h"

namespace tamb {

// The moving colour of a working chat's label or glyph: a band of five
// hues that sweeps through the letters once every 20 s. Each item's seed
// shifts its phase, and so does its place in the window, so neighbouring
// rows run as one wave across the screen. Plain values: the views build
// their gradients from `sweepAt`.
namespace LiveInk {

inline constexpr double period = 20;
inline constexpr int stopCount = 9;
inline constexpr int frameCount = 73; // the last equals the first
inline constexpr double labelReach = 0.28;
inline constexpr double glyphReach = 0.042;
inline constexpr double glyphOffset = -0.056;
inline constexpr double stretch = 0.3;
inline constexpr double stretchRate = 2;
inline constexpr double ripple = 0.12;
inline constexpr double rippleWidth = 1.3;
inline constexpr double rippleRate = 3;
inline constexpr double seedSpread = 0.06;
inline constexpr double phaseAcross = 1800;
inline constexpr double phaseDown = 420;
// How long a switch between tints takes.
inline constexpr double transitionDuration = 0.35;

using Frame = std::array<RGBColor, stopCount>;

// The stops' places across the gradient: 0, 0.125, …, 1.
double location(int stop);
// The item's phase offset, in periods: the FNV-1a hash of the id's text
// form, modulo 10000, scaled into [0, seedSpread).
double seed(const Uuid &id);
// The five hues of an appearance, in order.
const std::array<RGBColor, 5> &palette(bool dark);
// The hue at a palette position: the palette runs there and back within
// one unit of `x`, so any x has a colour.
RGBColor color(bool dark, double x);
// One period of the sweep: 73 frames of nine stops, the last one equal to
// the first, so the loop has no seam. Made once per appearance and kind.
const std::vector<Frame> &frames(bool dark, bool glyph);
// The nine colours on show at `time` (seconds of a monotonic clock) for an
// item at `phase` periods: the frames played on a 20-second grid of that
// clock, each blending linearly into the next, so every item with the same
// phase shows the same colours whenever it started.
Frame sweepAt(bool dark, bool glyph, double phase, double time);
// The phase of a point of a window: one period per 1800 points to the
// right and per 420 points down from the window's top.
double positionPhase(double xInWindow, double yFromWindowTop);
// The still colour of live ink (palette position 0.25).
RGBColor resting(bool dark);

} // namespace LiveInk

// The still amber of a chat that needs the user: a gradient from `lead` to
// `trail`, or `flat` where one colour is drawn. Each is tinted a little
// towards the appearance's label colour.
namespace AttentionInk {

// `rgb` (0xRRGGBB) blended with the label colour, 0.2 of the way in a dark
// appearance and 0.05 in a light one.
RGBColor tinted(uint32_t rgb, RGBColor label, bool dark);
RGBColor lead(bool dark, RGBColor label);
RGBColor trail(bool dark, RGBColor label);
// Lead and trail half and half.
RGBColor flat(bool dark, RGBColor label);

} // namespace AttentionInk

} // namespace tamb
