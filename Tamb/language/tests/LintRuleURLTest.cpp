/*
 * Checks, row by row, which page address a linter's name and one of its rules turn into, and which
 * pairs yield none.
 */
#include "language/LintRuleURL.h"

#include <gtest/gtest.h>

namespace tamb {
namespace {

TEST(LintRuleURLTest, KnownLintersLinkTheirRulePages)
{
    struct Row {
        const char *source;
        const char *rule;
        // Empty where no link is offered, as for an unknown linter or plugin, an empty rule name,
        // a blank in the name, or a ShellCheck code that isn't SC followed by digits.
        std::optional<std::string> expected;
    };
    // An eslint prefix picks the plugin's own site and is then cut off. RuboCop needs a
    // department: Style/StringLiterals becomes the page cops_style and the anchor
    // stylestringliterals, both in lower case. Biome keeps the last path part and turns capitals
    // into hyphens, so lint/suspicious/noDoubleEquals ends as no-double-equals, while NoFoo gets
    // no leading hyphen. Oxlint files a bare rule under eslint and writes react-perf as
    // react_perf.
    const std::vector<Row> rows = {
        {"eslint", "no-var", "https://eslint.org/docs/latest/rules/no-var"},
        {"eslint", "@typescript-eslint/no-unused-vars", "https://typescript-eslint.io/rules/no-unused-vars"},
        {"eslint", "react/jsx-key", "https://github.com/jsx-eslint/eslint-plugin-react/blob/master/docs/rules/jsx-key.md"},
        {"eslint", "vue/no-v-html", "https://eslint.vuejs.org/rules/no-v-html.html"},
        {"eslint", "@unknown/rule", std::nullopt},
        {"eslint", "@rule", std::nullopt},
        {"eslint", "unknownplugin/rule", std::nullopt},
        {"rubocop", "Style/StringLiterals", "https://docs.rubocop.org/rubocop/latest/cops_style.html#stylestringliterals"},
        {"rubocop", "RSpec/ExampleLength", "https://docs.rubocop.org/rubocop-rspec/latest/cops_rspec.html#rspecexamplelength"},
        {"rubocop", "StringLiterals", std::nullopt},
        {"rubocop", "Unknown/Cop", std::nullopt},
        {"stylelint", "color-named", "https://stylelint.io/user-guide/rules/color-named"},
        {"stylelint", "scss/at-rule-no-unknown", std::nullopt},
        {"ruff", "E501", "https://docs.astral.sh/ruff/rules/E501"},
        {"biome", "lint/suspicious/noDoubleEquals", "https://biomejs.dev/linter/rules/no-double-equals"},
        {"biome", "NoFoo", "https://biomejs.dev/linter/rules/no-foo"},
        {"biome", "lint/", std::nullopt},
        {"oxlint", "no-debugger", "https://oxc.rs/docs/guide/usage/linter/rules/eslint/no-debugger.html"},
        {"oxlint", "react-perf/jsx-no-new-object-as-prop",
         "https://oxc.rs/docs/guide/usage/linter/rules/react_perf/jsx-no-new-object-as-prop.html"},
        {"oxlint", "nope/rule", std::nullopt},
        {"oxlint", "react/", std::nullopt},
        {"ember-template-lint", "no-bare-strings",
         "https://github.com/ember-template-lint/ember-template-lint/blob/main/docs/rule/no-bare-strings.md"},
        {"ember-template-lint", "a/b", std::nullopt},
        {"shellcheck", "SC2086", "https://www.shellcheck.net/wiki/SC2086"},
        {"shellcheck", "SC20a6", std::nullopt},
        {"shellcheck", "SC", std::nullopt},
        {"prettier", "anything", std::nullopt},
        {"ts", "2304", std::nullopt},
        {"eslint", "has space", std::nullopt},
    };
    // The source and rule are printed on failure, since one loop covers the whole table.
    for (const Row &row : rows) EXPECT_EQ(lintRuleURL(row.source, row.rule), row.expected) << row.source << " " << row.rule;
}

} // namespace
} // namespace tamb
