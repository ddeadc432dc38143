#pragma once

#include <memory>

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"

namespace tamb::chat_testing {

// A chat of a hub of its own over default settings and no stores: the
// hub's own providers, so a turn runs through the real back-end and the
// agent the environment names (a test's stand-in). For tests and
// benchmarks alike: headers only.
struct RealBackEndChat {
    RealBackEndChat()
    {
        AssistantHub::Environment environment;
        environment.settings = &settings;
        environment.usageStore = &usage;
        hub = std::make_shared<AssistantHub>(environment);
        chat = AssistantState::make(hub);
    }

    AssistantAccountStore accounts{nullptr};
    AssistantModelCatalog catalog;
    AssistantSettings settings{accounts, catalog, nullptr, nullptr};
    AccountUsageStore usage;
    std::shared_ptr<AssistantHub> hub;
    std::shared_ptr<AssistantState> chat;
};

} // namespace tamb::chat_testing
