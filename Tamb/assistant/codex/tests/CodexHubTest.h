/*
 * Gives a test a chat hub whose Codex conversations run through a server pool that the test itself
 * owns and can inspect. Setup fills the account store, builds the image and transcript stores on
 * one temporary folder, hands the hub pointers to them, and replaces the static provider maker.
 * The chat slot is left empty for a test to fill. Teardown undoes the wiring in reverse order: the
 * chat, then the maker, then the pool.
 */
#pragma once

// A chat hub on the Codex back-end over the stand-in server: an account
// "cx" of its own home folder (where the stand-in reads its scenario), the
// active one beside the primary; private image and transcript stores; and
// the hub's Codex providers on the fixture's own server pool.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "assistant/accounts/AccountUsageStore.h"
#include "assistant/accounts/AssistantAccountStore.h"
#include "assistant/accounts/CLIUpdateCheck.h"
#include "assistant/accounts/testing/MemorySecrets.h"
#include "assistant/chat/AssistantHub.h"
#include "assistant/chat/AssistantImageStore.h"
#include "assistant/chat/AssistantState.h"
#include "assistant/chat/PersistedChat.h"
#include "assistant/codex/CodexProvider.h"
#include "assistant/codex/CodexServerPool.h"
#include "assistant/config/AssistantModelCatalog.h"
#include "assistant/config/AssistantSettings.h"
#include "assistant/model/AssistantTranscripts.h"
#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/testing/TestEnvironment.h"

namespace tamb::codex_testing {

class CodexHubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = tamb::testing::makeTemporaryFolder("codex-home");
        const std::string storage = tamb::testing::makeTemporaryFolder("codex-storage");
        AssistantAccount codex;
        codex.id = "cx";
        codex.configDir = home;
        codex.kindRawValue = std::string(rawValue(ProviderKind::Codex));
        AssistantAccount primary;
        primary.id = AssistantAccount::primaryID;
        accounts.setAccounts({primary, codex});
        accounts.setActiveID("cx");
        // Both stores get the same transcript folder, so the two paths must change together.
        images = std::make_unique<AssistantImageStore>(storage + "/AssistantImages", storage + "/AssistantTranscripts");
        transcripts = std::make_unique<AssistantTranscripts>(storage + "/AssistantTranscripts", decodeStoredChat, Clock::system());

        // The environment takes plain pointers into the fixture, which stays the owner. The hub is
        // declared after these members, so the fixture drops its reference to it before they are
        // destroyed.
        AssistantHub::Environment environment;
        environment.settings = &settings;
        environment.usageStore = &usageStore;
        environment.imageStore = images.get();
        environment.transcripts = transcripts.get();
        environment.updates = &updates;
        hub = std::make_shared<AssistantHub>(std::move(environment));
        // The maker captures the fixture and its pool, so it must not stay installed once the test
        // is over.
        AssistantHub::installCodexProviderMaker(
            [this](const std::optional<std::string> &cwd, AssistantPermissionMode mode, const AssistantCredential &credential) {
                return std::make_shared<CodexProvider>(cwd, mode, credential, &pool);
            });
    }
    void TearDown() override
    {
        // The chat goes first, while the pool its provider was given still exists.
        chat.reset();
        AssistantHub::installCodexProviderMaker({});
        pool.closeAll();
    }

    std::string home;
    AssistantAccountStore accounts{nullptr, MemorySecrets().secrets()};
    AssistantModelCatalog catalog;
    // Built from the accounts and the catalog, so it must stay declared below both.
    AssistantSettings settings{accounts, catalog, nullptr, nullptr};
    AccountUsageStore usageStore{&Clock::system()};
    CLIUpdateCheck updates{mainQueue()};
    std::unique_ptr<AssistantImageStore> images;
    std::unique_ptr<AssistantTranscripts> transcripts;
    CodexServerPool pool{Clock::system()};
    std::shared_ptr<AssistantHub> hub;
    std::shared_ptr<AssistantState> chat;
};

} // namespace tamb::codex_testing
