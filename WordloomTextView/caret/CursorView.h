#pragma once

#include "WordloomTextView/base/DocumentWindow.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <memory>

namespace wordloom {

class EngineClock;
class EngineTimer;

// A caret widget in the text's surface. Its place, being shown and being
// taken away are asked of it at once and taken up when the surface lets
// them be: in a surface that moves its drawn pixels as the text scrolls,
// just before the window paints, after the text has moved. A caret that
// moved, came or went while the text was still to scroll would make Qt
// draw all the text again instead of moving what it drew.
class DocumentCaret : public QWidget, public DocumentChild {
public:
    using QWidget::QWidget;

    // Shows the caret above its siblings.
    void showAbove();
    // Takes the caret out of its parent and deletes it.
    void takeAway();
    void takePlace() override;

protected:
    // The widget follows the caret's frame, now or when it takes its place.
    void requestPlacement();
    virtual void placeWidget() = 0;

private:
    bool m_placing = false;
    bool m_showing = false;
    bool m_goes = false;
};

// The engine's caret: a small child of the text view's document surface
// that paints a pill-shaped bar, fades it in and out in a few discrete
// steps when it blinks, and glides from one origin to another over frames
// advanced by the caller. It never takes mouse events, so clicks reach the
// text beneath.
//
// Its frame is kept in document coordinates with the caret's x as its left
// edge; the bar reaches `leadingInset` to the left of that x, so the widget
// itself sits one point further left than the frame. Main thread only.
class CursorView : public DocumentCaret {
public:
    static constexpr double leadingInset = 1;
    static constexpr double verticalInset = 1;
    static constexpr double fadeDuration = 0.19;
    static constexpr int fadeSteps = 4;

    CursorView(const QColor &color, double width, EngineClock &clock, QWidget *parent = nullptr);
    ~CursorView() override;

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    double barWidth() const { return m_width; }

    // Shows or hides the bar, at once or as a stepped fade that starts from
    // the opacity on screen.
    virtual void setBlink(bool visible, bool animated);
    // Sets the height and moves the caret, or starts (or keeps) a glide.
    virtual void setOrigin(QPointF origin, double height, bool animated);
    // One frame of a glide: moves k of the remaining distance; false when
    // not (or no longer) gliding.
    virtual bool advance(double k);

    bool gliding() const { return m_gliding; }
    void setGliding(bool gliding) { m_gliding = gliding; }
    QPointF glideTarget() const { return m_glideTarget; }
    void setGlideTarget(QPointF target) { m_glideTarget = target; }

    // The caret's frame in its parent's coordinates.
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame);
    void setFrameOrigin(QPointF origin) { setFrame(QRectF(origin, m_frame.size())); }
    void setFrameHeight(double height) { setFrame(QRectF(m_frame.topLeft(), QSizeF(m_frame.width(), height))); }

    // The opacity on screen now, and the one a running fade ends at.
    double presentationOpacity() const { return m_presentationOpacity; }
    double modelOpacity() const { return m_modelOpacity; }
    // The bar's rectangle in the frame's coordinates.
    QRectF barRect() const;

    // Ends any glide and takes the caret out of its parent (deleted later).
    void removeFromSuperview();
    // Places the widget again, after its parent's window onto the document
    // moved.
    void refreshGeometry() { requestPlacement(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void placeWidget() override;

private:
    void snapOrigin(QPointF origin);
    void runFadeStep(int step, double start, double target, double startedAt);

    QColor m_color;
    double m_width;
    EngineClock &m_clock;
    QRectF m_frame;
    QPointF m_glideTarget;
    bool m_gliding = false;
    double m_presentationOpacity = 1;
    double m_modelOpacity = 1;
    std::shared_ptr<EngineTimer> m_fadeTimer;
};

// The caret shown when the selection manager is told to use the system
// caret: a plain bar of the text colour that never glides and keeps no
// blink of its own. Linux has no system insertion indicator; this is the
// plain form of one.
class InsertionIndicatorView : public DocumentCaret {
public:
    explicit InsertionIndicatorView(QWidget *parent = nullptr);

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame);
    QColor color;

protected:
    void paintEvent(QPaintEvent *event) override;
    void placeWidget() override;

private:
    QRectF m_frame;
};

} // namespace wordloom
