#include "settings/view/SpokeSpinner.h"

#include <QPainter>
#include <QTimer>

#include <cmath>
#include <ctime>

namespace tamb {

namespace {

constexpr int spokeCount = 8;

double uptime()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

SpokeSpinner::SpokeSpinner(double size, QColor color, QWidget *parent) : QWidget(parent), m_size(size), m_color(color)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    // One step per spoke: eight steps a second.
    m_tick = new QTimer(this);
    m_tick->setInterval(1000 / spokeCount);
    connect(m_tick, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

QSize SpokeSpinner::sizeHint() const { return {int(std::ceil(m_size)), int(std::ceil(m_size))}; }

int SpokeSpinner::phase(double uptimeSeconds)
{
    const double turn = uptimeSeconds - std::floor(uptimeSeconds);
    return int(std::floor(turn * spokeCount)) % spokeCount;
}

int SpokeSpinner::leadingSpoke() const { return phase(uptime()); }

void SpokeSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_tick->start();
}

void SpokeSpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_tick->stop();
}

void SpokeSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    const double thickness = std::max(1.0, side * 0.12);
    const double inner = side * 0.22;
    const double outer = side * 0.5 - thickness / 2;
    painter.translate(width() / 2.0, height() / 2.0);
    const int lead = leadingSpoke();
    for (int spoke = 0; spoke < spokeCount; ++spoke) {
        // The leading spoke is the darkest; those behind it fade.
        const int behind = (lead - spoke + spokeCount) % spokeCount;
        QColor ink = m_color;
        ink.setAlphaF(m_color.alphaF() * (1.0 - 0.85 * behind / double(spokeCount - 1)));
        QPen pen(ink, thickness, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const double angle = spoke * (2 * M_PI / spokeCount) - M_PI / 2;
        painter.drawLine(QPointF(std::cos(angle) * inner, std::sin(angle) * inner), QPointF(std::cos(angle) * outer, std::sin(angle) * outer));
    }
}

} // namespace tamb
