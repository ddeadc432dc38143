#include "assistant/config/AssistantEffort.h"
#include "assistant/config/AssistantPermissionMode.h"
#include "assistant/config/CLIVersion.h"
#include "assistant/model/AssistantModel.h"

#include <gtest/gtest.h>

namespace tamb {

using M = AssistantPermissionMode;
using E = AssistantEffort;

TEST(AssistantPermissionMode, StoredValuesIncludingOlderNames)
{
    EXPECT_EQ(permissionModeFromStored("fullAccess"), M::BypassPermissions);
    EXPECT_EQ(permissionModeFromStored("readOnly"), M::Manual);
    EXPECT_EQ(permissionModeFromStored("edits"), M::AcceptEdits);
    EXPECT_EQ(permissionModeFromStored("plan"), M::Plan);
    EXPECT_EQ(permissionModeFromStored("Manual"), std::nullopt);
    EXPECT_EQ(permissionModeFromStored(""), std::nullopt);
    EXPECT_EQ(displayName(M::AcceptEdits), "Accept Edits");
}

TEST(AssistantPermissionMode, OfferedAndFitted)
{
    EXPECT_TRUE(offeredPermissionModes(ProviderKind::Claude, nullptr).empty());
    EXPECT_EQ(fittedPermissionMode(M::Plan, offeredPermissionModes(ProviderKind::Claude, nullptr)), M::Plan);
    EXPECT_EQ(offeredPermissionModes(ProviderKind::Codex, nullptr),
              (std::vector<M>{M::Manual, M::AcceptEdits, M::Auto, M::Plan, M::BypassPermissions}));
    EXPECT_EQ(offeredPermissionModes(ProviderKind::ClaudeCodeStreaming, nullptr),
              (std::vector<M>{M::Manual, M::AcceptEdits, M::Plan, M::Auto, M::BypassPermissions}));
    AssistantModel noAuto;
    noAuto.supportsAutoMode = false;
    for (auto kind : {ProviderKind::Codex, ProviderKind::ClaudeCodeStreaming}) {
        auto modes = offeredPermissionModes(kind, &noAuto);
        EXPECT_EQ(std::count(modes.begin(), modes.end(), M::Auto), 0);
    }
    EXPECT_EQ(fittedPermissionMode(M::Plan, {M::Manual, M::AcceptEdits}), M::AcceptEdits);
    EXPECT_EQ(fittedPermissionMode(M::Plan, {M::Manual}), M::Manual);
}

TEST(AssistantEffort, CommandLineForms)
{
    EXPECT_EQ(cliValue(E::Ultracode, ProviderKind::Codex), "ultra");
    EXPECT_EQ(cliValue(E::Ultracode, ProviderKind::Claude), "xhigh");
    EXPECT_EQ(cliValue(E::Ultracode, ProviderKind::ClaudeCodeStreaming), "xhigh");
    for (auto kind : allProviderKinds) EXPECT_EQ(cliValue(E::XHigh, kind), "xhigh");
    EXPECT_EQ(effortFromCLI("ultra", ProviderKind::Codex), E::Ultracode);
    EXPECT_EQ(effortFromCLI("ultra", ProviderKind::ClaudeCodeStreaming), std::nullopt);
    EXPECT_EQ(effortFromCLI("ultracode", ProviderKind::Codex), std::nullopt);
    EXPECT_EQ(effortFromCLI("max", ProviderKind::Codex), E::Max);
    EXPECT_EQ(effortFromRaw("ultracode"), E::Ultracode);
    EXPECT_EQ(effortFromRaw("Ultracode"), std::nullopt);
}

TEST(CLIVersion, ReadAndScan)
{
    EXPECT_EQ(CLIVersion::read("v 2.1.14 (Claude Code)")->components, (std::vector<long long>{2, 1, 14}));
    EXPECT_EQ(CLIVersion::read("1..2.")->components, (std::vector<long long>{1, 2}));
    EXPECT_FALSE(CLIVersion::read("Claude 2.0"));
    EXPECT_EQ(CLIVersion::scan("codex-cli 0.46.0")->components, (std::vector<long long>{0, 46, 0}));
    EXPECT_FALSE(CLIVersion::scan("no digits"));
    EXPECT_TRUE(*CLIVersion::read("2.1") < *CLIVersion::read("2.1.1"));
    EXPECT_FALSE(*CLIVersion::read("2.1.0") < *CLIVersion::read("2.1"));
}

} // namespace tamb
