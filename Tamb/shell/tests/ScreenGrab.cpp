// Takes a picture of the whole screen of the display for the tests that
// drive the real tamb on a display of its own: `tamb_screen_grab <png>`
// saves what the X server shows, as PNG.

#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) return 2;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return 3;
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull()) return 4;
    return shot.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 5;
}
