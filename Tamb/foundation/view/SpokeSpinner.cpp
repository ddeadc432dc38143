/*
 * Draws a turning ring of spokes from geometry that is built once and reused from frame to frame.
 * The timer only asks for repaints: paintEvent() reads the clock and works out the turn afresh, so
 * a late or dropped frame does not slow the rotation. rebuild() refills the spokes when size,
 * appearance or colour differs from the last build, and updateTimer() lets the timer run only
 * while the widget is visible and has spokes. Show, palette, style and resize events lead to
 * rebuild(); hiding stops the timer.
 */
#include "foundation/view/SpokeSpinner.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <ctime>

namespace tamb {

namespace {

constexpr int spokeCount = 8;

bool isDark(const QWidget &widget) { return widget.palette().color(QPalette::Window).lightnessF() < 0.5; }

int frameIntervalMs(const QWidget &widget)
{
    const QScreen *screen = widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
    const double rate = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
    // A 60 Hz screen gives 16.67, so 17 ms; 144 Hz gives 7 ms. The floor of 1 keeps a very fast
    // rate from rounding to a 0 ms timer, which would fire without pause.
    return std::max(1, int(std::lround(1000.0 / rate)));
}

} // namespace

SpokeSpinner::SpokeSpinner(double size, QColor color, QWidget *parent)
    : QWidget(parent), m_size(size), m_color(color), m_now(&SpokeSpinner::mediaTime)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString());
    setFocusPolicy(Qt::NoFocus);
    const int side = int(std::ceil(std::max(size, 0.0)));
    setFixedSize(side, side);
    m_tick = new QTimer(this);
    m_tick->setTimerType(Qt::PreciseTimer);
    connect(m_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // Needs m_tick, which updateTimer() uses. The widget is not visible yet, so the spokes are
    // built but the timer stays stopped.
    rebuild();
}

SpokeSpinner::~SpokeSpinner() = default;

QSize SpokeSpinner::sizeHint() const
{
    const int side = int(std::ceil(std::max(m_size, 0.0)));
    return {side, side};
}

std::vector<SpokeSpinner::Spoke> SpokeSpinner::spokes(double size)
{
    std::vector<Spoke> result;
    // Written as a negation so that NaN is turned away along with zero and negative sizes.
    if (!(size > 0)) return result;
    const double unit = size / 15.0;
    for (int index = 0; index < spokeCount; ++index) {
        const double angle = index * M_PI / 4;
        Spoke spoke;
        spoke.bounds = QRectF(-unit, -2.25 * unit, 2 * unit, 4.5 * unit);
        spoke.radius = unit;
        // Spoke 0 stands above the centre; the others follow clockwise.
        spoke.centre = QPointF(size / 2 + 4.5 * unit * std::sin(angle), size / 2 - 4.5 * unit * std::cos(angle));
        spoke.angle = angle;
        // Runs from 0.5 for spoke 0 to 1.0 for spoke 7.
        spoke.opacity = 0.5 + index / 14.0;
        result.push_back(spoke);
    }
    return result;
}

// At 12.25 seconds the fraction is 0.25, a quarter turn. floor() keeps the fraction in 0 to 1 for
// negative times too.
double SpokeSpinner::rotationAt(double seconds) { return 2 * M_PI * (seconds - std::floor(seconds)); }

double SpokeSpinner::mediaTime()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

bool SpokeSpinner::isAnimating() const { return m_tick->isActive(); }

void SpokeSpinner::setTimeSource(std::function<double()> now)
{
    // An empty function would throw when paintEvent() calls it, so it selects the media clock
    // instead.
    m_now = now ? std::move(now) : std::function<double()>(&SpokeSpinner::mediaTime);
    update();
}

void SpokeSpinner::rebuild()
{
    if (!(m_size > 0)) {
        updateTimer();
        return;
    }
    const bool dark = isDark(*this);
    if (m_builtSize == m_size && m_builtDark == dark && m_builtColor == m_color) return;
    m_builtSize = m_size;
    m_builtDark = dark;
    m_builtColor = m_color;
    m_spokes = spokes(m_size);
    ++m_buildCount;
    updateTimer();
}

void SpokeSpinner::updateTimer()
{
    if (isVisible() && !m_spokes.empty() && m_size > 0) {
        m_tick->setInterval(frameIntervalMs(*this));
        if (!m_tick->isActive()) m_tick->start();
    } else {
        m_tick->stop();
    }
}

void SpokeSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    rebuild();
    // rebuild() returns early when the spokes from the constructor still match, without reaching
    // the timer, so it is started here.
    updateTimer();
}

void SpokeSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_tick->stop();
}

void SpokeSpinner::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) rebuild();
}

void SpokeSpinner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rebuild();
}

void SpokeSpinner::paintEvent(QPaintEvent *)
{
    if (m_spokes.empty() || !(m_size > 0)) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The square is centred in the widget and turns about its centre.
    const QPointF offset((width() - m_size) / 2, (height() - m_size) / 2);
    painter.translate(offset + QPointF(m_size / 2, m_size / 2));
    painter.rotate(rotationAt(m_now()) * 180 / M_PI);
    painter.translate(-m_size / 2, -m_size / 2);
    for (const Spoke &spoke : m_spokes) {
        QColor ink = m_color;
        // The spoke's opacity scales the colour's own: at alpha 0.5 the spokes run from 0.25 to
        // 0.5.
        ink.setAlphaF(m_color.alphaF() * spoke.opacity);
        painter.save();
        painter.translate(spoke.centre);
        painter.rotate(spoke.angle * 180 / M_PI);
        painter.setBrush(ink);
        painter.drawRoundedRect(spoke.bounds, spoke.radius, spoke.radius);
        painter.restore();
    }
}

} // namespace tamb
