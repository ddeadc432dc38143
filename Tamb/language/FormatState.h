#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tamb {

class DispatchQueue;

// What a format run gives: the rewritten text, a failure with the tool's
// message, or nothing to run (no tool applies to the file).
struct FormatResult {
    enum class Kind { Formatted, Failed, NothingToRun };
    Kind kind = Kind::NothingToRun;
    std::string text;    // Formatted
    std::string message; // Failed
    static FormatResult formatted(std::string text) { return {Kind::Formatted, std::move(text), {}}; }
    static FormatResult failed(std::string message) { return {Kind::Failed, {}, std::move(message)}; }
    static FormatResult nothingToRun() { return {}; }
};

// One formatter: a program that reads the text on stdin and writes the
// formatted text on stdout. "{file}" in an argument is replaced by the
// document's path.
struct FormatTool {
    std::string name;
    std::vector<std::string> extensions; // without the dot, lower case
    std::string executable;
    std::vector<std::string> arguments;
    std::vector<std::string> configFiles; // names whose save restarts the tool
};

// The window's formatter: which tool applies to a file, and the run with its
// time limits. Main thread only; runs happen on their own thread, and every
// child is reaped (a tool that ignores SIGTERM is killed after a grace).
class FormatState {
public:
    explicit FormatState(DispatchQueue *mainQueue);
    ~FormatState();

    std::vector<FormatTool> tools;
    // A run is given up after this long (its completion then says
    // "<tool> timed out").
    std::chrono::milliseconds hardTimeout{10000};
    std::chrono::milliseconds killGrace{500};

    bool isRunning() const { return m_running > 0; }
    const FormatTool *toolFor(const std::string &path) const;
    // Calls `completion` once: at once (before returning) with nothing to
    // run when no tool applies, else later on the main queue.
    void format(const std::string &path, const std::string &text, std::function<void(FormatResult)> completion);
    // A tool's configuration file was saved: the next run starts afresh.
    void noteSaved(const std::string &path);

private:
    DispatchQueue *m_mainQueue;
    int m_running = 0;
    std::shared_ptr<bool> m_alive;
};

} // namespace tamb
