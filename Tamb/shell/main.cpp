#include "shell/Application.h"
#include "shell/ExceptionLogger.h"
#include "shell/LaunchOptions.h"

#include <QtWidgets/QMainWindow>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    // A write to a pipe or socket whose reader has gone fails at the call
    // site instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    tamb::shell::installExceptionLogger();

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    tamb::Result<tamb::shell::LaunchOptions> options = tamb::shell::parseLaunchOptions(arguments, std::getenv("TAMB_ROOT"));
    if (!options) {
        std::fprintf(stderr, "%s\nTry 'tamb --help'.\n", options.error().message.c_str());
        return 2;
    }
    if (options->showHelp) {
        std::fputs(tamb::shell::usageText().c_str(), stdout);
        return 0;
    }
    if (options->showVersion) {
        std::fputs(tamb::shell::versionText().c_str(), stdout);
        return 0;
    }
    if (options->folder) {
        if (tamb::Result<void> folder = tamb::shell::checkLaunchFolder(*options->folder); !folder) {
            std::fprintf(stderr, "%s\n", folder.error().message.c_str());
            return 2;
        }
    }

    tamb::shell::Application application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamb"));
    QApplication::setDesktopFileName(QStringLiteral("org.tamb.Tamb"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tamb"));
    window.resize(1040, 640);
    window.setMinimumSize(440, 280);
    window.show();
    return application.exec();
}
