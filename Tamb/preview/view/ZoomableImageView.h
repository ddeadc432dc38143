#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QAbstractScrollArea>

#include <functional>

class QMenu;

namespace tamb {

// A scroll view of one image at a magnification from 10 % to 500 %: zoom
// steps through fixed stops, a fit that follows resizes until the user
// zooms by hand, a double click between 100 % and fitted, and an image
// smaller than the view centred in it. Main thread.
class ZoomableImageView final : public QAbstractScrollArea {
public:
    explicit ZoomableImageView(QWidget *parent = nullptr);

    // The image, drawn at its size in points times the magnification; a
    // null image empties the view.
    void setImage(QImage image);
    const QImage &image() const { return m_image; }
    QSizeF imageSize() const;

    double magnification() const { return m_magnification; }
    // Told the magnification after every change and every scroll.
    std::function<void(double)> onZoomChange;
    // The context menu; none, or a null menu, gives no menu.
    std::function<QMenu *()> contextMenu;
    // The magnification is the fitted one and follows resizes.
    bool isAutoZoomed = true;
    // Fitting may enlarge the image past 100 %.
    bool fitUpscales = false;

    void zoomIn();
    void zoomOut();
    void zoomToFit();
    void toggleActualSize();
    // Clamps the magnification and applies it about the middle of what
    // shows: the point of the image there stays there.
    void setZoom(double magnification);
    double fitMagnification(bool upscales) const;

    // Where the image lies in the viewport, as drawn.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void updateScrollBars();
    void tellZoom();
    void byHand();

    QImage m_image;
    double m_magnification = 1;
    QPointF m_dragFrom;
    bool m_dragging = false;
};

} // namespace tamb
