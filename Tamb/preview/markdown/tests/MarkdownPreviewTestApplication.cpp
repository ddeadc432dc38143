// The preview widgets' tests run with an application for widgets.

#include <QtWidgets/QApplication>

extern "C" void tambTestCreateApplication(int &argc, char **argv)
{
    (void)new QApplication(argc, argv);
}
