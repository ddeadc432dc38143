#pragma once

#include "WordloomTextView/base/WeakRef.h"

#include <functional>
#include <memory>

namespace wordloom {

class EngineClock;
class EngineTimer;
class TextLayoutManager;
class TextSelectionManager;

// Runs the glides of one text view frame by frame on the engine clock
// while anything glides: the carets and the current-line band, the layout
// manager's fragment and vertical glides, the caret riding the vertical
// glide, and the selection edges and rows, in that order. Each frame moves
// every glide by the fraction k = 1 - (1 - c)^(60 dt) of its remaining
// distance, c being the fastest rate in force. It stops by itself when no
// glide reports activity. An owner that runs one display link for the whole
// view (the viewport's glide included) gives the driver a frame source:
// the driver then asks that source for frames instead of scheduling its
// own, and the owner steps the glides with its shared fraction. Main
// thread only.
class GlideFrameDriver {
public:
    static constexpr double frameInterval = 1.0 / 60.0;

    GlideFrameDriver(EngineClock &clock, TextSelectionManager *selectionManager, TextLayoutManager *layoutManager);
    ~GlideFrameDriver();
    GlideFrameDriver(const GlideFrameDriver &) = delete;
    GlideFrameDriver &operator=(const GlideFrameDriver &) = delete;

    // The rate of the driver's own glides; the floor of c.
    double baseRate = 0.5;

    // Whether anything glides now.
    bool wantsFrames() const;
    // Starts the frames when something glides and they are not running.
    void startIfNeeded();
    bool isRunning() const;
    // One frame of `dt` seconds; true while anything still glides.
    bool stepFrame(double dt = frameInterval);
    // Called after each frame (the view repaints what moved).
    std::function<void()> onFrame;

    // Frames from the owner: `start` makes sure its frames run, `running`
    // tells whether they do. Unset functions give the driver its own timer
    // back.
    void setFrameSource(std::function<void()> start, std::function<bool()> running);
    bool hasFrameSource() const { return bool(m_startFrames); }
    // The fastest rate of the layout manager's glides in force (fragment
    // glides, the vertical glide); 0 without any.
    double layoutGlideRate() const;
    // One frame of every glide at the fraction `k` of its remaining
    // distance, in the engine's order; true while any still runs.
    bool stepGlides(double k);

private:
    void scheduleFrame();

    EngineClock &m_clock;
    TextSelectionManager *m_selectionManager;
    WeakRef<TextLayoutManager> m_layoutManager;
    std::shared_ptr<EngineTimer> m_timer;
    std::function<void()> m_startFrames;
    std::function<bool()> m_framesRunning;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace wordloom
