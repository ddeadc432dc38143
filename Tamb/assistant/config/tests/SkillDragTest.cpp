// A dragged skill's payload: written from the skill, read back, and matched
// against the list where it is dropped.

#include "assistant/config/SkillDrag.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

Skill dragSkill(std::string name, std::optional<ProviderKind> provider, std::optional<std::string> account, std::string description)
{
    Skill skill;
    skill.name = std::move(name);
    skill.provider = provider;
    skill.accountID = std::move(account);
    skill.description = std::move(description);
    return skill;
}

TEST(SkillDragTest, ThePayloadNamesTheSkillAndReadsBack)
{
    // A workspace skill has neither provider nor account, and the payload leaves both keys out
    // instead of writing them as null.
    const SkillDrag workspace = SkillDrag::of(dragSkill("lint", std::nullopt, std::nullopt, "w"));
    EXPECT_EQ(workspace.encoded(), R"({"name":"lint"})");
    const SkillDrag codex = SkillDrag::of(dragSkill("review", ProviderKind::Codex, "cx", "c"));
    EXPECT_EQ(SkillDrag::decoded(codex.encoded()), codex);
    EXPECT_EQ(codex.providerRawValue, "codex");
    // A null in the payload reads the same as a missing key, so accountID comes back empty and the
    // payload is still accepted.
    EXPECT_EQ(SkillDrag::decoded(R"({"name":"x","accountID":null})"), (SkillDrag{"x", std::nullopt, std::nullopt}));
    // One wrong field spoils the whole payload: a missing or non-string name, a number as
    // accountID, an array at the top, or text cut short all decode to nothing.
    for (const char *bad : {"", "[]", R"({"providerRawValue":"codex"})", R"({"name":3})", R"({"name":"x","accountID":7})", "{\"name\":"})
        EXPECT_FALSE(SkillDrag::decoded(bad)) << bad;
}

TEST(SkillDragTest, ADropPicksTheFirstSkillOfItsNameProviderAndAccount)
{
    // Order matters here, because a drag without a provider takes the first "review". Each
    // description is unique, so it tells which entry was taken.
    const std::vector<Skill> listed = {
        dragSkill("review", ProviderKind::Codex, "one", "first account"),
        dragSkill("review", ProviderKind::Codex, "two", "second account"),
        dragSkill("review", ProviderKind::Codex, std::nullopt, "no account"),
        dragSkill("review", std::nullopt, std::nullopt, "workspace"),
        dragSkill("Other", std::nullopt, std::nullopt, "other"),
    };
    struct Row {
        SkillDrag drag;
        std::optional<std::string> picked; // the description of the skill taken
    };
    const std::vector<Row> rows = {
        {{"review", std::nullopt, std::nullopt}, "first account"}, // no provider: the name alone
        {{"review", "codex", "two"}, "second account"},
        {{"review", "codex", std::nullopt}, "no account"},
        {{"review", "codex", "three"}, std::nullopt},
        {{"review", "gpt", std::nullopt}, "workspace"}, // unknown provider: only skills without one
        {{"review", "claudeCodeStreaming", std::nullopt}, std::nullopt},
        {{"other", std::nullopt, std::nullopt}, std::nullopt}, // names compare exactly
    };
    for (const Row &row : rows) {
        const Skill *found = row.drag.match(listed);
        // Every listed skill has a description, so an empty result can only mean that match
        // returned null.
        EXPECT_EQ(found ? found->description : std::nullopt, row.picked) << row.drag.encoded();
    }
}

} // namespace
} // namespace tamb
