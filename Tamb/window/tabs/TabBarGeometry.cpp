/*
 * Holds where the tabs of one row sit and turns that into two scrim strengths and a scroll that
 * brings a tab into view. Edges reach the ramps through setEdges, either directly or by way of
 * setEdgesFromSlots. revealTab takes its goal from revealOffset and creates a frame link, whose
 * tick runs stepGlide until the glide ends, the clip is gone or another scroll steps in. The slot
 * map, barTrailing, viewport and clip must be set before a reveal can find a goal.
 */
#include "window/tabs/TabBarGeometry.h"

#include "foundation/ChangedField.h"
#include "foundation/TabGlides.h"

#include <algorithm>
#include <cmath>

namespace tamb {

TabRowClip::~TabRowClip() = default;
FrameLink::~FrameLink() = default;

TabBarGeometry::TabBarGeometry(std::function<double()> mediaTime, FrameLinkFactory makeLink)
    : m_mediaTime(std::move(mediaTime)), m_makeLink(std::move(makeLink)), m_self(std::make_shared<TabBarGeometry *>(this))
{
}

TabBarGeometry::~TabBarGeometry()
{
    // Stopping first keeps the started and stopped calls to TabGlides paired; dropping m_self then
    // makes a tick that still runs find nothing.
    stopGlide();
    m_self.reset();
}

void TabBarGeometry::setSlotFrames(TabSlotFrames frames)
{
    // The edges are not derived here, so the ramps follow new frames only once setEdges or
    // setEdgesFromSlots runs.
    if (storeIfChanged(m_slotFrames, std::move(frames))) slotFramesChanged.emit();
}

void TabBarGeometry::setEdges(std::optional<double> leading, std::optional<double> trailing)
{
    if (leading) m_leadingEdge = *leading;
    if (trailing) m_trailingEdge = *trailing;
    recomputeRamps();
}

void TabBarGeometry::setEdgesFromSlots()
{
    double leading = leadingInset;
    double trailing = 0;
    if (!m_slotFrames.empty()) {
        // Starting from the infinities lets the first frame replace both values.
        leading = std::numeric_limits<double>::infinity();
        trailing = -std::numeric_limits<double>::infinity();
        for (const auto &[id, frame] : m_slotFrames) {
            leading = std::min(leading, frame.minX());
            trailing = std::max(trailing, frame.maxX());
        }
    }
    setEdges(leading, trailing);
}

void TabBarGeometry::recomputeRamps()
{
    // The leading scrim grows as the row scrolls past its rest position.
    const double scrolled = leadingInset - m_leadingEdge;
    // Scrolled 8 points, the ramp is 18 * 8 / 16 = 9; from 16 points on it stays at 18.
    const double leading = scrolled <= 0 ? 0 : leadingScrimFade * std::min(scrolled, scrimEaseRange) / scrimEaseRange;
    if (leading != m_leadingScrimRamp) {
        m_leadingScrimRamp = leading;
        leadingScrimRampChanged.emit();
    }
    // The trailing one grows with how far the last tab reaches past the
    // usable end of the strip; before the strip is measured it keeps its
    // value.
    if (m_trailingEdge <= 0 || barTrailing <= 0) return;
    // With barTrailing 400 the usable end is 389; a last tab ending at 397 overflows by 8 and
    // gives 5 + 23 * 8 / 16 = 16.5.
    const double overflow = m_trailingEdge - (barTrailing - trailingInset);
    const double ramp = overflow <= 0
                            ? trailingScrimFloor
                            : trailingScrimFloor + (scrimFade - trailingScrimFloor) * std::min(overflow, scrimEaseRange) /
                                                       scrimEaseRange;
    if (ramp != m_scrimRamp) {
        m_scrimRamp = ramp;
        scrimRampChanged.emit();
    }
}

std::optional<double> TabBarGeometry::revealOffset(const Uuid &tabID) const
{
    const std::shared_ptr<TabRowClip> clip = m_clip.lock();
    if (!clip) return std::nullopt;
    const std::optional<double> documentWidth = clip->contentWidth();
    if (!documentWidth) return std::nullopt;
    const auto found = m_slotFrames.find(tabID);
    if (found == m_slotFrames.end()) return std::nullopt;
    if (barTrailing <= 0 || viewport.width <= 0) return std::nullopt;
    const double leading = viewport.minX();
    const double trailing = barTrailing - trailingInset;
    if (leading >= trailing) return std::nullopt;

    const PaneRect &slot = found->second;
    // The leading side wins when the tab sticks out on both.
    double delta = 0;
    // With the usable end at 389, a slot from 350 to 450 gives a delta of 61.
    if (slot.minX() < leading) delta = slot.minX() - leading;
    else if (slot.maxX() > trailing) delta = slot.maxX() - trailing;
    const double x = clip->offset();
    // The row may scroll the trailing margin past its end; a row already
    // beyond that is never pulled back.
    const double upper = std::max(*documentWidth + trailingInset - clip->visibleWidth(), x);
    // At offset 100, with content 600 wide and 380 visible, upper is 231, so a delta of 61 leads
    // to 161.
    const double target = std::min(upper, std::max(0.0, x + delta));
    if (std::abs(target - x) <= 0.5) return std::nullopt;
    return target;
}

bool TabBarGeometry::revealTab(const Uuid &tabID)
{
    const std::shared_ptr<TabRowClip> clip = m_clip.lock();
    if (!clip) return false;
    const std::optional<double> target = revealOffset(tabID);
    if (!target) return false;
    const double x = clip->offset();
    m_glideFrom = x;
    m_glideWrote = x;
    m_glideTo = *target;
    m_glideProgress = 0;
    m_glideLast = m_mediaTime();
    // The fields above have already re-targeted the running glide; a second link would step it
    // twice per frame.
    if (m_link) return true;
    std::weak_ptr<TabBarGeometry *> weak = m_self;
    m_link = m_makeLink([weak] {
        if (const auto self = weak.lock()) (*self)->stepGlide();
    });
    if (!m_link) return false;
    // Counted only once a link exists, which is the condition stopGlide checks before it reports
    // the end.
    TabGlides::started();
    return true;
}

void TabBarGeometry::stepGlide()
{
    const std::shared_ptr<TabRowClip> clip = m_clip.lock();
    if (!clip) {
        stopGlide();
        return;
    }
    // Someone else (the user, a drag's edge scroll) moved the row: that
    // scroll wins, and the row stays where it is.
    if (std::abs(clip->offset() - m_glideWrote) >= 1) {
        stopGlide();
        return;
    }
    const double now = m_mediaTime();
    // With the cap at 1/30 s and a glide of 0.2 s, one frame adds at most about a sixth of the
    // progress.
    const double elapsed = std::min(now - m_glideLast, glideMaxStep);
    m_glideProgress = std::min(m_glideProgress + elapsed / revealGlide, 1.0);
    m_glideLast = now;
    const double remaining = 1 - m_glideProgress;
    // Fast at first, slow at the end: at half the progress, 1 - 0.125 = 0.875 of the distance is
    // covered.
    const double eased = 1 - remaining * remaining * remaining;
    m_glideWrote = m_glideFrom + eased * (m_glideTo - m_glideFrom);
    clip->scrollTo(m_glideWrote);
    // From a tick this destroys the link inside its own callback, which a FrameLink has to allow.
    if (m_glideProgress >= 1) stopGlide();
}

void TabBarGeometry::stopGlide()
{
    // Makes repeated calls harmless, so TabGlides is not told of a stop that had no start.
    if (!m_link) return;
    m_link.reset();
    TabGlides::stopped();
}

} // namespace tamb
