/*
 * Checks how local "uses:" references resolve to action files and how those files become
 * LocalAction records. The first half feeds text straight to the action and workflow parsers, by a
 * table of rows and by seeded random text. The second half plants a small repository on disk and
 * asks for references as seen from a document inside it, covering the search for the repository
 * top, containment, caching, unreadable files and threads. The fixture's file() stops at the
 * resolved path while lookup() goes on to the parsed record, so a test can tell a failed
 * resolution from a failed read.
 */
#include "language/ConfigAssistKind.h"
#include "language/GitHubActionsLocalAction.h"
#include "language/GitHubActionsTree.h"

#include "foundation/testing/RandomSeed.h"
#include "foundation/testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tamb::GitHubActions {

namespace {

namespace fs = std::filesystem;
using Input = LocalAction::Input;

// Arguments follow the order of Input's fields, so a row names just the leading ones it cares
// about. input("quoted", std::nullopt, true) is a required input without description, default or
// type.
Input input(std::string name, std::optional<std::string> description = std::nullopt, bool required = false,
            std::optional<std::string> defaultValue = std::nullopt, std::optional<std::string> type = std::nullopt)
{
    return Input{std::move(name), std::move(description), required, std::move(defaultValue), std::move(type)};
}

// Turns each char into one UTF-16 unit without decoding, so it is right for ASCII only. Text with
// other characters has to go through a file, as in UnreadableFilesGiveNothing.
std::u16string widen(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// ---------------------------------------------------------------- parses

struct ParseRow {
    // Doubles as the suffix of the generated test name, so it must be unique in the table and hold
    // only characters that GoogleTest accepts in a name.
    const char *name;
    // Picks the parser: true for parseReusableWorkflow, false for parseActionMetadata. The same
    // kind of text can have different answers, as the rows with only a comment show.
    bool workflow;
    std::string text;
    // No value means that the parser must give no record at all, which differs from LocalAction{},
    // a record with nothing filled in.
    std::optional<LocalAction> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the raw bytes of the struct.
void PrintTo(const ParseRow &row, std::ostream *out)
{
    *out << row.name;
}

class ParseTable : public ::testing::TestWithParam<ParseRow> {};

TEST_P(ParseTable, Parse)
{
    const ParseRow &row = GetParam();
    const std::u16string text = widen(row.text);
    EXPECT_EQ(row.workflow ? parseReusableWorkflow(text) : parseActionMetadata(text), row.expected);
}

// Each input probes one rule. Only the exact text true, bare or quoted, makes an input required,
// so True and yes do not. An empty mapping or a plain scalar still declares an input by its key,
// but "empty:" has no value and is dropped: eight keys give seven inputs. Folded and literal
// blocks both come out as one line joined by spaces, so "Literal" and "block" become "Literal
// block".
const char *const kFullAction = R"(name: Lint
description: >
  Runs the linters
  over the sources.
runs:
  using: "node20"
  main: dist/index.js
inputs:
  level:
    description: How strict
    required: true
    default: warn
    type: string
  quoted:
    required: "true"
  capitalised:
    required: True
  yes-word:
    required: yes
  missing: {}
  plain: just a scalar
  empty:
  last:
    description: |
      Literal
      block
)";

// Holds two sets of inputs on purpose: "manual" under workflow_dispatch must not show up, since
// only those under workflow_call can be passed by a caller. The quotes around 'release' must be
// gone from the default.
const char *const kReusableWorkflow = R"(name: Reusable build
on:
  workflow_dispatch:
    inputs:
      manual:
        description: Only by hand
  workflow_call:
    inputs:
      target:
        description: Where to build
        required: true
        type: string
      flavour:
        default: 'release'
jobs:
  build:
    runs-on: ubuntu-latest
)";

// The last rows set the two parsers against each other. Without a top-level mapping the action
// parser gives nothing, while the workflow parser gives an empty record for a lone comment or a
// sequence. The workflow parser also leaves out description and runs.using even when the text has
// them.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseTable,
    ::testing::Values(
        ParseRow{"FullAction", false, kFullAction,
                 LocalAction{"Lint",
                             "Runs the linters over the sources.",
                             "node20",
                             {input("level", "How strict", true, "warn", "string"), input("quoted", std::nullopt, true),
                              input("capitalised"), input("yes-word"), input("missing"), input("plain"),
                              input("last", "Literal block")}}},
        ParseRow{"ActionWithoutInputs", false, "name: x\nruns:\n  using: docker\n",
                 LocalAction{"x", std::nullopt, "docker", {}}},
        ParseRow{"ActionOnlyComment", false, "# nothing here\n", std::nullopt},
        ParseRow{"ActionEmpty", false, "", std::nullopt},
        ParseRow{"ActionTopLevelSequence", false, "- name: x\n", std::nullopt},
        ParseRow{"ActionTopLevelScalar", false, "just words\n", std::nullopt},
        ParseRow{"MalformedWithoutMapping", false, "- [ { \"unclosed\n  - ]]]\n", std::nullopt},
        ParseRow{"ReusableWorkflow", true, kReusableWorkflow,
                 LocalAction{"Reusable build",
                             std::nullopt,
                             std::nullopt,
                             {input("target", "Where to build", true, std::nullopt, "string"),
                              input("flavour", std::nullopt, false, "release")}}},
        ParseRow{"WorkflowIgnoresActionKeys", true, "name: w\ndescription: d\nruns:\n  using: node20\n",
                 LocalAction{"w", std::nullopt, std::nullopt, {}}},
        ParseRow{"WorkflowOnlyComment", true, "# nothing here\n", LocalAction{}},
        ParseRow{"WorkflowTopLevelSequence", true, "- a\n- b\n", LocalAction{}}),
    [](const ::testing::TestParamInfo<ParseRow> &info) { return std::string(info.param.name); });

// Whatever the text, the two parses keep their promises: a workflow always
// yields a record (there is no top-level check), without the action-only
// fields; an action yields one exactly when the top level holds a mapping;
// both read the same name; and an input is required only when the text
// says "true" somewhere.
TEST(LocalActionParse, ArbitraryTextKeepsThePromisesOfBothParses)
{
    // The seed goes into the trace below along with the round and the text, so a failing case can
    // be repeated or copied into a row.
    const std::uint64_t seed = testing::randomSeed("LocalActionParse.ArbitraryTextKeepsThePromisesOfBothParses", 7);
    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const std::string alphabet = "name:inputs required true- []{}\"'|>#&*!%@,?\t\r\\";
    // Lines that build real actions and workflows, mixed with garbled ones.
    const std::vector<std::string> lines = {"name: x", "inputs:", "  a:", "  b: plain", "    required: true", "    default: d",
                                            "on:", "  workflow_call:", "    inputs:", "      c:", "        required: true", "- x"};
    int actions = 0;
    int inputs = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text;
        // Zero to eleven lines, so the empty text turns up as well.
        const int lineCount = static_cast<int>(random() % 12);
        for (int line = 0; line < lineCount; ++line) {
            // About one line in three is garbled. With more of them, few texts would still form a
            // mapping with inputs, which the counters at the end demand.
            if (random() % 3 == 0) {
                const int length = static_cast<int>(random() % 24);
                for (int index = 0; index < length; ++index) text += alphabet[random() % alphabet.size()];
            } else {
                text += lines[random() % lines.size()];
            }
            text += '\n';
        }
        SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + ": \"" + text + "\"");
        const std::u16string wide = widen(text);
        const std::optional<LocalAction> action = parseActionMetadata(wide);
        const std::optional<LocalAction> workflow = parseReusableWorkflow(wide);

        ASSERT_TRUE(workflow);
        EXPECT_FALSE(workflow->description);
        EXPECT_FALSE(workflow->runsUsing);
        const YamlTree tree = parseTree(wide);
        ASSERT_TRUE(tree);
        // The mapping test is made on a separate parse of the same text, so the action parser is
        // held to the tree itself and not to its own result.
        EXPECT_EQ(action.has_value(), mappingNode(ts_tree_root_node(tree.get())).has_value());
        if (action) {
            ++actions;
            EXPECT_EQ(action->name, workflow->name);
        }
        for (const std::optional<LocalAction> &parsed : {action, workflow}) {
            if (!parsed) continue;
            inputs += static_cast<int>(parsed->inputs.size());
            for (const Input &declared : parsed->inputs) {
                // The check runs one way only: "true" may also stand in a place that makes no
                // input required, so finding it proves nothing about the record.
                if (declared.required) {
                    EXPECT_NE(text.find("true"), std::string::npos) << declared.name;
                }
            }
        }
    }
    // The texts reach both outcomes and real inputs, or the checks above
    // would hold vacuously.
    EXPECT_GT(actions, 0);
    // At least one round must have been refused as an action, otherwise the comparison with
    // mappingNode would have seen one outcome only.
    EXPECT_LT(actions, 400);
    EXPECT_GT(inputs, 0);
}

// ------------------------------------------------------------ repository

// A real repository folder (".git" is all that makes one) with helpers to
// plant files and control their modification times.
class LocalActionRepository : public ::testing::Test {
protected:
    // Builds the repository one level below the temporary folder, so that tests can put things
    // beside it that are reachable by ".." yet outside. The ".git" folder stays empty, as its
    // presence is enough.
    void SetUp() override
    {
        top = fs::path(testing::makeTemporaryFolder("local-action"));
        root = top / "repo";
        fs::create_directories(root / ".git");
        fs::create_directories(root / ".github" / "workflows");
        workflow = (root / ".github" / "workflows" / "ci.yml").string();
        write(workflow, "on: push\n");
    }

    // Creates missing parent folders and replaces earlier contents. The stream closes on return,
    // so the bytes are on file before the caller goes on. Writing moves the modification time, so
    // setModified has to come after write, not before.
    static void write(const fs::path &path, const std::string &text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    // Sets access and modification time alike, to the nanosecond. A failed ASSERT leaves only this
    // helper, and the calling test carries on with the failure recorded.
    static void setModified(const fs::path &path, time_t seconds, long nanoseconds = 0)
    {
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // Both helpers resolve as if the reference stood in ci.yml. This one gives the path found,
    // without parsing it.
    std::optional<std::string> file(std::string_view uses) const { return localActionFile(uses, workflow); }
    std::optional<LocalAction> lookup(std::string_view uses) const { return localAction(uses, workflow); }

    // Parent of the repository and itself in none: it has no ".git", which the tests on loose
    // folders and on escapes rely on.
    fs::path top;
    fs::path root;
    // The document that references are resolved from. It is a string because the functions under
    // test take the document's path as text.
    std::string workflow;
};

TEST_F(LocalActionRepository, ResolvesFoldersAndWorkflowsFromTheRepositoryTop)
{
    // With both names present action.yml wins, and action.yaml is used only where the first is
    // absent. The differing names in the two files show which one was read.
    write(root / "tools" / "both" / "action.yml", "name: from yml\n");
    write(root / "tools" / "both" / "action.yaml", "name: from yaml\n");
    write(root / "tools" / "yaml-only" / "action.yaml", "name: yaml only\n");
    write(root / "tools" / "empty" / "README", "no action here\n");
    write(root / ".github" / "workflows" / "reuse.yaml",
          "name: reuse\non:\n  workflow_call:\n    inputs:\n      x:\n        required: true\n");
    // Not a workflow by place: a folder reference, so "action.yml" is appended.
    write(root / "deploy" / "release.yml", "name: release\n");

    EXPECT_EQ(lookup("./tools/both"), (LocalAction{"from yml", std::nullopt, std::nullopt, {}}));
    EXPECT_EQ(lookup("./tools/both/"), (LocalAction{"from yml", std::nullopt, std::nullopt, {}}));
    EXPECT_EQ(lookup("./tools/yaml-only"), (LocalAction{"yaml only", std::nullopt, std::nullopt, {}}));
    EXPECT_EQ(file("./tools/yaml-only"), (root / "tools" / "yaml-only" / "action.yaml").string());
    // A file directly under .github/workflows is taken as the workflow itself and read by the
    // workflow parser, which is why the input nested under on.workflow_call appears.
    EXPECT_EQ(lookup("./.github/workflows/reuse.yaml"),
              (LocalAction{"reuse", std::nullopt, std::nullopt, {input("x", std::nullopt, true)}}));
    EXPECT_EQ(lookup("./tools/empty"), std::nullopt);
    EXPECT_EQ(lookup("./tools/missing"), std::nullopt);
    // Outside the workflows folder a reference names a folder, even if it ends in ".yml". This one
    // looks for an action file inside tools/both/action.yml, which is a file, so nothing is found.
    EXPECT_EQ(lookup("./tools/both/action.yml"), std::nullopt);
    EXPECT_EQ(lookup("./deploy/release.yml"), std::nullopt);
    EXPECT_EQ(lookup("./.github/workflows/absent.yml"), std::nullopt);

    // The same reference from an action file deep in the tree still starts
    // at the repository's top, not at the document's folder.
    const std::string deepAction = (root / "tools" / "yaml-only" / "action.yaml").string();
    // Taken from the document's own folder, the reference would mean tools/yaml-only/tools/both,
    // which does not exist, so a result proves the climb to the top.
    EXPECT_EQ(localAction("./tools/both", deepAction), (LocalAction{"from yml", std::nullopt, std::nullopt, {}}));
}

TEST_F(LocalActionRepository, OnlyDotSlashReferencesAreLocal)
{
    // Gives the repository top an action of its own, so that ".", "" and "../repo" would find
    // something if they were resolved as paths. Their refusal therefore comes from the missing
    // "./" prefix and not from a missing file.
    write(root / "action.yml", "name: top\n");
    // A folder spelled just like a remote reference: "actions/checkout@v4" must not pick it up,
    // while "./actions/checkout@v4" may.
    write(root / "actions" / "checkout@v4" / "action.yml", "name: lookalike\n");
    for (const char *uses : {"actions/checkout@v4", "../repo", ".", "", "docker://alpine", "/tools", "tools"}) {
        SCOPED_TRACE(uses);
        EXPECT_EQ(file(uses), std::nullopt);
        EXPECT_EQ(lookup(uses), std::nullopt);
        EXPECT_EQ(workflowLocalAction(uses, workflow), std::nullopt);
    }
    EXPECT_EQ(workflowLocalAction("./", workflow), (LocalAction{"top", std::nullopt, std::nullopt, {}}));
    EXPECT_EQ(workflowLocalAction("./actions/checkout@v4", workflow), lookup("./actions/checkout@v4"));
}

TEST_F(LocalActionRepository, DocumentOutsideAnyRepositoryFindsNothing)
{
    // Neither this folder nor its parent has a ".git". Both the workflow and the action exist, so
    // the lack of a repository top is all that can make the lookups fail.
    const fs::path loose = top / "loose";
    write(loose / ".github" / "workflows" / "ci.yml", "on: push\n");
    write(loose / "tools" / "lint" / "action.yml", "name: lint\n");
    EXPECT_EQ(localAction("./tools/lint", (loose / ".github" / "workflows" / "ci.yml").string()), std::nullopt);
    EXPECT_EQ(localActionFile("./tools/lint", (loose / "tools" / "lint" / "action.yml").string()), std::nullopt);
}

TEST_F(LocalActionRepository, GitFileMarksALinkedWorkTree)
{
    const fs::path linked = top / "linked";
    // Here ".git" is a file, as git writes it in a linked work tree. The folder it points to need
    // not exist: the top is where the file lies, not where it leads.
    write(linked / ".git", "gitdir: /somewhere/else/.git/worktrees/linked\n");
    write(linked / "tools" / "lint" / "action.yml", "name: linked lint\n");
    write(linked / ".github" / "workflows" / "ci.yml", "on: push\n");
    EXPECT_EQ(localAction("./tools/lint", (linked / ".github" / "workflows" / "ci.yml").string()),
              (LocalAction{"linked lint", std::nullopt, std::nullopt, {}}));
}

// The reference is text from a document that anyone may have written: it
// must never lead the reader out of the repository.
TEST_F(LocalActionRepository, ReferencesNeverLeaveTheRepository)
{
    // Real, readable files wait outside under both kinds of name. A reference that got out would
    // return "secret", so an empty answer means refusal and not absence.
    const fs::path outside = top / "outside";
    write(outside / "action.yml", "name: secret\n");
    write(outside / "secret.yml", "name: secret\n");
    write(root / "tools" / "lint" / "action.yml", "name: lint\n");
    // This link also serves the last check of the test. "./escape/../repo/tools/lint" goes to
    // outside, up to its parent and back into repo. If ".." were cancelled against "escape" as
    // text, the path would become repo/tools/lint below the repository top, which does not exist.
    fs::create_directory_symlink(outside, root / "escape");
    fs::create_directories(root / "single");
    // Here the folder is inside and only the file in it is a link, so checking the folder alone
    // would not be enough.
    fs::create_symlink(outside / "action.yml", root / "single" / "action.yml");
    fs::create_symlink(outside / "secret.yml", root / ".github" / "workflows" / "linked.yml");
    // A link whose target stays inside, to show that links are judged by where they end.
    fs::create_directory_symlink(root / "tools" / "lint", root / "alias");

    const std::string outsideAbsolute = fs::canonical(outside).string();
    // The array keeps the zero byte in the middle, and sizeof minus one drops just the closing
    // terminator. Built from the pointer alone, the string would end at "./tools/lint" and name a
    // valid action.
    const char nulText[] = "./tools/lint\0/../../outside";
    const std::string withNul(nulText, sizeof nulText - 1);
    // The first three climb out by "..". The fourth has an absolute path after "./":
    // std::filesystem replaces the left side when an absolute path is appended, so a plain join
    // with the top would land outside. The others leave by a link or carry a zero byte.
    for (const std::string &uses : {std::string("./../outside"), std::string("./tools/../../outside"),
                                    std::string("./../repo/../outside"), "./" + outsideAbsolute,
                                    std::string("./escape"), std::string("./single"),
                                    std::string("./.github/workflows/linked.yml"), withNul}) {
        SCOPED_TRACE(uses);
        EXPECT_EQ(file(uses), std::nullopt);
        EXPECT_EQ(lookup(uses), std::nullopt);
    }
    // Inside the repository, ".." and links are fine.
    const LocalAction lint{"lint", std::nullopt, std::nullopt, {}};
    EXPECT_EQ(lookup("./tools/../tools/lint"), lint);
    EXPECT_EQ(lookup("./tools/./lint"), lint);
    EXPECT_EQ(lookup("./alias"), lint);
    // Through a link out and back in: the file read is the repository's own.
    EXPECT_EQ(lookup("./escape/../repo/tools/lint"), lint);
}

TEST_F(LocalActionRepository, CacheFollowsTheModificationTime)
{
    const fs::path action = root / "tools" / "lint" / "action.yml";
    write(action, "name: first\n");
    // Fixed times make the test independent of the clock and of how finely the file system stamps
    // its writes.
    setModified(action, 1'700'000'000, 5);
    EXPECT_EQ(lookup("./tools/lint"), (LocalAction{"first", std::nullopt, std::nullopt, {}}));

    // Rewritten within the same timestamp: the stored result stands.
    write(action, "name: second\n");
    // The write has just moved the time, so it is put back to the value the stored result was kept
    // under. The new text is one byte longer, so the size does not count as a change.
    setModified(action, 1'700'000'000, 5);
    EXPECT_EQ(lookup("./tools/lint"), (LocalAction{"first", std::nullopt, std::nullopt, {}}));
    // The cache never hides the file itself.
    EXPECT_EQ(readLocalAction(action.string()), (LocalAction{"second", std::nullopt, std::nullopt, {}}));

    // A new time, even a nanosecond apart, reads the file again.
    setModified(action, 1'700'000'000, 6);
    EXPECT_EQ(lookup("./tools/lint"), (LocalAction{"second", std::nullopt, std::nullopt, {}}));

    // Deleted: resolution fails before the stale entry could be used.
    fs::remove(action);
    // The failed lookup leaves the stored entry in place. When the file returns below with the
    // same time, ending in 6, the lookup answers "second" although the file now says "third".
    EXPECT_EQ(lookup("./tools/lint"), std::nullopt);
    write(action, "name: third\n");
    setModified(action, 1'700'000'000, 6);
    EXPECT_EQ(lookup("./tools/lint"), (LocalAction{"second", std::nullopt, std::nullopt, {}}));
}

TEST_F(LocalActionRepository, SizeLimitAndAbsentResultsAreCachedToo)
{
    const fs::path action = root / "big" / "action.yml";
    const std::string head = "name: big\n#";
    // Fills the file to exactly the limit: the head, a run of x and the newline add up to
    // kLocalActionMaxFileSize. The filler sits in a YAML comment, so the size changes and the
    // parsed record does not.
    std::string text = head + std::string(kLocalActionMaxFileSize - head.size() - 1, 'x') + "\n";
    ASSERT_EQ(text.size(), kLocalActionMaxFileSize);
    write(action, text);
    setModified(action, 1'600'000'000);
    EXPECT_EQ(lookup("./big"), (LocalAction{"big", std::nullopt, std::nullopt, {}}));

    // One more x before the newline puts the file a single byte over the limit, still inside the
    // comment. The limit itself is allowed and the next byte is not.
    text.insert(text.size() - 1, "x");
    write(action, text);
    setModified(action, 1'600'000'001);
    EXPECT_EQ(lookup("./big"), std::nullopt);

    // The absent answer is kept under that time, whatever the contents.
    write(action, "name: small\n");
    setModified(action, 1'600'000'001);
    EXPECT_EQ(lookup("./big"), std::nullopt);
    setModified(action, 1'600'000'002);
    EXPECT_EQ(lookup("./big"), (LocalAction{"small", std::nullopt, std::nullopt, {}}));
}

TEST_F(LocalActionRepository, UnreadableFilesGiveNothing)
{
    // The byte 0xE9 opens a three-byte UTF-8 sequence, but a newline follows, so the file does not
    // decode and gives no record.
    write(root / "latin1" / "action.yml", std::string("name: caf\xe9\n"));
    EXPECT_EQ(lookup("./latin1"), std::nullopt);
    // The byte order mark must not become part of the first key, or "name" would not be found. The
    // last character needs a surrogate pair in UTF-16, so the name also shows that the way back to
    // UTF-8 keeps it whole.
    write(root / "bom" / "action.yml", std::string("\xef\xbb\xbfname: caf\xc3\xa9 \xf0\x9f\x9a\x80\n"));
    EXPECT_EQ(lookup("./bom"), (LocalAction{"caf\xc3\xa9 \xf0\x9f\x9a\x80", std::nullopt, std::nullopt, {}}));
    // Starts with a zero byte, so the length is passed explicitly: as a plain C string the text
    // would be empty.
    const char binary[] = "\0\x01\x02name: x\n";
    write(root / "binary" / "action.yml", std::string(binary, sizeof binary - 1));
    // Control characters are UTF-8 but no YAML: the top level holds no
    // mapping, so there is no action; the same text without them is one.
    EXPECT_EQ(lookup("./binary"), std::nullopt);
    write(root / "clean" / "action.yml", "name: x\n");
    EXPECT_EQ(lookup("./clean"), (LocalAction{"x", std::nullopt, std::nullopt, {}}));
    write(root / "malformed" / "action.yml", "- ]]] {{{ :\n\t- \"\n");
    EXPECT_EQ(lookup("./malformed"), std::nullopt);

    // A pipe under the name must not block the reader waiting for a writer.
    fs::create_directories(root / "fifo");
    ASSERT_EQ(mkfifo((root / "fifo" / "action.yml").c_str(), 0600), 0);
    EXPECT_EQ(lookup("./fifo"), std::nullopt);
    // A folder under the name is found, and reads as nothing.
    fs::create_directories(root / "folder" / "action.yml");
    // The folder called action.yml already settles the choice of name, so this readable file is
    // not used as a fallback.
    write(root / "folder" / "action.yaml", "name: shadowed\n");
    EXPECT_EQ(lookup("./folder"), std::nullopt);
}

TEST_F(LocalActionRepository, ConcurrentLookupsAgree)
{
    // Each file has its own name inside, so a result stored or returned under the wrong path shows
    // as a mismatch.
    for (int index = 0; index < 4; ++index)
        write(root / "a" / std::to_string(index) / "action.yml", "name: n" + std::to_string(index) + "\n");
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int thread = 0; thread < 4; ++thread) {
        // The loop variable is captured by value, since it changes and ends while the threads run.
        // The rest is captured by reference, which holds because all threads are joined before the
        // test returns.
        threads.emplace_back([&, thread] {
            for (int round = 0; round < 200; ++round) {
                // The offset sends the threads to different files in the same round, and each file
                // is asked for 50 times by each thread, so first reads and repeated ones mix.
                const int index = (round + thread) % 4;
                const std::optional<LocalAction> found = lookup("./a/" + std::to_string(index));
                if (!found || found->name != "n" + std::to_string(index)) ++mismatches;
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace

} // namespace tamb::GitHubActions
