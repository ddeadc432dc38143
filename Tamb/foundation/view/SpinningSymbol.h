#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QTimer;

namespace tamb {

// A symbol image that turns about its visual centre while work runs, one
// clockwise turn a second in the shared phase of every spinner; when the
// work ends it finishes its current turn at the same speed and comes to
// rest upright instead of jumping back. Angles are in radians, negative
// clockwise (one spin runs from 0 to −2π). Main thread.
class SpinningSymbol final : public QWidget {
public:
    // Draws a symbol at `pointSize` and `weight` in an opaque colour, at
    // `scale` device pixels a point (the image's device pixel ratio); a null
    // image for an unknown name.
    using Renderer = std::function<QImage(const std::string &symbol, double pointSize, int weight, const QColor &color, double scale)>;

    struct RenderKey {
        std::string symbol;
        double pointSize = 0;
        int weight = 0;
        QColor color;
        bool dark = false;
        double scale = 0;
        friend bool operator==(const RenderKey &, const RenderKey &) = default;
    };

    SpinningSymbol(Renderer renderer, std::string symbol, double pointSize, int weight, QColor color, QWidget *parent = nullptr);
    ~SpinningSymbol() override;

    void setSymbol(std::string symbol, double pointSize, int weight, QColor color);
    void setSpinning(bool spinning);
    bool spinning() const { return m_spinning; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The spin centre of an image in unit coordinates, origin bottom left:
    // the ink's centre, or for ink taller than wide the centre of the
    // square at the bottom of the ink; (0.5, 0.5) without ink.
    static QPointF spinCentre(const QImage &image);

    // The presented angle at media time `seconds`.
    double presentedAngle(double seconds) const;
    bool hasSpin() const { return m_spinBegin.has_value(); }
    bool hasFinish() const { return m_finish.has_value(); }
    // The running finish: from, to, and its duration in seconds.
    struct Finish {
        double from = 0;
        double to = 0;
        double begin = 0;
        double duration = 0;
    };
    std::optional<Finish> finish() const { return m_finish; }
    const QImage &image() const { return m_image; }
    QPointF anchor() const { return m_anchor; }
    int renderCount() const { return m_renderCount; }
    void setTimeSource(std::function<double()> now);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshImage();
    void startSpin();
    void finishSpin();
    void updateTimer();

    Renderer m_renderer;
    std::string m_symbol;
    double m_pointSize;
    int m_weight;
    QColor m_color;
    bool m_spinning = false;
    QImage m_image;
    double m_opacity = 1;
    std::optional<RenderKey> m_rendered;
    QPointF m_anchor{0.5, 0.5};
    // The begin time of the endless spin, on a whole second of the clock.
    std::optional<double> m_spinBegin;
    std::optional<Finish> m_finish;
    QTimer *m_tick;
    std::function<double()> m_now;
    int m_renderCount = 0;
};

} // namespace tamb
