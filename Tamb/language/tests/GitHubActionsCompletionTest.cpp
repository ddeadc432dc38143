/*
 * Checks the two halves of workflow completion: which sites a caret in a YAML text stands for, and
 * which items a site offers. The site rows run through three ways of asking that must agree. Most
 * item tests skip the text and build a site by hand, against a small JSON catalog and a fixed
 * lookup of local actions, and flatten each item into one string to compare it whole. The last
 * test joins both halves with the built-in catalog.
 */
#include "language/GitHubActionsCompletion.h"

#include "language/GitHubActionsDocs.h"
#include "language/GitHubActionsTree.h"

#include "foundation/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamb::GitHubActions {

namespace {

// How the sites are asked for: with no tree, with a tree of the text, or
// through a parse kept from one request to the next (every row's document
// follows the last row's in the one kept parse, and is asked for twice).
enum class Asked { withoutTree, withTree, keptParse };

// The sites at the caret ("|", removed) of a document.
std::vector<CompletionSite> sitesAt(std::string_view marked, Asked asked = Asked::withoutTree)
{
    // The first bar is the caret, so the "|" of a YAML block scalar can't stand before it. A
    // document without a bar makes erase throw std::out_of_range.
    const std::size_t bar = marked.find('|');
    std::string plain(marked);
    plain.erase(bar, 1);
    const std::u16string text = utf16FromUtf8(plain);
    const auto caret = static_cast<std::ptrdiff_t>(utf16Length(marked.substr(0, bar)));
    switch (asked) {
    case Asked::withoutTree: return completionSite(caret, text);
    case Asked::withTree: {
        const YamlTree tree = parseTree(text);
        return completionSite(caret, text, ts_tree_root_node(tree.get()));
    }
    case Asked::keptParse: {
        static ParseCache cache;
        // Only the second request is held to the parse count; this one may parse, since the cache
        // can still hold the previous row's text.
        const std::vector<CompletionSite> first = completionSite(caret, text, std::nullopt, &cache);
        const int parses = cache.freshParses();
        const std::vector<CompletionSite> again = completionSite(caret, text, std::nullopt, &cache);
        EXPECT_EQ(first, again) << "asked again";
        EXPECT_EQ(cache.freshParses(), parses) << "the same text parsed again";
        return first;
    }
    }
    return {};
}

std::ptrdiff_t caretOf(std::string_view marked)
{
    return static_cast<std::ptrdiff_t>(utf16Length(marked.substr(0, marked.find('|'))));
}

struct SiteRow {
    const char *name;
    std::string document;
    std::vector<CompletionSite::Kind> expected;
    // The anchor is where the word being completed starts: 3 for "runs-on: ubu|", and 0 when
    // nothing of the word has been typed.
    std::ptrdiff_t anchorFromCaret = 0; // the anchor, counted back from the caret
};

void PrintTo(const SiteRow &row, std::ostream *out)
{
    *out << row.name;
}

class CompletionSites : public ::testing::TestWithParam<SiteRow> {};

TEST_P(CompletionSites, AtTheCaret)
{
    const SiteRow &row = GetParam();
    for (Asked asked : {Asked::withoutTree, Asked::withTree, Asked::keptParse}) {
        const std::vector<CompletionSite> sites = sitesAt(row.document, asked);
        // This must stop the test: the loop indexes expected by the position in sites, and a
        // longer result would read past its end.
        ASSERT_EQ(sites.size(), row.expected.size()) << int(asked);
        for (std::size_t index = 0; index < sites.size(); ++index) {
            EXPECT_EQ(sites[index].kind, row.expected[index]) << index;
            EXPECT_EQ(sites[index].anchor, caretOf(row.document) - row.anchorFromCaret) << index;
        }
    }
}

// The indentation is part of the data: head ends inside the job build, so rows go on with four
// spaces for a job key and six for a step. stepsHead needs head defined above it.
const std::string head = "on: push\njobs:\n  build:\n    runs-on: ubuntu-latest\n";
const std::string stepsHead = head + "    steps:\n";

// A KeySite holds the path, the sibling keys already written, whether the caret is in a key that
// has its colon, and the step's uses when its inputs are being filled in. For "run|s-on: y" after
// "name: x" that is jobs/build, "name", true, with the anchor 3 back; the key under the caret is
// not its own sibling. A sequence item adds "[]" to the path. A bare dash gives two sites, the key
// first. Comments give none, unless "${{" opens an expression in them.
INSTANTIATE_TEST_SUITE_P(
    Rows, CompletionSites,
    ::testing::Values(
        SiteRow{"TopLevelAtTheEnd", head + "|", {KeySite{{}, {"jobs", "on"}, false, std::nullopt}}},
        SiteRow{"JobKeyOnAnEmptyLine", "jobs:\n  build:\n    runs-on: x\n    |\n",
                {KeySite{{"jobs", "build"}, {"runs-on"}, false, std::nullopt}}},
        SiteRow{"NewStepAfterADash", stepsHead + "      - |",
                {KeySite{{"jobs", "build", "steps", "[]"}, {}, false, std::nullopt},
                 ValueSite{{"jobs", "build", "steps", "[]"}}}},
        SiteRow{"InsideAnExistingKey", "jobs:\n  build:\n    name: x\n    run|s-on: y\n",
                {KeySite{{"jobs", "build"}, {"name"}, true, std::nullopt}}, 3},
        SiteRow{"RunsOnValue", "jobs:\n  build:\n    runs-on: |\n", {ValueSite{{"jobs", "build", "runs-on"}}}},
        SiteRow{"RunsOnPartialValue", "jobs:\n  build:\n    runs-on: ubu|\n", {ValueSite{{"jobs", "build", "runs-on"}}}, 3},
        SiteRow{"FlowSequenceItem", "jobs:\n  build:\n    runs-on: [a, b, |]\n", {ValueSite{{"jobs", "build", "runs-on", "[]"}}}},
        SiteRow{"AfterUses", stepsHead + "      - uses: |\n", {}},
        SiteRow{"InputUnderLocalUses", stepsHead + "      - uses: ./tools/lint\n        with:\n          to|\n",
                {KeySite{{"jobs", "build", "steps", "[]", "with"}, {}, false, "./tools/lint"}}, 2},
        SiteRow{"OpenExpression", stepsHead + "      - run: echo ${{ |", {ExpressionSite{{}, {}}}},
        SiteRow{"PartialSegment", stepsHead + "      - run: echo ${{ github.ev|", {ExpressionSite{{"github"}, {}}}, 2},
        SiteRow{"NeedsIds", "jobs:\n  lint:\n    runs-on: x\n  test:\n    runs-on: x\n  deploy:\n    if: ${{ needs.|",
                {ExpressionSite{{"needs"}, {"lint", "test"}}}},
        SiteRow{"StepIds", stepsHead + "      - id: one\n      - run: make\n      - id: two\n      - run: ${{ steps.|",
                {ExpressionSite{{"steps"}, {"one", "two"}}}},
        SiteRow{"IfWithoutBraces", "jobs:\n  b:\n    if: github.|", {ExpressionSite{{"github"}, {}}}},
        SiteRow{"IfAfterClosedBraces", "jobs:\n  b:\n    if: ${{ a }} && |", {ExpressionSite{{}, {}}}},
        SiteRow{"EmptySegment", stepsHead + "      - run: ${{ github..x|", {}},
        SiteRow{"InsideAStringLiteral", "jobs:\n  b:\n    if: ${{ github.ref == 'refs/he|", {}},
        SiteRow{"CommentLine", head + "    # runs|", {}},
        SiteRow{"TrailingComment", head + "    name: x #|", {}},
        SiteRow{"ExpressionInAComment", head + "    # ${{ git|", {ExpressionSite{{}, {}}}, 3},
        SiteRow{"NeitherPattern", stepsHead + "      - run: echo hi|\n", {}},
        SiteRow{"BlanksBeforeTheColon", "jobs:\n  build:\n    runs-o|n   : x\n", {KeySite{{"jobs", "build"}, {}, true, std::nullopt}}, 6}));

TEST(CompletionSitesLimits, LengthAndCaret)
{
    EXPECT_TRUE(completionSite(-1, u"a").empty());
    EXPECT_TRUE(completionSite(2, u"a").empty());
    // The placeholder makes a text near the cap too long to analyse.
    std::u16string text = u"name: CI\n# ";
    // One unit is left for the newline, so the text ends up exactly maxScanLength long and would
    // still fit without the placeholder.
    text.append(static_cast<std::size_t>(maxScanLength) - text.size() - 1, u'x');
    text += u"\n";
    EXPECT_TRUE(completionSite(std::ptrdiff_t(text.size()), text).empty());
}

// --- Items ---

constexpr std::string_view catalog = R"json({
 "workflow": {
  "workflow-root-strict": {"properties": {
    "name": {"description": "The name.\n\nMore."},
    "jobs": {"type": "jobs", "description": "```yaml\njobs: {}\n```\n\nThe jobs."}
  }},
  "jobs": {"looseKeyType": "job-id", "looseValueType": "job"},
  "job": {"properties": {"runs-on": {"type": "runner"}, "steps": {"type": "steps"}, "if": {}}},
  "runner": {"oneOf": ["linux", "mac"]},
  "linux": {"constant": "ubuntu-latest", "description": "Ubuntu."},
  "mac": {"constant": "macos-latest"},
  "steps": {"itemType": "step"},
  "step": {"properties": {"uses": {}, "with": {"type": "with"}}},
  "with": {"properties": {"token": {"description": "A token."}}, "looseValueType": "text"},
  "text": {}
 },
 "action": {"action-root-strict": {}},
 "contexts": {"runner": "The runner.", "github": "```\nx\n```"},
 "properties": {
  "github": {"event.inputs": "Inputs.", "event_name": "Event.", "event.pull_request.title": "Title.",
             "ref": "The ref.", "repository": "Repo."},
  "job": {"services.<service_id>.ports": "Ports.", "status": "Status."},
  "steps": {"outputs": "Outputs.", "conclusion": "Result."}
 },
 "functions": {"toJSON": "`toJSON(value)`\n\nPretty.\n\nMore.", "always": "Always."}
})json";

// The catalog is walked by type names: the path jobs, b, runs-on leads from the root through jobs,
// job and runner to the constants of linux and mac. The job id b is no listed property, so it goes
// by looseValueType. In the raw string "\n" stays two characters, which JSON decoding turns into a
// line break.
const GitHubActionsDocs &docs()
{
    static const GitHubActionsDocs decoded = *GitHubActionsDocs::decode(catalog);
    return decoded;
}

// The three answers lead to different keys under "with": the action's own inputs, no keys when it
// has none, and the catalog's keys when the action is unknown.
std::optional<LocalAction> lookup(std::string_view uses)
{
    if (uses == "./lint") {
        LocalAction action;
        action.inputs = {{"level", "How strict.", true, std::nullopt, std::nullopt},
                         {"fix", std::nullopt, false, std::nullopt, std::nullopt}};
        return action;
    }
    if (uses == "./empty") return LocalAction{};
    return std::nullopt;
}

// "label|kind|detail|documentation|insert|filter", one string per item.
std::vector<std::string> describe(const std::vector<LSPCompletionItem> &items)
{
    std::vector<std::string> lines;
    for (const LSPCompletionItem &item : items) {
        // These fields are not part of the string, so they are checked here for each item. In the
        // string "-" marks an absent detail or documentation.
        EXPECT_EQ(item.sortText, item.filterText);
        EXPECT_FALSE(item.editRange || item.rawLSP || item.tsEntryName);
        lines.push_back(item.label + "|" + std::string(LSPCompletionItem::kindName(item.kind)) + "|"
                        + item.detail.value_or("-") + "|" + item.documentation.value_or("-") + "|" + item.insertText + "|"
                        + item.filterText);
    }
    return lines;
}

std::vector<std::string> itemsFor(const CompletionSite::Kind &kind)
{
    return describe(completions(CompletionSite{kind, 0}, docs(), Kind::Workflow, lookup));
}

} // namespace

TEST(WorkflowCompletionItems, Keys)
{
    // The key name is already written and left out, and jobs is inserted with its colon. In the
    // next case the key under the caret has a colon, so the bare name goes in; the items are
    // sorted, although the catalog lists name first.
    EXPECT_EQ(itemsFor(KeySite{{}, {"name"}, false, std::nullopt}),
              (std::vector<std::string>{"jobs|property|jobs|The jobs.|jobs: |jobs"}))
        << "a code fence is skipped in the summary";
    EXPECT_EQ(itemsFor(KeySite{{}, {}, true, std::nullopt}),
              (std::vector<std::string>{"jobs|property|jobs|The jobs.|jobs|jobs", "name|property|name|The name.|name|name"}));
    EXPECT_EQ(itemsFor(KeySite{{"jobs", "b", "steps", "[]", "with"}, {"fix"}, false, "./lint"}),
              (std::vector<std::string>{"level|property|input of ./lint \u00b7 required|How strict.|level: |level"}));
    EXPECT_TRUE(itemsFor(KeySite{{"jobs", "b", "steps", "[]", "with"}, {}, false, "./empty"}).empty())
        << "an action without inputs offers nothing, not the catalog's keys";
    // The lookup doesn't know this action, so the catalog's type for "with" is used. The detail
    // shows the path in general form, with a placeholder for the job id b.
    EXPECT_EQ(itemsFor(KeySite{{"jobs", "b", "steps", "[]", "with"}, {}, false, "o/r@v1"}),
              (std::vector<std::string>{"token|property|jobs.<job_id>.steps[*].with.token|A token.|token: |token"}));
}

TEST(WorkflowCompletionItems, Values)
{
    // Values keep the order of oneOf, ubuntu before macos, where keys are sorted. The mac entry
    // has no description, hence "-".
    EXPECT_EQ(itemsFor(ValueSite{{"jobs", "b", "runs-on"}}),
              (std::vector<std::string>{"ubuntu-latest|enumMember|jobs.<job_id>.runs-on|Ubuntu.|ubuntu-latest|ubuntu-latest",
                                        "macos-latest|enumMember|jobs.<job_id>.runs-on|-|macos-latest|macos-latest"}));
    EXPECT_TRUE(itemsFor(ValueSite{{"nothing"}}).empty());
}

TEST(WorkflowCompletionItems, Expressions)
{
    // Contexts come before functions, each group sorted. The description of github is nothing but
    // a code fence, hence "-". A function is inserted with its opening parenthesis only. For
    // toJSON the first paragraph is a code span and becomes the detail, the second the
    // documentation.
    EXPECT_EQ(itemsFor(ExpressionSite{{}, {}}),
              (std::vector<std::string>{"github|module|context|-|github|github", "runner|module|context|The runner.|runner|runner",
                                        "always()|function|always()|Always.|always(|always",
                                        "toJSON()|function|toJSON(value)|Pretty.|toJSON(|toJSON"}));
    EXPECT_EQ(itemsFor(ExpressionSite{{"needs"}, {"lint", "test"}}),
              (std::vector<std::string>{"lint|variable|needs.lint|-|lint|lint", "test|variable|needs.test|-|test|test"}));
    // Without step ids nothing is offered; outputs and conclusion belong one level deeper, after
    // an id.
    EXPECT_TRUE(itemsFor(ExpressionSite{{"steps"}, {}}).empty());
    // Two catalog keys begin with "event.", yet event is offered once, and without documentation
    // because it has no entry of its own. The key event_name is a whole segment, not a part of
    // event.
    EXPECT_EQ(itemsFor(ExpressionSite{{"github"}, {}}),
              (std::vector<std::string>{"event|property|github.event|-|event|event",
                                        "event_name|property|github.event_name|Event.|event_name|event_name",
                                        "ref|property|github.ref|The ref.|ref|ref",
                                        "repository|property|github.repository|Repo.|repository|repository"}));
    EXPECT_EQ(itemsFor(ExpressionSite{{"github", "event"}, {}}),
              (std::vector<std::string>{"inputs|property|github.event.inputs|Inputs.|inputs|inputs",
                                        "pull_request|property|github.event.pull_request|-|pull_request|pull_request"}));
    // The segment build is an id from the document, so the catalog's steps entries are matched
    // from the segment after it.
    EXPECT_EQ(itemsFor(ExpressionSite{{"steps", "build"}, {}}),
              (std::vector<std::string>{"conclusion|property|steps.build.conclusion|Result.|conclusion|conclusion",
                                        "outputs|property|steps.build.outputs|Outputs.|outputs|outputs"}));
    EXPECT_EQ(itemsFor(ExpressionSite{{"job", "services"}, {}}), std::vector<std::string>{})
        << "placeholders are never offered";
    EXPECT_TRUE(itemsFor(ExpressionSite{{"unknown"}, {}}).empty());
}

TEST(WorkflowCompletionItems, Summaries)
{
    EXPECT_EQ(descriptionSummary(std::nullopt), std::nullopt);
    EXPECT_EQ(descriptionSummary(""), std::nullopt);
    // A leading fence is skipped and the first paragraph after it is the summary, as the next line
    // shows; with nothing after the fence there is no summary.
    EXPECT_EQ(descriptionSummary("```\na\n```"), std::nullopt);
    EXPECT_EQ(descriptionSummary("```\na\n```\n\nB.\n\nC."), "B.");
    EXPECT_EQ(descriptionSummary("\n\nB."), "");
    const LSPCompletionItem plain = functionItem("success", "True when all passed.");
    EXPECT_EQ(plain.detail, "success()");
    EXPECT_EQ(plain.documentation, "True when all passed.");
    const LSPCompletionItem signature = functionItem("format", "``format(a, b)``");
    EXPECT_EQ(signature.detail, "format(a, b)");
    EXPECT_EQ(signature.documentation, std::nullopt);
}

// The completion of real files with the built-in catalog, as the editor asks it.
TEST(WorkflowCompletionItems, BuiltInCatalogAtRealCarets)
{
    const GitHubActionsDocs *shared = GitHubActionsDocs::shared();
    ASSERT_NE(shared, nullptr);
    const auto labelsAt = [&](std::string_view marked, Kind kind) {
        std::vector<std::string> labels;
        const std::size_t bar = marked.find('|');
        std::string plain(marked);
        plain.erase(bar, 1);
        const std::u16string text = utf16FromUtf8(plain);
        // The byte offset of the bar serves as the caret, which is right only while the text
        // before it is ASCII.
        for (const CompletionSite &site : completionSite(static_cast<std::ptrdiff_t>(bar), text)) {
            for (const LSPCompletionItem &item : completions(site, *shared, kind, lookup)) labels.push_back(item.label);
            // Sites are tried in order and the first that offers an item wins: after a bare dash
            // the key site comes before the value site.
            if (!labels.empty()) break;
        }
        return labels;
    };
    const auto has = [](const std::vector<std::string> &labels, const std::string &label) {
        return std::find(labels.begin(), labels.end(), label) != labels.end();
    };
    const auto top = labelsAt("name: CI\n|", Kind::Workflow);
    EXPECT_TRUE(has(top, "jobs") && has(top, "on") && !has(top, "name"));
    // The typed "ste" does not narrow the list, so needs is offered too; runs-on is left out
    // because the job has it.
    const auto job = labelsAt("jobs:\n  build:\n    runs-on: x\n    ste|", Kind::Workflow);
    EXPECT_TRUE(has(job, "steps") && has(job, "needs") && !has(job, "runs-on"));
    EXPECT_TRUE(has(labelsAt("jobs:\n  build:\n    runs-on: |", Kind::Workflow), "ubuntu-latest"));
    const auto step = labelsAt("jobs:\n  b:\n    steps:\n      - |", Kind::Workflow);
    EXPECT_TRUE(has(step, "uses") && has(step, "run"));
    EXPECT_TRUE(has(labelsAt("jobs:\n  b:\n    steps:\n      - shell: |", Kind::Workflow), "bash"));
    EXPECT_TRUE(has(labelsAt("on:\n  pull_request:\n    types: [|]", Kind::Workflow), "opened"));
    EXPECT_TRUE(has(labelsAt("jobs:\n  b:\n    if: ${{ github.|", Kind::Workflow), "ref"));
    EXPECT_TRUE(has(labelsAt("jobs:\n  b:\n    if: ${{ |", Kind::Workflow), "hashFiles()"));
    EXPECT_TRUE(has(labelsAt("runs:\n  us|", Kind::Action), "using"));
    EXPECT_TRUE(has(labelsAt("runs:\n  using: |", Kind::Action), "composite"));
}

} // namespace tamb::GitHubActions
