/*
 * Turns one AssistantPaneState snapshot into the flat row list of the pane and picks the text for
 * a list without chats. build reads the trimmed filter once, then writes the Open section, the
 * bookmarked stored chats and finally a Recent section that merges stored chats with Codex
 * conversations by date. A stored chat whose conversation id is open in a tab is kept out of both
 * lower sections. build and hasAnythingToList share unlistedCodexConversations, so they agree on
 * which Codex conversations count. emptyLabel reads the rows as well as the state, so both must
 * come from the same snapshot.
 */
#include "assistant/ui/chatlist/AssistantPaneRows.h"

#include <algorithm>

#include "assistant/chat/AssistantState.h"
#include "foundation/Graphemes.h"
#include "foundation/NaturalOrder.h"
#include "foundation/WhiteSpace.h"
#include "workspace-tools/RecentLists.h"

namespace tamb::AssistantPaneRows {

namespace {

// A filter of only spaces and tabs becomes empty and so counts as no filter; "  eta\t" becomes
// "eta".
std::string filterOf(const AssistantPaneState &state)
{
    return std::string(trimmed(state.filter, WhiteSpace::SpacesAndTabs));
}

bool matches(const std::string &filter, const std::string &text)
{
    return filter.empty() || localizedCaseInsensitiveContains(text, filter);
}

// The filter is matched against this text too, so typing "new" finds untitled chats.
std::string titleOr(const std::string &title) { return title.empty() ? untitled : title; }

// A chat without an update date keeps an empty detail rather than a made-up age. showsBookmark
// stays false here; build sets it on open chats only.
AssistantSessionRow storedRow(const AssistantSessionSummary &entry, bool bookmarked, Date now)
{
    AssistantSessionRow row(AssistantSessionRow::Recent{entry.conversationID});
    row.title = titleOr(entry.title);
    if (entry.updated) row.detail = ageLabel(*entry.updated, now);
    row.bookmarked = bookmarked;
    return row;
}

bool storedMatches(const std::string &filter, const AssistantSessionSummary &entry)
{
    return filter.empty() || matches(filter, titleOr(entry.title)) || (entry.opening && matches(filter, *entry.opening));
}

AssistantSessionRow heading(const std::string &title)
{
    return AssistantSessionRow(AssistantSessionRow::Header{title});
}

} // namespace

std::string ageLabel(Date date, Date now)
{
    return RecentLists::relativeAgeText(date.sinceReferenceDate, now.sinceReferenceDate);
}

// Ids are compared without the account, so the same conversation id under two accounts gives one
// entry, and the first in the input stays even if the other is newer. The filter plays no part
// here.
std::vector<CodexConversationReference> unlistedCodexConversations(const AssistantPaneState &state)
{
    std::set<std::string> seen;
    for (const AssistantSessionSummary &entry : state.history)
        if (entry.backendSessionID) seen.insert(*entry.backendSessionID);
    for (const auto &chat : state.open)
        if (chat.backendSessionID) seen.insert(*chat.backendSessionID);
    return uniqueByConversation(state.codexConversations, seen);
}

bool hasAnythingToList(const AssistantPaneState &state)
{
    return !state.open.empty() || !state.history.empty() || !unlistedCodexConversations(state).empty();
}

std::vector<AssistantSessionRow> build(const AssistantPaneState &state)
{
    const std::string filter = filterOf(state);
    std::vector<AssistantSessionRow> rows;
    // Each chat yields at most one row and there are at most three headings, so this bound spares
    // any reallocation of the large rows.
    rows.reserve(state.open.size() + state.history.size() + state.codexConversations.size() + 3);
    // The Open heading is there even with no chats or no matches, so a list without chats is never
    // an empty vector; emptyLabel has to look past headings.
    AssistantSessionRow open = heading("Open");
    open.showsAdd = true;
    rows.push_back(std::move(open));

    // openPanes[i] belongs to rows[firstOpen + i]. A chat the filter drops is added to neither,
    // which keeps the two in step.
    const size_t firstOpen = rows.size();
    std::vector<int> openPanes;
    for (const auto &chat : state.open) {
        const std::string title = titleOr(chat.title);
        // Only the first 500 graphemes of the user's text are searched; a word further on does not
        // match.
        if (!filter.empty() && !matches(filter, title) && !matches(filter, leadingGraphemes(chat.userMessageText, 500))) continue;
        AssistantSessionRow row(AssistantSessionRow::OpenTab{chat.tabID});
        row.title = title;
        row.active = chat.paneActiveTab;
        row.tint = chat.tint;
        row.shimmering = chat.working;
        // A chat without a conversation id cannot be bookmarked, even if the set held an empty
        // string.
        row.bookmarked = row.showsBookmark = !chat.conversationID.empty() && state.bookmarks.count(chat.conversationID);
        row.forkable = chat.canFork;
        row.titleIsTyped = chat.titleIsTyped;
        rows.push_back(std::move(row));
        openPanes.push_back(chat.pane);
    }
    // One highlighted chat when the active pane (or else the pane whose
    // composer has the keyboard) shows one; else each pane's chat stays lit.
    const auto activeIn = [&](std::optional<int> pane) {
        // Only listed rows are looked at, so a pane whose active chat the filter hides counts as
        // showing none.
        if (!pane) return false;
        for (size_t index = 0; index < openPanes.size(); ++index)
            if (openPanes[index] == *pane && rows[firstOpen + index].active) return true;
        return false;
    };
    // With pane 2 active but showing no chat and the composer of pane 0 focused, the highlight is
    // 0 and the active row of pane 1 goes dark. The fallback can be empty or show no listed chat
    // either, hence the second check, which then leaves every pane's row lit.
    std::optional<int> highlight = activeIn(state.activePane) ? state.activePane : state.focusedComposerPane;
    if (activeIn(highlight))
        for (size_t index = 0; index < openPanes.size(); ++index)
            if (openPanes[index] != *highlight) rows[firstOpen + index].active = false;

    // A stored chat open in a tab is listed under Open only: reopened from
    // Bookmarked or Recent it moves there, and back once its tab closes.
    // Its stored entry stays meanwhile, so a tab that is not restored
    // loses nothing.
    std::set<std::string> inTabs;
    // Taken from state.open and not from the rows, so a tab hidden by the filter still keeps its
    // stored entry out of the sections below.
    for (const auto &chat : state.open)
        if (!chat.conversationID.empty()) inTabs.insert(chat.conversationID);
    // Bookmarked chats keep the order of history; only Recent is sorted by date.
    std::vector<AssistantSessionRow> bookmarked;
    for (const AssistantSessionSummary &entry : state.history)
        if (state.bookmarks.count(entry.conversationID) && !inTabs.count(entry.conversationID) && storedMatches(filter, entry))
            bookmarked.push_back(storedRow(entry, true, state.now));
    if (!bookmarked.empty()) {
        AssistantSessionRow header = heading("Bookmarked");
        // While a filter is typed the heading cannot fold, yet collapsed still carries the stored
        // flag. The section's rows are added whether it is folded or not.
        header.collapsible = filter.empty();
        header.collapsed = state.bookmarkedCollapsed;
        rows.push_back(std::move(header));
        for (AssistantSessionRow &row : bookmarked) rows.push_back(std::move(row));
    }

    // The candidates are sorted as small (date, source) records and only
    // then made into rows, in place: rows are large and thousands of them
    // are built on every change of the window.
    struct Candidate {
        // A null stored means the record is a Codex conversation and codex is its index; otherwise
        // codex is unused.
        Date date;
        const AssistantSessionSummary *stored = nullptr;
        size_t codex = 0;
    };
    std::vector<Candidate> recent;
    recent.reserve(state.history.size() + state.codexConversations.size());
    // An undated chat gets the date -1e300, so newest first puts it at the end.
    for (const AssistantSessionSummary &entry : state.history)
        if (!state.bookmarks.count(entry.conversationID) && !inTabs.count(entry.conversationID) && storedMatches(filter, entry))
            recent.push_back({entry.updated.value_or(Date{-1e300}), &entry, 0});
    const std::vector<CodexConversationReference> codex = unlistedCodexConversations(state);
    // Titles share the index of codex, including conversations the filter skips, so one index
    // serves both vectors.
    std::vector<std::string> codexTitles(codex.size());
    for (size_t index = 0; index < codex.size(); ++index) {
        const CodexConversationReference &reference = codex[index];
        codexTitles[index] = reference.conversation.displayTitle();
        if (!filter.empty() && !matches(filter, codexTitles[index]) && !matches(filter, reference.conversation.preview)) continue;
        recent.push_back({reference.conversation.updated, nullptr, index});
    }
    // Newest first, stable: equal dates keep their order.
    std::stable_sort(recent.begin(), recent.end(), [](const Candidate &a, const Candidate &b) { return a.date > b.date; });
    if (!recent.empty()) {
        AssistantSessionRow header = heading("Recent");
        header.collapsible = filter.empty();
        header.collapsed = state.recentCollapsed;
        rows.push_back(std::move(header));
        for (const Candidate &candidate : recent) {
            if (candidate.stored) {
                rows.push_back(storedRow(*candidate.stored, false, state.now));
                continue;
            }
            const CodexConversationReference &reference = codex[candidate.codex];
            AssistantSessionRow &row = rows.emplace_back(reference);
            // Moving the title out is fine because each index occurs at most once in recent.
            row.title = std::move(codexTitles[candidate.codex]);
            row.detail = state.openingCodexConversation == reference.identity()
                             ? std::string("Opening\u2026")
                             : "Codex \u00b7 " + ageLabel(reference.conversation.updated, state.now);
            row.forkable = false;
        }
    }
    return rows;
}

std::optional<std::string> emptyLabel(const AssistantPaneState &state, const std::vector<AssistantSessionRow> &rows)
{
    // Asked first, so a pane without any chats says "No sessions" even while a filter is typed.
    if (!hasAnythingToList(state)) return std::string("No sessions");
    if (filterOf(state).empty()) return std::nullopt;
    for (const AssistantSessionRow &row : rows)
        if (!row.isHeader()) return std::nullopt;
    return std::string("No matching chats");
}

} // namespace tamb::AssistantPaneRows
