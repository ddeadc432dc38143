#pragma once

#include <string>
#include <string_view>

namespace tamb {

// "org.tamb.Tamb": names the log subsystem, the storage root and the
// defaults file.
const std::string &appIdentifier();

enum class LogLevel { Debug, Default, Error };

// One logger per area. Thread-safe; each message is one line, written to
// the journal (with the category as a field) when it is reachable, else to
// stderr as "[category] message".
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

namespace Log {
const Logger &terminal();
const Logger &assistant();
const Logger &supervisor();
const Logger &lsp();
const Logger &mcp();
const Logger &app();
} // namespace Log

} // namespace tamb
