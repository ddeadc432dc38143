/*
 * Draws carets as small widgets over the document text. A change of frame or visibility only notes
 * a request and hands the widget to placeInDocument; takePlace later carries out whatever requests
 * have gathered. In CursorView a fade drives itself on the engine clock, while a glide moves only
 * when the caller calls advance. Frames stay in document coordinates, and the parent's document
 * origin is subtracted just for placing and painting.
 */
#include "WordloomTextView/caret/CursorView.h"

#include "WordloomTextView/base/DocumentWindow.h"

#include "WordloomTextView/timing/EngineClock.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace wordloom {

// --- DocumentCaret ---

void DocumentCaret::requestPlacement()
{
    m_placing = true;
    placeInDocument(*this);
}

void DocumentCaret::showAbove()
{
    m_showing = true;
    placeInDocument(*this);
}

void DocumentCaret::takeAway()
{
    m_goes = true;
    placeInDocument(*this);
}

void DocumentCaret::takePlace()
{
    // Removal outranks a placement or showing that still waits. Clearing all three flags leaves a
    // later call nothing to do in the time before deleteLater takes effect.
    if (m_goes) {
        m_placing = m_showing = m_goes = false;
        hide();
        setParent(nullptr);
        deleteLater();
        return;
    }
    // The place first: shown, the caret marks only where it ends up.
    if (std::exchange(m_placing, false))
        placeWidget();
    if (std::exchange(m_showing, false)) {
        show();
        raise();
    }
}

// --- CursorView ---

CursorView::CursorView(const QColor &color, double width, EngineClock &clock, QWidget *parent)
    : DocumentCaret(parent), m_color(color), m_width(width), m_clock(clock)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    m_frame = QRectF(0, 0, width, 0);
    requestPlacement();
}

CursorView::~CursorView()
{
    if (m_fadeTimer)
        m_fadeTimer->cancel();
}

void CursorView::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QRectF CursorView::barRect() const
{
    // The inset comes off both ends: a frame 18 high gives a bar of 16, and one of 2 or less gives
    // an empty bar, which paintEvent skips.
    return QRectF(-leadingInset, verticalInset, m_width, std::max(m_frame.height() - 2 * verticalInset, 0.0));
}

void CursorView::setFrame(const QRectF &frame)
{
    // An equal frame returns here, so setting the same place again causes neither a placement nor
    // a repaint.
    if (frame == m_frame)
        return;
    m_frame = frame;
    requestPlacement();
}

void CursorView::placeWidget()
{
    // Whole pixels that hold the bar, which starts leadingInset left of x.
    // The frame is in document coordinates; the parent may show a window
    // of the document that starts further on.
    const QRectF frame = m_frame.translated(-documentOriginOf(parentWidget()));
    // At x = 10.4 with a width of 2 the bar spans 9.4 to 11.4, so the widget runs from 9 to 12.
    // The lower bound of 1 below keeps an empty frame from giving an empty widget.
    const double left = std::floor(frame.x() - leadingInset);
    const double right = std::ceil(frame.x() - leadingInset + m_width);
    const double top = std::floor(frame.y());
    const double bottom = std::ceil(frame.bottom());
    setGeometry(QRect(int(left), int(top), std::max(int(right - left), 1), std::max(int(bottom - top), 1)));
    update();
}

void CursorView::paintEvent(QPaintEvent *)
{
    if (m_presentationOpacity <= 0)
        return;
    const QRectF bar = barRect();
    if (bar.height() <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_presentationOpacity);
    // From frame coordinates to the widget's own.
    const QPointF frameAt = m_frame.topLeft() - documentOriginOf(parentWidget());
    // The widget sits on whole pixels, so the shift brings the lost fraction back: x = 10.4 in a
    // widget at 9 gives 1.4, and the bar, one point further left, starts at 0.4.
    const QPointF shift(frameAt.x() - geometry().x(), frameAt.y() - geometry().y());
    QPainterPath path;
    path.addRoundedRect(bar.translated(shift), m_width * 0.5, m_width * 0.5);
    painter.fillPath(path, m_color);
}

void CursorView::setBlink(bool visible, bool animated)
{
    const double target = visible ? 1.0 : 0.0;
    // A fade still under way is cancelled first, or its next step would overwrite the opacity set
    // here.
    if (m_fadeTimer) {
        m_fadeTimer->cancel();
        m_fadeTimer.reset();
    }
    m_modelOpacity = target;
    if (!animated) {
        m_presentationOpacity = target;
        update();
        return;
    }
    runFadeStep(0, m_presentationOpacity, target, m_clock.now());
}

void CursorView::runFadeStep(int step, double start, double target, double startedAt)
{
    // A step that leaves the opacity as shown (the first one, or a fade to
    // what is already there) draws nothing: a frame of its own would
    // repaint the same pixels.
    const double opacity = start + (target - start) * double(step) / double(fadeSteps);
    if (opacity != m_presentationOpacity) {
        m_presentationOpacity = opacity;
        update();
    }
    if (step >= fadeSteps) {
        m_fadeTimer.reset();
        return;
    }
    // Each step falls due at its time from the fade's start, so steps drawn
    // in another animation's frames (a little early or late) keep the fade's
    // length.
    QPointer<CursorView> self(this);
    // Four steps over 0.19 s fall due 0.0475 s apart. A step that ran late shortens the wait for
    // the next one, down to 0.
    const double due = startedAt + fadeDuration * double(step + 1) / double(fadeSteps);
    m_fadeTimer = m_clock.scheduleInFrame(std::max(due - m_clock.now(), 0.0), [self, step, start, target, startedAt]() {
        if (self)
            self->runFadeStep(step + 1, start, target, startedAt);
    });
}

void CursorView::setOrigin(QPointF origin, double height, bool animated)
{
    // The height applies at once, even when the origin is going to glide.
    setFrameHeight(height);
    if (animated) {
        const QPointF current = m_frame.topLeft();
        // A move of half a point or less starts no glide, and one already running keeps its
        // target.
        if (std::hypot(origin.x() - current.x(), origin.y() - current.y()) > 0.5) {
            m_glideTarget = origin;
            m_gliding = true;
        }
        return;
    }
    // An unanimated call for the place the glide is heading to lets it finish instead of jumping
    // there.
    if (m_gliding && std::abs(origin.x() - m_glideTarget.x()) < 0.5 && std::abs(origin.y() - m_glideTarget.y()) < 0.5)
        return;
    snapOrigin(origin);
}

void CursorView::snapOrigin(QPointF origin)
{
    m_gliding = false;
    setFrameOrigin(origin);
}

bool CursorView::advance(double k)
{
    if (!m_gliding)
        return false;
    const QPointF current = m_frame.topLeft();
    // From 0 towards 100 with k = 0.25 the caret goes to 25, then 43.75. The steps keep shrinking,
    // so once within half a point on both axes it lands exactly on the target and the glide ends.
    QPointF next(current.x() + k * (m_glideTarget.x() - current.x()), current.y() + k * (m_glideTarget.y() - current.y()));
    if (std::abs(next.x() - m_glideTarget.x()) < 0.5 && std::abs(next.y() - m_glideTarget.y()) < 0.5) {
        m_gliding = false;
        next = m_glideTarget;
    }
    setFrameOrigin(next);
    return m_gliding;
}

void CursorView::removeFromSuperview()
{
    m_gliding = false;
    takeAway();
}

// --- InsertionIndicatorView ---

InsertionIndicatorView::InsertionIndicatorView(QWidget *parent) : DocumentCaret(parent), color(Qt::black)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setFrame(QRectF(0, 0, 1, 0));
}

void InsertionIndicatorView::setFrame(const QRectF &frame)
{
    m_frame = frame;
    requestPlacement();
}

void InsertionIndicatorView::placeWidget()
{
    const QPointF at = m_frame.topLeft() - documentOriginOf(parentWidget());
    setGeometry(QRect(int(std::floor(at.x())), int(std::floor(at.y())), std::max(int(std::ceil(m_frame.width())), 1),
                      std::max(int(std::ceil(m_frame.height())), 1)));
    update();
}

void InsertionIndicatorView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A frame with no width is still painted one point wide.
    painter.fillRect(QRectF(0, 0, std::max(m_frame.width(), 1.0), m_frame.height()), color);
}

} // namespace wordloom
