#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// "org.tamb.Tamb": names the log subsystem, the storage root and the
// defaults file.
const std::string &appIdentifier();

enum class LogLevel { Debug, Default, Error };

// One logger per area. Thread-safe; each message is one line, written to
// the journal (with the category as a field) when it is reachable, else to
// stderr as "[category] message". TAMB_LOG_TO_STDERR=1 forces stderr.
// On stderr, line breaks inside a message are written as "\n" so that one
// message stays one line.
class Logger {
public:
    explicit Logger(std::string category);
    const std::string &category() const { return m_category; }
    void log(LogLevel level, std::string_view message) const;
    void info(std::string_view message) const { log(LogLevel::Default, message); }
    void error(std::string_view message) const { log(LogLevel::Error, message); }
    void debug(std::string_view message) const { log(LogLevel::Debug, message); }

private:
    std::string m_category;
};

Logger makeLogger(std::string category);

// Whether messages currently go to the journal (else to stderr).
bool logsToJournal();

namespace Log {
const Logger &terminal();
const Logger &assistant();
const Logger &supervisor();
const Logger &lsp();
const Logger &mcp();
const Logger &app();
} // namespace Log

// Action breadcrumbs: the last menu commands with their call stacks, kept in
// memory only while the process-wide switch is on (it starts off).
struct ActionBreadcrumb {
    std::string kind = "action";
    std::string label;
    std::vector<std::string> stack; // at most 12 symbol frames, innermost first
    friend bool operator==(const ActionBreadcrumb &, const ActionBreadcrumb &) = default;
};

inline constexpr size_t kActionBreadcrumbCapacity = 200;
inline constexpr size_t kActionBreadcrumbFrames = 12;

bool actionBreadcrumbsEnabled();
void setActionBreadcrumbsEnabled(bool enabled);
// Captures the calling thread's stack under `label` when the switch is on;
// does nothing (and allocates nothing) when it is off.
void recordAction(std::string_view label);
// Appends to the ring, dropping the oldest entries beyond the capacity.
void appendBreadcrumb(ActionBreadcrumb breadcrumb);
// The ring, oldest first (a copy).
std::vector<ActionBreadcrumb> actionBreadcrumbs();
void clearActionBreadcrumbs();
// Builds a breadcrumb from symbolic frame lines ("<n> <image> <address>
// <symbol> + <offset>"), keeping the first 12 reduced to their symbol part.
ActionBreadcrumb makeActionBreadcrumb(std::string_view label, const std::vector<std::string> &frameLines);
// Drops the frame number, image and address of one frame line (the form
// currentCallStackLines in CallStack.h gives); a line of three fields or
// fewer gives "".
std::string reduceStackFrameLine(std::string_view line);

// A self-repair: state found out of step with what it mirrors and rebuilt,
// or a cache dropped as inconsistent. The application logs it as an error
// and carries on with the repaired state; a test executable's main turns it
// into a failure of the running test, so a repair never hides the fault
// that made it necessary. Thread-safe.
void reportSelfRepair(const Logger &logger, std::string_view what);

// Name and reason of a caught exception, for a log line. The reason is ""
// when the exception carries none.
std::string exceptionName(const std::exception &exception);
std::string exceptionReason(const std::exception &exception);
// The same for an exception caught as `catch (...)`; a non-standard
// exception is named by its type ("unknown exception" when even that is
// unknown) and has no reason.
std::string exceptionName(const std::exception_ptr &exception);
std::string exceptionReason(const std::exception_ptr &exception);

} // namespace tamb
