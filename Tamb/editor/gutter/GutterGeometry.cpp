/*
 * Computes where the gutter's numbers, change marks and bands go, and runs its two animations from
 * times the caller passes in. markMetrics gives the sizes that barRect and dotRect share, so that
 * bars leave room for dots. DeletionGlide holds an offset per moved dot: start sets it, step
 * shrinks it each frame, and dotRect takes it as its glide. NumberGlide carries its state from one
 * alpha call to the next and currentAlpha evaluates the running ramp, so its calls need times from
 * one clock.
 */
#include "editor/gutter/GutterGeometry.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace tamb::editor::gutter {

double requiredWidth(double digitWidth, bool showLineNumbers, int64_t lineCount)
{
    if (!showLineNumbers)
        return std::round(digitWidth * 2.2);
    int digits = 1;
    for (int64_t n = std::max<int64_t>(lineCount, 1); n >= 10; n /= 10)
        ++digits;
    const int shown = std::max(digits, 3);
    // With digits 8 wide, 42 lines still get three digits: 24 + 14.4 + 14 = 52.4. The last term is
    // the gap that numberX subtracts again, so the two must change together.
    return std::ceil(digitWidth * shown) + 1.8 * digitWidth + (2 * digitWidth - 2);
}

double numberX(double width, double digitWidth, int digits)
{
    return width - digitWidth * digits - (2 * digitWidth - 2);
}

double numberOffset(double slot, double ascender, double capHeight)
{
    // The result is the top of the text, not its baseline. Slot 16, ascender 12 and cap height 9
    // give 1: the baseline falls at 13 and the capitals span 4 to 13.
    return slot / 2 - ascender + capHeight / 2 + 0.5;
}

MarkMetrics markMetrics(double width, double scale)
{
    MarkMetrics m;
    m.barWidth = std::round(3.5 * scale) / scale;
    m.barX = std::round((width - 2) * scale) / scale - m.barWidth;
    m.dotSize = std::round(5 * scale) / scale;
    m.dotRadius = m.dotSize / 2;
    m.ring = 2 / scale;
    m.dotReach = m.ring + m.dotRadius;
    m.dotX = m.barX + m.barWidth / 2 - m.dotRadius;
    return m;
}

QRectF barRect(const MarkMetrics &m, double top, double bottom, bool dotOnStart, bool dotAfterEnd)
{
    const double S = m.dotReach;
    // max(S, top) repeats the clamp in dotRect: for a line at y 0 with S 3.5 the dot's centre sits
    // at 3.5, and the bar starts at 8.5.
    const double topEdge = dotOnStart ? std::max(S, top) + S + 1.5 : top + 1.5;
    const double bottomEdge = dotAfterEnd ? bottom - S - 1.5 : bottom - 1.5;
    // Dots at both ends of a short line could leave a tiny or negative height; the bar then stays
    // as tall as it is wide.
    const double height = std::max(m.barWidth, bottomEdge - topEdge);
    return QRectF(m.barX, topEdge, m.barWidth, height);
}

QRectF dotRect(const MarkMetrics &m, double u, std::optional<double> glide)
{
    const double centre = std::max(m.dotReach, u + glide.value_or(0));
    return QRectF(m.dotX, centre - m.dotRadius, m.dotSize, m.dotSize);
}

Band bandRect(double width, double slot, double top, double height)
{
    const double x0 = std::round(slot * 0.47);
    const double radius = std::min(height / 2, slot * 0.29);
    return {QRectF(x0, top, width - x0 + radius + 1, height), radius};
}

std::vector<std::pair<int64_t, int64_t>> consecutiveRuns(std::vector<int64_t> lines)
{
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::vector<std::pair<int64_t, int64_t>> runs;
    for (const int64_t line : lines) {
        if (!runs.empty() && runs.back().second + 1 == line)
            runs.back().second = line;
        else
            runs.emplace_back(line, line);
    }
    return runs;
}

std::optional<double> firstChangedRow(const PlacedLines &beforeLines, const PlacedLines &afterLines)
{
    const std::vector<PlacedLine> &before = beforeLines.lines;
    const std::vector<PlacedLine> &after = afterLines.lines;
    std::optional<double> changed;
    const auto note = [&](double y) { changed = changed ? std::min(*changed, y) : y; };
    const auto shownIn = [](const PlacedLines &shown, const PlacedLine &line) {
        return line.top < shown.bottom && line.top + line.height > shown.top;
    };
    // Walks both lists like a merge, which works only while each is ascending by index; note keeps
    // the smallest y.
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < before.size() || j < after.size()) {
        if (i < before.size() && j < after.size() && before[i].index == after[j].index) {
            if (before[i] != after[j])
                note(std::min(before[i].top, after[j].top));
            ++i;
            ++j;
        } else if (j >= after.size() || (i < before.size() && before[i].index < after[j].index)) {
            // An old line gone from the new list counts only where the new stretch would have
            // shown it; otherwise it just scrolled away.
            if (shownIn(afterLines, before[i]))
                note(before[i].top);
            ++i;
        } else {
            if (shownIn(beforeLines, after[j]))
                note(after[j].top);
            ++j;
        }
    }
    return changed;
}

QRectF pixelAligned(const QRectF &rect, double scale)
{
    const double left = std::round(rect.left() * scale) / scale;
    const double top = std::round(rect.top() * scale) / scale;
    const double right = std::round(rect.right() * scale) / scale;
    const double bottom = std::round(rect.bottom() * scale) / scale;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

double shadowDepth(double visibleMinX)
{
    return std::clamp(visibleMinX * 0.0625, 0.0, 1.0);
}

// --- Deletion-dot glide ---

void DeletionGlide::start(const std::set<int> &oldLines, const std::set<int> &newLines,
                          const std::function<std::optional<double>(int)> &lineY)
{
    std::set<int> added;
    std::set<int> removed;
    std::set_difference(newLines.begin(), newLines.end(), oldLines.begin(), oldLines.end(), std::inserter(added, added.end()));
    std::set_difference(oldLines.begin(), oldLines.end(), newLines.begin(), newLines.end(), std::inserter(removed, removed.end()));

    // Dots that did not move keep gliding.
    std::map<int, double> kept;
    for (const auto &[line, offset] : m_offsets) {
        if (newLines.count(line) && !added.count(line))
            kept[line] = offset;
    }
    for (const int a : added) {
        // The nearest old dot not taken yet; on a tie the lower one.
        std::optional<int> nearest;
        for (const int r : removed) {
            if (!nearest || std::abs(r - a) < std::abs(*nearest - a))
                nearest = r;
        }
        if (!nearest || std::abs(*nearest - a) > maxLines)
            continue;
        const int r = *nearest;
        // Taken even if a y turns out missing below, so one old dot never starts two new ones.
        removed.erase(r);
        const std::optional<double> fromY = lineY(r);
        const std::optional<double> toY = lineY(a);
        if (!fromY || !toY)
            continue;
        // Includes what the old dot still had to glide, so the new one starts where that was
        // drawn: from 100 to 132 with 6 left gives -26, drawn at 106. m_offsets must therefore be
        // replaced only after the loop.
        const double offset = *fromY - *toY + this->offset(r).value_or(0);
        if (std::abs(offset) >= 0.5)
            kept[a] = offset;
    }
    m_offsets = std::move(kept);
}

double glideFraction(double dt)
{
    // Used for negative, NaN or very short steps, and equal to the value at 1/240 s. A 60 Hz frame
    // gives 0.24; from about 0.07 s the result is 1 and the glide ends at once.
    double fraction = 0.06;
    if (!std::isnan(dt) && dt >= 1.0 / 240)
        fraction = std::min(dt, 0.1) * 0.24 * 60;
    return std::min(fraction, 1.0);
}

bool DeletionGlide::step(double now)
{
    const double dt = now - m_lastFrame;
    m_lastFrame = now;
    const double f = glideFraction(dt);
    for (auto it = m_offsets.begin(); it != m_offsets.end();) {
        it->second *= (1 - f);
        if (std::abs(it->second) < 0.5)
            it = m_offsets.erase(it);
        else
            ++it;
    }
    return !m_offsets.empty();
}

std::optional<double> DeletionGlide::offset(int line) const
{
    const auto found = m_offsets.find(line);
    if (found == m_offsets.end())
        return std::nullopt;
    return found->second;
}

// --- Floating number opacity ---

double NumberGlide::currentAlpha(double now)
{
    if (m_rampDuration > 0) {
        const double t = std::clamp((now - m_rampStart) / m_rampDuration, 0.0, 1.0);
        m_alpha = m_from + (m_target - m_from) * t * t * (3 - 2 * t);
    } else {
        m_alpha = m_target;
    }
    return m_alpha;
}

void NumberGlide::ramp(double target, double duration, double now)
{
    // Must come before the other fields change: it reads the old ramp, so one cut short continues
    // from its present opacity without a jump.
    m_from = currentAlpha(now);
    m_target = target;
    m_rampStart = now;
    m_rampDuration = duration;
    m_rampStarted = true;
}

void NumberGlide::stop(double now)
{
    m_glideStart.reset();
    m_speed = 0;
    // stop runs on each pass without a glide; the flag lets the restoring ramp start once rather
    // than anew each time.
    if (m_dimmed) {
        ramp(1, restoreDuration, now);
        m_dimmed = false;
    }
}

double NumberGlide::alpha(bool gliding, double bandY, double targetY, double now)
{
    if (!gliding) {
        stop(now);
    } else if (!m_glideStart) {
        m_glideStart = now;
        m_lastFrame = now;
        m_lastBandY = bandY;
        m_lastTargetY = targetY;
        m_lastInput = now;
        m_speed = 0;
        m_dimmed = false;
    } else {
        const double dt = std::max(now - m_lastFrame, 1.0 / 240);
        m_lastFrame = now;
        const double sample = std::abs(bandY - m_lastBandY) / dt;
        m_lastBandY = bandY;
        // Smoothed: from rest, a steady 100 per second reads 25, then 43.75, so it passes the
        // default minSpeed on the second sample.
        m_speed += (sample - m_speed) * 0.25;
        if (std::abs(targetY - m_lastTargetY) > 0.5) {
            m_lastTargetY = targetY;
            m_lastInput = now;
        }
        if (m_dimmed) {
            if (now - m_lastInput >= releaseGap) {
                ramp(1, restoreDuration, now);
                m_dimmed = false;
                // Restarts the delay, so the number can't dim again until another dimDelay has
                // passed.
                m_glideStart = now;
            }
        } else if (now - *m_glideStart >= dimDelay && m_speed >= minSpeed) {
            ramp(dimOpacity, dimDuration, now);
            m_dimmed = true;
        }
    }
    return currentAlpha(now);
}

// --- Line selection ---

std::optional<double> autoscrollDelta(double y, double minY, double maxY, double limit)
{
    if (y < minY)
        return -std::min(minY - y, limit);
    if (y > maxY)
        return std::min(y - maxY, limit);
    return std::nullopt;
}

double autoscrollTarget(double originY, double delta, double documentHeight, double visibleHeight)
{
    // std::clamp needs a lower bound no greater than the upper one. A document of 300 in a view of
    // 500 would give -200; the inner max makes it 0.
    return std::clamp(originY + delta, 0.0, std::max(documentHeight - visibleHeight, 0.0));
}

} // namespace tamb::editor::gutter
