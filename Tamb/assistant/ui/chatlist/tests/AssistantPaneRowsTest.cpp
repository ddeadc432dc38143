/*
 * Checks the chat list from pane state to finished rows, then the row comparisons on their own.
 * The helpers build stored and open chats against one fixed time, and dump turns a built list into
 * text, so a single string comparison covers order, titles, details and most flags. Table cases
 * vary one base state by filter, bookmarks, folds and open tabs. The later tests build rows by
 * hand to check keys, equality, title fades and ink changes.
 */
#include "assistant/ui/chatlist/AssistantPaneRows.h"

#include <gtest/gtest.h>

#include <sstream>

#include "assistant/chat/AssistantState.h"

namespace tamb {
namespace {

// A fixed time makes every age label in the expected texts exact.
const Date kNow = Date::fromReference(800000000);

// Without ageSeconds the entry has no update date, which is how the undated chat in the table is
// made.
AssistantSessionSummary stored(std::string id, std::string title, std::optional<double> ageSeconds,
                               std::optional<std::string> opening = std::nullopt)
{
    AssistantSessionSummary entry;
    entry.conversationID = std::move(id);
    entry.title = std::move(title);
    if (ageSeconds) entry.updated = kNow.addingSeconds(-*ageSeconds);
    entry.opening = std::move(opening);
    return entry;
}

// tabNumber must be a single digit: it completes the twelve digits of the UUID's last group. The
// conversation id follows from it, so tab 2 is "conv2", the id the bookmarks below use.
AssistantPaneState::OpenChat openChat(int tabNumber, int pane, bool paneActive, std::string title)
{
    AssistantPaneState::OpenChat chat;
    chat.tabID = *Uuid::parse("00000000-0000-0000-0000-00000000000" + std::to_string(tabNumber));
    chat.pane = pane;
    chat.paneActiveTab = paneActive;
    chat.title = std::move(title);
    chat.conversationID = "conv" + std::to_string(tabNumber);
    chat.canFork = true;
    return chat;
}

// One line per row: its id, title, detail and flags.
std::string dump(const std::vector<AssistantSessionRow> &rows)
{
    std::ostringstream out;
    for (const AssistantSessionRow &row : rows) out << row << "\n";
    return out.str();
}

TEST(AssistantPaneRowsTest, SectionsAndOrder)
{
    struct Case {
        const char *name;
        AssistantPaneState state;
        std::string expected;
        std::optional<std::string> label;
    };
    AssistantPaneState empty;
    empty.now = kNow;

    AssistantPaneState mixed = empty;
    // Chat 2 has an empty title and is not its pane's active tab, so it shows "New chat" and no
    // highlight.
    mixed.open = {openChat(1, 0, true, "Fix the build"), openChat(2, 1, false, "")};
    mixed.activePane = 0;
    // history is held in the state as a span, so this vector must outlive every state and case
    // that refers to it. Beta and Echo share the age 7200 to test ties, and the third entry has
    // neither title nor date.
    const std::vector<AssistantSessionSummary> history = {stored("a", "Alpha", 30), stored("b", "Beta", 7200), stored("c", "", std::nullopt),
                                                          stored("d", "Delta", 86400 * 3), stored("e", "Echo", 7200)};
    mixed.history = history;
    // One id is a stored chat and the other an open one, so the first fills the Bookmarked section
    // and the second only marks its row under Open.
    mixed.bookmarks = {"d", "conv2"};

    AssistantPaneState filtered = mixed;
    // Trimmed to "eta", this matches "Beta" but not "Delta", so the Bookmarked section goes away
    // as well.
    filtered.filter = "  eta\t";

    AssistantPaneState byOpening = mixed;
    // Capitals check that case is ignored; no title contains these words, so only the opening text
    // can match.
    byOpening.filter = "OPENING WORDS";
    // The opening is added to a copy, so the other cases still see Beta without one.
    std::vector<AssistantSessionSummary> withOpening = history;
    withOpening[1].opening = "the opening words of beta";
    byOpening.history = withOpening;

    AssistantPaneState nothing = mixed;
    // Only the Open heading is left. As the state does hold chats, the label is "No matching
    // chats" and not "No sessions".
    nothing.filter = "zzz";

    // Alpha open in a tab again: listed under Open, not under Recent too.
    AssistantPaneState reopened = mixed;
    reopened.open.push_back(openChat(3, 0, false, "Alpha"));
    // Sharing the id "a" is what takes the stored Alpha out of Recent; the equal title plays no
    // part.
    reopened.open.back().conversationID = "a";

    AssistantPaneState folded = mixed;
    // The expected text still lists the rows under both headings, since build only passes the fold
    // flags on.
    folded.recentCollapsed = true;
    folded.bookmarkedCollapsed = true;

    const std::vector<Case> cases = {
        {"nothing anywhere", empty, "h:Open \"\" add\n", "No sessions"},
        {"open, bookmarked, recent newest first; undated last; equal dates keep history order", mixed,
         "h:Open \"\" add\n"
         "o:00000000-0000-0000-0000-000000000001 \"Fix the build\" active\n"
         "o:00000000-0000-0000-0000-000000000002 \"New chat\" bookmarked mark\n"
         "h:Bookmarked \"\" collapsible\n"
         "r:d \"Delta\" (3 days) bookmarked\n"
         "h:Recent \"\" collapsible\n"
         "r:a \"Alpha\" (now)\n"
         "r:b \"Beta\" (2 hr.)\n"
         "r:e \"Echo\" (2 hr.)\n"
         "r:c \"New chat\"\n",
         std::nullopt},
        {"a filter keeps matching titles; headings stop folding", filtered,
         "h:Open \"\" add\n"
         "h:Recent \"\"\n"
         "r:b \"Beta\" (2 hr.)\n",
         std::nullopt},
        {"a stored chat matches by its opening line", byOpening,
         "h:Open \"\" add\n"
         "h:Recent \"\"\n"
         "r:b \"Beta\" (2 hr.)\n",
         std::nullopt},
        {"a filter that matches nothing", nothing, "h:Open \"\" add\n", "No matching chats"},
        {"a stored chat open in a tab is not listed under Recent", reopened,
         "h:Open \"\" add\n"
         "o:00000000-0000-0000-0000-000000000001 \"Fix the build\" active\n"
         "o:00000000-0000-0000-0000-000000000002 \"New chat\" bookmarked mark\n"
         "o:00000000-0000-0000-0000-000000000003 \"Alpha\"\n"
         "h:Bookmarked \"\" collapsible\n"
         "r:d \"Delta\" (3 days) bookmarked\n"
         "h:Recent \"\" collapsible\n"
         "r:b \"Beta\" (2 hr.)\n"
         "r:e \"Echo\" (2 hr.)\n"
         "r:c \"New chat\"\n",
         std::nullopt},
        {"stored fold flags ride on the headings", folded,
         "h:Open \"\" add\n"
         "o:00000000-0000-0000-0000-000000000001 \"Fix the build\" active\n"
         "o:00000000-0000-0000-0000-000000000002 \"New chat\" bookmarked mark\n"
         "h:Bookmarked \"\" collapsible collapsed\n"
         "r:d \"Delta\" (3 days) bookmarked\n"
         "h:Recent \"\" collapsible collapsed\n"
         "r:a \"Alpha\" (now)\n"
         "r:b \"Beta\" (2 hr.)\n"
         "r:e \"Echo\" (2 hr.)\n"
         "r:c \"New chat\"\n",
         std::nullopt},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto rows = AssistantPaneRows::build(testCase.state);
        EXPECT_EQ(dump(rows), testCase.expected);
        // The label is asked with the rows just built from the same state, as emptyLabel expects.
        EXPECT_EQ(AssistantPaneRows::emptyLabel(testCase.state, rows), testCase.label);
    }
}

TEST(AssistantPaneRowsTest, OpenChatsMatchTheirFirstUserTextAndOneRowStaysActive)
{
    AssistantPaneState state;
    state.now = kNow;
    // Each pane has an active tab, so both rows start lit and the cases show which of them build
    // turns off.
    state.open = {openChat(1, 0, true, "One"), openChat(2, 1, true, "Two")};
    state.open[1].userMessageText = "please look at the parser";

    struct Case {
        const char *name;
        std::optional<int> activePane, focusedComposer;
        bool first, second;
    };
    // Pane 2 holds no open chat and so stands for a document. With no composer focused there is
    // nothing to single out and both rows stay lit; with the composer of pane 0 focused, the row
    // of pane 1 goes dark.
    const std::vector<Case> cases = {
        {"the active pane shows a chat: only that one", 1, std::nullopt, false, true},
        {"the active pane shows a document, no composer focused: both", 2, std::nullopt, true, true},
        {"the active pane shows a document, a composer focused: that one", 2, 0, true, false},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        state.activePane = testCase.activePane;
        state.focusedComposerPane = testCase.focusedComposer;
        const auto rows = AssistantPaneRows::build(state);
        // An assertion that stops the test, because the next lines index rows 1 and 2 after the
        // heading.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1].active, testCase.first);
        EXPECT_EQ(rows[2].active, testCase.second);
    }
    // The word is only in the user's text of the second chat, not in its title, so what remains is
    // the heading and "Two".
    state.filter = "PARSER";
    const auto rows = AssistantPaneRows::build(state);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].title, "Two");
}

TEST(AssistantPaneRowsTest, CodexConversationsJoinRecentUnlessAChatStandsForThem)
{
    AssistantPaneState state;
    state.now = kNow;
    // Both stored chats are as old as one of the Codex conversations below, which puts the order
    // at equal dates to the test.
    std::vector<AssistantSessionSummary> history = {stored("a", "Alpha", 3600), stored("b", "Beta", 3600)};
    history[0].backendSessionID = "t-shown";
    state.history = history;
    state.open = {openChat(1, 0, true, "Open one")};
    state.open[0].backendSessionID = "t-open";
    const auto codex = [](std::string account, std::string id, double age) {
        CodexConversationReference reference;
        reference.accountID = std::move(account);
        reference.conversation.id = std::move(id);
        reference.conversation.title = "Thread " + reference.conversation.id;
        reference.conversation.updated = kNow.addingSeconds(-age);
        return reference;
    };
    // The first is dropped because a stored chat has its id, the second because an open tab has
    // it. The fourth repeats the id t-new under another account and goes too, although it is
    // newer. That leaves acc1:t-new at 3600 seconds and acc2:t-old at 7200.
    state.codexConversations = {codex("acc1", "t-shown", 10), codex("acc1", "t-open", 10), codex("acc1", "t-new", 3600),
                                codex("acc2", "t-new", 60), codex("acc2", "t-old", 7200)};
    // The account is part of this key. The matching row shows "Opening…" in place of its age of
    // two hours.
    state.openingCodexConversation = "acc2:t-old";
    // At one hour each, the stored chats a and b stand before the Codex conversation, in their
    // order in history.
    EXPECT_EQ(dump(AssistantPaneRows::build(state)), "h:Open \"\" add\n"
                                                     "o:00000000-0000-0000-0000-000000000001 \"Open one\" active\n"
                                                     "h:Recent \"\" collapsible\n"
                                                     "r:a \"Alpha\" (1 hr.)\n"
                                                     "r:b \"Beta\" (1 hr.)\n"
                                                     "c:acc1:t-new \"Thread t-new\" (Codex \u00b7 1 hr.) unforkable\n"
                                                     "c:acc2:t-old \"Thread t-old\" (Opening\u2026) unforkable\n");
}

TEST(AssistantPaneRowsTest, AgeLabels)
{
    // The pairs sit on the edges of the units: 59 seconds is still "now" and 60 is a minute, while
    // 3599 seconds is rounded down to 59 minutes. A negative age is a date in the future and also
    // reads "now".
    const std::vector<std::pair<double, std::string>> cases = {
        {-30, "now"}, {0, "now"}, {59, "now"}, {60, "1 min."}, {3599, "59 min."}, {3600, "1 hr."},
        {86400, "1 day"}, {86400 * 2, "2 days"}, {86400 * 7, "1 wk."}, {86400 * 40, "1 mo."}, {86400 * 800, "2 yr."},
    };
    for (const auto &[age, label] : cases) EXPECT_EQ(AssistantPaneRows::ageLabel(kNow.addingSeconds(-age), kNow), label) << age;
}

TEST(AssistantSessionRowTest, KeysEqualityAndTree)
{
    const Uuid tab = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    AssistantSessionRow open(AssistantSessionRow::OpenTab{tab});
    EXPECT_EQ(open.id(), "o:6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(open.rowKey(), "t:6F9619FF-8B86-D011-B42D-00C04FC964FF");
    AssistantSessionRow recent(AssistantSessionRow::Recent{"Recent"});
    EXPECT_EQ(recent.id(), "r:Recent");
    EXPECT_EQ(recent.rowKey(), "r:Recent");
    // Both rows carry the text "Recent", so only the prefix tells them apart.
    EXPECT_NE(AssistantSessionRow(AssistantSessionRow::Header{"Recent"}).id(), recent.id());

    // lit and open end up with the same title and differ only in the highlight: full equality sees
    // it, structurallyEqual does not.
    AssistantSessionRow lit = open;
    lit.active = true;
    lit.title = "Same";
    open.title = "Same";
    EXPECT_NE(lit, open);
    EXPECT_TRUE(AssistantSessionRow::structurallyEqual({lit}, {open}));
    // A changed age counts as a structural difference, unlike the highlight.
    AssistantSessionRow later = open;
    later.detail = "1 min.";
    EXPECT_FALSE(AssistantSessionRow::structurallyEqual({later}, {open}));

    AssistantSessionRow header(AssistantSessionRow::Header{"Recent"});
    AssistantSessionRow foldedHeader = header;
    foldedHeader.collapsed = true;
    EXPECT_EQ(AssistantSessionRow::foldNeutral({foldedHeader, recent}), AssistantSessionRow::foldNeutral({header, recent}));
    // The copy-free comparison the list makes on every change agrees with it.
    EXPECT_TRUE(AssistantSessionRow::foldNeutralEqual({foldedHeader, recent}, {header, recent}));
    // Lists of different length are unequal even when one is the start of the other.
    EXPECT_FALSE(AssistantSessionRow::foldNeutralEqual({header, recent}, {header}));
    EXPECT_FALSE(AssistantSessionRow::foldNeutralEqual({header, lit}, {header, open})) << "the highlight counts";
    EXPECT_FALSE(AssistantSessionRow::foldNeutralEqual({header, later}, {header, open}));
    // build never folds a chat row, but the flag still counts there: foldNeutral clears it on
    // headings only, and the copy-free comparison has to give the same answer.
    AssistantSessionRow foldedChat = recent;
    foldedChat.collapsed = true;
    EXPECT_FALSE(AssistantSessionRow::foldNeutralEqual({foldedChat}, {recent})) << "only headings' folds are left out";
    EXPECT_EQ(AssistantSessionRow::foldNeutralEqual({foldedChat}, {recent}),
              AssistantSessionRow::foldNeutral({foldedChat}) == AssistantSessionRow::foldNeutral({recent}));
}

TEST(AssistantSessionRowTest, FadesAndInks)
{
    const Uuid tab = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    AssistantSessionRow before(AssistantSessionRow::OpenTab{tab});
    before.title = "Draft one";
    before.titleIsTyped = true;
    AssistantSessionRow after = before;
    after.title = "Draft two";
    // The shimmer does not affect the title fade; it is set for the ink check further down.
    after.shimmering = true;
    EXPECT_EQ(AssistantSessionRow::titleFades({before}, {after}),
              (std::map<std::string, std::string>{{"t:6F9619FF-8B86-D011-B42D-00C04FC964FF", "Draft one"}}));
    // before is still marked as typed, so this shows that the new row's flag decides.
    after.titleIsTyped = false;
    EXPECT_TRUE(AssistantSessionRow::titleFades({before}, {after}).empty());
    // This row is typed and its title changes from "A" to "B", yet it gives no fade because it is
    // not an open tab.
    AssistantSessionRow recentBefore(AssistantSessionRow::Recent{"x"});
    recentBefore.title = "A";
    recentBefore.titleIsTyped = true;
    AssistantSessionRow recentAfter = recentBefore;
    recentAfter.title = "B";
    EXPECT_TRUE(AssistantSessionRow::titleFades({recentBefore}, {recentAfter}).empty());

    // The row goes from Plain to Live, and the map holds the ink it had before, not the new one.
    const auto inks = AssistantSessionRow::inkChanges({before}, {after});
    ASSERT_EQ(inks.size(), 1u);
    EXPECT_EQ(inks.begin()->second, AssistantSessionRow::Ink::Plain);
    // The other direction: the tint is gone in the new row, and Attention is reported as the
    // previous ink.
    AssistantSessionRow attention = before;
    attention.tint = AssistantStateTint::Attention;
    EXPECT_EQ(AssistantSessionRow::inkChanges({attention}, {before}).begin()->second, AssistantSessionRow::Ink::Attention);
}

} // namespace
} // namespace tamb
