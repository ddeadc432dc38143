#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tamb {

class Clock;
class WorkItem;

// One display link per editor: it glides the scroll view towards a target
// origin and drives every glide of the text engine with the same fraction,
// frame by frame. Each frame of dt seconds (the real time since the last
// frame, at least 1/240 s) moves by f = 1 - (1 - c)^(60 dt) of the remaining
// distance, c being the fastest rate in force (`glideBase` or the engine's
// own), so the motion is the same at any display rate. The viewport glide
// settles once it is within half a point; y lands on the device pixel grid
// every frame. The link runs only while something moves. Its frames fall
// due on the injected clock on the main queue at the display's interval,
// so tests step them without waiting.
//
// The smoother reaches the scroll view and the text engine only through
// `Surface`, whose functions hold them weakly: once `alive` answers false,
// nothing happens. Main thread only.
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
        // The display's frame interval in seconds; 1/60 when unset.
        std::function<double()> frameInterval;
        // The text engine's glides: whether any runs, the fastest rate
        // among them (0 without any), and one frame of all of them at a
        // fraction of their remaining distance (true while any still runs).
        std::function<bool()> textGlidesActive;
        std::function<double()> textGlideRate;
        std::function<bool(double)> stepTextGlides;
    };

    static constexpr double frameInterval = 1.0 / 60.0;
    static constexpr double shortestFrame = 1.0 / 240.0;
    static constexpr double settleDistance = 0.5;

    // The share of the remaining distance one frame of `dt` seconds moves at
    // the per-1/60-second rate `rate`; dt is floored at 1/240 s.
    static double frameFraction(double rate, double dt);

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
    // on the backing pixel grid) and the link pauses unless the text
    // engine still glides.
    void scrollTo(Point point);
    // Sets the resting position without moving the clip (after the view
    // was placed by other means).
    void setPosition(Point point);
    void startLink();
    // A live scroll takes over: no glide until resume.
    void suspend();
    void resume();

    // One display-link frame of `dt` seconds; false once nothing glides.
    bool stepFrame(double dt = frameInterval);
    bool textGlidesActive() const;

private:
    bool surfaceAlive() const { return m_surface.alive && m_surface.alive(); }
    void pauseUnlessNeeded();
    void pauseLink();
    void scheduleFrame();
    void snappedMove(Point point);

    Surface m_surface;
    Clock *m_clock;
    bool m_hasLink = false;
    bool m_paused = true;
    std::shared_ptr<WorkItem> m_frame;
    std::chrono::steady_clock::time_point m_lastFrame;
    std::shared_ptr<ScrollSmoother *> m_alive;
};

} // namespace tamb
