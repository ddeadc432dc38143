/*
 * Checks how a WorkspaceState turns into JSON and back, and how its file history is kept bounded.
 * The golden tests hold data files and the encoder's output against one hand-built record,
 * expectedFullState. The legacy tests decode older shapes and look for them in the present fields,
 * and the encoding tests pin which keys are written, left out or replaced. A table of mistyped
 * records then shows that fromJSON gives up on the whole record for a single wrong value. The last
 * tests work on records in memory, where fileMRU and files have to stay in step.
 */
#include "workspace/WorkspaceState.h"

#include <gtest/gtest.h>

#include <limits>

#include "TestData.h"

namespace tamb {
namespace {

using workspace_test::loadTestJSON;

// The parse result is dereferenced unchecked, so pass only literals that are valid UUIDs.
Uuid uuid(const char *text)
{
    return *Uuid::parse(text);
}

// Sets the path and leaves every other field, kind included, at its default. The legacy tests
// compare whole tabs with this one, so they also prove that nothing but the path was filled in.
PersistedTab documentTab(std::string path)
{
    PersistedTab tab;
    tab.path = std::move(path);
    return tab;
}

// Googletest's ASSERT macros need a void function, so a failed decode is recorded with EXPECT and
// a default record is returned. The calling test then carries on, and its later failures follow
// from the first message.
WorkspaceState decodeFile(const std::string &name)
{
    auto decoded = WorkspaceState::fromJSON(loadTestJSON(name));
    EXPECT_TRUE(decoded) << name << ": " << (decoded ? "" : decoded.error().message);
    return decoded ? *decoded : WorkspaceState{};
}

// The counterpart in memory of state-full.json. The golden test compares the two as wholes, so a
// value changed here has to change in the data file as well.
WorkspaceState expectedFullState()
{
    WorkspaceState state;
    state.expanded = {"/home/ada/orbit/src", "/home/ada/orbit/docs"};

    PersistedPane first;
    PersistedTab source = documentTab("/home/ada/orbit/src/main.cpp");
    source.languageOverride = "cpp";
    source.previewScrollY = 240;
    // A tab without a path that carries its text inline and the name of a backup too; both have to
    // come through the decoder.
    PersistedTab untitled;
    untitled.unsaved = "draft notes\n";
    untitled.unsavedFile = "5F0E1D2C-3B4A-4968-8776-A5B4C3D2E1F0";
    PersistedTab terminal;
    terminal.kind = "terminal";
    terminal.terminalCWD = "/home/ada/orbit";
    terminal.terminalID = "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3";
    terminal.terminalTitle = "zsh";
    terminal.terminalCols = 120;
    terminal.terminalRows = 40;
    first.openTabs = {source, untitled, terminal};
    first.activeTabIndex = 2;

    PersistedPane second;
    PersistedTab chat;
    chat.kind = "assistant";
    chat.assistantSessionID = "conv-7";
    PersistedTab diff = documentTab("/home/ada/orbit/README.md");
    diff.kind = "diff";
    diff.diffBase = "branch:main";
    diff.morphedFromDocument = true;
    PersistedTab preview = documentTab("/home/ada/orbit/notes.md");
    preview.kind = "document";
    preview.previewing = true;
    second.openTabs = {chat, diff, preview};

    state.panes = {first, second};
    state.activePaneIndex = 1;
    // The leaves are indices into panes, so leaf(0) is the pane with three tabs and takes the
    // weight 0.25, and leaf(1) takes 0.75.
    state.layout = PersistedLayout::split("vertical", {0.25, 0.75}, {PersistedLayout::leaf(0), PersistedLayout::leaf(1)});
    // This list differs from the first pane's tabs on purpose. Decoding the data file has to keep
    // it as it stands, while encoding this record has to write the first pane's tabs in its place;
    // with equal lists neither could be told apart.
    state.openTabs = {documentTab("/ignored/when/groups/exist.txt")};
    state.activeTabIndex = 0;
    state.files["/home/ada/orbit/src/main.cpp"] = FileViewState{42, 310.5, {{42, 0}, {100, 7}}, 1200, 3.25};
    // An entry with nothing but defaults, so that a view state without its optional values is
    // covered beside the full one above. Both paths are also in fileMRU.
    state.files["/home/ada/orbit/README.md"] = FileViewState{};
    state.fileMRU = {"/home/ada/orbit/README.md", "/home/ada/orbit/src/main.cpp"};
    state.sidebarWidth = 264.5;
    state.sidebarCollapsed = true;
    state.sidebarMode = "git";
    state.editorSplitFraction = 0.25;
    state.splitOrientation = "vertical";
    state.windowFrame = "{{120, 80}, {1440, 900}}";
    AssistantSessionSummary full{"conv-7", "Fix the build", Date::fromReference(770000000.5), "sess-1", "acct-2",
                                 "claudeCodeStreaming", "Why does the build fail?"};
    AssistantSessionSummary plain;
    plain.conversationID = "conv-9";
    plain.title = "Plain";
    state.assistantHistory = {full, plain};
    state.assistantBookmarks = {"conv-9"};
    state.assistantTaskWorktree = false;
    // The second task has an empty command and no name. An empty command is a valid value; it is a
    // missing "command" key that makes decoding fail, as the row runTaskWithoutCommand shows.
    state.runTasks = {
        RunTask{uuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "make test", "Tests", false},
        RunTask{uuid("9B2F4C1A-7D3E-4F5A-8B6C-1D2E3F4A5B6C"), "", std::nullopt, true},
    };
    state.lastRunTaskID = uuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    state.lastSaved = Date::fromReference(770001234.25);
    return state;
}

// Comparing whole records means that a key the decoder overlooks shows up here, as the field would
// keep its default instead of the value set in expectedFullState.
TEST(WorkspaceStateGolden, FullRecordDecodesEveryKeyIncludingRenamedOnes)
{
    EXPECT_EQ(decodeFile("state-full.json"), expectedFullState());
}

TEST(WorkspaceStateGolden, FullRecordRoundTrips)
{
    const WorkspaceState state = expectedFullState();
    const JSONValue encoded = state.toJSON();
    // Text round trip, as the store writes and reads it.
    auto reparsed = JSONValue::parseStrict(encoded.serialize());
    ASSERT_TRUE(reparsed);
    auto decoded = WorkspaceState::fromJSON(*reparsed);
    ASSERT_TRUE(decoded) << decoded.error().message;
    // The mirror of the first pane replaces the record's own single-pane list.
    WorkspaceState expected = state;
    // state has its own one-tab list and index 0. The encoder writes the first pane's three tabs
    // and that pane's index 2 instead, so the decoded record differs from state in these two
    // fields and no others.
    expected.openTabs = state.panes.front().openTabs;
    expected.activeTabIndex = 2;
    EXPECT_EQ(*decoded, expected);
    // Encoding the decoded record gives the same JSON again: the mirrored list is stable, and a
    // second save changes nothing.
    EXPECT_EQ(decoded->toJSON(), encoded);
}

TEST(WorkspaceStateGolden, WritesRenamedKeysAndUppercaseUuids)
{
    const JSONValue json = expectedFullState().toJSON();
    for (const char *key : {"groups", "activeGroupIndex", "assistantSessions", "runCommands", "lastRunCommandID"})
        EXPECT_TRUE(json.find(key)) << key;
    // Names of the C++ fields that are stored under another key. Writing one of them would put a
    // value where the decoder does not look for it: panes belongs under "groups", runTasks under
    // "runCommands".
    for (const char *key : {"panes", "activePaneIndex", "assistantHistory", "runTasks", "lastRunTaskID", "someFutureKey"})
        EXPECT_FALSE(json.find(key)) << key;
    EXPECT_EQ(json.string("lastRunCommandID"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ((*json.find("runCommands")->asArray())[1].string("id"), "9B2F4C1A-7D3E-4F5A-8B6C-1D2E3F4A5B6C");
    EXPECT_EQ((*json.find("runCommands")->asArray())[0].string("name"), "Tests");
    EXPECT_EQ(json.number("lastSaved"), 770001234.25);
}

TEST(WorkspaceStateGolden, EmptyObjectAndNullsGiveTheDefaultRecord)
{
    for (const char *name : {"state-empty.json", "state-nulls.json"}) {
        const WorkspaceState state = decodeFile(name);
        EXPECT_EQ(state, WorkspaceState{}) << name;
        // The comparison above would still pass if a default changed, since both sides would
        // change together. The literals here pin the defaults themselves.
        EXPECT_EQ(state.sidebarMode, "files");
        EXPECT_EQ(state.splitOrientation, "horizontal");
        EXPECT_TRUE(state.panes.empty());
    }
}

// One data file and the pane it has to become. The file name also gives the test its name, so it
// has to begin with "state-" and end with ".json".
struct LegacyCase {
    const char *file;
    std::vector<std::string> paneTabPaths; // of the single pane; empty: no panes
    std::optional<int64_t> activeTabIndex;
};

class WorkspaceStateLegacyForms : public ::testing::TestWithParam<LegacyCase> {};

// The tabs have to turn up twice, in the single pane and in the record's own openTabs, with the
// same active index in both places.
TEST_P(WorkspaceStateLegacyForms, BecomeOnePaneOfDocumentTabs)
{
    const auto &row = GetParam();
    const WorkspaceState state = decodeFile(row.file);
    std::vector<PersistedTab> tabs;
    for (const auto &path : row.paneTabPaths) tabs.push_back(documentTab(path));
    ASSERT_EQ(state.panes.size(), 1u);
    EXPECT_EQ(state.panes[0].openTabs, tabs);
    EXPECT_EQ(state.panes[0].activeTabIndex, row.activeTabIndex);
    EXPECT_EQ(state.openTabs, tabs);
    EXPECT_EQ(state.activeTabIndex, row.activeTabIndex);
    EXPECT_EQ(state.activePaneIndex, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, WorkspaceStateLegacyForms,
    ::testing::Values(LegacyCase{"state-legacy-tabs.json", {"/srv/app/a.py", "/srv/app/b.py"}, 1},
                      LegacyCase{"state-legacy-tabs-unknown-active.json", {"/srv/app/a.py", "/srv/app/b.py"}, 0},
                      LegacyCase{"state-legacy-openfile.json", {"/srv/app/only.py"}, 0},
                      LegacyCase{"state-openTabs-wins.json", {"/srv/app/current.py"}, 0},
                      LegacyCase{"state-empty-groups.json", {"/srv/app/one.py", "/srv/app/two.py"}, 1}),
    [](const auto &info) {
        std::string name = info.param.file;
        // Cuts the six characters of "state-" from the front and the five of ".json" from the end.
        // "state-legacy-tabs.json" has 22 characters, so 11 are kept from position 6:
        // "legacy-tabs". The hyphens go next, because googletest takes only letters, digits and
        // underscores in the name of a parameterized test.
        name = name.substr(6, name.size() - 11);
        std::erase(name, '-');
        return name;
    });

// "/c" is not among the two tabs, so it gives no position. The pane is still made from "/a" and
// "/b", but without an active tab, instead of pointing at a tab the record did not name.
TEST(WorkspaceStateLegacy, ActiveTabOutsideTheListWithoutIndexLeavesItAbsent)
{
    auto state = WorkspaceState::fromJSON(JSONValue::parse(R"({"tabs": ["/a", "/b"], "activeTab": "/c"})"));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->panes.at(0).activeTabIndex, std::nullopt);
}

TEST(WorkspaceStateLegacy, GroupsWithoutIndexDecodeWithFirstPaneActive)
{
    const WorkspaceState state = decodeFile("state-groups-without-index.json");
    ASSERT_EQ(state.panes.size(), 2u);
    EXPECT_EQ(state.activePaneIndex, 0);
    EXPECT_EQ(state.panes[1].activeTabIndex, 0);
    // Decoding does not copy the first pane into openTabs. The mirror is made when a record is
    // encoded, so a record whose groups came without such a list keeps an empty one.
    EXPECT_TRUE(state.openTabs.empty());
}

TEST(WorkspaceStateLegacy, BottomPanelIsReadButNeverWritten)
{
    const WorkspaceState state = decodeFile("state-legacy-bottom-panel.json");
    EXPECT_TRUE(state.activePaneIsBottom);
    EXPECT_TRUE(state.terminalVisible);
    EXPECT_EQ(state.terminalHeight, 212.5);
    EXPECT_TRUE(state.assistantTabOpen);
    ASSERT_TRUE(state.bottomPane);
    ASSERT_EQ(state.bottomPane->openTabs.size(), 3u);
    EXPECT_EQ(state.bottomPane->openTabs[1].kind, "problems");
    EXPECT_EQ(state.bottomPane->activeTabIndex, 1);

    // The decoded fields are set at this point, so their absence from the output is the encoder's
    // doing. One load and save therefore drops the bottom panel, and decoding the result gives the
    // defaults for all five fields.
    const JSONValue json = state.toJSON();
    for (const char *key : {"activePaneIsBottom", "terminalVisible", "terminalHeight", "assistantTabOpen", "bottomPane"})
        EXPECT_FALSE(json.find(key)) << key;
    auto again = WorkspaceState::fromJSON(json);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->activePaneIsBottom);
    EXPECT_FALSE(again->terminalVisible);
    EXPECT_FALSE(again->terminalHeight);
    EXPECT_FALSE(again->assistantTabOpen);
    EXPECT_FALSE(again->bottomPane);
}

TEST(WorkspaceStateLegacy, OlderSplitFormDecodesToWeightsAndIsRewrittenInTheNewForm)
{
    const WorkspaceState state = decodeFile("state-legacy-layout.json");
    EXPECT_EQ(state.activePaneIndex, 2);
    ASSERT_TRUE(state.layout);
    const auto *outer = state.layout->asSplit();
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->axis, "horizontal");
    ASSERT_EQ(outer->weights.size(), 2u);
    // The two weights of an older split add up to 1: 0.4 with 0.6 here, 0.3 with 0.7 in the inner
    // one. EXPECT_DOUBLE_EQ allows for the few units in the last place by which a calculated
    // weight may miss the literal.
    EXPECT_DOUBLE_EQ(outer->weights[0], 0.4);
    EXPECT_DOUBLE_EQ(outer->weights[1], 0.6);
    EXPECT_EQ(outer->children[0], PersistedLayout::leaf(0));
    // "weights" without "children": the older form wins, the stray weights are ignored.
    const auto *inner = outer->children[1].asSplit();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->axis, "vertical");
    EXPECT_DOUBLE_EQ(inner->weights[0], 0.3);
    EXPECT_DOUBLE_EQ(inner->weights[1], 0.7);
    EXPECT_EQ(inner->children, (std::vector<PersistedLayout>{PersistedLayout::leaf(1), PersistedLayout::leaf(2)}));

    // Writing uses the present form whatever form was read, so the older keys "fraction" and "_2"
    // are gone after the first save.
    const JSONValue written = state.layout->toJSON();
    const JSONValue *split = written.find("split");
    ASSERT_TRUE(split);
    EXPECT_TRUE(split->find("weights"));
    EXPECT_TRUE(split->find("children"));
    EXPECT_FALSE(split->find("fraction"));
    EXPECT_FALSE(split->find("_2"));
}

TEST(WorkspaceStateEncoding, MirrorsTheFirstPaneIntoTheSingleTabList)
{
    WorkspaceState state;
    state.panes = {PersistedPane{{documentTab("/a"), documentTab("/b")}, 1}, PersistedPane{{documentTab("/c")}, 0}};
    // A stale list and an index of 5 that fits no tab here. If either reached the output, the test
    // would show that the encoder took it from the record and not from the first pane, which has
    // two tabs and index 1.
    state.openTabs = {documentTab("/stale")};
    state.activeTabIndex = 5;
    JSONValue json = state.toJSON();
    EXPECT_EQ(json.find("openTabs")->asArray()->size(), 2u);
    EXPECT_EQ(json.integer("activeTabIndex"), 1);

    // A first pane without an active index writes the record's own index.
    state.panes[0].activeTabIndex.reset();
    EXPECT_EQ(state.toJSON().integer("activeTabIndex"), 5);
    // The index is looked for in the first pane, then in the record. With neither set the key is
    // left out altogether.
    state.activeTabIndex.reset();
    EXPECT_FALSE(state.toJSON().find("activeTabIndex"));

    // Without panes, the field itself is written.
    WorkspaceState single;
    single.openTabs = {documentTab("/x")};
    single.activeTabIndex = 0;
    json = single.toJSON();
    EXPECT_EQ(json.find("openTabs")->asArray()->size(), 1u);
    EXPECT_EQ(json.integer("activeTabIndex"), 0);
}

// The first list holds keys that are missing while their value is absent or empty. The second
// holds keys written even for an untouched record. Moving a key from one list to the other changes
// the stored form.
TEST(WorkspaceStateEncoding, EmptyChatListAndBookmarksAreOmittedOptionalsWhenAbsent)
{
    const JSONValue json = WorkspaceState{}.toJSON();
    for (const char *key : {"assistantSessions", "assistantBookmarks", "assistantTaskWorktree", "lastRunCommandID",
                            "lastSaved", "sidebarWidth", "editorSplitFraction", "windowFrame", "layout", "activeTabIndex"})
        EXPECT_FALSE(json.find(key)) << key;
    for (const char *key : {"expanded", "groups", "activeGroupIndex", "openTabs", "files", "fileMRU", "sidebarCollapsed",
                            "sidebarMode", "splitOrientation", "runCommands"})
        EXPECT_TRUE(json.find(key)) << key;
    auto decoded = WorkspaceState::fromJSON(json);
    ASSERT_TRUE(decoded);
    // The empty "openTabs" that was written does not come back as a pane with no tabs; the record
    // has no panes, as before.
    EXPECT_EQ(*decoded, WorkspaceState{});
}

// JSON has no notation for NaN or infinity, so writing one as it is would make the text
// unparseable and lose the entire record. A number the record must have becomes 0 instead, and an
// optional one becomes absent.
TEST(WorkspaceStateEncoding, NonFiniteNumbersNeverMakeTheRecordUnreadable)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    WorkspaceState state;
    state.panes = {PersistedPane{{documentTab("/a")}, 0}, PersistedPane{{documentTab("/b")}, 0}};
    state.layout = PersistedLayout::split("horizontal", {nan, inf}, {PersistedLayout::leaf(0), PersistedLayout::leaf(1)});
    // The second value is scrollY, the fourth topOffset and the fifth topDelta. So NaN has to come
    // back as 0, 7 has to stay 7, and the infinite topDelta has to come back unset.
    state.files["/a"] = FileViewState{3, nan, {}, 7, inf};
    state.files["/b"] = FileViewState{0, -inf, {}, std::nullopt, std::nullopt};
    state.panes[0].openTabs[0].previewScrollY = inf;
    state.sidebarWidth = nan;
    state.editorSplitFraction = inf;
    state.lastSaved = Date::fromReference(nan);

    auto decoded = WorkspaceState::fromJSON(*JSONValue::parseStrict(state.toJSON().serialize()));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->layout->asSplit()->weights, (std::vector<double>{0, 0}));
    EXPECT_EQ(decoded->files.at("/a").scrollY, 0);
    EXPECT_EQ(decoded->files.at("/a").topOffset, 7);
    EXPECT_FALSE(decoded->files.at("/a").topDelta);
    EXPECT_EQ(decoded->files.at("/b").scrollY, 0);
    EXPECT_FALSE(decoded->panes[0].openTabs[0].previewScrollY);
    EXPECT_FALSE(decoded->sidebarWidth);
    EXPECT_FALSE(decoded->editorSplitFraction);
    EXPECT_FALSE(decoded->lastSaved);
}

// The name becomes the test's name, so it has to be unique and made of letters, digits or
// underscores. The text has to be valid JSON, since the rows are about wrong shapes and not about
// syntax.
struct FailureCase {
    const char *name;
    const char *json;
};

class WorkspaceStateDecodingFailures : public ::testing::TestWithParam<FailureCase> {};

// fromJSON is the strict reader: a single wrong value, however deep, yields an error and no
// partial record.
TEST_P(WorkspaceStateDecodingFailures, FailTheWholeRecord)
{
    auto parsed = JSONValue::parseStrict(GetParam().json);
    ASSERT_TRUE(parsed) << "bad test row";
    auto decoded = WorkspaceState::fromJSON(*parsed);
    EXPECT_FALSE(decoded);
    if (!decoded) {
        EXPECT_NE(decoded.error().message.find("could not be read"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WorkspaceStateDecodingFailures,
    ::testing::Values(
        FailureCase{"notAnObject", R"([1, 2])"},
        FailureCase{"expandedNotStrings", R"({"expanded": ["/a", 3]})"},
        FailureCase{"sidebarCollapsedNumber", R"({"sidebarCollapsed": 1})"},
        FailureCase{"sidebarModeNumber", R"({"sidebarMode": 2})"},
        FailureCase{"fractionalGroupIndex", R"({"groups": [{"openTabs": []}], "activeGroupIndex": 1.5})"},
        FailureCase{"fractionalTabIndex", R"({"openTabs": [], "activeTabIndex": 0.5})"},
        FailureCase{"paneWithoutOpenTabs", R"({"groups": [{"activeTabIndex": 0}]})"},
        FailureCase{"tabColsString", R"({"groups": [{"openTabs": [{"terminalCols": "80"}]}]})"},
        FailureCase{"runTaskWithoutId", R"({"runCommands": [{"command": "make"}]})"},
        FailureCase{"runTaskWithoutCommand", R"({"runCommands": [{"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}]})"},
        FailureCase{"runTaskBadId", R"({"runCommands": [{"id": "not-a-uuid", "command": "make"}]})"},
        FailureCase{"lastRunIdNotUuid", R"({"lastRunCommandID": "123"})"},
        FailureCase{"selectionWithoutLength", R"({"files": {"/a": {"selections": [{"location": 3}]}}})"},
        FailureCase{"fileStateNotObject", R"({"files": {"/a": 4}})"},
        FailureCase{"splitWithoutAxis", R"({"layout": {"split": {"weights": [1], "children": [{"leaf": {"_0": 0}}]}}})"},
        FailureCase{"legacySplitWithoutSecond", R"({"layout": {"split": {"axis": "vertical", "fraction": 0.5, "_2": {"leaf": {"_0": 0}}}}})"},
        FailureCase{"leafIndexFraction", R"({"layout": {"leaf": {"_0": 0.5}}})"},
        FailureCase{"layoutWithNeitherCase", R"({"layout": {"node": {}}})"},
        FailureCase{"chatEntryWithoutTitle", R"({"assistantSessions": [{"conversationID": "c"}]})"},
        FailureCase{"lastSavedString", R"({"lastSaved": "yesterday"})"},
        FailureCase{"legacyTabsNotStrings", R"({"tabs": [1]})"},
        FailureCase{"bottomPaneWithoutTabs", R"({"bottomPane": {}})"}),
    [](const auto &info) { return std::string(info.param.name); });

// Both 7 and false are the wrong type for their keys and would fail the decode if they were read.
// In the same way "x" passes beside an empty "groups", while a bad index beside a real group fails
// in the table above.
TEST(WorkspaceStateDecoding, LegacyKeysAreNotLookedAtWhenTabsAreThere)
{
    auto decoded = WorkspaceState::fromJSON(JSONValue::parse(R"({"openTabs": [{"path": "/a"}], "tabs": 7, "openFile": false})"));
    EXPECT_TRUE(decoded);
    auto noGroups = WorkspaceState::fromJSON(JSONValue::parse(R"({"groups": [], "activeGroupIndex": "x"})"));
    EXPECT_TRUE(noGroups) << "activeGroupIndex is not read without panes";
}

// ---- file history

WorkspaceState stateWithHistory(int count)
{
    // Fills files and fileMRU in step, with "/f0" as the oldest and the highest number as the most
    // recent. A count of 100 makes a history that is exactly full.
    WorkspaceState state;
    for (int i = 0; i < count; ++i) {
        const std::string path = "/f" + std::to_string(i);
        state.files[path] = FileViewState{i, 0, {}, std::nullopt, std::nullopt};
        state.fileMRU.push_back(path);
    }
    return state;
}

TEST(WorkspaceStateFileHistory, TouchOnAFullHistoryDropsTheOldestAndItsViewState)
{
    WorkspaceState state = stateWithHistory(100);
    // The view state goes in first, so files holds 101 entries when the path is touched. Touching
    // then drops "/f0" from both containers, which leaves 100 in each and "/f1" at the front.
    state.files["/new"] = FileViewState{};
    state.touchFileMRU("/new");
    EXPECT_EQ(state.fileMRU.size(), 100u);
    EXPECT_EQ(state.fileMRU.front(), "/f1");
    EXPECT_EQ(state.fileMRU.back(), "/new");
    EXPECT_FALSE(state.files.count("/f0"));
    EXPECT_EQ(state.files.size(), 100u);
}

TEST(WorkspaceStateFileHistory, TouchMovesAKnownPathToTheEnd)
{
    WorkspaceState state = stateWithHistory(5);
    // The list is now /f0, /f1, /f2, /f1, /f3, /f4. Touching removes both copies of "/f1" and
    // appends a single one.
    state.fileMRU.insert(state.fileMRU.begin() + 3, "/f1"); // a duplicate goes too
    state.touchFileMRU("/f1");
    EXPECT_EQ(state.fileMRU, (std::vector<std::string>{"/f0", "/f2", "/f3", "/f4", "/f1"}));
}

TEST(WorkspaceStateFileHistory, ReconcileAddsUnlistedFilesAsOldestAndDropsDanglingPaths)
{
    WorkspaceState state;
    state.files["/a"] = {};
    state.files["/b"] = {};
    state.files["/c"] = {};
    state.reconcileFileMRU();
    // Inserted one at a time at the front in map order: the last visited is first.
    EXPECT_EQ(state.fileMRU, (std::vector<std::string>{"/c", "/b", "/a"}));

    // "/gone" has no view state and is dropped. "/a" and "/c" are unlisted and go to the front one
    // after the other, "/a" first, which gives /c, /a, /b.
    state.fileMRU = {"/gone", "/b"};
    state.reconcileFileMRU();
    EXPECT_EQ(state.fileMRU, (std::vector<std::string>{"/c", "/a", "/b"}));
}

TEST(WorkspaceStateFileHistory, ReconcileBoundsHistoryAndViewStatesTo100)
{
    WorkspaceState state = stateWithHistory(100);
    // Five view states without a place in the history bring the total to 105, so five paths have
    // to go from the list and from files alike.
    for (int i = 0; i < 5; ++i) state.files["/extra" + std::to_string(i)] = {};
    state.reconcileFileMRU();
    EXPECT_EQ(state.fileMRU.size(), 100u);
    EXPECT_EQ(state.files.size(), 100u);
    // The unlisted paths count as least recently used, so they go first.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(state.files.count("/extra" + std::to_string(i)));
    EXPECT_EQ(state.fileMRU.back(), "/f99");
}

} // namespace
} // namespace tamb
