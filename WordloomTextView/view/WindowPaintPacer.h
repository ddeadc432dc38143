#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QWidget;

namespace wordloom {

class EngineTimer;
class TextView;

// One per window: while the display link of a text view in it runs its
// glide frames, the window is drawn once a frame. What a key, a pass of
// colours or a blinking caret marks between two frames waits for the next
// frame and is drawn by that frame's paint instead of a paint of its own.
// A paint that has waited two frame intervals with no frame (the link
// stopped in between) is drawn then. Main thread only.
class WindowPaintPacer final : public QObject {
public:
    static constexpr double longestWait = 2.0 / 60.0;

    // The window's pacer, made on first use; it lives as long as the window.
    static WindowPaintPacer &of(QWidget &window);
    // The window's pacer when it has one.
    static WindowPaintPacer *existing(const QWidget &window);

    // Paints wait while `view`'s glide frames run in this window.
    void watch(TextView &view);
    // Draws the window now with everything marked so far, waiting or not:
    // a frame's paint, or what must be drawn before pixels move.
    void drawNow();
    // Whether a paint waits for the next frame.
    bool waiting() const { return m_waiting; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowPaintPacer(QWidget &window);
    // The text view, in this window, whose frames run; null when none does.
    TextView *pacingView() const;

    QWidget &m_window;
    std::vector<QPointer<TextView>> m_views;
    bool m_drawing = false;
    bool m_waiting = false;
    std::shared_ptr<EngineTimer> m_longestWait;
};

} // namespace wordloom
