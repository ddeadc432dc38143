#pragma once

#include <functional>
#include <memory>
#include <optional>

namespace tamb {

class Clock;
class WorkItem;

// Glides one scroll view towards a target origin, frame by frame, the way
// a display link would: each frame moves `current` a share (`glideBase` at
// 60 frames a second) of the way to `target`, and the glide settles once
// it is within half a point. The frames fall due on the injected clock on
// the main queue, so tests step them without waiting.
//
// The smoother reaches the scroll view only through `Surface`, whose
// functions hold the view weakly: once `alive` answers false, nothing
// happens. Main thread only.
class ScrollSmoother {
public:
    struct Point {
        double x = 0;
        double y = 0;
        friend bool operator==(const Point &, const Point &) = default;
    };
    struct Surface {
        std::function<bool()> alive;
        // The clip's bounds origin and size.
        std::function<Point()> origin;
        std::function<Point()> clipSize;
        // The nearest origin the clip view may show.
        std::function<Point(Point)> constrain;
        // Moves the clip to an origin and tells the text view its visible
        // rect changed.
        std::function<void(Point)> scrollTo;
        // The window's backing scale; 2 without a window.
        std::function<double()> backingScale;
    };

    static constexpr double frameInterval = 1.0 / 60.0;
    static constexpr double settleDistance = 0.5;

    // Null clock: the system clock.
    explicit ScrollSmoother(Surface surface, Clock *clock = nullptr);
    ~ScrollSmoother();
    ScrollSmoother(const ScrollSmoother &) = delete;
    ScrollSmoother &operator=(const ScrollSmoother &) = delete;

    std::function<void()> onTick;
    std::function<void()> onSettle;
    double glideBase = 0.24;
    std::optional<Point> target;
    std::optional<Point> current;
    bool viewportGliding = false;
    bool suspended = false;
    int suspendCount = 0;

    // Whether there is a display link, and whether it runs.
    bool hasLink() const { return m_hasLink; }
    bool linkRunning() const { return m_hasLink && !m_paused; }

    // Glides to a clip origin; a point farther than 1.5 clip sizes away is
    // jumped to instead.
    void glideTo(Point point);
    // Jumps: target and current become the point, the clip moves there (y
    // on the backing pixel grid) and the link pauses.
    void scrollTo(Point point);
    // Sets the resting position without moving the clip (after the view
    // was placed by other means).
    void setPosition(Point point);
    void startLink();
    void stopLink();
    // A live scroll takes over: no glide until resume.
    void suspend();
    void resume();

    // One display-link frame of `dt` seconds; false once nothing glides.
    bool stepFrame(double dt = frameInterval);

private:
    bool surfaceAlive() const { return m_surface.alive && m_surface.alive(); }
    void pauseUnlessNeeded();
    void scheduleFrame();

    Surface m_surface;
    Clock *m_clock;
    bool m_hasLink = false;
    bool m_paused = true;
    std::shared_ptr<WorkItem> m_frame;
    std::shared_ptr<ScrollSmoother *> m_alive;
};

} // namespace tamb
