/*
 * Remembers which code blocks wrap their lines. The prefix of a key decides where its state goes:
 * preview keys to the defaults store, others to a set in memory with a bounded size. CodeWrapFlag
 * sits on top for a single view and keeps its own state while the key is empty. The functions at
 * the end build the keys, so that code reading a state and code setting it agree on the name.
 */
#include "assistant/ui/transcript/CodeWrapState.h"

#include "assistant/ui/transcript/DisclosureState.h"
#include "foundation/DefaultsStore.h"

#include <algorithm>
#include <deque>
#include <set>

namespace tamb {

namespace {

// `wrapped` and `order` hold the same keys, one for lookup and one for the order of insertion; a
// change to one must be made to the other. `defaults` is a borrowed pointer.
struct Memory {
    std::set<std::string, std::less<>> wrapped;
    std::deque<std::string> order;
    DefaultsStore *defaults = nullptr;
};

Memory &memory()
{
    static Memory shared;
    return shared;
}

DefaultsStore &wrapDefaults() { return memory().defaults ? *memory().defaults : appDefaults(); }

bool isPersisted(const std::string &key) { return key.starts_with(CodeWrapState::previewScope); }

} // namespace

bool CodeWrapState::isWrapped(const std::string &key)
{
    if (isPersisted(key)) {
        const auto list = wrapDefaults().stringArray(persistedKey);
        return list && std::find(list->begin(), list->end(), key) != list->end();
    }
    return memory().wrapped.count(key) > 0;
}

void CodeWrapState::set(const std::string &key, bool wrapped)
{
    if (key.empty()) return;
    if (isPersisted(key)) {
        if (wrapped) wrapDefaults().pushRecent(key, persistedKey, persistedLimit);
        else wrapDefaults().removeRecent(key, persistedKey);
        return;
    }
    Memory &shared = memory();
    if (wrapped) {
        // Wrapping a key again does not renew its place, so it is still dropped by its first
        // insertion.
        if (!shared.wrapped.insert(key).second) return;
        shared.order.push_back(key);
        while (shared.order.size() > limit) {
            shared.wrapped.erase(shared.order.front());
            shared.order.pop_front();
        }
    } else if (shared.wrapped.erase(key)) {
        // A key left behind in `order` would later evict the same key after it had been wrapped
        // anew.
        shared.order.erase(std::remove(shared.order.begin(), shared.order.end(), key), shared.order.end());
    }
}

// The store is not owned and must stay alive until another or null is set; resetMemory does not
// clear it.
void CodeWrapState::useDefaults(DefaultsStore *store) { memory().defaults = store; }

void CodeWrapState::resetMemory()
{
    memory().wrapped.clear();
    memory().order.clear();
}

CodeWrapFlag::CodeWrapFlag(std::function<void(bool)> releaseScrollFollow)
    : m_releaseScrollFollow(std::move(releaseScrollFollow))
{
}

bool CodeWrapFlag::isWrapped(const std::string &key) const
{
    return key.empty() ? m_localWrapped : CodeWrapState::isWrapped(key);
}

void CodeWrapFlag::setWrapped(bool value, const std::string &key)
{
    if (key.empty()) m_localWrapped = value;
    else CodeWrapState::set(key, value);
    // Counts even when the value is the same as before.
    ++m_bump;
    if (m_releaseScrollFollow) m_releaseScrollFollow(value);
}

std::string codeWrapKeyInScope(std::string_view scope, int index)
{
    return joinStateKey(scope, "code" + std::to_string(index));
}

std::string codeWrapKey(const std::string &messageID, int index)
{
    return codeWrapKeyInScope(disclosureScope(messageID, std::nullopt), index);
}

std::string disclosureBodyKey(const std::string &key)
{
    // An empty key must stay empty. With the suffix it would become "|body", one state shared by
    // every card without a key, instead of the flag's local one.
    if (key.empty()) return {};
    return key + "|" + CodeWrapState::bodyPart;
}

} // namespace tamb
