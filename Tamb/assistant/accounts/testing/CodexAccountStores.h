#pragma once

// The stores a Codex accounts section works over besides the accounts, for
// its tests: real ones, private to the test: usage readings and the model
// catalog on a clock the test moves, an app-server pool and its sign-in,
// and the agents' versions. Header only.

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AgentCLIVersions.h"
#include "assistant/accounts/CodexAccountsSection.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/CodexSignIn.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

namespace tamb::testing {

struct CodexAccountStores {
    // A model lineup fetch or a usage read still on the subprocess queue
    // holds the pool by reference: it ends before the pool goes.
    ~CodexAccountStores() { subprocessQueue().waitUntilIdleBlocking(); }

    ManualClock clock;
    AccountUsageStore usage{&clock};
    CodexModelCatalog catalog{nullptr, &clock};
    CodexServerPool pool{Clock::system()};
    CodexSignIn signIn{pool, &clock};
    AgentCLIVersions versions{&catalog};

    // A section's services over these stores, with the test's own accounts
    // and agents (null availability: the agent counts as found); no usage
    // read of its own, no settings to show and no busy follower.
    CodexAccountsSection::Environment codexEnvironment(AssistantAccountStore *accounts, AgentCLIAvailability *availability)
    {
        return {.accounts = accounts, .usage = &usage, .catalog = &catalog, .signIn = &signIn, .pool = &pool, .versions = &versions,
                .availability = availability, .usageRead = {}, .showSettings = {}, .setBusy = {}};
    }
};

} // namespace tamb::testing
