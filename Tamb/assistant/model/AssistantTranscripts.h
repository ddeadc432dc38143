#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

#include "foundation/Observable.h"
#include "foundation/Result.h"

namespace tamb {

class Clock;
class SerialQueue;

// A chat as the transcript store keeps it. The chat layer owns the record
// and its coding; the store only needs its file text and its opening line.
// Immutable once handed to the store: it is encoded later on the store's
// queue.
class StoredTranscript {
public:
    virtual ~StoredTranscript();
    virtual const std::string &conversationID() const = 0;
    // The whole file; an error leaves the previous file in place.
    virtual Result<std::string> encode() const = 0;
    virtual std::string opening() const = 0;
};

// Reads a file's text back into a chat record; an error means the file
// cannot be used.
using TranscriptDecoder = std::function<Result<std::shared_ptr<const StoredTranscript>>(std::string_view text)>;

// Keeps each chat's transcript as "<conversationID>.json" in one private
// folder (0700, files 0600). Saves are written on a serial queue of the
// store's own, atomically, so the main thread never waits for the disk;
// until a save has reached the disk, readers see the pending record
// instead of the file.
//
// A file that was read whole and does not decode is never deleted: it is
// renamed aside to "<id>.json.unreadable-<n>" (which neither listing nor
// the prune considers) and logged, so a format mistake never costs a user a
// chat. A read that fails leaves the file alone: the failure may pass.
//
// A save whose write fails (a full disk, an I/O error) is never dropped: it
// stays pending, readers still see it, writeFailure() says why, and the
// store tries again every retrySeconds until a write succeeds or a newer
// save of the chat replaces it. Watchers hear of every write's outcome.
class AssistantTranscripts {
public:
    static constexpr double pruneAge = 86400; // seconds without a write before an unreferenced file may go
    static constexpr size_t maxIDCharacters = 64;
    static constexpr double retrySeconds = 2;

    // `folder` nothing: no storage; every operation does nothing or answers
    // empty. The folder is created (0700) when missing.
    AssistantTranscripts(std::optional<std::string> folder, TranscriptDecoder decoder, Clock &clock);
    ~AssistantTranscripts();
    AssistantTranscripts(const AssistantTranscripts &) = delete;
    AssistantTranscripts &operator=(const AssistantTranscripts &) = delete;

    // The process-wide store over the application's "AssistantTranscripts"
    // folder, made on first use with `decoder` (later calls ignore theirs).
    static AssistantTranscripts &shared(const TranscriptDecoder &decoder);

    const std::optional<std::string> &folder() const { return m_folder; }
    // Why the store keeps nothing although it was given a folder: the
    // folder is not private to the user (a link, another owner) or cannot
    // be made. Its chats are then neither written nor read there.
    const std::optional<std::string> &refusal() const { return m_refusal; }

    // Non-empty, at most 64 characters (grapheme clusters), each a letter,
    // a number (any script), "-" or "_".
    static bool isValidConversationID(std::string_view id);
    std::optional<std::string> fileURL(std::string_view id) const;

    // Queues the write; returns at once. An id that names no file is ignored.
    void save(std::shared_ptr<const StoredTranscript> transcript);
    // Queues the deletion of the file (and forgets a pending save).
    void remove(const std::string &id);
    // The save whose write has not finished yet.
    std::shared_ptr<const StoredTranscript> pendingSession(const std::string &id) const;
    // What a read of one id found: its chat (the pending save, else the
    // decoded file), or why a file that may well be good could not be read
    // now (out of descriptors or memory, an I/O error; the file stays as it
    // is), or why a file read whole did not decode (`damaged`, and the name
    // `keptAs` it is set aside under on the store's queue, unless a save
    // has replaced it by then), or none of these: there is no file.
    struct Read {
        std::shared_ptr<const StoredTranscript> transcript;
        std::optional<std::string> unreadable;
        std::optional<std::string> damaged;
        std::optional<std::string> keptAs;
    };
    Read read(const std::string &id);
    // The chat of `read`, or nothing.
    std::shared_ptr<const StoredTranscript> load(const std::string &id);
    // The opening line of each id's chat; empty when it has none.
    std::map<std::string, std::string> openings(const std::vector<std::string> &ids);
    // Whether the id has a save on its way or a file in the folder.
    bool holds(const std::string &id) const;
    // Ids of the ".json" files in the folder plus the pending ones; nothing
    // when the folder cannot be listed.
    std::optional<std::set<std::string>> storedIDs() const;
    // Runs `work` on the store's queue once the saves queued so far are
    // written.
    void afterQueuedWrites(std::function<void()> work);
    // Writes every pending save now and waits for queued work to finish.
    void flush();
    // Once per store: queues the removal of every file not in `keep`, not
    // pending, and last written more than a day ago (by the clock's wall
    // time and the file's modification time).
    void prune(std::set<std::string> keep);
    // Waits until queued work has run (tests; the application's exit).
    void waitUntilIdle();

    // Why the last write of the id's chat failed; nothing once one
    // succeeded (or none failed). Any thread.
    std::optional<std::string> writeFailure(const std::string &id) const;
    // `told` runs on the store's queue after each write of a chat, whether it
    // worked or not, with the chat's id; until the connection goes.
    [[nodiscard]] Connection watchWrites(std::function<void(const std::string &id)> told);

private:
    void writePending();
    void scheduleRetryLocked();
    void tellWatchers(const std::string &id);
    void pruneNow(const std::set<std::string> &keep);
    // The first "<path>.unreadable-<n>" no file has.
    static std::string freeAsideName(const std::string &path);
    // Renames `path` aside, as `preferred` while no file has that name.
    void moveAside(const std::string &path, const std::string &why, const std::string &preferred);
    // Sets the file of `id` aside (as `preferred`, see moveAside) on the
    // queue, when it is still the file (device and inode) that was read and
    // no save of the id is on its way.
    void setAside(const std::string &id, const std::string &path, dev_t device, ino_t inode, const std::string &why,
                  const std::string &preferred);

    std::optional<std::string> m_folder;
    std::optional<std::string> m_refusal;
    TranscriptDecoder m_decoder;
    Clock &m_clock;
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<const StoredTranscript>> m_pending;
    std::map<std::string, std::string> m_failures; // id -> why its last write failed
    bool m_retryScheduled = false;
    // Shared with the connections, which may outlive the store.
    struct Watchers {
        std::mutex mutex;
        std::vector<std::pair<uint64_t, std::shared_ptr<const std::function<void(const std::string &)>>>> list;
        uint64_t next = 0;
    };
    std::shared_ptr<Watchers> m_watchers = std::make_shared<Watchers>();
    bool m_pruned = false;
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace tamb
