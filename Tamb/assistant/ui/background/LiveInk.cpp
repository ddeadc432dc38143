/*
 * Computes the colours of a gradient that drifts through a five-colour palette, and a separate set
 * of amber label tints. makeFrames samples the moving gradient into frames of colour stops, frames
 * keeps those tables for each theme and shape, and sweepAt picks two neighbouring frames for a
 * time and phase and blends them. The drift relies on color repeating after one unit of x. The
 * tints share only the hex and blend helpers with it.
 */
#include "assistant/ui/background/LiveInk.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/Fnv1a.h"

namespace tamb {

namespace {

RGBColor fromHex(uint32_t rgb)
{
    return {double((rgb >> 16) & 0xff) / 255, double((rgb >> 8) & 0xff) / 255, double(rgb & 0xff) / 255, 1};
}

RGBColor blend(const RGBColor &from, const RGBColor &to, double fraction)
{
    const auto mix = [fraction](double a, double b) { return a + (b - a) * fraction; };
    return {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue), mix(from.alpha, to.alpha)};
}

// Positions of the five palette colours. They must rise strictly from 0 to 1, because color
// divides by the gap between neighbours.
constexpr std::array<double, 5> paletteStops = {0, 0.14, 0.5, 0.8, 1};

std::vector<LiveInk::Frame> makeFrames(bool dark, bool glyph)
{
    const double reach = glyph ? LiveInk::glyphReach : LiveInk::labelReach;
    const double offset = glyph ? LiveInk::glyphOffset : 0;
    std::vector<LiveInk::Frame> frames(LiveInk::frameCount);
    for (int frame = 0; frame < LiveInk::frameCount; ++frame) {
        // Dividing by frameCount - 1 makes t exactly 1 in the last frame. There the "- t" below
        // has moved x by one whole unit, which color maps to the same colour, so the loop closes
        // without a jump when stretchRate and rippleRate are whole numbers.
        const double t = double(frame) / (LiveInk::frameCount - 1);
        const double breathe = 1 + LiveInk::stretch * std::sin(2 * std::numbers::pi * LiveInk::stretchRate * t);
        for (int stop = 0; stop < LiveInk::stopCount; ++stop) {
            const double p = LiveInk::location(stop);
            const double x = offset + breathe * reach * (p - 0.5) +
                             reach * LiveInk::ripple * std::sin(2 * std::numbers::pi * (p * LiveInk::rippleWidth - LiveInk::rippleRate * t)) - t;
            frames[size_t(frame)][size_t(stop)] = LiveInk::color(dark, x);
        }
    }
    return frames;
}

} // namespace

double LiveInk::location(int stop) { return double(stop) / (stopCount - 1); }

// The same id gives the same seed: a hash ending in 2345 gives 0.2345 of seedSpread.
double LiveInk::seed(const Uuid &id) { return double(fnv1a64(id.toString()) % 10000) / 10000.0 * seedSpread; }

const std::array<RGBColor, 5> &LiveInk::palette(bool dark)
{
    static const std::array<RGBColor, 5> light = {fromHex(0xC85742), fromHex(0xC23E69), fromHex(0x9D3FA9), fromHex(0x6A4FCA), fromHex(0x2A73CC)};
    static const std::array<RGBColor, 5> night = {fromHex(0xFC9975), fromHex(0xF67999), fromHex(0xD87CD9), fromHex(0xA88FF5), fromHex(0x76B7FD)};
    return dark ? night : light;
}

RGBColor LiveInk::color(bool dark, double x)
{
    double c = x - std::floor(x);
    // A triangle wave: out through the palette and back within one unit.
    c = c < 0.5 ? 2 * c : 2 - 2 * c;
    // Stopping at segment 3 keeps segment + 1 inside the five stops. For x = 0.25, c is 0.5, the
    // segment is 1 and t is 1, which gives the third colour.
    int segment = 0;
    while (segment < 3 && c > paletteStops[size_t(segment) + 1]) ++segment;
    const double t = std::clamp((c - paletteStops[size_t(segment)]) / (paletteStops[size_t(segment) + 1] - paletteStops[size_t(segment)]), 0.0, 1.0);
    const auto &colours = palette(dark);
    return blend(colours[size_t(segment)], colours[size_t(segment) + 1], t);
}

const std::vector<LiveInk::Frame> &LiveInk::frames(bool dark, bool glyph)
{
    // The four tables are built together on the first call and kept, so the returned reference
    // stays valid and later calls cost only a lookup.
    static const std::vector<Frame> made[2][2] = {{makeFrames(false, false), makeFrames(false, true)},
                                                  {makeFrames(true, false), makeFrames(true, true)}};
    return made[dark ? 1 : 0][glyph ? 1 : 0];
}

LiveInk::Frame LiveInk::sweepAt(bool dark, bool glyph, double phase, double time)
{
    const std::vector<Frame> &all = frames(dark, glyph);
    double progress = std::fmod(time / period + phase, 1.0);
    // fmod keeps the sign of its input, so a negative time or phase is brought back into the loop
    // here.
    if (progress < 0) progress += 1;
    const double place = progress * (frameCount - 1);
    // The cap keeps from + 1 inside the table: if progress rounds up to 1, the last pair is used
    // with t = 1, which shows the last frame.
    const int from = std::min(int(std::floor(place)), frameCount - 2);
    const double t = place - from;
    Frame shown;
    for (int stop = 0; stop < stopCount; ++stop)
        shown[size_t(stop)] = blend(all[size_t(from)][size_t(stop)], all[size_t(from) + 1][size_t(stop)], t);
    return shown;
}

// The sum may exceed 1; used as a phase it needs no wrapping, since sweepAt keeps only the
// fraction.
double LiveInk::positionPhase(double xInWindow, double yFromWindowTop) { return xInWindow / phaseAcross + yFromWindowTop / phaseDown; }

RGBColor LiveInk::resting(bool dark) { return color(dark, 0.25); }

RGBColor AttentionInk::tinted(uint32_t rgb, RGBColor label, bool dark)
{
    // Made opaque first, as blend mixes alpha too and a translucent label would make the tint
    // translucent.
    label.alpha = 1;
    return blend(fromHex(rgb), label, dark ? 0.2 : 0.05);
}

RGBColor AttentionInk::lead(bool dark, RGBColor label) { return tinted(dark ? 0xFFCE0A : 0xCF8A00, label, dark); }

RGBColor AttentionInk::trail(bool dark, RGBColor label) { return tinted(dark ? 0xFFA50A : 0xC39500, label, dark); }

RGBColor AttentionInk::flat(bool dark, RGBColor label) { return blend(lead(dark, label), trail(dark, label), 0.5); }

} // namespace tamb
