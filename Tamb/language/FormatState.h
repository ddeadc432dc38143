#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamb {

class Clock;
class DispatchQueue;
class WorkItem;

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
    // The tool applies only to files with one of these names in their own
    // folder or a folder above (the project asked for the formatter); empty:
    // to every file of its extensions.
    std::vector<std::string> markerFiles = {};
};

// The window's formatter: which tool applies to a file, and the run with its
// time limits. Main thread only; runs happen on their own thread, and every
// child is reaped (a tool that ignores SIGTERM is killed after a grace).
class FormatState {
public:
    explicit FormatState(DispatchQueue *mainQueue, Clock *clock = nullptr);
    ~FormatState();

    std::vector<FormatTool> tools;
    // A run is given up after this long (its completion then says
    // "<tool> timed out").
    std::chrono::milliseconds hardTimeout{10000};
    std::chrono::milliseconds killGrace{500};
    // A run still going after this long counts as slow.
    std::chrono::milliseconds slowThreshold{2000};
    // Output past this many bytes is cut off, and the run fails: a text cut
    // short is never saved.
    size_t outputLimit = 64u << 20;

    bool isRunning() const { return m_running > 0; }
    // A run is still going 0.25 s after it began: the title bar says so.
    bool showStatus() const { return m_showStatus; }
    bool isSlow() const { return m_isSlow; }
    // Called on the main thread whenever showStatus or isSlow changed.
    std::function<void()> statusChanged;
    // The folders a file's project spans, for its markers and programs: the
    // file's folder up to the workspace root, or the file's folder alone
    // when it lies outside the root or there is none.
    static std::string projectBoundary(const std::string &path, const std::optional<std::string> &workspaceRoot);
    const FormatTool *toolFor(const std::string &path, const std::optional<std::string> &workspaceRoot) const;
    // Where a tool's program is: a path as given; a bare name in the
    // node_modules/.bin of the file's folder or one above it within the
    // project, when it is the user's own (or root's) and no one else may
    // change it; else on PATH.
    static std::optional<std::string> resolveExecutable(const FormatTool &tool, const std::string &path,
                                                        const std::optional<std::string> &workspaceRoot,
                                                        const std::string &pathVariable);
    // Whether a file's name is one of the tools' configuration files.
    bool isConfigFile(const std::string &path) const;
    // Calls `completion` once: at once (before returning) with nothing to
    // run when no tool applies, else later on the main queue.
    // `workspaceRoot` bounds where the project's markers and programs are
    // looked for.
    void format(const std::string &path, const std::optional<std::string> &workspaceRoot, const std::string &text,
                std::function<void(FormatResult)> completion);
    // When the saved file is one of the tools' configuration files, the
    // tool processes still running (started with the old configuration) are
    // ended, as on a time-out; their runs fail with "<tool> stopped: its
    // configuration changed". Each later run starts a fresh process anyway.
    void noteSaved(const std::string &path);

private:
    void runEnded();
    DispatchQueue *m_mainQueue;
    Clock *m_clock;
    int m_running = 0;
    bool m_showStatus = false;
    bool m_isSlow = false;
    std::shared_ptr<WorkItem> m_statusWork, m_slowWork;
    // The cancel flags of the runs still going.
    std::vector<std::shared_ptr<std::atomic<bool>>> m_runCancels;
    std::shared_ptr<bool> m_alive;
};

} // namespace tamb
