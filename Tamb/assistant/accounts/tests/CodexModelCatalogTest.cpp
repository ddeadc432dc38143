#include "assistant/accounts/CodexModelCatalog.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

AssistantModel model(std::string id, std::vector<AssistantEffort> efforts)
{
    AssistantModel made;
    made.id = std::move(id);
    made.name = made.id;
    made.effortLevels = std::move(efforts);
    return made;
}

TEST(CodexModelCatalogTest, QuickModelPrefersAMiniThenTheOfferedDefault)
{
    using E = AssistantEffort;
    using Quick = CodexModelCatalog::QuickModel;
    struct Row {
        const char *name;
        std::optional<CodexModelCatalog::Lineup> lineup;
        std::optional<Quick> quick;
    };
    const std::vector<Row> rows = {
        {"no lineup", std::nullopt, std::nullopt},
        {"first mini in any case, weakest effort",
         CodexModelCatalog::Lineup{{model("gpt-5", {E::Low}), model("gpt-5-MINI", {E::High, E::Medium}), model("o4-mini", {E::Low})},
                                   "gpt-5", std::nullopt},
         Quick{"gpt-5-MINI", "medium"}},
        {"default when offered", CodexModelCatalog::Lineup{{model("gpt-5", {}), model("gpt-5-codex", {E::XHigh})}, "gpt-5-codex", E::High},
         Quick{"gpt-5-codex", "xhigh"}},
        {"default not offered", CodexModelCatalog::Lineup{{model("gpt-5", {E::Low})}, "gone", std::nullopt}, std::nullopt},
        {"no efforts", CodexModelCatalog::Lineup{{model("mini", {})}, std::nullopt, std::nullopt}, Quick{"mini", std::nullopt}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CodexModelCatalog catalog;
        if (row.lineup)
            catalog.setLineup("cx", *row.lineup);
        EXPECT_EQ(catalog.quickModel("cx"), row.quick);
        EXPECT_FALSE(catalog.quickModel("other"));
    }
}

TEST(CodexModelCatalogTest, ChangesAreSignalledOnlyWhenTheyChangeSomething)
{
    CodexModelCatalog catalog;
    std::vector<std::string> changes;
    auto connection = catalog.changed.connect([&](const std::string &id) { changes.push_back(id); });
    const CodexModelCatalog::Lineup lineup{{model("m", {})}, "m", std::nullopt};
    catalog.setLineup("a", lineup);
    catalog.setLineup("a", lineup);
    catalog.forget("b");
    catalog.forget("a");
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "a"}));
    EXPECT_EQ(catalog.lineup("a"), nullptr);
}

} // namespace
} // namespace tamb
