// The web preview's tests run with an application for widgets, the web
// engine's GL contexts shared, and (as root, where its sandbox cannot run)
// the sandbox turned off, as the pane asks a root user to do.

#include <QtWidgets/QApplication>

#include <unistd.h>

extern "C" void tambTestCreateApplication(int &argc, char **argv)
{
    if (::geteuid() == 0) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    else qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    (void)new QApplication(argc, argv);
}
