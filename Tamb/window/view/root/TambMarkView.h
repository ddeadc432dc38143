#pragma once

#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

#include <optional>

namespace tamb {

// The mark's outline in a rectangle: the arc stroked into an area (round
// caps, miter joins, limit 10). Empty for a rectangle with a zero side.
QPainterPath tambMarkPath(const QRectF &rect);

// Paints a shape with the engraved look of the given scheme: base fill,
// inner shadow from the edges, one-point drop shadow below.
void paintEtched(QPainter &painter, const QPainterPath &shape, bool dark, double size);

// The empty window's mark: the editor canvas with the etched mark, 100
// points across, centred between the top and bottom insets. It takes the
// clicks over its whole area, so nothing beneath reacts to them.
class EmptyWindowMarkView final : public QWidget {
public:
    static constexpr double markSize = 100;

    explicit EmptyWindowMarkView(QWidget *parent = nullptr);
    void setInsets(double top, double bottom);
    // Unset: follows the widget's palette.
    void setDarkOverride(std::optional<bool> dark);
    bool dark() const;
    QRectF markRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_topInset = 0;
    double m_bottomInset = 0;
    std::optional<bool> m_darkOverride;
};

} // namespace tamb
