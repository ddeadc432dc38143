#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "foundation/Observable.h"
#include "foundation/Uuid.h"
#include "window/PaneGeometry.h"

namespace tamb {

// Each tab's frame in its bar's own coordinates: x from the bar's leading
// edge (a row at rest starts at x = 10), y down.
using TabSlotFrames = std::map<Uuid, PaneRect>;

// The scrollable viewport of a tab row, as the bar's geometry drives it.
class TabRowClip {
public:
    virtual ~TabRowClip();
    // The current horizontal scroll offset and the visible width.
    virtual double offset() const = 0;
    virtual double visibleWidth() const = 0;
    // The width of the scrolled content; none while there is none.
    virtual std::optional<double> contentWidth() const = 0;
    // Scrolls to an offset and refreshes what shows it.
    virtual void scrollTo(double offset) = 0;
};

// A callback run once per displayed frame on the UI thread, also while a
// press is tracked, for as long as the link lives.
class FrameLink {
public:
    virtual ~FrameLink();
};
using FrameLinkFactory = std::function<std::unique_ptr<FrameLink>(std::function<void()> tick)>;

// The observable geometry of one tab bar: where every tab sits, where the
// row begins and ends, how strongly the two edge scrims fade, and the
// reveal glide, a short eased scroll that brings one tab fully into view.
//
// Only the slot frames and the two ramps are observed; each notifies only
// on a real change. The rest is plain state written per frame, so a glide
// frame re-renders nothing but the scroll position.
//
// The clip is held weakly: once it is gone every reveal answers false and
// a running glide stops. A frame link's tick holds the geometry weakly.
// Main thread only.
class TabBarGeometry {
public:
    static constexpr double leadingInset = 10;
    static constexpr double trailingInset = 11;
    static constexpr double scrimEaseRange = 16;
    static constexpr double scrimFade = 28;
    static constexpr double trailingScrimFloor = 5;
    static constexpr double leadingScrimFade = 18;
    static constexpr double revealGlide = 0.2;
    // The most one glide frame may advance the glide, so a stalled frame
    // never makes it jump to its end.
    static constexpr double glideMaxStep = 1.0 / 30;

    // `mediaTime`: seconds on a monotonic clock; `makeLink`: the per-frame
    // callback of a glide.
    TabBarGeometry(std::function<double()> mediaTime, FrameLinkFactory makeLink);
    ~TabBarGeometry();
    TabBarGeometry(const TabBarGeometry &) = delete;
    TabBarGeometry &operator=(const TabBarGeometry &) = delete;

    const TabSlotFrames &slotFrames() const { return m_slotFrames; }
    void setSlotFrames(TabSlotFrames frames);
    double scrimRamp() const { return m_scrimRamp; }
    double leadingScrimRamp() const { return m_leadingScrimRamp; }
    Signal<> slotFramesChanged;
    Signal<> scrimRampChanged;
    Signal<> leadingScrimRampChanged;

    // The visible trailing end of the strip and the scroll viewport's frame,
    // both in bar coordinates; written by the bar, observed by nobody.
    double barTrailing = 0;
    PaneRect viewport;
    void setClip(std::weak_ptr<TabRowClip> clip) { m_clip = std::move(clip); }
    std::shared_ptr<TabRowClip> clip() const { return m_clip.lock(); }

    double leadingEdge() const { return m_leadingEdge; }
    double trailingEdge() const { return m_trailingEdge; }

    // Stores each edge given and recomputes both ramps (the leading one
    // first).
    void setEdges(std::optional<double> leading, std::optional<double> trailing);
    // The bar's edges from a slot map: the least minX (10 when empty) and
    // the greatest maxX (0 when empty).
    void setEdgesFromSlots();

    // The clip offset that shows a tab whole; none when no move (or one of
    // half a point or less) is needed or the inputs are not known yet.
    std::optional<double> revealOffset(const Uuid &tabID) const;
    // Starts a glide toward that offset, or re-targets the running one from
    // where the row is now; false (and a running glide untouched) when
    // there is nothing to reveal.
    bool revealTab(const Uuid &tabID);
    bool gliding() const { return bool(m_link); }
    // One glide frame: yields to any other scroll of 1 point or more, else
    // moves the row along the eased-out cubic curve.
    void stepGlide();
    void stopGlide();

    double glideFrom() const { return m_glideFrom; }
    double glideTo() const { return m_glideTo; }
    double glideProgress() const { return m_glideProgress; }

private:
    void recomputeRamps();

    std::function<double()> m_mediaTime;
    FrameLinkFactory m_makeLink;
    TabSlotFrames m_slotFrames;
    double m_scrimRamp = scrimFade;
    double m_leadingScrimRamp = 0;
    std::weak_ptr<TabRowClip> m_clip;
    std::unique_ptr<FrameLink> m_link;
    double m_glideFrom = 0;
    double m_glideTo = 0;
    double m_glideProgress = 0;
    double m_glideLast = 0;
    double m_glideWrote = 0;
    double m_trailingEdge = 0;
    double m_leadingEdge = leadingInset;
    std::shared_ptr<TabBarGeometry *> m_self;
};

} // namespace tamb
