/*
 * Records window frame changes in a bounded list in memory and as JSON lines in a file. record
 * drops repeated drag changes, stores the entry and passes it to write, which opens the file on
 * first use, rotates it when it is large and appends the line from json. Once opening or rotating
 * fails, the file stays off for this object while the list in memory goes on. The stack functions
 * turn raw call-stack lines into the names an entry carries, and json derives the cause from them.
 */
#include "window/chrome/WindowFrameLog.h"

#include "foundation/CallStack.h"
#include "foundation/JSONValue.h"
#include "foundation/StorageDirectories.h"
#include "foundation/XdgFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace tamb {

namespace {

JSONValue rectArray(const WindowFrameLog::Rect &rect)
{
    JSONValue::Array values;
    for (double value : {rect.x, rect.y, rect.width, rect.height})
        values.emplace_back(double(std::trunc(std::isfinite(value) ? value : 0)));
    return JSONValue::array(std::move(values));
}

} // namespace

std::string WindowFrameLog::Entry::json() const
{
    JSONValue object = JSONValue::object();
    object["window"] = double(window);
    object["note"] = note;
    object["miniaturized"] = miniaturized;
    object["zoomed"] = zoomed;
    // A drag takes precedence over any stack; without a drag, an empty stack is read as a change
    // from the window system.
    object["by"] = dragging ? "drag" : stack.empty() ? "window-server" : "app";
    object["frame"] = rectArray(frame);
    object["visibleFrame"] = rectArray(visibleFrame);
    JSONValue::Array names;
    for (const std::string &name : stack) names.emplace_back(name);
    object["stack"] = JSONValue::array(std::move(names));
    const double millis = t * 1000;
    // Rounded to whole milliseconds: 12.34567 is written as 12.346.
    object["uptime"] = (millis < 0 ? -std::round(-millis) : std::round(millis)) / 1000;
    return object.serialize();
}

WindowFrameLog::WindowFrameLog(std::string folder) : m_folder(std::move(folder)) {}

WindowFrameLog::~WindowFrameLog()
{
    if (m_file) std::fclose(m_file);
}

std::string WindowFrameLog::defaultFolder()
{
    const char *state = std::getenv("XDG_STATE_HOME");
    // A relative path in the variable is ignored, as if it were unset.
    const std::string base = state && state[0] == '/' ? std::string(state) : xdg::homeFolder() + "/.local/state";
    return base + "/org.tamb.Tamb";
}

bool WindowFrameLog::record(Entry entry)
{
    // A drag or live resize is logged once per window, by its first change.
    if (entry.dragging && !m_entries.empty() && m_entries.back().dragging && m_entries.back().window == entry.window)
        return false;
    if (m_entries.size() >= keptEntries) m_entries.pop_front();
    m_entries.push_back(std::move(entry));
    write(m_entries.back());
    return true;
}

void WindowFrameLog::write(const Entry &entry)
{
    const std::string path = m_folder + "/" + std::string(fileName);
    if (!m_opened) {
        // Set before the attempt, so a failed open is not retried at every window move.
        m_opened = true;
        (void)ensureFolder(m_folder, 0700);
        // Our own file, never one a link planted here points at.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0) return;
        struct stat info {};
        if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(descriptor);
            return;
        }
        // Starts from what earlier runs left in the file, so rotation counts their lines too.
        m_size = uint64_t(info.st_size);
        m_file = ::fdopen(descriptor, "a");
        // A failed fdopen does not take over the descriptor, so it must be closed here; after
        // success, fclose closes it.
        if (!m_file) ::close(descriptor);
    }
    if (!m_file) return;
    // Checked before writing, so the file can pass the limit by the line that crosses it.
    if (m_size >= rotateBytes) {
        std::fclose(m_file);
        // Cleared at once, so that the early returns below leave no dangling pointer for the next
        // write or the destructor.
        m_file = nullptr;
        const std::string rotated = m_folder + "/" + std::string(rotatedName);
        // The rename replaces an earlier rotated file, which keeps it to one.
        if (::rename(path.c_str(), rotated.c_str()) != 0) return;
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0) return;
        m_file = ::fdopen(descriptor, "a");
        if (!m_file) {
            ::close(descriptor);
            return;
        }
        m_size = 0;
    }
    const std::string line = entry.json() + "\n";
    if (std::fwrite(line.data(), 1, line.size(), m_file) == line.size()) m_size += line.size();
    // Flushed per line, so that lines already logged survive a crash of the program.
    std::fflush(m_file);
}

std::optional<std::string> WindowFrameLog::frameSymbol(std::string_view line)
{
    // "<n> <image> <address> <symbol> + <offset>": only the application's
    // own images count.
    if (line.find("tamb") == std::string_view::npos) return std::nullopt;
    std::istringstream pieces{std::string(line)};
    std::vector<std::string> words;
    for (std::string word; pieces >> word;) words.push_back(word);
    if (words.size() < 4) return std::nullopt;
    // The first test may have matched the symbol alone; here the image itself must match.
    if (words[1].find("tamb") == std::string::npos) return std::nullopt;
    std::string symbol;
    // The symbol may contain spaces, as in "move(int, int)", so its words are joined again up to
    // the lone "+".
    for (size_t i = 3; i < words.size() && words[i] != "+"; ++i) symbol += (symbol.empty() ? "" : " ") + words[i];
    if (symbol.empty() || symbol == "???") return std::nullopt;
    // A frame named by its image alone ("tamb + offset") says nothing.
    if (symbol == words[1]) return std::nullopt;
    // The log's own frames (its watcher too), the application's event
    // delivery (every event passes its notify) and the program's entry say
    // nothing of the cause.
    if (symbol.find("WindowFrameLog") != std::string::npos || symbol.find("FrameLogWatcher") != std::string::npos ||
        symbol.ends_with("::notify(QObject*, QEvent*)") ||
        symbol == "main" || symbol.starts_with("main(") || symbol.find("__libc_start") != std::string::npos)
        return std::nullopt;
    // Cut after the filters above, which need the whole symbol to match its ending.
    if (symbol.size() > 120) symbol.resize(120);
    return symbol;
}

std::vector<std::string> WindowFrameLog::stackNames(const std::vector<std::string> &lines)
{
    std::vector<std::string> names;
    for (const std::string &line : lines) {
        // Past the innermost event loop lie the loop's callers (the
        // program's start, a modal loop's opener): a change the loop
        // delivered came from the window system, not from them.
        if (line.find("::processEvents(") != std::string::npos || line.find("QCoreApplication::exec(") != std::string::npos ||
            line.find("QEventLoop::exec(") != std::string::npos)
            break;
        if (const std::optional<std::string> name = frameSymbol(line)) names.push_back(*name);
        if (names.size() == 16) break;
    }
    return names;
}

// The 24 frames are counted before filtering, so the result can be much shorter or empty.
std::vector<std::string> WindowFrameLog::captureStack() { return stackNames(currentCallStackLines(24)); }

} // namespace tamb
