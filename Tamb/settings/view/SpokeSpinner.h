#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace tamb {

// Eight rounded spokes of graded opacity turning clockwise at one turn per
// second, in a square of `size`. Every spinner takes its angle from the
// same monotonic clock, so all spinners on screen turn in step. It takes no
// clicks and is hidden from accessibility. Main thread.
class SpokeSpinner final : public QWidget {
public:
    SpokeSpinner(double size, QColor color, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // The turn now, in eighths of a turn (0-7): the spoke drawn darkest.
    static int phase(double uptimeSeconds);
    int leadingSpoke() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    double m_size;
    QColor m_color;
    QTimer *m_tick;
};

} // namespace tamb
