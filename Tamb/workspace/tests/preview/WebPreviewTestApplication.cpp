// The web preview's tests run with an application for widgets and the web
// engine's GL contexts shared; as root, where its sandbox cannot run, the
// sandbox is off (as the pane asks a root user to do), here as well as in
// the test's environment for a run of the binary alone.

#include <QtWidgets/QApplication>

#include <unistd.h>

extern "C" void tambTestCreateApplication(int &argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", ::geteuid() == 0 ? "--no-sandbox --disable-gpu" : "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    (void)new QApplication(argc, argv);
}
