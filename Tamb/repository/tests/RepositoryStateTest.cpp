// The repository browser's state: presenting needs a root, the host and
// its callback, the restore action run once and only on a restoring close,
// scopes, reloads and a new root resetting the data.

#include "repository/RepositoryState.h"

#include "foundation/Dispatch.h"

#include "editor/model/EditorTab.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamb {
namespace {

using Host = RepositoryState::Host;
using Scope = RepositoryState::Scope;
using Column = RepositoryState::Column;
using Rung = RepositoryState::Rung;

// A state given a root asks git about it in the background (its refs, its
// history's commit-graph), even for a root that is no repository: a test
// ends once those runs have, so that none is still at work while the
// process ends and frees what it uses.
struct GitRunsEnd {
    ~GitRunsEnd() { subprocessQueue().waitUntilIdleBlocking(); }
};

TEST(RepositoryState, TheWidthPicksTheRungWithStrictBounds)
{
    const struct {
        double width;
        Rung rung;
    } cases[] = {
        {1000.5, Rung::Wide}, {1000, Rung::Medium}, {700.5, Rung::Medium}, {700, Rung::Narrow}, {0, Rung::Narrow},
    };
    for (const auto &c : cases) EXPECT_EQ(RepositoryState::rungForWidth(c.width), c.rung) << c.width;
}

TEST(RepositoryState, RungsMoveTheFocusOffAHiddenNavigatorAndFocusStepsWithoutWrapping)
{
    const GitRunsEnd gitRunsEnd;
    RepositoryState state;
    int notices = 0;
    auto watch = state.changed.connect([&](RepositoryState::Property) { ++notices; });
    state.layout(1200);
    EXPECT_EQ(notices, 0) << "a width that keeps the rung notifies nothing";

    state.focus(Column::Navigator);
    const int before = state.focusRequest();
    state.layout(800);
    EXPECT_EQ(state.rung(), Rung::Medium);
    EXPECT_EQ(state.focusedColumn(), Column::List);
    EXPECT_EQ(state.focusRequest(), before + 1);
    state.layout(1400);
    EXPECT_EQ(state.focusedColumn(), Column::List) << "growing leaves the focus where it was";

    // Wide: no step past either end.
    state.focus(Column::Detail);
    const int atDetail = state.focusRequest();
    state.moveFocus(false);
    EXPECT_EQ(state.focusRequest(), atDetail);
    state.moveFocus(true);
    EXPECT_EQ(state.focusedColumn(), Column::List);
    state.moveFocus(true);
    EXPECT_EQ(state.focusedColumn(), Column::Navigator);
    const int atNavigator = state.focusRequest();
    state.moveFocus(true);
    EXPECT_EQ(state.focusRequest(), atNavigator);

    // A navigator focused directly while hidden: either way goes to the list.
    for (const bool backward : {false, true}) {
        state.layout(800);
        state.focus(Column::Navigator);
        state.moveFocus(backward);
        EXPECT_EQ(state.focusedColumn(), Column::List) << backward;
    }

    // The same column again is still a new request; tokens follow the focus.
    const int again = state.focusRequest();
    state.focus(Column::List);
    EXPECT_EQ(state.focusRequest(), again + 1);
    EXPECT_EQ(state.focusToken(Column::List), std::optional<int>(again + 1));
    EXPECT_EQ(state.focusToken(Column::Detail), std::nullopt);
}

TEST(RepositoryState, TheFilterAndTheSearchesFollowTheRungAndScope)
{
    const GitRunsEnd gitRunsEnd;
    RepositoryState state;
    state.layout(600);
    state.requestFilterFocus();
    EXPECT_EQ(state.filterFocusRequest(), 0) << "narrow hides the navigator and its filter";
    EXPECT_FALSE(state.canSearch(Column::Navigator));
    state.layout(1100);
    state.requestFilterFocus();
    EXPECT_EQ(state.filterFocusRequest(), 1);
    EXPECT_TRUE(state.canSearch(Column::Navigator));
    EXPECT_FALSE(state.canSearch(Column::List)) << "the working copy's list has no search";
    state.setRoot("/repo");
    state.showScope(Scope::ref("main"));
    EXPECT_TRUE(state.canSearch(Column::List));
    EXPECT_FALSE(state.canSearch(Column::Detail));
}

TEST(RepositoryState, PresentingNeedsARootAndClosingRestoresTheFocusOnlyWhenAsked)
{
    const GitRunsEnd gitRunsEnd;
    RepositoryState state;
    std::vector<Host> hosts;
    state.hostChanged = [&](Host host) { hosts.push_back(host); };
    int restored = 0;
    EXPECT_FALSE(state.presentInWindow(Scope::ref("main"), true, [&] { ++restored; }));
    EXPECT_EQ(state.host(), Host::Absent);
    state.setRoot("/repo");
    ASSERT_TRUE(state.presentInWindow(Scope::ref("main"), true, [&] { ++restored; }));
    EXPECT_EQ(state.host(), Host::Window);
    EXPECT_EQ(state.scope(), Scope::ref("main"));
    EXPECT_EQ(state.focusRequest(), 1);
    state.closeWindow(true);
    EXPECT_EQ(state.host(), Host::Absent);
    EXPECT_EQ(restored, 1);
    state.closeWindow(true);
    EXPECT_EQ(restored, 1) << "the action is forgotten once used";
    ASSERT_TRUE(state.presentInWindow(Scope::ref("main"), false, [&] { ++restored; }));
    EXPECT_EQ(state.focusRequest(), 2);
    EXPECT_EQ(state.focusedColumn(), Column::Navigator) << "wide, the navigator takes the keyboard";
    ASSERT_TRUE(state.presentInWindow(Scope::ref("main"), true, [&] { ++restored; }));
    EXPECT_EQ(state.focusedColumn(), Column::List);
    state.closeWindow(false);
    EXPECT_EQ(restored, 1) << "a close without restore drops the action";
    EXPECT_EQ(hosts, (std::vector<Host>{Host::Window, Host::Absent, Host::Window, Host::Window, Host::Absent}))
        << "a second presentation tells the host again";
}

TEST(RepositoryState, ScopesReloadsAndANewRootChangeTheData)
{
    const GitRunsEnd gitRunsEnd;
    RepositoryState state;
    std::vector<RepositoryState::Property> seen;
    Connection watching = state.changed.connect([&](RepositoryState::Property property) { seen.push_back(property); });
    state.setRoot("/repo");
    const int generation = state.dataGeneration();
    state.wantsHeadLanding = true;
    state.showScope(Scope::ref("dev"));
    EXPECT_FALSE(state.wantsHeadLanding);
    EXPECT_EQ(state.dataGeneration(), generation + 1);
    state.showScope(Scope::ref("dev"));
    EXPECT_EQ(state.dataGeneration(), generation + 1) << "the same scope again changes nothing";
    state.reload();
    EXPECT_EQ(state.dataGeneration(), generation + 2);
    state.setPendingDelete(RepositoryState::RefDelete::tag("v1"));
    state.setRoot("/other");
    EXPECT_EQ(state.scope(), Scope::workingCopy());
    EXPECT_FALSE(state.pendingDelete());
    EXPECT_EQ(state.dataGeneration(), generation + 3);
}


TEST(RepositoryState, PromptsNewRefRequestsAndTheDetailTab)
{
    using RefDelete = RepositoryState::RefDelete;
    // The merged flag changes the value, not the prompt.
    EXPECT_EQ(RefDelete::branch("topic", true).prompt(), "Delete branch \u201Ctopic\u201D?");
    EXPECT_EQ(RefDelete::branch("topic", false).prompt(), RefDelete::branch("topic", true).prompt());
    EXPECT_NE(RefDelete::branch("topic", false), RefDelete::branch("topic", true));
    EXPECT_EQ(RefDelete::tag("-x").prompt(), "Delete tag \u201C-x\u201D?");

    const GitRunsEnd gitRunsEnd;
    RepositoryState state;
    int requests = 0;
    Connection watching = state.changed.connect([&](RepositoryState::Property property) {
        requests += property == RepositoryState::Property::NewRefRequest;
    });
    state.requestNewRef(RepositoryState::NewRefKind::Tag, "abc1234");
    state.requestNewRef(RepositoryState::NewRefKind::Tag, "abc1234");
    EXPECT_EQ(state.newRefRequest(), 2) << "the same request twice is two requests";
    EXPECT_EQ(requests, 2);
    EXPECT_EQ(state.newRefKind(), RepositoryState::NewRefKind::Tag);
    EXPECT_EQ(state.newRefSource(), "abc1234");

    // The detail tab loads a new spec once; the same spec again only sets
    // the URL; none clears it.
    std::vector<std::string> loads;
    state.loadDetail = [&](const std::shared_ptr<EditorTab> &tab) { loads.push_back(tab->diffSpec->url); };
    const std::shared_ptr<EditorTab> tab = state.detailTab();
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->kind, TabKind::Diff);
    const DiffSpec spec{"/repo/a.txt", DiffBase::commit("abc1234")};
    state.showDetail(spec);
    state.showDetail(spec);
    EXPECT_EQ(loads, (std::vector<std::string>{"/repo/a.txt"}));
    EXPECT_EQ(tab->url, "/repo/a.txt");
    state.showDetail(std::nullopt);
    EXPECT_FALSE(tab->diffSpec);
    EXPECT_FALSE(tab->url);
    EXPECT_EQ(state.detailTab(), tab) << "one tab for the state's life";
}

TEST(RepositoryState, ARootChangeResetsTheScopeAndLandsOnHeadOnlyAfterARef)
{
    const GitRunsEnd gitRunsEnd;
    RepositoryState state;
    state.setRoot("/repo");
    state.showScope(Scope::ref("dev"));
    state.setRoot("/other");
    EXPECT_EQ(state.scope(), Scope::workingCopy());
    EXPECT_TRUE(state.wantsHeadLanding);
    state.showScope(Scope::compare("dev"));
    state.setRoot("/third");
    EXPECT_FALSE(state.wantsHeadLanding);
    EXPECT_TRUE(state.compareChanges().empty());

    // A close of a hidden browser keeps the action of the presentation to
    // come; a second presentation keeps the first one's action.
    int first = 0, second = 0;
    state.closeWindow(true);
    ASSERT_TRUE(state.presentInWindow(Scope::workingCopy(), false, [&] { ++first; }));
    ASSERT_TRUE(state.presentInWindow(Scope::workingCopy(), false, [&] { ++second; }));
    state.closeWindow(true);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

} // namespace
} // namespace tamb
