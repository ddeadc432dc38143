#pragma once

// What a benchmark's chat hub runs on: the default settings over an account
// store with nothing stored, a usage store, and a clock the benchmark moves.

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace benchsupport {

struct ChatHubParts {
    tamb::ManualClock clock;
    tamb::AssistantAccountStore accounts{nullptr};
    tamb::AssistantModelCatalog catalog;
    tamb::AssistantSettings settings{accounts, catalog, nullptr, nullptr};
    tamb::AccountUsageStore usage{&clock};

    // A hub's environment over these parts with `queue` as its main queue;
    // the caller adds whatever else its hub needs.
    tamb::AssistantHub::Environment environment(tamb::DispatchQueue &queue)
    {
        tamb::AssistantHub::Environment environment;
        environment.settings = &settings;
        environment.usageStore = &usage;
        environment.clock = &clock;
        environment.queue = &queue;
        return environment;
    }
};

} // namespace benchsupport
