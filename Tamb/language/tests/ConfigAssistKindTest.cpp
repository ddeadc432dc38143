/*
 * Checks how a language and a path together choose the config help for a file. The table test
 * passes each row's pair to configAssistKind and compares the result with the expected kind, both
 * turned into text by describe so that a failure prints words. A second test calls
 * GitHubActions::kind directly with path shapes the table leaves out. The rows hold no shared
 * state and touch no files: the paths are plain strings.
 */
#include "language/ConfigAssistKind.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tamb {

namespace {

using wordloom::TreeSitterLanguage;
using Kind = GitHubActions::Kind;

// An empty kind becomes "none", so a missing result compares like any other. Whatever is not Nginx
// is described as GitHub Actions, so a new family needs its own branch here or two different kinds
// would compare equal.
std::string describe(const std::optional<ConfigAssistKind> &kind)
{
    if (!kind) return "none";
    if (kind->family == ConfigAssistKind::Family::Nginx) return "nginx";
    return kind->gitHubActionsKind == Kind::Workflow ? "gitHubActions(workflow)" : "gitHubActions(action)";
}

struct AssistRow {
    const char *name;
    std::optional<TreeSitterLanguage> language;
    std::optional<std::string> path;
    std::optional<ConfigAssistKind> expected;
};

void PrintTo(const AssistRow &row, std::ostream *out)
{
    *out << row.name;
}

class ConfigAssistKindTable : public ::testing::TestWithParam<AssistRow> {};

TEST_P(ConfigAssistKindTable, Kind)
{
    const AssistRow &row = GetParam();
    // The view points into the row's own string, which the test parameter keeps alive for the
    // call.
    const std::optional<std::string_view> path = row.path ? std::optional<std::string_view>(*row.path) : std::nullopt;
    EXPECT_EQ(describe(configAssistKind(row.language, path)), describe(row.expected));
}

const auto workflow = ConfigAssistKind::gitHubActions(Kind::Workflow);
const auto action = ConfigAssistKind::gitHubActions(Kind::Action);
const auto nginx = ConfigAssistKind::nginx();

// The order of precedence shows in the pairs: the nginx language beats a workflow path, and
// action.yml inside the workflows folder is an action, not a workflow. A path under /etc/nginx
// gives nothing without the language.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigAssistKindTable,
    ::testing::Values(
        AssistRow{"NginxWithoutFile", TreeSitterLanguage::nginx, std::nullopt, nginx},
        AssistRow{"NginxLanguageWinsOverWorkflow", TreeSitterLanguage::nginx, "/repo/.github/workflows/ci.yml", nginx},
        AssistRow{"WorkflowWithoutLanguage", std::nullopt, "/repo/.github/workflows/ci.yml", workflow},
        AssistRow{"WorkflowWithYaml", TreeSitterLanguage::yaml, "/repo/.github/workflows/ci.yaml", workflow},
        AssistRow{"WorkflowExtensionInCapitals", std::nullopt, "/repo/.github/workflows/CI.YML", workflow},
        AssistRow{"ActionAnywhere", TreeSitterLanguage::yaml, "/repo/tools/setup/action.yml", action},
        AssistRow{"ActionYaml", TreeSitterLanguage::plainText, "/x/action.yaml", action},
        AssistRow{"ActionInWorkflowsFolder", std::nullopt, "/repo/.github/workflows/action.yml", action},
        AssistRow{"NginxFileWithoutLanguage", std::nullopt, "/etc/nginx/nginx.conf", std::nullopt},
        AssistRow{"NginxSitesFileWithoutLanguage", std::nullopt, "/etc/nginx/sites-enabled/default", std::nullopt},
        AssistRow{"NothingAtAll", std::nullopt, std::nullopt, std::nullopt},
        AssistRow{"YamlElsewhere", TreeSitterLanguage::yaml, "/repo/config/ci.yml", std::nullopt},
        AssistRow{"NestedWorkflowFolderIsNot", std::nullopt, "/repo/.github/workflows/sub/ci.yml", std::nullopt},
        AssistRow{"OtherExtensionInWorkflows", std::nullopt, "/repo/.github/workflows/README.md", std::nullopt},
        AssistRow{"ActionNameCaseMatters", std::nullopt, "/repo/Action.yml", std::nullopt},
        AssistRow{"RelativeWorkflowPath", std::nullopt, ".github/workflows/build.yml", workflow}));

TEST(GitHubActions, Kind)
{
    EXPECT_EQ(GitHubActions::kind(std::nullopt), std::nullopt);
    // A bare extension has no file name before it, so it is no workflow.
    EXPECT_EQ(GitHubActions::kind("/repo/.github/workflows/.yml"), std::nullopt);
    EXPECT_EQ(GitHubActions::kind("/repo/.github/workflows/ci.yml/"), std::optional<Kind>(Kind::Workflow));
    // The extension matches in any case, while the table's Action.yml row shows that the name
    // before it does not.
    EXPECT_EQ(GitHubActions::kind("action.YAML"), std::optional<Kind>(Kind::Action));
    EXPECT_EQ(GitHubActions::kind("/repo/.github/workflows/ci.yml.bak"), std::nullopt);
}

} // namespace

} // namespace tamb
