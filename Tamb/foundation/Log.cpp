/*
 * Sends log messages to the systemd journal or, failing that, to stderr, and keeps a short
 * in-memory trail of user actions. A message takes one of the two routes, chosen anew for each
 * call. Actions pass from recordAction through a trimmed call stack into one ring shared by all
 * threads under its mutex, where the oldest entries give way to new ones. The last functions turn
 * a caught exception into a type name and a reason.
 */
#include "foundation/Log.h"

#include "foundation/CallStack.h"

#include <cxxabi.h>
#include <sys/stat.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <typeinfo>

// Defined only by the test executables' shared main, which fails the
// running test; absent from the application.
extern "C" void tambSelfRepairObserved(const char *category, const char *what) __attribute__((weak));

namespace tamb {

const std::string &appIdentifier()
{
    // Linux has no bundle to ask; the identifier is fixed.
    static const std::string identifier = "org.tamb.Tamb";
    return identifier;
}

namespace {

bool journalSocketExists()
{
    // Checked once per process; a socket that appears or goes later does not change the answer.
    static const bool exists = [] {
        struct stat info {};
        return ::stat("/run/systemd/journal/socket", &info) == 0 && S_ISSOCK(info.st_mode);
    }();
    return exists;
}

// Read again on each call, unlike the socket check. Only the exact value "1" counts.
bool stderrForced()
{
    const char *value = std::getenv("TAMB_LOG_TO_STDERR");
    return value && std::strcmp(value, "1") == 0;
}

int syslogPriority(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug: return LOG_DEBUG;
    case LogLevel::Default: return LOG_NOTICE;
    case LogLevel::Error: return LOG_ERR;
    }
    // Reached only by a value outside the enumerators, which is logged like Default.
    return LOG_NOTICE;
}

// write may take only part of the text, so the loop goes on from what was accepted. An interrupted
// call is retried; any other error drops the rest silently, as there is nowhere left to report it.
void writeAll(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        done += size_t(n);
    }
}

} // namespace

bool logsToJournal()
{
    return journalSocketExists() && !stderrForced();
}

Logger::Logger(std::string category) : m_category(std::move(category)) {}

void Logger::log(LogLevel level, std::string_view message) const
{
    if (logsToJournal()) {
        // errno is put back afterwards, so a caller may log between a failed call and its own look
        // at errno.
        const int saved = errno;
        // The message is a view without a closing null, hence the explicit length in "%.*s". The
        // final nullptr ends the argument list.
        sd_journal_send("MESSAGE=%.*s", int(message.size()), message.data(),
                        "PRIORITY=%i", syslogPriority(level),
                        "SYSLOG_IDENTIFIER=%s", appIdentifier().c_str(),
                        "TAMB_SUBSYSTEM=%s", appIdentifier().c_str(),
                        "TAMB_CATEGORY=%s", m_category.c_str(),
                        nullptr);
        errno = saved;
        return;
    }
    std::string line;
    // The 4 covers "[", "]", the blank and the closing line feed; escaped breaks may still make
    // the line grow.
    line.reserve(message.size() + m_category.size() + 4);
    line += '[';
    line += m_category;
    line += "] ";
    // Breaks inside the message are written as a backslash and a letter, so each message stays on
    // one line of output.
    for (char c : message) {
        if (c == '\n') line += "\\n";
        else if (c == '\r') line += "\\r";
        else line += c;
    }
    line += '\n';
    // One write per message, so lines of concurrent loggers never interleave.
    const int saved = errno;
    writeAll(STDERR_FILENO, line);
    errno = saved;
}

// Logs the repair as an error, then tells the test hook if there is one. The hook is a weak symbol
// whose address is null when nothing defines it, so it must be tested before the call.
void reportSelfRepair(const Logger &logger, std::string_view what)
{
    logger.error(what);
    if (tambSelfRepairObserved) tambSelfRepairObserved(logger.category().c_str(), std::string(what).c_str());
}

Logger makeLogger(std::string category)
{
    return Logger(std::move(category));
}

namespace Log {
// Each logger is made once and never released, so logging from exit-time
// code stays safe.
#define TAMB_DEFINE_LOGGER(name) \
    const Logger &name() \
    { \
        static const Logger *logger = new Logger(makeLogger(#name)); \
        return *logger; \
    }
// The macro argument serves as both function name and category: this defines Log::terminal(),
// which logs under "terminal".
TAMB_DEFINE_LOGGER(terminal)
TAMB_DEFINE_LOGGER(assistant)
TAMB_DEFINE_LOGGER(supervisor)
TAMB_DEFINE_LOGGER(lsp)
TAMB_DEFINE_LOGGER(mcp)
TAMB_DEFINE_LOGGER(app)
#undef TAMB_DEFINE_LOGGER
} // namespace Log

// --- action breadcrumbs ------------------------------------------------------

namespace {

// Relaxed order is enough because the flag publishes no other data; the entries have their own
// mutex.
std::atomic<bool> g_breadcrumbsEnabled{false};

struct BreadcrumbRing {
    std::mutex mutex;
    std::deque<ActionBreadcrumb> entries;
};

// Allocated once and never deleted, so the mutex and entries are still there for code that runs
// during exit.
BreadcrumbRing &ring()
{
    static BreadcrumbRing *instance = new BreadcrumbRing;
    return *instance;
}

} // namespace

bool actionBreadcrumbsEnabled()
{
    return g_breadcrumbsEnabled.load(std::memory_order_relaxed);
}

void setActionBreadcrumbsEnabled(bool enabled)
{
    g_breadcrumbsEnabled.store(enabled, std::memory_order_relaxed);
}

// For "0  tamb  0x1f  main + 4" the three leading fields are skipped and "main + 4" is returned. A
// line with three fields or fewer gives an empty string.
std::string reduceStackFrameLine(std::string_view line)
{
    // Three splits at blanks (runs of blanks count once); what follows the
    // third field is the symbol and its offset.
    size_t position = 0;
    for (int field = 0; field < 3; ++field) {
        while (position < line.size() && line[position] == ' ') ++position;
        if (position == line.size()) return {};
        while (position < line.size() && line[position] != ' ') ++position;
    }
    while (position < line.size() && line[position] == ' ') ++position;
    return std::string(line.substr(position));
}

ActionBreadcrumb makeActionBreadcrumb(std::string_view label, const std::vector<std::string> &frameLines)
{
    ActionBreadcrumb crumb;
    crumb.label = std::string(label);
    const size_t count = std::min(frameLines.size(), kActionBreadcrumbFrames);
    crumb.stack.reserve(count);
    for (size_t i = 0; i < count; ++i) crumb.stack.push_back(reduceStackFrameLine(frameLines[i]));
    return crumb;
}

void recordAction(std::string_view label)
{
    // Tested before the call stack is captured, so a disabled trail costs one atomic read.
    // appendBreadcrumb does not look at the flag and stores whatever it is given.
    if (!actionBreadcrumbsEnabled()) return;
    appendBreadcrumb(makeActionBreadcrumb(label, currentCallStackLines(kActionBreadcrumbFrames)));
}

void appendBreadcrumb(ActionBreadcrumb breadcrumb)
{
    auto &r = ring();
    std::lock_guard lock(r.mutex);
    // Adds first and trims after, under one lock, so no reader sees more than
    // kActionBreadcrumbCapacity entries.
    r.entries.push_back(std::move(breadcrumb));
    while (r.entries.size() > kActionBreadcrumbCapacity) r.entries.pop_front();
}

std::vector<ActionBreadcrumb> actionBreadcrumbs()
{
    auto &r = ring();
    std::lock_guard lock(r.mutex);
    // Copied while the lock is held; the caller's list does not change with later actions.
    return {r.entries.begin(), r.entries.end()};
}

void clearActionBreadcrumbs()
{
    auto &r = ring();
    std::lock_guard lock(r.mutex);
    r.entries.clear();
}

// --- exceptions ----------------------------------------------------------------

std::string exceptionName(const std::exception &exception)
{
    // typeid on a reference to a polymorphic class gives the type actually thrown, not
    // std::exception.
    return demangledName(typeid(exception).name());
}

std::string exceptionReason(const std::exception &exception)
{
    const char *what = exception.what();
    if (!what) return {};
    // The bare std::exception (and friends without a message) answer with
    // their own type name, which is no reason at all.
    const std::string text = what;
    if (text == exceptionName(exception) || text == typeid(exception).name()) return {};
    return text;
}

std::string exceptionName(const std::exception_ptr &exception)
{
    // Must come first: rethrowing a null exception_ptr is undefined.
    if (!exception) return "no exception";
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception &e) {
        return exceptionName(e);
    } catch (...) {
        // Anything can be thrown, even an int; for such a value the C++ runtime is asked for the
        // type of the exception being handled.
        if (const std::type_info *type = abi::__cxa_current_exception_type()) return demangledName(type->name());
        return "unknown exception";
    }
}

std::string exceptionReason(const std::exception_ptr &exception)
{
    if (!exception) return {};
    try {
        std::rethrow_exception(exception);
    } catch (const std::exception &e) {
        return exceptionReason(e);
    } catch (...) {
        // A value not derived from std::exception has no what() to ask, so it has a name but no
        // reason.
        return {};
    }
}

} // namespace tamb
