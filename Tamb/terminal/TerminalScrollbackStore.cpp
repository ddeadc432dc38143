/*
 * Keeps one dump file per session under the runtime folder, so that a later launch can replay the
 * screen. write() replaces a session's file, take() consumes it and remove() drops it, while
 * sweep() clears old entries that none of them collected. Nothing is held in memory: the folder is
 * the only record, and an empty name from folder() or path() means there is nowhere to keep files,
 * which each caller tests before it touches the disk.
 */
#include "terminal/TerminalScrollbackStore.h"

#include "foundation/AtomicFile.h"
#include "foundation/Log.h"
#include "foundation/StorageDirectories.h"
#include "foundation/Utf8.h"
#include "foundation/Uuid.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamb::TerminalScrollbackStore {

namespace {

// Invalid sequences become U+FFFD.
std::string sanitisedUtf8(const std::string &bytes)
{
    if (isValidUtf8(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        // A length of 0 means no valid sequence starts here. Only one byte is skipped then, so
        // valid text right behind it survives: 'a', 0xFF, 'b' becomes 'a', U+FFFD, 'b'.
        const size_t length = utf8SequenceLength(bytes, i);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, length);
            i += length;
        }
    }
    return out;
}

} // namespace

std::string folder()
{
    auto runtime = appRuntimeDirectory();
    if (!runtime) return {};
    return *runtime + "/terminal-scrollback";
}

std::string path(const Uuid &session)
{
    const std::string base = folder();
    if (base.empty()) return {};
    return base + "/" + session.toString() + ".term";
}

void write(std::string_view text, const Uuid &session)
{
    const std::string base = folder();
    if (base.empty()) {
        Log::terminal().error("couldn't save scrollback for " + session.toString() + ": no private folder");
        return;
    }
    // folder() only builds the name, so the directory is made here, on each write.
    if (auto made = ensureFolder(base, 0700); !made) {
        Log::terminal().error("couldn't save scrollback for " + session.toString() + ": " + made.error().message);
        return;
    }
    AtomicWriteOptions options;
    options.newFileMode = 0600;
    options.syncDirectory = false;
    if (auto written = writeFileAtomically(path(session), text, options); !written)
        Log::terminal().error("couldn't save scrollback for " + session.toString() + ": " + written.error().message);
}

std::optional<std::string> take(const Uuid &session)
{
    const std::string file = path(session);
    if (file.empty()) return std::nullopt;
    // The file is deleted only after a successful read, so a failed read leaves it in place, and a
    // second call finds nothing.
    auto bytes = readFile(file);
    if (!bytes || bytes->empty()) return std::nullopt;
    ::unlink(file.c_str());
    return sanitisedUtf8(*bytes);
}

Result<void> remove(const Uuid &session)
{
    const std::string file = path(session);
    if (file.empty()) return Error("No scrollback folder.", ENOENT);
    if (::unlink(file.c_str()) != 0) return Error(std::string("Cannot delete the scrollback file: ") + std::strerror(errno), errno);
    return {};
}

Result<void> sweep(std::optional<double> nowSeconds)
{
    const std::string base = folder();
    if (base.empty()) return Error("Cannot list the scrollback folder: no private folder.", ENOENT);
    DIR *directory = ::opendir(base.c_str());
    // No folder yet (a first launch): nothing to sweep.
    if (!directory && errno == ENOENT) return {};
    if (!directory) return Error(std::string("Cannot list the scrollback folder: ") + std::strerror(errno) + ".", errno);
    // With the clock at 10000 the cut-off is 8200: an entry modified at 8200 goes, one modified at
    // 8200.5 stays.
    const double cutOff = nowSeconds.value_or(double(::time(nullptr))) - sweepAgeSeconds;
    while (dirent *entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string file = base + "/" + name;
        // lstat() judges a symbolic link by its own time, and unlink() removes the link, not its
        // target.
        struct stat status {};
        bool stale = true;
        if (::lstat(file.c_str(), &status) == 0) {
            const double modified = double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9;
            stale = !(modified > cutOff);
        }
        if (stale) ::unlink(file.c_str());
    }
    ::closedir(directory);
    return {};
}

} // namespace tamb::TerminalScrollbackStore
