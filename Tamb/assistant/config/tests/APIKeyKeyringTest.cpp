// The Messages API key in a real Secret Service: a keyring on a private
// D-Bus keeps the key that the settings write, under the one item the
// Claude provider reads, whichever account is active.

#include <gtest/gtest.h>

#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/claude/ClaudeProvider.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Keychain.h"
#include "foundation/testing/PrivateKeyring.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

TEST(APIKeyKeyring, TheKeyringKeepsTheKeyUnderTheProvidersItem)
{
    testing::PrivateKeyring &keyring = testing::PrivateKeyring::shared();
    ASSERT_TRUE(keyring.start());
    static_assert(std::string_view(AssistantSettings::apiKeyItem) == ClaudeProvider::apiKeyAccount);
    const std::string folder = tamb::testing::makeTemporaryFolder("api-key");
    DefaultsStore defaults{folder + "/defaults.json"};
    {
        AssistantAccountStore accounts(&defaults);
        AssistantModelCatalog catalog;
        AssistantSettings settings(accounts, catalog, &defaults, nullptr);
        EXPECT_EQ(settings.apiKey(), "");
        ASSERT_TRUE(settings.setAPIKey("sk-ant-api03-kept"));
        EXPECT_FALSE(settings.apiKeyWriteError());
    }
    EXPECT_EQ(keychainRead(std::string(ClaudeProvider::apiKeyAccount)), std::optional<std::string>("sk-ant-api03-kept"));
    {
        // Another launch, with a Messages API account active, reads it back.
        AssistantAccountStore accounts(&defaults);
        AssistantAccount api{"api", {}, {}, {}, {}, {}, std::string("claude")};
        accounts.setAccounts({accounts.activeAccount(), api});
        accounts.setActiveID("api");
        AssistantModelCatalog catalog;
        AssistantSettings settings(accounts, catalog, &defaults, nullptr);
        EXPECT_EQ(settings.apiKey(), "sk-ant-api03-kept");
        EXPECT_FALSE(settings.blocker(ProviderKind::Claude));
    }

    // With the keyring gone the write fails, and says so.
    keyring.stopService();
    {
        AssistantAccountStore accounts(&defaults);
        AssistantModelCatalog catalog;
        AssistantSettings settings(accounts, catalog, &defaults, nullptr);
        EXPECT_FALSE(settings.setAPIKey("sk-ant-api03-lost"));
        EXPECT_TRUE(settings.apiKeyWriteError());
        EXPECT_EQ(settings.apiKey(), "sk-ant-api03-lost") << "kept in memory";
        EXPECT_FALSE(settings.setAPIKey("sk-ant-api03-lost")) << "the same key is tried again, and fails again";
        ASSERT_TRUE(keyring.startService());
        EXPECT_EQ(keychainRead(std::string(ClaudeProvider::apiKeyAccount)), std::optional<std::string>("sk-ant-api03-kept"));
        // With the keyring back, the same key goes through and the error goes.
        EXPECT_TRUE(settings.setAPIKey("sk-ant-api03-lost"));
        EXPECT_FALSE(settings.apiKeyWriteError());
        EXPECT_TRUE(settings.setAPIKey("sk-ant-api03-lost")) << "written: the same key does nothing now";
    }
    EXPECT_EQ(keychainRead(std::string(ClaudeProvider::apiKeyAccount)), std::optional<std::string>("sk-ant-api03-lost"));
    AssistantAccountStore accounts(&defaults);
    AssistantModelCatalog catalog;
    AssistantSettings settings(accounts, catalog, &defaults, nullptr);
    ASSERT_TRUE(settings.setAPIKey(""));
    EXPECT_EQ(keychainRead(std::string(ClaudeProvider::apiKeyAccount)), std::nullopt) << "an empty key deletes the item";
}

} // namespace
} // namespace tamb
