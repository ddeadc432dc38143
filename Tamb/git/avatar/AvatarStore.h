#pragma once

#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/LruCache.h"
#include "foundation/Observable.h"

namespace tamb {

class Clock;
class DispatchQueue;
class JSONValue;

// The outside services an avatar URL names. Fixed in the application; a
// store made for tests may name others.
struct AvatarHosts {
    std::string webHost = "github.com";                     // login pictures
    std::string avatarHost = "avatars.githubusercontent.com"; // numeric pictures
    std::string webCommitAddress = "noreply@github.com";
    std::string noReplyDomain = "users.noreply.github.com";
    std::string hashHost = "gravatar.com";                  // the e-mail-hash service
};

// The avatar services as the "avatarServices" setting names them: any of
// "webHost", "avatarHost", "webCommitAddress", "noReplyDomain" and
// "hashHost" over the fixed ones (a host is a host name with an optional
// port, anything else is ignored), and "certificateFile", a PEM file of
// certificate authorities trusted beside the system's for avatar fetches,
// as a self-hosted service needs. Pictures still come over https only.
struct AvatarServiceSettings {
    AvatarHosts hosts;
    std::string trustedCertificatesPEM;
    static AvatarServiceSettings read(const JSONValue *setting);
};

// What a fetch of an avatar URL gave.
struct AvatarFetchResult {
    enum class Kind { Picture, NoPicture, Failed };
    Kind kind = Kind::Failed;
    std::string bytes;  // the body of a picture
    std::string error;  // why a fetch failed
};

// Fetches an avatar URL and calls `done` once, on the main thread.
using AvatarFetch = std::function<void(const std::string &url, std::function<void(AvatarFetchResult)> done)>;

// The pictures of commit authors, found by e-mail address: the code host's
// own picture for its no-reply addresses, else the e-mail-hash service's.
// A picture comes from memory, from a disk cache (one flat folder of
// "<sha256 of the URL>.img" and ".miss" files, written atomically, 0600) or
// from the network (at most 4 fetches at once, newest request first, at
// most 64 waiting). Hits last 7 days, misses a day, failures 5 minutes.
// `didChange` tells of a picture that arrived or went (with its URL) and of
// avatars switched on or off (without one).
//
// Main thread only; disk work and decoding run on a queue of their own and
// come back to the main thread before anything changes.
class AvatarStore final {
public:
    struct Known {
        enum class Kind { Hit, Miss, Failed };
        Kind kind = Kind::Failed;
        double date = 0; // seconds since 2001-01-01
        static double lifetime(Kind kind);
        bool isExpired(double now) const { return now - date > lifetime(kind); }
        friend bool operator==(const Known &, const Known &) = default;
    };

    static constexpr int maxInFlight = 4;
    static constexpr size_t maxQueued = 64;
    static constexpr size_t memoryLimit = 512;
    static constexpr double pruneAge = 2592000; // 30 days
    static constexpr size_t maxBodyBytes = 1024 * 1024;
    // A picture larger than this many pixels is refused before it is decoded.
    static constexpr long long maxPixels = 2048LL * 2048LL;

    struct Options {
        std::optional<std::string> directory; // none: memory only
        std::function<bool()> isEnabled;      // none: always on
        AvatarFetch fetch;                    // none: every fetch fails
        Clock *clock = nullptr;               // null: the system clock
        DispatchQueue *diskQueue = nullptr;   // null: a queue of the store's own
        AvatarHosts hosts;
    };

    explicit AvatarStore(Options options);
    ~AvatarStore();
    AvatarStore(const AvatarStore &) = delete;
    AvatarStore &operator=(const AvatarStore &) = delete;

    // The application's store: "Avatars" in the user's cache folder, on
    // while "showAvatars" says so; off, and without a disk cache, under the
    // isolated defaults of tests. Made on first use.
    static AvatarStore &shared();

    // The avatar URL of an address, remembered per address text as given;
    // none for a blank address.
    std::optional<std::string> avatarURL(const std::string &email);
    static std::optional<std::string> makeAvatarURL(std::string_view email, const AvatarHosts &hosts = {});
    // "https://<web host>/<login>.png?size=64" for a login of 1 to 39 ASCII
    // letters, digits and "-"; none otherwise.
    static std::optional<std::string> loginAvatarURL(std::string_view login, const AvatarHosts &hosts = {});
    static std::string sha256Hex(std::string_view text);

    // Makes sure the address's picture is in memory or on its way.
    void request(const std::string &email);

    bool enabled() const { return m_enabled; }
    // The decoded picture of an avatar URL, while memory holds it.
    const QImage *image(const std::string &url);
    // The source URL, or none when avatars were switched on or off.
    Signal<std::optional<std::string>> didChange;

    // Asks `isEnabled` again; the application calls it on every change of
    // the defaults.
    void enabledChanged();

    // The network fetch of the application: a plain GET over https (a 200
    // gives the body, a 404 no picture, anything else fails), 15 s to
    // answer, a body of at most 1 MiB, no redirect to anything less safe.
    // `trustedCertificatesPEM` names authorities trusted beside the
    // system's.
    static constexpr int fetchTimeoutMilliseconds = 15000;
    static AvatarFetch networkFetch(std::string trustedCertificatesPEM = {}, int timeoutMilliseconds = fetchTimeoutMilliseconds);

    // --- State, for tests ---
    std::optional<Known> known(const std::string &url) const;
    bool isPending(const std::string &url) const { return m_pending.count(url) > 0; }
    const std::vector<std::string> &queue() const { return m_queue; }
    int inFlight() const { return m_inFlight; }
    const std::optional<std::string> &directory() const { return m_directory; }
    // The cache file of a URL: "<key>.img" or "<key>.miss".
    std::string cachePath(const std::string &url, bool miss) const;
    // Whether `name` is one of the store's cache file names.
    static bool isCacheFileName(std::string_view name);

private:
    struct Decoded;
    double now() const;
    bool isFresh(const std::string &url);
    bool apply(const std::string &url, const Decoded &outcome);
    void enqueue(const std::string &url);
    void pump();
    void fetchOne(const std::string &url);
    void persist(const std::string &url, std::optional<std::string> bytes);
    void finish(const std::string &url);
    void pruneCache();
    DispatchQueue &disk();

    std::optional<std::string> m_directory;
    std::function<bool()> m_isEnabled;
    AvatarFetch m_fetch;
    Clock *m_clock;
    DispatchQueue *m_diskQueue;
    std::unique_ptr<DispatchQueue> m_ownQueue;
    AvatarHosts m_hosts;
    bool m_enabled = true;
    LruCache<std::string, QImage> m_images{memoryLimit};
    std::unordered_map<std::string, Known> m_known;
    std::set<std::string> m_pending;
    std::vector<std::string> m_queue;
    int m_inFlight = 0;
    std::unordered_map<std::string, std::string> m_sources;
    std::shared_ptr<AvatarStore *> m_self; // work coming back finds the store through it
    Connection m_defaultsObserver;
};

} // namespace tamb
