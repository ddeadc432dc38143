#pragma once

#include <map>
#include <memory>
#include <string>

#include "assistant/accounts/AssistantAccountStore.h"

namespace tamb {

// A token store in memory that counts its reads and can be made to fail,
// for store rules that do not need the Secret Service itself.
struct MemorySecrets {
    struct State {
        std::map<std::string, std::string> items;
        int reads = 0;
        bool failing = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    AssistantAccountStore::Secrets secrets() const
    {
        auto shared = state;
        return {[shared](const std::string &item) -> Result<std::optional<std::string>> {
                    ++shared->reads;
                    if (shared->failing) return Error("keyring unreachable");
                    auto found = shared->items.find(item);
                    if (found == shared->items.end()) return std::optional<std::string>();
                    return std::optional<std::string>(found->second);
                },
                [shared](const std::string &value, const std::string &item) -> Result<void> {
                    if (shared->failing) return Error("keyring unreachable");
                    if (value.empty()) shared->items.erase(item);
                    else shared->items[item] = value;
                    return success();
                }};
    }
};

} // namespace tamb
