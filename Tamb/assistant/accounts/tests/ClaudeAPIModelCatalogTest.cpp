#include "assistant/accounts/ClaudeAPIModelCatalog.h"

#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <map>

namespace tamb {
namespace {

using Catalog = ClaudeAPIModelCatalog;

// The Messages API on the loopback: each path its status and body (a 3xx
// body is where it points); it remembers every request's path and key.
class APIHost {
public:
    APIHost()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()); }
    void serve(const std::string &path, int status, std::string body) { m_routes[path] = {status, std::move(body)}; }
    std::vector<std::string> paths, keys;

private:
    void answer(QTcpSocket *socket)
    {
        QByteArray &pending = m_pending[socket];
        pending += socket->readAll();
        if (!pending.contains("\r\n\r\n")) return;
        const QList<QByteArray> lines = pending.left(pending.indexOf("\r\n\r\n")).split('\n');
        const QList<QByteArray> words = lines.front().split(' ');
        const std::string path = words.size() > 1 ? words[1].toStdString() : std::string();
        std::string key;
        for (const QByteArray &line : lines)
            if (line.toLower().startsWith("x-api-key:")) key = line.mid(10).trimmed().toStdString();
        m_pending.erase(socket);
        paths.push_back(path);
        keys.push_back(key);
        auto [status, body] = m_routes.count(path) ? m_routes[path] : std::pair<int, std::string>{404, "missing"};
        const std::string location = status >= 301 && status <= 308 ? "Location: " + body + "\r\n" : std::string();
        const std::string response = "HTTP/1.1 " + std::to_string(status) + " X\r\n" + location + "Content-Length: " +
                                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        socket->write(response.data(), qint64(response.size()));
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::map<std::string, std::pair<int, std::string>> m_routes;
    std::map<QTcpSocket *, QByteArray> m_pending;
};

const std::string listPath = "/v1/models?limit=100";
const std::string twoModels =
    R"({"data":[{"id":"claude-opus-4-8","display_name":"Claude Opus 4.8"},{"id":"gpt-5"},{"id":"claude-haiku-9"}],"has_more":false})";

struct Fixture {
    APIHost host;
    ManualClock clock;
    DefaultsStore defaults{testing::makeTemporaryFolder("api-models") + "/defaults.json"};
    std::string key = "sk-ant-api03-key";
    Catalog::Services services()
    {
        clock.setWallTime(800'000'000);
        Catalog::Services made;
        made.defaults = &defaults;
        made.clock = &clock;
        made.readKey = [this] { return std::optional<std::string>(key); };
        made.baseURL = host.origin() + "/";
        return made;
    }
    // Refreshes and waits until the catalog is idle again.
    void refresh(Catalog &catalog)
    {
        catalog.refresh();
        EXPECT_TRUE(testing::runUntil([&] { return !catalog.isFetching(); }));
    }
};

TEST(ClaudeAPIModelCatalog, AnswersTable)
{
    struct Row {
        std::string body;
        std::optional<std::vector<std::string>> ids;
    };
    for (const Row &row : {Row{twoModels, std::vector<std::string>{"claude-opus-4-8", "claude-haiku-9"}},
                           Row{R"({"data":[{"id":"gpt-5"}]})", std::vector<std::string>{}}, Row{R"({"data":{}})", std::nullopt},
                           Row{R"({"data":[3]})", std::nullopt}, Row{"[]", std::nullopt}, Row{"not json", std::nullopt}}) {
        const auto models = Catalog::parseModels(row.body);
        ASSERT_EQ(models.has_value(), row.ids.has_value()) << row.body;
        if (!models) continue;
        std::vector<std::string> ids;
        for (const AssistantModel &model : *models) ids.push_back(model.id);
        EXPECT_EQ(ids, *row.ids) << row.body;
    }
    const auto models = Catalog::parseModels(twoModels);
    EXPECT_EQ((*models)[0].name, "Claude Opus 4.8");
    EXPECT_EQ((*models)[1].name, "claude-haiku-9") << "without a display name, the id";
    EXPECT_EQ((*models)[0].effortLevels.size(), 6u);
    EXPECT_TRUE((*models)[0].supportsAutoMode);
    EXPECT_FALSE((*models)[0].supportsFastMode);
}

TEST(ClaudeAPIModelCatalog, FetchesOnceADayWithTheKeyAndKeepsTheList)
{
    Fixture fixture;
    fixture.host.serve(listPath, 200, twoModels);
    Catalog catalog(fixture.services());
    int notified = 0;
    Connection watch = catalog.changed.connect([&] { ++notified; });
    fixture.refresh(catalog);
    ASSERT_EQ(catalog.models().size(), 2u);
    EXPECT_EQ(fixture.host.paths, std::vector<std::string>{listPath});
    EXPECT_EQ(fixture.host.keys, std::vector<std::string>{fixture.key});
    EXPECT_EQ(notified, 1);
    catalog.setModels(catalog.models());
    EXPECT_EQ(notified, 1) << "the same list notifies nobody";

    // The cache serves a new catalog.
    Catalog reopened(fixture.services());
    EXPECT_EQ(reopened.models(), catalog.models());

    // Not due until a day has passed, exactly a day included.
    fixture.clock.advance(std::chrono::seconds(86400));
    fixture.refresh(catalog);
    EXPECT_EQ(fixture.host.paths.size(), 1u);
    fixture.clock.advance(std::chrono::seconds(1));
    fixture.host.serve(listPath, 500, "down");
    catalog.refresh();
    catalog.refresh(); // one fetch at a time
    EXPECT_TRUE(testing::runUntil([&] { return !catalog.isFetching(); }));
    EXPECT_EQ(fixture.host.paths.size(), 2u);
    EXPECT_EQ(catalog.models().size(), 2u) << "a failed fetch keeps the list";
    EXPECT_DOUBLE_EQ(fixture.defaults.number(Catalog::lastFetchKey), 800'000'000 + 86401 + 978307200.0) << "a failure counts as the day's fetch";
}

TEST(ClaudeAPIModelCatalog, ABlankKeyFetchesNothingAndAHugeOrRedirectedAnswerIsDropped)
{
    Fixture fixture;
    fixture.key = " \t ";
    fixture.host.serve(listPath, 200, twoModels);
    Catalog catalog(fixture.services());
    fixture.refresh(catalog);
    EXPECT_TRUE(fixture.host.paths.empty());
    EXPECT_FALSE(fixture.defaults.hasStoredValue(Catalog::lastFetchKey)) << "nothing stamped";

    struct Row {
        std::string name;
        int status;
        std::string body;
    };
    APIHost elsewhere;
    elsewhere.serve(listPath, 200, twoModels);
    fixture.key = "sk-ant-api03-key";
    for (const Row &row : {Row{"larger than 4 MiB", 200, twoModels + std::string(size_t(Catalog::maximumBodyBytes), ' ')},
                           Row{"a redirect to another origin", 302, elsewhere.origin() + listPath}, Row{"not found", 404, "{}"}}) {
        fixture.defaults.remove(Catalog::lastFetchKey);
        fixture.host.serve(listPath, row.status, row.body);
        const size_t asked = fixture.host.paths.size();
        fixture.refresh(catalog);
        EXPECT_EQ(fixture.host.paths.size(), asked + 1) << row.name;
        EXPECT_TRUE(catalog.models().empty()) << row.name;
    }
    EXPECT_TRUE(elsewhere.paths.empty()) << "the key never goes to another origin";
}

} // namespace
} // namespace tamb
