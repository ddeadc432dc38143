#include "agents/ProviderKind.h"
#include "assistant/model/TranscriptMode.h"

#include <gtest/gtest.h>

namespace tamb {

TEST(ProviderKind, RawValuesAreExactCaseNames)
{
    EXPECT_EQ(providerKindFromRaw("claude"), ProviderKind::Claude);
    EXPECT_EQ(providerKindFromRaw("claudeCodeStreaming"), ProviderKind::ClaudeCodeStreaming);
    EXPECT_EQ(providerKindFromRaw("codex"), ProviderKind::Codex);
    EXPECT_EQ(providerKindFromRaw("Claude"), std::nullopt);
    EXPECT_EQ(providerKindFromRaw(""), std::nullopt);
    EXPECT_EQ(allProviderKinds[0], ProviderKind::Claude);
    EXPECT_EQ(allProviderKinds[2], ProviderKind::Codex);
}

TEST(TranscriptMode, RawValues)
{
    for (TranscriptMode mode : allTranscriptModes)
        EXPECT_EQ(transcriptModeFromRaw(rawValue(mode)), mode);
    EXPECT_EQ(transcriptModeFromRaw("Summary"), std::nullopt);
}

} // namespace tamb
