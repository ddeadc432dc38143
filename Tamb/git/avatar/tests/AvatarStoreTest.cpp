// The avatar store: the URL of an address, the queue (4 in flight, newest
// first, 64 waiting), outcomes and their lifetimes, the disk cache and its
// prune, switching avatars off, the services setting, and the network
// fetch against a local HTTPS server (200, 404, 500, slow, oversized,
// plain http and an untrusted certificate refused).

#include "git/avatar/AvatarStore.h"

#include "git/avatar/tests/AvatarTestSupport.h"
#include "git/avatar/tests/LocalAvatarServer.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <sys/time.h>

#include "foundation/AtomicFile.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

// Drives the avatar store from the outside through its public calls and checks what it asks for,
// remembers, writes to disk and announces. Most tests go through StoreHarness, which joins a store
// to a clock set by hand, a temporary folder and ScriptedFetch, where a fetch stays open until the
// test answers it. With no cache folder a request reaches the fetch before it returns; with one, a
// disk lookup comes first and the test has to run the event loop until it is done. The network
// fetch is tested alone against a local server, and the last test joins it to a store.
TAMB_TEST_APPLICATION(QCoreApplication)

namespace tamb {
namespace {

using tamb::testing::runUntil;

std::string pngBytes(QColor colour = Qt::red) { return tamb::testing::avatarPicture(colour); }

// Gives the current time on the scale of Known::date: Unix milliseconds are divided by 1000 and
// then shifted to seconds since 2001-01-01.
double realNow() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000 - kReferenceDateUnixOffset; }

// Ages a file so that the store takes it for an old cache entry. It returns void because ASSERT_EQ
// leaves the function by a plain return; a failure here marks the test failed but does not stop
// the caller.
void setModificationDate(const std::string &path, double secondsSinceReferenceDate)
{
    struct timeval times[2];
    const double unix = secondsSinceReferenceDate + kReferenceDateUnixOffset;
    // Access and modification time get the same whole second. The cast drops the fraction, which
    // does not matter against lifetimes of days.
    times[0].tv_sec = times[1].tv_sec = time_t(unix);
    times[0].tv_usec = times[1].tv_usec = 0;
    ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

// A fetch the test answers by hand: every call is recorded in order.
struct ScriptedFetch {
    // One open fetch. Until `done` is called the store counts it as in flight, so holding calls
    // back is how a test fills the four slots.
    struct Call {
        std::string url;
        std::function<void(AvatarFetchResult)> done;
    };
    std::vector<Call> calls;
    AvatarFetch fetch()
    {
        // The function keeps a pointer to this object, so a ScriptedFetch must stay where it is
        // and outlive the store that was given its fetch.
        return [this](const std::string &url, std::function<void(AvatarFetchResult)> done) { calls.push_back({url, std::move(done)}); };
    }
    std::vector<std::string> urls() const
    {
        std::vector<std::string> out;
        for (const Call &call : calls) out.push_back(call.url);
        return out;
    }
    // Ends the fetch at `index`, counted over all calls since the harness was made, not per URL or
    // per store. The store's reaction starts inside this call, so a waiting URL may already have
    // been added to `calls` when it returns. An index not yet recorded throws.
    void answer(size_t index, AvatarFetchResult::Kind kind, std::string bytes = {})
    {
        calls.at(index).done(AvatarFetchResult{kind, std::move(bytes), kind == AvatarFetchResult::Kind::Failed ? "failed" : ""});
    }
};

// The order of the members matters. They are destroyed from the last to the first, so the
// connection goes before the store, and the store before the flag, fetch, clock and folder that it
// reaches by pointer or path.
struct StoreHarness {
    QTemporaryDir folder;
    ManualClock clock;
    ScriptedFetch fetch;
    bool enabled = true;
    std::vector<std::optional<std::string>> changes;
    std::unique_ptr<AvatarStore> store;
    Connection watching;

    // The clock starts at real time because cache files get their dates from the file system. On
    // another time scale a file just written could look expired, or an old one fresh.
    explicit StoreHarness(bool withDirectory = true) { clock.setWallTime(realNow()); make(withDirectory); }
    // May be called again to replace the store, as after a restart: the new one has empty memory
    // but the same folder and clock. `changes` and `fetch.calls` are kept, so counts run on.
    void make(bool withDirectory = true)
    {
        AvatarStore::Options options;
        if (withDirectory) options.directory = folder.path().toStdString() + "/Avatars";
        // Read when the store asks, not copied, so a test can flip `enabled` later and then call
        // enabledChanged().
        options.isEnabled = [this] { return enabled; };
        options.fetch = fetch.fetch();
        options.clock = &clock;
        // Drops the connection to the old store's signal while that store still exists; the
        // assignment on the next line destroys it.
        watching = Connection();
        store = std::make_unique<AvatarStore>(std::move(options));
        watching = store->didChange.connect([this](const std::optional<std::string> &source) { changes.push_back(source); });
    }
    // Dereferences without a check, so the address must not be blank, since a blank one has no
    // URL.
    std::string url(const std::string &email) { return *store->avatarURL(email); }
    // Requests and waits for the disk lookup to hand the URL on.
    void requestAndSettle(const std::string &email, size_t expectedCalls)
    {
        // The wait ends in one of two ways: the total number of fetches reaches `expectedCalls`,
        // or the URL is no longer pending because the disk answered it. Both count as success, so
        // a test that needs the fetch has to check the number of calls itself.
        store->request(email);
        ASSERT_TRUE(runUntil([&] { return fetch.calls.size() >= expectedCalls || !store->isPending(url(email)); }));
    }
};

std::string gravatar(const std::string &normalised)
{
    return "https://gravatar.com/avatar/" + AvatarStore::sha256Hex(normalised) + "?s=64&d=404";
}

TEST(AvatarStore, AnAddressGivesTheCodeHostsPictureOrTheHashServicesOne)
{
    const std::string login40(40, 'a');
    // The rows walk through the choice of service. "12345+ada" has a numeric id and gives the
    // numeric picture, plain "ada" the login picture. An id of 0, a login of 40 characters, "_"
    // and a letter outside ASCII all fail the rules for ids and logins and fall back to the hash
    // of the whole address.
    const std::vector<std::pair<std::string, std::optional<std::string>>> rows{
        {"  Ada@Example.COM \n", gravatar("ada@example.com")},
        {"ada@example.com", gravatar("ada@example.com")},
        {"noreply@github.com", "https://github.com/web-flow.png?size=64"},
        {"12345+ada@users.noreply.github.com", "https://avatars.githubusercontent.com/u/12345?s=64"},
        {"ada@users.noreply.github.com", "https://github.com/ada.png?size=64"},
        {"0+ada@users.noreply.github.com", gravatar("0+ada@users.noreply.github.com")},
        {login40 + "@users.noreply.github.com", gravatar(login40 + "@users.noreply.github.com")},
        {"ada_l@users.noreply.github.com", gravatar("ada_l@users.noreply.github.com")},
        {"\xC3\xA9mile@users.noreply.github.com", gravatar("\xC3\xA9mile@users.noreply.github.com")},
        {"18446744073709551616+ada@users.noreply.github.com", "https://github.com/18446744073709551616+ada.png?size=64"},
        {"   \n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[email, url] : rows) {
        if (email.starts_with("18446744073709551616")) {
            // Too large for 64 bits, and "+" is no login character.
            EXPECT_EQ(AvatarStore::makeAvatarURL(email), gravatar(email)) << email;
            continue;
        }
        EXPECT_EQ(AvatarStore::makeAvatarURL(email), url) << email;
    }
    // The standard SHA-256 example. It also pins the lower-case hex form, which isCacheFileName
    // requires of cache names.
    EXPECT_EQ(AvatarStore::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A login of 39 characters is still a login.
    EXPECT_EQ(AvatarStore::loginAvatarURL(std::string(39, 'a')), "https://github.com/" + std::string(39, 'a') + ".png?size=64");
    EXPECT_FALSE(AvatarStore::loginAvatarURL(""));
}

TEST(AvatarStore, FourFetchesRunAtOnceNewestFirstAndTheSixtyFifthWaitingPushesOutTheOldest)
{
    StoreHarness harness(false);
    AvatarStore &store = *harness.store;
    // Without a folder there is no disk lookup, so these four requests take all the slots at once
    // and the checks below need no waiting.
    for (int i = 0; i < 4; ++i) store.request("busy" + std::to_string(i) + "@example.com");
    EXPECT_EQ(store.inFlight(), 4);
    EXPECT_EQ(harness.fetch.calls.size(), 4u);
    // The queue is now a, b, c with the oldest in front. New URLs join at the back, and the next
    // fetch is taken from there too.
    for (const char *name : {"a", "b", "c"}) store.request(std::string(name) + "@example.com");
    EXPECT_EQ(store.queue().size(), 3u);
    EXPECT_EQ(harness.fetch.calls.size(), 4u) << "a fifth request waits";
    // One fetch ends: the newest waiting URL goes next.
    harness.fetch.answer(0, AvatarFetchResult::Kind::NoPicture);
    ASSERT_EQ(harness.fetch.calls.size(), 5u);
    // Index 4 is the fifth call, started by the answer to the first. It took c, so a and b are
    // left waiting.
    EXPECT_EQ(harness.fetch.calls[4].url, harness.url("c@example.com"));
    // Fill the queue to 64, then one more: the oldest leaves it and pending.
    const std::string oldest = harness.url("a@example.com");
    ASSERT_EQ(store.queue().front(), oldest);
    // Starts from two waiting URLs, so 62 more bring the queue to 64 without pushing anything out.
    for (int i = 0; store.queue().size() < 64; ++i) store.request("fill" + std::to_string(i) + "@example.com");
    EXPECT_TRUE(store.isPending(oldest));
    store.request("last@example.com");
    EXPECT_EQ(store.queue().size(), 64u);
    // The URL pushed out has to leave the pending set as well, since a pending URL blocks any
    // later request for it.
    EXPECT_FALSE(store.isPending(oldest));
    EXPECT_NE(std::find(store.queue().begin(), store.queue().end(), harness.url("b@example.com")), store.queue().end());
    // A request while its URL is pending does nothing more.
    store.request("last@example.com");
    EXPECT_EQ(store.queue().size(), 64u);
}

TEST(AvatarStore, OutcomesLastTheirLifetimesAndAFailureIsTriedAgainAfterFiveMinutes)
{
    StoreHarness harness(false);
    AvatarStore &store = *harness.store;
    const std::string url = harness.url("ada@example.com");
    store.request("ada@example.com");
    // No waiting here: a failure has no picture to decode and is settled within the call.
    harness.fetch.answer(0, AvatarFetchResult::Kind::Failed);
    EXPECT_EQ(store.known(url)->kind, AvatarStore::Known::Kind::Failed);
    EXPECT_FALSE(store.isPending(url));
    // The limit itself still counts as fresh, because isExpired compares with ">": an age of 300
    // is not over 300, while 301 is.
    harness.clock.advance(std::chrono::seconds(300));
    store.request("ada@example.com");
    EXPECT_EQ(harness.fetch.calls.size(), 1u) << "within 300 s nothing is fetched again";
    harness.clock.advance(std::chrono::seconds(1));
    store.request("ada@example.com");
    ASSERT_EQ(harness.fetch.calls.size(), 2u) << "after 301 s it is";
    // Bytes that are no picture are a failure too.
    harness.fetch.answer(1, AvatarFetchResult::Kind::Picture, "not a picture");
    // Decoding runs on the store's own queue, so this outcome, unlike the failure above, comes
    // back through the event loop.
    ASSERT_TRUE(runUntil([&] { return !store.isPending(url); }));
    EXPECT_EQ(store.known(url)->kind, AvatarStore::Known::Kind::Failed);
    EXPECT_EQ(store.image(url), nullptr);
    // Seven days are 7 * 86400 = 604800 seconds.
    EXPECT_EQ(AvatarStore::Known::lifetime(AvatarStore::Known::Kind::Hit), 604800);
    EXPECT_EQ(AvatarStore::Known::lifetime(AvatarStore::Known::Kind::Miss), 86400);
}

TEST(AvatarStore, APictureIsKeptOnDiskPrivatelyAndAMissReplacesIt)
{
    StoreHarness harness;
    AvatarStore &store = *harness.store;
    const std::string url = harness.url("ada@example.com");
    harness.requestAndSettle("ada@example.com", 1);
    ASSERT_EQ(harness.fetch.calls.size(), 1u);
    harness.fetch.answer(0, AvatarFetchResult::Kind::Picture, pngBytes());
    ASSERT_TRUE(runUntil([&] { return !store.isPending(url); }));
    ASSERT_NE(store.image(url), nullptr);
    EXPECT_EQ(store.image(url)->pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(harness.changes, (std::vector<std::optional<std::string>>{url}));
    struct stat info {};
    ASSERT_EQ(::stat(store.cachePath(url, false).c_str(), &info), 0);
    // The mask strips the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(store.cachePath(url, false)).value(), pngBytes());
    // Expired: the service now answers 404, which takes the picture away.
    harness.clock.advance(std::chrono::seconds(604801));
    harness.requestAndSettle("ada@example.com", 2);
    ASSERT_EQ(harness.fetch.calls.size(), 2u) << "an expired hit is fetched again";
    // Counted after the new request and before its answer, so that only the notice caused by the
    // 404 is measured.
    const size_t before = harness.changes.size();
    harness.fetch.answer(1, AvatarFetchResult::Kind::NoPicture);
    ASSERT_TRUE(runUntil([&] { return !store.isPending(url); }));
    EXPECT_EQ(store.image(url), nullptr);
    EXPECT_EQ(store.known(url)->kind, AvatarStore::Known::Kind::Miss);
    EXPECT_EQ(harness.changes.size(), before + 1) << "the picture that went is announced";
    // A URL has a picture file or a miss file, not both. The miss file is empty: its name and date
    // say all there is to say.
    EXPECT_FALSE(std::filesystem::exists(store.cachePath(url, false)));
    ASSERT_TRUE(std::filesystem::exists(store.cachePath(url, true)));
    EXPECT_EQ(std::filesystem::file_size(store.cachePath(url, true)), 0u);
    // A miss for a URL with no picture in memory announces nothing.
    const std::string other = harness.url("bob@example.com");
    harness.requestAndSettle("bob@example.com", 3);
    harness.fetch.answer(2, AvatarFetchResult::Kind::NoPicture);
    ASSERT_TRUE(runUntil([&] { return !store.isPending(other); }));
    EXPECT_EQ(harness.changes.size(), before + 1);
}

TEST(AvatarStore, AnOldCachedPictureShowsAtOnceAndIsFetchedAgainAndAMonthOldFileIsPruned)
{
    StoreHarness harness;
    const std::string folder = harness.folder.path().toStdString() + "/Avatars";
    std::filesystem::create_directories(folder);
    const std::string url = *AvatarStore::makeAvatarURL("ada@example.com");
    // The key is the hash of the avatar URL, not of the e-mail address, so the URL has to be made
    // first.
    const std::string picture = folder + "/" + AvatarStore::sha256Hex(url) + ".img";
    ASSERT_TRUE(writeFileAtomically(picture, pngBytes(Qt::blue)));
    // Eight days lie between two limits: past the 7 days of a hit, so the picture is fetched
    // again, but short of the 30 days after which a file is pruned.
    setModificationDate(picture, realNow() - 8 * 86400);
    // Any 64 lower-case hex digits form a valid key, so the prune takes this for a file of its
    // own. "notes.txt" gets the same age and differs only in its name.
    const std::string stale = folder + "/" + std::string(64, 'a') + ".miss";
    const std::string foreign = folder + "/notes.txt";
    ASSERT_TRUE(writeFileAtomically(stale, ""));
    ASSERT_TRUE(writeFileAtomically(foreign, "mine"));
    setModificationDate(stale, realNow() - 31 * 86400);
    setModificationDate(foreign, realNow() - 31 * 86400);
    // A new store over the prepared folder. Its memory is empty, so the blue picture below can
    // come only from disk.
    harness.make();
    AvatarStore &store = *harness.store;
    store.request("ada@example.com");
    ASSERT_TRUE(runUntil([&] { return harness.fetch.calls.size() == 1; }));
    // When the fetch starts, the old picture must already be in memory. Asking first and loading
    // later would leave a gap with nothing to show.
    ASSERT_NE(store.image(url), nullptr) << "the cached picture shows while it is fetched again";
    EXPECT_EQ(store.image(url)->pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(store.isPending(url));
    // The prune works on the disk queue, so its effect has to be waited for.
    ASSERT_TRUE(runUntil([&] { return !std::filesystem::exists(stale); }));
    EXPECT_TRUE(std::filesystem::exists(foreign)) << "the prune deletes only the store's own names";
    EXPECT_TRUE(std::filesystem::exists(picture));
    // A fresh cached picture needs no fetch.
    const std::string fresh = *AvatarStore::makeAvatarURL("bob@example.com");
    // Written behind the store's back with the present date. The harness clock has stood still
    // since it was made, so the file may even be slightly newer than "now"; a negative age is not
    // expired either.
    ASSERT_TRUE(writeFileAtomically(folder + "/" + AvatarStore::sha256Hex(fresh) + ".img", pngBytes()));
    store.request("bob@example.com");
    ASSERT_TRUE(runUntil([&] { return !store.isPending(fresh); }));
    EXPECT_EQ(harness.fetch.calls.size(), 1u);
    EXPECT_NE(store.image(fresh), nullptr);
    EXPECT_TRUE(AvatarStore::isCacheFileName(std::string(64, 'f') + ".img"));
    EXPECT_FALSE(AvatarStore::isCacheFileName(std::string(64, 'F') + ".img"));
    EXPECT_FALSE(AvatarStore::isCacheFileName(std::string(63, 'f') + ".miss"));
}

TEST(AvatarStore, SwitchingAvatarsOffEmptiesTheQueueAndTellsOnceWithoutASource)
{
    StoreHarness harness(false);
    AvatarStore &store = *harness.store;
    for (int i = 0; i < 6; ++i) store.request("p" + std::to_string(i) + "@example.com");
    // Six requests less four in flight leave p4 and p5 waiting, with p4 in front.
    ASSERT_EQ(store.queue().size(), 2u);
    const std::string waiting = store.queue().front();
    harness.enabled = false;
    // Flipping the flag changes nothing by itself; the store acts on it when told to ask again.
    store.enabledChanged();
    EXPECT_TRUE(store.queue().empty());
    EXPECT_FALSE(store.isPending(waiting));
    EXPECT_EQ(store.inFlight(), 4) << "running fetches finish";
    EXPECT_EQ(harness.changes, (std::vector<std::optional<std::string>>{std::nullopt}));
    // While avatars are off a request is dropped completely: it is neither fetched nor marked as
    // pending.
    store.request("new@example.com");
    EXPECT_EQ(harness.fetch.calls.size(), 4u);
    EXPECT_FALSE(store.isPending(harness.url("new@example.com")));
    store.enabledChanged();
    EXPECT_EQ(harness.changes.size(), 1u) << "no change, no notice";
}

// The local HTTPS server answering by path: /ok a picture, /missing 404,
// /broken 500, /big more than 1 MiB, /slow never.
tamb::testing::LocalAvatarServer::Reply answerByPath(const std::string &path)
{
    // A path not listed gets the default reply. The body for /big is 1024 * 1024 + 10 = 1048586
    // bytes, ten over the limit.
    tamb::testing::LocalAvatarServer::Reply reply;
    if (path == "/ok") reply.body = pngBytes();
    else if (path == "/missing") reply.status = 404;
    else if (path == "/broken") reply.status = 500;
    else if (path == "/big") reply.body = std::string(AvatarStore::maxBodyBytes + 10, 'x');
    else if (path == "/slow") reply.never = true;
    return reply;
}

TEST(AvatarStore, TheNetworkFetchReadsStatusesRefusesPlainHttpAndLargeBodies)
{
    tamb::testing::LocalAvatarServer server(answerByPath);
    ASSERT_GT(server.port(), 0);
    const std::string trusted = tamb::testing::LocalAvatarServer::certificatePEM();
    // Without the certificate every fetch would fail, and the checks that expect a failure would
    // pass for the wrong reason.
    ASSERT_FALSE(trusted.empty());
    const AvatarFetch fetch = AvatarStore::networkFetch(trusted);
    // Turns the callback into a returned value. The wait of 20 s must stay longer than the fetch's
    // own 15 s timeout, because `done` writes into the local `result`. A fetch that reports
    // nothing would also come out as Failed, the default kind; the check on runUntil tells the two
    // apart.
    const auto run = [&](const AvatarFetch &using_, const std::string &url) {
        std::optional<AvatarFetchResult> result;
        using_(url, [&](AvatarFetchResult got) { result = std::move(got); });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }, std::chrono::seconds(20))) << url;
        return result.value_or(AvatarFetchResult{});
    };
    using Kind = AvatarFetchResult::Kind;
    const AvatarFetchResult ok = run(fetch, server.url("/ok"));
    EXPECT_EQ(ok.kind, Kind::Picture) << ok.error;
    EXPECT_EQ(ok.bytes, pngBytes());
    EXPECT_EQ(run(fetch, server.url("/missing")).kind, Kind::NoPicture);
    EXPECT_EQ(run(fetch, server.url("/broken")).kind, Kind::Failed);
    EXPECT_EQ(run(fetch, server.url("/big")).kind, Kind::Failed);
    // A timeout of 300 ms keeps the test short; the default would hold it up for 15 s.
    EXPECT_EQ(run(AvatarStore::networkFetch(trusted, 300), server.url("/slow")).kind, Kind::Failed) << "a server that never answers times out";
    // Plain http is never asked, and a server whose certificate is not
    // trusted gives nothing.
    const size_t asked = server.paths().size();
    EXPECT_EQ(run(fetch, "http://" + server.host() + "/ok").kind, Kind::Failed);
    EXPECT_EQ(server.paths().size(), asked);
    // (Another server: the manager may resume the trusted session of this one.)
    tamb::testing::LocalAvatarServer untrusted(answerByPath);
    // Called without a certificate, so only the system's authorities count and the local server's
    // is not among them.
    EXPECT_EQ(run(AvatarStore::networkFetch(), untrusted.url("/ok")).kind, Kind::Failed);
    EXPECT_TRUE(untrusted.paths().empty()) << "the handshake fails before a request is sent";
}

TEST(AvatarStore, TheServicesSettingNamesHostsAndTrustedAuthorities)
{
    const AvatarServiceSettings none = AvatarServiceSettings::read(nullptr);
    EXPECT_EQ(none.hosts.hashHost, "gravatar.com");
    EXPECT_TRUE(none.trustedCertificatesPEM.empty());
    JSONValue::Object setting;
    setting["hashHost"] = JSONValue("127.0.0.1:8443");
    setting["webHost"] = JSONValue("evil.example/path?x=");
    setting["avatarHost"] = JSONValue("user@host");
    setting["noReplyDomain"] = JSONValue("users.noreply.example");
    setting["certificateFile"] = JSONValue(tamb::testing::LocalAvatarServer::certificatePath());
    const JSONValue value{std::move(setting)};
    const AvatarServiceSettings read = AvatarServiceSettings::read(&value);
    EXPECT_EQ(read.hosts.hashHost, "127.0.0.1:8443");
    EXPECT_EQ(read.hosts.webHost, "github.com") << "a host with a path is ignored";
    EXPECT_EQ(read.hosts.avatarHost, "avatars.githubusercontent.com") << "a host with a user is ignored";
    EXPECT_EQ(read.hosts.noReplyDomain, "users.noreply.example");
    EXPECT_EQ(read.trustedCertificatesPEM, tamb::testing::LocalAvatarServer::certificatePEM());
    // The changed host keeps its port, the scheme stays https, and the address is still put in
    // lower case before it is hashed.
    EXPECT_EQ(AvatarStore::makeAvatarURL("Ada@Example.com", read.hosts),
              "https://127.0.0.1:8443/avatar/" + AvatarStore::sha256Hex("ada@example.com") + "?s=64&d=404");
    // A file that holds no certificate, or is no file, trusts nothing.
    JSONValue::Object folder;
    // A path that exists but is a folder, so there is nothing to read as a certificate.
    folder["certificateFile"] = JSONValue(std::string("/"));
    const JSONValue notAFile{std::move(folder)};
    EXPECT_TRUE(AvatarServiceSettings::read(&notAFile).trustedCertificatesPEM.empty());
}

TEST(AvatarStore, AStoreFetchingFromALocalServerShowsThePictureAndSettlesEveryOutcome)
{
    tamb::testing::LocalAvatarServer server(answerByPath);
    QTemporaryDir folder;
    AvatarStore::Options options;
    options.directory = folder.path().toStdString() + "/Avatars";
    AvatarHosts hosts;
    // The fixed hosts stay in place, so the store makes its usual URLs; the fetch below sends each
    // one to the local server instead.
    options.hosts = hosts;
    // Every address maps to a path of the local server.
    const AvatarFetch network = AvatarStore::networkFetch(tamb::testing::LocalAvatarServer::certificatePEM());
    // Declared before the store because the fetch refers to it, and filled before the first
    // request because `at` throws for a URL it does not know.
    std::map<std::string, std::string> route;
    options.fetch = [&](const std::string &url, std::function<void(AvatarFetchResult)> done) { network(route.at(url), std::move(done)); };
    AvatarStore store(std::move(options));
    const std::map<std::string, std::string> paths{{"ok@example.com", "/ok"}, {"missing@example.com", "/missing"},
                                                   {"broken@example.com", "/broken"}, {"big@example.com", "/big"}};
    for (const auto &[email, path] : paths) route[*store.avatarURL(email)] = server.url(path);
    for (const auto &[email, path] : paths) store.request(email);
    // A URL stays pending until its outcome is settled, decoding included, so the checks below see
    // final states. Four addresses match the four slots, and none has to wait in the queue.
    ASSERT_TRUE(runUntil([&] {
        return std::none_of(paths.begin(), paths.end(), [&](const auto &row) { return store.isPending(*store.avatarURL(row.first)); });
    }, std::chrono::seconds(30)));
    using K = AvatarStore::Known::Kind;
    EXPECT_EQ(store.known(*store.avatarURL("ok@example.com"))->kind, K::Hit);
    EXPECT_NE(store.image(*store.avatarURL("ok@example.com")), nullptr);
    EXPECT_EQ(store.known(*store.avatarURL("missing@example.com"))->kind, K::Miss);
    EXPECT_EQ(store.known(*store.avatarURL("broken@example.com"))->kind, K::Failed);
    EXPECT_EQ(store.known(*store.avatarURL("big@example.com"))->kind, K::Failed);
    // A failure is remembered in memory alone. Neither file exists, so a later store over this
    // folder would find no trace of it and could ask again.
    EXPECT_FALSE(std::filesystem::exists(store.cachePath(*store.avatarURL("broken@example.com"), false)));
    EXPECT_FALSE(std::filesystem::exists(store.cachePath(*store.avatarURL("broken@example.com"), true)));
}

} // namespace
} // namespace tamb
