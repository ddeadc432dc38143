/*
 * Pins down the JSON form of saved view states, run tasks, tabs, panes and layouts: which keys are
 * required, what absent keys mean and which keys are written back. Most tests decode a literal,
 * compare the record, then encode it again and look at the keys. The layout tests go further and
 * convert between stored trees, whose leaves are pane indices, and live trees, whose leaves are
 * pane ids. They share a fixture that maps indices to ids and can pretend that some panes were not
 * restored.
 */
#include "foundation/records/FileViewState.h"
#include "workspace/PersistedLayout.h"

#include <gtest/gtest.h>

#include "foundation/panes/PaneLayout.h"
#include "foundation/testing/StrictJSON.h"

namespace tamb {

using testing::strictJSON;
namespace {

// The value must be a JSON object, because the result of asObject is dereferenced unchecked.
// Comparing whole key sets catches an extra key as well as a missing one.
std::set<std::string> keysOf(const JSONValue &value)
{
    std::set<std::string> keys;
    for (const auto &[key, member] : *value.asObject()) keys.insert(key);
    return keys;
}

// ---- FileViewState and SelectionRange

TEST(FileViewState, EmptyObjectDecodesToCaretZeroAndWritesOnlyTheThreeRequiredKeys)
{
    auto state = FileViewState::fromJSON(strictJSON("{}"));
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, FileViewState{});
    EXPECT_EQ(keysOf(state->toJSON()), (std::set<std::string>{"cursor", "scrollY", "selections"}));
}

TEST(FileViewState, TopOffsetWithoutDeltaLeavesDeltaAbsent)
{
    // The unknown key must not make decoding fail, and the key set below shows that it is not
    // written back either.
    auto state = FileViewState::fromJSON(strictJSON(R"({"topOffset": 880, "unknown": true})"));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->topOffset, 880);
    EXPECT_FALSE(state->topDelta);
    EXPECT_EQ(keysOf(state->toJSON()), (std::set<std::string>{"cursor", "scrollY", "selections", "topOffset"}));
}

TEST(FileViewState, RoundTripsWithSelections)
{
    const FileViewState state{17, 1234.75, {{17, 0}, {40, 12}}, 900, 2.5};
    // Going through serialized text and the strict parser also tests number formatting. The
    // fractions 1234.75 and 2.5 are exact in binary, so plain equality is enough.
    auto decoded = FileViewState::fromJSON(*JSONValue::parseStrict(state.toJSON().serialize()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, state);
}

TEST(SelectionRange, BothKeysAreRequiredIntegers)
{
    EXPECT_FALSE(SelectionRange::fromJSON(strictJSON(R"({"location": 3})")));
    EXPECT_FALSE(SelectionRange::fromJSON(strictJSON(R"({"length": 3})")));
    // Whether a number is an integer is judged by its value, not its spelling: 1.5 is refused,
    // while 2.0 on the next line decodes as 2.
    EXPECT_FALSE(SelectionRange::fromJSON(strictJSON(R"({"location": 3, "length": 1.5})")));
    EXPECT_EQ(*SelectionRange::fromJSON(strictJSON(R"({"location": 3, "length": 2.0})")), (SelectionRange{3, 2}));
}

// ---- RunTask

TEST(RunTask, ShowInTerminalDefaultsToTrue)
{
    auto task = RunTask::fromJSON(strictJSON(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "command": "npm test"})"));
    ASSERT_TRUE(task);
    EXPECT_TRUE(task->showInTerminal);
    auto headless = RunTask::fromJSON(
        strictJSON(R"({"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "command": "npm test", "showInTerminal": false})"));
    ASSERT_TRUE(headless);
    EXPECT_FALSE(headless->showInTerminal);
}

struct NameCase {
    const char *name;
    const char *stored;
    // Expected name after decoding; nullopt means the stored text was blank and the task has no
    // name.
    std::optional<std::string> decoded;
};

class RunTaskNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(RunTaskNames, AreTrimmedAndDroppedWhenBlank)
{
    JSONValue::Object object;
    object["id"] = JSONValue("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    object["command"] = JSONValue("  make  ");
    object["name"] = JSONValue(GetParam().stored);
    auto task = RunTask::fromJSON(JSONValue(object));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->name, GetParam().decoded);
    EXPECT_EQ(task->command, "  make  ") << "the command is never trimmed";
    // An absent name must be absent from the JSON too, so a blank stored name disappears on the
    // next save instead of coming back as an empty string.
    EXPECT_EQ(task->toJSON().string("name"), GetParam().decoded);
}

// Trimming covers more than ASCII blanks: the ideographic space, the no-break space and the line
// separator around "Run" are removed too. Only the ends are touched, so "a  b" keeps both inner
// spaces.
INSTANTIATE_TEST_SUITE_P(Rows, RunTaskNames,
                         ::testing::Values(NameCase{"spacesAndLineBreak", "   \n ", std::nullopt},
                                           NameCase{"empty", "", std::nullopt},
                                           NameCase{"padded", "  Build all \t", "Build all"},
                                           NameCase{"unicodeSpaces", "\u3000\u00A0Run\u2028", "Run"},
                                           NameCase{"inner", "a  b", "a  b"},
                                           NameCase{"nonAscii", " Überprüfen ", "Überprüfen"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RunTask, SameIdDifferentCommandIsTheSameTaskButNotEqual)
{
    const Uuid id = Uuid::random();
    const RunTask a = RunTask::make(id, "make", std::nullopt, true);
    const RunTask b = RunTask::make(id, "make test", std::nullopt, true);
    // Identity is the id alone, whereas equality also compares the command, so an edited task can
    // be recognised as the same one and still be seen as changed.
    EXPECT_EQ(a.id, b.id);
    EXPECT_NE(a, b);
}

TEST(RunTask, MakeWithoutIdGivesAFreshOne)
{
    // A name of one space is dropped here as well, so make applies the same blank rule as
    // decoding.
    const RunTask a = RunTask::make(std::nullopt, "x", std::string(" "), false);
    const RunTask b = RunTask::make(std::nullopt, "x", std::nullopt, false);
    EXPECT_NE(a.id, b.id);
    EXPECT_FALSE(a.name);
    EXPECT_FALSE(a.showInTerminal);
}

TEST(RunTask, WritesTheUuidInUpperCase)
{
    // Lower-case ids are accepted on reading, and an empty command is valid as well; only the
    // written form of the id is fixed.
    auto task = RunTask::fromJSON(strictJSON(R"({"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5f", "command": ""})"));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->toJSON().string("id"), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(keysOf(task->toJSON()), (std::set<std::string>{"id", "command", "showInTerminal"}));
}

// ---- PersistedTab and PersistedPane

TEST(PersistedTab, PathOnlyTabIsADocumentAndWritesOnlyThePath)
{
    auto tab = PersistedTab::fromJSON(strictJSON(R"({"path": "/a.txt"})"));
    ASSERT_TRUE(tab);
    PersistedTab expected;
    expected.path = "/a.txt";
    EXPECT_EQ(*tab, expected);
    EXPECT_TRUE(tab->isDocument());
    EXPECT_EQ(keysOf(tab->toJSON()), (std::set<std::string>{"path"}));
    // An explicit "document" kind means the same as no kind at all.
    auto documentKind = PersistedTab::fromJSON(strictJSON(R"({"path": "/a.txt", "kind": "document"})"));
    EXPECT_TRUE(documentKind->isDocument());
    EXPECT_FALSE(PersistedTab::fromJSON(strictJSON(R"({"kind": "terminal"})"))->isDocument());
}

TEST(PersistedTab, AllFifteenKeysRoundTrip)
{
    // Each key has a value that differs from an absent one, so a field forgotten in either
    // direction makes the comparison with the stored object fail.
    const JSONValue stored = strictJSON(R"({
        "path": "/p", "unsaved": "u", "unsavedFile": "K", "languageOverride": "rust", "kind": "diff",
        "terminalCWD": "/c", "terminalID": "T", "terminalTitle": "t", "terminalCols": 80, "terminalRows": 24,
        "assistantSessionID": "s", "diffBase": "staged", "morphedFromDocument": true, "previewing": true,
        "previewScrollY": 12})");
    auto tab = PersistedTab::fromJSON(stored);
    ASSERT_TRUE(tab);
    EXPECT_EQ(keysOf(tab->toJSON()).size(), 15u);
    EXPECT_EQ(tab->toJSON(), stored);
}

TEST(PersistedPane, OpenTabsIsRequired)
{
    // An index without a tab list is refused, but an empty list is a valid pane, and its active
    // index then stays absent rather than becoming 0.
    EXPECT_FALSE(PersistedPane::fromJSON(strictJSON(R"({"activeTabIndex": 0})")));
    auto pane = PersistedPane::fromJSON(strictJSON(R"({"openTabs": []})"));
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->activeTabIndex);
    EXPECT_EQ(keysOf(pane->toJSON()), (std::set<std::string>{"openTabs"}));
}

// ---- PersistedLayout

TEST(PersistedLayout, LeafEncodesAsTheCaseKeyHoldingUnderscoreZero)
{
    EXPECT_EQ(PersistedLayout::leaf(3).toJSON(), strictJSON(R"({"leaf": {"_0": 3}})"));
}

TEST(PersistedLayout, LeafWinsOverSplit)
{
    // The split value is malformed on purpose: decoding still succeeds, so a present leaf settles
    // the result whatever the split holds.
    auto layout = PersistedLayout::fromJSON(strictJSON(R"({"leaf": {"_0": 1}, "split": 5})"));
    ASSERT_TRUE(layout);
    EXPECT_EQ(*layout, PersistedLayout::leaf(1));
}

TEST(PersistedLayout, OlderTwoChildFormBecomesWeights)
{
    // The single fraction is the first child's share and the second gets the rest, so 0.3 becomes
    // the weights 0.3 and 0.7. Writing the layout uses the newer keys only, which drops
    // "fraction", "_2" and "_3".
    auto layout = PersistedLayout::fromJSON(
        strictJSON(R"({"split": {"axis": "vertical", "fraction": 0.3, "_2": {"leaf": {"_0": 0}}, "_3": {"leaf": {"_0": 1}}}})"));
    ASSERT_TRUE(layout);
    ASSERT_TRUE(layout->asSplit());
    EXPECT_EQ(layout->asSplit()->axis, "vertical");
    EXPECT_DOUBLE_EQ(layout->asSplit()->weights[0], 0.3);
    EXPECT_DOUBLE_EQ(layout->asSplit()->weights[1], 0.7);
    EXPECT_EQ(keysOf(*layout->toJSON().find("split")), (std::set<std::string>{"axis", "weights", "children"}));
}

TEST(PersistedLayout, StructuralEquality)
{
    const auto a = PersistedLayout::split("horizontal", {0.5, 0.5}, {PersistedLayout::leaf(0), PersistedLayout::leaf(1)});
    auto b = a;
    EXPECT_EQ(a, b);
    EXPECT_NE(a, PersistedLayout::split("vertical", {0.5, 0.5}, {PersistedLayout::leaf(0), PersistedLayout::leaf(1)}));
    EXPECT_NE(a, PersistedLayout::split("horizontal", {0.5, 0.5}, {PersistedLayout::leaf(0), PersistedLayout::leaf(2)}));
}

// Gives the conversion tests three random pane ids and an index-to-id mapping. A stored leaf n
// stands for panes[n], unless the index is out of range or listed in missing.
class LayoutConversion : public ::testing::Test {
protected:
    std::vector<Uuid> panes{Uuid::random(), Uuid::random(), Uuid::random()};
    std::set<int64_t> missing;

    std::function<std::optional<Uuid>(int64_t)> mapping()
    {
        // The lambda captures the fixture, not a copy of the set, so it sees the value of missing
        // at the moment of each call. The range test comes first, which keeps the cast and the
        // vector access valid.
        return [this](int64_t index) -> std::optional<Uuid> {
            if (index < 0 || index >= int64_t(panes.size()) || missing.count(index)) return std::nullopt;
            return panes[size_t(index)];
        };
    }
};

TEST_F(LayoutConversion, RoundTripKeepsStructureWithFreshSplitIds)
{
    const auto stored = PersistedLayout::split(
        "horizontal", {0.5, 0.5},
        {PersistedLayout::leaf(0), PersistedLayout::split("vertical", {0.25, 0.75}, {PersistedLayout::leaf(1), PersistedLayout::leaf(2)})});
    const auto live = stored.toPaneLayout(mapping());
    ASSERT_TRUE(live);
    // The leaves come out in reading order, depth first: pane 0, then panes 1 and 2 from the
    // nested split.
    EXPECT_EQ(live->leafIDs(), panes);
    // A second conversion of the same stored layout, needed because fresh split ids can only be
    // shown by comparing two results.
    const auto first = stored.toPaneLayout(mapping());
    EXPECT_NE(first->asSplit()->id, live->asSplit()->id) << "every restore makes new split ids";
    // An id that is not in the list would give index 3, one past the end, which matches no stored
    // leaf and so fails the comparison.
    const auto back = PersistedLayout::fromPaneLayout(*live, [this](const Uuid &id) {
        return int64_t(std::find(panes.begin(), panes.end(), id) - panes.begin());
    });
    EXPECT_EQ(back, stored);
}

TEST_F(LayoutConversion, UnrestoredChildIsDroppedWithItsWeight)
{
    missing = {1};
    const auto stored = PersistedLayout::split(
        "vertical", {0.2, 0.3, 0.5}, {PersistedLayout::leaf(0), PersistedLayout::leaf(1), PersistedLayout::leaf(2)});
    const auto live = stored.toPaneLayout(mapping());
    ASSERT_TRUE(live && live->asSplit());
    EXPECT_EQ(live->asSplit()->axis, SplitOrientation::Vertical);
    EXPECT_EQ(live->leafIDs(), (std::vector<Uuid>{panes[0], panes[2]}));
    // The surviving weights 0.2 and 0.5 add up to 0.7 and are divided by it, giving about 0.286
    // and 0.714, so the space of the lost pane is shared in proportion.
    EXPECT_NEAR(live->asSplit()->weights[0], 0.2 / 0.7, 1e-12);
    EXPECT_NEAR(live->asSplit()->weights[1], 0.5 / 0.7, 1e-12);
}

TEST_F(LayoutConversion, SplitWithOneSurvivorBecomesThatLeafAndNoSurvivorsGiveNothing)
{
    missing = {0};
    const auto stored = PersistedLayout::split("horizontal", {0.5, 0.5}, {PersistedLayout::leaf(0), PersistedLayout::leaf(1)});
    // A split needs at least two children, so the one survivor takes its place and the result is a
    // bare leaf.
    EXPECT_EQ(stored.toPaneLayout(mapping()), PaneLayout::leaf(panes[1]));
    missing = {0, 1};
    EXPECT_FALSE(stored.toPaneLayout(mapping()));
    // Index 7 lies outside the three panes, so even a lone leaf can convert to nothing.
    EXPECT_FALSE(PersistedLayout::leaf(7).toPaneLayout(mapping()));
}

TEST_F(LayoutConversion, AxisOtherThanExactlyVerticalIsHorizontal)
{
    // The comparison is case-sensitive, and an unknown axis falls back to horizontal instead of
    // failing the restore.
    for (const char *axis : {"Vertical", "VERTICAL", "horizontal", "diagonal"}) {
        const auto live = PersistedLayout::split(axis, {1, 1}, {PersistedLayout::leaf(0), PersistedLayout::leaf(1)})
                              .toPaneLayout(mapping());
        ASSERT_TRUE(live && live->asSplit());
        EXPECT_EQ(live->asSplit()->axis, SplitOrientation::Horizontal) << axis;
    }
}

TEST_F(LayoutConversion, MismatchedOrBadWeightsAreRepairedNotRejected)
{
    // One weight for three children. Only positive shares that add up to 1 are required here, not
    // particular values.
    const auto fewer = PersistedLayout::split("horizontal", {1}, {PersistedLayout::leaf(0), PersistedLayout::leaf(1), PersistedLayout::leaf(2)});
    const auto live = fewer.toPaneLayout(mapping());
    ASSERT_TRUE(live && live->asSplit());
    double sum = 0;
    for (double w : live->asSplit()->weights) {
        EXPECT_GT(w, 0);
        sum += w;
    }
    EXPECT_NEAR(sum, 1, 1e-12);
    // No weight here is positive, so there is no proportion to keep and the children get equal
    // shares.
    const auto negative = PersistedLayout::split("horizontal", {-1, 0}, {PersistedLayout::leaf(0), PersistedLayout::leaf(1)});
    EXPECT_EQ(negative.toPaneLayout(mapping())->asSplit()->weights, (std::vector<double>{0.5, 0.5}));
}

TEST_F(LayoutConversion, NestedSameAxisSplitsMerge)
{
    // The inner split shares out its parent's half: 0.5 times 0.5 gives 0.25 each, so the
    // flattened row has the weights 0.5, 0.25 and 0.25.
    const auto stored = PersistedLayout::split(
        "horizontal", {0.5, 0.5},
        {PersistedLayout::leaf(0), PersistedLayout::split("horizontal", {0.5, 0.5}, {PersistedLayout::leaf(1), PersistedLayout::leaf(2)})});
    const auto live = stored.toPaneLayout(mapping());
    ASSERT_TRUE(live && live->asSplit());
    EXPECT_EQ(live->asSplit()->children.size(), 3u);
    EXPECT_NEAR(live->asSplit()->weights[0], 0.5, 1e-12);
    EXPECT_NEAR(live->asSplit()->weights[2], 0.25, 1e-12);
}

} // namespace
} // namespace tamb
