#include "assistant/codex/CodexSkills.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "agents/AgentCLIAvailability.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/tests/CodexTestSupport.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;

// The front matter supplies name and description, and only the text below the second "---" reaches
// the prompt.
constexpr const char *kSkillFile = "---\nname: simplify\ndescription: Make it simpler\n---\n\n# Simplify\n\nRead the code.\n";

// The parent folders are made first because opening a stream does not create them. The temporary
// stream closes at the end of its statement, so the text is on disk when this returns.
void writeText(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

// With nullopt the folder exists but holds no skill file, which is not the same case as having no
// resources folder at all.
std::string resourcesWith(const std::optional<std::string> &skillText)
{
    const std::string folder = tamb::testing::makeTemporaryFolder("resources");
    if (skillText) writeText(folder + "/" + CodexSkills::resourcePath, *skillText);
    return folder;
}

std::vector<std::string> names(const std::vector<Skill> &skills)
{
    std::vector<std::string> out;
    for (const Skill &skill : skills) out.push_back(skill.name);
    return out;
}

// --- Reading a listing ----------------------------------------------------------------------------

TEST(CodexSkillsTest, ListingReadsEachSkillOnceInOrder)
{
    const std::string resources = resourcesWith(kSkillFile);
    // Five names remain. "off" goes for a real false, while the text "no" does not disable. The
    // openai-templates: entry, the empty and missing names and the non-object are skipped, and the
    // second "review" loses to the first. The "/u" and "/t" entries have no usable skills array
    // but do not spoil the others.
    const JSONValue result = JSONValue::parse(R"({"data":[
        {"cwd":"/w","skills":[
            {"name":"review","enabled":true,"scope":"repo","path":"/w/.codex/skills/review/SKILL.md",
             "interface":{"shortDescription":"Short","defaultPrompt":"Review $1"},"description":"Long"},
            {"name":"notes","scope":"user","description":"Take notes"},
            {"name":"off","enabled":false},
            {"name":"odd-enabled","enabled":"no","scope":"admin"},
            {"name":"openai-templates:web"},
            {"name":""},
            {"description":"no name"},
            "not an object"]},
        {"cwd":"/v","skills":[{"name":"review","description":"second copy"},{"name":"Simplify"}]},
        {"cwd":"/u","skills":"malformed"},
        {"cwd":"/t"}]})");
    const std::vector<Skill> skills = CodexSkills::parseSkillsList(result, resources);
    ASSERT_EQ(names(skills), (std::vector<std::string>{"review", "notes", "odd-enabled", "Simplify", "simplify"}));

    // The interface's short description wins over the plain "Long", and its defaultPrompt becomes
    // the prompt.
    EXPECT_EQ(skills[0].description, "Short");
    EXPECT_EQ(skills[0].prompt, "Review $1");
    EXPECT_EQ(skills[0].scope, Skill::Scope::Project);
    EXPECT_EQ(skills[0].url, "/w/.codex/skills/review/SKILL.md");
    // Parsing leaves provider and account open on the server's skills; listing for an account
    // fills them in.
    EXPECT_EQ(skills[0].provider, std::nullopt);
    EXPECT_EQ(skills[0].accountID, std::nullopt);

    // Without an interface the plain description is used and the prompt is "$" plus the name. A
    // missing path gives the URL "/".
    EXPECT_EQ(skills[1].description, "Take notes");
    EXPECT_EQ(skills[1].prompt, "$notes");
    EXPECT_EQ(skills[1].scope, Skill::Scope::Personal);
    EXPECT_EQ(skills[1].url, "/");
    EXPECT_EQ(skills[2].scope, Skill::Scope::System);
    EXPECT_EQ(skills[2].description, std::nullopt);

    // A name that differs only in case does not stand for the built-in.
    const Skill &builtIn = skills.back();
    EXPECT_EQ(builtIn.description, "Make it simpler");
    EXPECT_EQ(builtIn.scope, Skill::Scope::System);
    EXPECT_EQ(builtIn.provider, ProviderKind::Codex);
    // The intro line, a blank line, then the body without its front matter and final newline.
    EXPECT_EQ(builtIn.prompt, "Use Tamb's built-in `simplify` workflow.\n\n# Simplify\n\nRead the code.");
    EXPECT_EQ(builtIn.inlineInstructions, builtIn.prompt);
    EXPECT_EQ(builtIn.inlineArgumentLabel, "Review target:");
    EXPECT_EQ(builtIn.url, resources + "/CodexSkills/simplify/SKILL.md");
}

// An exact name match in the answer keeps the built-in out, so one skill is left and not two.
TEST(CodexSkillsTest, AListedSimplifyKeepsTheServersOne)
{
    const JSONValue result = JSONValue::parse(R"({"data":[{"skills":[{"name":"simplify","description":"theirs"}]}]})");
    const std::vector<Skill> skills = CodexSkills::parseSkillsList(result, resourcesWith(kSkillFile));
    ASSERT_EQ(skills.size(), 1u);
    EXPECT_EQ(skills[0].description, "theirs");
}

TEST(CodexSkillsTest, MalformedAnswersGiveNothingNotEvenTheBuiltIn)
{
    const std::string resources = resourcesWith(kSkillFile);
    // One element of data that is not an object voids the whole answer, even beside a good one,
    // whereas a bad skills member costs only its own entry. Nothing is added to a void answer.
    for (const char *text : {R"({})", R"({"data":{}})", R"({"data":[1]})", R"({"data":[{"skills":[]}, null]})", R"([])"})
        EXPECT_TRUE(CodexSkills::parseSkillsList(JSONValue::parse(text), resources).empty()) << text;
    // An empty data array is a valid answer, so the built-in is still added.
    EXPECT_EQ(names(CodexSkills::parseSkillsList(JSONValue::parse(R"({"data":[]})"), resources)), std::vector<std::string>{"simplify"});
}

// --- The built-in skill ------------------------------------------------------------------------------

TEST(CodexSkillsTest, SimplifyPromptDropsTheFrontMatter)
{
    struct Row {
        const char *text;
        const char *expected;
    };
    // The "---" lines may have blanks around them, and the body is trimmed at both ends, so "\n\n
    // Body\nmore\n" gives "Body\nmore". Without a closing line nothing counts as front matter: the
    // whole text is kept, trimmed and without the intro. An empty body leaves the intro alone,
    // with no blank lines after it.
    const std::vector<Row> rows = {
        {"---\nname: x\n---\nBody line\n\n", "Use Tamb's built-in `simplify` workflow.\n\nBody line"},
        {" --- \nname: x\n  ---  \n\n  Body\nmore\n", "Use Tamb's built-in `simplify` workflow.\n\nBody\nmore"},
        {"---\nname: x\nno closing line\n", "---\nname: x\nno closing line"},
        {"  Plain text\n", "Plain text"},
        {"---\n---\n", "Use Tamb's built-in `simplify` workflow."},
        {"", ""},
    };
    for (const Row &row : rows) EXPECT_EQ(CodexSkills::simplifyPrompt(row.text), row.expected) << row.text;
}

TEST(CodexSkillsTest, BuiltInSkillNeedsAReadableFileWithAPrompt)
{
    // Four ways to have no skill: no resources folder, no file in it, a file whose trimmed prompt
    // is empty, and bytes that are not UTF-8.
    EXPECT_EQ(CodexSkills::builtInSimplifySkill(std::nullopt), std::nullopt);
    EXPECT_EQ(CodexSkills::builtInSimplifySkill(resourcesWith(std::nullopt)), std::nullopt);
    EXPECT_EQ(CodexSkills::builtInSimplifySkill(resourcesWith("  \n\n")), std::nullopt);
    EXPECT_EQ(CodexSkills::builtInSimplifySkill(resourcesWith(std::string("bad \xFF bytes"))), std::nullopt);

    // Without front matter: named "simplify", the whole text as its prompt.
    const std::optional<Skill> plain = CodexSkills::builtInSimplifySkill(resourcesWith("Just simplify it.\n"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name, "simplify");
    EXPECT_EQ(plain->description, std::nullopt);
    EXPECT_EQ(plain->prompt, "Just simplify it.");

    // A folder in place of the file is no skill.
    const std::string folder = resourcesWith(std::nullopt);
    // Creates a folder at the very path the file should have, so the path exists but cannot be
    // read as text.
    fs::create_directories(folder + "/" + CodexSkills::resourcePath);
    EXPECT_EQ(CodexSkills::builtInSimplifySkill(folder), std::nullopt);
}

TEST(CodexSkillsTest, TheShippedSkillFileLoads)
{
    const std::optional<Skill> shipped = CodexSkills::builtInSimplifySkill(tamb::testing::sourceDir() + "/Tamb/assistant/codex/resources");
    ASSERT_TRUE(shipped);
    EXPECT_EQ(shipped->name, "simplify");
    EXPECT_TRUE(shipped->description);
    // rfind with position 0 matches only at the start, so this is a prefix test that leaves the
    // body free to change.
    EXPECT_EQ(shipped->prompt->rfind("Use Tamb's built-in `simplify` workflow.\n\n", 0), 0u);
    // The build puts it where the application looks.
    const std::optional<Skill> built = CodexSkills::builtInSimplifySkill(tamb::testing::binaryDir() + "/share/tamb");
    ASSERT_TRUE(built);
    EXPECT_EQ(built->prompt, shipped->prompt);
}

// --- Listing for an account ----------------------------------------------------------------------------

class CodexSkillsListingTest : public ::testing::Test {
protected:
    // The store is given a plain pointer to defaults, so defaults is made first here and, being
    // declared first, is destroyed last. The lookup searches only the temporary bin folder, which
    // keeps the result independent of what this machine has installed. Its refresh must end before
    // a test reads a status.
    void SetUp() override
    {
        defaults = std::make_unique<DefaultsStore>(tamb::testing::makeTemporaryFolder("skills-defaults") + "/defaults.json");
        store = std::make_unique<AssistantAccountStore>(defaults.get(), secrets.secrets());
        home = tamb::testing::makeTemporaryFolder("skills-home");
        resources = resourcesWith(kSkillFile);
        // Every account here finds its agent unless a test says otherwise.
        const std::string bin = tamb::testing::makeTemporaryFolder("skills-bin");
        writeText(bin + "/codex", "#!/bin/sh\n");
        // An agent on a search path has to be executable, and a freshly written file is not.
        fs::permissions(bin + "/codex", fs::perms::owner_all);
        installed = std::make_unique<AgentCLIAvailability>(bin);
        ASSERT_TRUE(tamb::testing::runUntil([&] { return !installed->refreshing(); }));
    }
    void TearDown() override
    {
        if (pool) pool->closeAll();
    }

    // Every account made here shares the fixture's home, so only id and the fields a test changes
    // tell them apart.
    AssistantAccount codexAccount(const std::string &id)
    {
        AssistantAccount account;
        account.id = id;
        account.kindRawValue = "codex";
        account.configDir = home;
        return account;
    }

    // One recorded request. The runner is kept as the command text it arrived with, so a test can
    // see whether blanks were trimmed.
    struct Asked {
        CodexConnection::Key key;
        AssistantCredential credential = AssistantCredential::defaultLogin();
        std::string runner;
        std::string accountID;
        std::string method;
        JSONValue params;
        double timeout = 0;
    };

    // A request seam that records what it was asked and answers `answer`.
    CodexSkills::BorrowedRequest recorder(Result<JSONValue> answer)
    {
        // Records first and answers afterwards, so a request that fails is recorded too. On
        // success the answer goes to the reader before the function returns; on an error the
        // reader is never called. It captures the fixture and must not outlive it.
        return [this, answer](const CodexConnection::Key &key, const AssistantCredential &credential, const AgentRunner &runner,
                              const std::string &accountID, const std::string &method, const JSONValue &params, double timeout,
                              const CodexSkills::AnswerReader &read) -> Result<void> {
            asked.push_back({key, credential, runner.command, accountID, method, params, timeout});
            if (!answer) return answer.error();
            read(*answer);
            return success();
        };
    }

    std::optional<std::vector<Skill>> list(const std::optional<std::string> &root, const std::optional<AssistantAccount> &account,
                                           CodexSkills::BorrowedRequest request, const AgentCLIAvailability *availability = nullptr)
    {
        // Stays nullopt until the callback comes, which keeps "no answer yet" apart from "an empty
        // list".
        std::optional<std::vector<Skill>> listed;
        CodexSkills::ListingEnvironment environment;
        environment.store = store.get();
        environment.availability = availability ? availability : installed.get();
        environment.request = std::move(request);
        // The resources always hold a valid simplify file, so an empty listing means the built-in
        // was withheld as well.
        environment.resources = std::optional<std::string>(resources);
        CodexSkills::listCodexSkills(root, account, [&](std::vector<Skill> skills) { listed = std::move(skills); }, environment);
        EXPECT_TRUE(tamb::testing::runUntil([&] { return listed.has_value(); }));
        return listed;
    }

    // secrets and defaults come before the store that uses them, so they are destroyed after it.
    MemorySecrets secrets;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<AssistantAccountStore> store;
    std::unique_ptr<AgentCLIAvailability> installed;
    std::unique_ptr<CodexServerPool> pool;
    std::string home;
    std::string resources;
    std::vector<Asked> asked;
};

TEST_F(CodexSkillsListingTest, AccountsThatCannotListGiveNothingWithoutAsking)
{
    AssistantAccount claude = codexAccount("claude-one");
    claude.kindRawValue = "claudeCodeStreaming";
    AssistantAccount noKind = codexAccount("no-kind");
    noKind.kindRawValue.reset();
    AssistantAccount noHome = codexAccount("no-home");
    noHome.configDir.reset();
    AssistantAccount signedOut = codexAccount("signed-out");
    signedOut.signedOut = true;
    for (const AssistantAccount &account : {claude, noKind, noHome, signedOut}) {
        // The answer would be good for the built-in skill if it were ever read. An empty list
        // therefore shows that the account was turned down before the request, and the check on
        // asked at the end confirms it for every call in this test.
        const auto listed = list("/w", account, recorder(JSONValue::parse(R"({"data":[]})")));
        ASSERT_TRUE(listed);
        EXPECT_TRUE(listed->empty()) << account.id;
    }
    // The store's active account is the primary Claude login.
    EXPECT_TRUE(list("/w", std::nullopt, recorder(JSONValue::parse(R"({"data":[]})")))->empty());

    // An empty folder as the search path makes the agent missing. The status is asserted first, so
    // the empty listing cannot come from a lookup that is still running.
    AgentCLIAvailability missing(tamb::testing::makeTemporaryFolder("no-codex"));
    ASSERT_TRUE(tamb::testing::runUntil([&] { return !missing.refreshing(); }));
    ASSERT_EQ(missing.status(AgentCLI::codex()).kind, AgentCLIAvailability::Status::Kind::Missing);
    EXPECT_TRUE(list("/w", codexAccount("cx"), recorder(JSONValue::parse(R"({"data":[]})")), &missing)->empty());
    EXPECT_TRUE(asked.empty());
}

TEST_F(CodexSkillsListingTest, TheKeyAndCredentialFollowTheAccount)
{
    // Both accounts have a home from codexAccount, yet the keys expected for them below carry
    // none; only the plain account's does.
    AssistantAccount blanks = codexAccount("blanks");
    blanks.command = " \t ";
    AssistantAccount runner = codexAccount("runner");
    runner.command = "  ssh box {cwd} ";
    // The first account is kept because setAccounts replaces the whole list.
    store->setAccounts({store->accounts().front(), codexAccount("plain"), blanks, runner});
    ASSERT_TRUE(store->setToken("blanks", "tok-123"));
    ASSERT_TRUE(store->setToken("runner", "tok-456"));

    // The listings run one after another, so asked[0], asked[1] and asked[2] belong to plain,
    // blanks and runner in that order.
    for (const auto &[account, root] : std::vector<std::pair<AssistantAccount, std::optional<std::string>>>{
             {codexAccount("plain"), "/work/space"}, {blanks, std::nullopt}, {runner, "/r"}})
        ASSERT_TRUE(list(root, account, recorder(JSONValue::parse(R"({"data":[{"skills":[{"name":"a"}]}]})"))));
    ASSERT_EQ(asked.size(), 3u);

    EXPECT_EQ(asked[0].key, (CodexConnection::Key{home, "local"}));
    EXPECT_EQ(asked[0].credential, AssistantCredential::defaultLogin());
    EXPECT_EQ(asked[0].method, "skills/list");
    // The root is sent as a list of one folder. With no root, as for blanks, the parameters are an
    // empty object and not an empty list.
    EXPECT_EQ(asked[0].params, JSONValue::parse(R"({"cwds":["/work/space"]})"));
    EXPECT_EQ(asked[0].timeout, 20);
    EXPECT_EQ(asked[0].accountID, "plain");

    // Blanks are no runner: the stored token, the key "local".
    EXPECT_EQ(asked[1].key, (CodexConnection::Key{std::nullopt, "local"}));
    EXPECT_EQ(asked[1].credential, AssistantCredential::token("tok-123"));
    EXPECT_EQ(asked[1].params, JSONValue::object());

    // A runner takes no token; its key is the trimmed command.
    EXPECT_EQ(asked[2].key, (CodexConnection::Key{std::nullopt, "ssh box {cwd}"}));
    EXPECT_EQ(asked[2].credential, AssistantCredential::defaultLogin());
    // Only the key is trimmed; the runner itself gets the command as it was stored.
    EXPECT_EQ(asked[2].runner, "  ssh box {cwd} ");
}

// The account passed in has a home, but its id is not in the store, and the key then has none. The
// listing still goes ahead, with one request made.
TEST_F(CodexSkillsListingTest, AnUnknownAccountListsWithoutHomeOrToken)
{
    const auto listed = list(std::nullopt, codexAccount("elsewhere"), recorder(JSONValue::parse(R"({"data":[]})")));
    ASSERT_TRUE(listed);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].key, (CodexConnection::Key{std::nullopt, "local"}));
    EXPECT_EQ(asked[0].credential, AssistantCredential::defaultLogin());
    // The built-in skill is the account's too.
    ASSERT_EQ(names(*listed), std::vector<std::string>{"simplify"});
    EXPECT_EQ(listed->front().accountID, "elsewhere");
}

TEST_F(CodexSkillsListingTest, ListsThroughTheStandInServer)
{
    writeText(home + "/scenario.ndjson",
              R"({"answer":{"method":"skills/list","result":{"data":[{"cwd":"/w","skills":[{"name":"review","scope":"repo"}]}]}}})"
              "\n");
    pool = std::make_unique<CodexServerPool>(Clock::system());
    // The account must be in the store: as the test above shows, the key otherwise has no home and
    // the scenario would not be found.
    store->setAccounts({store->accounts().front(), codexAccount("cx")});
    const auto listed = list("/w", codexAccount("cx"), CodexSkills::borrowedRequest(*pool));
    ASSERT_TRUE(listed);
    ASSERT_EQ(names(*listed), (std::vector<std::string>{"review", "simplify"}));
    for (const Skill &skill : *listed) {
        EXPECT_EQ(skill.provider, ProviderKind::Codex);
        EXPECT_EQ(skill.accountID, "cx");
    }
    std::ifstream log(home + "/stdin.log");
    std::string line;
    bool sent = false;
    while (std::getline(log, line))
        if (JSONValue parsed = JSONValue::parse(line); parsed.string("method") == "skills/list") {
            EXPECT_EQ(*parsed.find("params"), JSONValue::parse(R"({"cwds":["/w"]})"));
            sent = true;
        }
    EXPECT_TRUE(sent);
    // A server started only for the listing goes away with it.
    EXPECT_FALSE(pool->isWarm(CodexConnection::Key{home, "local"}));
}

TEST_F(CodexSkillsListingTest, AFailedRequestGivesNothing)
{
    writeText(home + "/scenario.ndjson", R"({"answer":{"method":"skills/list","error":{"code":-32600,"message":"no skills here"}}})"
                                         "\n");
    pool = std::make_unique<CodexServerPool>(Clock::system());
    store->setAccounts({store->accounts().front(), codexAccount("cx")});
    const auto listed = list("/w", codexAccount("cx"), CodexSkills::borrowedRequest(*pool));
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
    // The log exists only if a server ran in this home, so the empty list comes from the error
    // answer and not from an account turned down early.
    EXPECT_TRUE(std::ifstream(home + "/stdin.log").good()) << "the account's own home runs the server";
    // So does a server that cannot start.
    writeText(home + "/scenario.ndjson", R"({"exit":127})"
                                         "\n");
    // Closing the pool makes sure the next listing starts a new server, which then meets the exit
    // step.
    pool->closeAll();
    const auto failed = list("/w", codexAccount("cx"), CodexSkills::borrowedRequest(*pool));
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->empty());
}

TEST_F(CodexSkillsListingTest, TheSlashCommandProbeListsTheContextsSkillsAsCommands)
{
    writeText(home + "/scenario.ndjson",
              R"({"answer":{"method":"skills/list","result":{"data":[{"skills":[{"name":"review","interface":{"shortDescription":"Review it"}},{"name":"clear"}]}]}}})"
              "\n");
    pool = std::make_unique<CodexServerPool>(Clock::system());
    SlashCommandCatalog catalog;
    catalog.setCodexProbe(CodexSkills::slashCommandProbe(*pool));
    // The context names the same home and "local" key as the account, so the probe reaches the
    // server scripted above.
    const SlashCommandCatalog::Context context{std::string("/w"), ProviderKind::Codex, "cx", home, "local"};
    catalog.refresh(context, std::nullopt, "");
    ASSERT_TRUE(tamb::testing::runUntil([&] { return !catalog.isProbing(context); }));
    std::vector<std::string> skills;
    // Joins name and invocation so both are checked at once; "-" would show up for a skill without
    // an invocation.
    for (const SlashCommand &command : catalog.commands(context))
        if (command.isSkill) skills.push_back(command.name + " " + command.invocation.value_or("-"));
    // "clear" is a local command's name; the built-in workflow comes along.
    ASSERT_EQ(skills.size(), 2u);
    // A listed skill is invoked by its "$" name, while the built-in is invoked with its full
    // instructions, as the server has no skill of that name.
    EXPECT_EQ(skills[0], "review $review");
    EXPECT_EQ(skills[1].rfind("simplify Use Tamb's built-in", 0), 0u) << skills[1];
    bool sent = false;
    for (const JSONValue &line : codex_testing::standinStdin(home))
        if (line.string("method") == "skills/list") {
            EXPECT_EQ(*line.find("params"), JSONValue::parse(R"({"cwds":["/w"]})"));
            sent = true;
        }
    EXPECT_TRUE(sent);
    EXPECT_FALSE(pool->isWarm(CodexConnection::Key{home, "local"}));

    // A failed listing stores nothing and says so in the log.
    codex_testing::AssistantLogLines log;
    writeText(home + "/scenario.ndjson", R"({"answer":{"method":"skills/list","error":{"code":-32600,"message":"no skills here"}}})"
                                         "\n");
    // Drops the list stored by the first refresh. Without this, the empty cache below would not
    // show that the failed listing stored nothing.
    catalog.invalidate(ProviderKind::Codex);
    catalog.refresh(context, std::nullopt, "");
    ASSERT_TRUE(tamb::testing::runUntil([&] { return !catalog.isProbing(context); }));
    EXPECT_TRUE(catalog.cache().empty());
    const auto lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string &line) { return line.rfind("codex: completion skills failed: ", 0) == 0; }));
}

TEST_F(CodexSkillsListingTest, ASkillsChangedNoticeForgetsTheCodexCommandLists)
{
    // The notice is sent between receiving test/poke and answering it, so it is already on its way
    // when the request succeeds. The hang keeps the server alive meanwhile.
    writeText(home + "/scenario.ndjson", R"({"expect":{"method":"test/poke"}})"
                                         "\n"
                                         R"({"send":{"method":"skills/changed","params":{}}})"
                                         "\n"
                                         R"({"send":{"id":"$id","result":{}}})"
                                         "\n"
                                         R"({"hang":true})"
                                         "\n");
    pool = std::make_unique<CodexServerPool>(Clock::system());
    // The shared catalog serves the whole process and may have counted before, so the test
    // compares with the number it finds. before + 1 also demands that one notice counts once.
    const int before = SlashCommandCatalog::shared().generation();
    auto server = pool->connection(CodexConnection::Key{home, "local"}, AssistantCredential::defaultLogin(), AgentRunner{}, "cx");
    ASSERT_TRUE(server);
    ASSERT_TRUE((*server)->request("test/poke", JSONValue::object(), 30).get().succeeded());
    EXPECT_TRUE(tamb::testing::runUntil([&] { return SlashCommandCatalog::shared().generation() == before + 1; }));
    // No Codex account in the application's store: the skill catalog has no Codex source.
    EXPECT_FALSE(CodexSkills::skillWire(std::string("/w")));
}

} // namespace
} // namespace tamb
