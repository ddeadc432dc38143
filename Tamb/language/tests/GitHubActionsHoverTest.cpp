/*
 * Checks the Markdown shown when hovering over a workflow file, from the caret down to the
 * finished text. The table of documents runs the whole chain: parse, find the hit, then let
 * `hover` choose between the catalog, a local action's declaration, a link to a remote action and
 * names defined in the file. The later tests call the formatting parts directly with values built
 * by hand, to cover shortening, absent fields and the different kinds of references. A small
 * catalog and a lookup that knows a single local action keep the expected texts independent of the
 * built-in data.
 */
#include "language/GitHubActionsHover.h"

#include "language/GitHubActionsDocs.h"
#include "language/GitHubActionsTree.h"

#include "foundation/Utf8.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tamb::GitHubActions {

namespace {

// What is absent matters as much as what is there: `mac` has no description and "matrix" is no
// documented context, so hovers on them can't be answered from here. "token" below `with` is
// documented, which shows when the catalog's text is used for an input and when it is not.
constexpr std::string_view hoverCatalog = R"json({
 "workflow": {
  "workflow-root-strict": {"properties": {
    "name": {"description": "The workflow's name."},
    "jobs": {"type": "jobs", "description": "The jobs."}
  }},
  "jobs": {"looseKeyType": "job-id", "looseValueType": "job"},
  "job": {"properties": {
    "runs-on": {"type": "runner", "description": "The runner."},
    "steps": {"type": "steps"},
    "strategy": {"type": "strategy"},
    "needs": {"description": "Needed jobs."}
  }},
  "runner": {"oneOf": ["linux", "mac"]},
  "linux": {"constant": "ubuntu-latest", "description": "Ubuntu."},
  "mac": {"constant": "macos-latest"},
  "strategy": {"properties": {"matrix": {"type": "matrix"}}},
  "matrix": {"looseValueType": "values"},
  "values": {"itemType": "value"},
  "value": {},
  "steps": {"itemType": "step"},
  "step": {"properties": {"uses": {"description": "An action."}, "with": {"type": "with"}, "run": {}}},
  "with": {"description": "Inputs of the action.", "properties": {"token": {"description": "A token."}}, "looseValueType": "value"}
 },
 "action": {"action-root-strict": {}},
 "contexts": {"github": "Run information."},
 "properties": {"github": {"ref": "The ref."}},
 "functions": {"toJSON": "Pretty JSON."}
})json";

const GitHubActionsDocs &hoverDocs()
{
    static const GitHubActionsDocs decoded = *GitHubActionsDocs::decode(hoverCatalog);
    return decoded;
}

// One input with every field set and one with only a name, so that both the full and the shortest
// form of an input can be checked.
LocalAction lintAction()
{
    LocalAction action;
    action.name = "Lint";
    action.description = "Lints the code.";
    action.runsUsing = "node20";
    action.inputs = {{"level", "How strict.", true, "2", "number"}, {"fix", std::nullopt, false, std::nullopt, std::nullopt}};
    return action;
}

// Every reference but "./lint" counts as one whose declaration can't be read.
std::optional<LocalAction> hoverLookup(std::string_view uses)
{
    if (uses == "./lint") return lintAction();
    return std::nullopt;
}

// The hover at the caret ("|", removed) of a document, with its tree.
std::optional<std::string> hoverAt(std::string_view marked)
{
    const std::size_t bar = marked.find('|');
    std::string plain(marked);
    plain.erase(bar, 1);
    const std::u16string text = utf16FromUtf8(plain);
    const YamlTree tree = parseTree(text);
    const TSNode root = ts_tree_root_node(tree.get());
    const std::optional<Hit> found = hit(static_cast<std::ptrdiff_t>(utf16Length(marked.substr(0, bar))), root, text);
    // Keeps a caret that hit nothing apart from a hit without documentation. A row that expects no
    // hover therefore fails if its caret merely missed.
    if (!found) return "<no hit>";
    return hover(*found, Kind::Workflow, HoverTree{root, text}, hoverLookup, hoverDocs());
}

struct HoverRow {
    const char *name;
    std::string document;
    std::optional<std::string> expected;
};

void PrintTo(const HoverRow &row, std::ostream *out)
{
    *out << row.name;
}

class WorkflowHover : public ::testing::TestWithParam<HoverRow> {};

TEST_P(WorkflowHover, Markdown)
{
    EXPECT_EQ(hoverAt(GetParam().document), GetParam().expected);
}

// Ends inside the steps of job "build"; rows add list items indented by six spaces.
const std::string job = "jobs:\n  build:\n    runs-on: ubuntu-latest\n    steps:\n";

// The path is added to a key's title only where it differs from the key, so "name" stands alone.
// Free keys such as job ids have no hover. The matrix name is missing from the catalog and is
// therefore answered from the file. An input that the local action declares shows that
// declaration, while an undeclared one falls back to the catalog. For a remote action the link to
// its metadata comes before the catalog's text, even though "token" is documented there.
INSTANTIATE_TEST_SUITE_P(
    Rows, WorkflowHover,
    ::testing::Values(
        HoverRow{"TopLevelKey", "na|me: CI\n", "**name**\n\nThe workflow's name."},
        HoverRow{"NestedKey", "jobs:\n  build:\n    runs|-on: x\n", "**runs-on** \u2014 `jobs.<job_id>.runs-on`\n\nThe runner."},
        HoverRow{"JobIdKey", "jobs:\n  bu|ild:\n    runs-on: x\n", std::nullopt},
        HoverRow{"DocumentedValue", "jobs:\n  build:\n    runs-on: ubuntu-la|test\n", "**ubuntu-latest**\n\nUbuntu."},
        HoverRow{"UndocumentedConstantFallsThrough", "jobs:\n  build:\n    runs-on: macos-la|test\n", std::nullopt},
        HoverRow{"ContextProperty", job + "      - run: echo ${{ github.r|ef }}\n", "**github.ref**\n\nThe ref."},
        HoverRow{"Function", job + "      - run: echo ${{ toj|son(github) }}\n", "**toJSON()**\n\n`toJSON()`\n\nPretty JSON."},
        HoverRow{"MatrixFallback",
                 "jobs:\n  build:\n    strategy:\n      matrix:\n        os: [a, b]\n    runs-on: ${{ matrix.o|s }}\n",
                 "**matrix.os** \u2014 `jobs.build.strategy.matrix`\n\n`a` \u00b7 `b`"},
        HoverRow{"NeedsValue", "jobs:\n  lint:\n    name: Lint it\n  build:\n    needs: li|nt\n",
                 "**lint** \u2014 job `jobs.lint`\n\n**Name:** Lint it"},
        HoverRow{"LocalUses", job + "      - uses: ./li|nt\n",
                 "**Lint** \u2014 `./lint`\n\nLints the code.\n\nRuns as `node20`.\n\n**Inputs**\n"
                 "- `level` \u2014 How strict. (required)\n- `fix`"},
        HoverRow{"LocalInput", job + "      - uses: ./lint\n        with:\n          lev|el: 3\n",
                 "**level** \u2014 input of `./lint`\n\nHow strict.\n\nType `number` \u00b7 Required \u00b7 Default `2`"},
        HoverRow{"UndeclaredLocalInput", job + "      - uses: ./lint\n        with:\n          tok|en: 3\n",
                 "**token** \u2014 `jobs.<job_id>.steps[*].with.token`\n\nA token."},
        HoverRow{"RemoteInput", job + "      - uses: o/r/sub@v1\n        with:\n          tok|en: 3\n",
                 "**token** \u2014 input of `o/r`\n\nIts inputs are declared in "
                 "[sub/action.yml](https://github.com/o/r/blob/v1/sub/action.yml)."},
        HoverRow{"RemoteUses", job + "      - uses: actions/check|out@v4\n",
                 "**actions/checkout** \u2014 action at `v4`\n\n[github.com/actions/checkout](https://github.com/actions/checkout/tree/v4)"}));

TEST(WorkflowHoverParts, UsesReferences)
{
    struct Row {
        const char *uses;
        std::optional<std::string> expected;
    };
    // Forty hexadecimal digits, the length at which a version is taken for a commit.
    const std::string sha = "0123456789abcdef0123456789abcdef01234567";
    // A commit is cut to seven digits in the text but stays whole in the link. The two near
    // misses, one ending in "g" and one with 41 digits, are treated as ordinary versions. A file
    // below .github/workflows is called a reusable workflow, remote or local. An image name
    // without a slash links to the official images, one with a slash to its owner's page, and one
    // with another registry's host gets no link. The tag stays in the title but not in the link.
    const Row rows[] = {
        {"actions/checkout", "**actions/checkout** \u2014 action no version pinned\n\n"
                             "[github.com/actions/checkout](https://github.com/actions/checkout)"},
        {"o/r@0123456789abcdef0123456789abcdef01234567",
         "**o/r** \u2014 action at commit `0123456`\n\n[github.com/o/r](https://github.com/o/r/tree/" + sha + ")"},
        {"o/r@0123456789abcdef0123456789abcdef0123456g",
         "**o/r** \u2014 action at `0123456789abcdef0123456789abcdef0123456g`\n\n"
         "[github.com/o/r](https://github.com/o/r/tree/0123456789abcdef0123456789abcdef0123456g)"},
        {"o/r@0123456789abcdef0123456789abcdef012345678",
         "**o/r** \u2014 action at `0123456789abcdef0123456789abcdef012345678`\n\n"
         "[github.com/o/r](https://github.com/o/r/tree/0123456789abcdef0123456789abcdef012345678)"},
        {"o/r/.github/workflows/ci.yml@main",
         "**o/r/.github/workflows/ci.yml** \u2014 reusable workflow at `main`\n\n"
         "[github.com/o/r/.github/workflows/ci.yml](https://github.com/o/r/tree/main/.github/workflows/ci.yml)"},
        {"docker://alpine:3.19", "**Docker image** `alpine:3.19`\n\n[hub.docker.com/_/alpine](https://hub.docker.com/_/alpine)"},
        {"docker://library/node", "**Docker image** `library/node`\n\n[hub.docker.com/r/library/node](https://hub.docker.com/r/library/node)"},
        {"docker://ghcr.io/o/image:1", "**Docker image** `ghcr.io/o/image:1`"},
        {"./tools/x", "**Local action** `./tools/x`"},
        {"./.github/workflows/r.yaml", "**Reusable workflow** `./.github/workflows/r.yaml`"},
        {"@", std::nullopt},
    };
    for (const Row &row : rows) EXPECT_EQ(usesHover(row.uses, std::nullopt), row.expected) << row.uses;

    LocalAction workflow;
    // The action has no name, so the reference itself serves as the title. An input without a
    // description is listed by name alone, with no dash.
    workflow.inputs = {{"a", std::nullopt, false, std::nullopt, std::nullopt}};
    EXPECT_EQ(usesHover("./w.yml", workflow), "**./w.yml** \u2014 `./w.yml`\n\nA reusable workflow.\n\n**Inputs**\n- `a`");
}

TEST(WorkflowHoverParts, OwnNames)
{
    // The last number counts the values from the axis itself. With 0 of 1 the note says that they
    // come from `include`; with 1 of 2, below, only that some do.
    EXPECT_EQ(ownNameHover(MatrixName{"os", "b", {"x"}, 0}),
              "**matrix.os** \u2014 `jobs.b.strategy.matrix`\n\n`x`\n\nFrom `include` entries.");
    EXPECT_EQ(ownNameHover(MatrixName{"os", "b", {"x", "y"}, 1}),
              "**matrix.os** \u2014 `jobs.b.strategy.matrix`\n\n`x` \u00b7 `y`\n\nSome come from `include` entries.");
    // Absent fields leave no empty line: here the name is skipped. Two spaces at a line's end are
    // a Markdown line break. The joined outputs come to 83 characters and still stay whole, unlike
    // a script.
    EXPECT_EQ(ownNameHover(JobName{"b", std::nullopt, "linux", {"one", "a very long output name that is never shortened at all, whatever its length is"}}),
              "**b** \u2014 job `jobs.b`\n\n**Runs on:** `linux`  \n**Outputs:** `one`, "
              "`a very long output name that is never shortened at all, whatever its length is`");
    // Collapsing the blanks and the line break gives "make all " plus 100 letters, 109 characters
    // in all. The limit keeps 79 of them, nine from the start and 70 letters, and then adds the
    // ellipsis.
    const std::string script = "make   all\n" + std::string(100, 'x');
    EXPECT_EQ(ownNameHover(StepName{"s", "Build", "./x", script}),
              "**s** \u2014 step\n\n**Name:** Build  \n**Uses:** `./x`  \n**Runs:** `make all " + std::string(70, 'x')
                  + "\u2026`");
    // With no details to show, only the title line is left, without a blank section after it.
    EXPECT_EQ(ownNameHover(InputName{"workflow_dispatch", {"level", std::nullopt, false, std::nullopt, std::nullopt}}),
              "**inputs.level** \u2014 `workflow_dispatch` input");
    EXPECT_EQ(ownNameHover(EnvName{"A", {{"workflow", "1"}}}), "**env.A**\n\n**Set on the workflow:** `1`");
    // The note on precedence appears only when there is more than one scope; the list runs from
    // the outermost to the innermost.
    EXPECT_EQ(ownNameHover(EnvName{"A", {{"workflow", "1"}, {"step", "2"}}}),
              "**env.A**\n\n**Set on the workflow:** `1`  \n**Set on the step:** `2`\n\nThe innermost wins.");
}

TEST(WorkflowHoverParts, Shorten)
{
    // Each run of blanks, tabs and line breaks becomes one space, and both ends are trimmed.
    EXPECT_EQ(shorten("  a \t b\n\nc  "), "a b c");
    EXPECT_EQ(shorten(std::string(80, 'x')), std::string(80, 'x'));
    // The limit of 80 includes the ellipsis, so 81 characters become 79 plus the ellipsis, while
    // exactly 80 pass unchanged.
    EXPECT_EQ(shorten(std::string(81, 'x')), std::string(79, 'x') + "\u2026");
    // Characters as a person counts them: an accented letter is one.
    std::string accented;
    // Each round adds an "e" and a combining accent: two code points but one visible character.
    // Counting code points would see 162 instead of 81, and could cut between a letter and its
    // accent.
    for (int index = 0; index < 81; ++index) accented += "e\u0301";
    std::string expected;
    for (int index = 0; index < 79; ++index) expected += "e\u0301";
    EXPECT_EQ(shorten(accented), expected + "\u2026");
    // A title without sections stays as it is, with no trailing blank lines.
    EXPECT_EQ(hoverSections("T", {}, std::nullopt), "T");
}

TEST(WorkflowHoverParts, WithoutTreeNoOwnNames)
{
    // The same subject gives a list of values in the table above, where a tree is passed. Here
    // there is no file to search, and the catalog does not know "matrix", so no hover is left.
    const Hit matrix{ExpressionSubject{{"matrix", "os"}, false}, {0, 2}};
    EXPECT_EQ(hover(matrix, Kind::Workflow, std::nullopt, hoverLookup, hoverDocs()), std::nullopt);
}

} // namespace

} // namespace tamb::GitHubActions
