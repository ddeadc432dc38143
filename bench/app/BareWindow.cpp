// A bare Qt window: shown, painted once, then the application quits. The
// launch benchmark's floor for "a window on screen" on this machine.

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

namespace {

class BareWindow final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor(250, 250, 250));
        // Quits once the painted frame has gone to the server.
        if (!m_painted) QTimer::singleShot(0, qApp, &QApplication::quit);
        m_painted = true;
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    BareWindow window;
    window.resize(1200, 800);
    window.show();
    return application.exec();
}
