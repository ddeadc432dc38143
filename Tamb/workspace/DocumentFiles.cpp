#include "workspace/DocumentFiles.h"
#include "foundation/DecimalText.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/FileTimes.h"
#include "foundation/PathComponents.h"
#include "foundation/PieceThreads.h"
#include "foundation/Utf8.h"

namespace tamb {

namespace {

// From this many bytes on, a regular file is read on several threads.
constexpr size_t kParallelReadBytes = size_t(8) << 20;

// Reads the first `size` bytes of `descriptor` into `out`, in as many
// stretches as there are piece threads, each by pread on its own thread.
// Answers how many bytes from the start were read without a gap: `size`,
// or less when the file ended sooner (it shrank) or a read failed.
size_t readStretches(int descriptor, char *out, size_t size)
{
    const size_t stretches = pieceThreadCount();
    std::vector<size_t> read(stretches, 0);
    const auto readStretch = [&](size_t k) {
        const size_t from = size * k / stretches, to = size * (k + 1) / stretches;
        size_t at = from;
        while (at < to) {
            const ssize_t n = ::pread(descriptor, out + at, to - at, off_t(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += size_t(n);
        }
        read[k] = at - from;
    };
    runInPieces(stretches, readStretch);
    size_t whole = 0;
    for (size_t k = 0; k < stretches; ++k) {
        whole += read[k];
        if (read[k] != size * (k + 1) / stretches - size * k / stretches) break;
    }
    return whole;
}

void adviseHugePages(char *block, size_t size)
{
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const auto start = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const auto end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
    if (end > start) ::madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

// Faults in the pages of `block` (fresh zero pages from the system) on as
// many threads as there are piece threads. Making room for a large file
// page by page on one thread costs the system's zeroing of every page
// there, one after another, which takes longer than reading the file; the
// pages asked for here are zeroed at once in stretches. Only advice: a
// system without it leaves them to be faulted in as they are written.
void populatePages(char *block, size_t size)
{
#if defined(MADV_POPULATE_WRITE)
    const auto page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
    if (end <= start) return;
    const size_t stretches = pieceThreadCount(), pages = (end - start) / page;
    runInPieces(stretches, [&](size_t k) {
        const uintptr_t from = start + pages * k / stretches * page, to = start + pages * (k + 1) / stretches * page;
        if (to > from) ::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
    });
#else
    (void)block;
    (void)size;
#endif
}

// The system's words for a failed read, as the sentence after the name.
std::string readFailure(int error) { return std::string(std::strerror(error)) + "."; }

} // namespace

FileLoadResult readFileText(const std::string &path, uint64_t sizeCap)
{
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && S_ISREG(before.st_mode) && uint64_t(before.st_size) > sizeCap)
        return FileLoadResult::failed(kTooLargeReason);
    // Opening never waits for a FIFO's writer (nor a device to be ready):
    // what is not a regular file is refused below, and a thread blocked in
    // open would be blocked for the rest of the process.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return FileLoadResult::failed(readFailure(errno));
    struct stat info {};
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(descriptor);
        return FileLoadResult::failed(kNotARegularFileReason);
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // The bytes are read straight into the string that keeps them: room for
    // the size the file has (and one byte more, to see it end), grown when
    // it grows while being read.
    std::string bytes;
    static constexpr size_t kChunk = 1 << 16;
    const size_t room = size_t(std::min<uint64_t>(uint64_t(info.st_size), sizeCap)) + 1;
    size_t filled = 0;
    const bool large = room - 1 >= kParallelReadBytes;
    if (large) {
        // The string's block is mapped on its own; touching it page by page
        // (as making room does) costs a fault a 4 KiB page, which for a
        // large file takes longer than reading it. Huge pages are asked for
        // first (only advice: without them it works page by page).
        bytes.reserve(room);
        adviseHugePages(bytes.data(), bytes.capacity());
        populatePages(bytes.data(), bytes.capacity());
    }
    bytes.resize(room);
    if (large) {
        // A large file is read in stretches on several threads at once;
        // the loop below then only sees that it ends there.
        filled = readStretches(descriptor, bytes.data(), room - 1);
        if (::lseek(descriptor, off_t(filled), SEEK_SET) < 0) {
            const int error = errno;
            ::close(descriptor);
            return FileLoadResult::failed(readFailure(error));
        }
    }
    while (true) {
        if (filled == bytes.size()) bytes.resize(std::max(bytes.size() * 2, filled + kChunk));
        const ssize_t n = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(descriptor);
            return FileLoadResult::failed(readFailure(error));
        }
        if (n == 0) break;
        filled += size_t(n);
        if (filled > sizeCap) { // grew while being read
            ::close(descriptor);
            return FileLoadResult::failed(kTooLargeReason);
        }
    }
    ::close(descriptor);
    bytes.resize(filled);
    if (!isValidUtf8(bytes)) return FileLoadResult::notText();
    return FileLoadResult::text(std::move(bytes));
}

void loadFileText(const std::string &path, const FileReadContext &context,
                  std::function<void(FileLoadResult)> completion)
{
    struct Delivery {
        std::mutex lock;
        bool delivered = false;
        std::shared_ptr<WorkItem> watchdog;
        std::shared_ptr<DispatchQueue::Handle> main;
        std::function<void(FileLoadResult)> completion;
    };
    auto delivery = std::make_shared<Delivery>();
    delivery->main = context.mainQueue->handle();
    delivery->completion = std::move(completion);
    auto deliver = [delivery](FileLoadResult result) {
        std::shared_ptr<WorkItem> watchdog;
        {
            std::lock_guard guard(delivery->lock);
            if (delivery->delivered) return;
            delivery->delivered = true;
            watchdog = std::move(delivery->watchdog);
        }
        if (watchdog) watchdog->cancel();
        DispatchQueue::asyncIfAlive(delivery->main, [delivery, result = std::move(result)]() mutable {
            auto done = std::move(delivery->completion);
            if (done) done(std::move(result));
        });
    };
    auto watchdog = context.mainQueue->asyncAfter(
        kFileReadWatchdog, [deliver] { deliver(FileLoadResult::failed("reading it took longer than 10 seconds.")); },
                                                  context.clock);
    {
        std::lock_guard guard(delivery->lock);
        if (!delivery->delivered) delivery->watchdog = watchdog;
    }
    auto read = [path, cap = context.sizeCap, deliver] { deliver(readFileText(path, cap)); };
    if (context.readQueue) context.readQueue->async(std::move(read));
    else detachLargeStackThread(std::move(read));
}

namespace {

double referenceDate(int64_t nanoseconds)
{
    return double(nanoseconds / 1000000000) + double(nanoseconds % 1000000000) / 1e9 - kReferenceDateUnixOffset;
}

} // namespace

std::optional<double> fileModificationDate(const std::string &path)
{
    const std::optional<int64_t> nanoseconds = fileModificationNanoseconds(path);
    if (!nanoseconds) return std::nullopt;
    return referenceDate(*nanoseconds);
}

double writtenFileModificationDate(const std::string &path, const FileStamp &written)
{
    int64_t nanoseconds = written.seconds * 1000000000 + written.nanoseconds;
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
        nanoseconds = std::max(nanoseconds, int64_t(link.st_mtim.tv_sec) * 1000000000 + link.st_mtim.tv_nsec);
    return referenceDate(nanoseconds);
}

bool changedOnDiskSince(const std::optional<double> &recorded, const std::string &url)
{
    const auto current = fileModificationDate(url);
    return current && (!recorded || *recorded != *current);
}

bool isNewFilePath(const std::string &path)
{
    if (path.empty() || path.back() == '/') return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 || errno != ENOENT) return false;
    return ::stat(parentFolder(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string writeTargetURL(const std::string &path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    // A dangling link still names where the file should go: resolve the
    // folder and follow the link's text by hand.
    if (char *resolved = ::realpath(path.c_str(), nullptr)) {
        std::string target(resolved);
        std::free(resolved);
        return target;
    }
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return path;
    std::string target(buffer, size_t(n));
    if (target.front() == '/') return target;
    const size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
}

bool holdsMergeConflictMarkers(std::string_view text)
{
    // The three markers in their order, each at the start of a line.
    static constexpr std::string_view markers[] = {"<<<<<<<", "=======", ">>>>>>>"};
    size_t found = 0;
    for (size_t at = 0; at < text.size() && found < 3;) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view marker = markers[found];
        if (found == 1 ? line == marker : line.starts_with(marker) && (line.size() == 7 || line[7] == ' ')) ++found;
        at = end + 1;
    }
    return found == 3;
}

std::string byteCountText(uint64_t bytes)
{
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char *units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes);
    int unit = -1;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    return fixedDecimal(value, std::fabs(value - std::round(value)) < 0.05 ? 0 : 1) + " " + units[unit];
}

std::pair<std::string, std::string> fileTooLargeAlertText(const std::string &path, uint64_t size, uint64_t cap)
{
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return {"\u201C" + name + "\u201D is too large to open",
            "The file is " + byteCountText(size) + ". The editor opens files up to " + byteCountText(cap) + "."};
}

} // namespace tamb
