#include "foundation/Keychain.h"

#include "foundation/Spawn.h"
#include "foundation/testing/EndsWithTheTest.h"
#include "foundation/testing/PrivateKeyring.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tamb {
namespace {

const SecretSchema *itemSchema()
{
    static const SecretSchema schema = {
        "org.tamb.Keychain",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Items in the keyring for `account`, unlocked or not.
int itemCount(const std::string &account)
{
    GError *error = nullptr;
    GList *items = secret_password_search_sync(itemSchema(), SECRET_SEARCH_ALL, nullptr, &error, "service", "org.tamb.assistant", "account",
                                               account.c_str(), nullptr);
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        return -1;
    }
    const int count = int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    return count;
}

class Keychain : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const Result<void> started = keyring->start();
        ASSERT_TRUE(started) << "no private Secret Service: " << started.error().message;
        // Every test starts from an empty keyring (and a repeated run too).
        GError *error = nullptr;
        secret_password_clear_sync(itemSchema(), nullptr, &error, "service", "org.tamb.assistant", nullptr);
        if (error) {
            ADD_FAILURE() << error->message;
            g_error_free(error);
        }
    }

    testing::PrivateKeyring *keyring = &testing::PrivateKeyring::shared();
};

TEST_F(Keychain, WriteReadUpdateAndDelete)
{
    const std::string account = "anthropic-api-key";
    EXPECT_FALSE(keychainRead(account));

    ASSERT_TRUE(keychainWrite("sk-first", account));
    EXPECT_EQ(keychainRead(account), "sk-first");
    EXPECT_EQ(itemCount(account), 1);

    Result<void> updated = keychainWrite("sk-second ünïcode", account);
    ASSERT_TRUE(updated) << updated.error().message;
    EXPECT_EQ(keychainRead(account), "sk-second ünïcode");
    EXPECT_EQ(itemCount(account), 1) << "an update keeps one item";

    ASSERT_TRUE(keychainWrite("", account));
    EXPECT_FALSE(keychainRead(account));
    EXPECT_EQ(itemCount(account), 0);
}

// The keyring daemon restarted under the running program: the client's old
// session is gone, and each call goes through on a fresh connection.
TEST_F(Keychain, AKeyringRestartedUnderTheProgramStillTakesWritesReadsAndDeletes)
{
    const std::string account = "anthropic-api-key";
    ASSERT_TRUE(keychainWrite("sk-before", account));
    ASSERT_TRUE(keyring->restartServiceUnderClient());
    Result<void> written = keychainWrite("sk-after", account);
    EXPECT_TRUE(written) << written.error().message;
    ASSERT_TRUE(keyring->restartServiceUnderClient());
    EXPECT_EQ(keychainRead(account), "sk-after");
    ASSERT_TRUE(keyring->restartServiceUnderClient());
    EXPECT_TRUE(keychainWrite("", account));
    EXPECT_EQ(itemCount(account), 0);
}

TEST_F(Keychain, DeletingAnAbsentItemIsHarmless)
{
    EXPECT_TRUE(keychainWrite("", "oauth-token.never-stored"));
    EXPECT_EQ(itemCount("oauth-token.never-stored"), 0);
}

TEST_F(Keychain, AccountsAreSeparate)
{
    ASSERT_TRUE(keychainWrite("token-a", "oauth-token.a"));
    ASSERT_TRUE(keychainWrite("token-b", "oauth-token.b"));
    EXPECT_EQ(keychainRead("oauth-token.a"), "token-a");
    EXPECT_EQ(keychainRead("oauth-token.b"), "token-b");
    ASSERT_TRUE(keychainWrite("", "oauth-token.a"));
    EXPECT_FALSE(keychainRead("oauth-token.a"));
    EXPECT_EQ(keychainRead("oauth-token.b"), "token-b");
}

TEST_F(Keychain, BytesThatAreNotUtf8ReadAsNothing)
{
    const std::string account = "oauth-token.binary";
    const char bytes[] = {'o', 'k', char(0xff), char(0xfe), 'x'};
    SecretValue *value = secret_value_new(bytes, sizeof bytes, "application/octet-stream");
    GError *error = nullptr;
    ASSERT_TRUE(secret_password_store_binary_sync(itemSchema(), SECRET_COLLECTION_DEFAULT, "binary", value, nullptr, &error, "service",
                                                  "org.tamb.assistant", "account", account.c_str(), nullptr));
    secret_value_unref(value);
    EXPECT_FALSE(keychainRead(account));
    EXPECT_EQ(itemCount(account), 1) << "the item is there, only unreadable as text";
}

TEST_F(Keychain, AnUnreachableServiceIsAnErrorNotASilentSuccess)
{
    ASSERT_TRUE(keychainWrite("kept", "oauth-token.kept"));
    keyring->stopService();
    Result<void> written = keychainWrite("lost?", "oauth-token.kept");
    ASSERT_FALSE(written) << "a write that did not happen must not look like one";
    EXPECT_NE(written.error().message.find("oauth-token.kept"), std::string::npos) << written.error().message;
    EXPECT_FALSE(keychainWrite("", "oauth-token.kept")) << "a failed delete is reported too";
    EXPECT_FALSE(keychainRead("oauth-token.kept"));
    EXPECT_FALSE(keychainLookup("oauth-token.kept")) << "an unreachable keyring is an error, not \"no item\"";

    Result<void> restarted = keyring->startService();
    ASSERT_TRUE(restarted) << restarted.error().message;
    EXPECT_EQ(keychainRead("oauth-token.kept"), "kept") << "the failed write and delete changed nothing";
}

// The child of the test below: starts the process's keyring, says which
// daemons serve it and where its private world is, and waits to be killed.
TEST(DISABLED_KeyringChild, StartsItsKeyringAndWaitsToBeKilled)
{
    testing::PrivateKeyring &keyring = testing::PrivateKeyring::shared();
    const Result<void> started = keyring.start();
    ASSERT_TRUE(started) << started.error().message;
    std::printf("ROOT=%s", testing::testRoot().c_str());
    for (const pid_t pid : keyring.daemons()) std::printf(" %d", int(pid));
    std::printf("\n");
    std::fflush(stdout);
    while (true) ::pause();
}

// Whether `pid` still runs (a zombie nobody has reaped yet has ended).
bool runs(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A test process killed while its keyring runs (its runner's time limit, a
// stopped run) runs no exit handler: its bus and keyring daemons end with
// it all the same, and nothing of it is left running.
TEST(KeyringOfAKilledTest, EndsWithIt)
{
    Result<SpawnedProcess> child = testing::spawnChildTest("DISABLED_KeyringChild.StartsItsKeyringAndWaitsToBeKilled");
    ASSERT_TRUE(child) << child.error().message;
    const pid_t childPid = child->pid();
    const std::string line = testing::childReport(*child, "ROOT=", std::chrono::seconds(60));
    std::istringstream report(line);
    std::string root;
    report >> root;
    std::vector<pid_t> daemons;
    for (pid_t pid = 0; report >> pid;) daemons.push_back(pid);
    ::kill(childPid, SIGKILL);
    (void)waitForExitBlocking(childPid);
    // The child's folder goes once its daemons have ended: an ending bus
    // daemon removes its own socket folder in it, under a removal of the
    // whole that is walking it.
    const auto removeRoot = [&] {
        std::error_code ignored;
        if (root.starts_with("ROOT=")) std::filesystem::remove_all(root.substr(5), ignored);
    };
    if (daemons.size() != 2u) removeRoot();
    ASSERT_EQ(daemons.size(), 2u) << "the child's report: \"" << line << "\"";

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const pid_t daemon : daemons) {
        while (runs(daemon) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(runs(daemon)) << "daemon " << daemon << " of the killed test still runs after 20 s";
        if (runs(daemon)) ::kill(daemon, SIGKILL);
    }
    removeRoot();
}

} // namespace
} // namespace tamb
