/*
 * Exercises the account store from loading to removal over real settings files and home folders,
 * with tokens kept in memory. Tests write raw settings first and then open a store, because
 * loading is where repair, conversion and the choice of the active account happen; opening again
 * over the same settings plays a restart. The later tests cover which folders on disk may be
 * deleted, by removing an account, by the sweep for orphans or by the cleanup after ended test
 * processes. Home folders lie under a folder named by process id, so tests in one process share
 * it.
 */
#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/StorageDirectories.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tamb {
namespace {

namespace fs = std::filesystem;

// Settings and secrets belong to the fixture, not to the store, so they outlive each store that
// open() makes and a second one finds what the first left.
class AccountLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testing::makeTemporaryFolder("lifecycle");
        defaults = std::make_unique<DefaultsStore>(folder + "/defaults.json");
    }
    std::unique_ptr<AssistantAccountStore> open()
    {
        auto store = std::make_unique<AssistantAccountStore>(defaults.get(), secrets.secrets());
        // Answers that no agent is missing, so the results do not depend on which agents the
        // machine has installed.
        store->cliMissing = [](ProviderKind, const std::string &) { return false; };
        return store;
    }
    // Writes the setting behind the store's back, so it has to run before open() to be loaded.
    void storeAccounts(const std::string &json) { defaults->setValue("assistant.accounts", JSONValue::parse(json)); }
    std::string folder;
    std::unique_ptr<DefaultsStore> defaults;
    MemorySecrets secrets;
};

TEST_F(AccountLifecycle, LoadingRebuildsThePrimaryAndRepairsStaleLabels)
{
    defaults->setValue("assistant.primaryLabel", JSONValue("Me · Max"));
    storeAccounts(R"([{"id":"primary","nickname":"Old"},{"id":"a","label":"Token rejected","signedOut":false},
                      {"id":"b","label":"Command didn’t answer","command":"ssh {cwd}"},{"id":"c","label":"Org"}])");
    auto store = open();
    ASSERT_EQ(store->accounts().size(), 4u);
    // The stored primary entry is discarded, its nickname "Old" with it; the label comes from its
    // own setting.
    EXPECT_EQ(store->accounts()[0], (AssistantAccount{"primary", {}, "Me · Max", {}, {}, {}, {}}));
    // "Token rejected" was a status saved as a label: it is cleared and turned into signedOut,
    // overriding the stored false.
    EXPECT_EQ(store->accounts()[1].label, std::nullopt);
    EXPECT_EQ(store->accounts()[1].signedOut, true);
    EXPECT_EQ(store->accounts()[2].label, "Command didn’t answer") << "a runner keeps its label";
    EXPECT_EQ(store->accounts()[2].signedOut, true);
    EXPECT_EQ(store->accounts()[3].label, "Org");
}

TEST_F(AccountLifecycle, AnUnreadableEntryCostsOnlyItselfAndIsWrittenBack)
{
    storeAccounts(R"([{"id":"a"},{"label":"no id"},{"id":"b","signedOut":"yes"},{"id":"c"}])");
    auto store = open();
    // The primary login, "a" and "c". The entry without an id and the one whose signedOut is a
    // string are left out of the list.
    ASSERT_EQ(store->accounts().size(), 3u);
    EXPECT_EQ(store->accounts()[1].id, "a");
    EXPECT_EQ(store->accounts()[2].id, "c");
    // Any change writes the whole list again, which is when the unreadable entries could be lost.
    store->rename("a", "Work");
    const auto stored = defaults->value("assistant.accounts");
    ASSERT_TRUE(stored && stored->isArray());
    // Readable entries come first in their order, then the unreadable ones just as they were
    // stored. The primary login is not part of the stored list.
    EXPECT_EQ(stored->serialize(), R"([{"id":"a","nickname":"Work"},{"id":"c"},{"label":"no id"},{"id":"b","signedOut":"yes"}])");
}

TEST_F(AccountLifecycle, OlderSettingsAreConvertedOnce)
{
    storeAccounts(R"([{"id":"run","command":"docker exec {cwd}"},{"id":"org"}])");
    defaults->setValue("assistant.model", JSONValue("opus"));
    defaults->setValue("assistant.effortByModel", JSONValue::object({{"opus", JSONValue("high")}}));
    // Full access carries over as bypassing permissions only for the runner; the primary login and
    // the plain account get AcceptEdits.
    defaults->setValue("assistant.permissionMode", JSONValue("fullAccess"));
    {
        // The scope ends the first store before the older settings change and the second store
        // opens.
        auto store = open();
        for (const char *id : {"primary", "run", "org"}) {
            EXPECT_EQ(store->defaultModel(id), "opus") << id;
            EXPECT_EQ(store->defaultEffort(id), AssistantEffort::High) << id;
        }
        EXPECT_EQ(store->permissionMode("run"), AssistantPermissionMode::BypassPermissions);
        EXPECT_EQ(store->permissionMode("org"), AssistantPermissionMode::AcceptEdits);
        EXPECT_EQ(store->permissionModes().at("primary"), "acceptEdits");
    }
    defaults->setValue("assistant.model", JSONValue("sonnet"));
    defaults->setValue("assistant.permissionMode", JSONValue("readOnly"));
    auto again = open();
    // Were the conversion run again, "sonnet" would replace "opus" here.
    EXPECT_EQ(again->defaultModel("org"), "opus") << "the conversion ran once";
    EXPECT_EQ(again->permissionMode("run"), AssistantPermissionMode::BypassPermissions);
}

TEST_F(AccountLifecycle, ConversionWithoutOlderSettings)
{
    struct Row {
        std::optional<JSONValue> allowFileEdits;
        std::string mode;
    };
    for (const Row &row : {Row{std::nullopt, "acceptEdits"}, Row{JSONValue(false), "manual"}, Row{JSONValue(true), "acceptEdits"},
                           Row{JSONValue("no"), "acceptEdits"}}) {
        // Gives each row a new folder and settings file. With the first row's settings still in
        // place, the conversion would count as done and the later rows would test nothing.
        SetUp();
        if (row.allowFileEdits) defaults->setValue("assistant.allowFileEdits", *row.allowFileEdits);
        auto store = open();
        EXPECT_EQ(defaults->value("assistant.defaultModelByAccount")->serialize(), "{}");
        EXPECT_EQ(defaults->value("assistant.defaultEffortByAccount")->serialize(), "{}");
        // Only the primary login exists, so it alone gets a mode. A boolean false gives "manual";
        // the string "no" is no boolean and counts like a missing setting.
        EXPECT_EQ(defaults->value("assistant.permissionModeByAccount")->serialize(), R"({"primary":")" + row.mode + R"("})");
    }
}

TEST_F(AccountLifecycle, TheActiveAccountAtStartNeedsACredential)
{
    storeAccounts(R"([{"id":"org"},{"id":"cx","configDir":"/h","kindRawValue":"codex"}])");
    defaults->setValue("assistant.activeAccount", JSONValue("org"));
    // "org" has neither token nor home yet, so the primary login stands in for this run without
    // overwriting the user's choice.
    EXPECT_EQ(open()->activeID(), "primary");
    EXPECT_EQ(defaults->value("assistant.activeAccount")->asString(), "org") << "the stored id is kept";
    secrets.state->items["oauth-token.org"] = "sk";
    // The kept id takes effect again as soon as a token is there.
    EXPECT_EQ(open()->activeID(), "org");
    defaults->setValue("assistant.activeAccount", JSONValue("cx"));
    // The Codex account becomes active without a stored token; its entry names a home instead.
    EXPECT_EQ(open()->activeID(), "cx");
}

TEST_F(AccountLifecycle, CreateAddUpdateAndRemove)
{
    auto store = open();
    const AssistantAccount codex = store->createAccount(ProviderKind::Codex);
    // The length of a UUID in its usual text form: 32 hex digits and 4 hyphens.
    EXPECT_EQ(codex.id.size(), 36u);
    EXPECT_EQ(codex.kindRawValue, "codex");
    ASSERT_TRUE(codex.configDir);
    const fs::path home(*codex.configDir);
    EXPECT_EQ(home.filename(), codex.id);
    // The process id keeps the homes of test processes running side by side apart.
    EXPECT_EQ(home.parent_path().filename(), "test-host-" + std::to_string(::getpid()));
    EXPECT_EQ(home.parent_path().parent_path(), fs::path(*appStorageRoot()) / "codex-homes");
    EXPECT_TRUE(fs::is_directory(home));
    // Only the owner may enter the home, as sign-in files are kept there.
    EXPECT_EQ(fs::status(home).permissions() & fs::perms::all, fs::perms::owner_all);

    const AssistantAccount runner = store->addAccount("ssh box {cwd}", "Box");
    EXPECT_EQ(runner.nickname, "Box");
    EXPECT_FALSE(runner.configDir);
    // The Codex account and the runner; the primary login is not stored.
    EXPECT_EQ(defaults->value("assistant.accounts")->asArray()->size(), 2u);

    auto plain = store->createAccount(ProviderKind::ClaudeCodeStreaming);
    store->updateRunner("evil {cwd}", plain.id);
    EXPECT_EQ(*store->account(plain.id), plain) << "a plain account does not become a runner";
    auto labelled = store->accounts();
    // Sets a label on the plain account, which comes last, before the runner gets its own status
    // below.
    labelled.back().label = "x";
    store->setAccounts(labelled);
    auto withStatus = store->accounts();
    for (auto &account : withStatus)
        if (account.id == runner.id) {
            account.label = "Org";
            account.signedOut = true;
        }
    store->setAccounts(withStatus);
    // A new command makes the status gained under the old one meaningless: label and signedOut go,
    // while the nickname the user chose stays.
    store->updateRunner("ssh other {cwd}", runner.id);
    EXPECT_EQ(store->account(runner.id)->command, "ssh other {cwd}");
    EXPECT_FALSE(store->account(runner.id)->label);
    EXPECT_FALSE(store->account(runner.id)->signedOut);
    EXPECT_EQ(store->account(runner.id)->nickname, "Box");

    // Gives the account a token, a permission mode and the active role, so that its removal has
    // each of them to clean up.
    ASSERT_TRUE(store->setToken(codex.id, "sk-codex"));
    store->setPermissionMode(AssistantPermissionMode::Plan, codex.id);
    store->setActiveID(codex.id);
    // Made before the removal so that an account of the same kind is there to take over.
    const AssistantAccount otherCodex = store->createAccount(ProviderKind::Codex);
    // A string where an object belongs: any write of this setting during the removal would replace
    // it and show up below. The account has no default model, so none is due.
    defaults->setValue("assistant.defaultModelByAccount", JSONValue("sentinel"));
    store->remove(codex);
    EXPECT_FALSE(store->account(codex.id));
    EXPECT_FALSE(secrets.state->items.contains("oauth-token." + codex.id));
    EXPECT_FALSE(store->permissionModes().contains(codex.id));
    EXPECT_EQ(defaults->value("assistant.defaultModelByAccount")->asString(), "sentinel") << "no entry, no write";
    EXPECT_EQ(store->activeID(), otherCodex.id) << "the first usable account of the same kind takes over";
    EXPECT_FALSE(fs::exists(home));

    const auto count = store->accounts().size();
    store->remove(store->accounts().front());
    EXPECT_EQ(store->accounts().size(), count) << "the primary login stays";
}

TEST_F(AccountLifecycle, RemovingDeletesOnlyOurOwnHomes)
{
    auto store = open();
    const fs::path outside = testing::makeTemporaryFolder("outside");
    std::ofstream(outside / "keep.txt") << "x";
    const AssistantAccount made = store->createAccount(ProviderKind::ClaudeCodeStreaming);
    const fs::path homes = fs::path(*made.configDir).parent_path();
    // A home that is a symbolic link to a folder elsewhere.
    const fs::path link = homes / "LINKED";
    fs::remove(link); // left by an earlier repeat of this test
    fs::create_directory_symlink(outside, link);

    auto accounts = store->accounts();
    accounts.push_back({"outside", outside.string(), {}, {}, {}, {}, {}});
    accounts.push_back({"linked", link.string(), {}, {}, {}, {}, {}});
    // Begins inside the homes folder but leads out of it: the first ".." returns to homes, the
    // next two climb two levels above. A check on the path's beginning alone would let it be
    // deleted.
    accounts.push_back({"dots", (homes / made.id / ".." / ".." / "..").string(), {}, {}, {}, {}, {}});
    store->setAccounts(accounts);
    for (const char *id : {"outside", "linked", "dots"}) store->remove(*store->account(id));
    // None of the three removals may reach through to files elsewhere: neither by a direct path,
    // nor through the link, nor by the dots.
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::is_symlink(link));
    // This home lies on the path with the dots, yet its own account was not removed.
    EXPECT_TRUE(fs::is_directory(homes / made.id));
    EXPECT_TRUE(AssistantAccountStore::isOwnHome(homes / made.id));
    EXPECT_FALSE(AssistantAccountStore::isOwnHome(link));
    EXPECT_FALSE(AssistantAccountStore::isOwnHome(outside));
}

TEST_F(AccountLifecycle, TheOrphanSweep)
{
    auto store = open();
    const AssistantAccount kept = store->createAccount(ProviderKind::ClaudeCodeStreaming);
    const fs::path homes = fs::path(*kept.configDir).parent_path();
    // The cutoff passed below is one hour ago, so two hours counts as old and ten minutes as
    // recent.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    const auto recent = fs::file_time_type::clock::now() - std::chrono::minutes(10);
    struct Row {
        const char *name;
        const char *file;
        bool old;
        bool survives;
    };
    const std::vector<Row> rows = {{"orphan-old", nullptr, true, false},
                                   {"orphan-recent", nullptr, false, true},
                                   {"with-auth", "auth.json", true, true},
                                   {"with-credentials", ".credentials.json", true, true}};
    for (const Row &row : rows) {
        fs::create_directory(homes / row.name);
        if (row.file) std::ofstream(homes / row.name / row.file) << "{}";
        // Set after the file is written, because creating a file in a folder renews the folder's
        // modification time.
        fs::last_write_time(homes / row.name, row.old ? old : recent);
    }
    // As old as the orphan and without credentials, so only its place in the known set keeps this
    // home.
    fs::last_write_time(*kept.configDir, old);
    const fs::path outside = testing::makeTemporaryFolder("sweep-outside");
    fs::last_write_time(outside, old);
    fs::remove(homes / "old-link"); // left by an earlier repeat of this test
    fs::create_directory_symlink(outside, homes / "old-link");

    // Known homes are compared as normalised path strings, so the entry is normalised before it
    // goes in.
    std::set<std::string> known{fs::path(*kept.configDir).lexically_normal().string()};
    // The second folder is no homes folder of ours, and the old empty folder in it would otherwise
    // qualify for deletion.
    AssistantAccountStore::removeOrphanHomes({homes, outside.parent_path()}, known, fs::file_time_type::clock::now() - std::chrono::hours(1));
    for (const Row &row : rows) EXPECT_EQ(fs::exists(homes / row.name), row.survives) << row.name;
    EXPECT_TRUE(fs::is_directory(*kept.configDir));
    EXPECT_TRUE(fs::is_directory(outside)) << "a folder outside our homes folders is never swept";
    EXPECT_TRUE(fs::is_symlink(homes / "old-link"));
}

TEST_F(AccountLifecycle, TheSweepAtStartWaitsWhileAnEntryIsUnreadable)
{
    const fs::path homes = *AssistantAccountStore::homesFolder(ProviderKind::ClaudeCodeStreaming);
    const fs::path known = homes / "KNOWN-AT-START";
    const fs::path orphan = homes / "ORPHAN-AT-START";
    fs::create_directories(known);
    fs::create_directories(orphan);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(2);
    fs::last_write_time(orphan, old);
    // Both homes are equally old, so age cannot be what tells them apart at the end.
    fs::last_write_time(known, old);
    const std::string good = R"({"id":"k","configDir":")" + known.string() + R"("})";

    // The number 5 as configDir makes the entry unreadable, so the store cannot tell which home it
    // stands for.
    storeAccounts("[" + good + R"(,{"id":"broken","configDir":5}])");
    open();
    // The sweep runs on the compute queue after the store opens; without the wait the check could
    // come too early and pass for the wrong reason.
    computeQueue().waitUntilIdleBlocking();
    EXPECT_TRUE(fs::exists(orphan)) << "an unreadable entry may name this home";

    // With every entry readable the list of known homes is complete, and the same orphan may go.
    storeAccounts("[" + good + "]");
    open();
    computeQueue().waitUntilIdleBlocking();
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(fs::exists(known));
}

TEST_F(AccountLifecycle, StaleTestHostFolders)
{
    const fs::path root = testing::makeTemporaryFolder("homes");
    // A child that has exited and been reaped names a process that is gone.
    const pid_t child = fork();
    // _exit() ends the child at once, without running the exit handlers and buffered output it
    // inherited from the test process.
    if (child == 0) _exit(0);
    int status = 0;
    // Reaping matters: until then the exited child remains as a zombie and its process id still
    // exists.
    waitpid(child, &status, 0);
    for (std::string name : {"test-host-" + std::to_string(child), "test-host-" + std::to_string(::getpid()), std::string("test-host-"),
                             std::string("test-host-12ab"), std::string("test-host-0")})
        fs::create_directory(root / name);
    AssistantAccountStore::removeStaleTestHostFolders(root);
    EXPECT_FALSE(fs::exists(root / ("test-host-" + std::to_string(child))));
    // An empty, half-numeric or zero suffix names no process, so these folders are left alone
    // rather than taken for stale.
    for (const char *kept : {"test-host-", "test-host-12ab", "test-host-0"}) EXPECT_TRUE(fs::exists(root / kept)) << kept;
    // The id of the running test process is live, so its folder stays.
    EXPECT_TRUE(fs::exists(root / ("test-host-" + std::to_string(::getpid()))));
}

} // namespace
} // namespace tamb
