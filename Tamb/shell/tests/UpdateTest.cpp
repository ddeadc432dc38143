/*
 * Tests the update path from the bottom up: checking a feed's signature, comparing versions and
 * picking a newer release from the XML, the coordinator's pending-update state, and finally a
 * whole updater fetching over HTTP. Feeds come from one template that varies only in its newest
 * version, and are signed where a test needs that. The end-to-end test runs client and server on
 * one event loop, so it must spin that loop until a condition holds before it checks results. It
 * also passes one coordinator to its updaters, so pending state carries over from step to step.
 */
#include "shell/AppcastUpdater.h"
#include "shell/UpdateCoordinator.h"
#include "shell/tests/SignedFeed.h"
#include "foundation/testing/EventLoop.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace tamb::shell {
namespace {

using tamb::testing::runUntil;

// The result points into a static string that the next call overwrites, so use it at once or copy
// it into a std::string. The older item comes first and gives its version as an element, while the
// newer one gives it as an enclosure attribute, so a reader has to handle both forms and not
// simply take the first item.
const char *appcast(const char *newest)
{
    static std::string text;
    text = std::string(R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel>
  <item><title>Old</title><sparkle:shortVersionString>0.9.0</sparkle:shortVersionString><link>https://example.org/0.9</link></item>
  <item><title>New</title><enclosure url="https://example.org/t.tar" sparkle:shortVersionString=")") +
           newest + R"(" /><link>https://example.org/new</link></item>
</channel></rss>)";
    return text.c_str();
}

TEST(UpdateFeedSignature, OnlyAFeedSignedWithTheBuiltInKeyCounts)
{
    const std::string feed = appcast("2.5");
    const std::string good = signedWith(feed);
    EXPECT_EQ(signedFeed(good, builtInFeedKey()), feed);
    EXPECT_EQ(builtInFeedKey().size(), 32u);

    std::string tampered = good;
    // The replacement has the same length, so the signed length still fits and only the content
    // can give the change away.
    tampered.replace(tampered.find("2.5"), 3, "9.9");
    std::string added = good;
    // Inserting at feed.size() puts the item between the signed text and the signature, leaving
    // the signed bytes themselves unchanged.
    added.insert(feed.size(), "<item><sparkle:shortVersionString>9.0</sparkle:shortVersionString></item>");
    std::string shortened = good;
    // Replaces the 8 characters of the label plus the digits of the old length; the signature
    // itself stays as it was.
    shortened.replace(shortened.find("length: "), 8 + std::to_string(feed.size()).size(), "length: " + std::to_string(feed.size() - 10));
    std::string trailing = good + "<item>late</item>";
    std::string badBase64 = good;
    badBase64.replace(badBase64.find("edSignature: ") + 13, 4, "!!!!");
    struct Row {
        std::string name, text;
    };
    for (const Row &row : {Row{"unsigned", feed}, Row{"tampered", tampered}, Row{"bytes before the signature", added},
                           Row{"a shorter signed length", shortened}, Row{"text after the signature", trailing},
                           Row{"another key", signedWith(feed, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=")},
                           Row{"a broken signature", badBase64}, Row{"empty", ""}})
        EXPECT_FALSE(signedFeed(row.text, builtInFeedKey())) << row.name;
}

TEST(UpdateCoordinator, VersionsReleasesAndTheWaitingUpdate)
{
    struct Row {
        const char *version;
        bool release;
    };
    for (const Row &row : {Row{"0.4.1", false}, Row{"2.0", true}, Row{"", false}, Row{"beta", false}, Row{".3", true}, Row{"1a", false}})
        EXPECT_EQ(UpdateCoordinator::isReleaseVersion(row.version), row.release) << row.version;
    // Parts compare as numbers: 10 is above 9, though plain text order would put "1.10" before
    // "1.9". In the next check a missing part counts as zero.
    EXPECT_LT(compareVersions("1.9", "1.10"), 0);
    EXPECT_EQ(compareVersions("1.0", "1"), 0);
    EXPECT_GT(compareVersions("2", "1.99.99"), 0);

    UpdateCoordinator coordinator;
    EXPECT_EQ(coordinator.checkForUpdatesTitle(), "Check for Updates…");
    EXPECT_FALSE(UpdateCoordinator::shouldShowScheduledUpdate(true));
    EXPECT_TRUE(UpdateCoordinator::shouldShowScheduledUpdate(false));
    coordinator.willHandleShowingUpdate(false, UpdateItem{"1.2", ""});
    EXPECT_EQ(coordinator.checkForUpdatesTitle(), "Update to 1.2…");
    coordinator.didReceiveUserAttention();
    EXPECT_EQ(coordinator.pendingVersion(), std::nullopt);
    // The previous step cleared the pending version, so a new one is set here; otherwise the title
    // check after the session ends would prove nothing.
    coordinator.willHandleShowingUpdate(false, UpdateItem{"1.3", ""});
    coordinator.willFinishUpdateSession();
    EXPECT_EQ(coordinator.checkForUpdatesTitle(), "Check for Updates…");

    EXPECT_FALSE(coordinator.restarting());
    coordinator.updaterWillRelaunch();
    EXPECT_TRUE(coordinator.isRestartingForUpdate());
    EXPECT_TRUE(coordinator.restarting());
}

TEST(UpdateCoordinator, TheFeedNamesANewerReleaseOrNothing)
{
    const std::optional<UpdateItem> newer = newerRelease(appcast("1.4.0"), "1.2");
    ASSERT_TRUE(newer);
    EXPECT_EQ(newer->displayVersion, "1.4.0");
    EXPECT_EQ(newer->infoURL, "https://example.org/new");
    EXPECT_FALSE(newerRelease(appcast("1.2"), "1.2")) << "the same version is not an update";
    EXPECT_FALSE(newerRelease("<rss><channel><item>", "1.0")) << "malformed";
    EXPECT_FALSE(newerRelease("not xml at all", "1.0"));
    const std::string plainLink = std::string(appcast("3.0"));
    std::string unsafe = plainLink;
    // 23 is the length of the link being replaced. Only the new item's page changes, so the
    // release must still be found, but with an empty infoURL.
    unsafe.replace(unsafe.find("https://example.org/new"), 23, "javascript:alert(1)");
    ASSERT_TRUE(newerRelease(unsafe, "1.0"));
    EXPECT_EQ(newerRelease(unsafe, "1.0")->infoURL, "") << "a page that is not https is not offered";

    EXPECT_TRUE(isTrustedUpdateURL("https://tamb.example/appcast.xml"));
    // Plain http is accepted for the loopback host, which the end-to-end test relies on to reach
    // its local server.
    EXPECT_TRUE(isTrustedUpdateURL("http://127.0.0.1:8080/appcast.xml"));
    EXPECT_FALSE(isTrustedUpdateURL("http://tamb.example/appcast.xml"));
    EXPECT_FALSE(isTrustedUpdateURL("file:///etc/passwd"));
}

// Serves one HTTP response body to every request, on the loopback host.
struct FeedServer {
    QTcpServer server;
    // Read when a request is answered, so a test can swap the feed between checks without
    // restarting the server.
    std::string body;
    int requests = 0;
    FeedServer()
    {
        // With no port given the system picks a free one, which url() reads back; listening must
        // therefore start before url() is called.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // One signal may stand for several queued connections, so the loop drains the queue.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    ++requests;
                    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
                                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
                    socket->write(reply.data(), qint64(reply.size()));
                    // Closes only after the pending reply has been written out; the disconnected
                    // signal then frees the socket.
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server.serverPort()) + "/appcast.xml"; }
};

TEST(AppcastUpdater, AScheduledUpdateWaitsWhileTheUserIsBusyAndAskedChecksAlwaysAnswer)
{
    FeedServer feed;
    feed.body = signedWith(appcast("2.5"));
    UpdateCoordinator coordinator;
    AppcastUpdater updater(feed.url(), "2.0", coordinator);
    bool active = true;
    std::vector<std::string> shown, messages;
    updater.applicationIsActive = [&] { return active; };
    updater.present = [&](const UpdateItem &item) { shown.push_back(item.displayVersion); };
    updater.presentMessage = [&](const std::string &text) { messages.push_back(text); };

    updater.scheduledCheck();
    // The count shows that the request arrived, and the updater being ready again shows that the
    // reply was handled. The count alone rises before the client has read anything.
    ASSERT_TRUE(runUntil([&] { return updater.canCheckForUpdates() && feed.requests == 1; }));
    EXPECT_TRUE(shown.empty()) << "not while the user works";
    EXPECT_EQ(coordinator.checkForUpdatesTitle(), "Update to 2.5…");

    // The user is still active here, so this shows that asking overrides the wait that held back
    // the scheduled check.
    updater.checkForUpdates();
    EXPECT_FALSE(updater.canCheckForUpdates()) << "one check at a time";
    ASSERT_TRUE(runUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown, std::vector<std::string>{"2.5"});
    EXPECT_EQ(coordinator.pendingVersion(), std::nullopt) << "the user has seen it";

    active = false;
    updater.scheduledCheck();
    ASSERT_TRUE(runUntil([&] { return shown.size() == 2; })) << "shown at once while the user is elsewhere";

    feed.body = signedWith(appcast("1.0"));
    updater.checkForUpdates();
    ASSERT_TRUE(runUntil([&] { return !messages.empty(); }));
    EXPECT_EQ(messages.back(), "Tamb 2.0 is the newest version.");

    // A feed that does not check offers nothing, asked or scheduled.
    for (std::string body : {std::string(appcast("3.0")), signedWith(appcast("3.0"))}) {
        // Only the signed body is altered, after signing, so the loop covers an unsigned feed and
        // then one whose signature no longer matches its text.
        if (body.find("edSignature") != std::string::npos) body.replace(body.find("3.0"), 3, "3.1");
        feed.body = body;
        const size_t before = shown.size();
        updater.checkForUpdates();
        // One message is left from the earlier check, so a second entry means this check has
        // answered. The resize at the end of the pass restores that starting point.
        ASSERT_TRUE(runUntil([&] { return messages.size() >= 2 && updater.canCheckForUpdates(); }));
        EXPECT_EQ(messages.back(), "Couldn’t check for updates: the update feed is not signed by Tamb.");
        const int requests = feed.requests;
        updater.scheduledCheck();
        // A scheduled check leaves nothing to see when it is refused, so a new request followed by
        // the updater being ready marks its end.
        ASSERT_TRUE(runUntil([&] { return feed.requests > requests && updater.canCheckForUpdates(); }));
        EXPECT_EQ(shown.size(), before);
        EXPECT_EQ(coordinator.pendingVersion(), std::nullopt);
        messages.resize(1);
    }

    AppcastUpdater plain("http://updates.example/appcast.xml", "2.0", coordinator);
    plain.presentMessage = [&](const std::string &text) { messages.push_back(text); };
    plain.checkForUpdates();
    // No event loop runs between the call and this line, so the refusal has to be reported before
    // checkForUpdates returns.
    EXPECT_NE(messages.back().find("not an https address"), std::string::npos) << "an http feed is refused before any request";
}

} // namespace
} // namespace tamb::shell
