/*
 * Reads and writes two commit flags per repository inside one JSON dictionary. Reading treats
 * anything malformed as off, while save writes the whole dictionary back, so it starts from the
 * stored one to carry the other repositories along.
 */
#include "git/pane/GitCommitOptionsStore.h"

#include "foundation/DefaultsStore.h"
#include "foundation/JSONValue.h"
#include "git/GitRepository.h"

namespace tamb::GitCommitOptionsStore {

namespace {

bool flag(const JSONValue &entry, const char *name)
{
    const JSONValue *value = entry.find(name);
    return value && value->isBool() && *value->asBool();
}

} // namespace

Options load(const std::string &root, const DefaultsStore &store)
{
    if (root.empty()) return {};
    const std::optional<JSONValue> stored = store.value(key);
    if (!stored || !stored->isObject()) return {};
    const JSONValue *entry = stored->find(root);
    if (!entry || !entry->isObject()) return {};
    return Options{flag(*entry, "signOff"), flag(*entry, "bypassHooks")};
}

void save(Options options, const std::string &root, DefaultsStore &store)
{
    if (root.empty()) return;
    const std::optional<JSONValue> stored = store.value(key);
    // A stored value that isn't an object is replaced by a new dictionary.
    JSONValue::Object dictionary = stored && stored->isObject() ? *stored->asObject() : JSONValue::Object{};
    if (options.signOff || options.bypassHooks)
        dictionary[root] = JSONValue(JSONValue::Object{{"signOff", JSONValue(options.signOff)},
                                                       {"bypassHooks", JSONValue(options.bypassHooks)}});
    else
        dictionary.erase(root);
    for (auto entry = dictionary.begin(); entry != dictionary.end();) {
        // The entry for root is exempt, so options just saved survive this sweep. erase returns
        // the next iterator, so the loop advances itself only when nothing was removed.
        if (entry->first != root && repositoryEntryIsGone(entry->first)) entry = dictionary.erase(entry);
        else ++entry;
    }
    store.setValue(key, JSONValue(std::move(dictionary)));
}

} // namespace tamb::GitCommitOptionsStore
