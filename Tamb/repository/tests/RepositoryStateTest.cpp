// The repository browser's state: presenting needs a root, the host and
// its callback, the restore action run once and only on a restoring close,
// scopes, reloads and a new root resetting the data.

#include "repository/RepositoryState.h"

#include <gtest/gtest.h>

#include <vector>

namespace tamb {
namespace {

using Host = RepositoryState::Host;
using Scope = RepositoryState::Scope;

TEST(RepositoryState, PresentingNeedsARootAndClosingRestoresTheFocusOnlyWhenAsked)
{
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
    EXPECT_EQ(state.focusRequest(), 1);
    state.closeWindow(false);
    EXPECT_EQ(restored, 1) << "a close without restore drops the action";
    EXPECT_EQ(hosts, (std::vector<Host>{Host::Window, Host::Absent, Host::Window, Host::Absent}));
}

TEST(RepositoryState, ScopesReloadsAndANewRootChangeTheData)
{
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

} // namespace
} // namespace tamb
