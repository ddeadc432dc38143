#include "foundation/StorageDirectories.h"
#include "shell/AppDelegate.h"
#include "shell/Application.h"
#include "shell/ExceptionLogger.h"
#include "shell/InstanceChannel.h"
#include "shell/LaunchOptions.h"
#include "shell/ShellInstall.h"

#include <filesystem>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string currentFolder()
{
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

} // namespace

int main(int argc, char **argv)
{
    // A write to a pipe or socket whose reader has gone fails at the call
    // site instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    tamb::shell::installExceptionLogger();

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto variable = [](const char *name) -> const char * { return std::getenv(name); };
    tamb::Result<tamb::shell::LaunchOptions> options = tamb::shell::parseLaunchOptions(arguments, variable);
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
    if (options->installCommand) {
        std::error_code error;
        const std::string executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
        tamb::Result<std::string> runtime = tamb::appRuntimeDirectory();
        if (error || !runtime) {
            std::fprintf(stderr, "%.*s\n%s\n", int(tamb::shell::shellCommandFailed.size()), tamb::shell::shellCommandFailed.data(),
                         error ? error.message().c_str() : runtime.error().message.c_str());
            return 1;
        }
        const tamb::shell::InstallReport report = tamb::shell::installShellCommand(executable, *runtime, options->systemWide);
        if (!report.cancelled) std::fprintf(report.succeeded ? stdout : stderr, "%s\n", report.text.c_str());
        return report.succeeded || report.cancelled ? 0 : 1;
    }
    for (const std::string &warning : options->warnings) std::fprintf(stderr, "%s\n", warning.c_str());
    if (options->folder && !options->folder->empty()) {
        if (tamb::Result<void> folder = tamb::shell::checkLaunchFolder(*options->folder); !folder) {
            std::fprintf(stderr, "%s\n", folder.error().message.c_str());
            return 2;
        }
    }

    // One instance per user: a running Tamb takes the request over.
    tamb::Result<std::string> runtime = tamb::appRuntimeDirectory();
    std::string socketPath;
    if (runtime) {
        socketPath = *runtime + "/" + tamb::shell::instanceSocketName;
        tamb::shell::InstanceRequest request;
        request.workingDirectory = currentFolder();
        request.arguments = arguments;
        if (std::optional<tamb::JSONValue> reply = tamb::shell::sendToRunningInstance(socketPath, request)) {
            const tamb::JSONValue *ok = reply->find("ok");
            if (ok && ok->asBool().value_or(false)) return 0;
            const tamb::JSONValue *error = reply->find("error");
            std::fprintf(stderr, "%s\n", error && error->asString() ? error->asString()->c_str() : "Tamb: the running Tamb refused the request.");
            return 1;
        }
    } else {
        std::fprintf(stderr, "tamb: no private runtime folder (%s); running without the single-instance socket\n",
                     runtime.error().message.c_str());
    }

    tamb::shell::Application application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tamb"));
    QApplication::setDesktopFileName(QStringLiteral("org.tamb.Tamb"));

    tamb::shell::AppDelegate::Services services;
    services.runtimeFolder = runtime ? *runtime : std::string();
    services.keys = &application.keys;
    tamb::shell::AppDelegate delegate(arguments, variable, services);
    if (!socketPath.empty() && !delegate.listenForInstances(socketPath) && tamb::shell::instanceAnswers(socketPath)) {
        // Another tamb won the race to listen: it takes this request.
        tamb::shell::InstanceRequest request;
        request.workingDirectory = currentFolder();
        request.arguments = arguments;
        if (tamb::shell::sendToRunningInstance(socketPath, request)) return 0;
    }
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.terminationWork(tamb::shell::AppDelegate::normalHoldSeconds); });
    delegate.applicationDidFinishLaunching();
    return application.exec();
}
