#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/JSONValue.h"
#include "foundation/Result.h"
#include "workspace/WorkspaceState.h"

namespace tamb {

class Clock;
class DefaultsStore;
class DispatchQueue;
class UnsavedBufferStore;
class WorkItem;

// Keeps every workspace's `WorkspaceState` between launches, as one JSON
// object (workspace key -> record) under the defaults key
// "workspaceStates". Each operation names the defaults store it works on.
// For the application's store (the one given at construction, compared by
// identity) reads are served from an in-memory map after the first decode
// and writes reach the defaults 0.4 s after the last save of a burst, but
// never later than 0.8 s after its first save (saves that keep coming closer
// than 0.4 s would otherwise never be written), on a serial queue; any other
// defaults store is decoded on every read and written at once.
//
// A stored record that cannot be decoded does not take the others with it,
// and a part of a record that cannot be decoded does not take the rest of
// the record: the record is read element by element (a bad tab costs that
// tab; WorkspaceState::salvage), its raw JSON is saved in a file beside the
// defaults file, and it is reported (decodeFailures(), the log). When the
// raw JSON could not be saved, or nothing of the record reads, the record
// is carried unchanged through every later write until its key is saved
// anew or removed, and its workspace opens without it. While such a record
// exists, or when the defaults file itself could not be read, the
// once-per-run sweeps of unreferenced backups and transcripts do not run.
//
// Main thread only, except for the queued write itself.
class WorkspaceStore {
public:
    static constexpr std::string_view key = "workspaceStates";
    static constexpr size_t stateLimit = 30;
    static constexpr std::string_view untitledPrefix = "untitled:";
    static constexpr std::chrono::milliseconds writeDelay{400};
    static constexpr std::chrono::milliseconds longestWriteDelay{800};

    using StateMap = std::map<std::string, WorkspaceState>;

    struct Options {
        // The debounce's clock. Null: the system clock.
        Clock *clock = nullptr;
        // Where the debounced write runs. Null: a serial queue of the
        // store's own, "org.tamb.workspacestore.write".
        DispatchQueue *writeQueue = nullptr;
        // Backups to delete with removed records and to sweep. Null: none.
        UnsavedBufferStore *buffers = nullptr;
        // Whether saves may start the once-per-run sweeps at all (never for
        // the per-process isolated defaults).
        bool sweepsEnabled = true;
    };

    // A record (or the whole value) that could not be decoded.
    struct DecodeFailure {
        std::string workspaceKey; // empty: the whole stored value
        Error error;
        std::optional<std::string> setAsidePath; // where its raw JSON was saved
        // The record was read without the parts `leftOut` names; false: it
        // was not read at all.
        bool salvaged = false;
        std::vector<WorkspaceState::LeftOut> leftOut;
    };

    WorkspaceStore(DefaultsStore &appStore, Options options);
    ~WorkspaceStore(); // cancels a pending write (call flushPendingWrites() first to keep it)
    WorkspaceStore(const WorkspaceStore &) = delete;
    WorkspaceStore &operator=(const WorkspaceStore &) = delete;

    // The process-wide store over appDefaults() and the shared backups.
    static WorkspaceStore &shared();

    StateMap load(DefaultsStore &defaults);
    // The stored record, or the default record when the key has none.
    WorkspaceState state(const std::string &workspaceKey, DefaultsStore &defaults);
    // Stamps `lastSaved`, stores, prunes and schedules the write.
    void save(const WorkspaceState &record, const std::string &workspaceKey, DefaultsStore &defaults);
    // Removes one record and deletes the backups it referenced.
    void remove(const std::string &workspaceKey, DefaultsStore &defaults);
    // Removes every untitled record not in `keep`, with its backups; nothing
    // when the stored records or the defaults could not be read.
    void purgeUntitled(const std::set<std::string> &keep, DefaultsStore &defaults);
    // Writes a pending change to the application's store now, on the calling
    // thread, and has the defaults file written. Nothing when no save
    // happened in this run.
    Result<void> flushPendingWrites();

    // Hands the referenced chat ids to the transcript store's sweep.
    void setTranscriptSweep(std::function<void(const std::set<std::string> &)> sweep);

    const std::vector<DecodeFailure> &decodeFailures() const { return m_failures; }
    // The failures of `workspaceKey`'s record and of the whole stored value
    // that no earlier call returned: each is told to the user once.
    std::vector<DecodeFailure> failuresToReport(const std::string &workspaceKey);
    bool hasPendingWrite() const;

    // Bounds `states` to the `stateLimit` most recently saved records plus
    // the keys of `keep` and every record that still holds unsaved text.
    static StateMap prune(StateMap states, const std::set<std::string> &keep);
    // Newest `lastSaved` first; no date counts as the distant past.
    static std::vector<std::pair<std::string, const WorkspaceState *>> sortedByLastSaved(const StateMap &states);
    static std::set<std::string> referencedChatIDs(const StateMap &states);
    static std::set<std::string> referencedBufferKeys(const StateMap &states);
    static std::set<std::string> referencedBufferKeys(const WorkspaceState &state);
    // "[launch] WorkspaceStore decode (<bytes / 1024>KB)".
    static std::string decodeLabel(size_t bytes);

    // The stored value for `states` plus records carried over undecoded.
    static JSONValue encode(const StateMap &states, const std::map<std::string, JSONValue> &undecoded = {});

private:
    struct Loaded {
        StateMap states;
        std::map<std::string, JSONValue> undecoded;
    };
    bool isAppStore(const DefaultsStore &defaults) const { return &defaults == &m_appStore; }
    Loaded loadAll(DefaultsStore &defaults);
    Loaded decodeStored(DefaultsStore &defaults, const std::optional<JSONValue> &value);
    void write(Loaded all, DefaultsStore &defaults);
    void scheduleWrite(DefaultsStore &defaults);
    std::optional<std::string> setAside(DefaultsStore &defaults, const std::string &workspaceKey, const JSONValue &raw,
                                        const Error &error);
    bool sweepsAllowed(DefaultsStore &defaults) const;

    DefaultsStore &m_appStore;
    Clock *m_clock;
    std::unique_ptr<DispatchQueue> m_ownQueue;
    DispatchQueue *m_writeQueue;
    UnsavedBufferStore *m_buffers;
    bool m_sweepsEnabled;
    std::function<void(const std::set<std::string> &)> m_transcriptSweep;

    std::optional<Loaded> m_cached;
    std::shared_ptr<WorkItem> m_writeWork;
    // The first save of the burst the pending write holds, and whether that
    // write has started (set on the write queue).
    std::chrono::steady_clock::time_point m_burstStart;
    std::shared_ptr<std::atomic<bool>> m_writeStarted;
    std::vector<DecodeFailure> m_failures;
    std::set<size_t> m_reported;   // indexes in m_failures already returned by failuresToReport
    bool m_readFailed = false;
};

} // namespace tamb
