// A bare Qt window: shown, painted once, then the application quits.
//
// With `--stay` it stays open once painted, until it is ended (SIGTERM):
// the launch benchmark's floor for "a window on screen" on this machine,
// timed by the same watcher as tamb, from exec to the first screenshot
// that shows it.
//
// With `--frames N` it stays and, N times at 60 Hz, moves a caret-sized bar
// two pixels over text drawn on an opaque surface (a caret's glide step),
// then prints the main thread's processor time a frame in milliseconds and
// quits: the floor for one small repaint of a window on this machine, set
// beside what a key costs the real editor.
//
// With `--spin` it stays and turns a glyph-sized mark (a 20 x 20 widget
// drawing a bar rotated a little further each frame) at 60 Hz, until it is
// ended: the floor for one small animation on screen, whose process the
// live-ink benchmark times as it times tamb's.

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

class BareWindow final : public QWidget {
public:
    BareWindow(bool drawsRows, bool stays) : m_drawsRows(drawsRows), m_stays(stays || drawsRows) {}

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(event->rect(), QColor(250, 250, 250));
        if (m_drawsRows) {
            // The rows the repaint reaches, as a text view draws them.
            painter.setPen(Qt::black);
            const QRect exposed = event->rect();
            for (int row = std::max(0, exposed.top() / 18 - 1); row < 40 && row * 18 <= exposed.bottom() + 18; ++row)
                painter.drawText(20, 20 + row * 18, QStringLiteral("    def function_%1(value): return value * %1  # a line").arg(row));
        }
        // Quits once the painted frame has gone to the server.
        if (!m_painted && !m_stays) QTimer::singleShot(0, qApp, &QApplication::quit);
        m_painted = true;
    }

private:
    bool m_drawsRows;
    bool m_stays;
    bool m_painted = false;
};

class Bar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::black); }
};

class Spinner final : public QWidget {
public:
    using QWidget::QWidget;
    void turn()
    {
        m_degrees = (m_degrees + 6) % 360;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        painter.rotate(m_degrees);
        painter.fillRect(QRectF(-7, -1.5, 14, 3), Qt::black);
    }

private:
    int m_degrees = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int frames = argc > 2 && std::strcmp(argv[1], "--frames") == 0 ? std::atoi(argv[2]) : 0;
    const bool stays = argc > 1 && std::strcmp(argv[1], "--stay") == 0;
    const bool spins = argc > 1 && std::strcmp(argv[1], "--spin") == 0;
    BareWindow window(frames > 0, stays || spins);
    window.setAttribute(Qt::WA_OpaquePaintEvent, frames > 0);
    window.resize(1200, 800);
    Bar *bar = nullptr;
    if (frames > 0) {
        bar = new Bar(&window);
        bar->setGeometry(300, 380, 2, 22);
    }
    window.show();
    if (spins) {
        auto *spinner = new Spinner(&window);
        spinner->setGeometry(300, 380, 20, 20);
        spinner->show();
        auto *ticks = new QTimer(&window);
        ticks->setTimerType(Qt::PreciseTimer);
        ticks->setInterval(16);
        QObject::connect(ticks, &QTimer::timeout, spinner, &Spinner::turn);
        ticks->start();
        return application.exec();
    }
    if (!bar)
        return application.exec();
    // A second to settle, then the timed frames.
    int frame = -60;
    double started = 0;
    QTimer ticks;
    ticks.setInterval(16);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (frame == 0) started = threadMilliseconds();
        if (frame == frames) {
            std::printf("%.3f\n", (threadMilliseconds() - started) / frames);
            std::fflush(stdout);
            application.quit();
            return;
        }
        ++frame;
        bar->move(300 + (frame % 20) * 2, 380);
    });
    ticks.start();
    return application.exec();
}
