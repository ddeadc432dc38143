/*
 * Keeps settings as JSON values in memory over a layer of registered defaults, and saves the
 * stored ones to a file. A change raises a generation count, schedules one delayed write and then
 * tells the observers; the write prints a snapshot, and a failed one is tried again later. Where
 * both locks are needed, writeMutex is taken before mutex, and change and failure observers are
 * called with neither held. The last part builds the store the whole process shares, either the
 * standard file or one per process that is deleted at exit.
 */
#include "foundation/AsciiCase.h"
#include "foundation/DefaultsStore.h"

#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/StorageDirectories.h"
#include "foundation/WhiteSpace.h"
#include "foundation/XdgFolders.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace tamb {

namespace {

// Serves each store whose options name no queue, so their delayed writes run one after another on
// it.
DispatchQueue &sharedWriteQueue()
{
    // Never destroyed: delayed writes may still be due while the process exits.
    static SerialQueue *queue = new SerialQueue("org.tamb.defaults");
    return *queue;
}

// Reads a number only if it is the whole text apart from ASCII space around it: " +42 " gives 42.
// The "+" is dropped by hand because from_chars does not take one.
std::optional<double> parseNumber(std::string_view text)
{
    text = trimmed(text, WhiteSpace::Ascii);
    if (text.empty()) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "12px" stops after two characters, short of the end, and so counts as no number.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The time is in UTC and exact to the second, so two files set aside within one second get the
// same stamp; setAside() then adds a number.
std::string corruptTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &parts);
    return buffer;
}

// Renames `path` to a name no other file has, so nothing is ever replaced.
Result<std::string> setAside(const std::string &path)
{
    const std::string base = path + ".corrupt-" + corruptTimestamp();
    for (int attempt = 1; attempt < 100; ++attempt) {
        const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        // RENAME_NOREPLACE makes the check for a free name and the rename one step; a separate
        // check would leave a gap in which another process could take the name. When the plain
        // name is taken, the next try ends in "-2".
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        // Only a taken name is worth another try; a different error would come back for the next
        // name too.
        if (errno != EEXIST) return Error("cannot rename " + path + " to " + target + ": " + std::strerror(errno), errno);
    }
    return Error("cannot find a free name to set " + path + " aside");
}

// The file a write of `path` replaces: `path` itself, or, when it is a
// symbolic link, the end of the chain of links it starts (a relative link
// read against the folder that holds it). A link that leads nowhere yet
// names the file the write creates.
Result<std::string> linkTarget(const std::string &path)
{
    std::string current = path;
    // The limit also ends a loop of links, which would otherwise be followed forever.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat info {};
        // A failed lstat ends the walk as well, which is how a link to a file not made yet yields
        // that file's name.
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::string target(4096, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        // readlink cuts a long target without an error and adds no terminator, so a completely
        // filled buffer is taken as a name too long.
        if (length <= 0 || size_t(length) >= target.size())
            return Error("cannot read the symbolic link " + current + ": " + std::strerror(length < 0 ? errno : ENAMETOOLONG),
                         length < 0 ? errno : ENAMETOOLONG);
        target.resize(size_t(length));
        // A link /etc/app/s.json to "../shared/s.json" becomes /etc/app/../shared/s.json; the dots
        // are left for the system to resolve.
        if (target.front() != '/') {
            const size_t slash = current.rfind('/');
            target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
        }
        current = std::move(target);
    }
    return Error("the settings file " + path + " is a chain of too many symbolic links", ELOOP);
}

} // namespace

// The state is shared because scheduled writes and retries hold it too and may run after the store
// object is gone. Connections hold it weakly, so a forgotten one does not keep it alive.
struct DefaultsStore::Private : std::enable_shared_from_this<Private> {
    std::string path;
    std::chrono::milliseconds writeDelay;
    std::chrono::milliseconds retryDelay;
    Clock *clock;
    DispatchQueue *queue;

    mutable std::mutex mutex; // guards the fields below
    JSONValue::Object stored;
    std::function<void()> whilePrinting;
    JSONValue::Object registered;
    std::optional<Error> loadError;
    std::optional<std::string> setAsidePath;
    // The reason of the last failed write, kept until a write succeeds.
    std::optional<Error> writeFailure;
    // Cleared when load() had to leave an existing file it could not use in place. Changes then
    // still work in memory, but no write touches that file.
    bool writable = true;
    bool discarded = false;
    bool closed = false; // the store is gone: a retry still due does nothing
    // Counts changes, while writtenGeneration is the count the file has reached. With 7 and 5 the
    // file lacks the last two changes; equal numbers mean there is nothing to write.
    uint64_t generation = 0;
    uint64_t writtenGeneration = 0;
    bool writeScheduled = false;
    bool retryScheduled = false;

    // Held across taking a snapshot and writing it, so writes land in order.
    std::mutex writeMutex;

    using Observer = std::function<void(const std::string &)>;
    using FailureObserver = std::function<void(const std::optional<Error> &)>;
    std::mutex observersMutex; // guards the three fields below
    // Handlers are held by shared pointers so that notify() can copy the list cheaply and call
    // them after the lock is released, even if one is disconnected meanwhile.
    std::vector<std::pair<uint64_t, std::shared_ptr<const Observer>>> observers;
    std::vector<std::pair<uint64_t, std::shared_ptr<const FailureObserver>>> failureObservers;
    uint64_t nextObserver = 0;
    // Adds `handler` to `list` (`observers` or `failureObservers`) under a
    // new id; the connection takes it out again, if the store still lives.
    template <typename Handler>
    Connection observe(std::vector<std::pair<uint64_t, std::shared_ptr<const Handler>>> Private::*list, Handler handler)
    {
        // An empty handler is never listed, since calling it in notify() would throw.
        if (!handler) return {};
        uint64_t id = 0;
        {
            std::lock_guard lock(observersMutex);
            id = ++nextObserver;
            (this->*list).emplace_back(id, std::make_shared<const Handler>(std::move(handler)));
        }
        // The weak pointer lets a connection outlive the store: ending it then finds no state and
        // does nothing.
        return Connection([weak = weak_from_this(), list, id] {
            auto state = weak.lock();
            if (!state) return;
            std::lock_guard lock(state->observersMutex);
            std::erase_if((*state).*list, [id](const auto &entry) { return entry.first == id; });
        });
    }
    void notify(const std::string &key);
    void notifyFailure(const std::optional<Error> &failure);

    void load();
    void changed();
    Result<void> writeIfNeeded();
    Result<void> writeThrough(const std::string &text) const;
    void scheduleRetry();

    // The caller must hold mutex, and must copy the value before releasing it, since a later
    // change can replace or erase what the pointer refers to. Stored values hide registered ones.
    const JSONValue *lookup(std::string_view key) const
    {
        if (auto it = stored.find(key); it != stored.end()) return &it->second;
        if (auto it = registered.find(key); it != registered.end()) return &it->second;
        return nullptr;
    }
};

// Runs in the constructor, before another thread can reach the state, and so takes no lock. A
// missing or blank file gives an empty store without an error. An unreadable one is left alone and
// blocks writing, and a damaged one is renamed so that a new file can take its place.
void DefaultsStore::Private::load()
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // stat follows links, so a link whose target does not exist yet also counts as a fresh
        // store.
        if (errno == ENOENT) return; // a fresh store
        loadError = Error("cannot read the settings file " + path + ": " + std::strerror(errno), errno);
        // The file exists and may hold good settings, so a write must not replace what could not
        // be read.
        writable = false;
        Log::app().error(loadError->message + "; changes are kept in memory only");
        return;
    }
    Result<std::string> text = readFile(path);
    if (!text) {
        loadError = Error("cannot read the settings file " + path + ": " + text.error().message, text.error().code);
        writable = false;
        Log::app().error(loadError->message + "; changes are kept in memory only");
        return;
    }
    // A file with nothing but white space holds no settings to rescue, so it is neither reported
    // nor set aside.
    if (trimmed(*text, WhiteSpace::Ascii).empty()) return;
    Result<JSONValue> parsed = JSONValue::parseStrict(*text);
    std::string problem;
    if (!parsed)
        problem = parsed.error().message;
    else if (!parsed->isObject())
        problem = "the top level is not a JSON object";
    else {
        stored = std::move(*parsed->asObject());
        return;
    }
    Result<std::string> moved = setAside(path);
    // With the damaged file out of the way its path is free, so the store stays writable although
    // loadError is set.
    if (moved) {
        setAsidePath = *moved;
        loadError = Error("the settings file " + path + " is damaged (" + problem + "); it was set aside as " + *moved);
        Log::app().error(loadError->message);
    } else {
        loadError = Error("the settings file " + path + " is damaged (" + problem + ") and could not be set aside: " + moved.error().message);
        // The damaged file is still at its path, and a write would destroy what could be recovered
        // from it.
        writable = false;
        Log::app().error(loadError->message + "; changes are kept in memory only");
    }
}

// Copies the handlers under the lock and calls them without it, so a handler may connect,
// disconnect or change a setting without a deadlock. One disconnected from another thread during
// the round may still get this call.
void DefaultsStore::Private::notify(const std::string &key)
{
    std::vector<std::shared_ptr<const Observer>> current;
    {
        std::lock_guard lock(observersMutex);
        current.reserve(observers.size());
        for (const auto &entry : observers) current.push_back(entry.second);
    }
    for (const auto &observer : current) (*observer)(key);
}

// Works as notify() does; an empty failure tells the handlers that saving works again.
void DefaultsStore::Private::notifyFailure(const std::optional<Error> &failure)
{
    std::vector<std::shared_ptr<const FailureObserver>> current;
    {
        std::lock_guard lock(observersMutex);
        current.reserve(failureObservers.size());
        for (const auto &entry : failureObservers) current.push_back(entry.second);
    }
    for (const auto &observer : current) (*observer)(failure);
}

void DefaultsStore::Private::changed()
{
    {
        std::lock_guard lock(mutex);
        // Counted even when no write can follow, so hasUnwrittenChanges() still tells that memory
        // and file differ.
        ++generation;
        // Changes made while a write is due join it: ten within the delay cause one write. The
        // delay runs from the first of them and is not put off by later ones, so steady changes
        // cannot hold back saving.
        if (!writable || discarded || writeScheduled) return;
        writeScheduled = true;
    }
    // The delayed step keeps the state alive until it has run; a store
    // destroyed meanwhile has already flushed, so it finds nothing to write.
    auto self = shared_from_this();
    (void)clock->schedule(writeDelay, *queue, [self] {
        {
            // Cleared before the snapshot is taken, so a change that comes during the write
            // schedules another one and is not left out.
            std::lock_guard lock(self->mutex);
            self->writeScheduled = false;
        }
        (void)self->writeIfNeeded(); // a failure is logged (once per reason) and retried there
    });
}

// Called by the delayed step, the retry and synchronize(), on whichever thread each runs. Those
// that find the file up to date return success at once.
Result<void> DefaultsStore::Private::writeIfNeeded()
{
    // A change of writeFailure to announce once the locks are released.
    std::optional<std::optional<Error>> told;
    Result<void> outcome = success();
    {
        // A second caller waits here; when it gets in, the first may already have written its
        // change, and the generation check below sends it back.
        std::lock_guard writing(writeMutex);
        JSONValue values;
        uint64_t snapshot = 0;
        {
            std::lock_guard lock(mutex);
            if (!writable || discarded || writtenGeneration == generation) return success();
            // A copy of the members shares their values' blocks, which a
            // change replaces and never alters: the text is made from it
            // outside the lock, so readers (the main thread's views) never
            // wait for a file of any size to be printed.
            values = JSONValue(stored);
            // Remembers which change the text will include. If the snapshot is 5 and a change
            // makes the generation 6 during the write, only 5 is marked written, and the write
            // scheduled by that change brings 6.
            snapshot = generation;
        }
        // Runs without mutex, so settings can be read and changed from it, but with writeMutex
        // held: calling synchronize() from it would lock that mutex twice.
        if (whilePrinting) whilePrinting();
        std::string text = values.serializePretty();
        text += '\n';
        Result<void> written = writeThrough(text);
        std::lock_guard lock(mutex);
        if (written) {
            writtenGeneration = std::max(writtenGeneration, snapshot);
            // A set outer value with an empty inner one means "saved again"; an unset outer one
            // means there is nothing to tell.
            if (writeFailure) told = std::optional<Error>();
            writeFailure.reset();
        } else {
            // Compared by message, so retries that fail for the same reason stay quiet and a new
            // reason is announced.
            if (!writeFailure || writeFailure->message != written.error().message) told = written.error();
            writeFailure = written.error();
            outcome = written;
        }
    }
    if (told) {
        // Once per new reason, not once per try.
        if (*told) Log::app().error("cannot save the settings file " + path + ": " + (*told)->message + "; trying again");
        else Log::app().info("the settings file " + path + " is saved again");
        // Both locks are released by now, so a handler may read the store or even call
        // synchronize().
        notifyFailure(*told);
    }
    // Must come after the block above, because scheduleRetry() takes mutex itself. Each failed
    // retry passes here again, so tries go on at retryDelay until one succeeds or the store is
    // closed or discarded.
    if (!outcome) scheduleRetry();
    return outcome;
}

// Needs no mutex for path, which is set in the constructor and not changed afterwards.
Result<void> DefaultsStore::Private::writeThrough(const std::string &text) const
{
    const size_t slash = path.rfind('/');
    // A bare file name has no folder to make, and for "/x.json" the folder is the root, which
    // exists.
    if (slash != std::string::npos && slash > 0)
        if (Result<void> folder = ensureFolder(path.substr(0, slash), 0700); !folder) return folder;
    // Writes to the end of the link chain, so that a settings file linked from elsewhere stays a
    // link.
    Result<std::string> target = linkTarget(path);
    if (!target) return target.error();
    return writeFileAtomically(*target, text, AtomicWriteOptions{.newFileMode = 0600, .syncDirectory = true, .alwaysUseNewFileMode = true});
}

void DefaultsStore::Private::scheduleRetry()
{
    {
        std::lock_guard lock(mutex);
        // One retry at a time is enough, since it writes all changes made up to then.
        if (retryScheduled || closed || discarded) return;
        retryScheduled = true;
    }
    auto self = shared_from_this();
    (void)clock->schedule(retryDelay, *queue, [self] {
        {
            std::lock_guard lock(self->mutex);
            self->retryScheduled = false;
            // Checked again because the store may have been destroyed during the delay.
            if (self->closed) return;
        }
        (void)self->writeIfNeeded();
    });
}

DefaultsStore::DefaultsStore(std::string filePath) : DefaultsStore(std::move(filePath), Options{}) {}

DefaultsStore::DefaultsStore(std::string filePath, Options options) : d(std::make_shared<Private>())
{
    d->path = std::move(filePath);
    d->writeDelay = options.writeDelay;
    d->retryDelay = options.retryDelay;
    d->whilePrinting = std::move(options.whilePrinting);
    // Clock and queue are kept as plain pointers, so ones passed in must outlive the store and
    // also the steps still scheduled on them.
    d->clock = options.clock ? options.clock : &Clock::system();
    d->queue = options.queue ? options.queue : &sharedWriteQueue();
    // A failed load does not stop construction; callers learn of it from loadError() and
    // isWritable().
    d->load();
}

DefaultsStore::~DefaultsStore()
{
    // The flush comes before closing. If it fails it schedules a retry, and the flag set below
    // makes that retry do nothing.
    ignoreResult(synchronize(), "DefaultsStore flush");
    std::lock_guard lock(d->mutex);
    d->closed = true;
}

const std::string &DefaultsStore::filePath() const { return d->path; }

std::weak_ptr<const void> DefaultsStore::lifetime() const { return m_lifetime; }

std::optional<Error> DefaultsStore::loadError() const
{
    std::lock_guard lock(d->mutex);
    return d->loadError;
}

bool DefaultsStore::isWritable() const
{
    std::lock_guard lock(d->mutex);
    return d->writable && !d->discarded;
}

std::optional<std::string> DefaultsStore::setAsidePath() const
{
    std::lock_guard lock(d->mutex);
    return d->setAsidePath;
}

std::optional<Error> DefaultsStore::writeFailure() const
{
    std::lock_guard lock(d->mutex);
    return d->writeFailure;
}

// Also true for a store that cannot write, once something was changed in it.
bool DefaultsStore::hasUnwrittenChanges() const
{
    std::lock_guard lock(d->mutex);
    return !d->discarded && d->writtenGeneration != d->generation;
}

// Merges into the defaults registered earlier; keys not named keep theirs. Defaults are not
// written to the file and do not raise the generation.
void DefaultsStore::registerDefaults(const JSONValue::Object &defaults)
{
    std::vector<std::string> shown;
    {
        std::lock_guard lock(d->mutex);
        for (const auto &[key, value] : defaults) {
            auto it = d->registered.find(key);
            // Whether a number is an integer is compared too, so going from 1 to 1.0 counts as a
            // change however == treats the two.
            const bool same = it != d->registered.end() && it->second == value && it->second.isInteger() == value.isInteger();
            // A key with a stored value looks the same to readers whatever its default becomes, so
            // its observers are not told.
            if (!same && d->stored.find(key) == d->stored.end()) shown.push_back(key);
            d->registered[key] = value;
        }
    }
    for (const auto &key : shown) d->notify(key);
}

// Returns a copy made under the lock, so it stays valid when another thread changes the key.
std::optional<JSONValue> DefaultsStore::value(std::string_view key) const
{
    std::lock_guard lock(d->mutex);
    if (const JSONValue *found = d->lookup(key)) return *found;
    return std::nullopt;
}

bool DefaultsStore::hasStoredValue(std::string_view key) const
{
    std::lock_guard lock(d->mutex);
    return d->stored.find(key) != d->stored.end();
}

// A number is given as its JSON text, 12 as "12"; a boolean, array or object counts as no string.
std::optional<std::string> DefaultsStore::string(std::string_view key) const
{
    std::optional<JSONValue> found = value(key);
    if (!found) return std::nullopt;
    if (found->isString()) return found->asString();
    if (found->isNumber()) return found->serialize();
    return std::nullopt;
}

// Takes a JSON boolean, a number, or text holding either: 2 and " YES " are true, "0" is false.
// Text such as "on" gives the fallback.
bool DefaultsStore::boolean(std::string_view key, bool fallback) const
{
    std::optional<JSONValue> found = value(key);
    if (!found) return fallback;
    if (auto flag = found->asBool()) return *flag;
    if (auto number = found->asNumber()) return *number != 0;
    if (auto text = found->asString()) {
        const std::string word = asciiLowercased(trimmed(*text, WhiteSpace::Ascii));
        if (word == "true" || word == "yes") return true;
        if (word == "false" || word == "no") return false;
        if (auto number = parseNumber(word)) return *number != 0;
    }
    return fallback;
}

// Booleans read as 1 or 0, and text must be a number as a whole: "2.5" gives 2.5, "2.5 pt" the
// fallback.
double DefaultsStore::number(std::string_view key, double fallback) const
{
    std::optional<JSONValue> found = value(key);
    if (!found) return fallback;
    if (auto number = found->asNumber()) return *number;
    if (auto flag = found->asBool()) return *flag ? 1 : 0;
    if (auto text = found->asString())
        if (auto number = parseNumber(*text)) return *number;
    return fallback;
}

int64_t DefaultsStore::integer(std::string_view key, int64_t fallback) const
{
    std::optional<JSONValue> found = value(key);
    if (!found) return fallback;
    // Tried first because a double is exact only up to 2^53: 9007199254740993 read through one
    // would come back as 9007199254740992.
    if (auto exact = found->asInteger()) return *exact;
    std::optional<double> number = found->asNumber();
    if (!number) {
        if (auto flag = found->asBool()) return *flag ? 1 : 0;
        if (auto text = found->asString()) number = parseNumber(*text);
    }
    // Text can get here as infinity or NaN, since from_chars reads "inf" and "nan".
    if (!number || !std::isfinite(*number)) return fallback;
    // The bound is 2^63 as a double, one more than the largest int64_t, and converting a value out
    // of range is undefined. In range, 3.9 gives 3 and -3.9 gives -3.
    if (*number >= 9.2233720368547758e18 || *number <= -9.2233720368547758e18) return fallback;
    return int64_t(*number); // truncates, as a defaults store's integer read does
}

std::optional<std::vector<std::string>> DefaultsStore::stringArray(std::string_view key) const
{
    std::optional<JSONValue> found = value(key);
    if (!found || !found->isArray()) return std::nullopt;
    std::vector<std::string> result;
    for (const JSONValue &item : *found->asArray()) {
        std::optional<std::string> text = item.asString();
        // One item that is no string makes the whole array count as absent, so callers never get a
        // shortened list.
        if (!text) return std::nullopt;
        result.push_back(std::move(*text));
    }
    return result;
}

void DefaultsStore::setValue(std::string_view key, JSONValue value)
{
    {
        std::lock_guard lock(d->mutex);
        auto it = d->stored.find(key);
        // Setting what is already stored causes neither a write nor a notice. Only the stored
        // value is compared, so setting a key to its registered default still stores it.
        if (it != d->stored.end() && it->second == value && it->second.isInteger() == value.isInteger()) return;
        if (it != d->stored.end())
            it->second = std::move(value);
        else
            d->stored.emplace(std::string(key), std::move(value));
    }
    // Called after the lock is released, because changed() takes it again, and before notify(), so
    // that a handler calling synchronize() already saves the new value.
    d->changed();
    d->notify(std::string(key));
}

void DefaultsStore::setString(std::string_view key, std::string value) { setValue(key, JSONValue(std::move(value))); }
void DefaultsStore::setBool(std::string_view key, bool value) { setValue(key, JSONValue(value)); }
void DefaultsStore::setDouble(std::string_view key, double value) { setValue(key, JSONValue(value)); }
void DefaultsStore::setInteger(std::string_view key, int64_t value) { setValue(key, JSONValue(value)); }

void DefaultsStore::setStringArray(std::string_view key, const std::vector<std::string> &value)
{
    JSONValue::Array items;
    items.reserve(value.size());
    for (const std::string &item : value) items.emplace_back(item);
    setValue(key, JSONValue(std::move(items)));
}

// Removing a stored value uncovers the registered default, if there is one. A key with no stored
// value is left alone, without a write or a notice.
void DefaultsStore::remove(std::string_view key)
{
    {
        std::lock_guard lock(d->mutex);
        auto it = d->stored.find(key);
        if (it == d->stored.end()) return;
        d->stored.erase(it);
    }
    d->changed();
    d->notify(std::string(key));
}

JSONValue::Object DefaultsStore::dictionaryRepresentation() const
{
    std::lock_guard lock(d->mutex);
    JSONValue::Object merged = d->registered;
    // Stored values are laid over the defaults, giving the same precedence as lookup().
    for (const auto &[key, value] : d->stored) merged[key] = value;
    return merged;
}

JSONValue::Object DefaultsStore::storedValues() const
{
    std::lock_guard lock(d->mutex);
    return d->stored;
}

// Moves the value to the front and drops the oldest beyond the limit: with limit 3, adding d to a,
// b, c gives d, a, b, and adding c gives c, a, b. Returns false when it is already first; the list
// is then not touched, not even to shorten it.
bool DefaultsStore::pushRecent(const std::string &value, std::string_view key, int limit)
{
    std::vector<std::string> list = stringArray(key).value_or(std::vector<std::string>{});
    if (!list.empty() && list.front() == value) return false;
    std::erase(list, value);
    list.insert(list.begin(), value);
    // A negative limit counts as 0 and leaves an empty list; without the clamp the conversion
    // would turn it into a huge one.
    const size_t cap = size_t(std::max(limit, 0));
    if (list.size() > cap) list.resize(cap);
    setStringArray(key, list);
    return true;
}

void DefaultsStore::removeRecent(const std::string &value, std::string_view key)
{
    std::vector<std::string> list = stringArray(key).value_or(std::vector<std::string>{});
    // Without this return, a key that holds no list would get an empty one stored.
    if (std::find(list.begin(), list.end(), value) == list.end()) return;
    std::erase(list, value);
    setStringArray(key, list);
}

Connection DefaultsStore::observeChanges(std::function<void(const std::string &key)> handler)
{
    return d->observe(&Private::observers, std::move(handler));
}

// The handler runs on the thread that made the write, which is the store's queue or the caller of
// synchronize(). It is told of changes only, not of a failure already present when it connects.
Connection DefaultsStore::observeWriteFailure(std::function<void(const std::optional<Error> &)> handler)
{
    return d->observe(&Private::failureObservers, std::move(handler));
}

// Writes on the calling thread and returns when that is done. A delayed write still due then finds
// the generations equal and does nothing.
Result<void> DefaultsStore::synchronize() { return d->writeIfNeeded(); }

void DefaultsStore::discardAndRemoveFile()
{
    // Waits for a write in progress, which could otherwise put the file back after it was removed.
    std::lock_guard writing(d->writeMutex);
    {
        std::lock_guard lock(d->mutex);
        d->stored.clear();
        // Set for good: later changes stay in memory, and writes return success without touching
        // the disk.
        d->discarded = true;
    }
    ::unlink(d->path.c_str());
}

// MARK: - The process-wide store

namespace defaults {

std::string configFolder() { return xdg::configHome() + "/" + appIdentifier(); }

std::string standardFilePath() { return configFolder() + "/defaults.json"; }

// The process id must come straight after the prefix, because suiteProcessId() reads it back from
// the file name to tell whether the owner still runs.
std::string isolatedSuiteName(int64_t pid) { return std::string(kIsolatedSuitePrefix) + std::to_string(pid); }

std::string isolatedSuiteFilePath(std::string_view suiteName) { return configFolder() + "/" + std::string(suiteName) + ".json"; }

bool wantsIsolation(const char *isolatedVariable, bool environmentEmpty)
{
    if (environmentEmpty) return false;
    // The test runner's own configuration variable of the original platform
    // has no counterpart here; only TAMB_ISOLATED_DEFAULTS decides.
    if (!isolatedVariable) return false;
    // Whatever text the variable has, other than exactly "0", turns isolation on, so "false" does
    // too.
    return std::strcmp(isolatedVariable, "0") != 0;
}

// Accepts 1 to 2147483647 in plain digits with an optional sign, and gives none for the rest, so
// files with other names are never taken for a process's suite.
std::optional<int32_t> suiteProcessId(std::string_view processText)
{
    if (processText.empty()) return std::nullopt;
    std::string_view digits = processText;
    bool negative = false;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // Stops long before int64_t could overflow, however many digits follow. One above
        // INT32_MAX passes here because it is the size of INT32_MIN; the range check below
        // decides.
        if (value > int64_t(INT32_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    // Zero and negative numbers must not reach kill(), which takes them as process groups and not
    // as one process.
    if (value > INT32_MAX || value < INT32_MIN || value <= 0) return std::nullopt;
    return int32_t(value);
}

void removeStaleIsolatedSuites(const std::string &folder)
{
    DIR *directory = ::opendir(folder.c_str());
    if (!directory) return;
    std::vector<std::string> stale;
    while (dirent *entry = ::readdir(directory)) {
        std::string_view name = entry->d_name;
        constexpr std::string_view suffix = ".json";
        if (!name.starts_with(kIsolatedSuitePrefix) || !name.ends_with(suffix)) continue;
        std::string_view suite = name.substr(0, name.size() - suffix.size());
        // In a short name the prefix and the suffix could share characters; the substr below would
        // then start past the end and throw.
        if (suite.size() < kIsolatedSuitePrefix.size()) continue;
        std::optional<int32_t> pid = suiteProcessId(suite.substr(kIsolatedSuitePrefix.size()));
        if (!pid) continue;
        // Signal 0 only asks whether the process exists. Only ESRCH proves it gone: EPERM means it
        // runs under another user, so its file stays. A file whose id now belongs to a new process
        // also stays.
        if (::kill(*pid, 0) == -1 && errno == ESRCH) stale.emplace_back(name);
    }
    ::closedir(directory);
    // Deleted only after the folder was read to its end, so that the listing does not change while
    // it is being walked.
    for (const std::string &name : stale) ::unlink((folder + "/" + name).c_str());
}

} // namespace defaults

namespace {

struct AppDefaults {
    DefaultsStore *store = nullptr;
    bool isolated = false;
};

// Exit handlers take no argument, so the store reaches them through this pointer.
std::atomic<DefaultsStore *> exitStore{nullptr};

// Saves changes whose delayed write has not come yet, as the store is never destroyed and its
// destructor cannot flush them.
void flushAtExit()
{
    if (DefaultsStore *store = exitStore.load()) ignoreResult(store->synchronize(), "defaults flush at exit");
}

void removeIsolatedSuiteAtExit()
{
    if (DefaultsStore *store = exitStore.load()) store->discardAndRemoveFile();
}

AppDefaults makeAppDefaults()
{
    const bool environmentEmpty = !environ || !environ[0];
    if (defaults::wantsIsolation(std::getenv("TAMB_ISOLATED_DEFAULTS"), environmentEmpty)) {
        const std::string folder = defaults::configFolder();
        // Cleans up after processes that ended without running their exit handlers, as after a
        // crash.
        defaults::removeStaleIsolatedSuites(folder);
        if (ensureFolder(folder, 0700)) {
            // Leaked on purpose: in use until the very end of the process.
            auto *store = new DefaultsStore(defaults::isolatedSuiteFilePath(defaults::isolatedSuiteName(::getpid())));
            // Set before the handler is registered, so the handler finds the store whenever it
            // runs.
            exitStore = store;
            std::atexit(removeIsolatedSuiteAtExit);
            return {store, true};
        }
    }
    auto *store = new DefaultsStore(defaults::standardFilePath());
    exitStore = store;
    std::atexit(flushAtExit);
    return {store, false};
}

const AppDefaults &processDefaults()
{
    // The first call builds the store, and threads calling meanwhile wait for it, so the file is
    // loaded and the exit handler registered once.
    static const AppDefaults value = makeAppDefaults();
    return value;
}

} // namespace

DefaultsStore &appDefaults() { return *processDefaults().store; }

// Builds the store if nothing has used it yet, since the answer is decided while it is made.
bool appDefaultsIsolated() { return processDefaults().isolated; }

} // namespace tamb
