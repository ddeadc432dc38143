#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {
class Clock;
}

namespace tamb::shell {

// An exception as the log shows it: its dynamic type, demangled, and for a
// std::exception its what() text.
struct RaisedException {
    std::string name;
    std::string reason;
};

// Describes a caught exception without letting it escape.
RaisedException describeException(std::exception_ptr exception);

// The calling thread's symbolic call stack, innermost frame first, at most
// ExceptionLogger::kStackFrames lines in foundation's call-stack line form.
std::vector<std::string> currentCallStack();

// Logs raised exceptions with their stacks, rate-limited so a burst can't
// flood the log: within a 10 s window the first 8 are logged in full and
// the rest only counted; the first exception of a later window reports how
// many were left out. Thread-safe.
class ExceptionLogger {
public:
    using Sink = std::function<void(const std::string &line)>;
    using StackProvider = std::function<std::vector<std::string>()>;

    static constexpr double kWindowSeconds = 10;
    static constexpr size_t kLoggedPerWindow = 8;
    static constexpr size_t kFramesPerLine = 4;
    static constexpr size_t kStackFrames = 128;

    // `clock` must outlive the logger.
    ExceptionLogger(Sink sink, Clock &clock, StackProvider stack = currentCallStack);
    ~ExceptionLogger();

    void logRaised(const RaisedException &exception);
    // Replaces where lines go (tests capture them).
    void setSink(Sink sink);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The process-wide logger (category "exceptions").
ExceptionLogger &processExceptionLogger();

// Installs, once per process, a terminate handler that logs the exception
// that ended the process through processExceptionLogger() and then calls
// the handler that was in force before. Later calls do nothing. Exceptions
// escaping an event handler are logged by Application::notify.
void installExceptionLogger();

// Runs `block`; when it throws, returns what it threw (nothing escapes).
std::optional<RaisedException> catchException(const std::function<void()> &block);

} // namespace tamb::shell
