/*
 * Works out the scroll origins that bring a row into view and moves the selection band along with
 * them. glide() either answers an origin to jump to or stores a target; the owner then calls
 * step() for each frame, with a fraction such as frameFraction() gives, until wantsFrames() is
 * false. The band keeps its own position and may still be gliding after the scroll has settled.
 */
#include "sidebar/SidebarRowGlide.h"

#include <algorithm>
#include <cmath>

namespace tamb {

SidebarRowGlide::Range SidebarRowGlide::comfortablePart(const GlideViewport &viewport, const RowSpan &row)
{
    const double t = viewport.topInset;
    const double b = viewport.bottomInset;
    // The margin is half the spare height, at most one row and at least 0. Without insets, a
    // 24-point row in a 400-point view gets 24, so the part is 24 to 376; in a 40-point view it
    // gets 8.
    double margin = ((viewport.visibleMaxY - b) - (t + viewport.visibleMinY) - row.height()) * 0.5;
    margin = std::max(std::min(margin, row.height()), 0.0);
    return {t + viewport.visibleMinY + margin, viewport.visibleMaxY - b - margin};
}

double SidebarRowGlide::frameFraction(double frameSeconds)
{
    // One 1/60 s frame covers 0.46 of the distance. Two 1/120 s frames each leave the square root
    // of 0.54, together 0.54 again, so the speed does not depend on the frame rate.
    return 1.0 - std::pow(glideBase, std::max(frameSeconds, minFrameSeconds) * 60.0);
}

double SidebarRowGlide::pixelRounded(double value, double scale)
{
    if (scale <= 0) scale = 2;
    return std::round(value * scale) / scale;
}

bool SidebarRowGlide::needsGlide(const GlideViewport &viewport, const RowSpan &row, bool reduceMotion) const
{
    if (reduceMotion) return false;
    const Range part = comfortablePart(viewport, row);
    return row.minY < part.top || row.maxY > part.bottom;
}

std::optional<double> SidebarRowGlide::glide(const GlideViewport &viewport, const RowSpan &row, double currentOrigin,
                                             bool reduceMotion)
{
    const Range part = comfortablePart(viewport, row);
    if (row.minY >= part.top && row.maxY <= part.bottom) return std::nullopt;
    const double t = viewport.topInset;
    const double b = viewport.bottomInset;
    const double margin = part.top - t - viewport.visibleMinY;
    const double visibleHeight = viewport.visibleMaxY - viewport.visibleMinY;
    // Without insets, a row at 480–504 in a view of 0–400 with margin 24 wants origin 128, which
    // puts its bottom 24 points above the view's lower edge.
    double wanted = row.minY < part.top ? row.minY - margin - t : b + margin + row.maxY - visibleHeight;
    const double lowest = -t;
    // For content shorter than the view both limits are -t, so the list stays at its top.
    const double highest = std::max(b + viewport.documentHeight - visibleHeight, -t);
    const double target = std::min(std::max(wanted, lowest), highest);
    if (reduceMotion || std::abs(target - currentOrigin) > maxLagFactor * viewport.clipHeight) {
        stop();
        return target;
    }
    m_target = target;
    // A running glide keeps its position and only gets the new target; `currentOrigin` matters
    // just when a glide starts.
    if (!m_gliding) {
        m_current = currentOrigin;
        m_gliding = true;
    }
    return std::nullopt;
}

std::optional<double> SidebarRowGlide::step(double fraction, double scale)
{
    std::optional<double> origin;
    if (m_gliding) {
        m_current += (m_target - m_current) * fraction;
        if (std::abs(m_target - m_current) < 0.5) {
            m_gliding = false;
            m_current = m_target;
        }
        // Only the answer is rounded; m_current keeps its fraction, so rounding errors do not add
        // up over the frames.
        origin = pixelRounded(m_current, scale);
    }
    if (band) band->advance(fraction);
    return origin;
}

bool SidebarRowGlide::wantsFrames() const { return m_gliding || (band && band->gliding()); }

void SidebarSelectionBand::glideTo(const RowSpan &row)
{
    m_height = row.height();
    m_targetY = row.minY;
    if (!m_visible) {
        m_displayedY = m_targetY;
        m_gliding = false;
    } else {
        const double distance = std::abs(m_targetY - m_displayedY);
        // For 24-point rows the limit is 240 points.
        if (distance > maxGlideRows * m_height) {
            m_displayedY = m_targetY;
            m_gliding = false;
        } else {
            m_gliding = distance > 0.5;
        }
    }
    m_visible = true;
}

void SidebarSelectionBand::snapTo(const RowSpan &row)
{
    m_gliding = false;
    m_displayedY = m_targetY = row.minY;
    m_height = row.height();
    m_visible = true;
}

bool SidebarSelectionBand::advance(double fraction)
{
    if (!m_gliding) return false;
    // From 24 points away at 0.46 a frame, about 13, 7, 3.8, 2, 1.1, 0.6 and 0.3 points remain, so
    // the band lands on its target in the seventh frame.
    m_displayedY += (m_targetY - m_displayedY) * fraction;
    if (std::abs(m_targetY - m_displayedY) < 0.5) {
        m_gliding = false;
        m_displayedY = m_targetY;
    }
    return m_gliding;
}

} // namespace tamb
