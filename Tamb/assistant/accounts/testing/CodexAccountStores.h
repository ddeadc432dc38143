#pragma once

// The stores a Codex accounts section works over besides the accounts, for
// its tests: real ones, private to the test: usage readings and the model
// catalog on a clock the test moves, an app-server pool and its sign-in,
// and the agents' versions. Header only.

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AgentCLIVersions.h"
#include "assistant/accounts/CodexAccountProbe.h"
#include "assistant/accounts/CodexAccountsSection.h"
#include "assistant/accounts/CodexModelCatalog.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/codex/CodexSignIn.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"

#include <optional>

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
    // Made with the first section's agents, then kept: its last sweep
    // outlives a section, as the application's does.
    std::optional<CodexAccountProbe> probe;

    // A section's services over these stores, with the test's own accounts
    // and agents (null availability: the agent counts as found); no usage
    // read of its own, no settings to show and no busy follower.
    CodexAccountsSection::Environment codexEnvironment(AssistantAccountStore *accounts, AgentCLIAvailability *availability)
    {
        if (!probe) probe.emplace(CodexAccountProbe::Services{&pool, &signIn, availability, &clock});
        return {.accounts = accounts, .usage = &usage, .catalog = &catalog, .signIn = &signIn, .pool = &pool, .versions = &versions,
                .probe = &*probe, .availability = availability, .usageRead = {}, .showSettings = {}, .setBusy = {}};
    }
};

} // namespace tamb::testing
