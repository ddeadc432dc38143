/*
 * Checks what the account store keeps, where it keeps it and which account it picks. Account
 * records, modes and models go to a defaults file, while tokens go to a secret store that is
 * replaced by an in-memory one in most tests. Many tests plant a value under a key or in the
 * secrets, act on the store and then look at the raw stored form, so they cover both the answer
 * and the write. The last fixture repeats the token path against a real keyring, including one
 * that has stopped.
 */
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/Keychain.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/PrivateKeyring.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tamb {
namespace {

// Leaves label, nickname and signedOut absent, so an account made here has no known sign-in state
// until a test sets one.
AssistantAccount make(std::string id, std::optional<std::string> configDir = {}, std::optional<std::string> kind = {},
                      std::optional<std::string> command = {})
{
    AssistantAccount account;
    account.id = std::move(id);
    account.configDir = std::move(configDir);
    account.kindRawValue = std::move(kind);
    account.command = std::move(command);
    return account;
}

TEST(AccountRecord, StoredFormRoundTrips)
{
    struct Row {
        AssistantAccount account;
        std::string json;
    };
    // The brace order is id, config directory, label, signed-out flag, nickname, command, kind.
    // Absent fields are left out of the JSON, but an empty label is written, since the two must
    // stay distinct after reading back. Keys come out sorted, which makes the exact text
    // comparable.
    const std::vector<Row> rows = {
        {make("a"), R"({"id":"a"})"},
        {{"b", std::string("/c"), "Org", false, "Nick", std::string("ssh {cwd}"), std::string("codex")},
         R"({"command":"ssh {cwd}","configDir":"/c","id":"b","kindRawValue":"codex","label":"Org","nickname":"Nick","signedOut":false})"},
        {{"c", {}, "", true, {}, {}, std::string("someday")}, R"({"id":"c","kindRawValue":"someday","label":"","signedOut":true})"},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(row.account.toJSON().serialize(), row.json);
        auto back = AssistantAccount::fromJSON(JSONValue::parse(row.json));
        ASSERT_TRUE(back) << row.json;
        EXPECT_EQ(*back, row.account);
    }
    // The raw kind string survives a round trip even when it is unknown; only kind() maps it to a
    // fallback.
    EXPECT_EQ(make("x", {}, std::string("someday")).kind(), ProviderKind::ClaudeCodeStreaming);
}

TEST(AccountRecord, ReadingNullsUnknownKeysAndBadTypes)
{
    // A null is read as absent and unknown keys are skipped, so neither makes a record unreadable.
    auto nulls = AssistantAccount::fromJSON(JSONValue::parse(R"({"id":"a","signedOut":null,"label":null,"extra":[1]})"));
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, make("a"));
    // One field of the wrong type rejects the whole record instead of dropping just that field. A
    // missing or non-string id does the same.
    for (const char *bad : {R"({"label":"x"})", R"({"id":3})", R"({"id":"a","signedOut":"yes"})", R"({"id":"a","configDir":1})",
                            R"({"id":"a","nickname":false})", R"(["id"])"})
        EXPECT_FALSE(AssistantAccount::fromJSON(JSONValue::parse(bad))) << bad;
}

TEST(AccountRecord, EqualityAndCredentials)
{
    AssistantAccount a = make("a");
    AssistantAccount labelled = a;
    labelled.label = "Org";
    EXPECT_NE(a, labelled);
    AssistantAccount emptyLabel = a;
    emptyLabel.label = "";
    EXPECT_NE(a, emptyLabel) << "an absent value equals only an absent value";

    EXPECT_EQ(AssistantCredential::token("x"), AssistantCredential::token("x"));
    EXPECT_NE(AssistantCredential::token("x"), AssistantCredential::token("y"));
    // An empty token is still a token credential and must not be mistaken for the default login.
    EXPECT_NE(AssistantCredential::token(""), AssistantCredential::defaultLogin());
    EXPECT_EQ(AssistantCredential::defaultLogin(), AssistantCredential::defaultLogin());
}

class AccountStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testing::makeTemporaryFolder("accounts");
        defaults = std::make_unique<DefaultsStore>(folder + "/defaults.json");
    }
    // Gives each store the same CLI lookup, which reads the missing set at call time, so a test
    // can change the set after the store is made.
    std::unique_ptr<AssistantAccountStore> makeStore(std::vector<AssistantAccount> accounts)
    {
        auto store = std::make_unique<AssistantAccountStore>(defaults.get(), secrets.secrets());
        store->setAccounts(std::move(accounts));
        store->cliMissing = [this](ProviderKind kind, const std::string &command) {
            // A command of nothing but blanks does not make a runner. The Claude kind is never
            // reported missing because it talks to the Messages API and needs no CLI.
            const bool runner = !command.empty() && command.find_first_not_of(" \t\n") != std::string::npos;
            return !runner && kind != ProviderKind::Claude && missing.contains(kind);
        };
        return store;
    }
    std::string folder;
    std::unique_ptr<DefaultsStore> defaults;
    // Outlives each store made in a test body, and its state is open to the test, which can plant
    // items, count reads and make calls fail.
    MemorySecrets secrets;
    std::set<ProviderKind> missing;
};

TEST_F(AccountStore, ActiveAccountChangesWriteAndReportOnce)
{
    auto store = makeStore({make("primary"), make("org")});
    std::vector<std::string> reported;
    store->onActiveChanged = [&](const AssistantAccount &account) { reported.push_back(account.id); };
    store->setActiveID("org");
    EXPECT_EQ(defaults->value("assistant.activeAccount")->asString(), "org");
    // Planted behind the store's back: if setting the same id again wrote anything, the sentinel
    // would be gone.
    defaults->setValue("assistant.activeAccount", JSONValue("sentinel"));
    store->setActiveID("org");
    EXPECT_EQ(defaults->value("assistant.activeAccount")->asString(), "sentinel") << "the same id writes nothing";
    EXPECT_EQ(reported, std::vector<std::string>{"org"});
    // An id that matches no account resolves to the primary login, and the callback is given that
    // resolved account, not the id that was asked for.
    store->setActiveID("gone");
    EXPECT_EQ(store->activeAccount().id, "primary");
    EXPECT_EQ(reported.back(), "primary");
}

TEST_F(AccountStore, TokensAreCleanedCachedAndOnlyWhatWasStored)
{
    auto store = makeStore({make("primary"), make("org", std::string("/c"))});
    const AssistantAccount &org = *store->account("org");
    EXPECT_FALSE(store->token(org));
    EXPECT_FALSE(store->token(org));
    // Two lookups cost one read, because the answer "no token" is cached just like a token.
    EXPECT_EQ(secrets.state->reads, 1) << "an absent token is remembered too";

    // Blanks and line breaks are removed inside the token as well as at its ends, as a token
    // copied from a wrapped terminal line contains them: the three pieces join to "sk-abcdef".
    ASSERT_TRUE(store->setToken("org", " sk-ab\ncd\t ef \r\n"));
    EXPECT_EQ(secrets.state->items["oauth-token.org"], "sk-abcdef");
    EXPECT_EQ(store->token(org), "sk-abcdef");
    EXPECT_FALSE(store->launchConfigDir(org)) << "a token replaces the config directory";
    EXPECT_EQ(store->credential(org), AssistantCredential::token("sk-abcdef"));

    // The cache must follow the secret store, never run ahead of it. After a failed write or
    // delete the old token is still the stored one, so it must still be returned.
    secrets.state->failing = true;
    EXPECT_FALSE(store->setToken("org", "sk-new"));
    EXPECT_EQ(store->token(org), "sk-abcdef") << "a failed write caches nothing";
    EXPECT_FALSE(store->setToken("org", ""));
    EXPECT_EQ(store->token(org), "sk-abcdef") << "a failed delete caches nothing";
    secrets.state->failing = false;

    // A token that is blank after cleaning means removal. With it gone, the config directory
    // counts again and the credential returns to the default login.
    ASSERT_TRUE(store->setToken("org", "  \n"));
    EXPECT_FALSE(secrets.state->items.contains("oauth-token.org"));
    EXPECT_FALSE(store->token(org));
    EXPECT_EQ(store->launchConfigDir(org), "/c");
    EXPECT_EQ(store->credential(org), AssistantCredential::defaultLogin());

    // The call succeeds but keeps nothing, since the primary login takes no token. The items are
    // empty here because org's token was removed just above.
    ASSERT_TRUE(store->setToken("primary", "never"));
    EXPECT_TRUE(secrets.state->items.empty());
    EXPECT_FALSE(store->token(*store->account("primary")));
}

TEST_F(AccountStore, AnUnreachableKeyringIsNotRememberedAsNoToken)
{
    secrets.state->items["oauth-token.org"] = "sk-kept";
    secrets.state->failing = true;
    // Declared before the store, which keeps a pointer to it, so the clock is destroyed after the
    // store.
    ManualClock clock;
    AssistantAccountStore store(defaults.get(), secrets.secrets(), AssistantAccountStore::KeyringRetry{&clock, nullptr});
    store.setAccounts({make("primary"), make("org")});
    // This failed read must not be cached as "no token"; otherwise the account would seem
    // tokenless for as long as the store lives.
    EXPECT_FALSE(store.token(*store.account("org")));
    secrets.state->failing = false;
    // Asked again off this thread once the interval has passed; the token
    // then counts.
    clock.advance(std::chrono::seconds(6));
    (void)store.token(*store.account("org"));
    // The lookup above only starts the new read and its result is ignored. The token turns up in a
    // later call, once the event loop has delivered it.
    EXPECT_TRUE(testing::runUntil([&] { return store.token(*store.account("org")) == std::optional<std::string>("sk-kept"); }));
}

TEST_F(AccountStore, CredentialsUsabilityAndFallback)
{
    // Tokens are put straight into the secret store, so the store under test has to find them by
    // reading.
    secrets.state->items["oauth-token.codexToken"] = "sk";
    secrets.state->items["oauth-token.org"] = "sk";
    auto signedOutPrimary = make("primary");
    signedOutPrimary.signedOut = true;
    auto store = makeStore({signedOutPrimary, make("org"), make("bare"), make("codexToken", {}, std::string("codex")),
                            make("codexRunner", {}, std::string("codex"), std::string("ssh box {cwd}")),
                            make("codexHome", std::string("/h"), std::string("codex"))});
    struct Row {
        const char *id;
        bool credential;
        bool usable;
    };
    // Credential and usability are separate questions. The primary login has a credential but is
    // signed out; "bare" has neither token nor directory. A token does not count for a Codex
    // account, which needs its own directory, while a runner is usable with no credential here at
    // all.
    for (const Row &row : {Row{"primary", true, false}, Row{"org", true, true}, Row{"bare", false, false}, Row{"codexToken", false, false},
                           Row{"codexRunner", false, true}, Row{"codexHome", true, true}}) {
        EXPECT_EQ(store->hasCredential(*store->account(row.id)), row.credential) << row.id;
        EXPECT_EQ(store->isUsable(*store->account(row.id)), row.usable) << row.id;
    }
    missing = {ProviderKind::Codex};
    EXPECT_TRUE(store->isUsable(*store->account("codexRunner"))) << "a runner's CLI is not looked for here";
    // The same account was usable a moment ago: the only difference is the CLI, so usability is
    // worked out afresh and not stored.
    EXPECT_FALSE(store->isUsable(*store->account("codexHome")));
    missing.clear();

    // List order decides: "codexRunner" stands before "codexHome" and both are usable. "org" is
    // found for Claude although it has no stored kind.
    EXPECT_EQ(store->firstUsableAccount(ProviderKind::Codex)->id, "codexRunner");
    EXPECT_EQ(store->firstUsableAccount(ProviderKind::Claude)->id, "org");
    EXPECT_EQ(store->fallbackAccountID(*store->account("primary")), "org");

    // The active primary login is signed out. An account with no verdict
    // yet (one still signing in) is never offered in its place.
    EXPECT_FALSE(store->defaultAccountFault()) << "no account is known to be signed in";
    // Once the checks found them signed in, the first usable claude-CLI
    // account can take over; with the CLI missing too, the fault names it.
    std::vector<AssistantAccount> checked = store->accounts();
    // Only these three get a known signed-in state. "bare" and "codexToken" keep none, so they
    // can't become a successor.
    for (auto &account : checked)
        if (account.id == "org" || account.id == "codexRunner" || account.id == "codexHome") account.signedOut = false;
    store->setAccounts(checked);
    auto fault = store->defaultAccountFault();
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->holder.id, "primary");
    EXPECT_EQ(fault->successor.id, "org");
    EXPECT_FALSE(fault->missingCLI);
    // The active account now fails for its CLI and not for its login. The successor is of the same
    // kind, and the runner qualifies because the missing CLI does not concern it.
    store->setActiveID("codexHome");
    missing = {ProviderKind::Codex};
    fault = store->defaultAccountFault();
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->successor.id, "codexRunner");
    ASSERT_TRUE(fault->missingCLI);
    EXPECT_EQ(fault->missingCLI->executable, AgentCLI::codex().executable);
}

TEST_F(AccountStore, NoUsableAccountMeansNoFaultAndThePrimaryFallback)
{
    auto primary = make("primary");
    primary.signedOut = true;
    auto store = makeStore({primary, make("bare")});
    EXPECT_FALSE(store->firstUsableAccount(ProviderKind::ClaudeCodeStreaming));
    EXPECT_FALSE(store->defaultAccountFault());
    // With no usable account left the fallback is still the primary login, even though it is
    // signed out, so callers always get an id here.
    EXPECT_EQ(store->fallbackAccountID(*store->account("bare")), "primary");
}

TEST_F(AccountStore, PermissionModes)
{
    // Stored before the store is made. It holds a second spelling of the bypass mode, a value no
    // mode has, and a current one.
    defaults->setValue("assistant.permissionModeByAccount",
                       JSONValue::object({{"old", JSONValue("fullAccess")}, {"junk", JSONValue("sometimes")}, {"plan", JSONValue("plan")}}));
    auto store = makeStore({make("primary")});
    EXPECT_EQ(store->permissionMode("old"), AssistantPermissionMode::BypassPermissions);
    // A stored value that can't be read and an account without an entry both give AcceptEdits,
    // which is the fallback mode.
    EXPECT_EQ(store->permissionMode("junk"), AssistantPermissionMode::AcceptEdits);
    EXPECT_EQ(store->permissionMode("none"), AssistantPermissionMode::AcceptEdits);
    EXPECT_EQ(store->permissionMode("plan"), AssistantPermissionMode::Plan);

    store->setPermissionMode(AssistantPermissionMode::AcceptEdits, "none");
    EXPECT_FALSE(store->permissionModes().contains("none")) << "the fallback mode stores nothing";
    store->setPermissionMode(AssistantPermissionMode::Manual, "none");
    const auto stored = defaults->value("assistant.permissionModeByAccount");
    ASSERT_TRUE(stored && stored->isObject());
    EXPECT_EQ(stored->asObject()->at("none").asString(), "manual");
    // Saving one account's mode writes the whole map, and the unreadable entry of another account
    // is carried along unchanged instead of being dropped.
    EXPECT_EQ(stored->asObject()->at("junk").asString(), "sometimes") << "entries are written whole";
}

TEST_F(AccountStore, DefaultModelsAndEfforts)
{
    auto store = makeStore({make("primary"), make("api", {}, std::string("claude"))});
    store->setDefaultModel(std::string("opus"), AssistantEffort::High, "primary");
    EXPECT_EQ(store->defaultModel("primary"), "opus");
    EXPECT_EQ(store->defaultEffort("primary"), AssistantEffort::High);
    defaults->setValue("assistant.defaultModelByAccount", JSONValue("sentinel"));
    store->setDefaultModel(std::string("opus"), AssistantEffort::High, "primary");
    EXPECT_EQ(defaults->value("assistant.defaultModelByAccount")->asString(), "sentinel") << "no change writes nothing";

    // For the CLI kinds "default" means no choice, so the entry is removed rather than stored, and
    // a missing effort removes the effort entry too.
    store->setDefaultModel(std::string("default"), std::nullopt, "primary");
    EXPECT_FALSE(store->defaultModel("primary"));
    EXPECT_FALSE(store->defaultEffort("primary"));
    EXPECT_TRUE(defaults->value("assistant.defaultModelByAccount")->isObject());
    EXPECT_TRUE(defaults->value("assistant.defaultEffortByAccount")->asObject()->empty());

    store->setDefaultModel(std::string("default"), std::nullopt, "api");
    EXPECT_EQ(store->defaultModel("api"), "default") << "the Messages API's own default is another model";
    // The meaning is turned round for the Messages API account: this model is what it uses without
    // a choice, so picking it clears the entry, while "default" above had to be stored.
    store->setDefaultModel(std::string("claude-opus-4-8"), std::nullopt, "api");
    EXPECT_FALSE(store->defaultModel("api"));

    // An effort string that matches no known effort reads as none.
    store->setDefaultEfforts({{"primary", "loud"}});
    EXPECT_FALSE(store->defaultEffort("primary"));
}

TEST_F(AccountStore, RenameAndTheStoredList)
{
    auto store = makeStore({make("primary"), make("org", std::string("/c"))});
    // This rename must leave no trace in the stored list, which is checked below to hold "org"
    // alone.
    store->rename("primary", "Me");
    store->rename("org", "  Work \n");
    EXPECT_EQ(store->account("org")->nickname, "Work");
    auto stored = defaults->value("assistant.accounts");
    ASSERT_TRUE(stored && stored->isArray());
    ASSERT_EQ(stored->asArray()->size(), 1u) << "the primary login is never stored";
    // The nickname is stored trimmed, and the label and signed-out flag are missing because they
    // were never set.
    EXPECT_EQ(stored->asArray()->front().serialize(), R"({"configDir":"/c","id":"org","nickname":"Work"})");

    // A blank name removes the nickname instead of storing an empty one. With no label either, the
    // display name falls to its placeholder.
    store->rename("org", " \t");
    EXPECT_FALSE(store->account("org")->nickname);
    EXPECT_EQ(store->account("org")->displayName(), "New organization");
    store->rename("nobody", "x");
    EXPECT_EQ(store->accounts().size(), 2u);
}

// The real Secret Service: a private D-Bus and gnome-keyring.
class AccountTokensInTheKeyring : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The static makes the service start once per process, while each test still checks the
        // result and fails with the start-up error if there was one.
        static const Result<void> started = keyring->start();
        ASSERT_TRUE(started) << "no private Secret Service: " << started.error().message;
    }
    testing::PrivateKeyring *keyring = &testing::PrivateKeyring::shared();
};

// Searches the raw bytes of each regular file below root, so a token is found even inside a larger
// or binary file. Folders it may not enter are skipped.
bool someFileHolds(const std::string &root, const std::string &needle)
{
    std::error_code error;
    // The error-code forms keep a file that vanishes during the walk from throwing and ending the
    // test.
    for (auto it = std::filesystem::recursive_directory_iterator(root, std::filesystem::directory_options::skip_permission_denied, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error || !it->is_regular_file(error)) continue;
        std::ifstream file(it->path(), std::ios::binary);
        std::stringstream content;
        content << file.rdbuf();
        if (content.str().find(needle) != std::string::npos) return true;
    }
    return false;
}

TEST_F(AccountTokensInTheKeyring, SetReadReplaceRemoveAndAStoppedKeyring)
{
    const std::string folder = testing::makeTemporaryFolder("keyring-accounts");
    DefaultsStore defaults(folder + "/defaults.json");
    AssistantAccount org = make("org-keyring", std::string("/c"));
    {
        // Each block destroys its store, and the token cache with it, so the next store can only
        // get the token from the keyring.
        AssistantAccountStore store(&defaults);
        store.setAccounts({make("primary"), org});
        ASSERT_TRUE(store.setToken(org.id, "sk-first-0001"));
        ASSERT_TRUE(store.setToken(org.id, "sk-second-0002"));
    }
    {
        AssistantAccountStore store(&defaults);
        store.setAccounts({make("primary"), org});
        EXPECT_EQ(store.token(org), "sk-second-0002") << "a new store reads the replaced token back";
        // Reads past the store, to show that the second write replaced the first under the same
        // key.
        EXPECT_EQ(keychainRead("oauth-token.org-keyring"), "sk-second-0002");
        ASSERT_TRUE(store.setToken(org.id, ""));
        EXPECT_FALSE(store.token(org));
        EXPECT_FALSE(keychainRead("oauth-token.org-keyring"));
    }

    AssistantAccountStore store(&defaults);
    store.setAccounts({make("primary"), org});
    // Stopped only after the store exists, as happens when the keyring goes away while the program
    // runs.
    keyring->stopService();
    // Unlike the earlier tokens, so a match in the search below can only come from this failed
    // write.
    const std::string secret = "sk-while-stopped-7731";
    Result<void> written = store.setToken(org.id, secret);
    EXPECT_FALSE(written) << "a write that did not happen is reported";
    EXPECT_FALSE(store.token(org));
    // Forces the account list out to disk, so the search covers a defaults file written after the
    // failure. Without it, a token kept in the records might not have reached a file yet.
    store.persistAccounts();
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_FALSE(someFileHolds(testing::testRoot(), secret)) << "no file anywhere holds the token";
    // The keyring is shared by the whole process, so it must run again before another test uses
    // it.
    ASSERT_TRUE(keyring->startService());
}

} // namespace
} // namespace tamb
