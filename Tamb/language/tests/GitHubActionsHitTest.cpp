/*
 * Checks how a caret position in a workflow or action file becomes a subject such as a key, value,
 * `uses` reference, input or expression, and how names the file defines itself are then looked up.
 * Each table row is a small YAML document with a bar at the caret; the helpers remove the bar,
 * parse the rest and call `hit`. The second table passes that hit on to `ownName`, with the same
 * root node and text, to find the matching matrix axis, job, step, input or variable. Positions
 * and lengths count UTF-16 units throughout, and a syntax tree has to stay alive as long as its
 * nodes are used.
 */
#include "language/GitHubActionsHit.h"
#include "language/GitHubActionsOwnName.h"
#include "language/GitHubActionsTree.h"

#include "foundation/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamb::GitHubActions {

namespace {

// A document with the caret marked by "|" (removed before parsing).
struct Caret {
    std::u16string text;
    // In UTF-16 units of `text`, that is, after the bar was taken out.
    std::ptrdiff_t position = 0;
};

Caret caretIn(std::string_view marked)
{
    // Only the first bar is the caret; a later one would stay in the document. A bar is required,
    // because erase throws when the search finds none.
    const std::size_t bar = marked.find('|');
    std::string text(marked);
    text.erase(bar, 1);
    // The prefix is measured in UTF-16 units, not bytes: an accented letter before the caret can
    // take two bytes in UTF-8 but is one unit in the text.
    return {utf16FromUtf8(text), static_cast<std::ptrdiff_t>(utf16Length(marked.substr(0, bar)))};
}

std::optional<Hit> hitAt(const Caret &caret)
{
    // Kept in a local variable because the root node points into the tree, which must live until
    // `hit` has returned.
    const YamlTree tree = parseTree(caret.text);
    if (!tree) return std::nullopt;
    return hit(caret.position, ts_tree_root_node(tree.get()), caret.text);
}

// Takes the first occurrence, so a row's text must not appear earlier in its document. Text that
// is absent gives location -1, which matches no real range.
TextRange rangeOf(const Caret &caret, std::string_view part)
{
    const std::u16string needle = utf16FromUtf8(part);
    return {static_cast<std::ptrdiff_t>(caret.text.find(needle)), static_cast<std::ptrdiff_t>(needle.size())};
}

// Ends right after "steps:", so rows continue with list items indented by six spaces. Their paths
// then begin with jobs, build, steps, "[]".
constexpr std::string_view workflowHead = "on: push\njobs:\n  build:\n    runs-on: ubuntu-latest\n    steps:\n";

// Without an expected subject the row demands that there is no hit at all. Without a range text
// only the subject is compared.
struct HitRow {
    const char *name;
    std::string document; // with "|" at the caret
    std::optional<Subject> expected;
    const char *rangeText = nullptr; // the first occurrence of this text is the range
};

// GoogleTest finds this overload through the namespace of the row type and prints the name instead
// of the raw bytes of the struct.
void PrintTo(const HitRow &row, std::ostream *out)
{
    *out << row.name;
}

class CaretAnalysis : public ::testing::TestWithParam<HitRow> {};

TEST_P(CaretAnalysis, SubjectAndRange)
{
    const HitRow &row = GetParam();
    const Caret caret = caretIn(row.document);
    const std::optional<Hit> found = hitAt(caret);
    if (!row.expected) {
        EXPECT_EQ(found, std::nullopt);
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->subject, *row.expected);
    if (row.rangeText) {
        EXPECT_EQ(found->range, rangeOf(caret, row.rangeText));
    }
}

// A std::string, so that the rows can append their own lines with +.
const std::string steps = std::string(workflowHead);

// A quoted scalar's range includes its quotes, though the value does not. A key below "with" is an
// input only if a `uses` stands beside that "with"; otherwise it is a plain key. "if" is an
// expression even without braces, but a caret in a string literal, on a number or on a brace falls
// back to the whole value. A name is a function only if a parenthesis follows, blanks allowed, and
// no dot precedes it. An expression ends at the segment under the caret, and a scalar's end no
// longer belongs to it.
INSTANTIATE_TEST_SUITE_P(
    Rows, CaretAnalysis,
    ::testing::Values(
        HitRow{"QuotedRunsOn", "jobs:\n  build:\n    runs-on: \"ubu|ntu\"\n",
               ValueSubject{"ubuntu", {"jobs", "build", "runs-on"}}, "\"ubuntu\""},
        HitRow{"TopLevelKey", "na|me: CI\n", KeySubject{{"name"}}, "name"},
        HitRow{"LocalUses", steps + "      - uses: ./tools/li|nt\n", UsesSubject{"./tools/lint"}, "./tools/lint"},
        HitRow{"InputUnderUses", steps + "      - uses: ./tools/lint\n        with:\n          fetch-de|pth: 1\n",
               InputSubject{"fetch-depth", "./tools/lint", {"jobs", "build", "steps", "[]", "with", "fetch-depth"}},
               "fetch-depth"},
        HitRow{"WithKeyWithoutUses", steps + "      - run: make\n        with:\n          fetch-de|pth: 1\n",
               KeySubject{{"jobs", "build", "steps", "[]", "with", "fetch-depth"}}},
        HitRow{"TheWithKeyItself", steps + "      - uses: ./tools/lint\n        wi|th:\n          a: 1\n",
               KeySubject{{"jobs", "build", "steps", "[]", "with"}}},
        HitRow{"ReusableWorkflowInput",
               "jobs:\n  call:\n    uses: ./.github/workflows/r.yml\n    with:\n      lev|el: 2\n",
               InputSubject{"level", "./.github/workflows/r.yml", {"jobs", "call", "with", "level"}}},
        HitRow{"IfExpression", "jobs:\n  b:\n    if: github.r|ef == 'refs/heads/main'\n",
               ExpressionSubject{{"github", "ref"}, false}, "ref"},
        HitRow{"IfStringLiteral", "jobs:\n  b:\n    if: github.ref == 'refs/heads/ma|in'\n",
               ValueSubject{"github.ref == 'refs/heads/main'", {"jobs", "b", "if"}}},
        HitRow{"BracedExpression", steps + "      - run: echo ${{ matrix.o|s }}\n",
               ExpressionSubject{{"matrix", "os"}, false}, "os"},
        HitRow{"OnABrace", steps + "      - run: echo ${|{ matrix.os }}\n",
               ValueSubject{"echo ${{ matrix.os }}", {"jobs", "build", "steps", "[]", "run"}}},
        HitRow{"FunctionCall", steps + "      - run: echo ${{ toJ|SON(github) }}\n", ExpressionSubject{{"toJSON"}, true}},
        HitRow{"FunctionAfterBlank", steps + "      - run: echo ${{ toJ|SON (github) }}\n",
               ExpressionSubject{{"toJSON"}, true}},
        HitRow{"MethodIsNoFunction", steps + "      - run: echo ${{ github.event.toJ|SON(x) }}\n",
               ExpressionSubject{{"github", "event", "toJSON"}, false}},
        HitRow{"MiddleSegment", steps + "      - run: echo ${{ github.ev|ent.inputs }}\n",
               ExpressionSubject{{"github", "event"}, false}, "event"},
        HitRow{"NumberIsAValue", steps + "      - run: echo ${{ |1.5 }}\n",
               ValueSubject{"echo ${{ 1.5 }}", {"jobs", "build", "steps", "[]", "run"}}},
        HitRow{"BlockScalarSpansLines", steps + "      - run: >\n          echo ${{\n            env.NA|ME }}\n",
               ExpressionSubject{{"env", "NAME"}, false}},
        HitRow{"OnTheColon", "name|: CI\n", std::nullopt},
        HitRow{"BetweenKeyAndValue", "name:| CI\n", std::nullopt},
        HitRow{"OnAListDash", steps + "      |- run: make\n", std::nullopt},
        HitRow{"JustAfterAScalar", "name: CI|\n", std::nullopt},
        HitRow{"AtTheEnd", "name: CI\n|", std::nullopt}));

TEST(CaretAnalysisLimits, LengthCap)
{
    std::u16string text = u"name: CI\n# ";
    // Fills the text to one unit above the limit. The padding lies in a YAML comment, so the key
    // at position 1 stays the same and only the length can decide the outcome.
    text.append(static_cast<std::size_t>(maxScanLength) + 1 - text.size(), u'x');
    const YamlTree tree = parseTree(text);
    ASSERT_TRUE(tree);
    EXPECT_EQ(hit(1, ts_tree_root_node(tree.get()), text), std::nullopt);
    // Now the text is exactly as long as the limit, which is still accepted.
    text.pop_back();
    const YamlTree shorter = parseTree(text);
    EXPECT_TRUE(hit(1, ts_tree_root_node(shorter.get()), text));
}

TEST(WorkflowTree, JobsStepsAndValueText)
{
    const std::u16string text = u"jobs:\n  build:\n    steps:\n      - id: a\n      - plain\n      - id: b\n"
                                u"  test:\n    steps: []\nruns:\n  steps:\n    - run: x\n";
    const YamlTree tree = parseTree(text);
    const TSNode root = ts_tree_root_node(tree.get());
    EXPECT_EQ(jobIds(root, text), (std::vector<std::u16string>{u"build", u"test"}));
    EXPECT_EQ(stepMappings(u"build", root, text).size(), 2u) << "a scalar item is no step";
    // Without a job id the steps are those below the top-level "runs", as in a composite action.
    EXPECT_EQ(stepMappings(std::nullopt, root, text).size(), 1u);
    EXPECT_TRUE(stepMappings(u"test", root, text).empty());
    EXPECT_EQ(enclosingJob(static_cast<std::ptrdiff_t>(text.find(u"id: b")), root, text), "build");
    // The first "run" in the text is the start of the top-level key "runs", which lies outside
    // every job.
    EXPECT_EQ(enclosingJob(static_cast<std::ptrdiff_t>(text.find(u"run")), root, text), std::nullopt);

    // The block header and the indentation are dropped and each line break becomes one space. The
    // blank line adds a second break, hence two spaces between "a" and "b".
    const std::u16string block = u"run: |\n  a\n\n  b\n";
    const YamlTree blockTree = parseTree(block);
    const auto value = valueNode(ts_tree_root_node(blockTree.get()), {u"run"}, block);
    ASSERT_TRUE(value);
    EXPECT_EQ(valueText(*value, block), u"a  b");
}

// --- Names the file defines itself ---

struct OwnNameRow {
    // Without an expected name the caret still has to hit something; it is just not a name that
    // the file defines within reach.
    const char *name;
    std::string document; // "|" marks the start of the hit's range
    std::optional<OwnName> expected;
};

void PrintTo(const OwnNameRow &row, std::ostream *out)
{
    *out << row.name;
}

class OwnNames : public ::testing::TestWithParam<OwnNameRow> {};

TEST_P(OwnNames, Resolve)
{
    const OwnNameRow &row = GetParam();
    Caret caret = caretIn(row.document);
    const YamlTree tree = parseTree(caret.text);
    const TSNode root = ts_tree_root_node(tree.get());
    const std::optional<Hit> found = hit(caret.position, root, caret.text);
    // Required in the rows without a result too, so that such a row can't pass merely because its
    // caret missed.
    ASSERT_TRUE(found);
    // The lookup starts from the beginning of the hit's range, which decides the enclosing job and
    // step.
    EXPECT_EQ(ownName(*found, found->range.location, root, caret.text), row.expected);
}

// "linux" is listed twice on the `os` axis, and "mac" comes back under `include`. Duplicates are
// dropped, leaving linux, mac, windows; the expected 2 says how many of them come from the axis
// itself. `node` exists only under `include`, so its count is 0. The text stops after "matrix."
// for the rows to add a name.
constexpr std::string_view matrixJob =
    "jobs:\n  build:\n    strategy:\n      matrix:\n        os: [linux, mac, linux]\n        only: x\n"
    "        include:\n          - os: windows\n          - os: mac\n          - extra: 1\n            node: 20\n"
    "    runs-on: ${{ matrix.";

// A job must be a mapping to be found; of several runner labels the first is kept, and outputs
// that are no mapping count as none. Of two steps with the same id the first wins, and its script
// is reduced to the first line that is not blank. An input declared under "workflow_call" comes
// before one at the top level, and its name must match in letter case. Variables are listed from
// the outermost scope inwards, leaving out other jobs. A third segment, as in "needs.a.o", is not
// looked up.
INSTANTIATE_TEST_SUITE_P(
    Rows, OwnNames,
    ::testing::Values(
        OwnNameRow{"MatrixWithInclude", std::string(matrixJob) + "|os }}\n",
                   MatrixName{"os", "build", {"linux", "mac", "windows"}, 2}},
        OwnNameRow{"MatrixScalar", std::string(matrixJob) + "|only }}\n", MatrixName{"only", "build", {"x"}, 1}},
        OwnNameRow{"MatrixOnlyInclude", std::string(matrixJob) + "|node }}\n", MatrixName{"node", "build", {"20"}, 0}},
        OwnNameRow{"MatrixOutsideAJob", "name: ${{ matrix.|os }}\n", std::nullopt},
        OwnNameRow{"NeedsExpression",
                   "jobs:\n  lint:\n    name: Lint\n    runs-on: [self-hosted, big]\n    outputs:\n      a: x\n      b: y\n"
                   "  test:\n    if: needs.|lint.result\n",
                   JobName{"lint", "Lint", "self-hosted", {"a", "b"}}},
        OwnNameRow{"NeedsListItem", "jobs:\n  lint:\n    outputs: none\n  test:\n    needs: [|lint]\n",
                   JobName{"lint", std::nullopt, std::nullopt, {}}},
        OwnNameRow{"NeedsScalarJob", "jobs:\n  lint: later\n  test:\n    needs: |lint\n", std::nullopt},
        OwnNameRow{"StepFirstOfTwo",
                   "jobs:\n  b:\n    steps:\n      - id: s\n        name: First\n        run: >\n\n          make all\n"
                   "          make install\n      - id: s\n        name: Second\n      - run: echo ${{ steps.|s.outputs }}\n",
                   StepName{"s", "First", std::nullopt, "make all"}},
        OwnNameRow{"CompositeStep",
                   "runs:\n  using: composite\n  steps:\n    - id: c\n      uses: ./x\n    - run: ${{ steps.|c }}\n",
                   StepName{"c", std::nullopt, "./x", std::nullopt}},
        OwnNameRow{"InputFromCall",
                   "on:\n  workflow_call:\n    inputs:\n      level:\n        type: number\ninputs:\n  level:\n    description: A\n"
                   "jobs:\n  b:\n    if: inputs.|level\n",
                   InputName{"workflow_call", {"level", std::nullopt, false, std::nullopt, "number"}}},
        OwnNameRow{"InputOtherCase", "on:\n  workflow_dispatch:\n    inputs:\n      level: {}\njobs:\n  b:\n    if: inputs.|Level\n",
                   std::nullopt},
        OwnNameRow{"EnvWorkflowAndStep",
                   "env:\n  MODE: fast\njobs:\n  b:\n    steps:\n      - env:\n          MODE: slow\n        run: echo ${{ env.|MODE }}\n",
                   EnvName{"MODE", {{"workflow", "fast"}, {"step", "slow"}}}},
        OwnNameRow{"EnvJob", "jobs:\n  b:\n    env:\n      MODE: job\n    if: env.|MODE\n",
                   EnvName{"MODE", {{"job `b`", "job"}}}},
        OwnNameRow{"EnvOtherJob", "jobs:\n  a:\n    env:\n      MODE: job\n  b:\n    if: env.|MODE\n", std::nullopt},
        OwnNameRow{"ThirdSegment", "jobs:\n  a:\n    outputs:\n      o: x\n  b:\n    if: needs.a.|o\n", std::nullopt}));

} // namespace

} // namespace tamb::GitHubActions
