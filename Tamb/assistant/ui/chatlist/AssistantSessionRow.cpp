/*
 * Gives chat list rows their identity, their comparisons and their debug text. id and rowKey name
 * a row across two builds of the list, and titleFades and inkChanges use rowKey to pair old rows
 * with new ones and report what each looked like before. The two list comparisons go through
 * sameRow position by position, so a moved row makes the lists differ. Everything here works on
 * the values passed in and keeps no state between calls.
 */
#include "assistant/ui/chatlist/AssistantSessionRow.h"

#include <algorithm>
#include <ostream>

#include "assistant/chat/AssistantState.h"

namespace tamb {

// The prefix keeps kinds apart: a heading "Recent" is "h:Recent", a stored chat with that id
// "r:Recent". The last line relies on the variant having just four alternatives; a fifth kind
// needs its own branch before it, or codex() returns null there.
std::string AssistantSessionRow::id() const
{
    if (const Header *value = header()) return "h:" + value->title;
    if (const OpenTab *value = openTab()) return "o:" + value->tabID.toString();
    if (const Recent *value = recent()) return "r:" + value->conversationID;
    return "c:" + codex()->identity();
}

std::string AssistantSessionRow::rowKey() const
{
    if (const OpenTab *value = openTab()) return "t:" + value->tabID.toString();
    return id();
}

std::vector<AssistantSessionRow> AssistantSessionRow::foldNeutral(std::vector<AssistantSessionRow> rows)
{
    for (AssistantSessionRow &row : rows)
        if (row.isHeader()) row.collapsed = false;
    return rows;
}

namespace {

// Row equality that may leave the highlight or a heading's fold out, without
// copying rows: the list compares thousands of them on every change.
bool sameRow(const AssistantSessionRow &a, const AssistantSessionRow &b, bool withActive, bool withCollapsed)
{
    if (withActive && a.active != b.active) return false;
    if (withCollapsed && a.collapsed != b.collapsed) return false;
    // A new field of the row must be added here as well, or foldNeutralEqual stops agreeing with
    // the defaulted equality that foldNeutral results are compared with.
    return a.title == b.title && a.detail == b.detail && a.tint == b.tint && a.shimmering == b.shimmering && a.bookmarked == b.bookmarked &&
           a.showsBookmark == b.showsBookmark && a.forkable == b.forkable && a.titleIsTyped == b.titleIsTyped && a.showsAdd == b.showsAdd &&
           a.collapsible == b.collapsible && a.kind == b.kind;
}

} // namespace

bool AssistantSessionRow::foldNeutralEqual(const std::vector<AssistantSessionRow> &a, const std::vector<AssistantSessionRow> &b)
{
    if (a.size() != b.size()) return false;
    // Looking at a's kind is enough: if b's row is of another kind, the comparison of kind fails
    // anyway.
    for (size_t index = 0; index < a.size(); ++index)
        if (!sameRow(a[index], b[index], true, !a[index].isHeader())) return false;
    return true;
}

bool AssistantSessionRow::structurallyEqual(const std::vector<AssistantSessionRow> &a, const std::vector<AssistantSessionRow> &b)
{
    if (a.size() != b.size()) return false;
    for (size_t index = 0; index < a.size(); ++index)
        if (!sameRow(a[index], b[index], false, false)) return false;
    return true;
}

std::map<std::string, std::string> AssistantSessionRow::titleFades(const std::vector<AssistantSessionRow> &current,
                                                                   const std::vector<AssistantSessionRow> &next)
{
    std::map<std::string, std::string> oldTitles;
    for (const AssistantSessionRow &row : current)
        if (row.openTab()) oldTitles[row.rowKey()] = row.title;
    std::map<std::string, std::string> fades;
    for (const AssistantSessionRow &row : next) {
        // The typed flag is read from the new row; whether the old title was typed does not
        // matter.
        if (!row.openTab() || !row.titleIsTyped) continue;
        const auto found = oldTitles.find(row.rowKey());
        // A tab that was not listed before has no old title to fade from.
        if (found == oldTitles.end() || found->second == row.title || found->second.empty() || row.title.empty()) continue;
        fades[row.rowKey()] = found->second;
    }
    return fades;
}

// Work in progress wins over a call for attention when a row has both.
AssistantSessionRow::Ink AssistantSessionRow::ink() const
{
    if (shimmering) return Ink::Live;
    if (tint == AssistantStateTint::Attention) return Ink::Attention;
    return Ink::Plain;
}

// Rows found in only one of the lists are left out. A stored chat that is opened in a tab changes
// its key from "r:" to "t:", so it counts as new.
std::map<std::string, AssistantSessionRow::Ink> AssistantSessionRow::inkChanges(const std::vector<AssistantSessionRow> &current,
                                                                               const std::vector<AssistantSessionRow> &next)
{
    std::map<std::string, Ink> oldInks;
    for (const AssistantSessionRow &row : current) oldInks[row.rowKey()] = row.ink();
    std::map<std::string, Ink> changes;
    for (const AssistantSessionRow &row : next) {
        const auto found = oldInks.find(row.rowKey());
        if (found != oldInks.end() && found->second != row.ink()) changes[row.rowKey()] = found->second;
    }
    return changes;
}

// Headings built by the pane leave title empty, so their text shows only in the id, as in h:Open
// "". The tests compare this text exactly, so a change of wording or order changes their expected
// strings. tint and titleIsTyped are not printed.
std::ostream &operator<<(std::ostream &out, const AssistantSessionRow &row)
{
    out << row.id() << " \"" << row.title << "\"";
    if (row.detail) out << " (" << *row.detail << ")";
    if (row.active) out << " active";
    if (row.bookmarked) out << " bookmarked";
    if (row.showsBookmark) out << " mark";
    if (row.shimmering) out << " working";
    if (row.collapsible) out << " collapsible";
    if (row.collapsed) out << " collapsed";
    if (row.showsAdd) out << " add";
    if (!row.forkable) out << " unforkable";
    return out;
}

} // namespace tamb
