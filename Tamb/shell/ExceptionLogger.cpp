/*
 * Turns exceptions into log lines with call stacks, at a limited rate. An exception reaches
 * logRaised as a RaisedException, made by describeException, which rethrows the pointer it gets to
 * learn its type and text. installExceptionLogger puts logAndTerminate in as the terminate
 * handler, and that feeds the process-wide logger before passing control to the earlier handler.
 * The rate window and the sink sit behind one mutex, while the stack is taken and the lines are
 * written with the mutex released.
 */
#include "shell/ExceptionLogger.h"

#include "foundation/CallStack.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"

#include <cxxabi.h>

#include <cstdlib>
#include <mutex>
#include <typeinfo>

namespace tamb::shell {

namespace {

// The type of the exception being handled, from inside a catch block.
std::string currentExceptionTypeName()
{
    // Null when no C++ exception is being handled, hence the "?" fallback.
    const std::type_info *type = abi::__cxa_current_exception_type();
    return type ? demangledName(type->name()) : "?";
}

std::terminate_handler previousTerminateHandler = nullptr;

[[noreturn]] void logAndTerminate()
{
    // Terminate can also run with no exception in flight, for example when a joinable std::thread
    // is destroyed; then nothing is logged here.
    if (std::exception_ptr exception = std::current_exception())
        processExceptionLogger().logRaised(describeException(exception));
    if (previousTerminateHandler) previousTerminateHandler();
    // Reached when there was no earlier handler or it returned; a terminate handler must not
    // return.
    std::abort();
}

} // namespace

RaisedException describeException(std::exception_ptr exception)
{
    // Rethrowing a null exception_ptr is undefined, so it is answered first.
    if (!exception) return {"?", ""};
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception &error) {
        // typeid on the reference gives the dynamic type: a thrown std::runtime_error is named as
        // that, not as std::exception.
        return {demangledName(typeid(error).name()), error.what() ? error.what() : ""};
    } catch (...) {
        return {currentExceptionTypeName(), ""};
    }
}

std::vector<std::string> currentCallStack()
{
    return currentCallStackLines(ExceptionLogger::kStackFrames);
}

struct ExceptionLogger::Private {
    Sink sink;
    Clock *clock;
    StackProvider stack;
    // Recursive: an exception thrown on this thread while it logs (the
    // terminate path) must not deadlock.
    std::recursive_mutex mutex;
    // Empty until the first raise. A window starts at a raise, not at fixed times.
    std::optional<Clock::TimePoint> windowStart;
    size_t raisesInWindow = 0;
    size_t suppressed = 0;
};

ExceptionLogger::ExceptionLogger(Sink sink, Clock &clock, StackProvider stack) : d(std::make_unique<Private>())
{
    d->sink = std::move(sink);
    d->clock = &clock;
    d->stack = std::move(stack);
}

ExceptionLogger::~ExceptionLogger() = default;

void ExceptionLogger::setSink(Sink sink)
{
    std::lock_guard lock(d->mutex);
    d->sink = std::move(sink);
}

void ExceptionLogger::logRaised(const RaisedException &exception)
{
    const Clock::TimePoint now = d->clock->now();
    size_t reportSuppressed = 0;
    Sink sink;
    {
        std::lock_guard lock(d->mutex);
        // Copied so that the lines go out without the lock, and a setSink meanwhile affects later
        // raises.
        sink = d->sink;
        const bool newWindow = !d->windowStart || std::chrono::duration<double>(now - *d->windowStart).count() > kWindowSeconds;
        if (newWindow) {
            reportSuppressed = d->suppressed;
            d->windowStart = now;
            d->suppressed = 0;
            d->raisesInWindow = 1;
        } else if (++d->raisesInWindow > kLoggedPerWindow) {
            ++d->suppressed;
            return;
        }
    }
    if (!sink) return;
    if (reportSuppressed != 0)
        sink("…and " + std::to_string(reportSuppressed) + " more raises in the last window (stacks suppressed)");
    const std::vector<std::string> frames = d->stack ? d->stack() : std::vector<std::string>{};
    sink("C++ exception raised: " + (exception.name.empty() ? std::string("?") : exception.name) + " — " + exception.reason + " (" +
            std::to_string(frames.size()) + " frames)");
    // Six frames give two sink calls: "#0" with frames 0 to 3 and "#4" with frames 4 and 5.
    for (size_t start = 0; start < frames.size(); start += kFramesPerLine) {
        std::string joined;
        for (size_t i = start; i < std::min(frames.size(), start + kFramesPerLine); ++i) {
            if (i != start) joined += "\n  ";
            joined += frames[i];
        }
        sink("  #" + std::to_string(start) + " " + joined);
    }
}

ExceptionLogger &processExceptionLogger()
{
    // Never destroyed: the terminate handler may run during static destruction.
    static ExceptionLogger *logger = [] {
        static const Logger *category = new Logger(makeLogger("exceptions"));
        return new ExceptionLogger([](const std::string &line) { category->error(line); }, Clock::system());
    }();
    return *logger;
}

void installExceptionLogger()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        (void)processExceptionLogger();
        // The logger is built before the handler goes in, so the first terminate does not have to
        // construct it.
        previousTerminateHandler = std::set_terminate(logAndTerminate);
    });
}

std::optional<RaisedException> catchException(const std::function<void()> &block)
{
    try {
        block();
        return std::nullopt;
    } catch (...) {
        return describeException(std::current_exception());
    }
}

} // namespace tamb::shell
