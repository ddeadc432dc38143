#include "workspace/UnsavedBufferStore.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Log.h"
#include "foundation/StorageDirectories.h"
#include "foundation/Utf8.h"

namespace tamb {

namespace {

const Logger &logger()
{
    static const Logger instance = makeLogger("workspace");
    return instance;
}

bool isKeyCharacter(const QString &grapheme)
{
    if (grapheme == QLatin1String("-") || grapheme == QLatin1String("_")) return true;
    // A character is judged by its first scalar, as a letter or a number.
    const QList<uint> scalars = grapheme.toUcs4();
    if (scalars.isEmpty()) return false;
    const char32_t first = scalars.front();
    return QChar::isLetter(first) || QChar::isNumber(first);
}

// Modification time in seconds since 1970, or nothing.
std::optional<double> modificationTime(const std::string &path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
}

} // namespace

UnsavedBufferStore::UnsavedBufferStore(std::optional<std::string> directory, Options options)
    : m_directory(std::move(directory))
    , m_clock(options.clock)
    , m_writer(std::move(options.writer))
    , m_queue(std::make_unique<SerialQueue>("org.tamb.unsavedbuffers"))
{
    if (!m_writer) {
        m_writer = [](const std::string &path, std::string_view contents) {
            AtomicWriteOptions write;
            write.newFileMode = 0600; // unsaved text is private
            return writeFileAtomically(path, contents, write);
        };
    }
}

UnsavedBufferStore::UnsavedBufferStore(std::optional<std::string> directory)
    : UnsavedBufferStore(std::move(directory), Options{})
{
}

UnsavedBufferStore::~UnsavedBufferStore() = default;

UnsavedBufferStore &UnsavedBufferStore::shared()
{
    // Never destroyed: the termination path may still drain it at exit.
    static UnsavedBufferStore *store = new UnsavedBufferStore(appStorageDirectory("UnsavedBuffers"));
    return *store;
}

bool UnsavedBufferStore::isValidKey(std::string_view key)
{
    if (key.empty() || key.size() > 64 * 32) return false;
    if (key.find('/') != std::string_view::npos || key.find('\0') != std::string_view::npos) return false;
    if (!isValidUtf8(key)) return false;
    const QString text = QString::fromUtf8(key.data(), qsizetype(key.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int characters = 0;
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (++characters > 64) return false;
        if (!isKeyCharacter(text.mid(start, end - start))) return false;
        start = end;
    }
    return characters >= 1;
}

SerialQueue &UnsavedBufferStore::queue()
{
    return *m_queue;
}

std::optional<std::string> UnsavedBufferStore::filePath(const std::string &key) const
{
    if (!m_directory || !isValidKey(key)) return std::nullopt;
    return *m_directory + "/" + key + ".txt";
}

void UnsavedBufferStore::scheduleFlushLocked()
{
    if (m_flushScheduled) return;
    m_flushScheduled = true;
    m_queue->async([this] { flushPending(); });
}

Result<void> UnsavedBufferStore::writeIfCurrent(const std::string &key, const std::string &text, uint64_t generation,
                                                bool &skipped)
{
    std::lock_guard files(m_fileMutex);
    {
        std::lock_guard lock(m_mutex);
        // A later store or a removal of the key owns the file now.
        if (m_generation[key] != generation) {
            skipped = true;
            return success();
        }
    }
    return m_writer(*filePath(key), text);
}

bool UnsavedBufferStore::store(const std::string &text, const std::string &key)
{
    if (!filePath(key)) return false;
    if (!isValidUtf8(text)) {
        logger().error("Couldn't back up an unsaved buffer: its text is not valid UTF-8.");
        return false;
    }

    uint64_t generation = 0;
    bool known = false;
    {
        std::lock_guard lock(m_mutex);
        generation = ++m_generation[key];
        m_pending[key] = Pending{std::make_shared<const std::string>(text), {}};
        known = m_written.count(key) > 0;
        if (known) scheduleFlushLocked();
    }
    if (known) return true;
    return writeFirst(text, key, generation);
}

bool UnsavedBufferStore::store(std::shared_ptr<const std::string> text, const std::string &key)
{
    if (!text) return false;
    return storePending(Pending{std::move(text), {}}, key);
}

bool UnsavedBufferStore::storeLater(TextSource source, const std::string &key)
{
    if (!source) return false;
    return storePending(Pending{nullptr, std::move(source)}, key);
}

bool UnsavedBufferStore::storePending(Pending pending, const std::string &key)
{
    if (!filePath(key)) return false;
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_written.count(key) || m_folderWrites) {
            // The folder takes writes: the text is checked, written out and
            // written on the queue.
            ++m_generation[key];
            m_pending[key] = std::move(pending);
            scheduleFlushLocked();
            return true;
        }
    }
    // Nothing has reached the folder yet: the first write happens here, so a
    // failure reaches the caller, who then keeps the text inline.
    const std::shared_ptr<const std::string> text =
        pending.text ? pending.text : std::make_shared<const std::string>(pending.source());
    if (!isValidUtf8(*text)) {
        logger().error("Couldn't back up an unsaved buffer: its text is not valid UTF-8.");
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        generation = ++m_generation[key];
        m_pending[key] = Pending{text, {}};
    }
    return writeFirst(*text, key, generation);
}

bool UnsavedBufferStore::writeFirst(const std::string &text, const std::string &key, uint64_t generation)
{
    bool skipped = false;
    const Result<void> written = writeIfCurrent(key, text, generation, skipped);
    if (skipped) return true; // a newer text of the key carries on
    {
        std::lock_guard lock(m_mutex);
        if (m_generation[key] == generation) m_pending.erase(key);
        if (written) {
            m_written.insert(key);
            m_folderWrites = true;
        }
    }
    if (!written) {
        logger().error("Couldn't back up an unsaved buffer: " + written.error().message);
        return false;
    }
    return true;
}

std::optional<std::string> UnsavedBufferStore::pendingText(const std::string &key) const
{
    Pending pending;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_pending.find(key);
        if (found == m_pending.end()) return std::nullopt;
        pending = found->second;
    }
    if (pending.text) return *pending.text;
    return pending.source();
}

bool UnsavedBufferStore::pendsAsSource(const std::string &key) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_pending.find(key);
    return found != m_pending.end() && !found->second.text && found->second.source;
}

void UnsavedBufferStore::flushPending()
{
    struct Taken {
        std::string key;
        Pending pending;
        uint64_t generation;
    };
    std::vector<Taken> taken;
    {
        std::lock_guard lock(m_mutex);
        m_flushScheduled = false;
        taken.reserve(m_pending.size());
        // Texts stay pending until they are on disk, so a reader never falls
        // back to an older file while a write is under way.
        for (const auto &[key, pending] : m_pending) taken.push_back({key, pending, m_generation[key]});
    }
    for (const auto &entry : taken) {
        {
            std::lock_guard lock(m_mutex);
            if (m_generation[entry.key] != entry.generation) continue; // a newer text or a removal came
        }
        // A text stored as a source is written out here, off the caller's
        // thread; shared bytes are checked here too.
        std::shared_ptr<const std::string> text = entry.pending.text;
        if (!text) text = std::make_shared<const std::string>(entry.pending.source());
        if (!entry.pending.source && !isValidUtf8(*text)) {
            // Never writable, so not kept pending; the caller, told through
            // the failures, stores its text again and learns it is refused
            // (the next store of any new key is its caller's again).
            logger().error("Couldn't back up an unsaved buffer: its text is not valid UTF-8.");
            std::lock_guard lock(m_mutex);
            if (m_generation[entry.key] == entry.generation) m_pending.erase(entry.key);
            m_written.erase(entry.key);
            m_folderWrites = false;
            m_failures.push_back({entry.key, Error("its text is not valid UTF-8")});
            continue;
        }
        bool skipped = false;
        const Result<void> written = writeIfCurrent(entry.key, *text, entry.generation, skipped);
        if (skipped) continue;
        std::lock_guard lock(m_mutex);
        if (written) {
            m_written.insert(entry.key);
            m_folderWrites = true;
            if (m_generation[entry.key] == entry.generation) m_pending.erase(entry.key);
            continue;
        }
        // Not done: the text stays pending for readers and the next drain,
        // and the next store of the key (or of any new key) writes at once
        // so its caller learns.
        logger().error("Couldn't write the backup of an unsaved buffer in the background: " + written.error().message);
        m_written.erase(entry.key);
        m_folderWrites = false;
        m_failures.push_back({entry.key, written.error()});
    }
}

void UnsavedBufferStore::drainBlocking()
{
    if (!m_queue->isCurrent()) m_queue->waitUntilIdleBlocking();
    flushPending();
}

void UnsavedBufferStore::remove(const std::string &key)
{
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        generation = ++m_generation[key];
        m_pending.erase(key);
        m_written.erase(key);
    }
    m_queue->async([this, key, generation] {
        const auto path = filePath(key);
        if (!path) return;
        std::lock_guard files(m_fileMutex);
        {
            std::lock_guard lock(m_mutex);
            if (m_generation[key] != generation) return; // stored again since
        }
        ::unlink(path->c_str());
    });
}

void UnsavedBufferStore::sweep(std::set<std::string> keep)
{
    if (m_didSweep) return;
    if (!m_directory) return;
    m_didSweep = true;
    const double now = (m_clock ? *m_clock : Clock::system()).secondsSinceReferenceDate() + kReferenceDateUnixOffset;
    m_queue->async([this, folder = *m_directory, keep = std::move(keep), now] {
        DIR *dir = ::opendir(folder.c_str());
        if (!dir) return;
        std::vector<std::string> backups;
        std::vector<std::string> leftovers;
        while (const dirent *entry = ::readdir(dir)) {
            const std::string fileName = entry->d_name;
            // Temporary files of atomic writes that a crash interrupted.
            if (fileName.size() > 1 && fileName[0] == '.' && fileName.find(".txt.tmp-") != std::string::npos) {
                leftovers.push_back(fileName);
                continue;
            }
            const size_t dot = fileName.rfind('.');
            if (dot == std::string::npos || dot == 0 || fileName.compare(dot, std::string::npos, ".txt") != 0) continue;
            backups.push_back(fileName.substr(0, dot));
        }
        ::closedir(dir);

        const double cutoff = now - orphanGrace;
        const auto isOld = [&](const std::string &path) {
            const auto modified = modificationTime(path);
            return modified && *modified < cutoff;
        };
        for (const auto &name : backups) {
            if (keep.count(name)) continue;
            const std::string path = folder + "/" + name + ".txt";
            // Judged with writes held off, so a backup written meanwhile is
            // seen as new and kept.
            std::lock_guard files(m_fileMutex);
            {
                std::lock_guard lock(m_mutex);
                if (m_pending.count(name)) continue;
                if (!isOld(path)) continue;
                m_written.erase(name);
            }
            if (isValidKey(name)) ::unlink(path.c_str());
        }
        for (const auto &name : leftovers) {
            const std::string path = folder + "/" + name;
            if (isOld(path)) ::unlink(path.c_str());
        }
    });
}

void UnsavedBufferStore::checkFolderTakesWrites()
{
    if (!m_directory) return;
    m_queue->async([this, folder = *m_directory] {
        // Not a key's name (it starts with a point), so neither a reader nor
        // the sweep ever takes it for a backup.
        const std::string probe = folder + "/.write-check";
        Result<void> written = success();
        {
            std::lock_guard files(m_fileMutex);
            written = m_writer(probe, "Tamb checks that this folder takes writes.\n");
            ::unlink(probe.c_str());
        }
        if (!written) {
            logger().info("The unsaved-buffer folder refused a check write (" + written.error().message +
                          "); first backups stay on the caller's thread, where a failure is seen.");
            return;
        }
        std::lock_guard lock(m_mutex);
        m_folderWrites = true;
    });
}

bool UnsavedBufferStore::didSweep() const
{
    return m_didSweep;
}

std::optional<std::string> UnsavedBufferStore::readText(const std::string &key) const
{
    const auto path = filePath(key);
    if (!path) return std::nullopt;
    if (auto pending = pendingText(key)) return pending;
    Result<std::string> contents = readFile(*path);
    if (!contents || !isValidUtf8(*contents)) return std::nullopt;
    return std::move(contents).value();
}

std::vector<UnsavedBufferStore::WriteFailure> UnsavedBufferStore::takeWriteFailures()
{
    std::lock_guard lock(m_mutex);
    return std::exchange(m_failures, {});
}

} // namespace tamb
