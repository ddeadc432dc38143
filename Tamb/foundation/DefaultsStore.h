#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/JSONValue.h"
#include "foundation/Observable.h"
#include "foundation/Result.h"

namespace tamb {

class Clock;
class DispatchQueue;

// The application's key-value settings store: one JSON object in one file,
// key -> JSONValue. Reads consult the stored values first, then the
// registered defaults (which are never written to disk).
//
// Thread-safe: any thread may read or write. Writes are coalesced: a change
// schedules one atomic rewrite of the file a short moment later on a serial
// queue; synchronize() writes at once. The destructor flushes.
//
// A file that is a symbolic link (settings kept in a dotfiles repository)
// is written through: the file the link leads to is replaced atomically in
// its own folder, and the link stays as it was.
//
// A write that fails (a folder that can't be written, a full disk) keeps
// its changes: writeFailure() says why, its observers hear of it at once,
// and the write is tried again every `retryDelay` until one succeeds.
//
// A file that can't be parsed is set aside as "<file>.corrupt-<timestamp>"
// (setAsidePath()) and reported on Log::app(); the store then starts empty.
// A file that exists but can't be read is reported and never overwritten:
// the store keeps working in memory only, so nothing on disk is lost.
class DefaultsStore {
public:
    struct Options {
        // Delay between the first unsaved change and the write.
        std::chrono::milliseconds writeDelay{250};
        // Null: the system clock.
        Clock *clock = nullptr;
        // Where delayed writes run. Null: the shared "org.tamb.defaults" queue.
        // A queue given here must outlive every store that uses it.
        DispatchQueue *queue = nullptr;
        // Delay between a failed write and the next try.
        std::chrono::milliseconds retryDelay{2000};
        // Runs on the writing thread while the file's text is being made,
        // which readers do not wait for (tests).
        std::function<void()> whilePrinting;
    };

    // Loads `filePath` now (blocking). The folder is created on the first write.
    explicit DefaultsStore(std::string filePath);
    DefaultsStore(std::string filePath, Options options);
    ~DefaultsStore();
    DefaultsStore(const DefaultsStore &) = delete;
    DefaultsStore &operator=(const DefaultsStore &) = delete;

    const std::string &filePath() const;
    // Lives as long as this store: whoever keeps the store's address can
    // tell by it that the store is gone, even when another store has been
    // made at the same address since.
    std::weak_ptr<const void> lifetime() const;
    // Why the file could not be loaded, when it could not (set aside or
    // unreadable); nothing after a clean load or a missing file.
    std::optional<Error> loadError() const;
    // False when the file on disk must not be replaced (it exists but could
    // not be read); changes then live in memory only.
    bool isWritable() const;
    // Where a damaged file was set aside at load; nothing otherwise.
    std::optional<std::string> setAsidePath() const;
    // Why the last write failed; nothing once one succeeded (or none failed).
    std::optional<Error> writeFailure() const;
    // True while a change made since the load is not on disk: its write is
    // still due, has failed, or the file must not be replaced.
    bool hasUnwrittenChanges() const;
    // Tells `handler` each time writeFailure() changes: a write fails (or
    // fails for another reason than the last), or one succeeds after a
    // failure (nothing). It runs on the thread that wrote, outside the
    // store's locks, and may read the store but not synchronize() it.
    [[nodiscard]] Connection observeWriteFailure(std::function<void(const std::optional<Error> &)> handler);

    // Values answered for keys that hold no stored value. Merged over any
    // registered before; not persisted.
    void registerDefaults(const JSONValue::Object &defaults);

    // The stored value, else the registered one.
    std::optional<JSONValue> value(std::string_view key) const;
    bool hasStoredValue(std::string_view key) const;

    // Typed reads in the manner of a user-defaults store: a bool reads a
    // number (non-zero) or a string ("true"/"yes"/"1"...) too, a number
    // reads a bool or a numeric string. `fallback` answers an absent or
    // unconvertible value.
    std::optional<std::string> string(std::string_view key) const;
    bool boolean(std::string_view key, bool fallback = false) const;
    double number(std::string_view key, double fallback = 0) const;
    int64_t integer(std::string_view key, int64_t fallback = 0) const;
    // Nothing unless the value is an array holding only strings.
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;

    void setValue(std::string_view key, JSONValue value);
    void setString(std::string_view key, std::string value);
    void setBool(std::string_view key, bool value);
    void setDouble(std::string_view key, double value);
    void setInteger(std::string_view key, int64_t value);
    void setStringArray(std::string_view key, const std::vector<std::string> &value);
    void remove(std::string_view key);

    // Stored values merged over the registered ones.
    JSONValue::Object dictionaryRepresentation() const;
    // Stored values only.
    JSONValue::Object storedValues() const;

    // Most-recent string lists (most recent first, no duplicates, at most
    // `limit` entries). pushRecent returns false, writing nothing, when
    // `value` is already first. Read-modify-write without a lock: call
    // from the main thread.
    bool pushRecent(const std::string &value, std::string_view key, int limit);
    void removeRecent(const std::string &value, std::string_view key);

    // Tells `handler` the key of every change of a value as read here: a
    // stored value set to a different one or removed, or a registered
    // default that shows through. It runs on the thread that made the
    // change, after the store's lock is released, and may read the store.
    // Disconnecting (destroying the Connection) stops later calls; a call
    // already running on another thread finishes.
    [[nodiscard]] Connection observeChanges(std::function<void(const std::string &key)> handler);

    // Writes pending changes now. Blocking.
    Result<void> synchronize();

    // Forgets every stored value, drops pending writes and deletes the file;
    // later changes are kept in memory only. For the per-process suite at exit.
    void discardAndRemoveFile();

private:
    struct Private;
    std::shared_ptr<Private> d;
    // Held by this object alone (a write still due keeps `d` beyond it).
    std::shared_ptr<const bool> m_lifetime = std::make_shared<const bool>(true);
};

// The process-wide store, chosen on first use (thread-safe) and kept for
// the life of the process:
// - TAMB_ISOLATED_DEFAULTS set to anything but "0": a per-process suite,
//   "org.tamb.Tamb.isolated-tests.<pid>.json" beside the standard file,
//   removed at exit; suites of dead processes are swept first;
// - otherwise the standard file, $XDG_CONFIG_HOME/org.tamb.Tamb/defaults.json
//   (~/.config when unset), flushed at exit.
DefaultsStore &appDefaults();
// True exactly when appDefaults() is the per-process isolated suite.
bool appDefaultsIsolated();

namespace defaults {

inline constexpr std::string_view kIsolatedSuitePrefix = "org.tamb.Tamb.isolated-tests.";

// $XDG_CONFIG_HOME/org.tamb.Tamb (or ~/.config/org.tamb.Tamb).
std::string configFolder();
std::string standardFilePath();
std::string isolatedSuiteName(int64_t pid);
std::string isolatedSuiteFilePath(std::string_view suiteName);

// Whether the environment asks for the isolated suite (see appDefaults()).
bool wantsIsolation(const char *isolatedVariable, bool environmentEmpty);

// The process id named by a suite's process text: decimal, 32-bit, an
// optional leading sign, greater than 0. Nothing otherwise.
std::optional<int32_t> suiteProcessId(std::string_view processText);

// Deletes the suite files in `folder` whose process no longer exists
// (kill(pid, 0) fails with ESRCH). Failures are ignored.
void removeStaleIsolatedSuites(const std::string &folder);

} // namespace defaults

} // namespace tamb
