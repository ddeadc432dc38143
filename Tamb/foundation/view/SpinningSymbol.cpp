/*
 * Draws a rendered symbol image turned by an angle computed from a clock, not counted in ticks.
 * setSpinning() moves it between rest, an endless spin (m_spinBegin) and a last partial turn
 * (m_finish). The timer only asks for repaints and drops a finish that has ended; paintEvent()
 * takes the angle for the current time from presentedAngle(). The image is rendered separately,
 * and again only when symbol, size, weight, colour, darkness or scale differ from the last
 * rendering.
 */
#include "foundation/view/SpinningSymbol.h"

#include "foundation/ChangedField.h"
#include "foundation/view/ImageInkBounds.h"
#include "foundation/view/SpokeSpinner.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>

namespace tamb {

namespace {

double backingScale(const QWidget &widget)
{
    const QWindow *window = widget.window() ? widget.window()->windowHandle() : nullptr;
    // Without a native window yet, 2.0 is assumed; showEvent() refreshes the image, which renders
    // anew if the real ratio differs.
    return window ? window->devicePixelRatio() : 2.0;
}

bool symbolIsDark(const QWidget &widget) { return widget.palette().color(QPalette::Window).lightnessF() < 0.5; }

} // namespace

SpinningSymbol::SpinningSymbol(Renderer renderer, std::string symbol, double pointSize, int weight, QColor color, QWidget *parent)
    : QWidget(parent)
    , m_renderer(std::move(renderer))
    , m_symbol(std::move(symbol))
    , m_pointSize(pointSize)
    , m_weight(weight)
    , m_color(color)
    , m_now(&SpokeSpinner::mediaTime)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    m_tick = new QTimer(this);
    m_tick->setTimerType(Qt::PreciseTimer);
    connect(m_tick, &QTimer::timeout, this, [this] {
        // A finish that has run its course rests at the model angle, 0.
        if (m_finish && m_now() >= m_finish->begin + m_finish->duration) m_finish.reset();
        // After the reset above, so the tick that ends a finish also stops the timer; the update()
        // that follows still draws the upright frame.
        updateTimer();
        update();
    });
    refreshImage();
}

SpinningSymbol::~SpinningSymbol() = default;

void SpinningSymbol::setTimeSource(std::function<double()> now)
{
    // An empty function brings back the default clock, so m_now can always be called.
    m_now = now ? std::move(now) : std::function<double()>(&SpokeSpinner::mediaTime);
}

void SpinningSymbol::setSymbol(std::string symbol, double pointSize, int weight, QColor color)
{
    m_symbol = std::move(symbol);
    m_pointSize = pointSize;
    m_weight = weight;
    m_color = color;
    refreshImage();
}

void SpinningSymbol::setSpinning(bool spinning)
{
    if (!storeIfChanged(m_spinning, spinning)) return;
    if (spinning) startSpin();
    else finishSpin();
}

QSize SpinningSymbol::sizeHint() const
{
    if (m_image.isNull()) {
        const int side = int(std::ceil(m_pointSize));
        return {side, side};
    }
    const QSizeF points = QSizeF(m_image.size()) / (m_image.devicePixelRatio() > 0 ? m_image.devicePixelRatio() : 1);
    return {int(std::ceil(points.width())), int(std::ceil(points.height()))};
}

QPointF SpinningSymbol::spinCentre(const QImage &image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0) return {0.5, 0.5};
    const std::optional<QRectF> ink = imageInkBounds(image);
    if (!ink) return {0.5, 0.5};
    const double ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
    const double width = image.width() / ratio, height = image.height() / ratio;
    // The ink box with its origin at the bottom left.
    const double bottom = height - ink->bottom();
    const double x = ink->center().x();
    double y = bottom + ink->height() / 2;
    // Ink 16 wide and 20 high, 2 above the bottom of a 20 by 24 image, turns about y = 2 + 8 = 10,
    // which is 10/24 of the height.
    if (ink->height() > ink->width()) y = bottom + ink->width() / 2;
    return {x / width, y / height};
}

void SpinningSymbol::refreshImage()
{
    RenderKey key{m_symbol, m_pointSize, m_weight, m_color, symbolIsDark(*this), backingScale(*this)};
    if (!storeIfChanged(m_rendered, key)) return;
    ++m_renderCount;
    QColor opaque = m_color;
    opaque.setAlphaF(1);
    // The alpha goes to the drawing, not into the image.
    m_opacity = m_color.alphaF();
    m_image = m_renderer ? m_renderer(m_symbol, m_pointSize, m_weight, opaque, key.scale) : QImage();
    m_anchor = spinCentre(m_image);
    updateGeometry();
    update();
}

double SpinningSymbol::presentedAngle(double seconds) const
{
    if (m_spinBegin) {
        const double elapsed = seconds - *m_spinBegin;
        // Only the fraction of a turn counts: 1.25 s after the begin gives a quarter turn, −π/2.
        return -2 * M_PI * (elapsed - std::floor(elapsed));
    }
    if (m_finish) {
        const double progress = m_finish->duration > 0 ? (seconds - m_finish->begin) / m_finish->duration : 1;
        if (progress < 1) return m_finish->from + (m_finish->to - m_finish->from) * std::max(progress, 0.0);
    }
    return 0;
}

void SpinningSymbol::startSpin()
{
    m_finish.reset();
    if (!m_spinBegin) {
        const double now = m_now();
        // Rounded down to a whole second: a start at 12.3 begins at 12.0 and enters at 0.3 of a
        // turn. A finish runs at the same speed, so spinning again during one goes on without a
        // jump.
        m_spinBegin = now - std::fmod(now, 1.0);
    }
    updateTimer();
    update();
}

void SpinningSymbol::finishSpin()
{
    if (!m_spinBegin) return;
    const double now = m_now();
    // Read before m_spinBegin is cleared, as the angle depends on it.
    const double angle = presentedAngle(now);
    m_spinBegin.reset();
    // The next upright angle clockwise: from −π/2 the rest is −2π, leaving 3π/2 to turn in 0.75 s.
    const double rest = 2 * M_PI * std::floor(angle / (2 * M_PI));
    if (angle - rest > 0.001) m_finish = Finish{angle, rest, now, (angle - rest) / (2 * M_PI)};
    updateTimer();
    update();
}

void SpinningSymbol::updateTimer()
{
    if (isVisible() && (m_spinBegin || m_finish)) {
        const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const double rate = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
        // Whole milliseconds, at least 1: 60 Hz gives 17.
        m_tick->setInterval(std::max(1, int(std::lround(1000.0 / rate))));
        if (!m_tick->isActive()) m_tick->start();
    } else {
        m_tick->stop();
    }
}

void SpinningSymbol::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshImage();
    if (m_spinning && !m_spinBegin) startSpin();
    updateTimer();
}

void SpinningSymbol::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Spin and finish keep their begin times, so the next show resumes at the angle the clock
    // gives by then.
    m_tick->stop();
}

void SpinningSymbol::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new palette that leaves the window colour on the same side of half lightness renders
    // nothing again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshImage();
}

void SpinningSymbol::paintEvent(QPaintEvent *)
{
    if (m_image.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(m_opacity);
    const double ratio = m_image.devicePixelRatio() > 0 ? m_image.devicePixelRatio() : 1;
    const QSizeF glyph = QSizeF(m_image.size()) / ratio;
    const double scale = backingScale(*this);
    // Centred, its origin on the device pixel grid, turning about the
    // spin centre (the anchor counts from the bottom left).
    const QPointF origin(std::round(scale * (width() / 2.0 - glyph.width() / 2)) / scale,
                         std::round(scale * (height() / 2.0 - glyph.height() / 2)) / scale);
    // The anchor counts up from the bottom and the painter down from the top, hence 1 − y.
    const QPointF pivot = origin + QPointF(glyph.width() * m_anchor.x(), glyph.height() * (1 - m_anchor.y()));
    painter.translate(pivot);
    // Negative angles turn clockwise; the painter turns clockwise for
    // positive degrees.
    painter.rotate(-presentedAngle(m_now()) * 180 / M_PI);
    painter.translate(-pivot);
    painter.drawImage(QRectF(origin, glyph), m_image);
}

} // namespace tamb
