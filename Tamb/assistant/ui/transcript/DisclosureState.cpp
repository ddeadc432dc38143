/*
 * Keeps one process-wide record of which transcript cards are open or closed and builds the string
 * keys the states are filed under. `value` and `set` work on a finished key, and a changed state
 * raises the generation that readers compare. `carryIntoGroups` joins the two halves by moving a
 * state from a message-level key to a group-level one.
 */
#include "assistant/ui/transcript/DisclosureState.h"

#include "assistant/ui/transcript/DisplayItem.h"

#include <algorithm>
#include <deque>
#include <map>

namespace tamb {

namespace {

struct Store {
    std::map<std::string, bool, std::less<>> expanded;
    // Holds each key of `expanded` once, in the order first stored. Both must change together, or
    // eviction would lose track of keys.
    std::deque<std::string> order;
    int64_t generation = 0;
};

Store &store()
{
    static Store shared;
    return shared;
}

} // namespace

std::optional<bool> DisclosureState::value(const std::string &key)
{
    if (key.empty()) return std::nullopt;
    const auto found = store().expanded.find(key);
    if (found == store().expanded.end()) return std::nullopt;
    return found->second;
}

void DisclosureState::set(const std::string &key, bool expanded)
{
    if (key.empty()) return;
    Store &shared = store();
    auto [entry, added] = shared.expanded.try_emplace(key, expanded);
    if (added) {
        shared.order.push_back(key);
        while (shared.order.size() > limit) {
            // Setting a known key again doesn't move it back, so eviction goes by first storing,
            // not by last use.
            shared.expanded.erase(shared.order.front());
            shared.order.pop_front();
        }
        ++shared.generation;
        return;
    }
    if (entry->second == expanded) return;
    entry->second = expanded;
    ++shared.generation;
}

void DisclosureState::forget(const std::string &key)
{
    Store &shared = store();
    if (!shared.expanded.erase(key)) return;
    shared.order.erase(std::remove(shared.order.begin(), shared.order.end(), key), shared.order.end());
    ++shared.generation;
}

int64_t DisclosureState::generation() { return store().generation; }

size_t DisclosureState::count() { return store().expanded.size(); }

void DisclosureState::reset() { store() = Store{}; }

void DisclosureState::carryIntoGroups(const std::vector<std::string> &groupCards, const std::string &groupStateID, int ordinal,
                                      const std::string &messageID, const std::set<std::string> &standAloneCards)
{
    bool moved = false;
    for (const std::string &card : groupCards) {
        if (standAloneCards.count(card)) continue;
        // With message 7, card c and ordinal 2, "m7|c|block" becomes "m7|g2|c|block". A stored
        // closed state stays where it is.
        const std::string old = cardStateID(card, messageID, std::nullopt) + "|block";
        if (value(old) != std::optional<bool>(true)) continue;
        // With the old key gone, a repeated call finds nothing to carry and can't reopen a card
        // the user has since closed.
        forget(old);
        set(cardStateID(card, messageID, ordinal) + "|block", true);
        moved = true;
    }
    if (!moved) return;
    const std::string group = joinStateKey(disclosureScope(messageID, std::nullopt), groupStateID);
    // A stored false counts as a choice and keeps the group closed.
    if (!value(group)) set(group, true);
}

std::string disclosureScope(const std::string &messageID, std::optional<int> groupOrdinal)
{
    std::string scope = "m" + messageID;
    if (groupOrdinal) scope += "|g" + std::to_string(*groupOrdinal);
    return scope;
}

std::string cardStateID(std::string_view scope, std::string_view card)
{
    std::string key(scope);
    key += '|';
    key += card;
    return key;
}

std::string cardStateID(const std::string &card, const std::string &messageID, std::optional<int> groupOrdinal)
{
    return cardStateID(disclosureScope(messageID, groupOrdinal), card);
}

std::string groupStateID(int ordinal, const std::vector<DisplayItem> &members)
{
    // Only the first member enters the key, so tools added at the end of a group leave it
    // unchanged.
    return "group:" + std::to_string(ordinal) + ":" + (members.empty() ? std::string() : members.front().rowKey());
}

std::string joinStateKey(std::string_view a, std::string_view b)
{
    if (a.empty() || b.empty()) return {};
    std::string key(a);
    key += '|';
    key += b;
    return key;
}

} // namespace tamb
