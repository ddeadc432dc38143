#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"

namespace tamb {

class Clock;
class SerialQueue;

// Backups of unsaved editor texts too large to travel inline in the stored
// workspace state: one file "<key>.txt" (UTF-8, mode 0600) per buffer in the
// "UnsavedBuffers" storage folder. The first store of a key in a process
// writes at once, on the caller's thread, and says whether it worked; later
// stores only update the pending table, and one background write on the
// store's serial queue writes the last text of every pending key. Reads of
// texts not yet on disk are answered from the pending table.
//
// Every file write of the store is serialised and checked against a
// per-key generation, so an older text never lands over a newer one and a
// removal never deletes a text stored after it.
//
// A background write that fails is never taken as done: it is logged, the
// text stays pending (readers still get it, the next drain tries again) and
// the key is no longer counted as written, so the next store of the key
// writes at once and reports its outcome. takeWriteFailures() hands the
// failures to whoever shows them.
//
// Thread-safe: any thread, the store's own queue included.
class UnsavedBufferStore {
public:
    // UTF-8 bytes up to which a text stays inline in the workspace state.
    static constexpr size_t inlineLimit = 65536;
    // How old an unreferenced backup must be before the sweep deletes it.
    static constexpr double orphanGrace = 86400;

    struct WriteFailure {
        std::string key;
        Error error;
    };

    using FileWriter = std::function<Result<void>(const std::string &path, std::string_view contents)>;

    struct Options {
        // The sweep's notion of now (wall time). Null: the system clock.
        Clock *clock = nullptr;
        // How a backup reaches the disk. Null: an atomic write, mode 0600.
        FileWriter writer;
    };

    // `directory` absent: the store can hold nothing (every store fails).
    explicit UnsavedBufferStore(std::optional<std::string> directory);
    UnsavedBufferStore(std::optional<std::string> directory, Options options);
    ~UnsavedBufferStore(); // finishes queued work first
    UnsavedBufferStore(const UnsavedBufferStore &) = delete;
    UnsavedBufferStore &operator=(const UnsavedBufferStore &) = delete;

    // The process-wide store over the "UnsavedBuffers" storage folder.
    static UnsavedBufferStore &shared();

    // 1 to 64 characters, each a letter or number (any script), "-" or "_".
    static bool isValidKey(std::string_view key);

    const std::optional<std::string> &directory() const { return m_directory; }
    // "org.tamb.unsavedbuffers": background writes, removals, the sweep.
    SerialQueue &queue();

    // True when the text is on disk or queued for writing; false when it
    // could not be stored (no folder, invalid key, text that is not UTF-8,
    // or a failed first write). Blocks only for the first write of a key.
    bool store(const std::string &text, const std::string &key);
    // The same for bytes shared with their owner, who never changes them
    // while shared: nothing is copied, and once the folder has taken a write
    // in this process even the first store of a key only queues it (its
    // UTF-8 is checked on the queue).
    bool store(std::shared_ptr<const std::string> text, const std::string &key);
    // The same for a text written out when it is stored (a snapshot of an
    // editor's storage, encoded by `source` on whatever thread calls it):
    // once the folder has taken a write, the encoding and the write both run
    // on the queue, and a reader or a drain before that calls `source`
    // itself. Before, the first store encodes and writes on the caller's
    // thread, so a failure reaches the caller.
    using TextSource = std::function<std::string()>;
    bool storeLater(TextSource source, const std::string &key);
    // The key's file, or nothing without a folder or for an invalid key.
    std::optional<std::string> filePath(const std::string &key) const;
    // The key's text waiting to be written.
    std::optional<std::string> pendingText(const std::string &key) const;
    // Whether the key's waiting text is still its source, not yet written
    // out (tests and diagnostics: a caller's thread wrote nothing out).
    bool pendsAsSource(const std::string &key) const;
    // Forgets the key and deletes its backup, asynchronously on the queue;
    // errors (a missing file included) are ignored.
    void remove(const std::string &key);
    // Writes every pending text now, on the calling thread.
    void flushPending();
    // Waits for queued work, then writes what is still pending (termination).
    void drainBlocking();
    // Once per store object (process): deletes, on the queue, the backups
    // older than orphanGrace that neither `keep` nor the pending table names.
    // Also clears temporary files that a crash left behind mid-write.
    void sweep(std::set<std::string> keep);
    bool didSweep() const;
    // On the queue: writes and deletes a small file of the folder's own, so
    // that once the folder has shown it takes writes, even the first backup
    // of a document is written off the caller's thread. Called at launch; a
    // failed check leaves first stores writing (and failing) on the caller.
    void checkFolderTakesWrites();

    // The restore path: the pending text when there is one, else the file's
    // content as UTF-8; nothing when there is neither or it is not UTF-8.
    std::optional<std::string> readText(const std::string &key) const;

    // Background write failures since the last call, oldest first.
    std::vector<WriteFailure> takeWriteFailures();

private:
    // A text waiting for the disk: bytes, or the source that writes them out.
    struct Pending {
        std::shared_ptr<const std::string> text;
        TextSource source;
    };
    void scheduleFlushLocked();
    Result<void> writeIfCurrent(const std::string &key, const std::string &text, uint64_t generation, bool &skipped);
    bool storePending(Pending pending, const std::string &key);
    // The first write of a key, on the caller's thread.
    bool writeFirst(const std::string &text, const std::string &key, uint64_t generation);

    std::optional<std::string> m_directory;
    Clock *m_clock;
    FileWriter m_writer;

    // Serialises every change of the folder's files.
    std::mutex m_fileMutex;
    // Guards the tables below; never held while waiting for m_fileMutex.
    mutable std::mutex m_mutex;
    std::map<std::string, Pending> m_pending;
    std::set<std::string> m_written;
    // A write reached the folder and none failed since: a new key's first
    // store may wait on the queue.
    bool m_folderWrites = false;
    std::map<std::string, uint64_t> m_generation; // bumped by every store and removal of a key
    bool m_flushScheduled = false;
    std::vector<WriteFailure> m_failures;
    bool m_didSweep = false;

    std::unique_ptr<SerialQueue> m_queue; // last: its worker stops before the tables go
};

} // namespace tamb
