#include "shell/Application.h"

#include "shell/ExceptionLogger.h"

namespace tamb::shell {

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

Application::~Application() = default;

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        processExceptionLogger().logRaised(describeException(std::current_exception()));
        return false;
    }
}

} // namespace tamb::shell
