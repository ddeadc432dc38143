#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QTimer;

namespace tamb {

// Eight rounded spokes of graded opacity turning clockwise at one turn per
// second, in a square of `size`. The turn is taken from the shared media
// clock from a whole second on, so every spinner on screen turns in step
// with every other. It takes no clicks and is hidden from accessibility.
// Main thread.
class SpokeSpinner final : public QWidget {
public:
    struct Spoke {
        QRectF bounds;   // upright, centred on the origin
        double radius;   // corner radius
        QPointF centre;  // in the square, before the turn
        double angle;    // radians clockwise from straight up
        double opacity;
    };

    SpokeSpinner(double size, QColor color, QWidget *parent = nullptr);
    ~SpokeSpinner() override;

    double spinnerSize() const { return m_size; }
    QSize sizeHint() const override;

    // The spokes of a square of side `size` (none when it is not above 0).
    static std::vector<Spoke> spokes(double size);
    // The container's turn at media time `seconds`, in radians clockwise:
    // one turn a second from the start of the current second.
    static double rotationAt(double seconds);
    // The shared media clock, in seconds.
    static double mediaTime();

    // How many times the spokes were built; tests read it.
    int buildCount() const { return m_buildCount; }
    bool isAnimating() const;
    // Tests fix the moment that paints are drawn at.
    void setTimeSource(std::function<double()> now);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    void updateTimer();

    double m_size;
    QColor m_color;
    QTimer *m_tick;
    std::function<double()> m_now;
    // The last build: its size, appearance and colour.
    double m_builtSize = -1;
    bool m_builtDark = false;
    QColor m_builtColor;
    std::vector<Spoke> m_spokes;
    int m_buildCount = 0;
};

} // namespace tamb
