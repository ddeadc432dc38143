/*
 * Checks the catalog behind completion and hover for GitHub Actions files: decoding it from JSON,
 * walking key paths through its definitions, and looking up keys, values, expressions and remote
 * action references. Most tests run against the small JSON fixture below, decoded once and shared
 * read-only, so an expected result can be traced by hand through its entries. A path is a list of
 * keys in which "[]" stands for a list item, and the kind decides which definition map and root
 * the walk starts from. The catalog test near the end uses the built-in data instead and explores
 * it breadth first, feeding the key candidates of one path back in as the next paths.
 */
#include "language/GitHubActionsDocs.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

namespace tamb {

namespace {

using Kind = GitHubActions::Kind;
using Path = std::vector<std::string>;

// A small catalog that exercises the walk: alternatives, a cycle, free keys,
// list items and constants.
constexpr std::string_view fixture = R"json({
 "workflow": {
  "workflow-root-strict": {"description": "Root.", "properties": {
    "jobs": {"type": "jobs", "description": "The jobs."},
    "plain": {"description": "A key without type."},
    "Zed": {"type": "text"},
    "alpha": {"type": "text", "description": "First."},
    "shell": {"type": "shell"},
    "list": {"type": "items"}
  }},
  "jobs": {"looseKeyType": "job-id", "looseValueType": "job"},
  "job": {"description": "A job.", "oneOf": ["job-a", "job-b"], "properties": {"steps": {"type": "steps"}}},
  "job-a": {"oneOf": ["job-b", "job"], "properties": {"name": {"description": "From a."}}},
  "job-b": {"properties": {"name": {"description": "From b."}, "runs": {"type": "text"}}},
  "steps": {"itemType": "step"},
  "step": {"properties": {"with": {"type": "with"}}},
  "with": {"description": "Inputs.", "looseValueType": "text"},
  "text": {"description": "Some text."},
  "shell": {"oneOf": ["bash", "bash-again", "sh", "missing"]},
  "bash": {"constant": "bash", "description": "Bourne again."},
  "bash-again": {"constant": "bash", "description": "Second bash."},
  "sh": {"constant": "sh"},
  "items": {"itemType": "shell"}
 },
 "action": {"action-root-strict": {"properties": {"name": {"description": "The name."}}}},
 "contexts": {"github": "Run info.", "steps": "Step results.", "job": "The job."},
 "properties": {
  "github": {"event_name": "The event.", "event.pull_request.title": "Title."},
  "steps": {"conclusion": "Result.", "build.conclusion": "Build result."},
  "job": {"services.<service_id>.ports": "Ports."}
 },
 "functions": {"toJSON": "Pretty JSON.", "format": "`format( s, v )`\n\nFormats."}
})json";

// Decoded on the first call and then shared by the tests; it is const, so no test can change what
// another sees. The dereference relies on the fixture being valid, which the first test asserts.
const GitHubActionsDocs &docs()
{
    static const GitHubActionsDocs decoded = *GitHubActionsDocs::decode(fixture);
    return decoded;
}

// Keeps order and duplicates, so comparing the result checks the sorting and the merging of
// candidates as well as their names.
std::vector<std::string> names(const std::vector<GitHubActionsDocs::Candidate> &candidates)
{
    std::vector<std::string> result;
    for (const auto &candidate : candidates) result.push_back(candidate.name);
    return result;
}

} // namespace

TEST(GitHubActionsDocs, DecodeRejectsMalformedFiles)
{
    ASSERT_TRUE(GitHubActionsDocs::decode(fixture));
    // Each text breaks one rule: it is not JSON, the top level is no object, "functions" is
    // missing, the workflow map lacks its root definition, a constant is a number, "oneOf" is a
    // string instead of a list, and a context or a property description is a number.
    const char *bad[] = {
        "not json",
        "[]",
        R"({"workflow": {"workflow-root-strict": {}}, "action": {"action-root-strict": {}}, "contexts": {}, "properties": {}})",
        R"({"workflow": {"other": {}}, "action": {"action-root-strict": {}}, "contexts": {}, "properties": {}, "functions": {}})",
        R"({"workflow": {"workflow-root-strict": {"constant": 3}}, "action": {"action-root-strict": {}}, "contexts": {}, "properties": {}, "functions": {}})",
        R"({"workflow": {"workflow-root-strict": {"oneOf": "a"}}, "action": {"action-root-strict": {}}, "contexts": {}, "properties": {}, "functions": {}})",
        R"({"workflow": {"workflow-root-strict": {}}, "action": {"action-root-strict": {}}, "contexts": {"a": 1}, "properties": {}, "functions": {}})",
        R"({"workflow": {"workflow-root-strict": {}}, "action": {"action-root-strict": {}}, "contexts": {}, "properties": {"a": {"b": 2}}, "functions": {}})",
    };
    for (const char *text : bad) EXPECT_FALSE(GitHubActionsDocs::decode(text)) << text;
    // Null optional members count as not given; unknown members are ignored.
    const auto lenient = GitHubActionsDocs::decode(
        R"({"workflow": {"workflow-root-strict": {"description": null, "extra": 1}}, "action": {"action-root-strict": {}},
            "contexts": {}, "properties": {}, "functions": {}, "more": true})");
    // An assertion that stops the test, because the next line dereferences the result.
    ASSERT_TRUE(lenient);
    EXPECT_FALSE(lenient->workflow.at("workflow-root-strict").description);
}

TEST(GitHubActionsDocs, ResolveWalksKeysItemsAndFreeKeys)
{
    // The empty path stands for the root definition itself, and its label is empty too.
    const auto root = docs().resolve({}, Kind::Workflow);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->definitions, Path{"workflow-root-strict"});
    EXPECT_EQ(root->label, "");

    // Traced through the fixture: "jobs" is a fixed key of type `jobs`; "build" is not listed
    // there, so it takes the free value type `job`; "steps" leads to `steps`, "[]" to its item
    // type `step`, and "with" to `with`. In the label the free key becomes a placeholder made from
    // "job-id", and the item is attached as "[*]" without a dot.
    const auto with = docs().resolve({"jobs", "build", "steps", "[]", "with"}, Kind::Workflow);
    ASSERT_TRUE(with);
    EXPECT_EQ(with->label, "jobs.<job_id>.steps[*].with");
    EXPECT_EQ(with->definitions, Path{"with"});
    EXPECT_FALSE(with->loose);

    // "build" matches only through the free value type, which is what `loose` reports. "with"
    // above was found by name, so it is not loose although a free key lies on its path.
    const auto job = docs().resolve({"jobs", "build"}, Kind::Workflow);
    ASSERT_TRUE(job);
    EXPECT_TRUE(job->loose);
    EXPECT_FALSE(docs().keyDoc({"jobs", "build"}, Kind::Workflow)) << "a free key has no key documentation";

    // `with` gives a free value type but no free key type, so the placeholder falls back to
    // "<name>".
    const auto input = docs().resolve({"jobs", "build", "steps", "[]", "with", "token"}, Kind::Workflow);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->label, "jobs.<job_id>.steps[*].with.<name>");

    // A first "[]" stands as a segment of its own; the root has no items.
    EXPECT_FALSE(docs().resolve({"[]", "x"}, Kind::Workflow));
    // The same segment that fails with "x" after it does resolve as the last one. Nothing precedes
    // it, so its label is the bare "[*]".
    const auto item = docs().resolve({"[]"}, Kind::Workflow);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label, "[*]");

    // An untyped key ends the walk in the middle, not at the end.
    EXPECT_FALSE(docs().resolve({"plain", "x"}, Kind::Workflow));
    // As the last segment the untyped key still resolves: there are no definitions to go on with,
    // and the description comes from the property itself.
    const auto plain = docs().resolve({"plain"}, Kind::Workflow);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->definitions.empty());
    EXPECT_EQ(plain->description, "A key without type.");
    EXPECT_FALSE(docs().resolve({"nothing"}, Kind::Workflow));

    // The kind picks the map and the root.
    EXPECT_EQ(docs().keyDoc({"name"}, Kind::Action), (std::pair<std::string, std::string>{"The name.", "name"}));
    // "jobs" is a key of the workflow root only, so the action root does not find it.
    EXPECT_FALSE(docs().keyDoc({"jobs"}, Kind::Action));
}

// The result begins with the given names, followed by their alternatives level by level. `job-a`
// names `job` again, but that was already visited, so it is dropped and the cycle ends.
TEST(GitHubActionsDocs, ExpandVisitsEachNameOnceBreadthFirst)
{
    // job → job-a, job-b; job-a → job-b, job (a cycle).
    EXPECT_EQ(GitHubActionsDocs::expand({"job"}, docs().workflow), (Path{"job", "job-a", "job-b"}));
    // A name without a definition stays in the result; it just has no alternatives to add. Callers
    // therefore have to cope with names that the map lacks.
    EXPECT_EQ(GitHubActionsDocs::expand({"unknown", "text"}, docs().workflow), (Path{"unknown", "text"}));
    // Expanding `job-a` gives `job-a`, `job-b`, `job`. The first two have no description, so the
    // text comes from the third.
    EXPECT_EQ(GitHubActionsDocs::firstDescription({"job-a"}, docs().workflow), "A job.");
    // `job-b` has neither a description nor alternatives, so the search ends without a result.
    EXPECT_FALSE(GitHubActionsDocs::firstDescription({"job-b"}, docs().workflow));
}

TEST(GitHubActionsDocs, KeyAndValueCandidates)
{
    // Candidates are sorted by name, not kept in fixture order. The comparison is by character
    // code, which puts "Zed" before "alpha".
    const auto rootKeys = docs().keyCandidates({}, Kind::Workflow);
    EXPECT_EQ(names(rootKeys), (Path{"Zed", "alpha", "jobs", "list", "plain", "shell"}));
    EXPECT_EQ(rootKeys[0].notation, "Zed");
    EXPECT_EQ(rootKeys[0].description, "Some text.") << "falls back to the type's description";
    EXPECT_EQ(rootKeys[1].description, "First.");

    // The keys of a definition and its alternatives are merged: "steps" comes from `job`, "name"
    // from `job-a` and `job-b`, and "runs" from `job-b`. Since `job-a` is expanded before `job-b`,
    // its "name" is the one that stays.
    const auto jobKeys = docs().keyCandidates({"jobs", "build"}, Kind::Workflow);
    EXPECT_EQ(names(jobKeys), (Path{"name", "runs", "steps"}));
    EXPECT_EQ(jobKeys[0].description, "From a.") << "the earlier alternative wins";
    EXPECT_EQ(jobKeys[0].notation, "jobs.<job_id>.name");
    // A path that leads nowhere gives an empty list, so callers need no separate failure case.
    EXPECT_TRUE(docs().keyCandidates({"nothing", "here"}, Kind::Workflow).empty());

    // Unlike keys, values keep the order of "oneOf". `bash` and `bash-again` share the constant
    // "bash", so the first one supplies the description; `missing` has no definition and adds
    // nothing. The notation is that of the key whose value is being completed.
    const auto shells = docs().valueCandidates({"shell"}, Kind::Workflow);
    ASSERT_EQ(names(shells), (Path{"bash", "sh"})) << "catalog order, a shared constant once";
    EXPECT_EQ(shells[0].description, "Bourne again.");
    EXPECT_EQ(shells[0].notation, "shell");
    // The path continues through the item type: "list" is `items`, whose items are `shell`, so a
    // list item offers the same constants as the plain key.
    EXPECT_EQ(names(docs().valueCandidates({"list", "[]"}, Kind::Workflow)), (Path{"bash", "sh"}));
    // `text` has neither a constant nor alternatives, so there is nothing to offer.
    EXPECT_TRUE(docs().valueCandidates({"alpha"}, Kind::Workflow).empty());
}

TEST(GitHubActionsDocs, ExpressionDocumentation)
{
    using Doc = std::optional<std::pair<std::string, std::string>>;
    // `function` selects the table: the same segment "github" is documented as a context but not
    // as a function.
    struct Row {
        Path segments;
        bool function;
        Doc expected;
    };
    // An exact path comes before a general one: "build.conclusion" has its own entry, while
    // "test.conclusion" has none and is answered by "conclusion". A "<service_id>" segment matches
    // whatever stands in its place, here "db". The title repeats the path as written, but a
    // function's title takes the catalog's spelling, so "TOJSON" shows as "toJSON()". A signature
    // line is put in front of a function's description unless, as for "format", it brings one
    // along.
    const Row rows[] = {
        {{}, false, std::nullopt},
        {{"github"}, false, Doc{{"github context", "Run info."}}},
        {{"github", "event_name"}, false, Doc{{"github.event_name", "The event."}}},
        {{"github", "event", "pull_request", "title"}, false, Doc{{"github.event.pull_request.title", "Title."}}},
        {{"steps", "build", "conclusion"}, false, Doc{{"steps.build.conclusion", "Build result."}}},
        {{"steps", "test", "conclusion"}, false, Doc{{"steps.test.conclusion", "Result."}}},
        {{"job", "services", "db", "ports"}, false, Doc{{"job.services.db.ports", "Ports."}}},
        {{"github", "nothing"}, false, std::nullopt},
        {{"unknown"}, false, std::nullopt},
        {{"tojson"}, true, Doc{{"toJSON()", "`toJSON()`\n\nPretty JSON."}}},
        {{"TOJSON"}, true, Doc{{"toJSON()", "`toJSON()`\n\nPretty JSON."}}},
        {{"format"}, true, Doc{{"format()", "`format( s, v )`\n\nFormats."}}},
        {{"github"}, true, std::nullopt},
    };
    for (const Row &row : rows) {
        // Joins the segments for the failure message, so that a failing row can be recognized.
        std::string name;
        for (const auto &segment : row.segments) name += segment + ".";
        EXPECT_EQ(docs().expressionDoc(row.segments, row.function), row.expected) << name;
    }
}

TEST(GitHubActionsDocs, RemoteReferences)
{
    using Remote = GitHubActionsDocs::RemoteAction;
    struct Row {
        const char *uses;
        std::optional<Remote> expected;
    };
    const Row rows[] = {
        {"actions/checkout", Remote{"actions", "checkout", "", std::nullopt}},
        {"o/r/a/b@main", Remote{"o", "r", "a/b", "main"}},
        {"o//r@x", Remote{"o", "r", "", "x"}},
        {"o/r@x@y", Remote{"o", "r", "", "x@y"}},
        {"o/r@", Remote{"o", "r", "", std::nullopt}},
        {"single@main", std::nullopt},
        {"@", std::nullopt},
        {"@o/r", Remote{"o", "r", "", std::nullopt}},
        {"./local", std::nullopt},
        {"docker://alpine", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row &row : rows) EXPECT_EQ(Remote::parse(row.uses), row.expected) << row.uses;

    // With both a version and a subdirectory, the web page shows the directory at that version,
    // and the metadata page adds action.yml to it.
    const Remote pinned{"o", "r", "a/b", "v1"};
    EXPECT_EQ(pinned.repositoryPage(), "https://github.com/o/r");
    EXPECT_EQ(pinned.webPage(), "https://github.com/o/r/tree/v1/a/b");
    EXPECT_EQ(pinned.metadataPage(), "https://github.com/o/r/blob/v1/a/b/action.yml");
    // Without a version the web page is that of the repository, while the metadata link still
    // needs a revision and uses HEAD.
    const Remote bare{"o", "r", "", std::nullopt};
    EXPECT_EQ(bare.webPage(), "https://github.com/o/r");
    EXPECT_EQ(bare.metadataPage(), "https://github.com/o/r/blob/HEAD/action.yml");
    // A version without a subdirectory must not leave a trailing slash.
    EXPECT_EQ((Remote{"o", "r", "", "v2"}).webPage(), "https://github.com/o/r/tree/v2");
}

// The built-in catalog: every name it refers to is defined, and every key a
// completion or hover can reach is documented.
TEST(GitHubActionsDocs, BuiltInCatalogIsConsistent)
{
    const GitHubActionsDocs *shared = GitHubActionsDocs::shared();
    ASSERT_NE(shared, nullptr);
    // The same pointer on a second call shows that callers share one catalog.
    EXPECT_EQ(shared, GitHubActionsDocs::shared());
    for (const Kind kind : {Kind::Workflow, Kind::Action}) {
        const GitHubActionsDocs::Definitions &definitions = shared->definitionsFor(kind);
        for (const auto &[name, definition] : definitions) {
            // Collects the names that must have a definition. The free key type is not among them:
            // in the fixture "job-id" has no definition and appears only as a placeholder in
            // labels.
            std::vector<std::string> referenced = definition.oneOf;
            if (definition.looseValueType) referenced.push_back(*definition.looseValueType);
            if (definition.itemType) referenced.push_back(*definition.itemType);
            for (const auto &[key, property] : definition.properties)
                if (property.type) referenced.push_back(*property.type);
            for (const std::string &target : referenced)
                EXPECT_TRUE(definitions.contains(target)) << name << " refers to the missing " << target;
        }
        // Walk every key path the catalog allows, breadth first, and ask the
        // lookups a completion and a hover would ask.
        std::deque<Path> queue{Path{}};
        // Labels rather than paths mark what was visited, because differently named free keys
        // share one label. They can't stop a recursive definition, whose label grows with each
        // round; the limit on the path length does that.
        std::set<std::string> visitedLabels;
        while (!queue.empty()) {
            // A copy, since pop_front destroys the element.
            const Path path = queue.front();
            queue.pop_front();
            const auto resolution = shared->resolve(path, kind);
            ASSERT_TRUE(resolution) << path.size();
            // The label is inserted before the length is tested, so a path of nine segments is
            // still resolved and counted but not followed further.
            if (!visitedLabels.insert(resolution->label).second || path.size() > 8) continue;
            for (const auto &candidate : shared->keyCandidates(path, kind)) {
                Path next = path;
                next.push_back(candidate.name);
                EXPECT_TRUE(candidate.description) << candidate.notation << " has no description";
                EXPECT_TRUE(shared->keyDoc(next, kind)) << candidate.notation << " has no key documentation";
                queue.push_back(next);
            }
            Path item = path;
            item.push_back("[]");
            // A resolved item path may still have no definitions, and then there is nothing below
            // it to visit.
            if (shared->resolve(item, kind) && !shared->resolve(item, kind)->definitions.empty()) queue.push_back(item);
            Path free = path;
            free.push_back("some-name");
            // "some-name" stands for a key the user makes up. It is followed only if it was
            // matched as a free key, as below "jobs".
            if (const auto loose = shared->resolve(free, kind); loose && loose->loose) queue.push_back(free);
        }
        // Guards against a walk that ends early and passes because it checked almost nothing.
        EXPECT_GT(visitedLabels.size(), 20u);
    }
    for (const auto &[context, paths] : shared->properties) {
        EXPECT_TRUE(shared->contexts.contains(context)) << context;
        for (const auto &[path, description] : paths) EXPECT_FALSE(description.empty()) << context << "." << path;
    }
    // The map's key is the lowercased name, which allows lookups in any letter case; the spelling
    // to show is kept in the value.
    for (const auto &[lowercased, function] : shared->functions) EXPECT_FALSE(function.description.empty()) << function.name;
    // The keys a workflow author meets first are all there.
    EXPECT_TRUE(shared->keyDoc({"jobs", "build", "runs-on"}, Kind::Workflow));
    EXPECT_TRUE(shared->keyDoc({"jobs", "build", "steps", "[]", "uses"}, Kind::Workflow));
    EXPECT_TRUE(shared->keyDoc({"runs", "using"}, Kind::Action));
    EXPECT_FALSE(shared->valueCandidates({"jobs", "build", "runs-on"}, Kind::Workflow).empty());
    EXPECT_TRUE(shared->expressionDoc({"github", "ref"}, false));
    EXPECT_TRUE(shared->expressionDoc({"hashFiles"}, true));
}

} // namespace tamb
