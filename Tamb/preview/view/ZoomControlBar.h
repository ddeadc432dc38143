#pragma once

#include "foundation/Observable.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tamb {

class TambGlass;

// What the image window's bar shows: the magnification and which image of
// how many. A field is announced only when it really changes.
class ZoomBarState {
public:
    double magnification() const { return m_magnification; }
    int imageIndex() const { return m_imageIndex; }
    int imageCount() const { return m_imageCount; }
    void setMagnification(double value);
    void setImageIndex(int value);
    void setImageCount(int value);
    Signal<> changed;

private:
    double m_magnification = 1;
    int m_imageIndex = 0;
    int m_imageCount = 0;
};

// The floating glass capsule over the foot of the image window: for two
// or more images the previous and next buttons around "2 of 5", then the
// zoom-out button, the percentage (a click toggles 100 % and fitted) and
// the zoom-in button. A press highlights its item; the release runs the
// item's action only inside it. Main thread.
class ZoomControlBar final : public QWidget {
public:
    static constexpr double itemSide = 30;
    static constexpr double itemGap = 1;
    static constexpr double seamGap = 15;
    static constexpr double barPadding = 3;
    static constexpr double readoutPadding = 7;

    ZoomControlBar(ZoomBarState &state, std::function<void()> zoomOut, std::function<void()> zoomIn, std::function<void()> toggleActualSize,
                   std::function<void(int)> step, QWidget *parent = nullptr);
    ~ZoomControlBar() override;

    // The item rectangles in item order: previous, counter, next (with two
    // or more images), zoom out, readout, zoom in.
    std::vector<QRectF> itemRects() const;
    // The action of each item by index; none for the counter.
    std::vector<std::function<void()>> actions() const;
    QString counterText() const;
    QString percentText() const;
    std::optional<int> hovered() const { return m_hovered; }
    std::optional<int> pressed() const { return m_pressed; }
    // Whether the seam between the two groups is drawn.
    bool showsSeam() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool navigates() const { return m_state.imageCount() >= 2; }
    std::optional<int> itemAt(QPointF point) const;
    void refit();

    ZoomBarState &m_state;
    std::function<void()> m_zoomOut, m_zoomIn, m_toggleActualSize;
    std::function<void(int)> m_step;
    std::optional<int> m_hovered, m_pressed;
    TambGlass *m_glass = nullptr;
    Connection m_observed;
};

} // namespace tamb
