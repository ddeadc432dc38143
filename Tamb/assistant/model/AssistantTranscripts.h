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
// A file that cannot be read or decoded is never deleted: it is renamed
// aside to "<id>.json.unreadable-<n>" (which neither listing nor the prune
// considers) and logged, so a format mistake never costs a user a chat.
class AssistantTranscripts {
public:
    static constexpr double pruneAge = 86400; // seconds without a write before an unreferenced file may go
    static constexpr size_t maxIDCharacters = 64;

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
    // The pending save, else the decoded file; nothing when there is none
    // or it cannot be used (then the file is moved aside and logged).
    std::shared_ptr<const StoredTranscript> load(const std::string &id);
    // The opening line of each id's chat; empty when it has none.
    std::map<std::string, std::string> openings(const std::vector<std::string> &ids);
    // Ids of the ".json" files in the folder plus the pending ones; nothing
    // when the folder cannot be listed.
    std::optional<std::set<std::string>> storedIDs() const;
    // Writes every pending save now and waits for queued work to finish.
    void flush();
    // Once per store: queues the removal of every file not in `keep`, not
    // pending, and last written more than a day ago (by the clock's wall
    // time and the file's modification time).
    void prune(std::set<std::string> keep);
    // Waits until queued work has run (tests; the application's exit).
    void waitUntilIdle();

private:
    void writePending();
    void pruneNow(const std::set<std::string> &keep);
    void moveAside(const std::string &path, const std::string &why);

    std::optional<std::string> m_folder;
    TranscriptDecoder m_decoder;
    Clock &m_clock;
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<const StoredTranscript>> m_pending;
    bool m_pruned = false;
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace tamb
