#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

// A diagnostic log of every window move and resize, on while the defaults
// flag "windowFrameLog" is on: one JSON object per line in
// "window-frames.jsonl" of the state folder, saying which window changed,
// to which frame, on which screen area, in which state, and who caused the
// change (a drag by the user, the application with its part of the call
// stack, or the window system). A drag is logged once, by its first
// change. The file is made 0600 and never followed through a link; past
// 8 MiB it is moved aside to "window-frames.1.jsonl" and started afresh:
// a log left on for weeks of window moves must not grow without bound on
// the user's disk, so the newest lines and one older file are kept rather
// than every line. Every file error is swallowed. Main thread only.
class WindowFrameLog {
public:
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
    };
    struct Entry {
        double t = 0; // seconds of uptime
        int64_t window = 0;
        Rect frame;
        Rect visibleFrame;
        bool miniaturized = false;
        bool zoomed = false;
        bool dragging = false;
        std::string note; // "MoveNotification" or "ResizeNotification"
        std::vector<std::string> stack;
        // The line written, without its line feed.
        std::string json() const;
    };

    static constexpr size_t keptEntries = 400;
    static constexpr uint64_t rotateBytes = 8ull * 1024 * 1024;
    static constexpr std::string_view fileName = "window-frames.jsonl";
    static constexpr std::string_view rotatedName = "window-frames.1.jsonl";

    explicit WindowFrameLog(std::string folder);
    ~WindowFrameLog();
    WindowFrameLog(const WindowFrameLog &) = delete;
    WindowFrameLog &operator=(const WindowFrameLog &) = delete;

    // "$XDG_STATE_HOME/org.tamb.Tamb" (~/.local/state/... when unset).
    static std::string defaultFolder();

    // Keeps and writes an entry; false when it was a later change of a drag
    // already logged for that window.
    bool record(Entry entry);
    const std::deque<Entry> &entries() const { return m_entries; }

    // One call-stack line of the application's own code as a symbol name,
    // or none: lines from other images, the log itself and the program's
    // entry are left out; at most 120 characters.
    static std::optional<std::string> frameSymbol(std::string_view line);
    // The application's part of call-stack lines, innermost first, up to
    // the innermost event loop: at most 16 names.
    static std::vector<std::string> stackNames(const std::vector<std::string> &lines);
    // stackNames of the current call stack's first 24 frames.
    static std::vector<std::string> captureStack();

private:
    void write(const Entry &entry);

    std::string m_folder;
    std::deque<Entry> m_entries;
    bool m_opened = false;
    std::FILE *m_file = nullptr;
    uint64_t m_size = 0;
};

} // namespace tamb
