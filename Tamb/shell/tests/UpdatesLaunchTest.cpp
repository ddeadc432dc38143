// The real tamb under X, with a release host on the loopback: Tamb › Check
// for Updates… on a feed signed with the built-in key offers its release,
// on a tampered one nothing; opening Settings… alone runs the agents' daily
// release check, which leaves a codex that npm installed alone (the cask
// record tells Homebrew's releases only). A chat whose stand-in agent is behind the release host's
// version shows the stale-agent card; its Update runs the agent's own
// update once, and the card says so and goes.

#include "SignedFeed.h"
#include "TambOnDisplay.h"

#include <gtest/gtest.h>

#include <QtCore/QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace tamb::shell {
namespace {

using namespace on_display;
namespace fs = std::filesystem;

// An HTTP host on the loopback, answering on a thread of its own (the
// test's own thread sleeps while it waits): a path ending in a route's
// suffix gets its body, others 404. (own copy: the tests' LoopbackHTTPHost
// answers from the test thread's event loop, which never runs here.)
class LoopbackHost {
public:
    LoopbackHost()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_socket, 16), 0);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~LoopbackHost()
    {
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        m_thread.join();
        ::close(m_socket);
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void route(const std::string &path, std::string body)
    {
        std::lock_guard lock(m_lock);
        m_routes[path] = std::move(body);
    }
    std::vector<std::string> requested() const
    {
        std::lock_guard lock(m_lock);
        return m_requested;
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd entry{m_socket, POLLIN, 0};
            if (::poll(&entry, 1, 200) <= 0) continue;
            const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd wait{client, POLLIN, 0};
                if (::poll(&wait, 1, 2000) <= 0) break;
                const ssize_t count = ::read(client, buffer, sizeof buffer);
                if (count <= 0) break;
                request.append(buffer, size_t(count));
            }
            const size_t first = request.find(' ');
            const size_t second = request.find(' ', first + 1);
            const std::string path = first == std::string::npos ? std::string() : request.substr(first + 1, second - first - 1);
            std::string response;
            {
                std::lock_guard lock(m_lock);
                m_requested.push_back(path);
                auto found = m_routes.end();
                for (auto route = m_routes.begin(); route != m_routes.end(); ++route)
                    if (path.ends_with(route->first)) found = route;
                const std::string body = found == m_routes.end() ? std::string("missing") : found->second;
                response = std::string("HTTP/1.1 ") + (found == m_routes.end() ? "404 Not Found" : "200 OK") +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            }
            (void)writeWhole(client, response);
            ::close(client);
        }
    }

    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_routes;
    std::vector<std::string> m_requested;
};

std::string releaseFeed(const std::string &version)
{
    return R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
<item><title>Tamb</title><sparkle:shortVersionString>)" + version + R"(</sparkle:shortVersionString><link>https://tamb.example/)" + version +
           R"(</link></item></channel></rss>)";
}

// Opens the Tamb menu and picks its entry `downs` steps down.
void chooseFromTambMenu(TambOnDisplay &session, const std::string &window, int downs)
{
    EXPECT_TRUE(session.keysGoTo(window)) << "the keys go to " << session.displayKeyboardWindow();
    session.xdotool({"mousemove", "--window", window, "20", "8"});
    session.xdotool({"click", "1"});
    ASSERT_TRUE(session.popupsReach(1)) << "the Tamb menu opened";
    for (int i = 0; i < downs; ++i) session.pressKeys({"Down"});
    session.pressKeys({"Return"});
}

TEST(UpdatesOnDisplay, CheckForUpdatesOffersOnlyASignedFeedAndSettingsRunTheAgentCheck)
{
    LoopbackHost host;
    host.route("/appcast.xml", signedWith(releaseFeed("2.5")));
    host.route("/claude-code-releases/latest", "2.0.0\n");
    host.route("/api/cask/codex.json", R"({"version":"9.0.0"})");
    TambOnDisplay session("updates-on-display");
    const auto [records, scenarios] = session.installStandInAgent();
    // The stand-in codex as npm installs a global package: its command
    // linked from the prefix's bin folder into lib/node_modules.
    const std::string package = session.root + "/npm/lib/node_modules/@openai/codex/bin/codex.js";
    fs::create_directories(fs::path(package).parent_path());
    fs::copy_file(testing::sourceDir() + "/Tamb/assistant/codex/tests/standin/codex", package);
    fs::permissions(package, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_symlink(package, session.bin + "/codex");
    std::ofstream(session.config + "/org.tamb.Tamb/defaults.json")
        << R"({"agentReleaseHost":")" << host.origin() << R"(","updateFeedURL":")" << host.origin() << R"(/appcast.xml"})";
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"BROWSER", "TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}));
    const std::string window = session.windowWithTheKeys();
    ASSERT_FALSE(window.empty());

    // A signed feed offers its release.
    chooseFromTambMenu(session, window, 2);
    ASSERT_TRUE(waitFor([&] { return !session.alertTexts().empty(); }, 20s)) << "an answer shows";
    EXPECT_EQ(session.alertTexts(), std::vector<std::string>{"Tamb 2.5 is available"});
    session.pressKeys({"Escape"});
    ASSERT_TRUE(waitFor([&] { return session.alertTexts().empty(); }, 10s));

    // The same feed with its version changed after signing offers nothing.
    std::string tampered = signedWith(releaseFeed("2.5"));
    tampered.replace(tampered.find("2.5"), 3, "2.6");
    host.route("/appcast.xml", tampered);
    chooseFromTambMenu(session, window, 2);
    ASSERT_TRUE(waitFor([&] { return !session.alertTexts().empty(); }, 20s)) << "an answer shows";
    EXPECT_EQ(session.alertTexts(), std::vector<std::string>{"Couldn’t check for updates: the update feed is not signed by Tamb."});
    session.pressKeys({"Escape"});
    ASSERT_TRUE(waitFor([&] { return session.alertTexts().empty(); }, 10s));

    // No chat is open, so nothing has asked for the agents' releases yet;
    // Settings… alone runs the check.
    std::this_thread::sleep_for(1s);
    const auto releaseAsks = [&] {
        const std::vector<std::string> paths = host.requested();
        return std::count_if(paths.begin(), paths.end(), [](const std::string &path) { return path.ends_with("/claude-code-releases/latest"); });
    };
    EXPECT_EQ(releaseAsks(), 0);
    chooseFromTambMenu(session, window, 3);
    EXPECT_TRUE(waitFor([&] { return releaseAsks() == 1; }, 20s)) << "opening the settings checks the agents' releases";
    // What the stored defaults say is known of `agent`'s release.
    const auto knownRelease = [&](const std::string &agent) {
        const JSONValue stored = JSONValue::parse(fileText(session.config + "/org.tamb.Tamb/defaults.json"));
        const JSONValue *available = stored.find("assistant.cliUpdate.available");
        const JSONValue *version = available ? available->find(agent) : nullptr;
        return version ? version->asString() : std::nullopt;
    };
    // Both agents' checks start together; once claude's answer is stored,
    // a request for the cask would have come.
    ASSERT_TRUE(waitFor([&] { return knownRelease("claude").has_value(); }, 20s)) << "claude's release is stored";
    const std::vector<std::string> paths = host.requested();
    EXPECT_EQ(std::count_if(paths.begin(), paths.end(), [](const std::string &path) { return path.ends_with("/codex.json"); }), 0)
        << "the cask is not asked for an npm install";
    EXPECT_EQ(knownRelease("codex"), std::nullopt) << "no release is known for it";

}

// The front window's report.
std::optional<JSONValue> frontReport(const TambOnDisplay &session)
{
    const std::optional<JSONValue> list = session.windows();
    if (!list) return std::nullopt;
    return list->asArray()->front();
}

// The runs of the stand-in agent whose first argument was `first`.
int standInRuns(const std::string &records, const std::string &first)
{
    int runs = 0;
    for (const auto &entry : fs::directory_iterator(records)) {
        if (entry.path().extension() != ".json") continue;
        std::ifstream in(entry.path());
        const JSONValue run = JSONValue::parse(std::string(std::istreambuf_iterator<char>(in), {}));
        const JSONValue *argv = run.find("argv");
        if (argv && argv->asArray() && !argv->asArray()->empty() && argv->asArray()->front().asString() == std::optional<std::string>(first))
            ++runs;
    }
    return runs;
}

TEST(UpdatesOnDisplay, AStaleAgentsCardUpdatesItOnceAndGoes)
{
    LoopbackHost host;
    host.route("/claude-code-releases/latest", "9.9.0\n");
    TambOnDisplay session("stale-agent-on-display");
    const auto [records, scenarios] = session.installStandInAgent();
    // The agent is at 2.0.0; its update takes it to the release.
    std::ofstream(records + "/version") << "2.0.0\n";
    std::ofstream(records + "/update-to") << "9.9.0\n";
    std::ofstream(session.config + "/org.tamb.Tamb/defaults.json") << R"({"agentReleaseHost":")" << host.origin() << R"("})";
    ASSERT_TRUE(session.start({{"TAMB_STANDIN_RECORDS", records}, {"TAMB_STANDIN_SCENARIOS", scenarios}},
                              {"BROWSER", "TAMB_ISOLATED_DEFAULTS", "TAMB_ROOT"}));
    ASSERT_TRUE(session.openChatTab()) << "a chat tab's composer has the keyboard";
    const std::string window = session.windowWithTheKeys();

    // The chat screen ran the daily check: the card offers the release.
    const auto card = [&]() -> std::optional<JSONValue> {
        const std::optional<JSONValue> front = frontReport(session);
        const JSONValue *found = front ? front->find("staleAgentCard") : nullptr;
        if (!found || !found->isObject()) return std::nullopt;
        return *found;
    };
    ASSERT_TRUE(waitFor([&] { return card().has_value(); }, 60s)) << "the stale-agent card shows";
    EXPECT_EQ(card()->string("title"), std::optional<std::string>("Claude Code 9.9.0 is available"));
    EXPECT_EQ(card()->boolean("updateEnabled"), std::optional<bool>(true));
    EXPECT_EQ(standInRuns(records, "update"), 0);

    // Update, pressed twice: one update of the agent.
    const std::optional<JSONValue> offered = card();
    ASSERT_TRUE(offered);
    const JSONValue *update = offered->find("update");
    ASSERT_TRUE(update && update->asArray() && update->asArray()->size() == 2);
    const int x = int((*update->asArray())[0].asNumber().value_or(0)), y = int((*update->asArray())[1].asNumber().value_or(0));
    session.xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
    session.xdotool({"click", "1"});
    ASSERT_TRUE(waitFor([&] {
        const auto shown = card();
        return shown && shown->string("status") == std::optional<std::string>("Claude Code updated");
    }, 60s)) << "the card says the agent was updated";
    const auto updated = std::chrono::steady_clock::now();
    EXPECT_EQ(card()->boolean("updateEnabled"), std::optional<bool>(false));
    EXPECT_EQ(standInRuns(records, "update"), 1) << "two presses, one update";
    std::ifstream version(records + "/version");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(version), {}), "9.9.0\n");

    // The success shows for ten seconds, then the card goes.
    ASSERT_TRUE(waitFor([&] { return !card().has_value(); }, 40s)) << "the card goes";
    EXPECT_GE(std::chrono::steady_clock::now() - updated, 8s);
    EXPECT_EQ(standInRuns(records, "update"), 1);
    EXPECT_TRUE(session.end());
}

} // namespace
} // namespace tamb::shell
