/*
 * Pins down the hand-over of an add request between the Claude and Codex takers, the busy flags
 * beside it, and the width rule for an account row's trailing part. Requests are raised with
 * setPending() and collected with take(), and signal counters show which calls notify.
 */
#include "assistant/accounts/AccountAddRequest.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tamb {
namespace {

using AddKind = AccountAddRequest::Kind;

TEST(AccountAddRequest, ANewRequestHasNothingPendingAndNobodyBusy)
{
    AccountAddRequest request;
    EXPECT_FALSE(request.pending());
    EXPECT_FALSE(request.claudeIsBusy());
    EXPECT_FALSE(request.codexIsBusy());
}

TEST(AccountAddRequest, EachTakerTakesOnlyItsOwnKindsAndOnlyChangesNotify)
{
    AccountAddRequest request;
    int pendings = 0, busies = 0;
    Connection a = request.pendingChanged.connect([&] { ++pendings; });
    Connection b = request.busyChanged.connect([&] { ++busies; });
    EXPECT_FALSE(request.take({AddKind::ClaudeAccount})) << "nothing pending";
    request.setPending(AddKind::CodexAccount);
    request.setPending(AddKind::CodexAccount);
    EXPECT_EQ(pendings, 1) << "raising the pending kind again notifies nobody";
    // A taker that lists other kinds gets nothing and must not clear the request, or the Codex
    // side would never see it.
    EXPECT_FALSE(request.take({AddKind::ClaudeAccount, AddKind::ClaudeCommand}));
    EXPECT_EQ(request.pending(), AddKind::CodexAccount) << "left for its own taker";
    EXPECT_EQ(request.take({AddKind::CodexAccount}), AddKind::CodexAccount);
    EXPECT_FALSE(request.pending());
    // One notice for raising the request and one for taking it; the refused takes added none.
    EXPECT_EQ(pendings, 2);
    request.setClaudeIsBusy(true);
    request.setClaudeIsBusy(true);
    EXPECT_TRUE(request.isBusy());
    request.setClaudeIsBusy(false);
    request.setCodexIsBusy(true);
    EXPECT_TRUE(request.isBusy());
    // Claude on, Claude off and Codex on make three; setting Claude busy a second time is silent.
    EXPECT_EQ(busies, 3);
}

TEST(AccountAddRequest, TheTrailingWidthIsTheLeastRoomClamped)
{
    struct Row {
        double room;
        double width;
    };
    // Positive room is held between 184 and 296, so 100 gives 184 and 400 gives 296. Zero,
    // negative, infinite and NaN room give 0.
    const Row rows[] = {
        {100, 184}, {250, 250}, {400, 296}, {184, 184}, {296, 296}, {0, 0}, {-3, 0},
        {std::numeric_limits<double>::infinity(), 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Row &row : rows) EXPECT_EQ(accountTrailingWidth(row.room), row.width) << row.room;
}

} // namespace
} // namespace tamb
