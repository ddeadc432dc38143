/*
 * Runs the skill catalog against real temporary folders, a hand-moved clock and agent answers that
 * a test releases when it chooses. The pure steps come first: reading front matter, merging lists
 * and choosing a source account. The scan tests then start a pass with `scan`, look at the state
 * while the ask is held, and release it through `HeldWire::answer`. Workspace folders, plugin
 * settings and the JSON form of a skill are checked on their own. The closing store test rebuilds
 * catalogs over one defaults file to see what outlives them.
 */
#include "assistant/config/SkillCatalog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include <fstream>

#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "foundation/Clock.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Dispatch.h"
#include "foundation/JSONValue.h"
#include "foundation/XdgFolders.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

// The stream is a temporary, so it is flushed and closed at the end of its statement, and the
// returned path can be read at once.
std::string writeFile(const std::string &folder, const std::string &name, const std::string &text)
{
    const std::string path = folder + "/" + name;
    std::ofstream(path) << text;
    return path;
}

TEST(SkillCatalogTest, FrontMatterReadsThePairsBetweenTheMarkers)
{
    const std::string folder = tamb::testing::makeTemporaryFolder("skills");
    using Pairs = std::map<std::string, std::string>;
    struct Row {
        const char *text;
        Pairs expected;
    };
    // Both markers may have blanks around them, and the closing one may be missing. A blank line
    // or a title before the opening marker means no front matter. Quotes are removed only as a
    // matching pair around the value, so `'` alone and `"a'` stay as written. Indented lines give
    // no pair, which leaves the folded description as `>`. The last row parts its lines with
    // multi-byte separators in place of newlines.
    const std::vector<Row> rows = {
        {"---\nname: simplify\ndescription: \"Tidy: the code\"\n---\nname: body\n", {{"name", "simplify"}, {"description", "Tidy: the code"}}},
        {"  ---  \r\nname : a\r\nnot a pair\n: no key\n---", {{"name", "a"}}},
        {"# Title\n---\nname: late\n---\n", {}},
        {"", {}},
        {"---\nname: 'open'\n", {{"name", "open"}}},
        {"---   \nname: spaced\n---\n", {{"name", "spaced"}}},
        {"\n---\nname: late\n---\n", {}},
        {"---\nname: \"my tool\"\nq: '\nmixed: \"a'\n---\n", {{"name", "my tool"}, {"q", "'"}, {"mixed", "\"a'"}}},
        {"---\ndescription:\ndescription: later\n---\n", {{"description", "later"}}},
        {"---\ndescription: >\n  folded text\n\tname: tabbed\n---\n", {{"description", ">"}}},
        {"---\xe2\x80\xa8name: separated\xc2\x85---\nafter: x\n", {{"name", "separated"}}},
    };
    // Gives each row a file of its own: f0, f1 and so on.
    int i = 0;
    for (const Row &row : rows)
        EXPECT_EQ(SkillCatalog::frontMatter(writeFile(folder, "f" + std::to_string(i++), row.text)), row.expected) << row.text;

    EXPECT_TRUE(SkillCatalog::frontMatter(folder + "/missing.md").empty());
    // A folder in place of a file gives an empty map, just like the missing path above.
    EXPECT_TRUE(SkillCatalog::frontMatter(folder).empty());
    // Only the first 8192 bytes are read: a pair beyond them is not seen.
    const std::string padded = "---\nname: near\n" + std::string(8200, '#') + "\nfar: away\n---\n";
    // The opening takes 15 bytes and the filler 8200, so `far` starts after byte 8215, past the
    // limit. The filler holds no colon and therefore adds no pair.
    EXPECT_EQ(SkillCatalog::frontMatter(writeFile(folder, "long", padded)), (Pairs{{"name", "near"}}));
    // A head that ends inside a character is no text: no pairs at all.
    const std::string cut = "---\nname: cut\n" + std::string(8192 - 14 - 1, '#') + "\xc3\xa9";
    // The opening is 14 bytes and the filler 8177, so the first byte of the two-byte character is
    // byte 8192 and its second falls outside the head. The complete `name: cut` line before it
    // does not save the result.
    EXPECT_TRUE(SkillCatalog::frontMatter(writeFile(folder, "cut", cut)).empty());
    // A FIFO is not waited on.
    const std::string fifo = folder + "/fifo";
    // A plain blocking open for reading would wait here for a writer that does not come, so a
    // reader that waits would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_TRUE(SkillCatalog::frontMatter(fifo).empty());
}

// A skill without a provider stands for one found in the workspace itself. Fields that are not
// parameters keep their defaults, so tests that need a description or a URL set it afterwards.
Skill agentSkill(std::string name, Skill::Scope scope, std::optional<ProviderKind> provider, std::optional<std::string> account = std::nullopt,
                 std::optional<std::string> prompt = std::nullopt)
{
    Skill skill;
    skill.name = std::move(name);
    skill.scope = scope;
    skill.provider = provider;
    skill.accountID = std::move(account);
    skill.prompt = std::move(prompt);
    return skill;
}

// Joins id and prompt with a space, as in `workspace:lint P`, so one comparison covers order,
// identity and borrowed prompts. A skill without a prompt shows as its bare id.
std::vector<std::string> skillLabels(const std::vector<Skill> &skills)
{
    std::vector<std::string> out;
    for (const Skill &skill : skills) out.push_back(skill.id() + (skill.prompt ? " " + *skill.prompt : ""));
    return out;
}

TEST(SkillCatalogMergeTest, WorkspaceSkillsComeFirstBorrowCodexPromptsAndHideTheirNames)
{
    using S = Skill::Scope;
    const auto codex = ProviderKind::Codex;
    const auto claude = ProviderKind::ClaudeCodeStreaming;
    const std::vector<Skill> workspace = {agentSkill("lint", S::Project, std::nullopt), agentSkill("deploy", S::Project, std::nullopt)};
    const std::vector<Skill> others = {
        agentSkill("lint", S::Project, codex, "cx", "P"),     // lends its prompt, never shows itself
        agentSkill("lint", S::Project, codex, "cx", "later"), // the first of a name wins
        agentSkill("deploy", S::Personal, codex, "cx"),       // hidden by the workspace skill
        agentSkill("deploy", S::Personal, claude, "cc"),
        agentSkill("doctor", S::Personal, claude, "cc"),
        agentSkill("doctor", S::System, claude, "cc"), // same id: the personal one came first
        agentSkill("notes", S::Personal, claude, "cc"),
        agentSkill("notes", S::Personal, codex, "cx"), // another provider: both show
        agentSkill("repo-only", S::Project, codex, "cx", "Q"),
    };
    // `lint` takes P from the first Codex entry of its name. The Codex `deploy` has no prompt to
    // lend, so `$deploy` is made from the name. `repo-only` is missing although no workspace skill
    // shares its name: a project-scoped agent entry can lend a prompt but is not listed itself.
    EXPECT_EQ(skillLabels(SkillCatalog::merge(workspace, others)),
              (std::vector<std::string>{"workspace:lint P", "workspace:deploy $deploy", "claudeCodeStreaming:cc:doctor",
                                        "claudeCodeStreaming:cc:notes", "codex:cx:notes"}));
    // A missing account is written as `-`, which keeps the id in three parts.
    EXPECT_EQ(agentSkill("x", S::System, codex).id(), "codex:-:x");
}

TEST(SkillCatalogMergeTest, TheSourceAccountIsTheActiveOneOfItsKindElseTheFirstThatCanRun)
{
    const std::string folder = tamb::testing::makeTemporaryFolder("skill-accounts");
    DefaultsStore defaults(folder + "/defaults.json");
    MemorySecrets secrets;
    AssistantAccountStore store(&defaults, secrets.secrets());
    // The values are positional: the second is the account's folder, the last its provider kind.
    // `homeless` has no folder, and the fourth value, true, rules out `out`, so `first` is the
    // earliest Codex account that qualifies.
    AssistantAccount primary{"primary", {}, {}, {}, {}, {}, {}};
    AssistantAccount homeless{"homeless", {}, {}, {}, {}, {}, std::string("codex")};
    AssistantAccount out{"out", folder + "/out", {}, true, {}, {}, std::string("codex")};
    AssistantAccount first{"first", folder + "/first", {}, {}, {}, {}, std::string("codex")};
    AssistantAccount second{"second", folder + "/second", {}, false, {}, {}, std::string("codex")};
    store.setAccounts({primary, homeless, out, first, second});
    EXPECT_EQ(SkillCatalog::sourceAccount(ProviderKind::Codex, store)->id, "first");
    // The active account wins although `first` stands before it in the list.
    store.setActiveID("second");
    EXPECT_EQ(SkillCatalog::sourceAccount(ProviderKind::Codex, store)->id, "second");
    // Drops both usable accounts, the active one included. What remains has no provider, no folder
    // or the flag set, so there is no source to return.
    store.setAccounts({primary, homeless, out});
    EXPECT_FALSE(SkillCatalog::sourceAccount(ProviderKind::Codex, store));
}

// A Codex source whose answers the test gives.
struct HeldWire {
    // Counts calls of `codexWire`. A throttled pass builds a wire without fetching from it, so
    // passes are counted here and not by the length of `waiting`.
    int built = 0;
    // Callbacks of the asks still open, oldest first. An empty list after a scan means that the
    // agent was not asked.
    std::vector<std::function<void(std::optional<std::vector<Skill>>)>> waiting;
    // The lambdas capture `this`, so the HeldWire must stay in place and outlive the catalogs that
    // use its sources. `claudeFiles` is left unset, so such a catalog waits for the Codex answer
    // alone.
    SkillCatalog::Sources sources()
    {
        SkillCatalog::Sources made;
        made.codexWire = [this](const SkillCatalog::Key &root) -> std::optional<SkillCatalog::Wire> {
            ++built;
            SkillCatalog::Wire wire;
            // The root is part of the key, so answers for different folders are cached and
            // throttled apart.
            wire.key = SkillCatalog::WireKey{ProviderKind::Codex, root, "cx"};
            wire.fetch = [this](std::function<void(std::optional<std::vector<Skill>>)> done) { waiting.push_back(std::move(done)); };
            return wire;
        };
        return made;
    }
    // Needs an open ask, because `front()` on an empty vector is undefined; several tests assert
    // the size first. `std::nullopt` plays a failed ask, while an empty vector is a valid answer
    // with no skills.
    void answer(std::optional<std::vector<Skill>> skills)
    {
        // The callback leaves the queue before it runs, because finishing a pass may start the
        // next one, which can append to `waiting`.
        auto done = std::move(waiting.front());
        waiting.erase(waiting.begin());
        done(std::move(skills));
    }
};

// The folder listing runs in place, so a pass lands while the test waits.
void listInPlace(SkillCatalog &catalog)
{
    // Both steps finish before the call returns, so after `scan` the held answers are all that a
    // pass still waits for. It has to be set before the first scan.
    catalog.offMain = [](std::function<void()> work, std::function<void()> then) {
        work();
        then();
    };
}

// Members are built in declaration order and destroyed in reverse, so the clock, queue and wire
// that the catalog refers to must stay declared above it.
class SkillCatalogScanTest : public ::testing::Test {
protected:
    SkillCatalogScanTest() { listInPlace(catalog); }
    ManualClock clock;
    ImmediateQueue queue;
    HeldWire wire;
    // The null second argument means no defaults store, so these scans start with no saved answers
    // or lists.
    SkillCatalog catalog{wire.sources(), nullptr, &clock, &queue};
    SkillCatalog::Key root = std::string("/work");
};

TEST_F(SkillCatalogScanTest, AScanAsksTheAgentAndPublishesTheMergedListOncePerChange)
{
    using namespace std::chrono_literals;
    std::vector<SkillCatalog::Key> changes;
    auto watch = catalog.changed.connect([&](const SkillCatalog::Key &key) { changes.push_back(key); });
    EXPECT_TRUE(catalog.skills(root).empty());
    catalog.scan(root);
    // The listing has already run in place, so the open Codex ask is what keeps the pass going.
    EXPECT_TRUE(catalog.isScanning(root));
    ASSERT_EQ(wire.waiting.size(), 1u);
    wire.answer(std::vector<Skill>{agentSkill("review", Skill::Scope::Personal, ProviderKind::Codex, "cx")});
    EXPECT_FALSE(catalog.isScanning(root));
    EXPECT_EQ(skillLabels(catalog.skills(root)), std::vector<std::string>{"codex:cx:review"});
    EXPECT_EQ(changes.size(), 2u); // the empty list at once, then the answer

    // Within 30 s the cached answer serves and the agent is not asked.
    catalog.scan(root);
    EXPECT_TRUE(wire.waiting.empty());
    EXPECT_EQ(changes.size(), 2u);
    // The clock now stands exactly 30 s after the answer, and the agent is asked again: the limit
    // itself no longer counts as fresh.
    clock.advance(30s);
    catalog.scan(root);
    ASSERT_EQ(wire.waiting.size(), 1u);
    // A failed ask keeps the answer it had.
    wire.answer(std::nullopt);
    EXPECT_EQ(catalog.skills(root).size(), 1u);
    // The merged list is the same as before, so no further change is announced.
    EXPECT_EQ(changes.size(), 2u);

    // A root of its own: no folder at all.
    catalog.scan(std::nullopt);
    ASSERT_EQ(wire.waiting.size(), 1u);
    wire.answer(std::vector<Skill>{});
    EXPECT_TRUE(catalog.skills(std::nullopt).empty());
}

TEST_F(SkillCatalogScanTest, ScansDuringAPassMakeExactlyOneMorePass)
{
    catalog.scan(root);
    // These three calls come while the first pass waits for its answer. They are folded into one
    // request for another pass instead of building wires of their own.
    catalog.scan(root);
    catalog.scan(root);
    catalog.scan(root);
    EXPECT_EQ(wire.built, 1);
    wire.answer(std::vector<Skill>{});
    // The second pass runs inside `answer`. The clock has not moved since the answer arrived, so
    // that answer is still fresh and the pass ends without an ask.
    EXPECT_EQ(wire.built, 2); // the one further pass, throttled: nothing to wait for
    EXPECT_FALSE(catalog.isScanning(root));
}

TEST_F(SkillCatalogScanTest, ABurstOfChangeNoticesRescansOnceAndAsksCodexAtOnce)
{
    using namespace std::chrono_literals;
    catalog.scan(root);
    wire.answer(std::vector<Skill>{agentSkill("old", Skill::Scope::System, ProviderKind::Codex, "cx")});
    catalog.skillsChanged(ProviderKind::Codex);
    clock.advance(500ms);
    // A second notice restarts the wait. Nothing is asked 700 ms after it, which is 1200 ms after
    // the first notice, and by 750 ms the single ask is out.
    catalog.skillsChanged(ProviderKind::Codex);
    clock.advance(700ms);
    EXPECT_TRUE(wire.waiting.empty());
    clock.advance(50ms);
    ASSERT_EQ(wire.waiting.size(), 1u); // within 30 s of the last answer, still asked
    wire.answer(std::vector<Skill>{agentSkill("new", Skill::Scope::System, ProviderKind::Codex, "cx")});
    EXPECT_EQ(skillLabels(catalog.skills(root)), std::vector<std::string>{"codex:cx:new"});
    // A rescan left over from the first notice would have time to show up here.
    clock.advance(10s);
    EXPECT_TRUE(wire.waiting.empty());
}

// A skill folder with a SKILL.md of `text`.
void makeSkill(const std::string &folder, const std::string &text)
{
    // Creates missing parents and accepts folders that already exist, so several skills can share
    // one tree.
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/SKILL.md") << text;
}

// Puts the description in parentheses after the name, which shows which of two skills with the
// same name was kept. Without a description the name stands alone.
std::vector<std::string> skillNames(const std::vector<Skill> &skills)
{
    std::vector<std::string> names;
    for (const Skill &skill : skills) names.push_back(skill.name + (skill.description ? " (" + *skill.description + ")" : ""));
    return names;
}

TEST(SkillsOnDiskTest, TheWorkspaceFoldersListTheirSkillsFirstFolderWinning)
{
    const std::string root = tamb::testing::makeTemporaryFolder("skill-root");
    // A root without any skill folder gives an empty list, as does no root at all.
    EXPECT_TRUE(SkillCatalog::workspaceSkills(root).empty());
    EXPECT_TRUE(SkillCatalog::workspaceSkills(std::nullopt).empty());
    makeSkill(root + "/.agents/skills/lint", "---\nname: lint\ndescription: agents\n---\n");
    makeSkill(root + "/.claude/skills/lint", "---\nname: lint\ndescription: claude\n---\n");
    makeSkill(root + "/.claude/skills/Deploy10", "no front matter");
    makeSkill(root + "/.claude/skills/deploy9", "");
    makeSkill(root + "/.claude/skills/.hidden", "---\nname: hidden\n---\n");
    makeSkill(root + "/.codex/skills/renamed", "---\nname: fmt\n---\n");
    // Neither a folder without a SKILL.md nor a loose Markdown file beside the skill folders
    // counts as a skill.
    std::filesystem::create_directories(root + "/.codex/skills/empty");
    std::ofstream(root + "/.codex/skills/loose.md") << "---\nname: loose\n---\n";
    const std::vector<Skill> skills = SkillCatalog::workspaceSkills(root);
    // Folders are taken in the order .agents, .claude, .codex, so `lint` precedes the deploy
    // skills and keeps its .agents description. Inside .claude the order ignores case and compares
    // numbers by value, putting 9 before 10. Without a front matter name the folder's name is
    // used, while `renamed` is listed as `fmt`. The dot folder is skipped.
    EXPECT_EQ(skillNames(skills), (std::vector<std::string>{"lint (agents)", "deploy9", "Deploy10", "fmt"}));
    EXPECT_EQ(skills.front().scope, Skill::Scope::Project);
    EXPECT_FALSE(skills.front().provider);
    // The stored path has its links resolved, so the temporary root must be resolved as well
    // before comparing.
    EXPECT_EQ(skills.back().url, std::filesystem::canonical(root).string() + "/.codex/skills/renamed/SKILL.md");
}

// `config` plays the account's Claude folder and `root` the workspace. Both are made anew for each
// test, so rewritten settings do not leak between tests.
class PluginSkillsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        config = tamb::testing::makeTemporaryFolder("claude-config");
        root = tamb::testing::makeTemporaryFolder("plugin-root");
    }
    // A plugin folder offering `skills`.
    std::string plugin(const std::string &name, const std::vector<std::string> &skills)
    {
        // The returned folder goes into the JSON as `installPath`; creating it does not install or
        // enable the plugin.
        const std::string folder = config + "/plugins/cache/" + name;
        for (const std::string &skill : skills) makeSkill(folder + "/skills/" + skill, "");
        return folder;
    }
    // Replaces a file that already exists, which lets one test swap installed_plugins.json between
    // checks.
    void write(const std::string &path, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path) << text;
    }
    std::string config, root;
};

TEST_F(PluginSkillsTest, EnabledInstalledPluginsLendTheirSkillsUnderTheirNamespace)
{
    const std::string formatter = plugin("formatter", {"fmt", "lint"});
    const std::string formatter2 = plugin("formatter2", {"fmt", "extra"});
    const std::string other = plugin("other", {"only-there"});
    // Only a path: this folder is not created, so the installation that names it cannot be used.
    const std::string gone = config + "/plugins/cache/gone";
    const std::string older = plugin("older", {"old"});
    makeSkill(config + "/skills/mine", "---\ndescription: personal\n---\n");
    write(config + "/settings.json",
          R"({"enabledPlugins":{"formatter@market":true,"formatter@b-market":true,"other@m":true,"moved@m":true,"off@m":true,"weird@m":"yes"}})");
    // The workspace's local settings override the account's `true` for `off@m`. The unreadable
    // settings.json beside them is passed over without losing the other two files.
    write(root + "/.claude/settings.local.json", R"({"enabledPlugins":{"off@m":false}})");
    write(root + "/.claude/settings.json", "not json");
    // An entry may be a single installation or an array of them, and both forms are read. In an
    // array the later installation is the newer one.
    write(config + "/plugins/installed_plugins.json", R"({"plugins":{
        "formatter@market":{"installPath":")" + formatter + R"("},
        "formatter@b-market":[{"installPath":")" + formatter2 + R"("}],
        "other@m":[{"installPath":")" + other + R"(","projectPath":"/somewhere/else"}],
        "moved@m":[{"installPath":")" + older + R"("},{"installPath":")" + gone + R"("}],
        "off@m":{"installPath":")" + other + R"("}
    }})");
    const std::map<std::string, bool> enabled = SkillCatalog::enabledPlugins(config, root);
    // A plugin switched off stays in the map as false, whereas one whose value is not a boolean is
    // left out.
    EXPECT_EQ(enabled.at("off@m"), false);
    EXPECT_FALSE(enabled.contains("weird@m"));

    // formatter@b-market sorts first, so its fmt is the one kept; the
    // missing newer installation of moved@m falls back to the older one.
    const std::vector<Skill> skills = SkillCatalog::accountFileSkills(config, root, "acct");
    EXPECT_EQ(skillNames(skills), (std::vector<std::string>{"mine (personal)", "formatter:extra", "formatter:fmt", "formatter:lint", "moved:old"}));
    EXPECT_EQ(skills[2].url, std::filesystem::canonical(formatter2).string() + "/skills/fmt/SKILL.md");
    for (const Skill &skill : skills) {
        EXPECT_EQ(skill.provider, ProviderKind::ClaudeCodeStreaming);
        EXPECT_EQ(skill.accountID, "acct");
        EXPECT_EQ(skill.scope, skill.name == "mine" ? Skill::Scope::Personal : Skill::Scope::Plugin);
    }
    // The workspace the plugin was installed for sees it; no root sees no
    // project-bound installation.
    write(config + "/plugins/installed_plugins.json", R"({"plugins":{"other@m":[{"installPath":")" + other + R"(","projectPath":")" + root + R"("}]}})");
    // The other plugins are still enabled in the settings but no longer listed as installed, so
    // they lend nothing: a plugin must be both.
    EXPECT_EQ(skillNames(SkillCatalog::pluginSkills(config, root, "acct")), std::vector<std::string>{"other:only-there"});
    EXPECT_TRUE(SkillCatalog::pluginSkills(config, std::nullopt, "acct").empty());
    // Valid JSON of the wrong shape counts as no installations.
    write(config + "/plugins/installed_plugins.json", "[]");
    EXPECT_TRUE(SkillCatalog::pluginSkills(config, root, "acct").empty());
}

TEST(SkillsOnDiskTest, TheClaudeConfigFolderIsTheAccountsOwnElseTheHomeOne)
{
    // Blanks and the newline around the path are trimmed before `~` is expanded.
    AssistantAccount own{"org", std::string(" ~/work/.claude-org \n"), {}, {}, {}, {}, {}};
    EXPECT_EQ(SkillCatalog::claudeConfigDirectory(own), xdg::homeFolder() + "/work/.claude-org");
    AssistantAccount primary{"primary", std::string("  "), {}, {}, {}, {}, {}};
    // A path of blanks counts as none. `weakly_canonical` also accepts a path that does not exist,
    // so the test does not need a ~/.claude folder on the machine.
    EXPECT_EQ(SkillCatalog::claudeConfigDirectory(primary), std::filesystem::weakly_canonical(xdg::homeFolder() + "/.claude").string());
}

TEST_F(SkillCatalogScanTest, TheWorkspacesOwnSkillsAndTheClaudeFilesJoinTheAgentsAnswer)
{
    const std::string workspace = tamb::testing::makeTemporaryFolder("scan-root");
    makeSkill(workspace + "/.agents/skills/review", "");
    SkillCatalog::Sources sources = wire.sources();
    std::vector<std::function<void(std::vector<Skill>)>> files;
    // Holds the Claude half open just as HeldWire holds the Codex half, so the test decides which
    // finishes first. The lambda refers to `files`, which is therefore declared before the
    // catalog.
    sources.claudeFiles = [&](const SkillCatalog::Key &, std::function<void(std::vector<Skill>)> done) { files.push_back(std::move(done)); };
    SkillCatalog withFiles(std::move(sources), nullptr, &clock, &queue);
    listInPlace(withFiles);
    int changes = 0;
    auto watch = withFiles.changed.connect([&](const SkillCatalog::Key &) { ++changes; });
    withFiles.scan(workspace);
    // Nothing is published before both halves of the disk result are known.
    wire.answer(std::vector<Skill>{agentSkill("review", Skill::Scope::Project, ProviderKind::Codex, "cx", "P"),
                                   agentSkill("plan", Skill::Scope::System, ProviderKind::Codex, "cx")});
    // The Codex answer has arrived but the Claude files are still open, so the pass goes on and
    // listeners hear nothing.
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(withFiles.isScanning(workspace));
    ASSERT_EQ(files.size(), 1u);
    files.front()({agentSkill("mine", Skill::Scope::Personal, ProviderKind::ClaudeCodeStreaming, "cc")});
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(withFiles.isScanning(workspace));
    // The `review` found on disk hides the Codex one and takes its prompt P; the skills of both
    // agents follow in the same list.
    EXPECT_EQ(skillLabels(withFiles.skills(workspace)),
              (std::vector<std::string>{"workspace:review P", "claudeCodeStreaming:cc:mine", "codex:cx:plan"}));
}

TEST(SkillRecordTest, InvocationShortNameAndStoredForm)
{
    using S = Skill::Scope;
    struct Row {
        Skill skill;
        ProviderKind chat;
        std::string invocation;
    };
    // A skill without a provider follows the chat: Codex uses its prompt, or `$` and the name, and
    // Claude uses `/` and the name even when a prompt is set. A skill with a provider keeps that
    // provider's form in a chat of another kind, hence `/own` in a Codex chat.
    const std::vector<Row> rows = {
        {agentSkill("lint", S::Project, std::nullopt, std::nullopt, "P"), ProviderKind::Codex, "P"},
        {agentSkill("lint", S::Project, std::nullopt, std::nullopt, "P"), ProviderKind::ClaudeCodeStreaming, "/lint"},
        {agentSkill("fmt", S::Project, std::nullopt), ProviderKind::Codex, "$fmt"},
        {agentSkill("own", S::Personal, ProviderKind::ClaudeCodeStreaming), ProviderKind::Codex, "/own"},
        {agentSkill("cx", S::System, ProviderKind::Codex), ProviderKind::Claude, "$cx"},
    };
    for (const Row &row : rows) EXPECT_EQ(row.skill.invocation(row.chat), row.invocation) << row.skill;
    EXPECT_EQ(agentSkill("tools:fmt", S::Plugin, std::nullopt).shortName(), "fmt");
    // Nothing follows the colon here, so the full name is kept instead of an empty one. The next
    // case shows that the cut is made at the first colon.
    EXPECT_EQ(agentSkill("fmt:", S::Plugin, std::nullopt).shortName(), "fmt:");
    EXPECT_EQ(agentSkill("a:b:c", S::Plugin, std::nullopt).shortName(), "b:c");

    // Fills the optional fields too, so that the round trip below would reveal one that is not
    // stored or read back.
    Skill full = agentSkill("review", S::Personal, ProviderKind::Codex, "cx", "$review");
    full.description = "Review it";
    full.url = "/home/u/.codex/skills/re view/SKILL.md";
    full.inlineInstructions = "Do it";
    full.inlineArgumentLabel = "Target:";
    const JSONValue stored = full.toJSON();
    // In memory the location is a plain path; in JSON it is a file URL with the space escaped.
    EXPECT_EQ(stored.string("url"), "file:///home/u/.codex/skills/re%20view/SKILL.md");
    EXPECT_EQ(Skill::fromJSON(stored), full);
    // Unset fields are left out of the JSON, not written as null.
    EXPECT_EQ(agentSkill("bare", S::System, std::nullopt).toJSON().serialize(), R"({"name":"bare","scope":"system"})");
    // A missing or unknown scope, an unknown provider, a URL that is not a file URL or a field of
    // the wrong type rejects the whole record, not just that field.
    for (const char *bad : {R"({"name":"x"})", R"({"name":"x","scope":"global"})", R"({"name":"x","scope":"system","provider":"gpt"})",
                            R"({"name":"x","scope":"system","url":"https://example.com/SKILL.md"})", R"({"name":1,"scope":"system"})",
                            R"({"name":"x","scope":"system","prompt":3})"})
        EXPECT_FALSE(Skill::fromJSON(JSONValue::parse(bad))) << bad;
}

TEST(SkillCatalogStoreTest, AnswersAndListsSurviveARestartAndTheNewestThirtyTwoAreKept)
{
    const std::string folder = tamb::testing::makeTemporaryFolder("skill-store");
    // Held by pointer so that it can be replaced by a second store reading the same file, which
    // stands for a restart.
    auto defaults = std::make_unique<DefaultsStore>(folder + "/defaults.json");
    ManualClock clock;
    ImmediateQueue queue;
    HeldWire wire;
    const SkillCatalog::Key root = std::string("/work/a b");
    {
        // The catalog holds a plain pointer to the store, so this block ends its life before the
        // store is replaced.
        SkillCatalog catalog(wire.sources(), defaults.get(), &clock, &queue);
        listInPlace(catalog);
        catalog.scan(root);
        wire.answer(std::vector<Skill>{agentSkill("review", Skill::Scope::Personal, ProviderKind::Codex, "cx")});
        // With the first root this makes 33 answers, one over the limit. Moving the clock a second
        // each time gives them different ages, so it is clear which is the oldest.
        for (int i = 0; i < 32; ++i) {
            clock.advance(std::chrono::seconds(1));
            catalog.scan(std::string("/other/") + std::to_string(i));
            wire.answer(std::vector<Skill>{});
        }
        EXPECT_EQ(catalog.answers().size(), 32u);
        EXPECT_EQ(catalog.listings().size(), 32u);
        EXPECT_FALSE(catalog.answers().contains(SkillCatalog::WireKey{ProviderKind::Codex, root, "cx"})); // the oldest went
        // The replacement store is constructed before the old one is destroyed, so the data must
        // be on disk by now.
        ASSERT_TRUE(defaults->synchronize());
    }
    defaults = std::make_unique<DefaultsStore>(folder + "/defaults.json");
    {
        SkillCatalog reloaded(wire.sources(), defaults.get(), &clock, &queue);
        listInPlace(reloaded);
        EXPECT_EQ(reloaded.answers().size(), 32u);
        EXPECT_EQ(reloaded.listings().size(), 32u);
        EXPECT_TRUE(reloaded.skills(std::string("/other/31")).empty());
        // An empty list is stored as a record of its own, so a root known to have no skills
        // differs from one not yet scanned.
        EXPECT_TRUE(reloaded.listings().contains(std::string("/other/31")));
    }

    // A fresh store: a root's list shows before its first scan.
    defaults->remove(SkillCatalog::wireCacheKey);
    defaults->remove(SkillCatalog::listsKey);
    {
        SkillCatalog catalog(wire.sources(), defaults.get(), &clock, &queue);
        listInPlace(catalog);
        catalog.scan(root);
        wire.answer(std::vector<Skill>{agentSkill("review", Skill::Scope::Personal, ProviderKind::Codex, "cx")});
    }
    SkillCatalog again(wire.sources(), defaults.get(), &clock, &queue);
    listInPlace(again);
    // No scan has run on this catalog, so the list comes from the store.
    EXPECT_EQ(skillLabels(again.skills(root)), std::vector<std::string>{"codex:cx:review"});
    EXPECT_EQ(defaults->value(SkillCatalog::listsKey)->asArray()->front().string("root"), "file:///work/a%20b");
    // One unreadable record empties its cache only.
    JSONValue broken = *defaults->value(SkillCatalog::wireCacheKey);
    // The added record's key is an empty object. The valid record beside it is dropped with it,
    // because a cache is loaded whole or not at all.
    broken.asArray()->push_back(JSONValue::object({{"key", JSONValue::object()}}));
    defaults->setValue(SkillCatalog::wireCacheKey, broken);
    SkillCatalog damaged(wire.sources(), defaults.get(), &clock, &queue);
    EXPECT_TRUE(damaged.answers().empty());
    // The lists are saved under a key of their own, so the damage to the answers does not reach
    // them.
    EXPECT_EQ(damaged.listings().size(), 1u);
}

} // namespace
} // namespace tamb
