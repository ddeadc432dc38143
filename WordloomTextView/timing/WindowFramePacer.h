#pragma once

#include <QObject>
#include <QPointer>

#include <set>

class QWidget;

namespace wordloom {

// Draws a window once a display frame while a display link of one of its
// views runs. A paint asked for between two of the link's frames (a key, a
// line's colours arriving) waits for the next frame and is drawn with what
// that frame moves, instead of drawing the window once for itself and once
// more for the frame. While no link runs, paints go as they come. Main
// thread only.
class WindowFramePacer final : public QObject {
public:
    // The pacer of `window` (a top-level widget), made on first use and
    // owned by the window.
    static WindowFramePacer &of(QWidget *window);
    // The pacer `window` already has, or null.
    static WindowFramePacer *existing(const QWidget *window);

    // `link` has its next frame coming: the window's paints wait for it.
    void holdFor(const void *link);
    // `link` has no frame coming: once no link holds the window, a paint
    // that waited is asked for again.
    void releaseFor(const void *link);
    bool holding() const { return !m_holders.empty(); }
    // Whether a paint waits for the next frame.
    bool paintWaiting() const { return m_paintWaiting; }

    // Draws the window now, what waited for the frame and what the frame
    // moved together.
    void drawFrame();
    // Draws what `window` waits to draw now: before its pixels are moved
    // as they stand.
    static void drawPendingNow(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowFramePacer(QWidget *window);

    QPointer<QWidget> m_window;
    std::set<const void *> m_holders;
    bool m_paintWaiting = false;
    bool m_drawing = false;
};

} // namespace wordloom
