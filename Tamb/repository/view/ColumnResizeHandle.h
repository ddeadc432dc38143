#pragma once

#include <QtWidgets/QWidget>

#include <functional>

#include "foundation/CursorProviding.h"

namespace tamb {

// The thin strip over the boundary of two columns (or of two stacked
// regions): it draws the boundary's one-point rule, shows the resize
// cursor, reports a drag as the pointer's signed distance from its centre
// line (rightwards, or downwards when horizontal), and a double-click as a
// reset. It keeps no size: its owner stores a new one and lays the handle
// out again under the pointer.
class ColumnResizeHandle final : public QWidget, public CursorProviding {
public:
    explicit ColumnResizeHandle(QWidget *parent = nullptr);

    std::function<void(double)> onDrag;
    std::function<void()> onReset;

    // True: the rule runs across and drags are vertical.
    bool horizontal() const { return m_horizontal; }
    void setHorizontal(bool horizontal);
    bool dragging() const { return m_dragging; }

    // The rule in the handle's own coordinates: one point through its
    // centre; dark, it stops a point short of the window's edges it meets.
    QRectF ruleRect() const;

    std::optional<Qt::CursorShape> cursorAt(QPointF point) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    Qt::CursorShape shape() const { return m_horizontal ? Qt::SizeVerCursor : Qt::SizeHorCursor; }

    bool m_horizontal = false;
    bool m_dragging = false;
};

} // namespace tamb
