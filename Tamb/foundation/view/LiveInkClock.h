#pragma once

#include <QtCore/QRect>
#include <QtGui/QRegion>

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

class QTimer;
class QWidget;

namespace tamb {

class Clock;

// The one clock of every moving ink on screen (chat tabs, chat list titles,
// status glyphs): painters read its time, so items with the same phase show
// the same colours whenever each started, and tell it which rectangle of
// which widget they inked. Each frame, about 30 a second, it repaints
// exactly those rectangles; a rectangle that was not inked again in its
// repaint (the ink stopped, the widget was hidden, its window minimised)
// drops out, and with none left the timer stops. Main thread.
class LiveInkClock {
public:
    static LiveInkClock &shared();
    // 34 ms: under 30 frames a second.
    static constexpr int frameMilliseconds = 34;

    // Tests step time instead of waiting; nothing resets it.
    void setClock(Clock *clock);
    // Seconds of a monotonic clock.
    double now() const;

    // A painter drew moving ink into `rect` (in the widget's coordinates)
    // of `widget` during its paint.
    void inked(QWidget *widget, const QRect &rect);
    // Whether the widget's ink is kept moving: inked since the last frame,
    // or repainted by it.
    bool moves(const QWidget *widget) const;
    bool running() const;
    // The rectangles the next frame repaints, per widget.
    std::vector<QRect> pendingRects(const QWidget *widget) const;
    // Repaints what was inked (the timer does it every frame; tests too).
    void tickNow();
    // Another ticker that repaints every `interval` (the chats' motion
    // ticker, about 60 a second) is drawing a frame now. When the ink's
    // own next frame would come within half of that interval, the ink is
    // repainted in this frame instead and its own timer starts over from
    // here: while both run, every second frame of the faster one carries
    // the ink, and the window draws one repaint for both.
    void rideFrame(std::chrono::milliseconds interval);
    uint64_t frames() const { return m_frames; }

private:
    LiveInkClock();
    class PaintWatch;
    void forget(const QWidget *widget);
    // A paint of the region is about to ink again what still moves there.
    void painting(const QWidget *widget, const QRegion &region);
    PaintWatch *m_watch = nullptr;
    Clock *m_clock = nullptr;
    QTimer *m_timer = nullptr;
    std::map<const QWidget *, std::vector<QRect>> m_pending;
    std::map<const QWidget *, std::vector<QRect>> m_lastFrame;
    std::map<const QWidget *, QWidget *> m_watched;
    uint64_t m_frames = 0;
    // When the last frame was drawn (or the first ink started the timer), on now()'s scale.
    double m_lastFrameAt = 0;
};

} // namespace tamb
