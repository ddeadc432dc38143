// The agent's permission rules: the rule grammar, the `get_settings` reply,
// the settings files the sheet edits, the sheet's list and its model asking
// a stand-in `claude`.

#include <gtest/gtest.h>

#include <QtCore/QDir>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "agents/AgentCLI.h"
#include "agents/AgentFolderTrust.h"
#include "assistant/config/PermissionsPanelModel.h"
#include "foundation/testing/EventLoop.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb {
namespace {

namespace fs = std::filesystem;
using Behavior = PermissionRule::Behavior;
using Source = PermissionRule::Source;

// A path that cannot be opened also gives an empty string: the stream fails and the iterator is at
// its end at once. An expected text must therefore be non-empty to prove that the file exists.
std::string readText(const std::string &path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeText(const std::string &path, const std::string &text)
{
    // An ofstream creates a file but no folders, so the parents are made first. The stream below
    // is a temporary: it replaces the whole file and is closed at the end of its statement, so the
    // next line of a test already sees the text on disk.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << text;
}

TEST(PermissionRuleTest, TheRuleGrammar)
{
    // A row without a `tool` is text the parser must refuse. A row with a `tool` but no `pattern`
    // is a rule for the whole tool.
    struct Case {
        const char *text;
        std::optional<std::string> tool;
        std::optional<std::string> pattern;
    };
    const Case cases[] = {
        {"Bash(git *)", "Bash", "git *"},
        {"Read", "Read", std::nullopt},
        {"  \tRead \t", "Read", std::nullopt},           // blanks around the whole text go
        {"WebFetch()", "WebFetch", std::nullopt},          // empty parentheses: no pattern
        {"Bash( ls )", "Bash", " ls "},                    // blanks inside stay
        {"Read(//tmp/**)", "Read", "//tmp/**"},
        {"Bash(echo (x))", "Bash", "echo (x)"},            // the last ")" closes
        {"(Bash)", std::nullopt, std::nullopt},
        {"Bash)", std::nullopt, std::nullopt},
        {"Bash(git", std::nullopt, std::nullopt},
        {"Bash(git) x", std::nullopt, std::nullopt},
        {"   ", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<PermissionRule> rule = PermissionRule::parse(c.text, Behavior::Ask, Source::LocalSettings);
        // Stops the test when only one side has a value, so `*c.tool` below is read only when both
        // do. Refused rows then leave through the `continue`.
        ASSERT_EQ(rule.has_value(), c.tool.has_value());
        if (!rule) continue;
        EXPECT_EQ(rule->toolName, *c.tool);
        // Compares two optionals, so "no pattern" and "empty pattern" differ: `WebFetch()` has to
        // give nullopt, and an empty string would fail here.
        EXPECT_EQ(rule->pattern, c.pattern);
        EXPECT_EQ(rule->behavior, Behavior::Ask);
        EXPECT_EQ(rule->source, Source::LocalSettings);
    }
    // `display()` puts the text back together from tool and pattern, and `id()` sets source and
    // behavior before it. The source in the id is what keeps the same rule from two files apart in
    // the sheet's list.
    PermissionRule rule{"Bash", "git *", Behavior::Allow, Source::UserSettings};
    EXPECT_EQ(rule.display(), "Bash(git *)");
    EXPECT_EQ(rule.id(), "userSettings|allow|Bash(git *)");
    EXPECT_EQ((PermissionRule{"WebFetch", std::nullopt, Behavior::Deny, Source::LocalSettings}.id()), "localSettings|deny|WebFetch");
    // A folder has no behavior, so its id has two parts where a rule's has three.
    EXPECT_EQ((PermissionDirectory{"~/src", Source::ProjectSettings}.id()), "projectSettings|~/src");
}

TEST(PermissionsSnapshotTest, TheReplyIsReadPieceByPiece)
{
    const std::string home = "/home/ada";
    // Each refused line fails one step later than the one before: no JSON, JSON but no object, the
    // wrong `type`, then the right `type` without the inner `response`. An inner `response` that
    // is present but empty is an answer, and gives an empty snapshot instead of nullopt.
    EXPECT_FALSE(PermissionsSnapshot::parseReply("not json", home));
    EXPECT_FALSE(PermissionsSnapshot::parseReply("[]", home));
    EXPECT_FALSE(PermissionsSnapshot::parseReply(R"j({"type":"result","response":{"response":{}}})j", home));
    EXPECT_FALSE(PermissionsSnapshot::parseReply(R"j({"type":"control_response","response":{"subtype":"success"}})j", home))
        << "a reply without the inner response is not the answer";
    EXPECT_EQ(PermissionsSnapshot::parseReply(R"j({"type":"control_response","response":{"response":{}}})j", home), PermissionsSnapshot{});

    // One reply that mixes good and bad pieces, to show that a bad piece costs only itself or its
    // list and not the whole reply. The `request_id` differs from the one the sheet sends and the
    // line is still read, so the parser does not match replies by id.
    const std::string line = R"j({"type":"control_response","response":{"request_id":"other","response":{"sources":[)j"
                             R"j({"source":"userSettings","settings":{"permissions":{"allow":["Bash(git *)","Read","(bad"],"deny":["WebFetch"],)j"
                             R"j("additionalDirectories":["~/notes",""]}}},)j"
                             R"j({"source":"mystery","settings":{"permissions":{"allow":["Edit"],"additionalDirectories":["/x"]}}},)j"
                             R"j({"source":"localSettings","settings":{"permissions":{"ask":["Edit",3],"deny":"Write"}}},)j"
                             R"j({"source":"policySettings","settings":{"permissions":{"deny":["  Bash(rm *) "]}}},)j"
                             R"j({"source":"flagSettings","settings":{"model":"x"}},)j"
                             R"j(7],"errors":[{"file":"/home/ada/.claude/settings.json","message":"Unexpected token"},)j"
                             R"j({"file":"/home/adam/x.json","message":"outside"},{"file":"/etc/claude.json","message":"bad"},)j"
                             R"j({"message":"plain"},{"file":"/a"},{"file":3,"message":"no file"}]}}})j";
    const std::optional<PermissionsSnapshot> snapshot = PermissionsSnapshot::parseReply(line, home);
    ASSERT_TRUE(snapshot);
    // Within a source the deny rules come before the allow rules, although the reply lists `allow`
    // first. `(bad` breaks the grammar and is dropped alone, while the policy rule loses its outer
    // blanks. The local source adds nothing: its `ask` holds the number 3, which costs `Edit` too,
    // and its `deny` is a string and no list.
    const std::vector<PermissionRule> expected = {
        {"WebFetch", std::nullopt, Behavior::Deny, Source::UserSettings},
        {"Bash", "git *", Behavior::Allow, Source::UserSettings},
        {"Read", std::nullopt, Behavior::Allow, Source::UserSettings},
        {"Bash", "rm *", Behavior::Deny, Source::PolicySettings},
    };
    EXPECT_EQ(snapshot->rules, expected) << "an unknown source drops its whole entry; a list with a number counts as empty";
    // Folder texts go through no grammar: they are kept as written, even the empty one. The `/x`
    // of the unknown source is gone with its entry.
    const std::vector<PermissionDirectory> folders = {{"~/notes", Source::UserSettings}, {"", Source::UserSettings}};
    EXPECT_EQ(snapshot->additionalDirectories, folders);
    // The home is shortened to `~` only where a path component ends: `/home/adam/x.json` begins
    // with the letters of `/home/ada` and still stays whole. An entry without a message is
    // dropped, and a `file` that is no string is ignored while its message is kept.
    const std::vector<std::string> errors = {"~/.claude/settings.json: Unexpected token", "/home/adam/x.json: outside",
                                             "/etc/claude.json: bad", "plain", "no file"};
    EXPECT_EQ(snapshot->errors, errors);
}

// A fresh workspace folder named by `label`, and a home with no .claude.
class SettingsFilesFixture : public ::testing::Test {
protected:
    // Keeps the pointer and copies nothing, so a label must outlive the fixture. The derived
    // fixtures pass string literals, which do.
    explicit SettingsFilesFixture(const char *label) : m_label(label) {}
    void SetUp() override
    {
        // The root is new for each test, but the home is the same for the whole process, so a user
        // settings file left by an earlier test has to go. This deletes `.claude` in whatever home
        // Qt reports: the tests need a home set up for them.
        root = testing::makeTemporaryFolder(m_label);
        home = QDir::homePath().toStdString();
        fs::remove_all(home + "/.claude");
    }
    std::string local() const { return root + "/.claude/settings.local.json"; }
    std::string root;
    std::string home;

private:
    const char *m_label;
};

class PermissionsStoreTest : public SettingsFilesFixture {
protected:
    PermissionsStoreTest() : SettingsFilesFixture("permissions-root") {}
};

TEST_F(PermissionsStoreTest, AnAddToAMissingFileCreatesItPrettyPrinted)
{
    // Project and local files need a root, the user's file does not, and flag and policy settings
    // have no file even with a root. The store's other calls depend on this: a source without a
    // path cannot be written.
    EXPECT_EQ(PermissionsStore::fileURL(Source::LocalSettings, root), local());
    EXPECT_EQ(PermissionsStore::fileURL(Source::ProjectSettings, root), root + "/.claude/settings.json");
    EXPECT_EQ(PermissionsStore::fileURL(Source::UserSettings, std::nullopt), home + "/.claude/settings.json");
    EXPECT_FALSE(PermissionsStore::fileURL(Source::ProjectSettings, std::nullopt));
    EXPECT_FALSE(PermissionsStore::fileURL(Source::FlagSettings, root));
    EXPECT_FALSE(PermissionsStore::fileURL(Source::PolicySettings, root));

    // An outcome is an optional error, so nullopt means that the write succeeded. The new root has
    // no `.claude` folder yet, so `apply` has to make the folder as well as the file.
    EXPECT_EQ(PermissionsStore::apply(Source::LocalSettings, root, {PermissionsStore::Change::addRule(Behavior::Allow, "Bash(git *)")}), std::nullopt);
    // Compared byte for byte: two blanks per level, a blank on both sides of the colon and no
    // newline at the end. A change of the writer's layout shows up here first.
    EXPECT_EQ(readText(local()), "{\n  \"permissions\" : {\n    \"allow\" : [\n      \"Bash(git *)\"\n    ]\n  }\n}");
    // The same text again: rewritten, list unchanged.
    writeText(local(), R"j({"permissions":{"allow":["Bash(git *)"]},"b":1,"a":{"z":"/x","y":2}})j");
    // The rule is already in the list, so the add must not append a second copy, yet it still
    // reports success and writes the file in the store's own layout: `b` came before `a` in the
    // input and comes after it now.
    EXPECT_EQ(PermissionsStore::apply(Source::LocalSettings, root, {PermissionsStore::Change::addRule(Behavior::Allow, "Bash(git *)")}), std::nullopt);
    EXPECT_EQ(readText(local()), "{\n  \"a\" : {\n    \"y\" : 2,\n    \"z\" : \"/x\"\n  },\n  \"b\" : 1,\n  \"permissions\" : {\n"
                                 "    \"allow\" : [\n      \"Bash(git *)\"\n    ]\n  }\n}")
        << "keys sorted at every level, slashes unescaped, other members kept";
}

TEST_F(PermissionsStoreTest, RemovesAreExactAndTidyUp)
{
    // Tidying goes up level by level: `deny` loses its one entry and is removed, which leaves
    // `permissions` empty, so that goes too. The unrelated member stays.
    writeText(local(), R"j({"enabledPlugins":{"p":true},"permissions":{"deny":["WebFetch"]}})j");
    EXPECT_EQ(PermissionsStore::removeRule(Source::LocalSettings, root, Behavior::Deny, "WebFetch"), std::nullopt);
    EXPECT_EQ(readText(local()), "{\n  \"enabledPlugins\" : {\n    \"p\" : true\n  }\n}") << "an empty permissions object goes";

    // A remove compares the stored text and not the parsed rule. Of the five entries both copies
    // of `Read` go, while ` Read` and `Read()` stay, although the parser reads them as the same
    // rule.
    writeText(local(), R"j({"permissions":{"allow":["Read","Read"," Read","Read()","Edit"],"keep":1}})j");
    EXPECT_EQ(PermissionsStore::removeRule(Source::LocalSettings, root, Behavior::Allow, "Read"), std::nullopt);
    EXPECT_EQ(readText(local()), "{\n  \"permissions\" : {\n    \"allow\" : [\n      \" Read\",\n      \"Read()\",\n      \"Edit\"\n    ],\n"
                                 "    \"keep\" : 1\n  }\n}");

    // Composed and decomposed accents are one text.
    writeText(local(), "{\"permissions\":{\"additionalDirectories\":[\"/caf\xC3\xA9\"]}}");
    // The file holds the accented letter as one code point, and both calls pass it as `e` plus a
    // combining accent. The final `{}` shows that the remove matched the composed text in the
    // file: a comparison by bytes would have left it there.
    EXPECT_EQ(PermissionsStore::apply(Source::LocalSettings, root, {PermissionsStore::Change::addDirectory("/cafe\xCC\x81")}), std::nullopt);
    EXPECT_EQ(PermissionsStore::removeDirectory(Source::LocalSettings, root, "/cafe\xCC\x81"), std::nullopt);
    EXPECT_EQ(readText(local()), "{}");
}

TEST_F(PermissionsStoreTest, ListsOfTheWrongKindCountAsEmpty)
{
    writeText(local(), R"j({"permissions":{"allow":"Read","deny":["x",1],"ask":{}}})j");
    // `allow` is a string here, so the add starts from an empty list and replaces it: the result
    // holds `Edit` and no `Read`.
    EXPECT_EQ(PermissionsStore::apply(Source::LocalSettings, root, {PermissionsStore::Change::addRule(Behavior::Allow, "Edit")}), std::nullopt);
    // `y` is not in the list, but the call still changes the file. The number makes `deny` count
    // as empty, and an empty list is removed with its key, so `x` goes as well. `ask` is of the
    // wrong kind too and stays, because no change names it.
    EXPECT_EQ(PermissionsStore::removeRule(Source::LocalSettings, root, Behavior::Deny, "y"), std::nullopt);
    EXPECT_EQ(readText(local()), "{\n  \"permissions\" : {\n    \"allow\" : [\n      \"Edit\"\n    ],\n    \"ask\" : {}\n  }\n}");
    writeText(local(), R"j({"permissions":"all"})j");
    // The same rule one level up: a `permissions` that is no object counts as an empty one and is
    // replaced.
    EXPECT_EQ(PermissionsStore::apply(Source::LocalSettings, root, {PermissionsStore::Change::addDirectory("/x")}), std::nullopt);
    EXPECT_EQ(readText(local()), "{\n  \"permissions\" : {\n    \"additionalDirectories\" : [\n      \"/x\"\n    ]\n  }\n}");
}

TEST_F(PermissionsStoreTest, FilesThatAreNotAnObjectAreNeverOverwritten)
{
    using Kind = PermissionsStore::WriteError::Kind;
    // `written` tells whether the add must succeed. Where it is false, the file has to keep its
    // text to the byte.
    struct Case {
        const char *text;
        bool written;
    };
    // Only zero bytes count as an empty object: two blanks and a newline are already refused.
    // `[1]` and `"text"` are valid JSON, but there is no object to add to, so they get the same
    // error as the broken text.
    const Case cases[] = {{"[1]", false}, {"  \n", false}, {"{\"a\":", false}, {"\"text\"", false}, {"", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        writeText(local(), c.text);
        const PermissionsStore::Outcome outcome = PermissionsStore::apply(Source::LocalSettings, root, {PermissionsStore::Change::addRule(Behavior::Allow, "Read")});
        if (c.written) {
            EXPECT_EQ(outcome, std::nullopt) << "a zero-byte file is an empty object";
            continue;
        }
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->kind, Kind::Unreadable);
        EXPECT_EQ(outcome->description(), "settings.local.json isn\u2019t valid JSON \u2014 fix it by hand first.");
        EXPECT_EQ(readText(local()), c.text);
    }
    // A path that cannot be read as a file (here a folder) fails and stays.
    const std::string shared = root + "/.claude/settings.json";
    fs::create_directories(shared);
    // Reading a folder as a file is an error of the file system and not of the JSON, so the kind
    // is `Failed`. Its text may vary, which is why the test only asks that there is one.
    const PermissionsStore::Outcome folder = PermissionsStore::apply(Source::ProjectSettings, root, {PermissionsStore::Change::addRule(Behavior::Deny, "Read")});
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->kind, Kind::Failed);
    EXPECT_FALSE(folder->description().empty());
    EXPECT_TRUE(fs::is_directory(shared));

    // A scope without a file: nothing is read or written.
    for (Source source : {Source::ProjectSettings, Source::LocalSettings}) {
        // Both workspace scopes lose their path without a root, and the outcome has to say so
        // instead of reporting a success that wrote nothing.
        const PermissionsStore::Outcome none = PermissionsStore::apply(source, std::nullopt, {PermissionsStore::Change::addRule(Behavior::Allow, "Read")});
        ASSERT_TRUE(none);
        EXPECT_EQ(none->description(), "That scope needs a folder open.");
    }
    // A folder is open here, but policy settings have no file at all. That gives the same kind of
    // error as a missing folder, so `NoWorkspace` means "no path for this source".
    EXPECT_EQ(PermissionsStore::removeRule(Source::PolicySettings, root, Behavior::Deny, "x")->kind, Kind::NoWorkspace);
    EXPECT_EQ(PermissionsStore::apply(Source::UserSettings, std::nullopt, {PermissionsStore::Change::addRule(Behavior::Allow, "Read")}), std::nullopt)
        << "the user's file needs no folder";
    EXPECT_TRUE(fs::exists(home + "/.claude/settings.json"));
}

// Shared by the list and the selection tests, which use row numbers, so a change here shifts their
// expectations. It holds the same `Read` rule from two sources, no ask rule, and a folder whose
// name contains `Read`, so that a filter can hit rules and folders together.
PermissionsSnapshot sample()
{
    PermissionsSnapshot snapshot;
    snapshot.rules = {{"WebFetch", std::nullopt, Behavior::Deny, Source::UserSettings},
                      {"Bash", "rm *", Behavior::Deny, Source::PolicySettings},
                      {"Read", std::nullopt, Behavior::Allow, Source::LocalSettings},
                      {"Read", std::nullopt, Behavior::Allow, Source::UserSettings}};
    snapshot.additionalDirectories = {{"/srv/Reads", Source::ProjectSettings}};
    return snapshot;
}

TEST(PermissionsSheetListTest, SectionsFollowTheSnapshotAndTheFilter)
{
    // Turns each section into "title:row count", so that one comparison covers the order of the
    // sections, their sizes and the absence of empty ones: the sample has no ask rule, and no
    // `Ask:0` is expected.
    const auto titles = [](const std::vector<PermissionSection> &sections) {
        std::vector<std::string> out;
        for (const PermissionSection &section : sections) out.push_back(section.title + ":" + std::to_string(section.rows.size()));
        return out;
    };
    EXPECT_EQ(titles(permissionSections(sample(), "")), (std::vector<std::string>{"Deny:2", "Allow:2", "Folders:1"}));
    // The filter is trimmed and compared without regard to case: `READ` finds the two `Read` rules
    // and `/srv/Reads`. Neither deny rule matches, so the whole Deny section disappears.
    EXPECT_EQ(titles(permissionSections(sample(), "  READ\t")), (std::vector<std::string>{"Allow:2", "Folders:1"}));
    EXPECT_EQ(titles(permissionSections(sample(), "global")), std::vector<std::string>{}) << "sources are not searched";
    EXPECT_EQ(titles(permissionSections(sample(), "   ")), titles(permissionSections(sample(), "")));
    // `visibleRows` joins the sections in their order: rows 0 and 1 are the denies, 2 and 3 the
    // allows, and 4 is the folder. The row numbers below rest on this.
    const std::vector<PermissionRow> rows = visibleRows(permissionSections(sample(), ""));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1].text, "Bash(rm *)");
    EXPECT_EQ(rows[1].tooltip, "Bash(rm *) \u2014 managed policy");
    EXPECT_EQ(rows[2].id, "localSettings|allow|Read");
    EXPECT_EQ(rows[3].id, "userSettings|allow|Read") << "the same rule in two files is two rows";
    EXPECT_EQ(rows[4].id, "projectSettings|/srv/Reads");
    // The missing behavior marks a folder's row; `subject` then gives back the folder itself.
    EXPECT_EQ(rows[4].behavior, std::nullopt);
    ASSERT_TRUE(rows[4].subject.folder());
}

TEST(PermissionsSheetListTest, SelectionMovesAndSkipsToNeighbours)
{
    const std::vector<PermissionRow> rows = visibleRows(permissionSections(sample(), ""));
    const std::optional<std::string> none;
    // With nothing selected, moving up enters the list at its last row and moving down at its
    // first. From a selected row the move stops at either end and does not wrap.
    EXPECT_EQ(movedSelection(rows, none, -1), rows.back().id);
    EXPECT_EQ(movedSelection(rows, none, +1), rows.front().id);
    EXPECT_EQ(movedSelection(rows, rows[0].id, -1), rows[0].id);
    EXPECT_EQ(movedSelection(rows, rows[4].id, +1), rows[4].id);
    EXPECT_EQ(movedSelection(rows, rows[2].id, +1), rows[3].id);
    // A selected id that is not among the rows, as when the filter hides it, is handled as no
    // selection.
    EXPECT_EQ(movedSelection(rows, std::string("hidden"), -1), rows.back().id);
    EXPECT_EQ(movedSelection({}, none, +1), none);

    // The arguments that follow are the rows before the deletion, the deleted id and the selected
    // id. The row after the deleted one takes the selection, the row before it when the last was
    // deleted, and nothing when it was the only one.
    const std::vector<PermissionRow> three(rows.begin(), rows.begin() + 3);
    EXPECT_EQ(selectionAfterDeleting(three, three[1].id, three[1].id), three[2].id);
    EXPECT_EQ(selectionAfterDeleting(three, three[2].id, three[2].id), three[1].id);
    EXPECT_EQ(selectionAfterDeleting(three, three[1].id, three[0].id), three[2].id) << "whichever row was selected";
    EXPECT_EQ(selectionAfterDeleting({three[0]}, three[0].id, three[0].id), none);
    // An id that is not in the list deletes nothing, so the selection stays where it was.
    EXPECT_EQ(selectionAfterDeleting(three, "gone", three[0].id), three[0].id);
}

TEST(PermissionEditorValuesTest, OpeningAndValidation)
{
    // Without an entry the editor opens for a new one: no text, an allow rule, in the local file.
    // With an entry it opens on that entry's own text, kind and source, so that saving at once
    // describes the same entry.
    EXPECT_EQ(permissionEditorStart({}), (PermissionEditResult{"", PermissionEditKind::rule(Behavior::Allow), Source::LocalSettings}));
    const PermissionRule rule{"Bash", "git *", Behavior::Deny, Source::UserSettings};
    EXPECT_EQ(permissionEditorStart({rule}), (PermissionEditResult{"Bash(git *)", PermissionEditKind::rule(Behavior::Deny), Source::UserSettings}));
    EXPECT_EQ(permissionEditorStart({PermissionDirectory{"~/x", Source::ProjectSettings}}),
              (PermissionEditResult{"~/x", PermissionEditKind::folder(), Source::ProjectSettings}));
    for (const char *invalid : {"Bash(git", "(Bash)", "Bash)"}) {
        SCOPED_TRACE(invalid);
        // The grammar applies to each behavior alike. The same texts pass as folders below, since
        // a folder's name may contain any parentheses.
        for (Behavior behavior : PermissionRule::allBehaviors) EXPECT_FALSE(permissionCanSave(invalid, PermissionEditKind::rule(behavior)));
        EXPECT_TRUE(permissionCanSave(invalid, PermissionEditKind::folder()));
    }
    EXPECT_TRUE(permissionCanSave("  Read  ", PermissionEditKind::rule(Behavior::Ask)));
    // What a folder's text must meet instead: something other than blanks, and no line break.
    EXPECT_FALSE(permissionCanSave(" \t ", PermissionEditKind::folder()));
    EXPECT_FALSE(permissionCanSave("/a\n/b", PermissionEditKind::folder()));
    std::vector<std::string> labels;
    // The order is part of the check: it runs from deny to allow as the list's sections do, with
    // the folder last.
    for (const PermissionEditKind &kind : PermissionEditKind::all()) labels.push_back(kind.id() + "=" + kind.label());
    EXPECT_EQ(labels, (std::vector<std::string>{"deny=Deny", "ask=Ask", "allow=Allow", "folder=Folder"}));
}

// A stand-in `claude` that records its arguments, input and folder, then
// prints a line of the wrong shape and the reply.
class PermissionsModelTest : public PermissionsStoreTest {
protected:
    // The base class runs first, because it makes the root and clears the home. `script` has to be
    // set before `writeAgent`, which writes to that path. Only the executable is replaced in
    // `cli`; its other settings stay those of the real agent.
    void SetUp() override
    {
        PermissionsStoreTest::SetUp();
        folder = testing::makeTemporaryFolder("permissions-agent");
        script = folder + "/claude";
        writeAgent(R"j({"type":"control_response","response":{"response":{"sources":[{"source":"localSettings","settings":{"permissions":{"deny":["WebFetch"]}}}],"errors":[{"message":"x"}]}}})j");
        cli = AgentCLI::claude();
        cli.executable = script;
    }
    // `linger`: keep running after the reply, as the agent does while its
    // input is open; else the output ends.
    void writeAgent(const std::string &reply, bool linger = true)
    {
        // The records go next to the script, found through `$0`, because the script runs in the
        // workspace. `argv` keeps the last start and `starts` gets a line for each. `head -n 1`
        // waits for the request before anything is printed. The first line printed has no inner
        // `response`, so the model must read on to the next. The reply stands in single quotes and
        // must not contain one. The stream closes with the statement, since Linux refuses to run a
        // file that is open for writing.
        std::ofstream(script) << "#!/bin/sh\nhere=$(dirname \"$0\")\necho \"$@\" > \"$here/argv\"\necho \"$@\" >> \"$here/starts\"\n"
                                 "pwd > \"$here/cwd\"\n"
                                 "env > \"$here/env\"\nhead -n 1 > \"$here/stdin\"\n"
                                 "echo '{\"type\":\"control_response\",\"response\":{\"subtype\":\"success\"}}'\necho '"
                              << reply << "'\n" << (linger ? "sleep 30\n" : "");
        ::chmod(script.c_str(), 0755);
    }
    std::string folder, script;
    // The models take its address, so it lives in the fixture and outlasts the models, which are
    // locals of the test bodies.
    AgentCLI cli;
};

TEST_F(PermissionsModelTest, LoadAsksTheAgentInTheWorkspace)
{
    PermissionsPanelModel model(&cli);
    EXPECT_TRUE(model.loading.get()) << "a fresh model is loading";
    model.root = root;
    bool done = false;
    // The answer arrives through the event loop, so the test has to run the loop until the
    // callback has set `done`. The limit of 20 seconds is below the script's 30 seconds of sleep:
    // the load must end on the reply line and not on the agent's exit.
    model.load([&] { done = true; });
    ASSERT_TRUE(testing::runUntil([&] { return done; }, std::chrono::seconds(20)));
    EXPECT_FALSE(model.loading.get());
    ASSERT_EQ(model.snapshot.get().rules.size(), 1u);
    EXPECT_EQ(model.snapshot.get().rules[0].id(), "localSettings|deny|WebFetch");
    // Only the agent's own error: the folder is not trusted, but it has no settings files that
    // would call for the note.
    EXPECT_EQ(model.problems(), std::vector<std::string>{"x"});
    // A folder nobody trusted: the agent reads the user's settings only.
    EXPECT_EQ(readText(folder + "/argv"), "-p --verbose --input-format stream-json --output-format stream-json --strict-mcp-config"
              " --setting-sources user\n");
    // One request on one line, ended by a newline, which is what `head -n 1` in the script waits
    // for.
    EXPECT_EQ(readText(folder + "/stdin"), R"j({"type":"control_request","request_id":"tamb-perms","request":{"subtype":"get_settings"}})j" "\n");
    // `pwd` ends its line with a newline, which is cut off here. Both sides are made canonical,
    // because the temporary folder may be reached through a link.
    EXPECT_EQ(fs::canonical(readText(folder + "/cwd").substr(0, readText(folder + "/cwd").size() - 1)), fs::canonical(root));
    EXPECT_EQ(readText(folder + "/env").find("CLAUDE_CODE_OAUTH_TOKEN"), std::string::npos) << "the agent's own sign-in: no token";

    // An agent that answers nothing keeps the rules on screen.
    writeAgent("{}", false);
    done = false;
    model.load([&] { done = true; });
    // Checked before the event loop runs again: the model already has rules, so `load` must not go
    // back to the loading state, which a fresh model starts in.
    EXPECT_FALSE(model.loading.get()) << "a reload over rules keeps the list";
    cli.executable = folder + "/missing";
    PermissionsPanelModel silent(&cli);
    bool silentDone = false;
    // A program that does not exist must still lead to the callback, with no rules and the loading
    // state ended. Otherwise the sheet would wait for ever.
    silent.load([&] { silentDone = true; });
    ASSERT_TRUE(testing::runUntil([&] { return done && silentDone; }, std::chrono::seconds(40)));
    EXPECT_EQ(model.snapshot.get().rules.size(), 1u);
    EXPECT_FALSE(model.loading.get());
    EXPECT_TRUE(silent.snapshot.get().rules.empty());
    EXPECT_FALSE(silent.loading.get());
}

// The checkout's shared and local files as the sheet shows them: a folder
// the user trusted has the agent read them (its answer is taken whole); in
// one not trusted the agent reads the user's file only, so the sheet reads
// the checkout's two itself, in their place after the user's rules, and
// says first that the agent ignores them. Reading runs nothing of the
// folder, and follows no link.
struct FolderFilesRow {
    // Also becomes the end of the test's name, so it may hold only letters, digits and underscores
    // and must differ from row to row.
    const char *name;
    bool trusted;
    const char *sharedFile;  // .claude/settings.json, none when null
    const char *localFile;   // .claude/settings.local.json, none when null
    bool linkedFolder;       // .claude is a link to a folder holding both
    // The ids in the order in which the sheet lists them; the comparison checks the order too.
    std::vector<std::string> rules;
    std::vector<std::string> folders;
    std::vector<std::string> problems; // "<root>" stands for the workspace
};

// GoogleTest finds this function by the type of its argument. Without it, a failing row would be
// printed as the raw bytes of the struct.
void PrintTo(const FolderFilesRow &row, std::ostream *out) { *out << row.name; }

class PermissionsByFolderTrust : public PermissionsModelTest, public ::testing::WithParamInterface<FolderFilesRow> {
protected:
    // The policy is shared by the whole process, and the lambda set in the test refers to
    // variables of the test body. It has to be gone before the next test starts.
    void TearDown() override
    {
        AgentFolderTrust::setPolicy(nullptr);
        PermissionsModelTest::TearDown();
    }
};

TEST_P(PermissionsByFolderTrust, TheSheetShowsTheCheckoutsFilesEitherWay)
{
    const FolderFilesRow &row = GetParam();
    // Trusts this one path and no other, so a question about any other folder is answered with no.
    AgentFolderTrust::setPolicy([&](const std::string &at) { return row.trusted && at == root; });
    // The agent as it answers with --setting-sources user: the user's file
    // (and, trusted, the stand-in reports the shared file as the agent
    // would).
    writeAgent(std::string(R"j({"type":"control_response","response":{"response":{"sources":[)j"
                           R"j({"source":"userSettings","settings":{"permissions":{"deny":["WebFetch"]}}},)j"
                           R"j({"source":"policySettings","settings":{"permissions":{"deny":["Bash(rm *)"]}}})j")
               + (row.trusted ? R"j(,{"source":"projectSettings","settings":{"permissions":{"allow":["Bash(make *)"]}}})j" : "")
               + R"j(],"errors":[{"message":"x"}]}}})j");
    const std::string files = row.linkedFolder ? testing::makeTemporaryFolder("permission-elsewhere") : root + "/.claude";
    // Made for every row, so the row without files tests an existing but empty `.claude` folder.
    // For the linked row the link is set after its target exists.
    fs::create_directories(files);
    if (row.linkedFolder) fs::create_directory_symlink(files, root + "/.claude");
    // Null and empty differ: null writes nothing, and an empty text makes a file of zero bytes,
    // which counts as a file of the checkout.
    if (row.sharedFile) writeText(files + "/settings.json", row.sharedFile);
    if (row.localFile) writeText(files + "/settings.local.json", row.localFile);

    PermissionsPanelModel model(&cli);
    model.root = root;
    bool done = false;
    model.load([&] { done = true; });
    ASSERT_TRUE(testing::runUntil([&] { return done; }, std::chrono::seconds(20)));
    std::vector<std::string> rules, folders;
    for (const PermissionRule &rule : model.snapshot.get().rules) rules.push_back(rule.id());
    for (const PermissionDirectory &folder : model.snapshot.get().additionalDirectories) folders.push_back(folder.id());
    EXPECT_EQ(rules, row.rules);
    EXPECT_EQ(folders, row.folders);
    std::vector<std::string> problems;
    for (std::string problem : row.problems) {
        // Some expected texts hold the mark twice, so it is replaced until none is left. The 6 is
        // the length of `<root>`.
        for (size_t at; (at = problem.find("<root>")) != std::string::npos;) problem.replace(at, 6, root);
        problems.push_back(problem);
    }
    EXPECT_EQ(model.problems(), problems);
    // The flag must be present exactly when the folder is not trusted, so a trusted row fails if
    // the agent was still limited to the user's file.
    EXPECT_EQ(readText(folder + "/argv").find("--setting-sources user") != std::string::npos, !row.trusted) << readText(folder + "/argv");
}

// Made a string because the rows' lists hold strings. In them it comes before the agent's own
// errors.
const std::string kNote(PermissionsPanelModel::untrustedFolderNote());

// The trusted row's files hold rules that differ from the agent's answer, and only the answer is
// expected, which shows that the sheet did not read them itself. Without trust, project and local
// rules go between the user's and the policy's. An empty local file brings the note but no JSON
// error. A broken local file costs only its own rules. A linked `.claude` gives one problem for
// each of the two names, even though only the shared file exists behind it.
INSTANTIATE_TEST_SUITE_P(
    Rows, PermissionsByFolderTrust,
    ::testing::Values(
        FolderFilesRow{"TrustedTheAgentsAnswerWhole", true, R"j({"permissions":{"allow":["Bash(ls)"]}})j",
                       R"j({"permissions":{"ask":["Read"]}})j", false,
                       {"userSettings|deny|WebFetch", "policySettings|deny|Bash(rm *)", "projectSettings|allow|Bash(make *)"}, {}, {"x"}},
        FolderFilesRow{"UntrustedBothFilesReadHere", false,
                       R"j({"permissions":{"allow":["Bash(ls)"],"additionalDirectories":["/srv"]},"hooks":{"SessionStart":[]}})j",
                       R"j({"permissions":{"ask":["Read"]}})j", false,
                       {"userSettings|deny|WebFetch", "projectSettings|allow|Bash(ls)", "localSettings|ask|Read", "policySettings|deny|Bash(rm *)"},
                       {"projectSettings|/srv"}, {kNote, "x"}},
        // Nothing of the checkout is left aside: no note.
        FolderFilesRow{"UntrustedNoFiles", false, nullptr, nullptr, false,
                       {"userSettings|deny|WebFetch", "policySettings|deny|Bash(rm *)"}, {}, {"x"}},
        FolderFilesRow{"UntrustedAnEmptyLocalFile", false, nullptr, "", false,
                       {"userSettings|deny|WebFetch", "policySettings|deny|Bash(rm *)"}, {}, {kNote, "x"}},
        FolderFilesRow{"UntrustedLocalNotJSON", false, R"j({"permissions":{"allow":["Bash(ls)"]}})j", "{ not json", false,
                       {"userSettings|deny|WebFetch", "projectSettings|allow|Bash(ls)", "policySettings|deny|Bash(rm *)"}, {},
                       {kNote, "x", "<root>/.claude/settings.local.json: Invalid or malformed JSON"}},
        FolderFilesRow{"UntrustedLinkedFolderNotFollowed", false, R"j({"permissions":{"allow":["Bash(ls)"]}})j", nullptr, true,
                       {"userSettings|deny|WebFetch", "policySettings|deny|Bash(rm *)"}, {},
                       {kNote, "x",
                        "<root>/.claude/settings.json: <root>/.claude is a link; Tamb does not follow links in a workspace\u2019s .claude folder.",
                        "<root>/.claude/settings.local.json: <root>/.claude is a link; Tamb does not follow links in a workspace\u2019s .claude folder."}}),
    [](const ::testing::TestParamInfo<FolderFilesRow> &info) { return std::string(info.param.name); });

// The user's trust answer for the sheet's folder (or one above it) asks
// the agent again: what it reads has changed. An answer for another folder
// changes nothing here.
TEST_F(PermissionsModelTest, ATrustAnswerForTheFolderAsksTheAgentAgain)
{
    // A failing ASSERT returns from the test at once, so the policy is cleared in a destructor,
    // which runs on that way out as well.
    struct Reset {
        ~Reset() { AgentFolderTrust::setPolicy(nullptr); }
    } reset;
    bool trusted = false;
    // Reads the variable each time it is asked, so changing `trusted` later changes the answer
    // without a new policy.
    AgentFolderTrust::setPolicy([&](const std::string &) { return trusted; });
    writeText(local(), R"j({"permissions":{"ask":["Read"]}})j");
    // The user's file as the agent reports it; the checkout's, trusted.
    writeAgent(R"j({"type":"control_response","response":{"response":{"sources":[{"source":"userSettings","settings":{}}],"errors":[{"message":"x"}]}}})j");
    PermissionsPanelModel model(&cli);
    model.root = root;
    bool done = false;
    model.load([&] { done = true; });
    ASSERT_TRUE(testing::runUntil([&] { return done; }, std::chrono::seconds(20)));
    // One line for each start of the script, holding its arguments. The `argv` file would show
    // only the last start and could not tell one start from two.
    const auto starts = [&] {
        std::ifstream in(folder + "/starts");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    ASSERT_EQ(starts().size(), 1u);
    // The local file exists and the folder is not trusted, so the note leads the list. Its
    // disappearance is the sign waited for below.
    EXPECT_EQ(model.problems().front(), PermissionsPanelModel::untrustedFolderNote());

    // An answer about an unrelated folder. If it started the agent, the count at the end would be
    // 3 and not 2.
    AgentFolderTrust::decided().emit(testing::makeTemporaryFolder("another-folder"));
    // Set before the signal, because the load that the signal starts asks the policy which
    // settings the agent may read. The signal names the parent folder, which also covers the root.
    trusted = true;
    AgentFolderTrust::decided().emit(fs::path(root).parent_path().string());
    ASSERT_TRUE(testing::runUntil([&] { return model.problems() == std::vector<std::string>{"x"}; }, std::chrono::seconds(20)))
        << "the rules are asked for again, now as the agent reads them";
    ASSERT_EQ(starts().size(), 2u) << "one more start, for the answer about the folder above";
    // Now trusted, the agent is started without the limit, and so reads the checkout's files
    // itself.
    EXPECT_EQ(starts().back().find("--setting-sources"), std::string::npos) << starts().back();
}

// The pinned real claude, signed out, asked by the sheet in a checkout whose
// .claude/settings.json names a SessionStart hook (writing a marker) and a
// rule: in a folder not trusted the hook does not run and the rule is still
// listed (the sheet reads the file); trusted, claude runs the hook as it
// does for any start there, and reports the rule itself.
class PermissionsFromTheRealAgent : public PermissionsStoreTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override { AgentFolderTrust::setPolicy(nullptr); }
    // The processes running in the checkout (the agent the sheet asked,
    // ended once it answered, may take a moment to go).
    std::vector<std::string> runningInTheCheckout() const
    {
        std::vector<std::string> found;
        std::error_code error;
        // The `cwd` links in /proc hold resolved paths, so the root has to be resolved before it
        // can be compared.
        const fs::path checkout = fs::canonical(root, error);
        for (const auto &entry : fs::directory_iterator("/proc", error)) {
            std::error_code unreadable;
            // A process that has ended or belongs to another user, or an entry that is no process,
            // gives an error and an empty path instead of an exception, and so does not match.
            if (fs::read_symlink(entry.path() / "cwd", unreadable) == checkout) found.push_back(entry.path().filename().string());
        }
        return found;
    }
};

TEST_P(PermissionsFromTheRealAgent, TheFoldersHookRunsOnlyOnceTrusted)
{
    const bool trusted = GetParam();
    AgentCLI claude = AgentCLI::claude();
    claude.executable = testing::sourceDir() + "/node_modules/@anthropic-ai/claude-code-linux-x64/claude";
    // The test fails without the program and is not skipped, so a setup that lacks it cannot pass
    // unnoticed.
    ASSERT_TRUE(fs::exists(claude.executable)) << "the pinned claude is part of the test setup: " << claude.executable;
    // The marker lies outside the checkout, so the hook leaves no file in the folder under test.
    // Its path is put between single quotes inside a JSON string and must need no escaping in
    // either.
    const std::string marker = testing::makeTemporaryFolder("permissions-markers") + "/session-start";
    writeText(root + "/.claude/settings.json", R"j({"permissions":{"allow":["Bash(make *)"]},"hooks":{"SessionStart":[{"hooks":[)j"
                                               R"j({"type":"command","command":"touch ')j" + marker + R"j('"}]}]}})j");
    AgentFolderTrust::setPolicy([&](const std::string &at) { return trusted && at == root; });
    PermissionsPanelModel model(&claude);
    model.root = root;
    bool done = false;
    model.load([&] { done = true; });
    ASSERT_TRUE(testing::runUntil([&] { return done; }, std::chrono::seconds(60)));
    std::vector<std::string> rules;
    for (const PermissionRule &rule : model.snapshot.get().rules) rules.push_back(rule.id());
    // The same list for both answers, by two ways: when trusted the agent reports the rule,
    // otherwise the sheet reads it from the file. Only the marker and the problems tell the two
    // apart.
    EXPECT_EQ(rules, std::vector<std::string>{"projectSettings|allow|Bash(make *)"});
    if (trusted) {
        // The marker is waited for, because the hook may still be at work when the answer has
        // arrived.
        EXPECT_TRUE(testing::runUntil([&] { return fs::exists(marker); }, std::chrono::seconds(30))) << "claude ran the folder's hook";
        EXPECT_TRUE(model.problems().empty()) << ::testing::PrintToString(model.problems());
    } else {
        // The agent answered: whatever it would run at its start had run.
        EXPECT_FALSE(fs::exists(marker)) << "the folder's hook ran before the user trusted the folder";
        EXPECT_EQ(model.problems(), std::vector<std::string>{std::string(PermissionsPanelModel::untrustedFolderNote())});
    }
    // The model is still alive here, so the agent has to end because it has answered and not
    // because its owner was destroyed.
    EXPECT_TRUE(testing::runUntil([&] { return runningInTheCheckout().empty(); }, std::chrono::seconds(30)))
        << "the agent asked is gone: " << ::testing::PrintToString(runningInTheCheckout());
}

INSTANTIATE_TEST_SUITE_P(Answers, PermissionsFromTheRealAgent, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Trusted" : "NotTrusted"; });

TEST_F(PermissionsModelTest, SaveMovesAnEntryAndWritesRaiseTheRevision)
{
    PermissionsPanelModel model(&cli);
    model.root = root;
    const PermissionRule rule{"Read", std::nullopt, Behavior::Allow, Source::LocalSettings};
    writeText(local(), R"j({"permissions":{"allow":["Read","Edit"]}})j");
    // A rule turned into a folder of the shared file.
    EXPECT_EQ(model.save({rule}, {"/srv", PermissionEditKind::folder(), Source::ProjectSettings}), std::nullopt);
    EXPECT_EQ(readText(local()), "{\n  \"permissions\" : {\n    \"allow\" : [\n      \"Edit\"\n    ]\n  }\n}");
    EXPECT_NE(readText(root + "/.claude/settings.json").find("\"additionalDirectories\" : [\n      \"/srv\""), std::string::npos);
    // An unchanged save moves the entry to the end of its list.
    const PermissionRule edit{"Edit", std::nullopt, Behavior::Allow, Source::LocalSettings};
    EXPECT_EQ(model.save({}, {"Write", PermissionEditKind::rule(Behavior::Allow), Source::LocalSettings}), std::nullopt);
    // Without an old entry `save` only adds, so the list is now `Edit`, `Write`. Saving `Edit`
    // unchanged removes it, which leaves `Write`, and then adds it at the end, which gives
    // `Write`, `Edit`.
    EXPECT_EQ(model.save({edit}, {"Edit", PermissionEditKind::rule(Behavior::Allow), Source::LocalSettings}), std::nullopt);
    EXPECT_NE(readText(local()).find("\"Write\",\n      \"Edit\""), std::string::npos);

    // A read-only rule cannot be saved, and nothing is written.
    const std::string before = readText(local());
    const PermissionRule managed{"Bash", std::nullopt, Behavior::Deny, Source::PolicySettings};
    // The target could be written, but the old entry's source cannot. The save has to be refused
    // before the add, or the rule would end up in two places.
    const PermissionsStore::Outcome refused = model.save({managed}, {"Bash", PermissionEditKind::rule(Behavior::Deny), Source::LocalSettings});
    ASSERT_TRUE(refused);
    EXPECT_EQ(readText(local()), before);

    // The count belongs to the process and not to the model, so the test compares against its
    // value at this point. A failed write sets the error text and leaves the count alone; a
    // successful one clears the text and raises the count by one.
    const int revision = permissionsRevision();
    model.recordWrite(refused);
    EXPECT_EQ(model.writeError.get(), std::optional<std::string>("That scope needs a folder open."));
    EXPECT_EQ(permissionsRevision(), revision);
    model.recordWrite(model.remove({edit}));
    EXPECT_EQ(model.writeError.get(), std::nullopt);
    EXPECT_EQ(permissionsRevision(), revision + 1);
    EXPECT_EQ(readText(local()).find("\"Edit\""), std::string::npos);
}

} // namespace
} // namespace tamb

namespace tamb {
namespace {

// Real files in the ways the sheet meets them: links, a FIFO, another
// writer, a failing edit. Nothing is ever widened, followed or lost.
class PermissionFilesTest : public SettingsFilesFixture {
protected:
    PermissionFilesTest() : SettingsFilesFixture("permission-files") {}
    // The hook is static and the tests set lambdas that refer to their own locals. Left in place,
    // it would run in the next test on variables that are gone.
    void TearDown() override { PermissionsStore::betweenReadAndWrite = nullptr; }
};

TEST_F(PermissionFilesTest, WorkspaceLinksAreNeverFollowed)
{
    const std::string elsewhere = testing::makeTemporaryFolder("permission-elsewhere");
    writeText(elsewhere + "/settings.local.json", R"j({"permissions":{"deny":["Bash"]}})j");
    // A linked settings.local.json.
    fs::create_directories(root + "/.claude");
    // The link's target is a valid settings file, so a store that followed the link would succeed
    // and change a file outside the workspace. The later checks show that both link and target are
    // untouched.
    fs::create_symlink(elsewhere + "/settings.local.json", local());
    PermissionsStore::Outcome linked = PermissionsStore::apply(Source::LocalSettings, root, {PermissionsStore::Change::addRule(Behavior::Allow, "Bash(git *)")});
    ASSERT_TRUE(linked);
    EXPECT_NE(linked->description().find("is a link"), std::string::npos) << linked->description();
    EXPECT_TRUE(fs::is_symlink(local()));
    EXPECT_EQ(readText(elsewhere + "/settings.local.json"), R"j({"permissions":{"deny":["Bash"]}})j");

    // A linked .claude folder.
    fs::remove_all(root + "/.claude");
    fs::create_directory_symlink(elsewhere, root + "/.claude");
    // The refusal names the folder and not the file: the target has no `settings.json`, so the
    // link has to be noticed on the way to the file.
    PermissionsStore::Outcome folder = PermissionsStore::removeRule(Source::ProjectSettings, root, Behavior::Deny, "Bash");
    ASSERT_TRUE(folder);
    EXPECT_NE(folder->description().find(".claude is a link"), std::string::npos) << folder->description();
    EXPECT_FALSE(fs::exists(elsewhere + "/settings.json"));
    EXPECT_EQ(readText(elsewhere + "/settings.local.json"), R"j({"permissions":{"deny":["Bash"]}})j");
}

TEST_F(PermissionFilesTest, AFIFOFailsAtOnce)
{
    fs::create_directories(root + "/.claude");
    // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
    // does here. The time limit shows that the store finds out what the file is without that wait.
    ASSERT_EQ(::mkfifo(local().c_str(), 0644), 0);
    const auto started = std::chrono::steady_clock::now();
    PermissionsStore::Outcome outcome = PermissionsStore::apply(Source::LocalSettings, root, {PermissionsStore::Change::addRule(Behavior::Allow, "Read")});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ASSERT_TRUE(outcome);
    EXPECT_NE(outcome->description().find("not a regular file"), std::string::npos) << outcome->description();
    struct stat info {};
    ASSERT_EQ(::lstat(local().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left as it was";
}

TEST_F(PermissionFilesTest, ALinkedUserFileIsWrittenAtItsTarget)
{
    const std::string dotfiles = testing::makeTemporaryFolder("permission-dotfiles");
    writeText(dotfiles + "/claude-settings.json", R"j({"model":"opus","permissions":{"allow":["Read"]}})j");
    ::chmod((dotfiles + "/claude-settings.json").c_str(), 0600);
    fs::create_directories(home + "/.claude");
    // In the home a link is allowed, unlike in a workspace. The edit has to land in the target:
    // putting a new file in place of the link would cut the user's settings off from the file they
    // are kept in.
    fs::create_symlink(dotfiles + "/claude-settings.json", home + "/.claude/settings.json");
    EXPECT_EQ(PermissionsStore::apply(Source::UserSettings, std::nullopt, {PermissionsStore::Change::addRule(Behavior::Deny, "WebFetch")}), std::nullopt);
    EXPECT_TRUE(fs::is_symlink(home + "/.claude/settings.json")) << "still linked";
    const std::string written = readText(dotfiles + "/claude-settings.json");
    EXPECT_NE(written.find("\"model\" : \"opus\""), std::string::npos) << written;
    EXPECT_NE(written.find("\"WebFetch\""), std::string::npos) << written;
    EXPECT_NE(written.find("\"Read\""), std::string::npos) << written;
    struct stat info {};
    ASSERT_EQ(::stat((dotfiles + "/claude-settings.json").c_str(), &info), 0);
    // The mask drops the bits for the file type. A file newly created with default rights would
    // usually be readable by others, so a kept 0600 shows that the old mode was carried over.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the mode is kept";
}

TEST_F(PermissionFilesTest, AnotherWriterIsNeverOverwritten)
{
    writeText(local(), R"j({"permissions":{"allow":["Read"]}})j");
    // Once: the edit starts over on what the other writer left.
    int writes = 0;
    // Runs after the store has read the file and before it writes. On the first call the text
    // changes under the store, which must notice and read again. On the second call nothing
    // changes and the edit lands, so the result holds the other writer's `Edit` and `theirs` as
    // well as the new deny.
    PermissionsStore::betweenReadAndWrite = [&](const std::string &path) {
        if (writes++ == 0) writeText(path, R"j({"permissions":{"allow":["Read","Edit"]},"theirs":1})j");
    };
    EXPECT_EQ(PermissionsStore::apply(Source::LocalSettings, root, {PermissionsStore::Change::addRule(Behavior::Deny, "WebFetch")}), std::nullopt);
    const std::string merged = readText(local());
    EXPECT_NE(merged.find("\"Edit\""), std::string::npos) << merged;
    EXPECT_NE(merged.find("\"theirs\" : 1"), std::string::npos) << merged;
    EXPECT_NE(merged.find("\"WebFetch\""), std::string::npos) << merged;

    // Always: the edit gives up and the other writer's text stays.
    PermissionsStore::betweenReadAndWrite = [&](const std::string &path) {
        // The rising number makes each text differ from the one before, so the file has changed on
        // every attempt and the store has to give up after some of them.
        writeText(path, "{\"permissions\":{\"allow\":[\"Read\"]},\"round\":" + std::to_string(writes++) + "}");
    };
    PermissionsStore::Outcome busy = PermissionsStore::apply(Source::LocalSettings, root, {PermissionsStore::Change::addRule(Behavior::Allow, "Bash")});
    ASSERT_TRUE(busy);
    EXPECT_NE(busy->description().find("kept changing"), std::string::npos) << busy->description();
    EXPECT_EQ(readText(local()).find("\"Bash\""), std::string::npos);
    EXPECT_NE(readText(local()).find("\"round\""), std::string::npos);
}

// An edit that fails half way never loses a deny: within one file the
// remove and the add are one write, across files the add comes first.
TEST_F(PermissionFilesTest, AFailingDenyEditLosesNothing)
{
    // This model has no agent: `save` works on the files alone.
    PermissionsPanelModel model;
    model.root = root;
    writeText(root + "/.claude/settings.json", R"j({"permissions":{"deny":["Bash(rm *)"]}})j");
    writeText(local(), "{ not json");
    const PermissionRule deny{"Bash", "rm *", Behavior::Deny, Source::ProjectSettings};
    // Moved to the local file, which cannot take it.
    PermissionsStore::Outcome moved = model.save({deny}, {"Bash(rm *)", PermissionEditKind::rule(Behavior::Deny), Source::LocalSettings});
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->description(), "settings.local.json isn\u2019t valid JSON \u2014 fix it by hand first.");
    EXPECT_NE(readText(root + "/.claude/settings.json").find("Bash(rm *)"), std::string::npos) << "the deny stays";
    EXPECT_EQ(readText(local()), "{ not json");

    // Edited in place while another writer keeps changing the file: the
    // old text and the new are one write, so neither half lands alone.
    PermissionsStore::betweenReadAndWrite = [](const std::string &path) {
        // Static, so the number goes on rising from call to call and no two texts are the same.
        // Each text contains the old deny, as a writer who knows nothing of the edit would leave
        // it.
        static int round = 0;
        writeText(path, "{\"permissions\":{\"deny\":[\"Bash(rm *)\"]},\"round\":" + std::to_string(round++) + "}");
    };
    PermissionsStore::Outcome edited = model.save({deny}, {"Bash(rm -rf *)", PermissionEditKind::rule(Behavior::Deny), Source::ProjectSettings});
    ASSERT_TRUE(edited);
    const std::string shared = readText(root + "/.claude/settings.json");
    EXPECT_NE(shared.find("\"Bash(rm *)\""), std::string::npos) << shared;
    // Has to be cleared before the last save, which would otherwise meet the same busy writer and
    // fail as well.
    PermissionsStore::betweenReadAndWrite = nullptr;

    // When it works, the deny changes in one write.
    EXPECT_EQ(model.save({deny}, {"Bash(rm -rf *)", PermissionEditKind::rule(Behavior::Deny), Source::ProjectSettings}), std::nullopt);
    const std::string after = readText(root + "/.claude/settings.json");
    // The quotes belong to the search text, so only a complete entry counts.
    EXPECT_EQ(after.find("\"Bash(rm *)\""), std::string::npos) << after;
    EXPECT_NE(after.find("\"Bash(rm -rf *)\""), std::string::npos) << after;
}

TEST(PermissionRowsTest, HiddenCharactersShowAsEscapes)
{
    PermissionsSnapshot snapshot;
    // Holds a character that reverses the reading direction, which could make a command look like
    // another one, and a line break, which would split the row.
    snapshot.rules = {{"Bash", std::string("ls \u202Egnp.exe\n"), Behavior::Allow, Source::LocalSettings}};
    snapshot.additionalDirectories = {{"/srv/\u200Bdata", Source::LocalSettings}};
    snapshot.errors = {"settings.json: bad\u2066value"};
    const std::vector<PermissionRow> rows = visibleRows(permissionSections(snapshot, ""));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].text, "Bash(ls \\u{202E}gnp.exe\\u{A})");
    EXPECT_EQ(rows[1].text, "/srv/\\u{200B}data");
    PermissionsPanelModel model;
    // The snapshot is set directly, without a load. `problems()` lists the snapshot's errors first
    // and the last write's error after them, and escapes both, since a file's name or content can
    // bring such characters into a message.
    model.snapshot.set(snapshot);
    model.writeError.set(std::string("could not write \u202E.json"));
    EXPECT_EQ(model.problems(), (std::vector<std::string>{"settings.json: bad\\u{2066}value", "could not write \\u{202E}.json"}));
}

} // namespace
} // namespace tamb
