/*
 * Stores chat transcripts as files and does its writing, renaming and deleting on one serial
 * queue. A save goes into m_pending under m_mutex and queues writePending(), which encodes and
 * writes it, then drops the entry or schedules another try. read() looks in m_pending first and
 * goes to the file only when nothing is there. m_mutex guards the pending saves, the failures and
 * the retry and prune flags, while the watchers have a mutex of their own. Encoding, disk writes
 * and watcher callbacks run with neither mutex held.
 */
#include "assistant/model/AssistantTranscripts.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "assistant/model/AssistantLog.h"
#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/StorageDirectories.h"

namespace tamb {

StoredTranscript::~StoredTranscript() = default;

namespace {

constexpr std::string_view kExtension = ".json";

// Text equal to the suffix matches too, so callers also require a longer name: a file called just
// ".json" would otherwise give an empty id.
bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

AssistantTranscripts::AssistantTranscripts(std::optional<std::string> folder, TranscriptDecoder decoder, Clock &clock)
    : m_folder(std::move(folder)), m_decoder(std::move(decoder)), m_clock(clock),
      m_queue(std::make_unique<SerialQueue>("org.tamb.assistanttranscripts"))
{
    // Once m_folder is reset, fileURL() answers nothing for every id, and that turns save, read
    // and remove into no-ops. The reset comes last because the log line still reads the folder's
    // name.
    if (m_folder) {
        // Transcripts hold the user's conversations: a folder someone else
        // could read, or plant files in, is not used at all.
        if (Result<void> ready = storage::ensurePrivateFolder(*m_folder); !ready) {
            assistantLog("transcript folder " + *m_folder + " is not private, chats are not saved: " + ready.error().message);
            m_refusal = ready.error().message;
            m_folder.reset();
        }
    }
}

// Queued work captures `this`, so it is run to its end here, while the maps and the mutex still
// exist. A save whose write fails again in this last pass is lost with the store.
AssistantTranscripts::~AssistantTranscripts()
{
    flush();
    m_queue.reset();
}

AssistantTranscripts &AssistantTranscripts::shared(const TranscriptDecoder &decoder)
{
    // Held by a pointer that is never deleted, so the destructor and its flush do not run for this
    // store at process exit. Saves still queued then depend on an explicit flush() or
    // waitUntilIdle().
    static AssistantTranscripts *store =
        new AssistantTranscripts(sweptStorageDirectory("AssistantTranscripts"), decoder, Clock::system());
    return *store;
}

bool AssistantTranscripts::isValidConversationID(std::string_view id)
{
    // The byte limit, 64 * 16 = 1024, bounds the work of the conversion and the cluster walk
    // below. It also means that an id of few but very long clusters can be refused by its size
    // alone.
    if (id.empty() || id.size() > maxIDCharacters * 16) return false;
    const QString text = QString::fromUtf8(id.data(), qsizetype(id.size()));
    if (text.toUtf8().size() != qsizetype(id.size())) return false; // not valid UTF-8
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    size_t count = 0;
    // Each step ends one grapheme cluster, the range from start to end, and only its first code
    // point is tested. An "e" followed by a combining accent therefore counts as one character and
    // passes as a letter.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (++count > maxIDCharacters) return false;
        // QString holds UTF-16, so a letter beyond U+FFFF takes two units. They are joined before
        // the test, since half a pair is neither a letter nor a number.
        const char32_t first = text.at(start).isHighSurrogate() && start + 1 < end
                                   ? QChar::surrogateToUcs4(text.at(start), text.at(start + 1))
                                   : text.at(start).unicode();
        const bool allowed = first == U'-' || first == U'_' || QChar::isLetter(first) || QChar::isNumber(first);
        if (!allowed) return false;
        start = end;
    }
    return count > 0;
}

// Gives a plain file path, not a URL: folder "/a" and id "chat-1" make "/a/chat-1.json". Other
// methods use an empty answer as their test for "no storage or not a usable id".
std::optional<std::string> AssistantTranscripts::fileURL(std::string_view id) const
{
    if (!m_folder || !isValidConversationID(id)) return std::nullopt;
    return *m_folder + "/" + std::string(id) + std::string(kExtension);
}

void AssistantTranscripts::save(std::shared_ptr<const StoredTranscript> transcript)
{
    if (!transcript || !fileURL(transcript->conversationID())) return;
    {
        std::lock_guard lock(m_mutex);
        // std::move is only a cast here, so the transcript is still set when its id is read for
        // the key. A second save of the same id replaces the first: with two quick saves, the
        // first pass writes the newer record and the second pass finds nothing left to do.
        m_pending[transcript->conversationID()] = std::move(transcript);
    }
    m_queue->async([this] { writePending(); });
}

void AssistantTranscripts::remove(const std::string &id)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.erase(id);
        m_failures.erase(id);
    }
    const std::optional<std::string> path = fileURL(id);
    if (!path) return;
    // The deletion queues behind a pass that is already running, so a write in progress cannot
    // bring the file back afterwards. The task captures only the path and does not touch the
    // store.
    m_queue->async([path = *path] { ::unlink(path.c_str()); });
}

std::shared_ptr<const StoredTranscript> AssistantTranscripts::pendingSession(const std::string &id) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_pending.find(id);
    return found == m_pending.end() ? nullptr : found->second;
}

// Runs on m_queue, from save(), flush() or the retry timer, so two passes never write the same
// file at once.
void AssistantTranscripts::writePending()
{
    std::map<std::string, std::shared_ptr<const StoredTranscript>> batch;
    {
        std::lock_guard lock(m_mutex);
        // Copying the map copies only ids and shared pointers. Encoding and writing can then go on
        // without the lock, and save() and the readers do not wait for the disk.
        batch = m_pending;
    }
    for (const auto &[id, transcript] : batch) {
        std::optional<std::string> failure;
        if (const std::optional<std::string> path = fileURL(id)) {
            Result<std::string> text = transcript->encode();
            if (!text) {
                failure = text.error().message;
            } else if (Result<void> written = writeFileAtomically(*path, *text, {.newFileMode = 0600}); !written) {
                failure = written.error().message;
            } else {
                // A file an older build left readable to others is tightened.
                ::chmod(path->c_str(), 0600);
            }
        }
        {
            std::lock_guard lock(m_mutex);
            const auto found = m_pending.find(id);
            // Compares the pointers, not the contents. If record B is saved while A is being
            // written, the entry now holds B, so finishing A leaves B pending.
            const bool current = found != m_pending.end() && found->second == transcript;
            if (failure) {
                // The chat stays pending, for readers and for the next try;
                // a newer save of it is tried anyway.
                const auto known = m_failures.find(id);
                // Logs a failure when it is new or its message differs from the last one. With a
                // try every 2 seconds, a full disk would otherwise add 30 lines a minute for each
                // chat.
                if (known == m_failures.end() || known->second != *failure)
                    assistantLog("chat " + id + " was not saved: " + *failure + "; trying again");
                m_failures[id] = *failure;
                scheduleRetryLocked();
            } else {
                if (m_failures.erase(id)) assistantLog("chat " + id + " is saved again");
                // Until the write is done, readers keep seeing the pending
                // record, so no read falls between the old file and the new
                // one. A newer save of the same id stays pending for its own
                // write.
                if (current) m_pending.erase(found);
            }
        }
        // Called after the outcome is recorded and the lock is released, so a watcher can call
        // writeFailure() or pendingSession(), which take the same non-recursive mutex.
        tellWatchers(id);
    }
}

// The caller holds m_mutex. The flag lets all failures of a pass share one timer: five failing
// chats lead to one retry, which goes through everything pending.
void AssistantTranscripts::scheduleRetryLocked()
{
    if (m_retryScheduled) return;
    m_retryScheduled = true;
    const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(retrySeconds));
    (void)m_clock.schedule(delay, *m_queue, [this] {
        {
            std::lock_guard lock(m_mutex);
            // Cleared before the pass, so that a failure in it can schedule the next try. The
            // inner scope releases the mutex because writePending() locks it again.
            m_retryScheduled = false;
        }
        writePending();
    });
}

std::optional<std::string> AssistantTranscripts::writeFailure(const std::string &id) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_failures.find(id);
    if (found == m_failures.end()) return std::nullopt;
    return found->second;
}

Connection AssistantTranscripts::watchWrites(std::function<void(const std::string &)> told)
{
    std::lock_guard lock(m_watchers->mutex);
    const uint64_t id = ++m_watchers->next;
    m_watchers->list.emplace_back(id, std::make_shared<const std::function<void(const std::string &)>>(std::move(told)));
    // The connection holds the watcher list only weakly, so dropping it after the store is gone
    // does nothing. It removes its entry by number, as positions shift when other watchers leave.
    return Connection([weak = std::weak_ptr<Watchers>(m_watchers), id] {
        const auto watchers = weak.lock();
        if (!watchers) return;
        std::lock_guard lock(watchers->mutex);
        std::erase_if(watchers->list, [id](const auto &entry) { return entry.first == id; });
    });
}

// Calls a copy of the list without the lock, so a watcher may add or drop watchers from inside its
// callback. The shared pointers keep each function alive meanwhile; one that is disconnected
// during the round may still be called once more.
void AssistantTranscripts::tellWatchers(const std::string &id)
{
    std::vector<std::shared_ptr<const std::function<void(const std::string &)>>> told;
    {
        std::lock_guard lock(m_watchers->mutex);
        for (const auto &entry : m_watchers->list) told.push_back(entry.second);
    }
    for (const auto &each : told) (*each)(id);
}

std::string AssistantTranscripts::freeAsideName(const std::string &path)
{
    for (int attempt = 1;; ++attempt) {
        const std::string aside = path + ".unreadable-" + std::to_string(attempt);
        struct stat info {};
        // Uses lstat, so a dangling link counts as a taken name. The search ends at 999 even if
        // that name is taken; moveAside() tests the name again before using it.
        if (::lstat(aside.c_str(), &info) != 0 || attempt >= 999) return aside;
    }
}

void AssistantTranscripts::moveAside(const std::string &path, const std::string &why, const std::string &preferred)
{
    struct stat info {};
    // The preferred name was picked when the file was read, and another file may have taken it
    // before this task ran.
    const std::string aside = ::lstat(preferred.c_str(), &info) != 0 ? preferred : freeAsideName(path);
    // rename() silently replaces an existing target, so the name must be free. When it is not, the
    // damaged file stays where it is and an earlier copy is not overwritten.
    if (::lstat(aside.c_str(), &info) != 0 && ::rename(path.c_str(), aside.c_str()) == 0) {
        assistantLog("transcript " + path + " could not be read (" + why + "); kept as " + aside);
        return;
    }
    assistantLog("transcript " + path + " could not be read (" + why + ") and stays in place");
}

AssistantTranscripts::Read AssistantTranscripts::read(const std::string &id)
{
    // A write that finishes just after this check does no harm: the entry leaves m_pending only
    // once the new file is in place, so the open below finds it.
    if (auto pending = pendingSession(id)) return {pending, std::nullopt, std::nullopt, std::nullopt};
    const std::optional<std::string> path = fileURL(id);
    if (!path) return {};
    const int descriptor = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        // errno is copied at once, since later calls, such as building the message or close(), may
        // change it.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return {}; // no saved chat
        return {nullptr, std::string("cannot open ") + *path + ": " + std::strerror(error), std::nullopt, std::nullopt};
    }
    struct stat info {};
    std::optional<std::string> text;
    int error = 0;
    // Asks the open descriptor, not the path, so device and inode identify the very file whose
    // text is read, even if the path is replaced meanwhile. setAside() relies on that pair.
    if (::fstat(descriptor, &info) != 0) error = errno;
    else if (!S_ISREG(info.st_mode)) error = EISDIR;
    else if (!(text = readUpTo(descriptor, std::numeric_limits<size_t>::max()))) error = errno;
    ::close(descriptor);
    if (!text) return {nullptr, std::string("cannot read ") + *path + ": " + std::strerror(error), std::nullopt, std::nullopt};
    Result<std::shared_ptr<const StoredTranscript>> decoded = m_decoder ? m_decoder(*text)
                                                                        : Error("no reader for chat files");
    if (!decoded) {
        const std::string aside = freeAsideName(*path);
        setAside(id, *path, info.st_dev, info.st_ino, decoded.error().message, aside);
        return {nullptr, std::nullopt, decoded.error().message, aside};
    }
    return {*decoded, std::nullopt, std::nullopt, std::nullopt};
}

std::shared_ptr<const StoredTranscript> AssistantTranscripts::load(const std::string &id) { return read(id).transcript; }

void AssistantTranscripts::setAside(const std::string &id, const std::string &path, dev_t device, ino_t inode, const std::string &why,
                                    const std::string &preferred)
{
    // On the queue that writes: between the check and the rename no save
    // of this store can replace the file.
    m_queue->async([this, id, path, device, inode, why, preferred] {
        {
            std::lock_guard lock(m_mutex);
            if (m_pending.count(id)) return; // a save replaces it anyway
        }
        struct stat now {};
        // Two reads of one damaged file queue two of these tasks: the first renames it, the second
        // finds no file and stops. A file that has since been replaced by another has a different
        // inode and is left alone.
        if (::lstat(path.c_str(), &now) != 0 || now.st_dev != device || now.st_ino != inode) return;
        moveAside(path, why, preferred);
    });
}

// Reads and decodes each chat in full on the calling thread, and like any read it can set a
// damaged file aside. Every id asked for gets an entry.
std::map<std::string, std::string> AssistantTranscripts::openings(const std::vector<std::string> &ids)
{
    std::map<std::string, std::string> result;
    for (const std::string &id : ids) {
        const auto transcript = load(id);
        result[id] = transcript ? transcript->opening() : std::string();
    }
    return result;
}

// Looks only for a directory entry and does not open it, so the answer can be true for a file that
// read() then finds damaged.
bool AssistantTranscripts::holds(const std::string &id) const
{
    if (pendingSession(id)) return true;
    const std::optional<std::string> path = fileURL(id);
    struct stat info {};
    return path && ::lstat(path->c_str(), &info) == 0;
}

std::optional<std::set<std::string>> AssistantTranscripts::storedIDs() const
{
    if (!m_folder) return std::nullopt;
    DIR *directory = ::opendir(m_folder->c_str());
    if (!directory) return std::nullopt;
    std::set<std::string> ids;
    while (const dirent *entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        // Names set aside end in "-1" or the like, not in ".json", so they drop out here. The rest
        // is not checked as an id: "a b.json" is listed as "a b", for which fileURL() answers
        // nothing.
        if (name.size() > kExtension.size() && endsWith(name, kExtension))
            ids.insert(std::string(name.substr(0, name.size() - kExtension.size())));
    }
    ::closedir(directory);
    std::lock_guard lock(m_mutex);
    for (const auto &[id, transcript] : m_pending) ids.insert(id);
    return ids;
}

// Queues a pass of its own, which also takes up failed saves that are waiting for their timer. If
// the write fails again, this returns with the save still pending.
void AssistantTranscripts::flush()
{
    if (!m_queue) return;
    m_queue->async([this] { writePending(); });
    m_queue->waitUntilIdleBlocking();
}

// Unlike flush(), adds no pass, so a failed save that waits for its retry is not tried here.
void AssistantTranscripts::waitUntilIdle() { m_queue->waitUntilIdleBlocking(); }

// Relies on the queue's order alone: `work` also runs when the writes before it failed.
void AssistantTranscripts::afterQueuedWrites(std::function<void()> work) { m_queue->async(std::move(work)); }

void AssistantTranscripts::prune(std::set<std::string> keep)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_pruned) return;
        // Set before the folder is looked at, so a call that finds no folder uses up the one prune
        // as well.
        m_pruned = true;
    }
    if (!m_folder) return;
    struct stat info {};
    if (::stat(m_folder->c_str(), &info) != 0) return;
    m_queue->async([this, keep = std::move(keep)] { pruneNow(keep); });
}

void AssistantTranscripts::pruneNow(const std::set<std::string> &keepGiven)
{
    std::set<std::string> keep = keepGiven;
    {
        std::lock_guard lock(m_mutex);
        // Pending ids are taken when the task runs, which covers saves made after prune() was
        // called. A save that comes later still is written after this task, as its pass queues
        // behind it.
        for (const auto &[id, transcript] : m_pending) keep.insert(id);
    }
    DIR *directory = ::opendir(m_folder->c_str());
    if (!directory) return;
    std::vector<std::pair<std::string, double>> files; // id, modified (seconds since 2001)
    while (const dirent *entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= kExtension.size() || !endsWith(name, kExtension)) continue;
        struct stat info {};
        const std::string path = *m_folder + "/" + std::string(name);
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // Moves the file's Unix time to the clock's reference date, so that it can be compared
        // with the cutoff below.
        const double modified = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9 - kReferenceDateUnixOffset;
        files.emplace_back(std::string(name.substr(0, name.size() - kExtension.size())), modified);
    }
    ::closedir(directory);
    const double cutoff = m_clock.secondsSinceReferenceDate() - pruneAge;
    for (const auto &[id, modified] : files) {
        // With the clock at 1,000,000 the cutoff is 913,600: a file written at 913,600 stays and
        // one written at 913,599 may go.
        if (keep.count(id) || modified >= cutoff) continue;
        // fileURL() checks the id again, so a ".json" file whose name is no valid id is never
        // deleted.
        if (const std::optional<std::string> path = fileURL(id)) ::unlink(path->c_str());
    }
}

} // namespace tamb
