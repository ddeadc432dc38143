/*
 * Finds the avatar picture for an email address and keeps it in memory and on disk. An email
 * becomes an address, which is the key for everything after: the disk cache is probed first, then
 * the address waits in a queue until a fetch slot is free. File work and decoding run on the disk
 * queue, and results return through runOnMain, where the store's maps are changed. An address
 * stays in the pending set from its request until its outcome is settled, so it is not fetched
 * twice at once. Queued work reaches the store through a weak pointer and gives up when the store
 * is gone.
 */
#include "git/avatar/AvatarStore.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QImageReader>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/AtomicFile.h"
#include "foundation/ChangedField.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/Log.h"
#include "foundation/SettingsDefaults.h"
#include "foundation/WhiteSpace.h"
#include "foundation/XdgFolders.h"

namespace tamb {

namespace {

// Part of every address built here. Cache files are named by a hash of the address, so a new value
// leaves the files of the old one unused until pruning.
constexpr const char *pictureSize = "64";

// A file's modification date as seconds since 2001-01-01; none when it
// cannot be read.
std::optional<double> modificationDate(const std::string &path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9 - kReferenceDateUnixOffset;
}

// With only ASCII letters, digits and "-" allowed, a login can go into an address path without
// escaping.
bool isLoginCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Decodes a picture, refusing one whose header names more pixels than the
// store keeps: a hostile body never gets to ask for a large allocation.
std::optional<QImage> decodePicture(const std::string &bytes)
{
    // fromRawData does not copy, so `bytes` must stay alive while the reader works. The decoded
    // image has its own memory and may outlive them.
    QByteArray data = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size comes from the picture's header, before any pixel is decoded; a format that cannot
    // tell its size is refused. The cast makes the product 64 bits wide: 100000 by 100000 would
    // overflow an int.
    if (!size.isValid() || size.isEmpty() || (long long)size.width() * size.height() > AvatarStore::maxPixels) return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull()) return std::nullopt;
    return image;
}

// A host name with an optional port, and nothing more: no scheme, user,
// path, query or blank.
bool isPlainHost(const std::string &host)
{
    if (host.empty() || host.size() > 253) return false;
    // Parsing the host inside a full address lets QUrl show what does not belong to it: "host/x"
    // yields the path "/x/" instead of "/", and "user@host" yields user info.
    const QUrl url(QStringLiteral("https://") + QString::fromStdString(host) + QStringLiteral("/"));
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && url.path() == QLatin1String("/") &&
           !url.hasQuery() && !url.hasFragment() &&
           std::none_of(host.begin(), host.end(), [](char c) { return c == '/' || c == '@' || c == '?' || c == '#' || c <= ' '; });
}

} // namespace

// Starts from the defaults and replaces only what is present and usable. A null or non-object
// setting gives the defaults, and one bad field does not discard the others.
AvatarServiceSettings AvatarServiceSettings::read(const JSONValue *setting)
{
    AvatarServiceSettings settings;
    if (!setting || !setting->asObject()) return settings;
    const auto take = [&](const char *key, std::string &field, bool isHost) {
        const JSONValue *value = setting->find(key);
        const std::optional<std::string> text = value ? value->asString() : std::nullopt;
        if (!text) return;
        if (isHost && !isPlainHost(*text)) {
            Log::app().error(std::string("avatarServices: ignored ") + key + ", which is no host name");
            return;
        }
        field = *text;
    };
    take("webHost", settings.hosts.webHost, true);
    take("avatarHost", settings.hosts.avatarHost, true);
    take("hashHost", settings.hosts.hashHost, true);
    // These two are not checked as hosts because they are only compared with email text and do not
    // go into an address.
    take("webCommitAddress", settings.hosts.webCommitAddress, false);
    take("noReplyDomain", settings.hosts.noReplyDomain, false);
    if (const JSONValue *file = setting->find("certificateFile"); file && file->asString()) {
        // A small file of certificates, nothing else: the authorities are
        // trusted for avatar fetches only.
        std::optional<std::string> pem;
        // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO. The file
        // type is then asked of the open descriptor, so the file checked is the file read.
        if (const int descriptor = ::open(file->asString()->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); descriptor >= 0) {
            struct stat info {};
            if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) pem = readUpTo(descriptor, 256 * 1024);
            ::close(descriptor);
        }
        // The text is kept only if at least one certificate can be read from it. A file that could
        // not be opened or is not a regular file ends in the same log message.
        if (pem && !QSslCertificate::fromData(QByteArray::fromStdString(*pem), QSsl::Pem).isEmpty())
            settings.trustedCertificatesPEM = std::move(*pem);
        else Log::app().error("avatarServices: the certificate file " + *file->asString() + " holds no certificate");
    }
    return settings;
}

// An outcome made ready off the main thread: a decoded picture, no picture
// (a miss), or bytes that are no picture.
struct AvatarStore::Decoded {
    enum class Kind { Picture, NoPicture, Undecodable };
    Kind kind = Kind::Undecodable;
    QImage image;
    // Seconds since the reference date: the cache file's modification date, or the time the fetch
    // landed. The age of an outcome counts from here.
    double date = 0;
};

// In seconds: a picture holds for 7 days, a miss for one day and a failure for 5 minutes, so a
// passing network error is soon tried again.
double AvatarStore::Known::lifetime(Kind kind)
{
    switch (kind) {
    case Kind::Hit: return 604800;
    case Kind::Miss: return 86400;
    case Kind::Failed: return 300;
    }
    return 0;
}

// `m_self` is a shared cell that holds the raw pointer. Callbacks keep a weak reference to the
// cell, and the destructor sets the pointer to null, so they test both before touching the store.
// Without a clock the system one is used, and without `isEnabled` the store is on.
AvatarStore::AvatarStore(Options options)
    : m_directory(std::move(options.directory)), m_isEnabled(std::move(options.isEnabled)), m_fetch(std::move(options.fetch)),
      m_clock(options.clock ? options.clock : &Clock::system()), m_diskQueue(options.diskQueue), m_hosts(std::move(options.hosts)),
      m_self(std::make_shared<AvatarStore *>(this))
{
    m_enabled = m_isEnabled ? m_isEnabled() : true;
    if (m_directory) pruneCache();
}

AvatarStore::~AvatarStore()
{
    // Work still running on the disk queue finds no store when it comes back.
    *m_self = nullptr;
}

// Made on first use and not deleted, so no destructor runs at exit while callbacks may be waiting.
// With isolated defaults the store has no folder, is switched off and takes no service settings.
AvatarStore &AvatarStore::shared()
{
    static AvatarStore *store = [] {
        Options options;
        if (!appDefaultsIsolated()) options.directory = xdg::cacheHome() + "/org.tamb.Tamb/Avatars";
        options.isEnabled = [] { return !appDefaultsIsolated() && boolDefault(appDefaults(), "showAvatars", true); };
        const std::optional<JSONValue> services = appDefaultsIsolated() ? std::nullopt : appDefaults().value("avatarServices");
        AvatarServiceSettings settings = AvatarServiceSettings::read(services ? &*services : nullptr);
        options.hosts = std::move(settings.hosts);
        options.fetch = networkFetch(std::move(settings.trustedCertificatesPEM));
        auto *made = new AvatarStore(std::move(options));
        std::weak_ptr<AvatarStore *> weak = made->m_self;
        made->m_defaultsObserver = appDefaults().observeChanges([weak](const std::string &key) {
            if (key != "showAvatars") return;
            runOnMain([weak] {
                if (auto self = weak.lock(); self && *self) (*self)->enabledChanged();
            });
        });
        return made;
    }();
    return *store;
}

double AvatarStore::now() const { return m_clock->secondsSinceReferenceDate(); }

// A queue given in the options wins; otherwise a serial queue is made on first use. Its jobs run
// one after another, so a write queued earlier is done before a later probe reads.
DispatchQueue &AvatarStore::disk()
{
    if (m_diskQueue) return *m_diskQueue;
    if (!m_ownQueue) m_ownQueue = std::make_unique<SerialQueue>("org.tamb.avatars");
    return *m_ownQueue;
}

std::string AvatarStore::sha256Hex(std::string_view text)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())), QCryptographicHash::Sha256);
    return digest.toHex().toStdString();
}

std::optional<std::string> AvatarStore::loginAvatarURL(std::string_view login, const AvatarHosts &hosts)
{
    if (login.empty() || login.size() > 39 || !std::all_of(login.begin(), login.end(), isLoginCharacter)) return std::nullopt;
    return "https://" + hosts.webHost + "/" + std::string(login) + ".png?size=" + pictureSize;
}

// Tries the most direct source first: the web commit address, then the account number or login in
// a no-reply address, then the hash of the address. None is returned only for an email that is
// blank after trimming, since the hash accepts anything else.
std::optional<std::string> AvatarStore::makeAvatarURL(std::string_view email, const AvatarHosts &hosts)
{
    // Case and outer white space are removed before comparing and hashing, so " Ann@Host" and
    // "ann@host" lead to the same picture.
    const std::string address =
        QString::fromUtf8(trimmed(email, WhiteSpace::Unicode).data(), qsizetype(trimmed(email, WhiteSpace::Unicode).size()))
            .toLower()
            .toStdString();
    if (address.empty()) return std::nullopt;
    if (address == hosts.webCommitAddress) return loginAvatarURL("web-flow", hosts);
    // Split at the first "@", dropping empty pieces.
    std::vector<std::string_view> pieces;
    const std::string_view whole(address);
    const size_t at = whole.find('@');
    for (std::string_view piece : at == std::string_view::npos ? std::vector<std::string_view>{whole}
                                                               : std::vector<std::string_view>{whole.substr(0, at), whole.substr(at + 1)})
        if (!piece.empty()) pieces.push_back(piece);
    if (pieces.size() == 2 && pieces[1] == hosts.noReplyDomain) {
        const std::string_view local = pieces[0];
        const size_t plus = local.find('+');
        // With the no-reply domain, "42+ann" gives the path "/u/42". The part before "+" must be a
        // whole number other than 0. For "4x+ann" the login check refuses the "+" as well, and the
        // address falls through to the hash.
        if (plus != std::string_view::npos) {
            const std::string_view number = local.substr(0, plus);
            unsigned long long id = 0;
            const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), id);
            if (!number.empty() && error == std::errc() && end == number.data() + number.size() && id != 0)
                return "https://" + hosts.avatarHost + "/u/" + std::to_string(id) + "?s=" + pictureSize;
        }
        if (auto url = loginAvatarURL(local, hosts)) return url;
    }
    return "https://" + hosts.hashHost + "/avatar/" + sha256Hex(address) + "?s=" + pictureSize + "&d=404";
}

// Remembers the address by the email as it was given, before trimming. An email without an address
// is not remembered and is worked out again each time.
std::optional<std::string> AvatarStore::avatarURL(const std::string &email)
{
    if (auto known = m_sources.find(email); known != m_sources.end()) return known->second;
    std::optional<std::string> url = makeAvatarURL(email, m_hosts);
    if (url) m_sources.emplace(email, *url);
    return url;
}

const QImage *AvatarStore::image(const std::string &url) { return m_images.find(url); }

std::optional<AvatarStore::Known> AvatarStore::known(const std::string &url) const
{
    const auto found = m_known.find(url);
    if (found == m_known.end()) return std::nullopt;
    return found->second;
}

std::string AvatarStore::cachePath(const std::string &url, bool miss) const
{
    return m_directory.value_or(std::string()) + "/" + sha256Hex(url) + (miss ? ".miss" : ".img");
}

// Tells the store's own files by shape: 64 lower-case hexadecimal digits, then ".img" or ".miss",
// 68 or 69 bytes in all. It must stay in step with cachePath, since pruning deletes by this test.
bool AvatarStore::isCacheFileName(std::string_view name)
{
    std::string_view key;
    if (name.size() == 64 + 4 && name.substr(64) == ".img") key = name.substr(0, 64);
    else if (name.size() == 64 + 5 && name.substr(64) == ".miss") key = name.substr(0, 64);
    else return false;
    return std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool AvatarStore::isFresh(const std::string &url)
{
    const auto found = m_known.find(url);
    if (found == m_known.end() || found->second.isExpired(now())) return false;
    // A hit counts only while its picture is still in memory. If the picture is gone, the address
    // has to be loaded again even though the record has not expired.
    return found->second.kind != Known::Kind::Hit || m_images.find(url) != nullptr;
}

// Checks the disk cache off the main thread, then finishes or goes on to the network. Does nothing
// while the store is off, or when the address is pending or fresh.
void AvatarStore::request(const std::string &email)
{
    if (!m_enabled) return;
    const std::optional<std::string> url = avatarURL(email);
    if (!url || m_pending.count(*url) || isFresh(*url)) return;
    // Entered before any work is queued, so a second request made meanwhile returns early. Each
    // way out must lead to finish, or the address could not be requested again.
    m_pending.insert(*url);
    if (!m_directory) {
        enqueue(*url);
        return;
    }
    const std::string picture = cachePath(*url, false), miss = cachePath(*url, true);
    std::weak_ptr<AvatarStore *> weak = m_self;
    disk().async([weak, url = *url, picture, miss] {
        // At most two probes: the picture, then the miss.
        std::optional<Decoded> outcome;
        // A readable picture file hides the miss file. If its bytes cannot be decoded, the outcome
        // stays Undecodable, apply refuses it and the address is fetched.
        if (Result<std::string> bytes = readFile(picture); bytes) {
            if (const auto date = modificationDate(picture)) {
                Decoded decoded;
                decoded.date = *date;
                if (auto image = decodePicture(*bytes)) {
                    decoded.kind = Decoded::Kind::Picture;
                    decoded.image = std::move(*image);
                }
                outcome = std::move(decoded);
            }
        } else if (const auto date = modificationDate(miss)) {
            outcome = Decoded{Decoded::Kind::NoPicture, QImage(), *date};
        }
        runOnMain([weak, url, outcome = std::move(outcome)] {
            auto self = weak.lock();
            if (!self || !*self) return;
            AvatarStore &store = **self;
            // The order matters: apply records the outcome first, and isFresh then judges that
            // record. A picture 8 days old is 691200 seconds old, over the 604800 allowed, so it
            // is shown and also queued, with the address still pending.
            if (outcome && store.apply(url, *outcome) && store.isFresh(url)) store.finish(url);
            else store.enqueue(url); // a stale picture shows at once and is fetched again
        });
    });
}

// Puts an outcome into memory and tells listeners, after both maps are up to date. Returns false,
// with nothing changed, for bytes that are no picture. A miss is announced only if it removed a
// picture.
bool AvatarStore::apply(const std::string &url, const Decoded &outcome)
{
    switch (outcome.kind) {
    case Decoded::Kind::Undecodable: return false;
    case Decoded::Kind::Picture:
        m_images.insert(url, outcome.image);
        m_known[url] = Known{Known::Kind::Hit, outcome.date};
        didChange.emit(url);
        return true;
    case Decoded::Kind::NoPicture: {
        const bool removed = m_images.erase(url);
        m_known[url] = Known{Known::Kind::Miss, outcome.date};
        if (removed) didChange.emit(url);
        return true;
    }
    }
    return false;
}

void AvatarStore::enqueue(const std::string &url)
{
    m_queue.push_back(url);
    if (m_queue.size() > maxQueued) {
        // Copied because the erase destroys the element. Finishing the dropped address takes it
        // out of the pending set, so a later request can bring it back.
        const std::string oldest = m_queue.front();
        m_queue.erase(m_queue.begin());
        finish(oldest);
    }
    pump();
}

void AvatarStore::pump()
{
    if (!m_enabled) {
        // Switched off, the store drops all that waits and frees each address for a later request.
        // Fetches already under way are left to land.
        const std::vector<std::string> dropped = std::exchange(m_queue, {});
        for (const std::string &url : dropped) finish(url);
        return;
    }
    while (m_inFlight < maxInFlight && !m_queue.empty()) {
        // Taken from the back, so the newest request is served first, while enqueue drops from the
        // front, where the oldest wait.
        const std::string url = m_queue.back();
        m_queue.pop_back();
        ++m_inFlight;
        fetchOne(url);
    }
}

void AvatarStore::fetchOne(const std::string &url)
{
    std::weak_ptr<AvatarStore *> weak = m_self;
    auto landed = [weak, url](AvatarFetchResult result) {
        auto self = weak.lock();
        if (!self || !*self) return;
        AvatarStore &store = **self;
        // The slot is given back as soon as the fetch lands, before decoding, so slow decoding
        // does not hold up the next download.
        --store.m_inFlight;
        const double date = store.now();
        if (result.kind == AvatarFetchResult::Kind::NoPicture) {
            store.apply(url, Decoded{Decoded::Kind::NoPicture, QImage(), date});
            store.persist(url, std::nullopt);
        } else if (result.kind == AvatarFetchResult::Kind::Failed) {
            Log::app().info("avatar " + url + ": " + result.error);
            // A failure is recorded in memory only. No file is written, so a new process tries the
            // address again, and a stale picture already in memory stays there.
            store.m_known[url] = Known{Known::Kind::Failed, date};
            store.finish(url);
        } else {
            // Decoded off the main thread; the store takes it up when it
            // comes back, or records a failure for bytes that are no picture.
            store.disk().async([weak, url, date, bytes = std::move(result.bytes)]() mutable {
                // The original bytes travel along with the decoded image, because persist writes
                // them to disk as they arrived.
                std::optional<QImage> image = decodePicture(bytes);
                runOnMain([weak, url, date, bytes = std::move(bytes), image = std::move(image)]() mutable {
                    auto self = weak.lock();
                    if (!self || !*self) return;
                    AvatarStore &store = **self;
                    if (image && store.apply(url, Decoded{Decoded::Kind::Picture, std::move(*image), date})) {
                        store.persist(url, std::move(bytes));
                    } else {
                        store.m_known[url] = Known{Known::Kind::Failed, date};
                        store.finish(url);
                    }
                    store.pump();
                });
            });
        }
        store.pump();
    };
    // Without a fetch function each address ends as failed. It still goes through `landed`, which
    // gives the slot back and clears the pending entry.
    if (!m_fetch) {
        runOnMain([landed] { landed(AvatarFetchResult{AvatarFetchResult::Kind::Failed, {}, "no fetch"}); });
        return;
    }
    m_fetch(url, std::move(landed));
}

// Writes a picture, or an empty miss file when there are no bytes. The address is finished only
// after the disk job, so a new request cannot probe the files while they are being replaced.
void AvatarStore::persist(const std::string &url, std::optional<std::string> bytes)
{
    if (!m_directory) {
        finish(url);
        return;
    }
    std::weak_ptr<AvatarStore *> weak = m_self;
    disk().async([weak, url, folder = *m_directory, picture = cachePath(url, false), miss = cachePath(url, true),
                  bytes = std::move(bytes)] {
        // Disk errors leave the outcome in memory only.
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const AtomicWriteOptions privately{0600, true, true};
        if (bytes) {
            // The opposite file goes only once the new one is written, so a failed write keeps the
            // old outcome. A leftover picture has to go after a miss, because request would find
            // it first.
            if (Result<void> written = writeFileAtomically(picture, *bytes, privately); written) ::unlink(miss.c_str());
        } else if (Result<void> written = writeFileAtomically(miss, "", privately); written) {
            ::unlink(picture.c_str());
        }
        runOnMain([weak, url] {
            if (auto self = weak.lock(); self && *self) (*self)->finish(url);
        });
    });
}

void AvatarStore::finish(const std::string &url) { m_pending.erase(url); }

void AvatarStore::pruneCache()
{
    const double cutoff = now() - pruneAge;
    // The job carries only the folder and the cutoff, not the store, so it may outlive the store.
    // The caller must have checked that `m_directory` is set.
    disk().async([folder = *m_directory, cutoff] {
        std::error_code error;
        // With the error code form, a missing or unreadable folder ends the loop instead of
        // throwing.
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
            // Only the store's own names: nothing else in the folder is ever
            // deleted, whatever its age.
            const std::string name = entry->path().filename().string();
            if (!isCacheFileName(name)) continue;
            const std::string path = entry->path().string();
            const auto date = modificationDate(path);
            if (date && *date < cutoff) ::unlink(path.c_str());
        }
    });
}

// Does nothing when the value is the same as before. Switching off lets pump empty the queue;
// switching on fetches nothing by itself. The empty value sent to listeners names no single
// address, as the change concerns them all.
void AvatarStore::enabledChanged()
{
    const bool enabled = m_isEnabled ? m_isEnabled() : true;
    if (!storeIfChanged(m_enabled, enabled)) return;
    if (!enabled) pump();
    didChange.emit(std::nullopt);
}

AvatarFetch AvatarStore::networkFetch(std::string trustedCertificatesPEM, int timeoutMilliseconds)
{
    std::optional<QSslConfiguration> trusting;
    if (!trustedCertificatesPEM.empty()) {
        // The extra authorities are added to the default ones, in a configuration set only on
        // these requests, so other connections of the process keep the default.
        trusting = QSslConfiguration::defaultConfiguration();
        trusting->addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(trustedCertificatesPEM), QSsl::Pem));
    }
    return [trusting, timeoutMilliseconds](const std::string &url, std::function<void(AvatarFetchResult)> done) {
        const QUrl address(QString::fromStdString(url));
        if (address.scheme() != QLatin1String("https")) {
            runOnMain([done] { done(AvatarFetchResult{AvatarFetchResult::Kind::Failed, {}, "not an https address"}); });
            return;
        }
        // One manager for the process, without cookies or a cache of its own.
        static QNetworkAccessManager *manager = new QNetworkAccessManager();
        QNetworkRequest request(address);
        if (trusting) request.setSslConfiguration(*trusting);
        request.setTransferTimeout(timeoutMilliseconds);
        request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // Redirects are followed, but not from https to plain http, so the scheme check above
        // holds for the later steps too.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = manager->get(request);
        auto body = std::make_shared<std::string>();
        auto tooLarge = std::make_shared<bool>(false);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, tooLarge] {
            const QByteArray chunk = reply->readAll();
            // Tested before the chunk is added, so the body does not grow past the limit even if
            // the server sends more. The abort makes the reply finish, and the handler below then
            // reports the failure.
            if (body->size() + size_t(chunk.size()) > maxBodyBytes) {
                *tooLarge = true;
                reply->abort();
                return;
            }
            body->append(chunk.constData(), size_t(chunk.size()));
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body, tooLarge, done] {
            // The reply is still emitting this signal, so it is deleted later, from the event
            // loop.
            reply->deleteLater();
            AvatarFetchResult result;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // Must be tested first: an aborted reply may already carry status 200. Next comes a
            // reply without any HTTP status, such as a failed connection, whose own error text is
            // passed on.
            if (*tooLarge) {
                result.error = "the picture is larger than 1 MiB";
            } else if (!status.isValid()) {
                result.error = reply->errorString().toStdString();
            } else if (status.toInt() == 200 && reply->error() == QNetworkReply::NoError) {
                // Takes what arrived after the last readyRead, under the same limit, so the end of
                // the picture is not lost.
                const QByteArray rest = reply->readAll();
                if (body->size() + size_t(rest.size()) > maxBodyBytes) {
                    result.error = "the picture is larger than 1 MiB";
                } else {
                    body->append(rest.constData(), size_t(rest.size()));
                    result.kind = AvatarFetchResult::Kind::Picture;
                    result.bytes = std::move(*body);
                }
            } else if (status.toInt() == 404) {
                // Only 404 means that there is no picture, which is remembered for a day and on
                // disk. Other statuses count as failures and are soon tried again.
                result.kind = AvatarFetchResult::Kind::NoPicture;
            } else {
                result.error = "bad server response " + std::to_string(status.toInt());
            }
            done(std::move(result));
        });
    };
}

} // namespace tamb
