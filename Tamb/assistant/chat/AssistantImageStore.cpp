/*
 * Keeps attached images as files named by the SHA-256 of their bytes, so equal images share one
 * file and a name can be checked by its form alone. Storing an image refreshes its date or writes
 * it, then queues a prune on a serial queue; the prune removes the oldest files once the folder is
 * over its cap. Both prune and discard spare keys that chats refer to and keys held in memory, so
 * a key not yet written to a transcript needs a hold to be spared.
 */
#include "assistant/chat/AssistantImageStore.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <dirent.h>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/AtomicFile.h"
#include "foundation/Dispatch.h"
#include "foundation/StorageDirectories.h"

namespace tamb {
namespace {

// Keys are made in lower case only; any other spelling never names a file.
bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

} // namespace

// State used by callers and by the prune queue. The held keys form a multiset because holds are
// counted: an image held twice stays protected until it is released twice.
struct AssistantImageStore::Shared {
    std::mutex lock;
    std::multiset<std::string> held;
    SerialQueue prunes{"org.tamb.assistantimages"};
};

AssistantImageStore::AssistantImageStore(std::optional<std::string> folder, std::optional<std::string> transcriptFolder)
    : m_folder(std::move(folder)), m_transcriptFolder(std::move(transcriptFolder)), m_shared(std::make_unique<Shared>())
{
    // A folder that cannot be made private is given up altogether: with m_folder empty, store and
    // read answer nothing and prune returns at once.
    if (m_folder && !storage::ensurePrivateFolder(*m_folder)) m_folder.reset();
}

// Queued prunes capture a bare `this`, so they have to finish before the members go away.
AssistantImageStore::~AssistantImageStore() { m_shared->prunes.waitUntilIdleBlocking(); }

void AssistantImageStore::hold(const std::string &key) const
{
    std::lock_guard guard(m_shared->lock);
    m_shared->held.insert(key);
}

void AssistantImageStore::release(const std::string &key) const
{
    std::lock_guard guard(m_shared->lock);
    // Erasing through the iterator drops one hold; erasing by value would drop every hold on that
    // key. Releasing a key that is not held does nothing.
    if (const auto found = m_shared->held.find(key); found != m_shared->held.end()) m_shared->held.erase(found);
}

void AssistantImageStore::waitUntilIdle() const { m_shared->prunes.waitUntilIdleBlocking(); }

AssistantImageStore &AssistantImageStore::shared()
{
    static AssistantImageStore *store = new AssistantImageStore(appStorageDirectory("AssistantImages"),
                                                                sweptStorageDirectory("AssistantTranscripts"));
    return *store;
}

bool AssistantImageStore::isValidKey(std::string_view key)
{
    // 64 digits and the four characters of ".png" make 68. The length is tested first, which keeps
    // substr(64) in range. A valid key holds no slash, so joining it to the folder cannot lead out
    // of it.
    if (key.size() != 68 || key.substr(64) != ".png") return false;
    return std::all_of(key.begin(), key.begin() + 64, isHexDigit);
}

std::string AssistantImageStore::keyFor(std::string_view bytes)
{
    // A SHA-256 digest has 32 bytes, which toHex writes as 64 lower-case digits, the form
    // isValidKey asks for.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256);
    return digest.toHex().toStdString() + ".png";
}

std::optional<std::string> AssistantImageStore::fileForKey(std::string_view key) const
{
    if (!isValidKey(key) || !m_folder) return std::nullopt;
    return *m_folder + "/" + std::string(key);
}

void AssistantImageStore::touch(std::string_view key) const
{
    // A null time argument sets the file's dates to now, which moves the image to the end of
    // prune's oldest-first order.
    if (const auto file = fileForKey(key)) ::utimensat(AT_FDCWD, file->c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
}

std::optional<std::string> AssistantImageStore::store(std::string_view bytes) const
{
    if (!m_folder) return std::nullopt;
    const std::string key = keyFor(bytes);
    const std::string file = *m_folder + "/" + key;
    // The name already stands for the content, so an equal size is enough to take the file as
    // stored. A file cut short has another size and is written again.
    struct stat info {};
    // lstat: a link planted under an image's name is never taken for the
    // image (nor its target's date touched); the atomic write replaces it.
    if (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) == bytes.size()) {
        ::utimensat(AT_FDCWD, file.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
        return key;
    }
    // Only this store writes into its private folder: anything else found
    // under an image's name (a planted link) is removed, not written through.
    if (::lstat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) ::unlink(file.c_str());
    if (!writeFileAtomically(file, bytes, {.newFileMode = 0600, .syncDirectory = false})) return std::nullopt;
    ::chmod(file.c_str(), 0600);
    // Over the cap the prune reads every chat file: never on the caller's
    // thread, which may be the main one.
    m_shared->prunes.async([this] { prune(); });
    return key;
}

std::optional<std::string> AssistantImageStore::read(std::string_view key) const
{
    const std::optional<std::string> file = fileForKey(key);
    if (!file) return std::nullopt;
    // O_NOFOLLOW makes the open fail on a link, and fstat then looks at the opened descriptor
    // rather than the path, so the file checked is the file read.
    const int descriptor = ::open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> bytes;
    // The limit is one byte over maxBytes, so an oversized file can be told from one of exactly
    // maxBytes by the length of the result.
    if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) bytes = readUpTo(descriptor, size_t(maxBytes) + 1);
    ::close(descriptor);
    return bytes;
}

std::set<std::string> AssistantImageStore::keysNamedInFile(const std::string &file)
{
    std::set<std::string> keys;
    const Result<std::string> text = readFile(file);
    if (!text) return keys;
    // A key is 64 hex digits and ".png"; scanning the text finds every
    // one the file names, wherever in the record it stands.
    for (size_t at = text->find(".png"); at != std::string::npos; at = text->find(".png", at + 4)) {
        // Fewer than 64 characters before the suffix cannot hold a key. With ".png" at 70, the
        // candidate is the 68 characters from 6 on.
        if (at < 64) continue;
        const std::string candidate = text->substr(at - 64, 68);
        if (isValidKey(candidate)) {
            std::string lower = candidate;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
            keys.insert(lower);
        }
    }
    return keys;
}

std::set<std::string> AssistantImageStore::keysNamedIn(const std::string &transcriptFolder)
{
    std::set<std::string> keys;
    DIR *directory = ::opendir(transcriptFolder.c_str());
    if (!directory) return keys;
    while (const dirent *entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        // The length test also leaves out a file called just ".json".
        if (name.size() <= 5 || name.substr(name.size() - 5) != ".json") continue;
        keys.merge(keysNamedInFile(transcriptFolder + "/" + std::string(name)));
    }
    ::closedir(directory);
    return keys;
}

void AssistantImageStore::discard(const std::set<std::string> &keys) const
{
    // Without a callback or a transcript folder nothing tells which images are still in use, so
    // nothing is deleted.
    if (!m_folder || keys.empty() || (!referencedKeys && !m_transcriptFolder)) return;
    // The references are gathered before the lock is taken, so hold and release do not wait for
    // file reads, and a hold taken meanwhile and still in force is counted.
    std::set<std::string> keep = referencedKeys ? referencedKeys() : keysNamedIn(*m_transcriptFolder);
    {
        std::lock_guard guard(m_shared->lock);
        keep.insert(m_shared->held.begin(), m_shared->held.end());
    }
    for (const std::string &key : keys)
        if (!keep.count(key))
            if (const std::optional<std::string> file = fileForKey(key)) ::unlink(file->c_str());
}

void AssistantImageStore::prune() const
{
    if (!m_folder) return;
    DIR *directory = ::opendir(m_folder->c_str());
    if (!directory) return;
    struct Entry {
        std::string name;
        long long size = 0;
        timespec modified{};
    };
    std::vector<Entry> entries;
    long long total = 0;
    while (const dirent *item = ::readdir(directory)) {
        const std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        Entry entry{name};
        struct stat info {};
        // lstat measures a link itself, not its target. An entry that cannot be examined keeps
        // size 0 and a zero date, so it sorts among the oldest.
        if (::lstat((*m_folder + "/" + name).c_str(), &info) == 0) {
            entry.size = info.st_size;
            entry.modified = info.st_mtim;
        }
        total += entry.size;
        entries.push_back(std::move(entry));
    }
    ::closedir(directory);
    // Leaves before the references are gathered, the costly part, so a store under the cap only
    // pays for listing the folder.
    if (total <= maxBytes) return;
    std::set<std::string> keep;
    // After a store this runs on the prune queue, while discard calls the same callback on its
    // caller's thread, so the callback must work on both.
    if (referencedKeys) keep = referencedKeys();
    else if (m_transcriptFolder) keep = keysNamedIn(*m_transcriptFolder);
    {
        std::lock_guard guard(m_shared->lock);
        keep.insert(m_shared->held.begin(), m_shared->held.end());
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.modified.tv_sec != b.modified.tv_sec ? a.modified.tv_sec < b.modified.tv_sec
                                                      : a.modified.tv_nsec < b.modified.tv_nsec;
    });
    // Stops as soon as the total fits. With a cap of 100 and sizes 40, 50 and 30 from oldest to
    // newest, removing the first leaves 80 and ends the loop; if the first is kept, the second
    // goes and 70 remain. When the kept images alone exceed the cap, the folder stays over it.
    for (const Entry &entry : entries) {
        if (total <= maxBytes) break;
        if (keep.count(entry.name)) continue;
        ::unlink((*m_folder + "/" + entry.name).c_str());
        total -= entry.size;
    }
}

} // namespace tamb
