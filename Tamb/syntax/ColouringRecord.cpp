#include "syntax/ColouringRecord.h"

#include "foundation/Log.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tamb::syntax {

namespace {

// One document under way: its state, its length and its path. A path too
// long for a slot (longer than PATH_MAX) is not recorded.
constexpr size_t kSlotBytes = 4096;
constexpr size_t kKeyBytes = kSlotBytes - 2 * sizeof(uint32_t);
// Parses run on the parse queue of each open editor, the injection prewarm
// and the main thread: a few at once. With every slot taken, a parse goes
// unrecorded rather than waiting.
constexpr int kSlots = 32;

enum SlotState : uint32_t { kFree = 0, kWriting = 1, kHeld = 2 };

struct Slot {
    uint32_t state;
    uint32_t length;
    char key[kKeyBytes];
};
static_assert(sizeof(Slot) == kSlotBytes);

struct Record {
    std::mutex lock; // guards the fields below while they are set up
    std::string path;
    std::set<std::string> interrupted;
    std::atomic<Slot *> slots = nullptr;
};

Record &record()
{
    static Record *instance = new Record();
    return *instance;
}

std::atomic_ref<uint32_t> stateOf(Slot &slot) { return std::atomic_ref<uint32_t>(slot.state); }

// The documents held in the bytes a process left behind.
std::set<std::string> heldDocuments(const char *bytes, size_t size)
{
    std::set<std::string> documents;
    for (size_t at = 0; at + kSlotBytes <= size; at += kSlotBytes) {
        Slot slot;
        std::memcpy(&slot, bytes + at, sizeof slot);
        if (slot.state == kHeld && slot.length > 0 && slot.length <= kKeyBytes) documents.emplace(slot.key, slot.length);
    }
    return documents;
}

#ifdef TAMB_COLOURING_CRASH_HOOK
// Builds with tests only: a parse of the file named in
// TAMB_TEST_CRASH_WHILE_COLOURING ends the process as a crash in the
// parser would, once the record holds it, so that the launch after a crash
// mid-parse can be driven in the real application.
void crashIfAsked(const std::string &document)
{
    static const char *named = std::getenv("TAMB_TEST_CRASH_WHILE_COLOURING");
    if (named && *named && std::filesystem::path(document).filename() == named) std::raise(SIGSEGV);
}
#endif

} // namespace

void openColouringRecord(const std::string &path)
{
    Record &r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.slots.load()) return;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        Log::app().error("colouring record: cannot open " + path + ": " + std::strerror(errno));
        return;
    }
    constexpr size_t size = kSlots * kSlotBytes;
    std::string left(size, '\0');
    ssize_t read = 0;
    for (size_t got = 0; got < size; got += size_t(read)) {
        read = ::pread(fd, left.data() + got, size - got, off_t(got));
        if (read <= 0) {
            left.resize(got);
            break;
        }
    }
    r.interrupted = heldDocuments(left.data(), left.size());
    for (const std::string &document : r.interrupted)
        Log::app().info("colouring record: " + document + " was being coloured when Tamb last ended");
    // This run's record starts empty. Its blocks are taken on disk now: a
    // file only grown to its size holds none, and a parse writing to its
    // mapping on a full disk would end the process with SIGBUS. On a full
    // disk the run goes on unrecorded instead.
    void *mapped = MAP_FAILED;
    int failure = ::ftruncate(fd, 0) == 0 ? ::posix_fallocate(fd, 0, off_t(size)) : errno;
    if (failure == 0) {
        mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED) failure = errno;
    }
    ::close(fd);
    if (mapped == MAP_FAILED) {
        Log::app().error("colouring record: cannot map " + path + ": " + std::strerror(failure));
        return;
    }
    r.path = path;
    r.slots.store(static_cast<Slot *>(mapped));
}

bool colouringWasInterrupted(const std::string &document)
{
    Record &r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.interrupted.contains(document);
}

void closeColouringRecord()
{
    Record &r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.slots.load() || r.path.empty()) return;
    ::unlink(r.path.c_str());
    r.path.clear();
}

ColouringScope::ColouringScope(const std::string &document)
{
    Slot *slots = record().slots.load(std::memory_order_acquire);
    if (!slots || document.empty() || document.size() > kKeyBytes) return;
    for (int i = 0; i < kSlots; ++i) {
        uint32_t expected = kFree;
        if (!stateOf(slots[i]).compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) continue;
        std::memcpy(slots[i].key, document.data(), document.size());
        slots[i].length = uint32_t(document.size());
        stateOf(slots[i]).store(kHeld, std::memory_order_release);
        m_slot = i;
        break;
    }
#ifdef TAMB_COLOURING_CRASH_HOOK
    if (m_slot >= 0) crashIfAsked(document);
#endif
}

ColouringScope::~ColouringScope()
{
    if (m_slot < 0) return;
    Slot *slots = record().slots.load(std::memory_order_acquire);
    stateOf(slots[m_slot]).store(kFree, std::memory_order_release);
}

} // namespace tamb::syntax
