// Header-only rule of the assistant data model, tested here until that
// library's own test list takes it.
#include "assistant/model/TranscriptModeOffers.h"

#include <gtest/gtest.h>

namespace tamb {

namespace {

using Kinds = std::vector<ProviderKind>;
using Modes = std::vector<TranscriptMode>;

struct OfferRow {
    const char *name;
    Kinds kinds;
    Modes expected;
};

void PrintTo(const OfferRow &row, std::ostream *out)
{
    *out << row.name;
}

class TranscriptModeOffersTable : public ::testing::TestWithParam<OfferRow> {};

TEST_P(TranscriptModeOffersTable, OfferedModes)
{
    EXPECT_EQ(offeredTranscriptModes(GetParam().kinds), GetParam().expected);
}

constexpr auto summary = TranscriptMode::Summary;
constexpr auto normal = TranscriptMode::Normal;
constexpr auto thinking = TranscriptMode::Thinking;
constexpr auto verbose = TranscriptMode::Verbose;

INSTANTIATE_TEST_SUITE_P(
    Rows, TranscriptModeOffersTable,
    ::testing::Values(
        OfferRow{"Empty", {}, {}},
        OfferRow{"ClaudeAlone", {ProviderKind::Claude}, {normal, thinking, verbose}},
        OfferRow{"CodexAlone", {ProviderKind::Codex}, {normal, thinking, verbose}},
        OfferRow{"StreamingAlone", {ProviderKind::ClaudeCodeStreaming}, {summary, normal, thinking, verbose}},
        OfferRow{"OrderOfKindsIrrelevant", {ProviderKind::Codex, ProviderKind::ClaudeCodeStreaming}, {summary, normal, thinking, verbose}},
        OfferRow{"RepeatedKindOnce", {ProviderKind::ClaudeCodeStreaming, ProviderKind::ClaudeCodeStreaming}, {summary, normal, thinking, verbose}}));

// The settings picker: what the kinds offer, plus the stored mode.
TEST(TranscriptModeOffers, TheSettingsPickerKeepsTheStoredMode)
{
    struct Row {
        const char *name;
        Kinds kinds;
        TranscriptMode current;
        Modes expected;
    };
    const Row rows[] = {
        {"Codex only, normal", {ProviderKind::Codex}, normal, {normal, thinking, verbose}},
        {"Codex only, summary stays listed", {ProviderKind::Codex}, summary, {summary, normal, thinking, verbose}},
        {"API and Codex, verbose", {ProviderKind::Claude, ProviderKind::Codex}, verbose, {normal, thinking, verbose}},
        {"one streaming account lists all four", {ProviderKind::Codex, ProviderKind::ClaudeCodeStreaming}, normal, {summary, normal, thinking, verbose}},
        {"no kinds: the stored mode alone", {}, thinking, {thinking}},
    };
    for (const Row &row : rows) EXPECT_EQ(settingsTranscriptModeOptions(row.kinds, row.current), row.expected) << row.name;
}

} // namespace

} // namespace tamb
