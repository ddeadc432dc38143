#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "foundation/AtomicFile.h"

namespace tamb {

class Clock;
class DispatchQueue;

// The largest file a tab opens (512 MiB); a file of exactly this size opens.
inline constexpr uint64_t kOpenFileSizeCap = 536870912;
// How long a read may take before it counts as failed.
inline constexpr std::chrono::seconds kFileReadWatchdog{10};

// The outcome of reading a file for the editor.
struct FileLoadResult {
    struct Text { std::string text; };
    struct NotText {};
    // Why, in the words that follow "Couldn't open NAME: " (empty when
    // nobody is told).
    struct Failed { std::string reason; };
    std::variant<Text, NotText, Failed> value = Failed{};

    static FileLoadResult text(std::string text) { return {Text{std::move(text)}}; }
    static FileLoadResult notText() { return {NotText{}}; }
    static FileLoadResult failed(std::string reason = {}) { return {Failed{std::move(reason)}}; }
    bool isText() const { return std::holds_alternative<Text>(value); }
    bool isNotText() const { return std::holds_alternative<NotText>(value); }
    bool isFailed() const { return std::holds_alternative<Failed>(value); }
    const std::string &textValue() const { return std::get<Text>(value).text; }
    const std::string &failureReason() const { return std::get<Failed>(value).reason; }
    std::string takeText() && { return std::move(std::get<Text>(value).text); }
};

// Why a file that is not a regular one (a FIFO, a device, a socket) is
// refused, after "Couldn't open NAME: ".
inline constexpr const char *kNotARegularFileReason = "it isn't a regular file.";
// Why a file over the cap is refused, after "Couldn't open NAME: ".
inline constexpr const char *kTooLargeReason = "the file is too large to open in the editor.";

// Reads a whole file: failed over `sizeCap` (also when it grows past it
// while being read), when unreadable, or at once when it is not a regular
// file (a FIFO's writer, a device's endless bytes are never waited for);
// notText when not UTF-8. Blocking only as long as the file's bytes take.
FileLoadResult readFileText(const std::string &path, uint64_t sizeCap = kOpenFileSizeCap);

// Where the text is read and where its answer goes.
struct FileReadContext {
    DispatchQueue *mainQueue = nullptr; // the completion, and the watchdog, run here
    Clock *clock = nullptr;             // the watchdog's clock (null: the system clock)
    // Where the read runs; null gives every read its own 512 KiB-stack
    // thread, so that one stalled read holds up no other.
    DispatchQueue *readQueue = nullptr;
    uint64_t sizeCap = kOpenFileSizeCap;
};

// Reads a file off the main thread and calls `completion` exactly once, on
// the main queue (always through an asynchronous post): with the result, or
// with failed when the watchdog fires first. A late read is ignored.
void loadFileText(const std::string &path, const FileReadContext &context,
                  std::function<void(FileLoadResult)> completion);

// The file's modification date in seconds since the reference date; for a
// symbolic link the later of the link's and its target's. None when the
// file is gone.
std::optional<double> fileModificationDate(const std::string &path);

// The date `fileModificationDate` gives `path` just after a write that left
// the file `written` there (the stamp the write took of its own file): the
// date of that write, whoever has written the file since.
double writtenFileModificationDate(const std::string &path, const FileStamp &written);

// Whether the file is not the one a tab last read or wrote (at `recorded`):
// another date, or any file at all for a tab that read none (a new
// document, one restored without its file), which another program made.
// A file gone is no change.
bool changedOnDiskSince(const std::optional<double> &recorded, const std::string &url);

// Whether `path` names a file not made yet in a folder that exists:
// nothing is there (not even a dangling link) and the folder holding it is
// a folder. A command line opens such a path as a new empty document,
// written on its first save. Never for a path ending in "/".
bool isNewFilePath(const std::string &path);

// The file a save writes: a symbolic link's resolved target (so the link
// stays a link and the target keeps its mode), else the path itself.
std::string writeTargetURL(const std::string &path);

// Whether `text` holds a merge's conflict markers: a line that begins with
// "<<<<<<<", a later one that is "=======", and a later one that begins
// with ">>>>>>>".
bool holdsMergeConflictMarkers(std::string_view text);

// The size in 1024-based units ("512 MB", "1.5 KB", "12 bytes").
std::string byteCountText(uint64_t bytes);

// The too-large alert: "“name” is too large to open" and "The file is
// <size>. The editor opens files up to <cap>."
std::pair<std::string, std::string> fileTooLargeAlertText(const std::string &path, uint64_t size,
                                                          uint64_t cap = kOpenFileSizeCap);

} // namespace tamb
