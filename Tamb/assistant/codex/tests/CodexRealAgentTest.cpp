// The real `codex` agent (the pinned npm package), offline and signed out:
// the handshake, the account answer, the model list and a conversation
// listing through our own connection, pool and listing, then a clean close.

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "assistant/accounts/CodexModelCatalog.h"
#include "agents/AgentFolderTrust.h"
#include "assistant/codex/CodexConversations.h"
#include "assistant/codex/CodexProvider.h"
#include "assistant/codex/CodexServerPool.h"
#include "foundation/Clock.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

namespace fs = std::filesystem;

namespace tamb {
namespace {

// The launcher script of the npm package and its Linux binary, which npm
// installs as an optional dependency of the package.
std::optional<std::string> installedCodex()
{
    const fs::path modules = fs::path(tamb::testing::sourceDir()) / "node_modules";
    const fs::path launcher = modules / ".bin" / "codex";
    utsname machine{};
    uname(&machine);
    const std::string arch = std::string(machine.machine) == "aarch64" ? "arm64" : "x64";
    if (!fs::exists(launcher) || !fs::exists(modules / "@openai" / ("codex-linux-" + arch)))
        return std::nullopt;
    return fs::canonical(launcher).string();
}

// The installed codex as an account's server with its own home: the
// runner runs the package's launcher in place of `codex` on PATH, where
// the stand-in sits for the other tests.
CodexAccountServer realServer(const std::string &codex, const fs::path &home)
{
    CodexAccountServer server;
    server.accountID = "smoke";
    server.runner.command = "'" + codex + "'";
    server.configDir = home.string();
    server.key = {home.string(), CodexConnection::runnerKey(server.runner)};
    return server;
}

// Runs `body` off the main thread (the pool's requests wait there), the
// main thread's events going on meanwhile, until it ends or two minutes
// pass.
void offTheMainThread(const std::function<void()> &body)
{
    std::promise<void> finished;
    std::thread worker([&] {
        // Set however the checks in the body end.
        struct Finish {
            std::promise<void> &finished;
            ~Finish() { finished.set_value(); }
        } finish{finished};
        body();
    });
    auto done = finished.get_future();
    EXPECT_TRUE(tamb::testing::runUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                        std::chrono::seconds(120)));
    worker.join();
}

TEST(CodexRealAgentTest, SignedOutServerAnswersTheHandshakeAccountModelsAndListing)
{
    const std::optional<std::string> codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << "the codex agent is not installed: npm ci --ignore-scripts installs @openai/codex and its Linux binary";

    // The server refuses a home that does not exist and warns about one
    // under the shared temporary folder, so the home lives in the build tree.
    const fs::path home = fs::path(tamb::testing::binaryDir()) / "codex-smoke" / ("home-" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    const fs::path folder = fs::path(tamb::testing::makeTemporaryFolder("codex-smoke-work"));

    CodexServerPool pool(Clock::system());
    const CodexAccountServer server = realServer(*codex, home);
    offTheMainThread([&] {
        auto connection = pool.connection(server.key, server.credential, server.runner, server.accountID);
        ASSERT_TRUE(connection) << connection.error().message;
        EXPECT_EQ((*connection)->codexHome(), home.string());

        CodexConnection::Answer account = (*connection)->request("account/read", JSONValue::object(), 30).get();
        ASSERT_TRUE(account.succeeded()) << account.error->message;
        const JSONValue *accountObject = account.result.find("account");
        ASSERT_TRUE(accountObject);
        EXPECT_TRUE(accountObject->isNull()) << "signed out: " << account.result.serialize();

        CodexConnection::Answer models = (*connection)->request("model/list", JSONValue::object(), 30).get();
        ASSERT_TRUE(models.succeeded()) << models.error->message;
        const JSONValue *data = models.result.find("data");
        ASSERT_TRUE(data && data->isArray() && !data->asArray()->empty()) << models.result.serialize();
        EXPECT_TRUE(data->asArray()->front().string("id").has_value());

        // The model catalog's own reading of the lineup: every page, then
        // the configuration (which a fresh home leaves without a model).
        Result<CodexModelCatalog::Lineup> lineup = CodexModelCatalog::fetchLineup(
            [&](const std::string &method, const JSONValue &params, double timeout) -> Result<JSONValue> {
                CodexConnection::Answer answer = (*connection)->request(method, params, timeout).get();
                if (!answer.succeeded()) return Error(answer.error->errorDescription());
                return std::move(answer.result);
            });
        ASSERT_TRUE(lineup) << lineup.error().message;
        EXPECT_FALSE(lineup->offered.empty());
        for (const AssistantModel &model : lineup->offered) {
            EXPECT_FALSE(model.id.empty());
            EXPECT_FALSE(model.name.empty());
        }

        auto listed = listCodexConversationsBlocking(pool, server, folder.string());
        ASSERT_TRUE(listed) << listed.error().message;
        EXPECT_TRUE(listed->empty());

        // Nothing else was on the server, so giving the listing's borrow
        // back closed it; the process ends.
        EXPECT_FALSE(pool.isWarm(server.key));
        EXPECT_TRUE((*connection)->isClosed());
        for (int i = 0; i < 500 && !(*connection)->hasExited(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE((*connection)->hasExited());
    });
    pool.closeAll();
    std::error_code ignored;
    fs::remove_all(home, ignored);
}

// A folder whose .codex/config.toml names an MCP server, in a codex home
// whose own record trusts that folder (the user once trusted it in codex):
// a thread Tamb starts there while the user has not trusted the folder in
// Tamb runs the user's own server but not the folder's; trusted, both.
// Each server writes a marker as it starts.
class CodexRealAgentFolderTrust : public ::testing::TestWithParam<bool> {
protected:
    void TearDown() override { AgentFolderTrust::setPolicy(nullptr); }
};

TEST_P(CodexRealAgentFolderTrust, TheFoldersOwnServersStartOnlyOnceTrusted)
{
    const bool trusted = GetParam();
    const std::optional<std::string> codex = installedCodex();
    if (!codex)
        GTEST_SKIP() << "the codex agent is not installed: npm ci --ignore-scripts installs @openai/codex and its Linux binary";
    const fs::path home =
        fs::path(tamb::testing::binaryDir()) / "codex-smoke" / ("trust-home-" + std::to_string(::getpid()) + (trusted ? "-t" : "-u"));
    fs::remove_all(home);
    fs::create_directories(home);
    const std::string folder = fs::canonical(tamb::testing::makeTemporaryFolder("codex-folder-trust")).string();
    const std::string markers = tamb::testing::makeTemporaryFolder("codex-folder-markers");
    // The user's server marks a second after it starts: codex starts both
    // together, so by then the folder's would have marked too.
    const auto server = [&](const std::string &marker, const char *before) {
        return "command = \"/bin/sh\"\nargs = [\"-c\", \"" + std::string(before) + "touch '" + markers + "/" + marker + "'; sleep 30\"]\n";
    };
    fs::create_directories(folder + "/.codex");
    std::ofstream(folder + "/.codex/config.toml") << "[mcp_servers.folder]\n" << server("folder-server", "");
    std::ofstream(home / "config.toml") << "[projects.\"" << folder << "\"]\ntrust_level = \"trusted\"\n\n[mcp_servers.user]\n"
                                        << server("user-server", "sleep 1; ");
    AgentFolderTrust::setPolicy([&](const std::string &at) { return trusted && at == folder; });

    CodexServerPool pool(Clock::system());
    const CodexAccountServer account = realServer(*codex, home);
    offTheMainThread([&] {
        auto connection = pool.connection(account.key, account.credential, account.runner, account.accountID);
        ASSERT_TRUE(connection) << connection.error().message;
        EXPECT_TRUE(CodexProvider::startEphemeralThread(**connection, folder)) << "the thread started";
    });
    // The user's own server starts with the thread, whatever the folder.
    EXPECT_TRUE(tamb::testing::runUntil([&] { return fs::exists(markers + "/user-server"); }, std::chrono::seconds(60)));
    if (trusted)
        EXPECT_TRUE(tamb::testing::runUntil([&] { return fs::exists(markers + "/folder-server"); }, std::chrono::seconds(60)))
            << "a trusted folder's server starts as codex starts it";
    else
        EXPECT_FALSE(fs::exists(markers + "/folder-server")) << "the folder's own server started before the user trusted it";
    pool.closeAll();
    std::error_code ignored;
    fs::remove_all(home, ignored);
}

INSTANTIATE_TEST_SUITE_P(Answers, CodexRealAgentFolderTrust, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Trusted" : "NotTrusted"; });

} // namespace
} // namespace tamb
