#pragma once

#include "git/GitHunk.h"

#include <QRectF>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tamb::editor {

// The gutter's measures as plain arithmetic, so that widths, mark places
// and the glides can be checked without painting. All y values are in
// document coordinates (the text view's line positions); all horizontal
// measures derive from the width of one digit.
namespace gutter {

// The width the gutter wants: room for at least three digits, a left
// margin of 1.8 digits and a right gap of 2 digits less 2 points (where the
// change bars sit); without numbers a narrow strip of 2.2 digits.
double requiredWidth(double digitWidth, bool showLineNumbers, int64_t lineCount);

// The x of a number of `digits` UTF-16 units, right-aligned before the gap.
double numberX(double width, double digitWidth, int digits);

// Where a number sits in its line: the cap height centred on the line's
// middle, half a point lower.
double numberOffset(double slot, double ascender, double capHeight);

// Device-pixel snapped sizes and places of the change marks for a gutter
// of `width` points at backing `scale`.
struct MarkMetrics {
    double barWidth = 0;  // P
    double barX = 0;
    double dotSize = 0;   // Q
    double dotRadius = 0; // R
    double ring = 0;      // a: two device pixels
    double dotReach = 0;  // S = a + R: a dot's centre never rises above it
    double dotX = 0;
};
MarkMetrics markMetrics(double width, double scale);

// A change bar from `top` to `bottom`, shortened where a deletion dot sits
// on its first line or on the line after its last.
QRectF barRect(const MarkMetrics &metrics, double top, double bottom, bool dotOnStart, bool dotAfterEnd);

// A deletion dot's square whose line top (or the bottom of the line above)
// is `u`, plus a glide offset.
QRectF dotRect(const MarkMetrics &metrics, double u, std::optional<double> glide);

// The current-line band from `top`, `height` tall: it starts at round(0.47
// slot) and runs r + 1 past the right edge, so only its left corners show.
struct Band {
    QRectF rect;
    double radius = 0;
};
Band bandRect(double width, double slot, double top, double height);

// Runs of consecutive line indexes, each (first, last), ascending.
std::vector<std::pair<int64_t, int64_t>> consecutiveRuns(std::vector<int64_t> lines);

// A visible line as the gutter draws its number: the line's index, top and
// height.
struct PlacedLine {
    int64_t index = 0;
    double top = 0;
    double height = 0;
    bool operator==(const PlacedLine &) const = default;
};

// The lines a gutter shows, ascending by index, and the stretch of the
// document it shows them in.
struct PlacedLines {
    double top = 0;
    double bottom = 0;
    std::vector<PlacedLine> lines;
    bool operator==(const PlacedLines &) const = default;
};

// The document y from which the rows drawn for `before` look different for
// `after`: the first line that got another top or height, or that only one
// of them holds where the other shows the document too. A line that only
// scrolled into view is not a change: it is drawn as it comes in.
std::optional<double> firstChangedRow(const PlacedLines &before, const PlacedLines &after);

// Snaps a rectangle's edges to the nearest device pixel.
QRectF pixelAligned(const QRectF &rect, double scale);

// The opacity of the edge shadow: full after 16 points of sideways scroll.
double shadowDepth(double visibleMinX);

// --- Deletion-dot glide ---

// The extra vertical offsets of deletion dots that moved by at most
// `maxLines` lines when the hunks were replaced; they decay towards 0.
class DeletionGlide {
public:
    static constexpr int maxLines = 2;

    // `lineY` gives a line's y (none when there is no such line).
    void start(const std::set<int> &oldLines, const std::set<int> &newLines,
               const std::function<std::optional<double>(int)> &lineY);
    // One frame at `now`; false when nothing glides any more.
    bool step(double now);
    void clear() { m_offsets.clear(); }
    // Set when a glide begins while none ran (the frame clock's start).
    void setLastFrame(double time) { m_lastFrame = time; }

    const std::map<int, double> &offsets() const { return m_offsets; }
    std::optional<double> offset(int line) const;
    bool isEmpty() const { return m_offsets.empty(); }

private:
    std::map<int, double> m_offsets;
    double m_lastFrame = 0;
};

// The fraction of the remaining distance a glide covers in a frame `dt`
// seconds after the previous one: 24 % per 60 Hz frame, at most 0.1 s.
double glideFraction(double dt);

// --- Floating number opacity ---

// The opacity of the caret line's number while the line highlight glides:
// it dims to 0.75 after 0.16 s of fast gliding and comes back over 48 ms
// once the glide stops or its target has rested for 0.14 s.
class NumberGlide {
public:
    double dimDelay = 0.16;
    double dimDuration = 0.12;
    double restoreDuration = 0.048;
    double dimOpacity = 0.75;
    double minSpeed = 40;
    double releaseGap = 0.14;

    // One drawing pass at `now`; returns the opacity to draw with.
    double alpha(bool gliding, double bandY, double targetY, double now);
    // The glide ended (or there is no float line).
    void stop(double now);
    double currentAlpha(double now);
    // Whether an opacity ramp still runs at `now`.
    bool rampRunning(double now) const { return m_rampDuration > 0 && now - m_rampStart < m_rampDuration; }
    // A ramp was started since the last call (the caller starts its timer).
    bool takeRampStarted() { return std::exchange(m_rampStarted, false); }

    bool isGliding() const { return m_glideStart.has_value(); }
    bool isDimmed() const { return m_dimmed; }
    double speed() const { return m_speed; }
    double lastBandY() const { return m_lastBandY; }
    double rampStart() const { return m_rampStart; }
    double rampDuration() const { return m_rampDuration; }

private:
    void ramp(double target, double duration, double now);

    std::optional<double> m_glideStart;
    double m_lastFrame = 0;
    double m_speed = 0;
    double m_lastBandY = 0;
    double m_lastTargetY = 0;
    double m_lastInput = 0;
    bool m_dimmed = false;
    double m_alpha = 1;
    double m_from = 1;
    double m_target = 1;
    double m_rampStart = 0;
    double m_rampDuration = 0;
    bool m_rampStarted = false;
};

// --- Line selection ---

// How far one autoscroll tick moves for a pointer at `y` outside the band
// [minY, maxY): at most `limit` towards the pointer; none inside.
std::optional<double> autoscrollDelta(double y, double minY, double maxY, double limit);

// The clip origin y after `delta`, kept within the document.
double autoscrollTarget(double originY, double delta, double documentHeight, double visibleHeight);

} // namespace gutter
} // namespace tamb::editor
