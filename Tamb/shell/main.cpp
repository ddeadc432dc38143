#include "editor/fonts/EditorFonts.h"
#include "foundation/Dispatch.h"
#include "foundation/PerfLog.h"
#include "foundation/Spawn.h"
#include "foundation/StorageDirectories.h"
#include "look/glyphs/FileGlyphs.h"
#include "shell/BackgroundLaunch.h"
#include "shell/AppDelegate.h"
#include "shell/AppIcon.h"
#include "shell/Application.h"
#include "shell/ExceptionLogger.h"
#include "shell/InstanceChannel.h"
#include "shell/LaunchOptions.h"
#include "shell/LaunchShows.h"
#include "shell/SessionBusGuard.h"
#include "shell/ShellInstall.h"
#include "syntax/ColouringRecord.h"

#include <QtGui/QImageReader>

#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <optional>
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
    // A large document's text is written out whole now and then, for a
    // reader that needs its bytes (the unsaved-text backup, a save), and
    // freed at once. Left to itself the allocator raises its mapping
    // threshold past the first such block it frees and keeps every later
    // one in the heap of the thread that freed it; a fixed threshold gives
    // blocks this large back to the system when they are freed.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // A key's passes (the colours of the lines shown, a text's snapshot)
    // take and free blocks of a few hundred kilobytes on the main thread;
    // with the default 128 KB trim threshold each free hands the heap's top
    // back to the system and the next key faults it in again, page by page.
    // The heap keeps up to a megabyte free at its top instead.
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    tamb::shell::installExceptionLogger();

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto variable = [](const char *name) -> const char * { return std::getenv(name); };
    tamb::Result<tamb::shell::LaunchOptions> options = tamb::shell::parseLaunchOptions(arguments, variable, currentFolder());
    if (!options) {
        std::fprintf(stderr, "%s\nTry 'tamb --help'.\n", options.error().message.c_str());
        return 2;
    }
    if (options->perfLog) tamb::PerfLog::requestAtLaunch();
    if (options->showHelp) {
        std::fputs(tamb::shell::usageText().c_str(), stdout);
        return 0;
    }
    if (options->showVersion) {
        std::fputs(tamb::shell::versionText().c_str(), stdout);
        return 0;
    }
    if (options->printRuntimeFolder) {
        tamb::Result<std::string> runtime = tamb::appRuntimeDirectory();
        if (!runtime) {
            std::fprintf(stderr, "Tamb: no private runtime folder: %s\n", runtime.error().message.c_str());
            return 1;
        }
        std::printf("%s\n", runtime->c_str());
        return 0;
    }
    if (options->installCommand) {
        const std::string executable = tamb::ownExecutablePath();
        tamb::Result<std::string> runtime = tamb::appRuntimeDirectory();
        if (executable.empty() || !runtime) {
            std::fprintf(stderr, "%.*s\n%s\n", int(tamb::shell::shellCommandFailed.size()), tamb::shell::shellCommandFailed.data(),
                         executable.empty() ? "This program's own path cannot be read." : runtime.error().message.c_str());
            return 1;
        }
        const tamb::shell::InstallReport report = tamb::shell::installShellCommand(executable, *runtime, options->systemWide);
        if (!report.cancelled) std::fprintf(report.succeeded ? stdout : stderr, "%s\n", report.text.c_str());
        return report.succeeded || report.cancelled ? 0 : 1;
    }
    for (const std::string &warning : options->warnings) std::fprintf(stderr, "%s\n", warning.c_str());
    if (const std::optional<std::string> &launchFolder = options->firstWindow.folder; launchFolder && !launchFolder->empty()) {
        if (tamb::Result<void> folder = tamb::shell::checkLaunchFolder(*launchFolder); !folder) {
            std::fprintf(stderr, "%s\n", folder.error().message.c_str());
            return 2;
        }
    }

    // One instance per user: a running Tamb takes the request over, however
    // busy it is; only the holder of the instance lock runs the application.
    tamb::Result<std::string> runtime = tamb::appRuntimeDirectory();
    std::string socketPath;
    std::optional<tamb::shell::InstanceLock> lock;
    if (runtime) {
        socketPath = *runtime + "/" + tamb::shell::instanceSocketName;
        lock.emplace(*runtime + "/" + tamb::shell::instanceLockName);
        tamb::shell::InstanceRequest request;
        request.workingDirectory = currentFolder();
        request.arguments = arguments;
        tamb::shell::HandOver handOver = tamb::shell::handOverToRunningInstance(socketPath, request, *lock);
        if (handOver.outcome == tamb::shell::HandOver::Outcome::Failed) {
            std::fprintf(stderr, "%s\n", handOver.message.c_str());
            return 1;
        }
        if (handOver.outcome == tamb::shell::HandOver::Outcome::Answered) {
            const tamb::JSONValue *ok = handOver.reply.find("ok");
            if (ok && ok->asBool().value_or(false)) return 0;
            const tamb::JSONValue *error = handOver.reply.find("error");
            std::fprintf(stderr, "%s\n", error && error->asString() ? error->asString()->c_str() : "Tamb: the running Tamb refused the request.");
            return 1;
        }
    } else {
        std::fprintf(stderr, "tamb: no private runtime folder (%s); running without the single-instance socket\n",
                     runtime.error().message.c_str());
    }

    // The `tamb` command's way: the application runs on in the background
    // and this process returns once it does.
    tamb::shell::BackgroundLaunch background;
    if (options->detach)
        if (std::optional<int> status = background.start()) return *status;

    // A display without a session bus keeps it that way: nothing of
    // Tamb's starts one that would outlive it.
    tamb::shell::SessionBusGuard sessionBus;
    // No GL context is made here: the web preview's engine, the only user
    // of GL, shares its contexts from when its module loads.
    tamb::shell::Application application(argc, argv);
    static tamb::shell::AppDelegate *launching = nullptr; // main thread
    const auto launchShown = [] { return !launching || launching->launchShown(); };
    // Until the windows show what the launch restores, each of Qt's large
    // fills wakes one thread, not several.
    tamb::shell::oneFillThreadUntilTheLaunchShows(launchShown);
    // The five start-up jobs below use what the application tears down as
    // it goes (the font database, the image plugins it unloads): a run that
    // ends at once (the parse benchmark, a quit right after launch) waits
    // for them first, or for those asked for by then.
    std::latch startupJobs(5);
    struct CountDown {
        std::latch &latch;
        ~CountDown() { latch.count_down(); }
    };
    // The font database is filled while the launch sets up (about 4 ms in
    // the middle of the first window's build otherwise), on a queue whose
    // threads run as the main thread does: the window's first measure may
    // wait for it.
    // Once it is, the file icons drawn with letters have their optical
    // offsets measured (those of the others are measured from the start,
    // below).
    tamb::fillFontDatabaseAhead(tamb::subprocessQueue(), [&startupJobs] {
        tamb::computeQueue().async([&startupJobs] {
            const CountDown done{startupJobs};
            tamb::FileGlyphs::measureFileIconsAhead(tamb::FileGlyphs::IconInk::withText);
        });
        startupJobs.count_down();
    });
    sessionBus.settle();
    // The file icons' optical offsets are measured while the window is
    // built, for the file tree's first rows (about 2 ms of the first
    // paint otherwise).
    tamb::computeQueue().async([&startupJobs] {
        const CountDown done{startupJobs};
        tamb::FileGlyphs::measureFileIconsAhead(tamb::FileGlyphs::IconInk::shapesOnly);
    });
    // Qt loads every image-format plugin the first time it reads an image
    // (about 7 ms): done on a worker once the launch shows, so the first
    // image a user opens is not held up by it on the main thread. Not
    // before: the loads hold the loader's lock, which the main thread needs
    // while it builds the first window, and nothing of that window reads an
    // image (the style reads the bars' overflow icons when first drawn).
    bool imageJobAsked = false; // main thread
    tamb::shell::runOnceTheLaunchShows(
        [&startupJobs, &imageJobAsked] {
            imageJobAsked = true;
            tamb::computeQueue().async([&startupJobs] {
                const CountDown done{startupJobs};
                QImageReader::supportedImageFormats();
            });
        },
        launchShown);
    QApplication::setApplicationName(QStringLiteral("Tamb"));
    QApplication::setDesktopFileName(QStringLiteral("org.tamb.Tamb"));
    // The icon's nine sizes are drawn from its SVG on a worker (about 30 ms
    // on the main thread before the first window otherwise); the windows
    // take it up when it is set, once the first one has painted what its
    // launch restores.
    tamb::computeQueue().async([&startupJobs, launchShown] {
        const CountDown done{startupJobs};
        std::vector<QImage> images = tamb::shell::appIconImages();
        tamb::runOnMain([images = std::move(images), launchShown]() mutable {
            tamb::shell::setAppIconOnceAWindowShows(std::move(images), launchShown);
        });
    });

    // What was being coloured when the last run died is read before any
    // window restores: those documents come back plain.
    if (runtime) tamb::syntax::openColouringRecord(*runtime + "/colouring-in-progress");
    tamb::shell::AppDelegate::Services services;
    services.runtimeFolder = runtime ? *runtime : std::string();
    services.keys = &application.keys;
    tamb::shell::AppDelegate delegate(std::move(*options), services);
    launching = &delegate;
    // The lock is this process's: a socket left by an instance that ended
    // is replaced; failing that, the application runs without one.
    if (!socketPath.empty()) (void)delegate.listenForInstances(socketPath);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.terminationWork(tamb::shell::AppDelegate::normalHoldSeconds); });
    delegate.applicationDidFinishLaunching();
    background.ready();
    const int status = application.exec();
    launching = nullptr;
    tamb::syntax::closeColouringRecord();
    if (!imageJobAsked) startupJobs.count_down();
    startupJobs.wait();
    return status;
}
