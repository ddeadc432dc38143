#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tamb {

struct DisplayItem;

// Which transcript cards the user opened or closed, process-wide, so a
// choice outlives the views and cells that showed the card. Only user
// toggles and the carry-over into groups write it; nothing persists it.
// Bounded: past 2000 keys the first stored go first. No observers: readers
// watch `generation`. Main thread only.
struct DisclosureState {
    DisclosureState() = delete;

    static constexpr size_t limit = 2000;

    // The stored state; nothing for the empty key.
    static std::optional<bool> value(const std::string &key);
    // An empty key is ignored; storing the value a key already holds
    // changes nothing.
    static void set(const std::string &key, bool expanded);
    static void forget(const std::string &key);
    // Grows by one with every change of a stored state.
    static int64_t generation();
    static size_t count();

    // Moves the open state of cards that used to stand alone into the group
    // that now holds them, and opens the group unless the user already chose.
    // Cards still shown on their own (`standAloneCards`) keep theirs.
    static void carryIntoGroups(const std::vector<std::string> &groupCards, const std::string &groupStateID, int ordinal,
                                const std::string &messageID, const std::set<std::string> &standAloneCards);

    // Forgets everything; for tests.
    static void reset();
};

// "m<message id>[|g<ordinal>]": the scope of a transcript row, the message
// and, for a member of a group, the group; every card and code-wrap key of
// the row is made within it.
std::string disclosureScope(const std::string &messageID, std::optional<int> groupOrdinal);
// "<scope>|<card>": a card's key within its row's scope.
std::string cardStateID(std::string_view scope, std::string_view card);
// "m<message id>[|g<ordinal>]|<card>": a card's key within its message.
std::string cardStateID(const std::string &card, const std::string &messageID, std::optional<int> groupOrdinal);
// "group:<ordinal>:<first member's row key>".
std::string groupStateID(int ordinal, const std::vector<DisplayItem> &members);
// a + "|" + b, or the empty key when either side is empty.
std::string joinStateKey(std::string_view a, std::string_view b);

} // namespace tamb
